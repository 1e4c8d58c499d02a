// The PDF library's home: the functions the PDFs are made with, each forwarding to libharu,
// which is mapped on the first call (platform/dos/lazy_library.h). Their prototypes are those
// of hpdf.h, so one that strays from its header's is a compile error here.
#include "platform/output/pdf_library.h"

#include <hpdf.h>

#include "platform/dos/lazy_library.h"

namespace platform {

// Gives the caller a failed load as a Status, which the forwarders below, bound to libharu's own
// return types, cannot do. RenderPdf asks here before HPDF_New, its first call into libharu.
Status LoadPdfLibrary() { return HomeLibrary().Load(); }

}  // namespace platform

using platform::HomeLibrary;

extern "C" {

// Defined under libharu's own name with C linkage, so code written against hpdf.h calls this body.
// The function is named twice, as the template argument and through __func__, here "HPDF_AddPage";
// a new forwarder needs its own name in the template argument, while __func__ follows by itself.
HPDF_Page HPDF_AddPage(HPDF_Doc pdf) { return HomeLibrary().Call<HPDF_AddPage>(__func__, pdf); }
HPDF_TextWidth HPDF_Font_TextWidth(HPDF_Font font, const HPDF_BYTE* text, HPDF_UINT len) {
  return HomeLibrary().Call<HPDF_Font_TextWidth>(__func__, font, text, len);
}
// Reached through DocFree on every way out of RenderPdf once a document exists, early error
// returns included.
void HPDF_Free(HPDF_Doc pdf) { return HomeLibrary().Call<HPDF_Free>(__func__, pdf); }
HPDF_Font HPDF_GetFont(HPDF_Doc pdf, const char* font_name, const char* encoding_name) {
  return HomeLibrary().Call<HPDF_GetFont>(__func__, pdf, font_name, encoding_name);
}
HPDF_UINT32 HPDF_GetStreamSize(HPDF_Doc pdf) {
  return HomeLibrary().Call<HPDF_GetStreamSize>(__func__, pdf);
}
// The name returned is what HPDF_GetFont takes next; LoadPdfFonts checks it for null first.
const char* HPDF_LoadTTFontFromFile(HPDF_Doc pdf, const char* file_name, HPDF_BOOL embedding) {
  return HomeLibrary().Call<HPDF_LoadTTFontFromFile>(__func__, pdf, file_name, embedding);
}
// `user_data` comes back in each call of the handler, so it must outlive the document: RenderPdf
// declares its HpdfError before the document, which is therefore freed first.
HPDF_Doc HPDF_New(HPDF_Error_Handler user_error_fn, void* user_data) {
  return HomeLibrary().Call<HPDF_New>(__func__, user_error_fn, user_data);
}
HPDF_STATUS HPDF_Page_BeginText(HPDF_Page page) {
  return HomeLibrary().Call<HPDF_Page_BeginText>(__func__, page);
}
// DrawPage scales and shifts a page once, before drawing on it. On Letter paper 612 - 72 = 540
// points are free, so a longest line of 576 points gives a = 540 / 576 = 0.9375.
HPDF_STATUS HPDF_Page_Concat(HPDF_Page page, HPDF_REAL a, HPDF_REAL b, HPDF_REAL c, HPDF_REAL d,
                             HPDF_REAL x, HPDF_REAL y) {
  return HomeLibrary().Call<HPDF_Page_Concat>(__func__, page, a, b, c, d, x, y);
}
HPDF_STATUS HPDF_Page_EndText(HPDF_Page page) {
  return HomeLibrary().Call<HPDF_Page_EndText>(__func__, page);
}
HPDF_STATUS HPDF_Page_Fill(HPDF_Page page) {
  return HomeLibrary().Call<HPDF_Page_Fill>(__func__, page);
}
HPDF_STATUS HPDF_Page_LineTo(HPDF_Page page, HPDF_REAL x, HPDF_REAL y) {
  return HomeLibrary().Call<HPDF_Page_LineTo>(__func__, page, x, y);
}
HPDF_STATUS HPDF_Page_MoveTo(HPDF_Page page, HPDF_REAL x, HPDF_REAL y) {
  return HomeLibrary().Call<HPDF_Page_MoveTo>(__func__, page, x, y);
}
HPDF_STATUS HPDF_Page_Rectangle(HPDF_Page page, HPDF_REAL x, HPDF_REAL y, HPDF_REAL width,
                                HPDF_REAL height) {
  return HomeLibrary().Call<HPDF_Page_Rectangle>(__func__, page, x, y, width, height);
}
HPDF_STATUS HPDF_Page_SetFontAndSize(HPDF_Page page, HPDF_Font font, HPDF_REAL size) {
  return HomeLibrary().Call<HPDF_Page_SetFontAndSize>(__func__, page, font, size);
}
HPDF_STATUS HPDF_Page_SetGrayFill(HPDF_Page page, HPDF_REAL gray) {
  return HomeLibrary().Call<HPDF_Page_SetGrayFill>(__func__, page, gray);
}
HPDF_STATUS HPDF_Page_SetHeight(HPDF_Page page, HPDF_REAL value) {
  return HomeLibrary().Call<HPDF_Page_SetHeight>(__func__, page, value);
}
HPDF_STATUS HPDF_Page_SetLineWidth(HPDF_Page page, HPDF_REAL line_width) {
  return HomeLibrary().Call<HPDF_Page_SetLineWidth>(__func__, page, line_width);
}
HPDF_STATUS HPDF_Page_SetWidth(HPDF_Page page, HPDF_REAL value) {
  return HomeLibrary().Call<HPDF_Page_SetWidth>(__func__, page, value);
}
// Draws the whole path gathered by MoveTo and LineTo, so DrawShape calls it once, after all arms
// of a box character.
HPDF_STATUS HPDF_Page_Stroke(HPDF_Page page) {
  return HomeLibrary().Call<HPDF_Page_Stroke>(__func__, page);
}
// Valid only between HPDF_Page_BeginText and HPDF_Page_EndText, with a font already set.
HPDF_STATUS HPDF_Page_TextOut(HPDF_Page page, HPDF_REAL xpos, HPDF_REAL ypos, const char* text) {
  return HomeLibrary().Call<HPDF_Page_TextOut>(__func__, page, xpos, ypos, text);
}
HPDF_STATUS HPDF_ReadFromStream(HPDF_Doc pdf, HPDF_BYTE* buf, HPDF_UINT32* size) {
  return HomeLibrary().Call<HPDF_ReadFromStream>(__func__, pdf, buf, size);
}
HPDF_STATUS HPDF_SaveToStream(HPDF_Doc pdf) {
  return HomeLibrary().Call<HPDF_SaveToStream>(__func__, pdf);
}
HPDF_STATUS HPDF_SetCompressionMode(HPDF_Doc pdf, HPDF_UINT mode) {
  return HomeLibrary().Call<HPDF_SetCompressionMode>(__func__, pdf, mode);
}
// Has to come before HPDF_GetFont is asked for the "UTF-8" encoding, as LoadPdfFonts does.
HPDF_STATUS HPDF_UseUTFEncodings(HPDF_Doc pdf) {
  return HomeLibrary().Call<HPDF_UseUTFEncodings>(__func__, pdf);
}

}  // extern "C"

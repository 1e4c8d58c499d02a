// The embedded TrueType faces of the PDFs: where they are, and loading them through libharu.
#include "platform/output/pdf_fonts.h"

#include <unistd.h>

namespace platform {

const std::string& PdfFontDir() {
  static const std::string dir = QB_FONT_DIR;
  return dir;
}

Status LoadPdfFonts(HPDF_Doc doc, PdfFamily family, PdfFonts* fonts, const std::string& dir) {
  const bool mono = family == PdfFamily::kMono;
  const std::string files[2] = {dir + (mono ? "/DejaVuSansMono.ttf" : "/DejaVuSans.ttf"),
                                dir + (mono ? "/DejaVuSansMono-Bold.ttf" : "/DejaVuSans-Bold.ttf")};
  // Asked first, so that a missing font is named as such rather than as a library error code.
  for (const std::string& path : files) {
    if (::access(path.c_str(), R_OK) != 0) {
      return Status::NotFound("the font " + path +
                              " is missing (Debian package fonts-dejavu-core)");
    }
  }
  if (HPDF_UseUTFEncodings(doc) != HPDF_OK) return Status::IOError("PDF: no UTF-8 encoder");
  HPDF_Font* faces[2] = {&fonts->regular, &fonts->bold};
  for (int i = 0; i < 2; ++i) {
    const char* name = HPDF_LoadTTFontFromFile(doc, files[i].c_str(), HPDF_TRUE);
    *faces[i] = name ? HPDF_GetFont(doc, name, "UTF-8") : nullptr;
    if (!*faces[i]) return Status::IOError("PDF: the font " + files[i] + " cannot be loaded");
  }
  return Status::OK();
}

}  // namespace platform

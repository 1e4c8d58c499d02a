// Reading a saved PDF document out of the library's memory stream.
#include "platform/output/pdf_stream.h"

namespace platform {

Status SavedPdfBytes(HPDF_Doc doc, std::string* pdf) {
  pdf->assign(HPDF_GetStreamSize(doc), '\0');
  size_t got = 0;
  while (got < pdf->size()) {
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(pdf->size() - got);
    HPDF_STATUS rc =
        HPDF_ReadFromStream(doc, reinterpret_cast<HPDF_BYTE*>(pdf->data() + got), &size);
    got += size;
    if (rc != HPDF_OK || size == 0) break;
  }
  if (got != pdf->size()) return Status::IOError("PDF: document cut short");
  return Status::OK();
}

}  // namespace platform

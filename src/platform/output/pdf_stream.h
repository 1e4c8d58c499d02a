// The bytes of a finished PDF document held by the PDF library.
#pragma once

#include <hpdf.h>

#include <string>

#include "platform/base/status.h"

namespace platform {

// Copies the stream `doc` was saved to (HPDF_SaveToStream) into `*pdf`; a stream that ends
// before its stated size is an IOError, never a shorter document.
Status SavedPdfBytes(HPDF_Doc doc, std::string* pdf);

}  // namespace platform

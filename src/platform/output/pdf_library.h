// The PDF library (libharu), mapped when a PDF is first made rather than at every start.
#pragma once

#include "platform/base/status.h"

namespace platform {

// Maps the PDF library (once, from any thread). OK once it is mapped; otherwise NotSupported
// naming it and its Debian package. Asked before a document is started, so that a missing library is
// a failure of the one print or sheet that needs it.
Status LoadPdfLibrary();

}  // namespace platform

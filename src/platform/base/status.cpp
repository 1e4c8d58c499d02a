// Status: text form for diagnostics and tests.
#include "platform/base/status.h"

namespace platform {

// Success is the bare "OK"; a failure gives its code and message, as in "Corruption: index file
// corrupted". A new code needs a case here, or it would be printed as "OK: ".
std::string Status::ToString() const {
  const char* kind = "OK";
  switch (code_) {
    case Code::kOk: return "OK";
    case Code::kNotFound: kind = "NotFound"; break;
    case Code::kCorruption: kind = "Corruption"; break;
    case Code::kIOError: kind = "IOError"; break;
    case Code::kInvalidArgument: kind = "InvalidArgument"; break;
    case Code::kNotSupported: kind = "NotSupported"; break;
    case Code::kBusy: kind = "Busy"; break;
  }
  return std::string(kind) + ": " + message_;
}

}  // namespace platform

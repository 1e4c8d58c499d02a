// Form fields bound to a field of the current record of a work area.
#pragma once

#include <string>

#include "platform/runtime.h"
#include "platform/ui/form.h"

namespace platform {

// A form field that reads and replaces `name` in the record current in work area `area` when
// the form reads or leaves it; the area selected before is selected again after each access.
FormField RecordField(Runtime& rt, int area, int row, int col, std::string name, FieldType type,
                      int width, std::string picture = "", int decimals = 0);

}  // namespace platform

// Value: one field or state value as the run-time passes it around.
#pragma once

#include <string>
#include <variant>

#include "platform/base/date.h"

namespace platform {

// Character and memo values are strings, numeric ones doubles, dates Date, logicals bool.
using Value = std::variant<std::string, double, Date, bool>;

}  // namespace platform

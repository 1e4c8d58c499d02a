// The run-time demonstration that `make run` starts until the application frame exists.
#pragma once

#include "platform/runtime.h"

namespace demo {

// Shows a filled screen with a light-bar menu; M shows the message box, F a form, W the working
// box, Esc or Q ends. Returns when the user ends it.
void RunDemo(platform::Runtime& rt);

}  // namespace demo

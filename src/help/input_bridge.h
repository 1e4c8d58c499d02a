// Input-setting bridge: how the help subsystem reads the platform's input settings, the cursor
// shape and the hot-key table, so that it can leave them exactly as it found them.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/runtime.h"

namespace help {

// Each accessor answers the setting before the call and, given a new state, stores it.
bool HELP_CON(platform::Runtime& rt, std::optional<bool> on = std::nullopt);  // console echo
bool HELP_DEL(platform::Runtime& rt, std::optional<bool> on = std::nullopt);  // hide deleted
bool HELP_ESC(platform::Runtime& rt, std::optional<bool> on = std::nullopt);  // Esc ends forms
bool HELP_SCO(platform::Runtime& rt, std::optional<bool> on = std::nullopt);  // scoreboard

// The cursor shape word: 8192 while the cursor is hidden, the ordinary underline shape (0607h)
// while it shows.
int16_t HELP_RLC(platform::Runtime& rt);

// Answers the key's procedure reference before the call (0 without a slot). Given a reference
// (even 0), the key's slot takes it, or the first free slot takes key and reference.
uint32_t HELP_KEY(platform::Runtime& rt, int key, std::optional<uint32_t> ref = std::nullopt);

inline constexpr int16_t kCursorHidden = 8192;

}  // namespace help

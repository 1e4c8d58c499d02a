// Questions in the message box: a question with its entry field one column after it, the pair
// centred on column 40 as one text.
#pragma once

#include <string>
#include <vector>

#include "frame/app_state.h"
#include "platform/runtime.h"
#include "platform/ui/form.h"

namespace frame {

// One question of a box: the text on `row` and the field bound to a value.
struct Question {
  int row = 11;
  std::string text;
  platform::FormField field;  // row and column are set here
};

// Places each question centred with its field and reads all fields as one form.
platform::FormResult AskQuestions(platform::Runtime& rt, std::vector<Question>& questions);

// A one-character answer field bound to `answer`, as the yes/no questions use it.
platform::FormField CharAnswer(std::string& answer, const char* name = "ANS");
// A numeric field of `width` positions bound to `value`.
platform::FormField NumberAnswer(double& value, int width, const char* name);
// A character field of `width` bound to `value`.
platform::FormField TextAnswer(std::string& value, int width, const char* name);
// A date field in the current format bound to `value`.
platform::FormField DateAnswer(platform::Date& value, const char* name);

// The message box with `line1` and `line2` centred, closed with "Press any key to continue...".
void InformBox(platform::Runtime& rt, AppState& st, const std::string& line1,
               const std::string& line2);
// The message box with two centred lines, held for about a second without waiting for a key.
void FlashBox(platform::Runtime& rt, AppState& st, const std::string& line1,
              const std::string& line2);

}  // namespace frame

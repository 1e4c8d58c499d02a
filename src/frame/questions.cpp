// Questions and short messages in the message box.
#include "frame/questions.h"

#include "frame/screen_conventions.h"

namespace frame {

// Each question is written and its place stored in its own field, so the caller's vector keeps the
// coordinates. All texts are on the screen before the one ReadForm call.
platform::FormResult AskQuestions(platform::Runtime& rt, std::vector<Question>& questions) {
  std::vector<platform::FormField> fields;
  for (Question& q : questions) {
    int width = q.field.width;
    // The length counts the text, one blank and the field. A text of 17 with a width of 1 makes
    // 19, so start is 40 - 9.5 cut to 30, and the field stands at 30 + 17 + 1 = 48.
    int start = static_cast<int>(40.0 - static_cast<double>(q.text.size() + 1 + width) / 2.0);
    rt.screen().Say(q.row, start, q.text);
    q.field.row = q.row;
    q.field.col = start + static_cast<int>(q.text.size()) + 1;
    fields.push_back(q.field);
  }
  return platform::ReadForm(rt, fields);
}

platform::FormField CharAnswer(std::string& answer, const char* name) {
  return TextAnswer(answer, 1, name);
}

// Both lambdas hold a reference to `value`, so the variable must outlive the returned field.
// std::get throws if the form hands back anything but a string.
platform::FormField TextAnswer(std::string& value, int width, const char* name) {
  platform::FormField f;
  f.name = name;
  f.width = width;
  f.get = [&value] { return platform::Value{value}; };
  f.set = [&value](const platform::Value& v) { value = std::get<std::string>(v); };
  return f;
}

platform::FormField NumberAnswer(double& value, int width, const char* name) {
  platform::FormField f;
  f.name = name;
  f.type = platform::FieldType::kNumeric;
  f.width = width;
  // One '#' per position: a width of 3 gives "###".
  f.picture = std::string(static_cast<size_t>(width), '#');
  f.get = [&value] { return platform::Value{value}; };
  f.set = [&value](const platform::Value& v) { value = std::get<double>(v); };
  return f;
}

platform::FormField DateAnswer(platform::Date& value, const char* name) {
  platform::FormField f;
  f.name = name;
  f.type = platform::FieldType::kDate;
  f.width = 8;
  f.get = [&value] { return platform::Value{value}; };
  f.set = [&value](const platform::Value& v) { value = std::get<platform::Date>(v); };
  return f;
}

void InformBox(platform::Runtime& rt, AppState& st, const std::string& line1,
               const std::string& line2) {
  WIN2(rt, st);
  rt.screen().Say(11, CentreColumn(line1), line1);
  rt.screen().Say(12, CentreColumn(line2), line2);
  CloseMessage(rt);
}

void FlashBox(platform::Runtime& rt, AppState& st, const std::string& line1,
              const std::string& line2) {
  // WIN2 blanks both text rows first, so a shorter line leaves no rest of an earlier message.
  WIN2(rt, st);
  rt.screen().Say(11, CentreColumn(line1), line1);
  rt.screen().Say(12, CentreColumn(line2), line2);
  rt.Pause(1.0);
}

}  // namespace frame

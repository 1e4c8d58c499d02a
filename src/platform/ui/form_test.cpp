#include "platform/ui/form.h"

#include <gtest/gtest.h>

#include "platform/testing/scripted_runtime.h"

namespace platform {
namespace {

// A record of bound values with a count of writes, as a form sees a table record.
struct Record {
  std::string title = "Fractions                     ";
  Date start = Date::FromDtos("20260901");
  double lesson = 12;
  std::string ans = "Y";
  int writes = 0;
};

std::vector<FormField> Fields(Record& r, const std::string& ans_picture = "!") {
  std::vector<FormField> f(4);
  f[0] = {2,
          8,
          "TITLE",
          FieldType::kCharacter,
          30,
          0,
          "",
          [&r] { return Value{r.title}; },
          [&r](const Value& v) {
            r.title = std::get<std::string>(v);
            ++r.writes;
          },
          nullptr};
  f[1] = {4,
          17,
          "START",
          FieldType::kDate,
          8,
          0,
          "",
          [&r] { return Value{r.start}; },
          [&r](const Value& v) {
            r.start = std::get<Date>(v);
            ++r.writes;
          },
          nullptr};
  f[2] = {4,
          60,
          "LESSON",
          FieldType::kNumeric,
          4,
          0,
          "",
          [&r] { return Value{r.lesson}; },
          [&r](const Value& v) {
            r.lesson = std::get<double>(v);
            ++r.writes;
          },
          nullptr};
  f[3] = {6,
          2,
          "ANS",
          FieldType::kCharacter,
          1,
          0,
          ans_picture,
          [&r] { return Value{r.ans}; },
          [&r](const Value& v) {
            r.ans = std::get<std::string>(v);
            ++r.writes;
          },
          nullptr};
  return f;
}

TEST(Form, LeavingAFieldWritesItAndEscKeepsWhatWasWritten) {
  ScriptedRuntime s;
  Record r;
  auto fields = Fields(r);
  s.term->Type("Decimals");
  s.term->Key(KeyEvent::Ctrl('Y'));  // overwrite leaves "s" of "Fractions": clear it
  s.term->Keys({KeyId::kEnter});     // title written
  s.term->Type("10");                // start edited, not left
  s.term->Checkpoint([&](ScriptedTerminal&) { EXPECT_EQ(r.writes, 1); });
  s.term->Keys({KeyId::kEsc});
  FormResult res = ReadForm(*s.rt, fields);
  EXPECT_EQ(res.last_key, 27);
  EXPECT_TRUE(res.changed);
  EXPECT_EQ(r.title, "Decimals                      ");
  EXPECT_EQ(r.start.Dtos(), "20260901");  // Esc dropped the unfinished edit
  EXPECT_EQ(r.writes, 1);
}

TEST(Form, PgDnAcceptsUpMovesBackAndTheLastFieldEndsTheForm) {
  ScriptedRuntime s;
  Record r;
  auto fields = Fields(r);
  s.term->Keys({KeyId::kDown, KeyId::kDown, KeyId::kUp});  // on START
  s.term->Type("12/25/26");                                // fills the date: moves on to LESSON
  s.term->Type("7");                                       // a number typed clears the field first
  s.term->Keys({KeyId::kPgDn});
  FormResult res = ReadForm(*s.rt, fields);
  EXPECT_EQ(res.last_key, 3);
  EXPECT_EQ(r.start.Dtos(), "20261225");
  EXPECT_EQ(r.lesson, 7);
  EXPECT_EQ(s.rt->screen().RowText(4).substr(60, 4), "   7");

  ScriptedRuntime s2;
  Record r2;
  auto f2 = Fields(r2);
  s2.term->Keys({KeyId::kEnter, KeyId::kEnter, KeyId::kEnter});
  s2.term->Type("n");  // fills the last field: the form ends, upper-cased by "!"
  FormResult res2 = ReadForm(*s2.rt, f2);
  EXPECT_EQ(r2.ans, "N");
  EXPECT_EQ(res2.last_key, 'n');
  EXPECT_FALSE(s2.term->pending_events());
  EXPECT_EQ(r2.writes, 1);  // unedited fields are not rewritten
}

TEST(Form, DatesFollowTheFormatAndAnInvalidOneKeepsTheCursor) {
  struct Case {
    DateFormat format;
    const char* typed;
    bool accepted;
    const char* stored;
  };
  const Case cases[] = {
      {DateFormat::kAmerican, "02/29/24", true, "20240229"},
      {DateFormat::kAmerican, "02/30/24", false, ""},
      {DateFormat::kAmerican, "25/12/26", false, ""},  // day-month order in an American field
      {DateFormat::kBritish, "25/12/26", true, "20261225"},
      {DateFormat::kGerman, "320126", false, ""},           // day 32
      {DateFormat::kGerman, "25122026", true, "20201225"},  // the field fills at "25.12.20"
      {DateFormat::kItalian, "01a0226", true, "20260201"},  // a letter is refused in a date
  };
  for (const Case& c : cases) {
    ScriptedRuntime s;
    s.rt->SetDateFormat(c.format);
    Record r;
    auto fields = Fields(r);
    s.term->Keys({KeyId::kDown});
    s.term->Type(c.typed);
    // An accepted date moved the cursor to LESSON; a refused one left it in START.
    s.term->Checkpoint(
        [&](ScriptedTerminal& t) { EXPECT_EQ(t.cursor().col >= 60, c.accepted) << c.typed; });
    s.term->Keys({KeyId::kEsc});
    ReadForm(*s.rt, fields);
    if (c.accepted) {
      EXPECT_EQ(r.start.Dtos(), c.stored) << c.typed;
    } else {
      EXPECT_EQ(r.start.Dtos(), "20260901") << c.typed;
    }
  }
}

TEST(Form, PicturesFilterAndConvertWhatIsTyped) {
  struct Case {
    const char* picture;
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {
      {"", "ab1 ?", "ab1 ? "},   // overwrite: the sixth character stays
      {"!!!!", "abcd", "ABCD"},  // a template sets the width
      {"@!", "mixed", "MIXED "}, {"999", "1a2b3", "123"}, {"###", "1 -x", "1 -"},
      {"XXX", "a1?", "a1?"},     {"@K", "new", "new   "},  // the first character typed clears the
                                                           // old value
  };
  for (const Case& c : cases) {
    ScriptedRuntime s;
    s.rt->SetConfirm(true);  // a full field waits, so the typed tail is refused, not carried on
    std::string value = "old   ";
    std::vector<FormField> fields(1);
    fields[0] = {1,
                 1,
                 "V",
                 FieldType::kCharacter,
                 6,
                 0,
                 c.picture,
                 [&] { return Value{value}; },
                 [&](const Value& v) { value = std::get<std::string>(v); },
                 nullptr};
    s.term->Type(c.typed);
    s.term->Keys({KeyId::kPgDn});
    ReadForm(*s.rt, fields);
    EXPECT_EQ(value, c.stored) << "picture \"" << c.picture << '"';
  }
}

TEST(Form, ConditionKeepsTheCursorUntilItHolds) {
  ScriptedRuntime s;
  double lesson = 0;
  std::vector<FormField> fields(1);
  fields[0] = {1,
               1,
               "LESSON",
               FieldType::kNumeric,
               4,
               0,
               "",
               [&] { return Value{lesson}; },
               [&](const Value& v) { lesson = std::get<double>(v); },
               [](const Value& v) { return std::get<double>(v) > 0; }};
  s.term->Type("0");
  s.term->Keys({KeyId::kEnter});  // refused: stays
  s.term->Type("5");
  s.term->Keys({KeyId::kEnter});
  ReadForm(*s.rt, fields);
  EXPECT_EQ(lesson, 5);
  EXPECT_EQ(s.term->pending_events(), 0u);
}

TEST(Form, EscIsIgnoredWhenTheEscapeSwitchIsOff) {
  ScriptedRuntime s;
  s.rt->SetEscape(false);
  Record r;
  auto fields = Fields(r);
  s.term->Keys({KeyId::kEsc, KeyId::kPgUp});
  FormResult res = ReadForm(*s.rt, fields);
  EXPECT_EQ(res.last_key, 18);
}

}  // namespace
}  // namespace platform

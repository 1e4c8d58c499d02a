/*
 * Checks the rules that turn start-up arguments into settings, and the layout of context keys, by
 * plain calls with no runtime, screen or table. The option and file name tests run tables of
 * cases, each on a fresh HelpOptions so that no case inherits another's values. File names are
 * checked through TableFile and IndexFiles, so both the stored base names and the extensions added
 * later are covered.
 */
#include "help/help_state.h"

#include <gtest/gtest.h>

#include "help/help_database.h"
#include "help/help_entry.h"

namespace help {
namespace {

TEST(HelpOptions, OptionStringsChooseFramesSeparatorsAndShadow) {
  struct Case {
    const char* options;
    const char* frame;
    uint8_t left, right, fill;
    bool shadow;
  };
  const char* kDouble = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";
  const char* kSingle = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
  const Case cases[] = {
      {"/B2/C1/D1/E0/m0/s0", kDouble, 199, 182, 196, true},  // the program's own
      {"", kDouble, 199, 182, 196, false},                   // defaults
      {"/b1/c2", kSingle, 198, 181, 205, false},             // either case
      {"/C0/B1/D0", kSingle, 179, 179, ' ', false},          // any order
      {"/B0/C1", "        ", ' ', ' ', 196, false},
      {"/B9/C7/D2", kDouble, 199, 182, 196, false},  // digits out of range
      {"/B1/B2", kSingle, 195, 180, 196, false},     // the first of a letter counts
      {"/D1/B", kDouble, 199, 182, 196, true},       // nothing after the letter
      {"  /d1  ", kDouble, 199, 182, 196, true},
  };
  for (const Case& c : cases) {
    HelpOptions o;
    ApplyOptionString(c.options, &o);
    // The option text is printed on failure, since the loop otherwise hides which case broke.
    EXPECT_EQ(o.frame, c.frame) << c.options;
    EXPECT_EQ(o.left_junction, c.left) << c.options;
    EXPECT_EQ(o.right_junction, c.right) << c.options;
    EXPECT_EQ(o.separator_fill, c.fill) << c.options;
    EXPECT_EQ(o.shadow, c.shadow) << c.options;
    // The function key codes do not depend on the option string, so each case expects the same
    // ones.
    EXPECT_EQ(o.fn_keys[0], 28);
    EXPECT_EQ(o.fn_keys[9], -9);
  }
}

TEST(HelpOptions, FileNamesFollowTheEightThreeRule) {
  struct Case {
    const char* argument;
    const char* table;
    const char* first_index;
    const char* keyword_index;
  };
  // "HELP.PLS" is exactly eight characters with its dot, so it is kept whole, and its first six,
  // "HELP.P", start the index names. Names without a dot are expected to gain .DBF and .NTX.
  const Case cases[] = {
      {"HELP.PLS", "HELP.PLS", "HELP.PXS", "HELP.PXK"},
      {" help.pls ", "HELP.PLS", "HELP.PXS", "HELP.PXK"},
      {"GUIDE", "GUIDE___.DBF", "GUIDE_XS.NTX", "GUIDE_XK.NTX"},
      {"VERYLONGNAME", "VERYLONG.DBF", "VERYLOXS.NTX", "VERYLOXK.NTX"},
  };
  for (const Case& c : cases) {
    HelpOptions o;
    ASSERT_TRUE(ApplyFileName(c.argument, &o));
    EXPECT_EQ(TableFile(o), c.table) << c.argument;
    EXPECT_EQ(IndexFiles(o)[0], c.first_index) << c.argument;
    EXPECT_EQ(IndexFiles(o)[2], c.keyword_index) << c.argument;
  }
  HelpOptions o;
  EXPECT_FALSE(ApplyFileName("   ", &o));
}

TEST(HelpOptions, FewerThanFourColoursGiveTheDefaults) {
  HelpOptions o;
  std::vector<std::string> four{"N/W", "W+/B", "B/W", "W+/W"};
  ApplySettings(four, &o);
  EXPECT_EQ(o.colours[1], "W+/B");
  // The same object still holds the custom colours here, so this shows that a short list resets
  // them.
  ApplySettings(std::span(four).first(3), &o);
  EXPECT_EQ(o.colours[1], "W+/N");
}

TEST(ContextKey, NamesArePaddedCutAndUpperCasedAndPositionsAreThreeDigitsEach) {
  EXPECT_EQ(ContextKey(" write ", "title", PositionString(2, 9)), "WRITE     TITLE     002009");
  // The operation is cut to ten characters; the empty field and the absent position add 10 and 6
  // blanks.
  EXPECT_EQ(ContextKey("ZZ_MEMO_WAIT", ""), "ZZ_MEMO_WA                ");
}

}  // namespace
}  // namespace help

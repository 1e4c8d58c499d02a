/*
 * Table-driven checks of the two conversions between a stored dot-matrix code and its editable
 * text, without a screen or a settings record.
 */
#include "printing/printer_setup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace printing {
namespace {

TEST(DotCodeTest, StoredCodesAreShownAsLettersBlanksOrNumbers) {
  struct Case {
    std::string stored, shown;
  };
  // A digit is no letter, so "7  " shows as 55, its character code. The NUL case gives its length,
  // because a plain literal would end at the NUL.
  const Case cases[] = {{"M  ", "M  "},
                        {"m  ", "m  "},
                        {"\x0F  ", "15"},
                        {"   ", "   "},
                        {"!  ", "33"},
                        {"7  ", "55"},
                        {std::string("\0  ", 3), "0"}};
  for (const Case& c : cases) EXPECT_EQ(DotCodeForEditing(c.stored), c.shown) << c.shown;
}

TEST(DotCodeTest, TypedNumbersBecomeTheirCharacterAndOtherTextIsKeptOrRefused) {
  struct Case {
    std::string typed;
    std::optional<std::string> stored;
  };
  // Trailing blanks do not spoil a number, so "77 " becomes M, while "E  " keeps its padding.
  const Case cases[] = {{"77 ", "M"},          {"69", "E"},
                        {"15 ", "\x0F"},       {"E  ", "E  "},
                        {"   ", "   "},        {"", ""},
                        {"255", "\xFF"},       {"0  ", std::string(1, '\0')},
                        {"256", std::nullopt}, {"1a ", std::nullopt},
                        {"-5 ", std::nullopt}, {"!  ", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(DotCodeFromTyped(c.typed), c.stored) << c.typed;
}

}  // namespace
}  // namespace printing

// One rule for matching plan texts, in search and in the companion's --class: letters in lower
// case and without their accents, as code page 437 holds them (é, è, ê, ë and É all e; ß s;
// Ç and ç c), every other byte as it is.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace planfiles {

// The folded form of each code page 437 byte.
extern const std::array<unsigned char, 256> kFold;

// Stored text folded byte for byte; a soft break's first byte becomes a blank.
std::string FoldStored(std::string_view stored);

// UTF-8 folded as stored text is: Latin-1 letters by their base letter (also those code page
// 437 lacks, such as È), any other character by its code page 437 byte. False when a character
// can be in no plan text.
bool FoldUtf8(std::string_view utf8, std::string* folded);

// Whether a stored class is the class asked for (UTF-8): whole, trailing blanks aside, folded
// on both sides, so that "FRANÇAIS 9", "français 9" and "francais 9" all choose "Français 9".
class ClassMatcher {
 public:
  // An empty `wanted` matches every class.
  explicit ClassMatcher(std::string_view wanted_utf8);
  bool Matches(std::string_view stored_class) const;
  // False when the class asked for holds a character no plan can hold (it matches nothing).
  bool possible() const { return possible_; }

 private:
  bool any_;
  bool possible_ = true;
  std::string wanted_;
};

}  // namespace planfiles

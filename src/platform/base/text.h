// Small text helpers the screens and files share. Letters are ASCII: the program's text is code
// page 437, whatever the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// `s` with a-z made A-Z; every other byte as it is.
inline std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// `s` without its trailing blanks.
inline std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// `s` cut or filled with blanks to exactly `width` characters.
inline std::string Padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// "1 plan", "2 plans": a count with the word that fits it.
inline std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace platform

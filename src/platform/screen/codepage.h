// Code page 437: the characters of the PC text screen, in Unicode and in the fallbacks used by
// terminals that cannot show Unicode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The glyph the PC showed for a byte. Byte 0 shows as a blank, so it maps to U+0020; the
// control range 01h-1Fh and 7Fh are the PC's pictures (smileys, arrows, the house).
char32_t Cp437ToUnicode(uint8_t byte);

// The byte whose glyph is `cp`, or nothing when code page 437 has no such character. A few
// look-alikes are accepted too (Greek beta for the sharp s, the micro and ohm signs), because
// keyboards and pasted text produce them; space maps to 20h, never to byte 0.
std::optional<uint8_t> UnicodeToCp437(char32_t cp);

// Appends the UTF-8 form of a code point (invalid points are appended as U+FFFD).
void AppendUtf8(char32_t cp, std::string& out);

// One character at the start of a UTF-8 byte string. kIncomplete: the bytes end inside the
// character (`length` bytes so far); kInvalid: `length` bytes form no character (a stray
// continuation byte, an overlong form, a surrogate) and should be skipped.
struct Utf8Char {
  enum class Kind : uint8_t { kOk, kIncomplete, kInvalid };
  char32_t cp = 0;
  size_t length = 0;
  Kind kind = Kind::kOk;
};
Utf8Char DecodeUtf8(std::string_view bytes);

// A whole cp437 string as UTF-8.
std::string Cp437ToUtf8(std::string_view cp437);

// A UTF-8 string as cp437; ASCII, control bytes included, stays as it is; characters that
// have no cp437 form, and malformed bytes, become `missing`. Tests write expected screen rows in
// UTF-8 and compare them through this.
std::string Utf8ToCp437(std::string_view utf8, char missing = '?');

// The code page 437 text for a character typed, pasted or read in as text. A character that
// code page 437 holds is its byte; any other, and any whose byte is one of the PC's control
// pictures (01h-1Fh, 7Fh, which would act as control keys), is the C library's iconv
// transliteration into code page 437 ("EUR" for the euro sign, "'" for a curly quote, "oe"
// for the ligature). A character without any transliteration is "?" and sets *untranslatable
// (when given). Never empty.
std::string TransliterateToCp437(char32_t cp, bool* untranslatable = nullptr);

// A whole UTF-8 text as code page 437 through TransliterateToCp437: ASCII, control bytes (CR,
// LF, tab) included, stays as it is; each byte of a malformed sequence becomes "?". `substituted`
// counts the "?" that stand for a character or byte with no code page 437 form.
struct Cp437Text {
  std::string text;
  size_t substituted = 0;
};
Cp437Text Utf8ToCp437Text(std::string_view utf8);

// Whether `bytes` is valid UTF-8 holding at least one byte above 7Fh (plain ASCII is not, as it
// reads the same in code page 437).
bool LooksLikeUtf8(std::string_view bytes);

// How a byte is shown on a terminal without Unicode: either an ASCII character, or a character
// of the terminal's line-drawing set named by its VT100 letter ('q' horizontal, 'x' vertical,
// 'l' 'k' 'm' 'j' corners, 'a' checker board, '0' solid block, ...). Double lines fall back to
// single ones, shades and blocks to the board and block characters.
struct FallbackGlyph {
  bool line_drawing = false;
  char ch = ' ';
  bool operator==(const FallbackGlyph&) const = default;
};
FallbackGlyph Cp437Fallback(uint8_t byte);

// Whether the current locale's character set is UTF-8 (after setlocale has run). Decided once
// at start-up by the terminal back-end: Unicode glyphs if so, the fallback otherwise.
bool LocaleIsUtf8();

}  // namespace platform

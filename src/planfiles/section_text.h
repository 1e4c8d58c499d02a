// A section's text: its stored form and the conversions every output and input makes of it.
//
// Stored form: code page 437 bytes; a hard break (typed Enter) is CR LF, a soft break (made by
// the editor's word wrap) the pair 8Dh 0Ah, standing after the blank it wrapped at or inside a
// word too long for a line; lines are wrapped at the editor's width. Reading goes left to
// right, so "ì" (8Dh) before a soft break is 8Dh 8Dh 0Ah and stays a letter.
#pragma once

#include <string>
#include <string_view>

#include "platform/screen/codepage.h"

namespace planfiles {

// UTF-8 of stored bytes: ASCII, control bytes included, stays as it is (a line break is a line
// break, not a PC picture); bytes 80h-FFh become their code page 437 characters. With
// `soft_breaks` each soft break 8Dh 0Ah is removed (the blank before it stays), so that each
// paragraph is one line.
std::string StoredToUtf8(std::string_view stored, bool soft_breaks);

// Appends the UTF-8 of `stored` to `*out` as one CSV field: the same bytes as
// AppendCsvField(StoredToUtf8(stored, soft_breaks), out), without the intermediate strings.
void AppendStoredAsCsvField(std::string_view stored, bool soft_breaks, std::string* out);

// The stored bytes of UTF-8 text, the reverse of StoredToUtf8. A character code page 437 lacks
// is stored as the program stores it when typed: its transliteration ("EUR", "'", "oe"), or "?"
// when it has none; each byte of malformed UTF-8 is "?". With `strict` such text is refused
// instead. False, with `*why` set, when it is refused, and always for the end-of-file byte 1Ah,
// which would cut a memo short for every reader.
// A control byte other than a line end (CR, LF) or a tab is refused too: stored, it would reach
// a terminal as a command (ESC, BEL) or cut the text short (NUL).
bool Utf8ToStored(std::string_view utf8, std::string* stored, std::string* why, bool strict = true);

// The width the section editor wraps at, and so every text stored from outside.
inline constexpr int kEditorWidth = 75;

// The stored text with each soft break removed: every paragraph one line. The blank a soft
// break wrapped at stays before it, and a word cut across lines comes back whole.
std::string ToParagraphs(std::string_view stored);

// Stored text as UTF-8 paragraphs with each line end a line feed alone (CR LF and a lone CR
// alike), as spreadsheet cells and iCalendar texts hold them.
std::string ToUtf8Lines(std::string_view stored);

// Stored text as one line for a narrow cell (the week sheet): paragraphs joined, every run of
// line ends, tabs and blanks one blank, no blank at either end.
std::string ToOneLine(std::string_view stored);

// Outside text (already in code page 437) in stored form: CR LF, a lone LF and a lone CR each a
// hard break (CR LF); every line longer than the editor's width wrapped with soft breaks as the
// editor's word wrap wraps it. No soft break is taken from the bytes: "ì" before a line feed
// is a letter and a hard break.
std::string FromOutsideText(std::string_view text);

// UTF-8 from outside (a CSV cell) to a stored section: Utf8ToStored, then FromOutsideText.
bool Utf8ToSection(std::string_view utf8, std::string* stored, std::string* why, bool strict);

// UTF-8 for a terminal: every control byte (C0 and DEL) shown as its code page 437 picture
// ("←" for ESC, "•" for BEL), so that stored text cannot command the terminal. The input is
// UTF-8 (as StoredToUtf8 gives it).
std::string ForTerminal(std::string_view utf8);

}  // namespace planfiles

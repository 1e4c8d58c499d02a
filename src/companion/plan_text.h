// Plan texts between the stored form (code page 437 bytes, soft breaks 8Dh 0Ah in sections) and
// the UTF-8 of exchanged files.
#pragma once

#include <string>
#include <string_view>

namespace companion {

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
bool Utf8ToStored(std::string_view utf8, std::string* stored, std::string* why, bool strict = true);

}  // namespace companion

// Text files the user names (read into a section, written from one): between the memo text the
// program keeps (code page 437, hard breaks CR LF, soft breaks 8Dh 0Ah) and a file of the
// user's own system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/status.h"
#include "platform/db/memo_format.h"
#include "platform/dos/file_system.h"

namespace platform {

// The keys a file's bytes are typed as into the memo editor. Valid UTF-8 holding any byte above
// 7Fh is read as UTF-8 and transliterated into code page 437 (TransliterateToCp437); anything
// else is taken as code page 437 bytes, whose soft breaks (8Dh LF) are dropped so that the
// editor wraps the paragraph anew. CR LF, LF and a lone CR each become one CR (Enter); a 1Ah
// end-of-file mark ends the text. False, with `keys` untouched, when the bytes are no text: a NUL
// or a control byte other than tab, LF, FF and CR before the end mark.
bool TextFileToKeys(std::string_view bytes, std::string* keys);

// The bytes a memo text is written to a file as. With `utf8` (the user's locale is UTF-8) each
// paragraph becomes one line: soft breaks are removed (the blank before one stays), CR LF
// becomes LF, and the code page 437 characters become UTF-8 (control bytes stay as they are).
// Without it the text is written as stored.
std::string MemoToTextFile(std::string_view memo, bool utf8);

// Reads the user's file at `path` as keys (TextFileToKeys). NotFound when nothing is there;
// InvalidArgument when it is a directory, a FIFO or a device, or no text; NotSupported, before
// anything is read, when it holds more than `most_bytes`; IOError when it cannot be read.
// `*size` (when given) is the file's size once it is known.
Status ReadTextFile(FileSystem& fs, const std::string& path, uint64_t most_bytes, std::string* keys,
                    uint64_t* size = nullptr);

// Writes `bytes` as the whole content of the file at `path` and makes it durable: written under
// a work name beside the file (beside the file a symbolic link leads to) and renamed over it,
// keeping its permissions; the link stays a link. On failure the file is as it was.
Status WriteTextFile(FileSystem& fs, const std::string& path, std::string_view bytes);

}  // namespace platform

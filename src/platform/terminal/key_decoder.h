// Key decoding: the bytes a terminal sends turned into key and mouse events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/terminal.h"

namespace platform {

// How long the decoder waits for the rest of a sequence that has begun (a lone ESC, half a
// UTF-8 character) before deciding it: long enough for a sequence sent in one burst over a slow
// link, short enough that Esc feels immediate.
constexpr int kEscapeDelayMs = 25;

// What the terminal sends for characters >= 80h: UTF-8 (a UTF-8 locale), or Latin-1 (any
// other locale; bytes that form a UTF-8 character are still read as one).
enum class InputEncoding : uint8_t { kUtf8, kLatin1 };

// The outcome of decoding the start of a byte string.
struct DecodeStep {
  enum class Kind : uint8_t {
    kEvent,     // `event` is a key or mouse report made of the first `length` bytes
    kDrop,      // the first `length` bytes are an unknown or malformed sequence: discard them
    kNeedMore,  // the bytes so far begin a sequence; wait for more (up to kEscapeDelayMs)
    kText,      // a typed character code page 437 lacks, or a malformed byte: `text` holds the
                // cp437 bytes that stand for it, each to be delivered as a typed character
  };
  Kind kind = Kind::kNeedMore;
  size_t length = 0;
  TerminalEvent event;
  std::string text;
  bool untranslatable = false;  // kText: no transliteration exists, `text` is "?"
};

// Decodes the first event of `bytes`. `idle` says that no byte followed within the escape
// delay: an unfinished sequence is then decided instead of waiting (a lone ESC is Esc, ESC O is
// Alt-O, anything else is dropped). With idle set the result is never kNeedMore unless `bytes`
// is empty.
//
// Ctrl-L comes back as a KeyId::kRepaint event: the back-end repaints and does not deliver it.
// Typed characters arrive as their cp437 byte; a character without one, or whose byte is one
// of the PC's control pictures (which would read as a control key), arrives as its
// transliteration (TransliterateToCp437), one typed character per byte; a character with no
// transliteration, and each byte of malformed UTF-8, arrives as "?" with the event's
// `untranslatable` flag set. Keys that have no code (F11, Alt-arrows, Ctrl-Up, the mouse wheel)
// are dropped.
DecodeStep DecodeInput(std::string_view bytes, bool idle,
                       InputEncoding encoding = InputEncoding::kUtf8);

// A buffer of bytes read from the terminal and not yet decoded.
class KeyDecoder {
 public:
  explicit KeyDecoder(InputEncoding encoding = InputEncoding::kUtf8) : encoding_(encoding) {}

  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next complete event, skipping dropped sequences; nothing when the buffer is empty or
  // ends in an unfinished sequence (and `idle` is false).
  std::optional<TerminalEvent> Next(bool idle);
  // Whether bytes wait for the rest of their sequence: the caller then reads with the escape
  // delay and calls Next(true) when it runs out. Characters of a transliteration not yet
  // delivered count too.
  bool pending() const { return !buffer_.empty() || queued_next_ < queued_.size(); }
  void Clear() {
    buffer_.clear();
    queued_.clear();
    queued_next_ = 0;
  }

 private:
  InputEncoding encoding_;
  std::string buffer_;
  // The rest of a transliteration ("UR" of "EUR"), delivered before anything decoded later.
  std::vector<TerminalEvent> queued_;
  size_t queued_next_ = 0;
};

// Decodes a whole byte string as if the terminal went quiet after it.
std::vector<TerminalEvent> DecodeAll(std::string_view bytes,
                                     InputEncoding encoding = InputEncoding::kUtf8);

}  // namespace platform

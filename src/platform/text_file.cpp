// Text files the user names: code page 437 or UTF-8 in, the user's system's form out.
#include "platform/text_file.h"

#include <memory>

#include "platform/screen/codepage.h"

namespace platform {

bool TextFileToKeys(std::string_view bytes, std::string* keys) {
  if (size_t mark = bytes.find('\x1A'); mark != std::string_view::npos)
    bytes = bytes.substr(0, mark);
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r') return false;
  }
  std::string text;
  if (LooksLikeUtf8(bytes)) {
    text = Utf8ToCp437Text(bytes).text;
  } else {
    text = JoinSoftBreaks(bytes);
  }
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.push_back('\r');
    } else if (text[i] == '\n') {
      out.push_back('\r');
    } else {
      out.push_back(text[i]);
    }
  }
  *keys = std::move(out);
  return true;
}

std::string MemoToTextFile(std::string_view memo, bool utf8) {
  // The cp437 form is the memo byte for byte, soft breaks included.
  if (!utf8) return std::string(memo);
  std::string joined = JoinSoftBreaks(memo);
  std::string out;
  out.reserve(joined.size() + joined.size() / 4);
  for (size_t i = 0; i < joined.size(); ++i) {
    auto b = static_cast<uint8_t>(joined[i]);
    // Only the CR of a CR LF pair is left out; a lone CR is written as it is.
    if (b == '\r' && i + 1 < joined.size() && joined[i + 1] == '\n') continue;  // the LF follows
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      AppendUtf8(Cp437ToUnicode(b), out);
    }
  }
  return out;
}

Status ReadTextFile(FileSystem& fs, const std::string& path, uint64_t most_bytes, std::string* keys,
                    uint64_t* size_out) {
  if (!fs.HasEntry(path)) return Status::NotFound(path + ": no such file");
  // A directory, a FIFO (whose open would wait for a writer) or a device is no text file.
  if (!fs.Exists(path)) return Status::InvalidArgument(path + ": not a file");
  std::unique_ptr<File> file;
  Status s = fs.Open(path, OpenMode::kRead, &file);
  if (!s.ok()) return s;
  uint64_t size = 0;
  s = file->Size(&size);
  if (!s.ok()) return s;
  if (size_out) *size_out = size;
  if (size > most_bytes) {
    return Status::NotSupported(path + ": " + std::to_string(size) + " bytes, more than " +
                                std::to_string(most_bytes));
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t got = 0;
  s = file->Read(0, bytes.size(), bytes.data(), &got);
  if (!s.ok()) return s;
  bytes.resize(got);
  if (!TextFileToKeys(bytes, keys)) return Status::InvalidArgument(path + ": not a text file");
  return Status::OK();
}

Status WriteTextFile(FileSystem& fs, const std::string& path, std::string_view bytes) {
  // Written whole beside the file and renamed over it, so that a full disk or a crash leaves
  // the file the user had, never an emptied one.
  return ReplaceFileContents(fs, path, bytes);
}

}  // namespace platform

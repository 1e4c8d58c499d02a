// DOS file-name rules, as pure functions over strings.
#include "platform/dos/file_names.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Index just past the last separator, or 0 without one. The colon counts, so "C:PLANS" gives 2. A
// name ending in a separator gives its own size, which substr accepts and turns into an empty
// component.
size_t LastComponentStart(std::string_view name) {
  size_t p = name.find_last_of("\\/:");
  return p == std::string_view::npos ? 0 : p + 1;
}

// Changes a to z alone, whatever the locale; bytes above 0x7F pass through as they are.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

DosName SplitDrive(std::string_view name) {
  DosName out;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    out.drive = UpperAscii(name[0]);
    name.remove_prefix(2);
  }
  out.path = std::string(name);
  return out;
}

std::string Extension(std::string_view name) {
  std::string_view last = name.substr(LastComponentStart(name));
  size_t dot = last.rfind('.');
  // A leading dot starts a name, not an extension: ".DAT" has none, while "PLANS." has the
  // extension ".".
  if (dot == std::string_view::npos || dot == 0) return "";
  return std::string(last.substr(dot));
}

std::string ReplaceExtension(std::string_view name, std::string_view ext) {
  std::string e = Extension(name);
  // The extension is a suffix of the name, so its length tells how much to cut: "A.B.C" has 5
  // characters, less 2 for ".C" leaves "A.B".
  std::string out(name.substr(0, name.size() - e.size()));
  out += ext;
  return out;
}

std::string DefaultExtension(std::string_view name, std::string_view ext) {
  std::string out(name);
  if (Extension(name).empty()) out += ext;
  return out;
}

bool IsValid83(std::string_view name) {
  std::string_view last = name.substr(LastComponentStart(name));
  // The first dot splits here, so a second one falls into the extension: "A.B.C" gives "B.C",
  // which passes the length test and is refused for its dot.
  size_t dot = last.find('.');
  std::string_view base = last.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : last.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  auto ok = [](std::string_view part) {
    for (char c : part) {
      unsigned char u = static_cast<unsigned char>(c);
      // Compared unsigned, so that bytes from 0x80 up are accepted and not taken for control
      // characters.
      if (u <= ' ' || u == 0x7F || std::strchr("*?/\\:<>|+=;,[]\".", c) != nullptr) return false;
    }
    return true;
  };
  return ok(base) && ok(ext);
}

std::string Cut83(std::string_view name) {
  size_t dot = name.find('.');
  // Without a dot, find returns npos and min brings it down to the whole length.
  std::string stem(name.substr(0, std::min(dot, name.size())));
  if (stem.size() > 8) stem.resize(8);
  if (dot == std::string_view::npos) return stem;
  std::string_view rest = name.substr(dot + 1);
  std::string ext(rest.substr(0, std::min(rest.find('.'), rest.size())));
  if (ext.size() > 3) ext.resize(3);
  return stem + "." + ext;
}

std::string ToUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

}  // namespace platform

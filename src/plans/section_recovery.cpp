// Section text kept over a lost terminal.
#include "plans/section_recovery.h"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "frame/screen_conventions.h"
#include "platform/dos/drives.h"
#include "platform/dos/file_names.h"
#include "platform/dos/file_system.h"
#include "platform/text_file.h"

namespace plans {
namespace {

// False covers both a name that does not resolve to a path and a write that fails; KeepSectionText
// treats the two alike.
bool WriteWhole(platform::Runtime& rt, const std::string& name, const std::string& content) {
  std::string path;
  if (!rt.drives().Resolve(name, &path).ok()) return false;
  return platform::WriteTextFile(rt.fs(), path, content).ok();
}

bool ReadWhole(platform::Runtime& rt, const std::string& name, std::string* content) {
  std::string path;
  if (!rt.drives().Resolve(name, &path).ok()) return false;
  std::unique_ptr<platform::File> file;
  if (!rt.fs().Open(path, platform::OpenMode::kRead, &file).ok()) return false;
  uint64_t size = 0;
  // The note holds just a file name, so anything over 4096 bytes is refused before the buffer is
  // sized from it.
  if (!file->Size(&size).ok() || size > 4096) return false;
  content->resize(static_cast<size_t>(size));
  size_t got = 0;
  // A short read counts as a failure, so part of a file name is not taken for the whole.
  return file->Read(0, content->size(), content->data(), &got).ok() && got == content->size();
}

}  // namespace

namespace {

// The n-th name a kept text may take: RECOVER.TXT, RECOVER1.TXT ... RECOVER9.TXT, then
// RECOVE10.TXT ... RECOV100.TXT and on, the number eating into the name so that it stays 8.3.
std::string RecoveryName(int n) {
  if (n == 0) return "RECOVER.TXT";
  const std::string number = std::to_string(n);
  return std::string("RECOVER").substr(0, 8 - std::min<size_t>(number.size(), 7)) + number + ".TXT";
}

constexpr int kLastRecoveryName = 9999999;  // RECOVER.TXT to R9999999.TXT

}  // namespace

std::string KeepSectionText(platform::Runtime& rt, const std::string& text, std::string* why) {
  why->clear();
  std::string first;
  if (!rt.drives().Locate(RecoveryName(0), &first).ok()) {
    *why = "the program directory cannot be found";
    return "";
  }
  // Anything at all under a name takes it: a kept text, a directory, a link that leads nowhere
  // (which a write would follow, away from here). Whatever their case, as DOS names go.
  const size_t slash = first.find_last_of('/');
  const std::string dir =
      slash == std::string::npos ? "." : first.substr(0, std::max<size_t>(slash, 1));
  std::vector<std::string> entries;
  if (platform::Status s = rt.fs().List(dir, &entries); !s.ok()) {
    *why = s.message();
    return "";
  }
  std::set<std::string> taken;
  for (const std::string& e : entries) taken.insert(platform::ToUpperAscii(e));
  int n = 0;
  while (n <= kLastRecoveryName && taken.count(RecoveryName(n)) != 0) ++n;
  if (n > kLastRecoveryName) {
    *why = "every name from RECOVER.TXT to " + RecoveryName(kLastRecoveryName) + " is taken";
    return "";
  }
  const std::string name = RecoveryName(n);
  const std::string path = dir + "/" + name;
  if (platform::Status s = platform::WriteTextFile(rt.fs(), path, text); !s.ok()) {
    // The cause without the work file's name, which the user never sees otherwise.
    const size_t colon = s.message().find(": ");
    *why = path + ": " + (colon == std::string::npos ? s.message() : s.message().substr(colon + 2));
    return "";
  }
  WriteWhole(rt, kRecoveryNote, name);
  return name;
}

void TellKeptSectionText(platform::Runtime& rt, frame::AppState& st) {
  std::string name;
  if (!rt.drives().Exists(kRecoveryNote) || !ReadWhole(rt, kRecoveryNote, &name)) return;
  // Told once; a note that cannot be erased tells the same file again at the next start.
  rt.drives().Erase(kRecoveryNote).IgnoreError();
  std::string path;
  // The kept file may have been moved or deleted since; then nothing is shown, and the note has
  // already gone.
  if (name.empty() || !rt.drives().Resolve(name, &path).ok() || !rt.fs().Exists(path)) return;
  platform::Screen& s = rt.screen();
  platform::SavedRegion screen = s.SaveAll();
  std::string line1 = "The Section Being Edited When The Program Ended Is In " + path;
  // The box line may take 70 characters. The first wording uses 54, leaving 16 for the path; the
  // second uses 29, leaving 41; a longer path gives way to the bare file name.
  if (line1.size() > 70) line1 = "Unsaved Section Text Kept In " + path;
  if (line1.size() > 70) line1 = "Unsaved Section Text Kept In " + name + " (Program Directory)";
  const std::string line2 = "{Read It Back Into The Section With F8}";
  frame::WIN2(rt, st);
  frame::SayCentred(s, 11, line1);
  frame::SayCentred(s, 12, line2);
  s.Say(24, 0, "Press any key to continue...");
  s.SetCursor(23, 0);
  rt.WaitForKey();
  s.Say(24, 0, std::string(28, ' '));
  s.Restore(screen);
}

}  // namespace plans

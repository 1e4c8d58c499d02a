// Section text kept over a lost terminal.
#include "plans/section_recovery.h"

#include <memory>

#include "frame/screen_conventions.h"
#include "platform/dos/drives.h"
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

std::string KeepSectionText(platform::Runtime& rt, const std::string& text) {
  std::string name;
  // With RECOVER.TXT and RECOVER1.TXT present the loop stops at RECOVER2.TXT. If it runs out
  // without a break, `name` still holds RECOVER9.TXT, and that is the file written over.
  for (int i = 0; i <= 9; ++i) {
    name = i == 0 ? "RECOVER.TXT" : "RECOVER" + std::to_string(i) + ".TXT";
    if (!rt.drives().Exists(name)) break;
  }
  if (!WriteWhole(rt, name, text)) return "";
  // The note comes after the text, so it names a file that was really written. Its own failure is
  // not reported: the text is kept all the same and the caller still gets the name.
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

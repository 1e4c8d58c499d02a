// interop_tool: the engine's side of the checks against an independent dBASE reader.
//   interop_tool write DIR   writes DIR/ENGINE.DBF and ENGINE.DBT with every field type,
//                            empty and long memos, soft returns and a deleted record
//   interop_tool read FILE   prints every record of FILE (memo beside it) one field a line
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/db/table.h"
#include "platform/db/work_areas.h"
#include "platform/dos/clock.h"
#include "platform/dos/drives.h"

using namespace platform;

namespace {

// Bytes outside printable ASCII, and the backslash itself, become \xNN, so a memo with line breaks
// still prints on one line and a literal backslash can't be taken for an escape. The loop variable
// is unsigned so that 0xB3 prints as \xb3 and isn't sign-extended.
std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7F || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Text is quoted so that trailing blanks show. Numbers get four decimals whatever the field has,
// so -12.5 prints as -12.5000. A value that is not text, number or date must be a bool, or
// std::get throws.
std::string Show(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return "'" + Escape(*s) + "'";
  if (auto* d = std::get_if<double>(&v)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", *d);
    return buf;
  }
  if (auto* d = std::get_if<Date>(&v)) return d->blank() ? "blank" : d->Dtos();
  return std::get<bool>(v) ? "T" : "F";
}

}  // namespace

// Exits with 0 on success, 1 when a step or a failure hook reported trouble, and 2 for wrong
// arguments.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: interop_tool write DIR | read FILE\n";
    return 2;
  }
  std::string mode = argv[1], arg = argv[2];
  PosixFileSystem fs;
  SystemClock clock;
  // For reading, the directory is what precedes the last slash: "data/A.DBF" gives "data", and
  // "A.DBF" gives an empty string, which becomes "." below.
  std::string dir = mode == "write"
                        ? arg
                        : arg.substr(0, arg.rfind('/') == std::string::npos ? 0 : arg.rfind('/'));
  if (dir.empty()) dir = ".";
  Drives drives(fs, dir, [](const std::string&) { return std::optional<std::string>(); });
  FailureHooks hooks;
  int failures = 0;
  for (FailureKind k : {FailureKind::kExpr, FailureKind::kUndef, FailureKind::kMisc,
                        FailureKind::kDb, FailureKind::kOpen, FailureKind::kPrint}) {
    // The hook prints and counts, so a failure that no return value shows still changes the exit
    // code.
    hooks.Install(k, [&failures](const Failure& f) {
      std::cerr << "failure: " << f.info << " " << f.model << "\n";
      ++failures;
      return false;
    });
  }
  WorkAreas db(fs, clock, drives, hooks);
  if (mode == "write") {
    std::vector<FieldDesc> fields = {{"NAME", 'C', 20}, {"COUNT", 'N', 6}, {"PRICE", 'N', 8, 2},
                                     {"DAY", 'D', 8},   {"DONE", 'L', 1},  {"NOTES", 'M', 10},
                                     {"MORE", 'M', 10}};
    std::string path, memo;
    if (!drives.Resolve("ENGINE.DBF", &path).ok() || !drives.Resolve("ENGINE.DBT", &memo).ok() ||
        !Table::Create(fs, path, memo, fields, clock.Today()).ok()) {
      return 1;
    }
    db.Select(1);
    if (!db.Use("ENGINE.DBF")) return 1;
    std::string long_text;
    // Adds up to 7390 bytes, far more than the 10 characters the memo field has in the record
    // itself.
    for (int i = 0; i < 300; ++i) long_text += "line " + std::to_string(i) + " of a long memo\r\n";
    db.Append();
    // The byte 0xB3 lies outside ASCII and has to come through unchanged. The blank after it also
    // ends the hex escape.
    db.Replace("NAME", std::string("First \xB3 box"));
    db.Replace("COUNT", 42.0);
    db.Replace("PRICE", -12.5);
    db.Replace("DAY", Date::FromDtos("20260131"));
    db.Replace("DONE", true);
    // Holds both kinds of line end, 0x8D 0x0A for a soft return and 0x0D 0x0A for a hard one,
    // which a reader must keep apart.
    db.Replace("NOTES", std::string("soft\x8D\nbreak and hard\r\nbreak"));
    db.Replace("MORE", long_text);
    db.Append();  // all blank: empty memos, unset logical, blank date
    db.Append();
    db.Replace("NAME", std::string("Deleted one"));
    db.Replace("DONE", false);
    db.Replace("NOTES", std::string("x"));
    // Writes the same memo a second time, so a reader must find this text and not the "x" before
    // it.
    db.Replace("NOTES", std::string("replaced memo"));
    db.Delete();
    // Closing comes before the count is read, so a failure reported while closing still gives exit
    // code 1.
    db.CloseAll();
    return failures == 0 ? 0 : 1;
  }
  if (mode == "read") {
    // The directory went to `drives`, so only the file name is passed here. Without a slash, npos
    // + 1 wraps to 0 and the whole argument is used.
    if (!db.Use(arg.substr(arg.rfind('/') + 1))) return 1;
    for (db.Goto(1); !db.Eof(); db.Skip()) {
      std::cout << "record " << db.RecNo() << (db.Deleted() ? " deleted" : "") << "\n";
      for (int i = 1; i <= db.FieldCount(); ++i) {
        std::cout << db.FieldName(i) << "=" << Show(db.Get(db.FieldName(i))) << "\n";
      }
    }
    return failures == 0 ? 0 : 1;
  }
  // Two arguments with an unknown mode end here, without the usage text.
  return 2;
}

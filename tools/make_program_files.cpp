// Writes the shipped program files (COLOUR.SET, NEWUSER.DAT with its memo file, the help table
// with its memo file) from their readable descriptions, with the table engine itself.
//
//   make_program_files OUT_DIR DESCRIPTION... [--help TABLE ENTRY...]
//
// Each description is NAME.txt: lines "FIELD TYPE LENGTH DECIMALS [= value]"; '#' starts a
// comment. When any line has a value, the table gets one record holding the values. Written
// values may carry \NNN for the byte of decimal code NNN.
//
// After --help come the help table's name and one file per help entry (tools/help_texts): header
// lines "Name: value" up to the first empty line, then the text. Headers: Operation (required),
// Field, Position (six digits, row and column), Title, Subject, Keywords (one or two, separated
// by a comma), Shows (operation and field of the entry whose text this one shows), Window (top
// row, left column, rows and columns apart). In the text, lines of a paragraph are joined into
// running text that the help window wraps; an empty line separates paragraphs; a line that
// starts with a blank stands on a line of its own, as written (for lists of keys).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "help/help_entry.h"
#include "platform/base/failure.h"
#include "platform/db/table.h"
#include "platform/db/work_areas.h"
#include "platform/dos/clock.h"
#include "platform/dos/drives.h"
#include "platform/dos/file_system.h"

namespace {

struct FieldLine {
  platform::FieldDesc desc;
  bool has_value = false;
  std::string value;
};

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 <= text.size() &&
        std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      out += static_cast<char>(std::atoi(text.substr(i + 1, 3).c_str()));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool ReadDescription(const std::string& path, std::vector<FieldLine>* fields, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    FieldLine f;
    size_t eq = line.find('=');
    std::istringstream head(line.substr(0, eq));
    std::string type;
    if (!(head >> f.desc.name >> type >> f.desc.length >> f.desc.decimals) || type.size() != 1) {
      *error = path + ":" + std::to_string(number) + ": expected NAME TYPE LENGTH DECIMALS";
      return false;
    }
    f.desc.type = type[0];
    if (eq != std::string::npos) {
      f.has_value = true;
      std::string v = line.substr(eq + 1);
      if (!v.empty() && v[0] == ' ') v.erase(0, 1);
      f.value = Unescape(v);
    }
    fields->push_back(f);
  }
  return true;
}

// The text width of a help window placed automatically (columns 8 to 72).
constexpr size_t kAutomaticWidth = 58;

struct HelpSource {
  std::string file;
  std::string operation, field, position, title, subject, keyword1, keyword2, shows;
  int window[4] = {0, 0, 0, 0};
  std::string text;  // CR LF between lines that stand alone
};

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool ReadHelpSource(const std::string& path, HelpSource* e, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  e->file = path;
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& what) {
    *error = path + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  auto fits = [&](const std::string& v, size_t width, const char* what) {
    if (v.size() <= width) return true;
    return fail(std::string(what) + " longer than " + std::to_string(width) + " characters");
  };
  // Header.
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Trim(line).empty()) break;
    if (line[0] == '#') continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) return fail("expected \"Name: value\"");
    std::string name = Upper(Trim(line.substr(0, colon)));
    std::string value = Trim(line.substr(colon + 1));
    if (name == "OPERATION") {
      e->operation = Upper(value);
      if (!fits(e->operation, help::kNamePartWidth, "operation")) return false;
    } else if (name == "FIELD") {
      e->field = Upper(value);
      if (!fits(e->field, help::kNamePartWidth, "field")) return false;
    } else if (name == "POSITION") {
      e->position = value;
      if (value.size() != 6 || value.find_first_not_of("0123456789") != std::string::npos) {
        return fail("a position is six digits, row and column");
      }
    } else if (name == "TITLE") {
      e->title = value;
      if (!fits(value, 30, "title")) return false;
    } else if (name == "SUBJECT") {
      e->subject = value;
      if (!fits(value, 30, "subject")) return false;
    } else if (name == "KEYWORDS") {
      size_t comma = value.find(',');
      e->keyword1 = Upper(Trim(value.substr(0, comma)));
      if (comma != std::string::npos) e->keyword2 = Upper(Trim(value.substr(comma + 1)));
      if (!fits(e->keyword1, 20, "keyword") || !fits(e->keyword2, 20, "keyword")) return false;
    } else if (name == "SHOWS") {
      std::istringstream words(Upper(value));
      std::string op, field;
      words >> op >> field;
      e->shows = help::ContextKey(op, field);
    } else if (name == "WINDOW") {
      std::istringstream nums(value);
      if (!(nums >> e->window[0] >> e->window[1] >> e->window[2] >> e->window[3])) {
        return fail("a window is four numbers: top, left, rows apart, columns apart");
      }
    } else {
      return fail("unknown header " + name);
    }
  }
  if (e->operation.empty()) return fail("no Operation header");
  // Text.
  std::string paragraph;
  auto end_line = [&] {
    if (!e->text.empty()) e->text += "\r\n";
  };
  bool after_break = false;  // an empty line was seen since the last text
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Trim(line).empty()) {
      after_break = !e->text.empty();
      paragraph.clear();
      continue;
    }
    bool alone = line[0] == ' ';
    if (after_break) {
      e->text += "\r\n\r\n";
    } else if (alone || paragraph.empty()) {
      end_line();
    } else {
      e->text += ' ';
    }
    after_break = false;
    std::string part = alone ? line.substr(0, line.find_last_not_of(' ') + 1) : Trim(line);
    // A line that stands alone would wrap in the help window: lists of keys would break up.
    if (alone && e->window[2] == 0 && part.size() > kAutomaticWidth) {
      *error = path + ": \"" + part + "\" is wider than the help window (" +
               std::to_string(kAutomaticWidth) + " characters)";
      return false;
    }
    e->text += part;
    paragraph = alone ? "" : part;
  }
  return true;
}

int WriteHelpTable(const std::string& out_dir, const std::string& name,
                   const std::vector<std::string>& paths, platform::FileSystem& fs,
                   platform::Clock& clock, platform::Drives& drives, platform::FailureHooks& hooks,
                   std::string& failure) {
  std::vector<std::string> sorted = paths;
  std::sort(sorted.begin(), sorted.end());
  std::vector<HelpSource> entries;
  std::vector<std::string> keys, subjects;
  for (const std::string& path : sorted) {
    HelpSource e;
    std::string error;
    if (!ReadHelpSource(path, &e, &error)) {
      std::fprintf(stderr, "make_program_files: %s\n", error.c_str());
      return 1;
    }
    std::string key = help::ContextKey(e.operation, e.field, e.position);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
      std::fprintf(stderr, "make_program_files: %s: a second entry for %s\n", path.c_str(),
                   key.c_str());
      return 1;
    }
    // The help index lists each subject once: a second entry under one would never be listed.
    if (!e.subject.empty() &&
        std::find(subjects.begin(), subjects.end(), e.subject) != subjects.end()) {
      std::fprintf(stderr, "make_program_files: %s: subject \"%s\" is taken\n", path.c_str(),
                   e.subject.c_str());
      return 1;
    }
    keys.push_back(key);
    if (!e.subject.empty()) subjects.push_back(e.subject);
    entries.push_back(std::move(e));
  }
  std::string table_path = out_dir + "/" + name;
  std::string memo_path = out_dir + "/" + std::filesystem::path(name).stem().string() + ".DBT";
  std::vector<platform::FieldDesc> descs;
  for (const help::HelpFieldDesc& f : help::kHelpFields) {
    descs.push_back({f.name, f.type, f.length, f.decimals});
  }
  std::filesystem::remove(table_path);
  std::filesystem::remove(memo_path);
  platform::Status s = platform::Table::Create(fs, table_path, memo_path, descs, clock.Today());
  if (!s.ok()) {
    std::fprintf(stderr, "make_program_files: %s: %s\n", name.c_str(), s.ToString().c_str());
    return 1;
  }
  platform::WorkAreas db(fs, clock, drives, hooks);
  db.Select(1);
  if (!db.Use(name)) {
    std::fprintf(stderr, "make_program_files: %s: %s\n", name.c_str(), failure.c_str());
    return 1;
  }
  for (const HelpSource& e : entries) {
    db.Append();
    db.Replace("HELPKEY", platform::Value{help::ContextKey(e.operation, e.field, e.position)});
    db.Replace("HELPTITL", platform::Value{e.title});
    db.Replace("HELPTEXT", platform::Value{e.text});
    db.Replace("HELPSUBJ", platform::Value{e.subject});
    db.Replace("HELPKWD1", platform::Value{e.keyword1});
    db.Replace("HELPKWD2", platform::Value{e.keyword2});
    db.Replace("HELPINDT", platform::Value{e.shows});
    const char* window_fields[4] = {"HELPTROW", "HELPLCOL", "HELPNROW", "HELPNCOL"};
    for (int i = 0; i < 4; ++i) {
      db.Replace(window_fields[i], platform::Value{static_cast<double>(e.window[i])});
    }
  }
  db.CloseAll();
  // Index files of an older build would not match the new table.
  for (const char* ext : {".PXS", ".PXI", ".PXK"}) {
    std::filesystem::remove(out_dir + "/" + std::filesystem::path(name).stem().string() + ext);
  }
  if (!failure.empty()) {
    std::fprintf(stderr, "make_program_files: %s: %s\n", name.c_str(), failure.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT_DIR DESCRIPTION...\n", argv[0]);
    return 2;
  }
  std::string out_dir = argv[1];
  std::filesystem::create_directories(out_dir);
  platform::PosixFileSystem fs;
  platform::SystemClock clock;
  platform::Drives drives(fs, out_dir, [](const std::string&) { return std::nullopt; });
  platform::FailureHooks hooks;
  std::string failure;
  for (auto kind :
       {platform::FailureKind::kExpr, platform::FailureKind::kUndef, platform::FailureKind::kMisc,
        platform::FailureKind::kDb, platform::FailureKind::kOpen, platform::FailureKind::kPrint}) {
    hooks.Install(kind, [&failure](const platform::Failure& f) {
      failure = f.info + (f.extra.empty() ? "" : ": " + f.extra[0]);
      return false;
    });
  }
  int descriptions_end = argc;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      descriptions_end = i;
      break;
    }
  }
  for (int i = 2; i < descriptions_end; ++i) {
    std::vector<FieldLine> fields;
    std::string error;
    if (!ReadDescription(argv[i], &fields, &error)) {
      std::fprintf(stderr, "make_program_files: %s\n", error.c_str());
      return 1;
    }
    std::string name = std::filesystem::path(argv[i]).filename().string();
    name = name.substr(0, name.size() - 4);  // drop ".txt"
    std::string table_path = out_dir + "/" + name;
    std::string memo_path = out_dir + "/" + std::filesystem::path(name).stem().string() + ".DBT";
    std::vector<platform::FieldDesc> descs;
    bool has_record = false;
    for (const FieldLine& f : fields) {
      descs.push_back(f.desc);
      has_record = has_record || f.has_value;
    }
    std::filesystem::remove(table_path);
    std::filesystem::remove(memo_path);
    platform::Status s = platform::Table::Create(fs, table_path, memo_path, descs, clock.Today());
    if (!s.ok()) {
      std::fprintf(stderr, "make_program_files: %s: %s\n", name.c_str(), s.ToString().c_str());
      return 1;
    }
    if (has_record) {
      platform::WorkAreas db(fs, clock, drives, hooks);
      db.Select(1);
      if (!db.Use(name)) {
        std::fprintf(stderr, "make_program_files: %s: %s\n", name.c_str(), failure.c_str());
        return 1;
      }
      db.Append();
      for (const FieldLine& f : fields) {
        if (!f.has_value) continue;
        platform::Value v;
        if (f.desc.type == 'N') {
          v = std::atof(f.value.c_str());
        } else if (f.desc.type == 'L') {
          v = !f.value.empty() && (f.value[0] == 'T' || f.value[0] == 'Y');
        } else if (f.desc.type == 'D') {
          v = platform::Date::FromDtos(f.value);
        } else {
          v = f.value;
        }
        db.Replace(f.desc.name, v);
      }
      db.CloseAll();
      if (!failure.empty()) {
        std::fprintf(stderr, "make_program_files: %s: %s\n", name.c_str(), failure.c_str());
        return 1;
      }
    }
  }
  if (descriptions_end + 1 < argc) {
    std::vector<std::string> entries(argv + descriptions_end + 2, argv + argc);
    return WriteHelpTable(out_dir, argv[descriptions_end + 1], entries, fs, clock, drives, hooks,
                          failure);
  }
  return 0;
}

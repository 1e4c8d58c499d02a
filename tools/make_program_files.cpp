// Writes the shipped program files (COLOUR.SET, NEWUSER.DAT with its memo file) from their
// readable descriptions, with the table engine itself.
//
//   make_program_files OUT_DIR DESCRIPTION...
//
// Each description is NAME.txt: lines "FIELD TYPE LENGTH DECIMALS [= value]"; '#' starts a
// comment. When any line has a value, the table gets one record holding the values. Written
// values may carry \NNN for the byte of decimal code NNN.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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
  for (auto kind : {platform::FailureKind::kExpr, platform::FailureKind::kUndef,
                    platform::FailureKind::kMisc, platform::FailureKind::kDb,
                    platform::FailureKind::kOpen, platform::FailureKind::kPrint}) {
    hooks.Install(kind, [&failure](const platform::Failure& f) {
      failure = f.info + (f.extra.empty() ? "" : ": " + f.extra[0]);
      return false;
    });
  }
  for (int i = 2; i < argc; ++i) {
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
  return 0;
}

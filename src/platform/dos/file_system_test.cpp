#include "platform/dos/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

#include "platform/dos/crash_file_system.h"
#include "platform/dos/mem_file_system.h"

namespace platform {
namespace {

// Owns a temporary directory and deletes it with its contents at the end of the scope. Declared
// before the file system and any open file, it is destroyed after them.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/qbfsXXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Both implementations must behave alike where the engine relies on them.
void ExerciseFileSystem(FileSystem& fs, const std::string& dir) {
  std::string a = dir + "/A.DAT", b = dir + "/B.DAT";
  std::unique_ptr<File> f;
  EXPECT_EQ(fs.Open(a, OpenMode::kRead, &f).code(), Status::Code::kNotFound);
  ASSERT_TRUE(fs.Open(a, OpenMode::kCreate, &f).ok());
  ASSERT_TRUE(f->Write(4, "xy").ok());  // the gap reads as zeros
  char buf[8];
  size_t got = 0;
  ASSERT_TRUE(f->Read(0, sizeof buf, buf, &got).ok());
  // Eight bytes were asked for and six exist: four zeros and "xy". The length is given because the
  // literal would otherwise end at its first zero.
  EXPECT_EQ(std::string(buf, got), std::string("\0\0\0\0xy", 6));
  // Eight bytes from offset 2 would need a file of ten; four are there, which ReadExact reports as
  // an error where Read returns a short count.
  EXPECT_FALSE(ReadExact(*f, 2, 8, buf, "A.DAT").ok());
  ASSERT_TRUE(f->Truncate(5).ok());
  uint64_t size = 0;
  ASSERT_TRUE(f->Size(&size).ok());
  EXPECT_EQ(size, 5u);
  f.reset();

  ASSERT_TRUE(ReplaceFileContents(fs, b, "old").ok());
  // The second call has to replace the file made by the first.
  ASSERT_TRUE(ReplaceFileContents(fs, b, "new").ok());
  ASSERT_TRUE(fs.Rename(b, a).ok());  // over an existing file
  EXPECT_FALSE(fs.Exists(b));
  ASSERT_TRUE(fs.Open(a, OpenMode::kRead, &f).ok());
  ASSERT_TRUE(f->Read(0, sizeof buf, buf, &got).ok());
  EXPECT_EQ(std::string(buf, got), "new");
  EXPECT_FALSE(f->Write(0, "z").ok());  // opened for reading only
  ASSERT_TRUE(f->Read(0, sizeof buf, buf, &got).ok());
  EXPECT_EQ(std::string(buf, got), "new");
  f.reset();
  ASSERT_TRUE(fs.Open(a, OpenMode::kReadWrite, &f).ok());  // opening to write keeps the contents
  ASSERT_TRUE(f->Write(3, "!").ok());
  ASSERT_TRUE(f->Sync().ok());
  ASSERT_TRUE(f->Read(0, sizeof buf, buf, &got).ok());
  EXPECT_EQ(std::string(buf, got), "new!");
  f.reset();
  EXPECT_EQ(fs.Rename(dir + "/NONE.DAT", b).code(), Status::Code::kNotFound);

  std::vector<std::string> names;
  ASSERT_TRUE(fs.List(dir, &names).ok());
  // One name is left: the temporary files were renamed away, B.DAT became A.DAT, and the failed
  // rename created nothing.
  EXPECT_EQ(names, std::vector<std::string>{"A.DAT"});
  uint64_t free_bytes = 0;
  EXPECT_TRUE(fs.FreeBytes(dir, &free_bytes).ok());
  EXPECT_GT(free_bytes, 0u);
  EXPECT_TRUE(fs.Remove(a).ok());
  EXPECT_FALSE(fs.Exists(a));
}

TEST(FileSystemTest, PosixAndMemoryImplementationsAgree) {
  ScratchDir dir;
  PosixFileSystem posix;
  ExerciseFileSystem(posix, dir.path());
  MemFileSystem mem;
  // Listing and free space answer NotFound for a directory the memory file system has not been
  // told of.
  mem.AddDirectory("d");
  ExerciseFileSystem(mem, "d");
}

// A long write sent on to the disk syncs ahead on a thread of its own while more is written:
// the bytes, written on after a sync and past it, read back as written, and a file dropped
// while a sync runs ahead closes without waiting on anything but that sync.
TEST(FileSystemTest, ALongWriteSentOnAheadReadsBackWhole) {
  ScratchDir dir;
  PosixFileSystem posix;
  constexpr size_t kStretch = 1 << 20;
  constexpr int kStretches = 40;  // past two of the stretches that sync ahead
  for (const bool synced : {true, false}) {
    const std::string path = dir.path() + (synced ? "/SYNCED.DAT" : "/DROPPED.DAT");
    std::unique_ptr<File> f;
    ASSERT_TRUE(posix.Open(path, OpenMode::kCreate, &f).ok());
    for (int i = 0; i < kStretches; ++i) {
      const uint64_t at = uint64_t{kStretch} * static_cast<uint64_t>(i);
      ASSERT_TRUE(f->Write(at, std::string(kStretch, static_cast<char>('A' + i))).ok());
      f->StartWriteBack(at, kStretch);
      if (synced && i == kStretches / 2) {
        ASSERT_TRUE(f->Sync().ok());
      }
    }
    if (synced) {
      ASSERT_TRUE(f->Sync().ok());
    }
    f.reset();
    ASSERT_TRUE(posix.Open(path, OpenMode::kRead, &f).ok());
    std::string back(kStretch, '\0');
    for (int i = 0; i < kStretches; ++i) {
      ASSERT_TRUE(ReadExact(*f, uint64_t{kStretch} * static_cast<uint64_t>(i), kStretch,
                            back.data(), "stretch")
                      .ok());
      ASSERT_EQ(back, std::string(kStretch, static_cast<char>('A' + i))) << i;
    }
  }
}

TEST(FileSystemTest, MemoryFileSystemFailsWritesPastTheBudget) {
  MemFileSystem fs;
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs.Open("X", OpenMode::kCreate, &f).ok());
  // "abc" uses up the three bytes exactly, so the next single byte is refused and the contents
  // stay at "abc".
  fs.FailWritesAfter(3);
  EXPECT_TRUE(f->Write(0, "abc").ok());
  EXPECT_EQ(f->Write(3, "d").code(), Status::Code::kIOError);
  EXPECT_EQ(fs.Contents("X"), "abc");
}

TEST(FileSystemTest, ReplacingFollowsLinksKeepsTheModeAndLeavesOtherKindsAlone) {
  ScratchDir dir;
  PosixFileSystem fs;
  const std::string real = dir.path() + "/REAL.DAT", link = dir.path() + "/LINK.DAT";
  const std::string fifo = dir.path() + "/PIPE.DAT";
  ASSERT_TRUE(ReplaceFileContents(fs, real, "old").ok());
  // Differs from the 0644 that Open asks for, so under a usual umask the later check passes
  // because Rename carried the mode over.
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_EQ(fs.RealPath(link), real);
  ASSERT_TRUE(ReplaceFileContents(fs, link, "new").ok());
  struct stat st;
  // lstat looks at the link itself, while the stat below follows it to the file.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::unique_ptr<File> f;
  char buf[8];
  size_t got = 0;
  ASSERT_TRUE(fs.Open(real, OpenMode::kRead, &f).ok());
  ASSERT_TRUE(f->Read(0, sizeof buf, buf, &got).ok());
  EXPECT_EQ(std::string(buf, got), "new");

  // A FIFO is neither opened as a file (nor waited on) nor replaced.
  EXPECT_EQ(fs.Kind(fifo), FileKind::kFifo);
  Status s = fs.Open(fifo, OpenMode::kRead, &f);
  EXPECT_EQ(s.message(), fifo + ": is a FIFO, not a regular file");
  EXPECT_FALSE(fs.Open(fifo, OpenMode::kCreate, &f).ok());
  // The temporary file is written first and the refusal comes from Rename, so the last check makes
  // sure that it was removed again.
  EXPECT_FALSE(ReplaceFileContents(fs, fifo, "data").ok());
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(fs.Exists(fifo + ".$$$"));
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// The directory sync is part of a rename: when it fails, so does the rename, though the entry
// has moved, so that no journal is removed over a swap a power cut could still undo.
// A file's stamp is the one stat gives, whichever handle asks; the memory file system has none.
TEST(FileSystemTest, AStampIsTheFilesAsStatGivesIt) {
  ScratchDir dir;
  PosixFileSystem fs;
  const std::string a = dir.path() + "/A.DAT";
  ASSERT_TRUE(ReplaceFileContents(fs, a, "abc").ok());
  std::unique_ptr<File> one, two;
  ASSERT_TRUE(fs.Open(a, OpenMode::kRead, &one).ok());
  ASSERT_TRUE(fs.Open(a, OpenMode::kReadWrite, &two).ok());
  FileStamp first, second;
  ASSERT_TRUE(one->Stamp(&first).ok());
  ASSERT_TRUE(two->Stamp(&second).ok());
  EXPECT_EQ(first, second);
  struct stat st;
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(first.inode, static_cast<uint64_t>(st.st_ino));
  EXPECT_EQ(first.size, 3u);
  EXPECT_EQ(first.changed_ns, st.st_ctim.tv_sec * int64_t{1000000000} + st.st_ctim.tv_nsec);
  ASSERT_TRUE(two->Write(3, "d").ok());
  ASSERT_TRUE(one->Stamp(&second).ok());
  EXPECT_EQ(second.size, 4u);
  ASSERT_TRUE(ReplaceFileContents(fs, a, "abcd").ok());  // another file in its place
  ASSERT_TRUE(fs.Open(a, OpenMode::kRead, &two).ok());
  ASSERT_TRUE(two->Stamp(&second).ok());
  EXPECT_NE(second.inode, first.inode);
  MemFileSystem mem;
  ASSERT_TRUE(ReplaceFileContents(mem, "/A.DAT", "abc").ok());
  ASSERT_TRUE(mem.Open("/A.DAT", OpenMode::kRead, &one).ok());
  EXPECT_EQ(one->Stamp(&first).code(), Status::Code::kNotSupported);
}

TEST(FileSystemTest, ARenameWhoseDirectoryCannotBeSyncedFails) {
  struct UnsyncableDirs : PosixFileSystem {
    Status SyncDirectory(const std::string& dir) override {
      return Status::IOError(dir + ": directory not synced: Input/output error");
    }
  } fs;
  ScratchDir d;
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs.Open(d.path() + "/A.$$$", OpenMode::kCreate, &f).ok());
  f.reset();
  Status s = fs.Rename(d.path() + "/A.$$$", d.path() + "/A.DAT");
  EXPECT_EQ(s.code(), Status::Code::kIOError);
  EXPECT_NE(s.message().find("directory not synced"), std::string::npos);
  EXPECT_TRUE(fs.Exists(d.path() + "/A.DAT"));
}

// What a power cut keeps: synced bytes, and entries whose directory was synced; with a random
// generator a prefix of the unsynced writes as well.
TEST(CrashFileSystemTest, APowerCutKeepsOnlyWhatWasMadeDurable) {
  CrashFileSystem fs;
  fs.AddDirectory("d");
  fs.SetDurable("d/OLD", "old");
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs.Open("d/SYNCED", OpenMode::kCreate, &f).ok());
  ASSERT_TRUE(f->Write(0, "kept").ok());
  ASSERT_TRUE(f->Sync().ok());
  ASSERT_TRUE(f->Write(4, " and lost").ok());
  ASSERT_TRUE(fs.SyncDirectory("d").ok());
  ASSERT_TRUE(fs.Rename("d/OLD", "d/MOVED").ok());  // a rename syncs its directory
  ASSERT_TRUE(fs.Remove("d/MOVED").ok());           // a removal does not
  ASSERT_TRUE(fs.Open("d/UNLISTED", OpenMode::kCreate, &f).ok());
  ASSERT_TRUE(f->Write(0, "synced, but its entry is not").ok());
  ASSERT_TRUE(f->Sync().ok());
  f.reset();
  fs.PowerCut();
  EXPECT_EQ(fs.Paths(), (std::vector<std::string>{"d/MOVED", "d/SYNCED"}));
  EXPECT_EQ(fs.Contents("d/SYNCED"), "kept");
  EXPECT_EQ(fs.Contents("d/MOVED"), "old");

  // A cut armed at the third writing call: that call and all after it change nothing.
  fs.CutAfter(2);
  ASSERT_TRUE(fs.Open("d/SYNCED", OpenMode::kReadWrite, &f).ok());
  EXPECT_TRUE(f->Write(4, "1").ok());
  EXPECT_TRUE(f->Write(5, "2").ok());
  EXPECT_FALSE(f->Write(6, "3").ok());
  EXPECT_FALSE(f->Sync().ok());
  EXPECT_TRUE(fs.cut());
  f.reset();
  std::mt19937 rng(1);
  std::set<std::string> seen;
  for (int i = 0; i < 40; ++i) {
    CrashFileSystem g;
    g.AddDirectory("d");
    g.SetDurable("d/F", "ab");
    ASSERT_TRUE(g.Open("d/F", OpenMode::kReadWrite, &f).ok());
    ASSERT_TRUE(f->Write(2, "c").ok());
    ASSERT_TRUE(f->Write(3, "d").ok());
    f.reset();
    g.PowerCut(&rng);
    seen.insert(g.Contents("d/F"));
  }
  EXPECT_EQ(seen, (std::set<std::string>{"ab", "abc", "abcd"}));
}

}  // namespace
}  // namespace platform

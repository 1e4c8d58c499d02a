#include "platform/dos/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qbfoldersXXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  static struct stat Stat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string dir_;
};

// A page equal to the last run's becomes a second name of it; any other is written anew, and
// a symbolic link in the place of the last one is never taken for it.
TEST_F(FoldersTest, WriteNewFileLikeLinksOnlyTheSameBytes) {
  const std::string old = dir_ + "/old.html", elsewhere = dir_ + "/elsewhere.html";
  ASSERT_TRUE(WriteNewFile(old, "<p>same</p>").ok());
  ASSERT_TRUE(WriteNewFile(elsewhere, "<p>same</p>").ok());
  ASSERT_EQ(::symlink(elsewhere.c_str(), (dir_ + "/link.html").c_str()), 0);
  struct Case {
    const char* like;  // "" for none
    const char* bytes;
    bool linked;
  } cases[] = {{"old.html", "<p>same</p>", true},   {"old.html", "<p>same!</p>", false},  // longer
               {"old.html", "<p>SAME</p>", false},  // the same length
               {"gone.html", "<p>same</p>", false}, {"link.html", "<p>same</p>", false},
               {"", "<p>same</p>", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.like) + " / " + c.bytes);
    const std::string path = dir_ + "/new" + std::to_string(n++) + ".html";
    const std::string like = *c.like ? dir_ + "/" + c.like : "";
    ASSERT_TRUE(WriteNewFileLike(like, path, c.bytes).ok());
    EXPECT_EQ(Read(path), c.bytes);
    EXPECT_EQ(Stat(path).st_ino == Stat(old).st_ino, c.linked);
    EXPECT_TRUE(S_ISREG(Stat(path).st_mode));
  }
  EXPECT_EQ(Read(old), "<p>same</p>");
  EXPECT_EQ(Read(elsewhere), "<p>same</p>");
}

// The whole tree goes, folders within folders, more files than one thread takes; a link to a
// folder outside is removed, never followed.
TEST_F(FoldersTest, RemoveFolderTreeOverThreadsRemovesAllButWhatLinksLeadTo) {
  const std::string tree = dir_ + "/tree", outside = dir_ + "/outside";
  ASSERT_TRUE(MakeFolder(outside).ok());
  ASSERT_TRUE(WriteNewFile(outside + "/kept", "x").ok());
  ASSERT_TRUE(MakeFolder(tree).ok());
  for (int f = 0; f < 20; ++f) {
    const std::string folder = tree + "/" + std::to_string(f);
    ASSERT_TRUE(MakeFolder(folder).ok());
    ASSERT_TRUE(MakeFolder(folder + "/inner").ok());
    for (int i = 0; i < 30; ++i) {
      ASSERT_TRUE(WriteNewFile(folder + "/" + std::to_string(i), "page").ok());
    }
    ASSERT_TRUE(WriteNewFile(folder + "/inner/deep", "page").ok());
  }
  ASSERT_EQ(::symlink(outside.c_str(), (tree + "/0/to-outside").c_str()), 0);
  ASSERT_TRUE(RemoveFolderTreeOverThreads(tree, 4).ok());
  EXPECT_FALSE(std::filesystem::exists(tree));
  EXPECT_EQ(Read(outside + "/kept"), "x");
  EXPECT_TRUE(RemoveFolderTreeOverThreads(tree, 4).ok());  // nothing there: nothing to do
}

}  // namespace
}  // namespace platform

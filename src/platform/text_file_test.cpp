/*
 * Checks the conversions between a user's text files and the keys and memo text the program works
 * with, then the reading and writing of such files on an in-memory file system. The conversions
 * come first and compare exact bytes, with code page 437 characters written as hex escapes. The
 * file tests then look at the status codes for what is refused, and at the old contents surviving
 * a write that fails.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/mem_file_system.h"

namespace platform {
namespace {

TEST(TextFile, FilesOfEitherCodingAndAnyLineEndBecomeTypedLines) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string keys;
  };
  const Case cases[] = {
      {"code page 437, CR LF", "caf\x82\r\nna\x8bve\r\n", "caf\x82\rna\x8bve\r"},
      {"UTF-8, LF", "caf\u00e9\nna\u00efve\n", "caf\x82\rna\x8bve\r"},
      {"UTF-8 beyond cp437", "c\u2019est 2,50 \u20ac\u2026", "c'est 2,50 EUR..."},
      {"CR only", "one\rtwo\r\rthree", "one\rtwo\r\rthree"},
      {"mixed ends", "a\r\nb\nc\rd", "a\rb\rc\rd"},
      {"soft breaks of a cp437 file", "a long \x8D\nline\r\n", "a long line\r"},
      {"end-of-file mark", "text\r\n\x1A\0\0", "text\r"},
      {"ASCII", "plain\ttab\f", "plain\ttab\f"},
  };
  for (const Case& c : cases) {
    std::string keys;
    ASSERT_TRUE(TextFileToKeys(c.bytes, &keys)) << c.what;
    EXPECT_EQ(keys, c.keys) << c.what;
  }
  std::string keys = "kept";
  // The length is given because the bytes hold NULs that would end a plain literal early; 7Fh is
  // allowed, so it is the 02h after the letters that gets the text refused.
  EXPECT_FALSE(TextFileToKeys(std::string("\x7F"
                                          "ELF\x02\x01\x01\0\0",
                                          9),
                              &keys));
  EXPECT_FALSE(TextFileToKeys("bell\x07", &keys));
  EXPECT_EQ(keys, "kept");
}

TEST(TextFile, UnicodeLocaleGetsOneLinePerParagraphAndReadsBackTheSame) {
  const std::string memo =
      "Caf\x82 and cr\x8Ame: a paragraph that \x8D\nwraps twice on \x8D\nthe screen.\r\n\r\nNext.";
  EXPECT_EQ(MemoToTextFile(memo, true),
            "Caf\u00e9 and cr\u00e8me: a paragraph that wraps twice on the screen.\n\nNext.");
  EXPECT_EQ(MemoToTextFile(memo, false), memo);  // the bytes as stored
  // The two forms come back by different ways, UTF-8 by transliteration and the stored bytes by
  // joining soft breaks, yet must give the same keys.
  for (bool utf8 : {true, false}) {
    std::string keys;
    ASSERT_TRUE(TextFileToKeys(MemoToTextFile(memo, utf8), &keys));
    EXPECT_EQ(keys, "Caf\x82 and cr\x8Ame: a paragraph that wraps twice on the screen.\r\rNext.")
        << "utf8 " << utf8;
  }
}

TEST(TextFile, OnlyRegularTextFilesAreRead) {
  MemFileSystem fs;
  fs.AddDirectory("notes");
  fs.SetContents("binary.bin", std::string("\0\1\2", 3));
  fs.SetContents("ok.txt", "fine\n");
  std::string keys;
  EXPECT_EQ(ReadTextFile(fs, "missing.txt", 100, &keys).code(), Status::Code::kNotFound);
  EXPECT_EQ(ReadTextFile(fs, "notes", 100, &keys).code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(ReadTextFile(fs, "binary.bin", 100, &keys).code(), Status::Code::kInvalidArgument);
  uint64_t size = 0;
  // The file holds 5 bytes: a limit of 4 refuses it but still reports the size, and a limit of 5
  // lets it through.
  EXPECT_EQ(ReadTextFile(fs, "ok.txt", 4, &keys, &size).code(), Status::Code::kNotSupported);
  EXPECT_EQ(size, 5u);
  ASSERT_TRUE(ReadTextFile(fs, "ok.txt", 5, &keys).ok());
  EXPECT_EQ(keys, "fine\r");
  ASSERT_TRUE(WriteTextFile(fs, "out.txt", "written").ok());
  EXPECT_EQ(fs.Contents("out.txt"), "written");
  EXPECT_GE(fs.syncs(), 1);
}

TEST(TextFile, AFullDiskLeavesTheFileItWouldHaveReplaced) {
  MemFileSystem fs;
  fs.SetContents("NOTES.TXT", "the notes of last week");
  fs.FailWritesAfter(4);
  EXPECT_FALSE(WriteTextFile(fs, "NOTES.TXT", "this week's notes, longer").ok());
  EXPECT_EQ(fs.Contents("NOTES.TXT"), "the notes of last week");
  std::vector<std::string> names;
  ASSERT_TRUE(fs.List(".", &names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"NOTES.TXT"}) << "no work file is left behind";
  // A negative count lifts the failure, so a replacement of the same file now goes through.
  fs.FailWritesAfter(-1);
  ASSERT_TRUE(WriteTextFile(fs, "NOTES.TXT", "this week").ok());
  EXPECT_EQ(fs.Contents("NOTES.TXT"), "this week");
}

}  // namespace
}  // namespace platform

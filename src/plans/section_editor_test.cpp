/*
 * Drives the section editor through a scripted terminal and checks the returned text, the screen
 * and the files it writes. Each test queues its keys, pauses and checkpoints first; the call to
 * Edit then runs the editor over them, so a checkpoint sees the screen at its place in the script.
 * The editor state is shared by all the edits of one test, while ALTERED and the text are set
 * afresh for each. A script has to end with a key that leaves the editor.
 */
#include "plans/section_editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "frame/screen_conventions.h"
#include "testing_support/program_dir.h"

namespace plans {
namespace {

using platform::KeyEvent;
using platform::KeyId;
using platform::ScriptedTerminal;
namespace fs = std::filesystem;

// The section editor alone, as the plan form opens it, over a program directory for its files.
class SectionEditorTest : public testing_support::ProgramDirTest {
 protected:
  // The settings come first, because the three frame calls after them work from st_.
  void SetUp() override {
    ProgramDirTest::SetUp();
    st_.S = "W+";
    st_.BOR = "B";
    st_.E = "N";
    st_.BAC = "W";
    frame::SetDrawingConstants(st_);
    frame::BuildColourStrings(st_);
    frame::SetStandardColours(rt(), st_);
    // Binds F1 to the help screen, so a test can open it in the middle of an edit.
    rt().RegisterProcedure(
        "HELP", [this](platform::Runtime& r, const platform::WaitInfo&) { HELP(r, st_); });
    rt().SetKey(platform::keys::kF1, "HELP");
  }
  // One opening of the editor, as from a fresh visit to the main menu (which clears ALTERED).
  std::string Edit(const std::string& text) {
    // EditSection does not clear the flag itself. Left over from an earlier edit, it would make
    // Esc ask about an untouched entry.
    st_.ALTERED = false;
    st_.TEXT = text;
    return EditSection(rt(), st_);
  }
  static KeyEvent F(int n) { return KeyEvent::Function(n); }
  // Twenty characters is the length of the padded status messages, so a comparison also shows that
  // nothing of an older one is left behind.
  static std::string StatusAt3(ScriptedTerminal& t) { return t.Text(23, 3, 20); }

  frame::AppState st_;
};

TEST_F(SectionEditorTest, AltWOnAnUntouchedEntryWritesNothingAndEditingGoesOn) {
  term().Key(KeyEvent::Alt('W'));
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(StatusAt3(t), "No changes to write."); });
  term().Key(KeyEvent::Ctrl('W'));  // does nothing either
  term().Type("x");
  term().Key(KeyEvent::Alt('W'));
  // Typing replaces characters, so "x" takes the place of the "a".
  EXPECT_EQ(Edit("abc"), "xbc");
  EXPECT_TRUE(st_.ALTERED);
}

// Three edits: an untouched one that Esc leaves at once, one abandoned with Y after an N, and one
// saved with S. In the last, "z" over "kept" gives "zept".
TEST_F(SectionEditorTest, AbandonAsksOnceChangedAndIgnoresOtherKeys) {
  term().Keys({KeyId::kEsc});
  EXPECT_EQ(Edit("kept"), "kept");  // untouched: leaves at once
  term().Type("x");
  term().Keys({KeyId::kEsc});
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(StatusAt3(t), "Abandon {Y/N/S}?    "); });
  term().Type("qN");  // q is ignored; N goes back to editing
  term().Type("y");
  term().Keys({KeyId::kEsc});
  term().Type("Y");
  EXPECT_EQ(Edit("kept"), "kept");
  term().Type("z");
  term().Keys({KeyId::kEsc});
  term().Type("s");  // S saves
  EXPECT_EQ(Edit("kept"), "zept");
}

// The 75 steps of Down cover "alpha beta" and the 65 blanks after it; the five Rights add "gamma"
// from the next row. The file must hold the three words with single blanks.
TEST_F(SectionEditorTest, ABlockMarkedAcrossALineEndIsWrittenAsWordsWithoutBreaks) {
  term().Key(F(2));
  term().Keys({KeyId::kDown});  // a whole line: 75 fed Right arrows
  for (int i = 0; i < 5; ++i) term().Keys({KeyId::kRight});
  term().Key(F(2));
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_NE(t.RowText(11).find("{C}opy, {M}ove, {D}elete, or {W}rite:"), std::string::npos);
  });
  term().Type("w");
  term().Type("block.txt\r");
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_NE(t.RowText(11).find("File BLOCK.TXT Is Written!"), std::string::npos) << t.RowText(11);
  });
  // Outlasts the one-second message. An Esc sent sooner would be used up closing the box and would
  // not reach the editor.
  term().Idle(2.0);
  term().Keys({KeyId::kEsc});
  term().Type("y");
  Edit("alpha beta\r\ngamma delta");
  EXPECT_EQ(ReadFile("BLOCK.TXT"), "alpha beta gamma");
}

// The round with "n" runs first and must leave "old" in place, so the file still exists to be
// asked about when "y" is tried.
TEST_F(SectionEditorTest, AnExistingBlockFileIsReplacedOnlyAfterYes) {
  WriteFile("BLOCK.TXT", "old");
  for (const char* answer : {"n", "y"}) {
    term().Key(F(2));
    for (int i = 0; i < 3; ++i) term().Keys({KeyId::kRight});
    term().Key(F(2));
    term().Type("w");
    term().Type("block.txt\r");
    term().Type(answer);
    term().Idle(2.0);
    term().Keys({KeyId::kEsc});
    // A written block feeds an Enter, which changes the text: then Esc asks.
    if (std::string(answer) == "y") term().Type("y");
    Edit("new text");
    EXPECT_EQ(ReadFile("BLOCK.TXT"), std::string(answer) == "n" ? "old" : "new") << answer;
  }
}

TEST_F(SectionEditorTest, MoveThenPasteMovesTheBlockAndDeleteLeavesNothingToPaste) {
  struct Case {
    const char* command;
    const char* result;
  };
  // Four steps mark "one ", and the command removes it from the front. After Ctrl-End and a typed
  // blank, F7 puts it at the end following a Move; following a Delete it adds nothing and only the
  // typed blank remains.
  const Case cases[] = {{"m", "two three one "}, {"d", "two three "}};
  for (const Case& c : cases) {
    st_.CLP.clear();
    term().Key(F(2));
    for (int i = 0; i < 4; ++i) term().Keys({KeyId::kRight});
    term().Key(F(2));
    term().Type(c.command);
    term().Keys({KeyId::kCtrlEnd});
    term().Type(" ");
    term().Key(F(7));
    term().Key(KeyEvent::Alt('W'));
    EXPECT_EQ(Edit("one two three"), c.result) << c.command;
  }
}

// Three edits: a file read in at the end of the text, a missing file that changes nothing, and a
// changed entry written with F9.
TEST_F(SectionEditorTest, F8TypesAFileIntoTheEntryAndF9WritesTheSectionAsItWasOpened) {
  WriteFile("IN.TXT", "hello world");
  term().Keys({KeyId::kCtrlEnd});
  term().Key(F(8));
  term().Type("in.txt\r");
  term().Key(KeyEvent::Alt('W'));
  EXPECT_EQ(Edit("start "), "start hello world");

  term().Key(F(8));
  term().Type("missing.txt\r");
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_NE(t.RowText(11).find("File Not Found!"), std::string::npos);
  });
  term().Idle(2.0);
  term().Keys({KeyId::kEsc});
  EXPECT_EQ(Edit("same"), "same");

  term().Type("typed ");
  term().Key(F(9));
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_NE(t.RowText(11).find("Changes Will Not Be Written To File, Continue? {Y/N}:"),
              std::string::npos);
  });
  term().Type("y");
  term().Type("out.txt\r");
  term().Idle(2.0);
  term().Key(KeyEvent::Alt('W'));
  // The six characters of "typed " cover "as ope" and leave "ned". The file checked next holds the
  // text from before that typing.
  EXPECT_EQ(Edit("as opened"), "typed ned");  // overwrite mode
  EXPECT_EQ(ReadFile("OUT.TXT"), "as opened");
}

// The directories are made in mixed case and the names arrive in upper case, so both commands must
// find each directory without regard to case. The relative name starts from the program directory,
// the absolute one from the root.
TEST_F(SectionEditorTest, F8AndF9FindPathsWhateverTheCaseOfEachDirectory) {
  fs::create_directories(dir_ / "Notes" / "Week1");
  WriteFile("Notes/Week1/materials.txt", "caf\u00e9 \u2019s\u2019 \u20ac5\n");  // UTF-8, LF
  // An absolute path short enough for the 40-character answer.
  fs::path host = fs::temp_directory_path() / ("qbF9_" + std::to_string(getpid()));
  fs::create_directories(host / "Plans");
  std::string absolute =
      (fs::temp_directory_path() / ("QBF9_" + std::to_string(getpid()))).string() +
      "/plans/out.txt";
  rt().set_utf8_text_files(true);
  // The answer is upper-cased, as the user sees while typing.
  term().Key(F(8));
  term().Type("notes/week1/materials.txt\r");
  term().Key(KeyEvent::Alt('W'));
  // The UTF-8 text arrives in the editor's character set: the accented letter as one byte, curly
  // quotes as straight ones, the euro sign spelled out and the line feed as CR LF.
  EXPECT_EQ(Edit(""), "caf\x82 's' EUR5\r\n");
  term().Key(F(9));
  term().Type(absolute + "\r");
  term().Idle(2.0);
  term().Keys({KeyId::kEsc});
  Edit("written \x8D\nfrom here");
  // The new file takes its name in upper case, as the answer field gave it. The \x8D line break in
  // the section is a wrap inside a paragraph, so it does not appear in the UTF-8 file.
  std::ifstream out(host / "Plans" / "OUT.TXT", std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "written from here");
  fs::remove_all(host);
}

// The section has one wrapped line and one blank line between paragraphs. A UTF-8 file loses the
// wrap and keeps the paragraphs, the other kind keeps the section byte for byte, and reading
// either back gives the same unwrapped text.
TEST_F(SectionEditorTest, F9WritesForTheLocaleAndF8ReadsTheSameParagraphsBack) {
  const std::string section = "Le caf\x82 du \x8D\nmatin.\r\n\r\nDeux.";
  for (bool utf8 : {true, false}) {
    rt().set_utf8_text_files(utf8);
    // Without this the second round would meet the overwrite question, for which the script has no
    // answer.
    fs::remove(dir_ / "PARA.TXT");
    term().Key(F(9));
    term().Type("para.txt\r");
    term().Idle(2.0);
    term().Keys({KeyId::kEsc});
    Edit(section);
    EXPECT_EQ(ReadFile("PARA.TXT"), utf8 ? "Le caf\u00e9 du matin.\n\nDeux." : section);
    term().Key(F(8));
    term().Type("para.txt\r");
    term().Key(KeyEvent::Alt('W'));
    EXPECT_EQ(Edit(""), "Le caf\x82 du matin.\r\n\r\nDeux.") << "utf8 " << utf8;
  }
}

TEST_F(SectionEditorTest, F8RefusesWhatIsNoTextFileAndChangesNothing) {
  fs::create_directories(dir_ / "ADIR");
  // The literal is split because the E would otherwise be read as another hex digit of \x7f. The
  // length is given because the text contains zero bytes, at which a plain string would end.
  WriteFile("PROG.BIN", std::string("\x7f"
                                    "ELF\x02\x01\0\0\0",
                                    9));
  // Opening a pipe for reading normally waits for a writer, and none comes here, so an editor that
  // simply opened it would hang the test.
  ASSERT_EQ(mkfifo((dir_ / "PIPE").c_str(), 0600), 0);
  for (const char* name : {"adir", "prog.bin", "pipe"}) {
    term().Key(F(8));
    term().Type(std::string(name) + "\r");
    term().Checkpoint([name](ScriptedTerminal& t) {
      EXPECT_NE(t.RowText(11).find("File Not Read!"), std::string::npos) << name;
    });
    term().Idle(2.0);
    term().Keys({KeyId::kEsc});
    EXPECT_EQ(Edit("same"), "same") << name;
  }
}

TEST_F(SectionEditorTest, F8RefusesAFileBeyondWhatASectionHoldsWithItsSizeBeforeReadingIt) {
  // One byte more than the limit of 65535.
  WriteFile("HUGE.TXT", std::string(65536, 'x'));
  term().Key(F(8));
  term().Type("huge.txt\r");
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_NE(t.RowText(11).find("File Too Large: 65,536 Bytes!"), std::string::npos)
        << t.ScreenText();
  });
  term().Idle(2.0);
  term().Keys({KeyId::kEsc});
  EXPECT_EQ(Edit("same"), "same");
}

// Esc while a long file is being typed in stops it there; what came in stays.
TEST_F(SectionEditorTest, EscStopsALongReadWhereItIs) {
  // 60000 characters stay under the size limit, so the file is accepted and its typing begins.
  std::string words;
  while (words.size() < 60000) words += "word ";
  WriteFile("LONG.TXT", words);
  term().Key(F(8));
  term().Type("long.txt\r");
  term().Keys({KeyId::kEsc});
  term().Key(KeyEvent::Alt('W'));
  const std::string saved = Edit("");
  // Bounds instead of an exact length: some of the words must be in, but far fewer than the 60000
  // characters of the file.
  EXPECT_GT(saved.size(), 0u);
  EXPECT_LT(saved.size(), 2000u);
  EXPECT_EQ(saved.substr(0, 10), "word word ");
}

TEST_F(SectionEditorTest, IndicatorsFollowTheModesAndF1ShowsTheEditorHelp) {
  // Filled by the first checkpoint when the script runs, and compared by the last one after help
  // has closed and both modes are switched back.
  std::string before;
  term().Checkpoint([&](ScriptedTerminal& t) {
    EXPECT_EQ(t.Text(23, 10, 3), "WRP");
    before = t.ScreenText();
  });
  term().Key(F(5));
  term().Key(F(6));
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_EQ(t.Text(23, 10, 3), "   ");
    EXPECT_EQ(t.Text(23, 5, 3), "SCR");
  });
  term().Key(F(1));
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_EQ(t.Text(2, 34, 11), "Editor Help");
    EXPECT_EQ(t.Text(6, 1, 37), "CTRL ◄─ or CTRL A  Move left one word");
    EXPECT_EQ(t.Text(16, 47, 22), "ALT W     Saves Entry*");
    EXPECT_EQ(t.Text(24, 0, 29), "Strike Any Key To Continue...");
    EXPECT_EQ(t.Attr(2, 34), 0x70);  // the reversed colours
  });
  // Closes the help screen. The key must not reach the entry, which the comparison with the first
  // screen confirms.
  term().Type("x");
  term().Key(F(5));
  term().Key(F(6));
  term().Checkpoint([&](ScriptedTerminal& t) { EXPECT_EQ(t.ScreenText(), before); });
  term().Keys({KeyId::kEsc});
  Edit("some text");
}

}  // namespace
}  // namespace plans

/*
 * Checks the script a SearchIndex writes, byte for byte, against one worked out by a slower route
 * that uses a map and strings instead of hashed slots, packed keys and chunks. The same texts go
 * through ReferenceScript and, by way of Build, into an index, either directly or as merged
 * batches; ExpectScripts compares the two results for several batch sizes. One index serves the
 * parts of a case in turn and is cleared between them, so anything left over from one part would
 * show in the next. Plan numbers start at 0 in each part and rise as texts are added.
 */
#include "companion/site/search_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "planfiles/section_text.h"
#include "planfiles/text_match.h"

namespace companion {
namespace {

// A plan's texts as stored (title, class, sections: each added on its own).
using PlanTexts = std::vector<std::string>;

// Has to agree with the function of the same name in search_index.cpp, which sits in an unnamed
// namespace and cannot be called from here; a change to what counts as a word goes into both.
bool IsWordByte(unsigned char c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return c < 0xB0 || (c >= 0xE0 && c < 0xF0);
}

// The script worked out the plain way: each text folded as search folds it (a soft break a
// blank), cut at every byte that is no letter or digit, the words in the order of their UTF-8.
std::string ReferenceScript(const std::vector<PlanTexts>& plans,
                            const std::vector<std::string>& entries) {
  std::map<std::string, std::vector<uint32_t>> holders;
  for (uint32_t n = 0; n < plans.size(); ++n) {
    for (const std::string& text : plans[n]) {
      const std::string folded = planfiles::FoldStored(text);
      std::string word;
      // Runs one step past the last byte, so that a word reaching the end of the text is stored
      // too.
      for (size_t i = 0; i <= folded.size(); ++i) {
        if (i < folded.size() && IsWordByte(static_cast<unsigned char>(folded[i]))) {
          word += folded[i];
          continue;
        }
        if (word.empty()) continue;
        std::vector<uint32_t>& in = holders[planfiles::StoredToUtf8(word, false)];
        // Plans are visited in rising order, so looking at the last holder is enough to list a
        // plan once however often it has the word.
        if (in.empty() || in.back() != n) in.push_back(n);
        word.clear();
      }
    }
  }
  // Repeats the opening that Script writes character for character; the two texts change together.
  std::string out =
      "\"use strict\";\n// Some plans and the words they hold; written by quillbinder-files site.\n"
      "(window.QB_SEARCH_INDEX = window.QB_SEARCH_INDEX || []).push({\n\"plans\": [\n";
  for (size_t i = 0; i < entries.size(); ++i)
    out += entries[i] + (i + 1 < entries.size() ? ",\n" : "\n");
  std::string words, plans_of;
  for (const auto& [word, in] : holders) {
    words += (words.empty() ? "" : "\n") + word;
    std::string gaps;
    for (size_t i = 0; i < in.size(); ++i) {
      uint32_t gap = i == 0 ? in[0] : in[i] - in[i - 1];
      std::string digits;
      // Tests at the end so that plan 0 still gives the digit "0"; a gap of 36 gives "10".
      do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[gap % 36]);
        gap /= 36;
      } while (gap != 0);
      gaps += (i == 0 ? "" : " ") + digits;
    }
    plans_of += (plans_of.empty() ? "\"" : "\",\n\"") + gaps;
  }
  // With no words there is no quote to close, and the list stays empty as in Script.
  if (!plans_of.empty()) plans_of += "\"\n";
  // JsonString turns each line end between words into a backslash and an n, which Script appends
  // by hand.
  return out + "],\n\"words\": " + JsonString(words) + ",\n\"plansOf\": [\n" + plans_of +
         "]\n});\n";
}

std::vector<std::string> Entries(size_t n) {
  std::vector<std::string> entries;
  for (size_t i = 0; i < n; ++i) entries.push_back("[\"plan " + std::to_string(i) + "\"]");
  return entries;
}

// The index of `plans` made in batches of `batch` plans, each its own index merged in order
// (0: all in one index), into `index`.
void Build(const std::vector<PlanTexts>& plans, size_t batch, SearchIndex* index) {
  SearchIndex later;
  for (uint32_t n = 0; n < plans.size(); ++n) {
    for (const std::string& text : plans[n]) (batch == 0 ? *index : later).Add(n, text);
    // The second test merges a last batch that is not full: 5 plans in batches of 2 are merged
    // after plans 1, 3 and 4. Plan numbers run on across batches, as Merge needs them to follow
    // those already added.
    if (batch != 0 && ((n + 1) % batch == 0 || n + 1 == plans.size())) {
      index->Merge(std::move(later));
      later = SearchIndex();
    }
  }
}

// Every way of making the index gives the reference's script, part after part in one index.
void ExpectScripts(const std::vector<std::vector<PlanTexts>>& parts, const std::string& what) {
  // In batches of 1 a later index holds no gaps, so Merge makes each gap itself; 2 is the smallest
  // size at which it also has to copy chunks of gaps.
  for (size_t batch : {0, 1, 2, 3, 32}) {
    SearchIndex index;
    for (const std::vector<PlanTexts>& plans : parts) {
      Build(plans, batch, &index);
      const std::vector<std::string> entries = Entries(plans.size());
      EXPECT_EQ(index.Script(entries), ReferenceScript(plans, entries))
          << what << ", batches of " << batch;
      index.Clear();
      EXPECT_EQ(index.words(), 0u);
    }
  }
}

// `plans` must be in rising order, since its last number sets the size. The word stands in two
// texts of each chosen plan, so the repeat has to be dropped.
std::vector<PlanTexts> OneWordIn(const std::vector<uint32_t>& plans, const std::string& word) {
  std::vector<PlanTexts> out(plans.empty() ? 0 : plans.back() + 1, PlanTexts{""});
  for (uint32_t n : plans) out[n] = {"x " + word, word};
  return out;
}

TEST(SearchIndexScriptTest, MatchesTheReferenceForATableOfTexts) {
  // A run of 64 still fits the stack buffer exactly, while 70 and 71 bytes go through long_word_;
  // the table has all three.
  const std::string long_word(70, 'q');  // past the words folded on the stack
  using Part = std::vector<PlanTexts>;
  using P = PlanTexts;
  struct Case {
    const char* what;
    std::vector<Part> parts;
  };
  // The 699 gaps of "every" take two bytes each, 1398 in all, or 26 chunks of 55. As 55 is odd,
  // some gaps have their blank in one chunk and their digit in the next.
  std::vector<PlanTexts> every;  // a word in every plan: its gaps fill many chunks
  for (int n = 0; n < 700; ++n) every.push_back({"every", n % 7 == 0 ? "seventh" : ""});
  // Some literals are cut in two because a hex escape takes in all hex digits after it: "\x9A"
  // joined to "ber" would swallow the b and the e. In the eight-byte case "abcdefgh" is read by
  // AsciiWord in the first plan but byte by byte in the last, where the text ends too soon, and
  // both ways must reach the same key and hash. The gaps of "sparse" after plan 35 are 1, 35,
  // 1296, 1296 and 2336, written 1, z, 100, 100 and 1sw.
  const Case cases[] = {
      {"words inside words", {Part{P{"cat catalog", "concatenate"}, P{"Catalog", "cat-nap"}}}},
      {"a word repeated in one plan's texts and in the next plan",
       {Part{P{"Review review", "REVIEW", "re view"}, P{"review"}}}},
      {"no words at all", {Part{P{""}, P{"", " .,;\r\n\t"}}, Part{P{}}}},
      {"empty texts among words", {Part{P{"", "a"}, P{""}, P{"a b"}, P{}, P{"b"}}}},
      {"accents and case fold, other letters sort after z",
       {Part{P{"Caf\x82 CAF\x90 cafe \x91gir \x9A"
               "ber"},
             P{"\xE4igma \xE1tra\xE1"
               "e Se\xA4or \xA8Qu\xA9? \xAB\xAC"},
             P{"z\x9Bz \xE0\xE2 \xEF"}}}},
      {"box and shade pictures and signs from F0h split words",
       {Part{P{"a\xDA"
               "b\xB0"
               "c\xF1"
               "d\xFE"
               "e"}}}},
      {"soft breaks split words, a lone 8Dh is a letter",
       {Part{P{"photo\x8D\nsynth\x8A"
               "se",
               "\x8D\nstart", "end\x8D\n", "Luned\x8D", "x\x8D\x8D\ny", "\x8D", "\x8D\n"}}}},
      {"the bytes beside the letters and digits split words, control bytes too",
       {Part{P{"x\x10y\x19z\x7F. a@b[c`d{e/f:gAZ az 09 x"}, P{"long@word[with`all{the/edges:"}}}},
      {"words at the ends of texts", {Part{P{"a"}, P{"zz"}, P{"9"}, P{" tail"}, P{"head "}}}},
      {"keys across eight-byte pieces and long words",
       {Part{P{"abcdefg abcdefgh abcdefghi abcdefghijklmnop abcdefghijklmnopq"},
             P{long_word + " " + long_word + "r " + std::string(64, 'q')},
             P{long_word, "abcdefgh"}}}},
      {"two parts, each numbered from 0",
       {Part{P{"one two"}, P{"two"}}, Part{P{"two three"}, P{"three"}}}},
      {"a word first in a late plan, with gaps of every length",
       {OneWordIn({35, 36, 71, 1367, 2663, 4999}, "sparse")}},
      {"a word in every plan", {every}},
  };
  for (const Case& c : cases) ExpectScripts(c.parts, c.what);
}

TEST(SearchIndexScriptTest, MatchesTheReferenceForRandomTexts) {
  // Few letters, so that words repeat in and across plans; accents, pictures, soft breaks.
  const std::vector<std::string> pieces = {"a",      "b",    "A",    "\x82", "\x90",
                                           "\xE4",   "\xE1", " ",    " ",    "\r\n",
                                           "\x8D\n", "\x8D", "\xDA", "7",    ","};
  // The fixed seed repeats the same texts on each run with a given standard library, so a failing
  // round can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<PlanTexts> plans(std::uniform_int_distribution<int>(1, 120)(random));
    for (PlanTexts& plan : plans) {
      // Zero is in range for both the texts and their pieces, so plans without texts and empty
      // texts turn up as well.
      for (int t = std::uniform_int_distribution<int>(0, 3)(random); t > 0; --t) {
        std::string text;
        for (int k = std::uniform_int_distribution<int>(0, 40)(random); k > 0; --k) {
          text += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(random)];
        }
        plan.push_back(text);
      }
    }
    ExpectScripts({plans}, "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace companion

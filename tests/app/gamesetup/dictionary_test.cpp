/*
 * Checks the translation dictionary, from parsing single lines to answering lookups, and the
 * bounded text formatting beside it. The file tests write a dictionary into a fresh scratch
 * folder, load it and compare the translations, while others call the parser or add entries
 * directly. Load returns the number of entries added, or -1 when the file cannot be read, and a
 * text without an entry translates to itself. Entries added by hand have to be sorted before they
 * are looked up, a step that is not needed after Load.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <string>

#include "gamesetup/dictionary.h"
#include "tests/test_files.h"

using namespace ktrn;

namespace {

std::string TempFolder() { return MakeScratchFolderRemovedAtExit("zek_dic") + "/"; }

// Four of these lines become entries: Sorry, sorry, Leaving pits and Zeta. The others are a
// comment, an empty line, a key equal to its value, a value without text and a line without an
// equals sign. One line ends in a carriage return and line feed to show that either line end is
// accepted.
const char *kText =
    "// a comment line\n"
    "\"Sorry\"=\"Entschuldigung\"\n"
    "\"sorry\"=\"kleines sorry\"\r\n"
    "\"Good job\"=\"Good job\"\n"
    "\n"
    "\"Leaving pits\"=\"Verlasse Box\" // trailing comment\n"
    "\"No value\"=\"\n"
    "no equals sign\n"
    "\"Zeta\"=\"Letzte\"\n";

void WritePlain(const std::string &path, const std::string &text) { ASSERT_TRUE(WriteFileText(path, text)); }

void WriteGzip(const std::string &path, const std::string &text) {
  gzFile f = gzopen(path.c_str(), "wb9");
  ASSERT_NE(f, nullptr);
  gzwrite(f, text.data(), (unsigned)text.size());
  gzclose(f);
}

}  // namespace

// The same entries come out of the plain and the compressed file; exact case is a different key,
// a line whose key equals its value or lacks a value is not added.
TEST(Dictionary, PlainAndGzipLoadTheSameEntries) {
  std::string folder = TempFolder();
  WritePlain(folder + "GAME.DIC", kText);
  WriteGzip(folder + "packed.dic", kText);
  for (int packed = 0; packed < 2; packed++) {
    Dictionary d;
    // A null file name stands for GAME.DIC, the name the plain file was written under.
    int added = packed ? d.Load(folder.c_str(), "packed.dic") : d.Load(folder.c_str(), nullptr);
    EXPECT_EQ(added, 4) << "packed=" << packed;
    EXPECT_STREQ(d.Translate("Sorry"), "Entschuldigung");
    EXPECT_STREQ(d.Translate("sorry"), "kleines sorry");
    EXPECT_STREQ(d.Translate("SORRY"), "SORRY");
    EXPECT_STREQ(d.Translate("Leaving pits"), "Verlasse Box");
    EXPECT_STREQ(d.Translate("Good job"), "Good job");
    EXPECT_STREQ(d.Translate("Zeta"), "Letzte");
    EXPECT_STREQ(d.Translate("No value"), "No value");
    EXPECT_STREQ(d.Translate(nullptr), "");
    char out[64];
    // Lookup reports -1 because no entry was stored for this text, but it still fills the buffer
    // with the text itself.
    EXPECT_EQ(d.Lookup("Good job", out, sizeof out), -1);
    EXPECT_STREQ(out, "Good job");
  }
}

TEST(Dictionary, MissingFileIsAnError) {
  Dictionary d;
  std::string folder = TempFolder();
  EXPECT_EQ(d.Load(folder.c_str(), nullptr), -1);
  EXPECT_EQ(d.count, 0);
}

// A FIFO in the dictionary's place is not opened (that would wait forever): a failed load.
TEST(Dictionary, FifoInTheFilesPlaceIsAnError) {
  std::string folder = TempFolder();
  ASSERT_EQ(mkfifo((folder + "GAME.DIC").c_str(), 0600), 0);
  EXPECT_EQ(RunInChildWithin(20, [&] {
              Dictionary d;
              return d.Load(folder.c_str(), "GAME.DIC") == -1;
            }),
            0);
}

TEST(Dictionary, ParseLineCases) {
  struct Case {
    const char *line;
    int result;
    const char *key, *value;
  } cases[] = {
      {"\"A\"=\"B\"\n", 0, "A", "B"},
      {"  \"A b\" = \"C d\"  \r\n", 0, "A b", "C d"},
      {"// only a comment\n", -1, "", ""},
      {"\n", -1, "", ""},
      {"\"A\" \"B\"\n", 0, "", ""},
      {"\"A\"=B\n", 0, "A", ""},
      {"\"Url\"=\"http://x\"\n", 0, "Url", "http:"},
  };
  for (const Case &c : cases) {
    // Key and value start out non-empty, so a case expecting empty texts shows that ParseLine
    // really cleared them.
    char line[256], key[256] = "x", value[256] = "y";
    snprintf(line, sizeof line, "%s", c.line);
    int r = Dictionary::ParseLine(line, key, value);
    EXPECT_EQ(r, c.result) << c.line;
    if (r == 0) {
      EXPECT_STREQ(key, c.key) << c.line;
      EXPECT_STREQ(value, c.value) << c.line;
    }
  }
}

// Lines are read 255 characters at a time: a longer value is cut there, and the rest of the line
// adds nothing. Translate hands out at most 4096 characters.
TEST(Dictionary, OverLongTextsAreCut) {
  std::string folder = TempFolder();
  std::string longValue(300, 'x');
  WritePlain(folder + "GAME.DIC", "\"Long\"=\"" + longValue + "\"\n\"Next\"=\"Weiter\"\n");
  Dictionary d;
  EXPECT_EQ(d.Load(folder.c_str(), nullptr), 2);
  // The opening, up to and including the value's first quote, takes 8 of the 255 characters read,
  // which leaves 247 of the 300. The value is kept although its closing quote lies beyond the cut.
  EXPECT_EQ(std::string(d.Translate("Long")), std::string(255 - 8, 'x'));
  EXPECT_STREQ(d.Translate("Next"), "Weiter");

  std::string huge(5000, 'k');
  EXPECT_EQ(std::string(d.Translate(huge.c_str())), std::string(4096, 'k'));
}

TEST(Dictionary, DuplicateKeysAreKeptAndOneIsFound) {
  Dictionary d;
  EXPECT_EQ(d.AddEntry("K", "one"), 0);
  EXPECT_EQ(d.AddEntry("K", "two"), 0);
  // Refused entries: a key equal to its value, an empty key and a null key.
  EXPECT_EQ(d.AddEntry("K", "K"), -1);
  EXPECT_EQ(d.AddEntry("", "v"), -1);
  EXPECT_EQ(d.AddEntry(nullptr, "v"), -1);
  for (int i = 0; i < 300; i++) {  // grows past several blocks of 128
    char k[16];
    snprintf(k, sizeof k, "k%03d", i);
    ASSERT_EQ(d.AddEntry(k, "v"), 0);
  }
  // AddEntry does not keep the entries in order, so the test sorts them with the dictionary's own
  // comparison before searching. Equal keys may end up either way round, hence the two accepted
  // answers.
  qsort(d.entries, d.count, sizeof(DictionaryEntry), CompareDictionaryEntries);
  std::string found = d.Translate("K");
  EXPECT_TRUE(found == "one" || found == "two");
  EXPECT_STREQ(d.Translate("k299"), "v");
}

TEST(FormatText, StaysInsideTheBuffer) {
  char buf[8];
  memset(buf, '#', sizeof buf);
  // With a size of 5 it writes four characters and the terminator, but returns the full length of
  // 8, as snprintf does. The byte after the given size must stay untouched.
  int n = FormatText(buf, 5, "%s", "abcdefgh");
  EXPECT_EQ(n, 8);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(buf[5], '#');
  EXPECT_EQ(FormatText(buf, sizeof buf, "%d-%d", 1, 2), 3);
  EXPECT_STREQ(buf, "1-2");
}

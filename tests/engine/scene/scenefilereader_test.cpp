/*
 * Tests the scene file reader on small texts held in memory. ReadLine moves to the next line,
 * tidies its text and returns a state; the value calls then search that current line, so the tests
 * read a line before asking for a key. Lines runs through a whole text for the line tests, while
 * OneLine stops on a single line for the value tests.
 */
#include "engine/scene/scenefilereader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads every line of the text: "state:line" per line, the end of data last.
std::vector<std::string> Lines(const std::string &text) {
  SceneFileReader r(text.data(), text.size());
  std::vector<std::string> out;
  for (;;) {
    const int s = r.ReadLine();
    out.push_back(std::to_string(s) + ":" + r.line);
    if (s == SCENE_LINE_END_OF_DATA) return out;
  }
}

// A reader standing on the first line of the text.
struct OneLine {
  SceneFileReader r;
  // The feed is added, and counted in the size, because a last line without one is reported as end
  // of data and its keys could not be read.
  explicit OneLine(const std::string &line) : r((line + "\n").data(), line.size() + 1) { r.ReadLine(); }
};

}  // namespace

// The digit before the colon is the state: 0 content, 1 block end, 2 nothing left after blanks and
// comments, 3 end of data. Only keys change case here; values keep theirs until a tuple call reads
// them.
TEST(SceneFileReader, LinesAreClassifiedAndTheirKeysUpperCased) {
  const struct {
    const char *text;
    const char *expected;
  } table[] = {
      {"  POS=(1, 2,\t3)  // where it stands", "0:POS=(1,2,3)"},
      {"\t\t", "2:"},
      {"// a comment only", "2:"},
      {"POS=(1,2,3) }", "1:POS=(1,2,3) }"},
      {"}", "1:}"},
      {"{", "0:{"},
      {"meshfile=Car.vmh lodout=(150)\tzBuffer=False", "0:MESHFILE=Car.vmh LODOUT=(150) ZBUFFER=False"},
      {"desc=\"Two  Words, kept\" key=v", "0:DESC=\"Two  Words, kept\" KEY=v"},
      {"Pos=(1)\r", "0:POS=(1)"},
      {"name=a\"b c", "0:NAME=a\"b C"},  // a quote inside a value starts nothing
  };
  for (const auto &row : table) EXPECT_EQ(Lines(std::string(row.text) + "\n")[0], row.expected) << row.text;
}

TEST(SceneFileReader, LastLineWithoutFeedAndOverlongLines) {
  // B=2 has no feed, so it is dropped: the reader reports the end of data with an empty line.
  EXPECT_EQ(Lines("A=1\nB=2"), (std::vector<std::string>{"0:A=1", "3:"}));
  EXPECT_EQ(Lines(""), (std::vector<std::string>{"3:"}));
  // A line over 1023 characters is cut there; the next line is read as it stands.
  const std::string longLine = "K=" + std::string(1500, 'x');
  const std::vector<std::string> lines = Lines(longLine + "\nNEXT=1\n");
  // Three entries prove that the 479 characters past the cut are discarded and do not come back as
  // a line of their own.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "0:" + longLine.substr(0, 1023));
  EXPECT_EQ(lines[1], "0:NEXT=1");
}

TEST(SceneFileReader, NumbersAreReadAfterOneSkippedCharacterEach) {
  const struct {
    const char *line;
    int count;
    float values[4];
  } table[] = {
      {"POS=(1.5,2,-3)", 3, {1.5f, 2, -3}},
      {"POS=(7)", 1, {7}},
      {"POS=()", 0, {}},
      {"POS=(1,2,3,4,5)", 4, {1, 2, 3, 4}},
      {"POS=(1,x,3)", 1, {1}},
      {"OTHER=(1) POS=(4,5)", 2, {4, 5}},
      {"pos = (1,2)", 0, {}},  // blanks around '=' make other words
      {"POSITION=(1)", 0, {}},
  };
  for (const auto &row : table) {
    OneLine l(row.line);
    float out[4] = {-1, -1, -1, -1};
    // Reading stops at the first piece that is not a number, so (1,x,3) gives 1, and at the given
    // maximum, so five numbers give 4.
    ASSERT_EQ(l.r.ReadFloats("POS", out, 4), row.count) << row.line;
    for (int i = 0; i < row.count; i++) EXPECT_EQ(out[i], row.values[i]) << row.line;
  }
  OneLine ints("AMBIENTCOLOR=(10,20,300) FOG=(2.9)");
  int n[4];
  EXPECT_EQ(ints.r.ReadInts("AMBIENTCOLOR", n, 3), 3);
  EXPECT_EQ(n[2], 300);
  // The fraction is cut off, not rounded: 2.9 becomes 2.
  EXPECT_EQ(ints.r.ReadInts("FOG", n, 1), 1);
  EXPECT_EQ(n[0], 2);
  OneLine huge("BIG=(99999999999)");
  EXPECT_EQ(huge.r.ReadInts("BIG", n, 1), 1);
  // A number too large for an int is held at the largest int.
  EXPECT_EQ(n[0], 2147483647);
}

TEST(SceneFileReader, StringTuplesQuotedTextAndBooleans) {
  const struct {
    const char *line;
    const char *key;
    int count;
    const char *first;
    const char *last;
  } table[] = {
      {"KEY=(a,b,c)", "KEY", 3, "A", "C"},
      {"KEY=word", "KEY", 1, "WORD", "WORD"},
      {"OBJECT=()", "OBJECT", 1, "", ""},
      {"FILES=(a b|c)", "FILES", 1, "A B|C", "A B|C"},  // one '=': the rest of the line, blanks and all
      {"MESHFILE=x.vmh SHADOWRECEIVER=(true,Texture)", "SHADOWRECEIVER", 2, "TRUE", "TEXTURE"},
      {"KEY=(1,2,3,4,5,6,7,8,9,10)", "KEY", 8, "1", "8"},
      {"KEY=(a,b)", "OTHER", 0, "", ""},
  };
  for (const auto &row : table) {
    OneLine l(row.line);
    char fields[8][SCENE_FIELD_SIZE] = {};
    // Empty parentheses count as one empty field, so 0 means the key is absent. Pieces after the
    // eighth are dropped, as the array has eight rows.
    ASSERT_EQ(l.r.ReadTuple(row.key, fields), row.count) << row.line;
    if (row.count) {
      EXPECT_STREQ(fields[0], row.first) << row.line;
      EXPECT_STREQ(fields[row.count - 1], row.last) << row.line;
    }
  }

  OneLine quoted("INCLUDEFILE=\"Sub Dir\\Part.scn\" NEXT=1");
  char text[64];
  ASSERT_TRUE(quoted.r.ReadQuoted("INCLUDEFILE", text, sizeof text));
  EXPECT_STREQ(text, "Sub Dir\\Part.scn");
  EXPECT_FALSE(quoted.r.ReadQuoted("NEXT", text, sizeof text));  // not the line's first key
  ASSERT_TRUE(quoted.r.ReadValue("INCLUDEFILE", text, sizeof text));
  EXPECT_STREQ(text, "Sub Dir\\Part.scn");

  const struct {
    const char *line;
    int value;
  } bools[] = {{"ACTIVE=true", 1}, {"ACTIVE=False", 0}, {"ACTIVE=yes", 2}, {"ACTIVE=TRU", 2}, {"OTHER=TRUE", -1}};
  // Case is ignored but the whole word must match: 2 stands for any other word, such as TRU, and
  // -1 for a missing key.
  for (const auto &row : bools) EXPECT_EQ(OneLine(row.line).r.ReadBool("ACTIVE"), row.value) << row.line;
}

TEST(SceneFileReader, IndexedAndShadowTuples) {
  OneLine indexed("STAGESTATE=(2,CubeMap,lerp)");
  int index = -1;
  char words[8][SCENE_FIELD_SIZE];
  // The result counts the words after the index, not the index itself; here both happen to be 2.
  // The rows go in as one flat buffer with the field size as the step between them.
  EXPECT_EQ(indexed.r.ReadIndexedTuple("STAGESTATE", &index, words[0], 8, SCENE_FIELD_SIZE), 2);
  EXPECT_EQ(index, 2);
  EXPECT_STREQ(words[0], "CUBEMAP");
  EXPECT_STREQ(words[1], "LERP");
  EXPECT_EQ(indexed.r.ReadIndexedTuple("SAMPLERSTATE", &index, words[0], 8, SCENE_FIELD_SIZE), 0);

  char a[SCENE_FIELD_SIZE] = "-", b[SCENE_FIELD_SIZE] = "-", c[SCENE_FIELD_SIZE] = "-";
  int i = -1, j = -1;
  OneLine full("SHADOWCASTER=(TRUE,texture,256,128,shadow.tga)");
  EXPECT_EQ(full.r.ReadShadowTuple("SHADOWCASTER", a, b, &i, &j, c, sizeof a), 5);
  EXPECT_STREQ(a, "TRUE");
  EXPECT_STREQ(b, "TEXTURE");
  EXPECT_EQ(i, 256);
  EXPECT_EQ(j, 128);
  EXPECT_STREQ(c, "SHADOW.TGA");
  OneLine part("SHADOWCASTER=(STATIC)");
  // Reset so that the -1 below shows the call wrote nothing; b keeps TEXTURE from the call before
  // for the same purpose.
  i = j = -1;
  EXPECT_EQ(part.r.ReadShadowTuple("SHADOWCASTER", a, b, &i, &j, c, sizeof a), 1);
  EXPECT_STREQ(a, "STATIC");
  EXPECT_STREQ(b, "TEXTURE");  // missing pieces leave their outputs
  EXPECT_EQ(i, -1);
}

TEST(SceneFileReader, OnlyContentLinesHoldKeys) {
  SceneFileReader r("POS=(1) }\n", 10);
  EXPECT_EQ(r.ReadLine(), SCENE_LINE_BLOCK_END);
  float f[1];
  // The line's text still holds POS=(1), but its closing brace makes it a block end, so key
  // lookups find nothing.
  EXPECT_EQ(r.ReadFloats("POS", f, 1), 0);
  EXPECT_FALSE(r.HasKey("POS"));
  EXPECT_EQ(r.ReadLine(), SCENE_LINE_END_OF_DATA);
  // Reading past the end is allowed and repeats the same state.
  EXPECT_EQ(r.ReadLine(), SCENE_LINE_END_OF_DATA);
}

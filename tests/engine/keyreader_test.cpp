#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/keyreader.h"

namespace {

// Stores and parses one line; the kind.
int Parse(KeyReader &kr, const char *text) {
  EXPECT_TRUE(kr.SetLine(text)) << text;
  return kr.ParseLine();
}

}  // namespace

TEST(KeyReader, NormalisesLinesAndTellsTheirKind) {
  struct Case {
    const char *in, *normalised;
    int kind;
  } cases[] = {
      {"  Speed = 5", "SPEED = 5", KEYLINE_DATA},
      {"Pos=( 1.5 , 2 , -3 )  // where it starts", "POS=(1.5,2,-3)", KEYLINE_DATA},
      {"// only a comment", "", KEYLINE_COMMENT},
      {"   \t ", "", KEYLINE_EMPTY},
      {"", "", KEYLINE_EMPTY},
      {"}", "}", KEYLINE_CLOSE_BRACE},
      {"} // end of block", "}", KEYLINE_DATA},  // a cut comment with text left is data
      {"[General]\r\n", "[GENERAL]", KEYLINE_DATA},
      {"Laps=10\r\n", "LAPS=10", KEYLINE_DATA},
      {"Name=\"Lower // Case\" // real comment", "NAME=\"Lower // Case\"", KEYLINE_DATA},
      {"Path=a/b/c", "PATH=A/B/C", KEYLINE_DATA},
      {"\v", "\v", KEYLINE_NO_TOKEN},
  };
  for (const Case &c : cases) {
    KeyReader kr;
    EXPECT_EQ(Parse(kr, c.in), c.kind) << c.in;
    EXPECT_STREQ(kr.line, c.normalised) << c.in;
  }
}

TEST(KeyReader, KeysMustStandDirectlyBeforeTheEqualsSign) {
  KeyReader kr;
  Parse(kr, "  Speed = 5");
  EXPECT_EQ(kr.FindKey("speed"), 0);
  Parse(kr, "speed=5");
  EXPECT_EQ(kr.FindKey("Speed"), 1);
  EXPECT_STREQ(kr.token, "5");
  Parse(kr, "speed=");
  EXPECT_EQ(kr.FindKey("speed"), 0);
}

// Lines are set directly (no parse), so the blanks and "=" signs stay where the cases put them.
TEST(KeyReader, FindsEachKeyOfALineWithItsValueAtItsOffset) {
  struct Case {
    const char *line, *key;
    int found;
    const char *value;
  } cases[] = {
      {"A=1 B=2 C=(3,4)", "c", 1, "(3,4)"},
      {"A=1 B=2", "A", 1, "1"},
      {"A=1  B=2", "B", 0, nullptr},   // the second blank belongs to the next key: " B"
      {"A=1  B=2", " b", 1, "2"},
      {"A=1\tB=2", "B", 1, "2"},
      {"A=B=C D=1", "A", 1, "B=C"},    // a value runs to a blank, "=" and all
      {"A=B=C D=1", "D", 1, "1"},
      {"==A=1", "A", 1, "1"},           // leading "=" signs are passed over
      {"A= \t 1 B=2", "A", 1, "1"},
      {"A= \t 1 B=2", "B", 1, "2"},
      {"A= B=2", "B", 0, nullptr},      // "B=2" is A's value; nothing follows it
      {"A= B=2", "A", 1, "B=2"},
      {"A=1 B= C=3", "C", 0, nullptr},  // B's value is "C=3"
      {"A=1 B", "B", 0, nullptr},       // a key without a value
      {"A=1 B C=3", "C", 0, nullptr},   // "B C" is one key, and its value "3"
      {"A=1 B C=3", "B C", 1, "3"},
      {"A=1 A=2", "A", 1, "1"},         // the first of a repeated key
      {"AB=1 A=2", "A", 1, "2"},        // whole keys only
      {"A=1 AB=2", "AB", 1, "2"},
      {"", "A", 0, nullptr},
      {"=", "A", 0, nullptr},
  };
  for (const Case &c : cases) {
    KeyReader kr;
    std::string line = c.line;
    ASSERT_TRUE(kr.SetLine(line.c_str()));
    EXPECT_EQ(kr.FindKey(c.key), c.found) << c.line << " / " << c.key;
    if (c.found) {
      EXPECT_STREQ(kr.token, c.value) << c.line << " / " << c.key;
      // Callers find the value in their own copy of the line by the token's offset.
      EXPECT_EQ(strncmp(line.c_str() + (kr.token - kr.tokens), c.value, strlen(c.value)), 0) << c.line;
    } else {
      EXPECT_EQ(kr.token, nullptr) << c.line << " / " << c.key;
    }
  }

  // Keys of every length are told apart, also the long ones the search groups together.
  const std::string k62(62, 'K'), k63(63, 'K'), k64(64, 'K'), k70(70, 'K');
  for (const std::string *key : {&k62, &k63, &k64, &k70}) {
    KeyReader longKeys;
    const std::string text = "A=1 " + *key + "=7";
    ASSERT_TRUE(longKeys.SetLine(text.c_str()));
    for (const std::string *asked : {&k62, &k63, &k64, &k70}) {
      int v = 0;
      EXPECT_EQ(longKeys.GetInts(asked->c_str(), &v), asked == key ? 1 : 0) << key->size() << " / " << asked->size();
      EXPECT_EQ(v, asked == key ? 7 : 0) << key->size() << " / " << asked->size();
    }
  }

  // A line changed in place between searches is searched as it is now.
  KeyReader kr;
  ASSERT_TRUE(kr.SetLine("SPEED=5 LAPS=3"));
  int v = 0;
  EXPECT_EQ(kr.GetInts("LAPS", &v), 1);
  EXPECT_EQ(v, 3);
  kr.line[13] = '9';
  EXPECT_EQ(kr.GetInts("LAPS", &v), 1);
  EXPECT_EQ(v, 9);
  kr.line[7] = 0;
  EXPECT_EQ(kr.GetInts("LAPS", &v), 0);
  EXPECT_EQ(kr.GetInts("SPEED", &v), 1);
  EXPECT_EQ(v, 5);
  kr.line[0] = 'X';
  EXPECT_EQ(kr.GetInts("SPEED", &v), 0);
  EXPECT_EQ(kr.GetInts("XPEED", &v), 1);
}

TEST(KeyReader, ReadsTuples) {
  KeyReader kr;
  Parse(kr, "Pos=( 1.5 , 2 , -3 )  // comment");
  float x = 0, y = 0, z = 0;
  EXPECT_EQ(kr.GetFloats("pos", &x, &y, &z), 1);
  EXPECT_FLOAT_EQ(x, 1.5f);
  EXPECT_FLOAT_EQ(y, 2.0f);
  EXPECT_FLOAT_EQ(z, -3.0f);
  float f[8] = {};
  EXPECT_EQ(kr.GetFloats("pos", &f[0], &f[1], &f[2], &f[3]), 0);  // only three there
  EXPECT_FLOAT_EQ(f[2], -3.0f);                                  // the leading ones are stored

  Parse(kr, "Gains=(1,2,3,4,5,6,7,8.5)");
  EXPECT_EQ(kr.GetFloats("GAINS", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7]), 1);
  EXPECT_FLOAT_EQ(f[7], 8.5f);

  int a = -1, b = -1;
  Parse(kr, "A=1 B=2");
  EXPECT_EQ(kr.GetInts("b", &a), 1);
  EXPECT_EQ(a, 2);
  char s[16] = "";
  EXPECT_EQ(kr.GetString("a", s), 1);
  EXPECT_STREQ(s, "1 B=2");  // an unquoted string runs to the line end
  EXPECT_EQ(kr.GetString("b", s), 0);  // only the first pair counts for strings

  Parse(kr, "Value=7");
  EXPECT_EQ(kr.GetInts("value", &a), 1);
  Parse(kr, "Value=(7)");
  a = 0;
  EXPECT_EQ(kr.GetInts("value", &a), 1);
  EXPECT_EQ(a, 7);
  Parse(kr, "Value=7,8");
  EXPECT_EQ(kr.GetInts("value", &a, &b), 0);  // two values need parentheses
  EXPECT_EQ(kr.GetInts("value", nullptr, &b), 0);  // a gap before the last pointer

  double d1 = 0, d2 = 0;
  Parse(kr, "Rate=(0.125,-1e3)");
  EXPECT_EQ(kr.GetDoubles("rate", &d1, &d2), 1);
  EXPECT_DOUBLE_EQ(d1, 0.125);
  EXPECT_DOUBLE_EQ(d2, -1000.0);
  EXPECT_EQ(kr.GetDoubles("other", &d1), 0);
}

// A number that is no finite value, or an integer past int, is never stored: the values before
// it are, the read fails, and the first refused key is noted for the reader's message.
TEST(KeyReader, RefusesNumbersThatAreNotFiniteOrOutOfRange) {
  struct Case {
    const char *line;
    int kind;  // 0 floats, 1 doubles, 2 ints
    int stored;  // values stored before the refused one
  } cases[] = {
      {"FuelRange=(inf,nan,100)", 1, 0},  {"FuelRange=(1.0,nan,100)", 1, 1}, {"FuelRange=(1.0,2.0,-inf)", 1, 2},
      {"FuelRange=(1e39,1,1)", 0, 0},     {"FuelRange=(1,1e999,1)", 1, 1},   {"FuelRange=(1,2,99999999999)", 2, 2},
      {"FuelRange=(-99999999999999999999999,0,0)", 2, 0}, {"FuelRange=(NAN,0,0)", 0, 0},
  };
  for (const Case &c : cases) {
    KeyReader kr;
    Parse(kr, c.line);
    double d[3] = {-7, -7, -7};
    float f[3] = {-7, -7, -7};
    int i[3] = {-7, -7, -7};
    int got = c.kind == 0 ? kr.GetFloats("FuelRange", &f[0], &f[1], &f[2])
              : c.kind == 1 ? kr.GetDoubles("FuelRange", &d[0], &d[1], &d[2])
                            : kr.GetInts("FuelRange", &i[0], &i[1], &i[2]);
    EXPECT_EQ(got, 0) << c.line;
    EXPECT_EQ(kr.refusedCount, 1) << c.line;
    EXPECT_STREQ(kr.refusedKey, "FuelRange") << c.line;
    for (int k = 0; k < 3; ++k) {
      const bool stored = c.kind == 0 ? f[k] != -7.0f : c.kind == 1 ? d[k] != -7.0 : i[k] != -7;
      EXPECT_EQ(stored, k < c.stored) << c.line << " value " << k;
    }
  }
  KeyReader kr;
  Parse(kr, "Mass=600 Inertia=(1,nan,3)");
  double m = 0, in[3] = {};
  EXPECT_EQ(kr.GetDoubles("Mass", &m), 1);
  EXPECT_EQ(kr.refusedCount, 0);
  EXPECT_EQ(kr.GetDoubles("Inertia", &in[0], &in[1], &in[2]), 0);
  kr.Refuse("Later");
  EXPECT_EQ(kr.refusedCount, 2);
  EXPECT_STREQ(kr.refusedKey, "Inertia");  // the first refusal is the one named
  kr.ClearRefused();
  EXPECT_EQ(kr.refusedCount, 0);
  EXPECT_STREQ(kr.refusedKey, "");
}

TEST(KeyReader, ReadsBooleans) {
  KeyReader kr;
  bool a = true, b = false;
  Parse(kr, "Aids=(0,3)");
  EXPECT_EQ(kr.GetBools("aids", &a, &b), 1);
  EXPECT_FALSE(a);
  EXPECT_TRUE(b);
  b = false;
  Parse(kr, "Aids=(1,X)");
  EXPECT_EQ(kr.GetBools("aids", &a, &b), 0);
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);  // not read: kept
}

TEST(KeyReader, QuotedStringsKeepCaseBlanksAndSlashes) {
  KeyReader kr;
  Parse(kr, "Track=\"GameData\\\\Locations//Spa Night\"   // comment");
  char s[64];
  EXPECT_EQ(kr.GetString("TRACK", s), 1);
  EXPECT_STREQ(s, "GameData\\\\Locations//Spa Night");
}

TEST(KeyReader, ReadsNames) {
  KeyReader kr;
  char one[8] = "-", two[8] = "-";
  Parse(kr, "Cams=cam1,cam2");
  EXPECT_EQ(kr.GetNames("cams", one, sizeof one, two, sizeof two), 1);
  EXPECT_STREQ(one, "CAM1");
  EXPECT_STREQ(two, "CAM2");
  Parse(kr, "Cams=\"lower\",x");
  EXPECT_EQ(kr.GetNames("cams", one, sizeof one, nullptr, 0), 1);
  EXPECT_STREQ(one, "\"LOWER\"");
  EXPECT_EQ(kr.GetNames("cams", nullptr, 0, two, sizeof two), 1);  // no first destination: nothing copied
  EXPECT_STREQ(two, "CAM2");
  EXPECT_EQ(kr.GetNames("none", one, sizeof one, two, sizeof two), 0);
  // A key with no name empties both destinations: nothing of an earlier line is left there.
  for (const char *line : {"Cams=,", "Cams=,,"}) {
    SCOPED_TRACE(line);
    Parse(kr, line);
    strcpy(one, "old");
    strcpy(two, "old");
    EXPECT_EQ(kr.GetNames("cams", one, sizeof one, two, sizeof two), 1);
    EXPECT_STREQ(one, "");
    EXPECT_STREQ(two, "");
  }
}

TEST(KeyReader, RefusesOverLongLinesAndValues) {
  KeyReader kr;
  std::string longest(KeyReader::kMaxLine, 'x');
  EXPECT_TRUE(kr.SetLine((longest + "\r\n").c_str()));
  EXPECT_EQ(strlen(kr.line), (size_t)KeyReader::kMaxLine);
  EXPECT_FALSE(kr.SetLine((longest + "y").c_str()));
  EXPECT_STREQ(kr.line, "");

  Parse(kr, "Name=\"A driver name that is far too long\"");
  char small[8] = "keep";
  EXPECT_EQ(kr.GetString("name", small), 0);
  EXPECT_STREQ(small, "keep");
  char fits[64];
  EXPECT_EQ(kr.GetString("name", fits), 1);

  Parse(kr, "Cams=short,averyveryverylongname");
  char one[8] = "one", two[8] = "two";
  EXPECT_EQ(kr.GetNames("cams", one, sizeof one, two, sizeof two), 0);
  EXPECT_STREQ(one, "one");
  EXPECT_STREQ(two, "two");

  // A line buffer filled by hand without a terminator is still parsed inside its bounds.
  memset(kr.line, 'a', sizeof kr.line);
  EXPECT_EQ(kr.ParseLine(), KEYLINE_DATA);
  EXPECT_EQ(strlen(kr.line), sizeof kr.line - 1);
}

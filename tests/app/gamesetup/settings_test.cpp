#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/datafile.h"
#include "gamesetup/settings.h"
#include "tests/test_files.h"

using namespace ktrn;

namespace {

std::string TempFile(const char *name) { return MakeScratchFolderRemovedAtExit("zek_set") + "/" + name; }

// The file's text after the data-file header line.
std::string BodyOf(const std::string &path) {
  const std::string all = ReadFileText(path);
  size_t end = all.find("]]\n");
  return end == std::string::npos ? all : all.substr(end + 3);
}

std::string WriteOne(Setting &s) {
  std::string path = TempFile("one.txt");
  DataFile f;
  EXPECT_TRUE(f.OpenWrite(path.c_str(), DATAFILE_PLAIN, 1, true, false));
  EXPECT_TRUE(s.Write(f));
  EXPECT_TRUE(f.Close());
  return BodyOf(path);
}

void WriteText(const std::string &path, const std::string &text) { ASSERT_TRUE(WriteFileText(path, text)); }

template <class S, class T> void Init(S &s, const char *key, T def, T min, T max, const char *help) {
  s.key.Assign(key);
  s.value = s.def = def;
  s.min = min;
  s.max = max;
  s.help.Assign(help);
}

}  // namespace

// Each row: a setting's line as written, and what reading a value text gives.
TEST(Settings, ValueFormsWriteAndReadBack) {
  struct FloatCase {
    float value;
    const char *line;
  } floats[] = {
      {0.0005f, "F=\"0.0005000000\" // h\n"},
      {0.0f, "F=\"0.00000\" // h\n"},
      {25.0f, "F=\"25.00000\" // h\n"},
      {-0.25f, "F=\"-0.25000\" // h\n"},
      {-0.0001f, "F=\"-0.0001000000\" // h\n"},
  };
  for (const FloatCase &c : floats) {
    FloatSetting f;
    Init(f, "F", 0.0f, -FLT_MAX, FLT_MAX, "h");
    f.Set(c.value);
    EXPECT_EQ(WriteOne(f), c.line);
    FloatSetting back;
    Init(back, "F", 1.0f, -FLT_MAX, FLT_MAX, "h");
    std::string line = c.line;
    std::string text = line.substr(3, line.find('"', 3) - 3);
    EXPECT_TRUE(back.Read(text.c_str()));
    EXPECT_FLOAT_EQ(back.value, c.value);
  }

  UIntSetting u;
  Init(u, "Car Filter Index", 4294967295u, 1u, 4294967295u, "");
  EXPECT_EQ(WriteOne(u), "Car Filter Index=\"-1\"\n");
  u.value = 7;
  EXPECT_TRUE(u.Read("-1"));
  EXPECT_EQ(u.value, 4294967295u);
  EXPECT_TRUE(u.Read("0"));
  EXPECT_EQ(u.value, 1u);  // clamped to its min

  BoolSetting b;
  Init<BoolSetting, uint8_t>(b, "Corner Markers", 0, 0, 1, "Show icons");
  EXPECT_EQ(WriteOne(b), "Corner Markers=\"0\" // Show icons\n");
  struct BoolCase {
    const char *text;
    bool taken;
    int value;
  } bools[] = {{"0", true, 0}, {"00", true, 1}, {"1", true, 1}, {"no", true, 1}, {"", false, 1}};
  for (const BoolCase &c : bools) {
    b.value = 1;
    EXPECT_EQ(b.Read(c.text), c.taken) << c.text;
    EXPECT_EQ(b.value, c.value) << c.text;
  }

  IntSetting i;
  Init(i, "Race Start Hour", 14, 0, 23, "");
  struct IntCase {
    const char *text;
    bool taken;
    int value;
  } ints[] = {{"30", true, 23}, {"-5", true, 0}, {" 7", true, 7}, {"12abc", true, 12}, {"abc", true, 0},
              {"99999999999", true, 23}, {"", false, 9}};
  for (const IntCase &c : ints) {
    i.value = 9;
    EXPECT_EQ(i.Read(c.text), c.taken) << c.text;
    EXPECT_EQ(i.value, c.value) << c.text;
  }
  i.value = 9;
  EXPECT_EQ(WriteOne(i), "Race Start Hour=\"9\"\n");

  ShortSetting port, timeout;
  Init<ShortSetting, uint16_t>(port, "Client Port Start", 34297, 1025, 65535, "");
  Init<ShortSetting, uint16_t>(timeout, "Lobby Login Timeout", 20, 5, 120, "");
  EXPECT_TRUE(port.Read("70000"));
  EXPECT_EQ(port.value, 4464);  // only the low 16 bits count
  EXPECT_TRUE(timeout.Read("70000"));
  EXPECT_EQ(timeout.value, 120);

  StringSetting s;
  s.key.Assign("Online Server");
  s.help.Assign("never written");
  EXPECT_EQ(WriteOne(s), "Online Server=\"\"\n");
  s.value.Assign("a\"b\r\nc");
  EXPECT_EQ(WriteOne(s), "Online Server=\"abc\"\n");
  s.secret = 1;
  EXPECT_EQ(WriteOne(s), "Online Server=\"\"\n");

  PointSetting p;
  p.key.Assign("Control - Brake");
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 89);
  p.Bind(1, 12);
  EXPECT_EQ(WriteOne(p), "Control - Brake=\"(1, 12)\"\n");
  EXPECT_TRUE(p.Read("(0, 47)"));
  EXPECT_EQ(p.y, 47);
  EXPECT_FALSE(p.Read("(3)"));
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 0);
}

TEST(Settings, SettersClampMinFirst) {
  IntSetting i;
  Init(i, "I", 5, 0, 10, "");
  EXPECT_EQ(i.Set(11), 10);
  EXPECT_EQ(i.Set(-1), 0);
  FloatSetting f;
  Init(f, "F", 0.5f, 0.0f, 1.0f, "");
  EXPECT_FLOAT_EQ(f.Set(2.0f), 1.0f);
  EXPECT_FLOAT_EQ(f.Set(0.25f), 0.25f);
  EXPECT_FLOAT_EQ(f.Set(NAN), 0.25f);  // a computed NaN never becomes a setting
  FloatSetting g;
  Init(g, "G", 0.5f, 0.0f, 1.0f, "");
  EXPECT_TRUE(g.Read("nan"));
  EXPECT_FLOAT_EQ(g.value, 0.0f);
}

// A line is found from the current position on; the position only moves past the next line.
TEST(Settings, ReadFromFileFindsLinesInAnyOrder) {
  std::string path = TempFile("order.txt");
  WriteText(path,
            "// comment\n"
            "B=\"2\"\n"
            "\n"
            "A=\"1\" // help\r\n"
            "Race Start Hour\n"
            "C =\"5\"\n"
            "S=\"C:\\\\x//y\" // tail\n");
  IntSetting a, b, c, hour;
  Init(a, "a", 0, 0, 9, "");
  Init(b, "B", 0, 0, 9, "");
  Init(c, "C", 0, 0, 9, "");
  Init(hour, "Race Start Hour", 14, 0, 23, "");
  StringSetting s;
  s.key.Assign("S");
  DataFile f;
  ASSERT_TRUE(f.OpenRead(path.c_str(), 1));
  int start = f.Tell();
  EXPECT_TRUE(a.ReadFromFile(f));  // found further on: back to the start
  EXPECT_EQ(f.Tell(), start);
  EXPECT_EQ(a.value, 1);
  EXPECT_TRUE(b.ReadFromFile(f));  // the next line: the position moves on
  EXPECT_NE(f.Tell(), start);
  EXPECT_EQ(b.value, 2);
  EXPECT_FALSE(c.ReadFromFile(f));  // "C " is another key
  EXPECT_EQ(c.value, 0);
  EXPECT_TRUE(hour.ReadFromFile(f));  // a bare key reads as an empty value
  EXPECT_EQ(hour.value, 14);
  EXPECT_TRUE(s.ReadFromFile(f));
  EXPECT_STREQ(s.Get(), "C:\\\\x");
}

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
  s.SetKey(key);
  s.value = s.def = def;
  s.min = min;
  s.max = max;
  s.help = help;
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
  s.SetKey("Online Server");
  s.help = "never written";
  EXPECT_EQ(WriteOne(s), "Online Server=\"\"\n");
  s.value.Assign("a\"b\r\nc");
  EXPECT_EQ(WriteOne(s), "Online Server=\"abc\"\n");
  s.secret = 1;
  EXPECT_EQ(WriteOne(s), "Online Server=\"\"\n");

  PointSetting p;
  p.SetKey("Control - Brake");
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

// One pass over the file: each line goes to the setting of its key wherever it stands, and keys
// match in any ASCII case.
TEST(Settings, TableReadsLinesInAnyOrder) {
  std::string path = TempFile("order.txt");
  WriteText(path,
            "// comment\n"
            "B=\"2\"\n"
            "\n"
            "A=\"1\" // help\r\n"
            "Race Start Hour\n"
            "C =\"5\"\n"
            "S=\"C:\\\\x//y\" // tail\n"
            "==D=\"4\"\n"
            "b=\"3\"\n"
            "Unknown=\"9\"\n");
  IntSetting a, b, c, d, hour;
  Init(a, "a", 0, 0, 9, "");
  Init(b, "B", 0, 0, 9, "");
  Init(c, "C", 0, 0, 9, "");
  Init(d, "D", 0, 0, 9, "");
  Init(hour, "Race Start Hour", 14, 0, 23, "");
  StringSetting s;
  s.SetKey("S");
  SettingTable table;
  for (Setting *one : {(Setting *)&a, (Setting *)&b, (Setting *)&c, (Setting *)&d, (Setting *)&hour, (Setting *)&s})
    ASSERT_TRUE(table.Add(*one));
  EXPECT_EQ(table.Find("race START hour"), &hour);
  EXPECT_EQ(table.Find("Race Start Hou"), nullptr);

  DataFile f;
  ASSERT_TRUE(f.OpenRead(path.c_str(), 1));
  const int start = f.Tell();
  EXPECT_EQ(table.ReadAll(f), 5) << "the lines that give a known key a value";
  EXPECT_EQ(a.value, 1);
  EXPECT_EQ(b.value, 2);  // the first "B" line is the one read
  EXPECT_EQ(c.value, 0);  // "C " is another key
  EXPECT_EQ(d.value, 4);  // leading "=" are not part of a key
  EXPECT_EQ(hour.value, 14);  // a bare key reads as an empty value: a number keeps its own
  EXPECT_STREQ(s.Get(), "C:\\\\x");

  a.value = 0;  // read again, the lines are read again
  ASSERT_EQ(f.Seek(start), start);
  table.ReadAll(f);
  EXPECT_EQ(a.value, 1);
}

// A key registered twice: a file written in order gives each setting its own line; a line of
// the key read out of order stays ahead and reaches the next setting of the key too.
TEST(Settings, TableRepeatedKey) {
  IntSetting number, other;
  Init(number, "Twice", 0, 0, 99, "");
  Init(other, "Other", 0, 0, 99, "");
  StringSetting text;
  text.SetKey("Twice");
  SettingTable table;
  ASSERT_TRUE(table.Add(text));
  ASSERT_TRUE(table.Add(other));
  ASSERT_TRUE(table.Add(number));
  EXPECT_EQ(table.Find("TWICE"), &text);

  struct Case {
    const char *file;
    const char *text;
    int number, other;
  } cases[] = {
      {"Twice=\"first\"\nOther=\"3\"\nTwice=\"7\"\n", "first", 7, 3},
      {"Twice=\"5\"\n", "5", 0, 0},             // one line: the first setting of the key
      {"Other=\"3\"\nTwice=\"5\"\n", "5", 0, 3},  // wherever it stands
      {"Other=\"3\"\nTwice=\"first\"\nTwice=\"7\"\n", "first", 7, 3},  // the k-th line to the k-th setting
      {"Twice=\"a\"\nTwice=\"8\"\nOther=\"4\"\n", "a", 8, 4},
  };
  for (const Case &c : cases) {
    std::string path = TempFile("twice.txt");
    WriteText(path, c.file);
    text.Set("");
    number.value = other.value = 0;
    DataFile f;
    ASSERT_TRUE(f.OpenRead(path.c_str(), 1));
    table.ReadAll(f);
    EXPECT_STREQ(text.Get(), c.text) << c.file;
    EXPECT_EQ(number.value, c.number) << c.file;
    EXPECT_EQ(other.value, c.other) << c.file;
  }
}

// Keys are kept in a fixed buffer: one that does not fit is reported, and a full table
// refuses more settings instead of writing past its end.
TEST(Settings, KeyAndTableLimits) {
  IntSetting i;
  std::string fits(SETTING_KEY_CHARS - 1, 'k'), longer(SETTING_KEY_CHARS, 'k');
  EXPECT_TRUE(i.SetKey(fits.c_str()));
  EXPECT_EQ(std::string(i.key), fits);
  EXPECT_FALSE(i.SetKey(longer.c_str()));
  EXPECT_EQ(std::string(i.key), fits);

  auto table = std::make_unique<SettingTable>();
  std::vector<IntSetting> many(SETTING_TABLE_CAPACITY + 1);
  for (size_t n = 0; n < many.size(); n++) {
    char key[16];
    snprintf(key, sizeof key, "K%zu", n);
    many[n].SetKey(key);
    EXPECT_EQ(table->Add(many[n]), n < SETTING_TABLE_CAPACITY) << n;
  }
  EXPECT_EQ(table->count, (int)SETTING_TABLE_CAPACITY);
  EXPECT_EQ(table->Find("K0"), &many[0]);
  EXPECT_EQ(table->Find("k1023"), &many[1023]);
  EXPECT_EQ(table->Find("K1024"), nullptr);
}

// Every line the writer gives fits what the reader takes: a string is cut to what its line
// carries, a number's help comment is shortened, never the value.
TEST(Settings, WrittenLinesAlwaysFitTheReader) {
  StringSetting text;
  text.SetKey("Driver Name");
  text.Set(std::string(1000, 'n').c_str());
  EXPECT_EQ(text.value.Length(), (int)text.Capacity());
  std::string line = WriteOne(text);
  EXPECT_EQ(line.size(), (size_t)SETTING_LINE_CHARS);
  // Quotes and line breaks are left out, and do not count.
  text.value.Assign((std::string(2, '"') + std::string(500, 'q')).c_str());
  line = WriteOne(text);
  EXPECT_EQ(line, "Driver Name=\"" + std::string(text.Capacity(), 'q') + "\"\n");

  IntSetting number;
  const std::string help(600, 'h');
  Init(number, "Long Help", 123456, 0, 1000000, help.c_str());
  line = WriteOne(number);
  EXPECT_EQ(line.size(), (size_t)SETTING_LINE_CHARS);
  EXPECT_EQ(line.rfind("Long Help=\"123456\" // hhh", 0), 0u) << line;
}

// The profile's own float formatting gives exactly what the formatted output gives, for the
// values where it takes its own way and the ones it leaves to the formatted output; and what it
// writes reads back to a value written the same way (one too small for ten places is a zero).
TEST(Settings, FloatTextIsTheFormattedOutputs) {
  auto expected = [](float v) {
    char text[80];
    snprintf(text, sizeof text, "%.10f", v);
    const bool tiny = fabsf(v) < 0.001f && v != 0.0f && strtod(text, nullptr) == 0.0;
    snprintf(text, sizeof text, (fabsf(v) >= 0.001f || v == 0.0f || tiny) ? "%.5f" : "%.10f", v);
    return std::string(text);
  };
  auto formatted = [](float v) {
    char text[64];
    FormatSettingFloat(text, sizeof text, v);
    return std::string(text);
  };
  const float edges[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.001f, -0.001f, 0.000999999f, 0.015625f, 0.046875f,
                         2.5e-6f, 0.5f, 0.999995f, 9.999995f, 123456.789f, 1e9f, -1e9f, 999999936.0f,
                         3e38f, -3e38f, 1e-45f, -1e-45f, 1.17549435e-38f, INFINITY, -INFINITY,
                         std::nextafter(0.001f, 0.0f), std::nextafter(1e9f, 0.0f)};
  for (float v : edges) EXPECT_EQ(formatted(v), expected(v)) << v;
  // Every exponent, both signs, many bit patterns: ties, carries into the whole part and the
  // switch to ten places all come up.
  uint32_t bits = 12345;
  for (int i = 0; i < 200000; i++) {
    bits = bits * 1664525u + 1013904223u;
    float v;
    memcpy(&v, &bits, sizeof v);
    if (std::isnan(v)) continue;
    ASSERT_EQ(formatted(v), expected(v)) << v << " bits " << bits;
    ASSERT_EQ(formatted(strtof(formatted(v).c_str(), nullptr)), formatted(v)) << v << " bits " << bits;
  }
  EXPECT_EQ(formatted(2e-21f), "0.00000");
  EXPECT_EQ(formatted(-1e-45f), "-0.00000");
  EXPECT_EQ(formatted(6e-11f), "0.0000000001");
}

// A table writes the lines its settings write one by one, however the lines fall across the
// blocks it gathers them in.
TEST(Settings, TableWritesEveryLineAcrossItsBlocks) {
  const int kCount = 300;
  std::vector<std::unique_ptr<StringSetting>> strings;
  std::vector<std::unique_ptr<FloatSetting>> floats;
  SettingTable table;
  std::string lines;
  for (int i = 0; i < kCount; i++) {
    strings.push_back(std::make_unique<StringSetting>());
    floats.push_back(std::make_unique<FloatSetting>());
    StringSetting &s = *strings.back();
    s.SetKey(("Text " + std::to_string(i)).c_str());
    s.Set(std::string((size_t)(i * 7 % 400), (char)('a' + i % 26)).c_str());
    FloatSetting &f = *floats.back();
    Init(f, ("Number " + std::to_string(i)).c_str(), 0.0f, -1e6f, 1e6f, i % 2 ? "odd" : "");
    f.Set((float)i * 1.25f - 100.0f);
    ASSERT_TRUE(table.Add(s));
    ASSERT_TRUE(table.Add(f));
    lines += WriteOne(s) + WriteOne(f);
  }
  ASSERT_GT(lines.size(), 3 * 8192u);
  std::string path = TempFile("table.txt");
  DataFile out;
  ASSERT_TRUE(out.OpenWrite(path.c_str(), DATAFILE_PLAIN, 1, true, false));
  ASSERT_TRUE(table.WriteAll(out));
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(BodyOf(path), lines);
}

// Runs zektool's record and drafting verbs.
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace {

using RecordTool = ToolRunTest;

// Each form is checked against exact bytes and the values read back from them, so a change of bit
// layout fails even where packing and unpacking still agree.
TEST_F(RecordTool, PacksAndUnpacksEveryForm) {
  struct Case {
    const char *words, *expected;
  };
  // Several inputs are chosen to change on the way. Position 40000 stops at 32767.9844, which is
  // 2097151/64, and height 5000 at 524287/128. The weather's 0.5 becomes 32767/65535, cut down and
  // not rounded. Rotation 0,0,0,-1 returns as 0,0,0,1, the same rotation with its sign flipped.
  const Case cases[] = {
      {"header 4 56 0 0 6 3", "packed=0000e09e\nunpacked=4,56,0,0,6,3\n"},
      {"header 1 0 52 3 -2 0", "packed=03340027\nunpacked=1,0,52,3,7,0\n"},
      {"position 40000 5000 -40000", "packed=ffffdfff0100e07f\nunpacked=32767.9844,4095.99219,-32767.9844\n"},
      {"rotation 0 0 0 -1", "packed=fffdf7df\nunpacked=0,0,0,1\n"},
      {"wheel 0 -100", "packed=00e2\nunpacked=0,-100\n"},
      {"planar 1 -70", "packed=201080\nunpacked=1,-63.96875\n"},
      {"controls 0 3 1 1 800", "packed=40f48357\nunpacked=0,3,1,1,800\n"},
      {"sound 0.1 2 3 255", "packed=00feff\nunpacked=0.25,1,3,255\n"},
      {"weather 1 0.5 0.5 0.75 20 22",
       "packed=ffffff7fff7fffbf000a000b\nunpacked=1,0.499992371,0.499992371,0.749996185,20,22\n"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(Tool(std::string("record ") + c.words), 0) << c.words << err;
    EXPECT_EQ(out, c.expected) << c.words;
  }
  ASSERT_EQ(Tool("record velocity 10 -2 300 1 -2 3"), 0);
  // The first newline follows the seven characters of "packed=" and two hex digits a byte.
  EXPECT_EQ(out.find('\n'), 7u + 18u);  // nine bytes
  EXPECT_NE(out.find("\nunpacked=10,-2,255.96875,1,-2,3\n"), std::string::npos);
  ASSERT_EQ(Tool("record pose 1.5 1.2 -3.3 0 0 0.7071068 0.7071068"), 0);
  // The newline in the compared text pins the length at eight bytes; a longer record would differ
  // there.
  EXPECT_EQ(out.substr(0, 7 + 16 + 1), "packed=964061ebfefff7df\n");
}

TEST_F(RecordTool, RefusesUnknownFormsWrongCountsAndWords) {
  EXPECT_EQ(Tool("record"), 1);
  EXPECT_EQ(Tool("record nothing 1 2"), 1);
  EXPECT_NE(err.find("nothing"), std::string::npos);
  EXPECT_EQ(Tool("record position 1 2"), 1);
  EXPECT_NE(err.find("X Y Z"), std::string::npos);
  EXPECT_EQ(Tool("record wheel 1 fast"), 1);
  EXPECT_NE(err.find("fast"), std::string::npos);
}

// A final newline adds no empty entry, so the size is the exact number of printed lines.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) lines.push_back(line);
  return lines;
}

using DraftingTool = ToolRunTest;

TEST_F(DraftingTool, PrintsTheTableAndTheVectorsOfACarList) {
  Write("cars.txt",
        "// control, position, velocity, acceleration\n"
        "1 0 0 100  0 0 30  0 0 0\n"
        "\n"
        "0 0 0 100  0 0 30  0 0 0\n"
        "4 0 0 100  0 0 30  0 0 0\n");
  ASSERT_EQ(Tool("drafting --cars cars.txt"), 0) << err;
  const std::vector<std::string> lines = Lines(out);
  // Rows 0 to 136 come first, then one line per car; the list's comment and blank line get no car
  // number.
  ASSERT_EQ(lines.size(), 137u + 3u);
  EXPECT_EQ(lines[0].rfind("row 0: ", 0), 0u);
  EXPECT_EQ(lines[136], "row 136: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
  EXPECT_EQ(lines[137].rfind("car 0: ", 0), 0u);
  double x, y, z;
  ASSERT_EQ(sscanf(lines[138].c_str(), "car 1: %lf %lf %lf", &x, &y, &z), 3);
  // About 5.8486, a share of the 30 in the velocity column.
  EXPECT_NEAR(z, 0.99976 * 0.195 * 30, 0.001);
  EXPECT_EQ(lines[139], "car 2: 0 0 0");  // the ghost takes no part

  Write("base.gdb", "Drafting\n{\n  BaseDropoff = 0.39\n}\n");
  ASSERT_EQ(Tool("drafting --gdb base.gdb"), 0) << err;
  double entry;
  ASSERT_EQ(sscanf(Lines(out)[25].c_str(), "row 25: %lf", &entry), 1);
  // About 0.389922. The dropoff in the file is twice the 0.195 used in the car check, so an entry
  // computed with 0.195 would miss by half.
  EXPECT_NEAR(entry, 0.39 * 0.9999 * 0.9999, 1e-6);
}

TEST_F(DraftingTool, RefusesBrokenListsAndMissingFiles) {
  // Seven numbers where a car line has ten.
  Write("short.txt", "1 0 0 0 0 0 30\n");
  EXPECT_EQ(Tool("drafting --cars short.txt"), 1);
  EXPECT_NE(err.find("line 1"), std::string::npos);
  Write("control.txt", "7 0 0 0 0 0 30 0 0 0\n");
  EXPECT_EQ(Tool("drafting --cars control.txt"), 1);
  std::string many;
  // Each line is well formed, so only the count of 17 can be refused.
  for (int i = 0; i < 17; ++i) many += "1 0 0 0 0 0 30 0 0 0\n";
  Write("many.txt", many);
  EXPECT_EQ(Tool("drafting --cars many.txt"), 1);
  EXPECT_EQ(Tool("drafting --cars missing.txt"), 1);
  EXPECT_EQ(Tool("drafting --gdb missing.gdb"), 1);
  EXPECT_EQ(Tool("drafting --speed 3"), 1);
}

}  // namespace

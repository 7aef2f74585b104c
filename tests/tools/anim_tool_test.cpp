// zektool gen anim and anim: the generator's files read back by the kit's importer, as the
// tool prints them, and the sample's characters.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/tools/tool_run.h"

namespace {

// ZEK_SOURCE_DIR has to be a string literal, since the path is built by joining adjacent literals
// when the code is compiled.
const char kToolArm[] = ZEK_SOURCE_DIR "/data/src/characters/arm.anim";

// The lines of the text that begin with one of the words.
std::string Lines(const std::string &text, std::initializer_list<const char *> words) {
  // A space is added to each word before matching, so "node" takes "node 0 Root" but would not
  // take a line starting with "nodes". Matches keep their order in the text and each gets a
  // newline, so the results can be compared as whole strings.
  std::istringstream in(text);
  std::string line, kept;
  while (std::getline(in, line))
    for (const char *w : words)
      if (line.rfind(std::string(w) + " ", 0) == 0) kept += line + "\n";
  return kept;
}

class AnimTool : public ToolRunTest {
protected:
  // The arm recipe with its minor version and file names changed.
  void WriteArm(const std::string &name, int minor, const char *actorFile, const char *motionFile) {
    std::string text = ReadFileText(kToolArm);
    // An ASSERT in a helper leaves just the helper. If the recipe cannot be read, the calling test
    // goes on without the file written here, and its "gen anim" step is what stops it.
    ASSERT_FALSE(text.empty());
    // The search resumes after the inserted text. With minor 1 the swap replaces "Minor=1" by
    // itself, and searching again from the same place would find it forever.
    auto swap = [&text](const std::string &from, const std::string &to) {
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    };
    swap("Minor=1", "Minor=" + std::to_string(minor));
    // The quotes are part of the match, so a longer file name that merely contains this one stays
    // as it is.
    swap("\"Arm_A.lma\"", std::string("\"") + actorFile + "\"");
    swap("\"Arm_Bend.lma\"", std::string("\"") + motionFile + "\"");
    Write(name, text);
  }
};

}  // namespace

// One recipe is written out as version 1.0 in FXA/FXM files and as 1.1 in LMA files. What the
// importer reads from them must agree, though headers and chunk layouts differ.
TEST_F(AnimTool, BothVersionsReadAlike) {
  WriteArm("old.anim", 0, "Old_A.fxa", "Old_Bend.fxm");
  WriteArm("new.anim", 1, "New_A.lma", "New_Bend.lma");
  ASSERT_EQ(Tool("gen anim old.anim out"), 0) << err;
  ASSERT_EQ(Tool("gen anim new.anim out"), 0) << err;
  EXPECT_TRUE(Exists("out/ARM.VMH"));

  ASSERT_EQ(Tool("anim actor out/Old_A.fxa"), 0) << err;
  // The next Tool call replaces out, so the first listing has to be copied before the second actor
  // is read.
  const std::string old = out;
  EXPECT_NE(old.find("actor Old_A.fxa form FXA version 1.0 nodes 4\n"), std::string::npos) << old;
  EXPECT_NE(old.find("chunk 0 1 184 read\n"), std::string::npos);  // 8-byte headers: version 1 nodes
  ASSERT_EQ(Tool("anim actor out/New_A.lma"), 0) << err;
  EXPECT_NE(out.find("actor New_A.lma form LMA version 1.1 nodes 4\n"), std::string::npos) << out;
  // The number after the chunk id is its version: node chunks are version 3 in this file and
  // version 1 in the older one. The size is left open here.
  EXPECT_NE(out.find("chunk 0 3 "), std::string::npos);
  const auto same = {"node", "mesh", "skin"};
  // The actor and chunk lines are left out because they name the form and the chunk versions,
  // which are meant to differ.
  EXPECT_EQ(Lines(old, same), Lines(out, same));
  // Equality alone would also hold for two empty results, so the content is pinned too. Each
  // parent is an index of an earlier node.
  EXPECT_EQ(Lines(out, same),
            "node 0 Root parent -1\nnode 1 Upper parent 0\nnode 2 Lower parent 1\nnode 3 Hand parent 2\n"
            "mesh 0 vertices 72 indices 108 submeshes 1\nskin 0 influences 24\n");

  for (const char *motion : {"out/Old_Bend.fxm", "out/New_Bend.lma"}) {
    ASSERT_EQ(Tool(std::string("anim motion ") + motion), 0) << err;
    EXPECT_EQ(Lines(out, {"part"}), "part Upper poskeys 0 rotkeys 2 scalekeys 0\npart Lower poskeys 0 rotkeys 3 scalekeys 0\n");
    // The match starts after the form name, so one check serves both the FXM and the LMA motion.
    EXPECT_NE(out.find(" parts 2 maxtime 2.000000\n"), std::string::npos) << out;
  }
  // out still holds the last run of the loop, so this relies on New_Bend.lma being last in the
  // list.
  EXPECT_NE(out.find("motion New_Bend.lma form LMA "), std::string::npos);
}

TEST_F(AnimTool, UnknownChunkSkippedAndWrongFormsRefused) {
  ASSERT_EQ(Tool(std::string("gen anim ") + kToolArm + " out"), 0) << err;
  std::string actor = ReadFileText(P("out/Arm_A.lma"));
  // The length 17 is 12 header bytes plus 5 data bytes. Without it the string would end at the
  // first zero byte, after a single character. The header holds id, size and version as
  // little-endian 32-bit numbers, while the tool prints id, version, size.
  const std::string extra = std::string("\x63\0\0\0\x05\0\0\0\x01\0\0\0" "abcde", 17);  // id 99, 5 bytes
  Write("extra.lma", actor + extra);
  ASSERT_EQ(Tool("anim actor extra.lma"), 0) << err;
  EXPECT_NE(out.find("chunk 99 1 5 skipped\n"), std::string::npos) << out;
  EXPECT_NE(out.find("log Importer::ProcessChunk() - Unknown chunk (ID=99  Size=5 bytes), skipping...\n"),
            std::string::npos);
  EXPECT_NE(out.find("nodes 4\n"), std::string::npos);

  // The actor flag decides between the two kinds of LMA file.
  std::string flagOff = actor;
  // Byte 6 of the header is the flag. Clearing it alone turns the same bytes from an accepted
  // actor into a refused one.
  flagOff[6] = 0;
  Write("flag0.lma", flagOff);
  EXPECT_EQ(Tool("anim actor flag0.lma"), 1);
  EXPECT_NE(out.find("log Invalid actor file header.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("log Failed to load actor 'flag0.lma' from file 'flag0.lma'\n"), std::string::npos) << out;
  ASSERT_EQ(Tool("anim motion flag0.lma"), 0) << err;  // read as a motion: its node chunks end it
  EXPECT_NE(out.find("log Passed motion seems to be not valid!\n"), std::string::npos) << out;
  // This is the reverse case: the untouched actor file, flag still set, is refused as a motion.
  EXPECT_EQ(Tool("anim motion out/Arm_A.lma"), 1);
  EXPECT_NE(out.find("log Invalid motion file header.\n"), std::string::npos) << out;
  EXPECT_EQ(Tool("anim actor missing.lma"), 1);
  EXPECT_NE(out.find("log Failed open the file 'missing.lma' for actor 'missing.lma', actor not loaded!\n"),
            std::string::npos);
}

TEST_F(AnimTool, PoseFollowsTheMotion) {
  ASSERT_EQ(Tool(std::string("gen anim ") + kToolArm + " out"), 0) << err;
  ASSERT_EQ(Tool("anim pose out/Arm_A.lma out/Arm_Bend.lma 0"), 0) << err;
  // At time 0 the arm lies straight along x at height 1. The box ends at 2.25, the hand's 2 plus
  // its length 0.25, and spans 0.9 to 1.1, half the 0.2 thickness to either side.
  EXPECT_EQ(out,
            "node Root 0.000000 0.000000 0.000000\nnode Upper 0.000000 1.000000 0.000000\n"
            "node Lower 1.000000 1.000000 0.000000\nnode Hand 2.000000 1.000000 0.000000\n"
            "bounds 0.000000 0.900000 -0.100000 2.250000 1.100000 0.100000\n");
  // At 2 s the shoulder is turned by 30 degrees and the elbow by 90 more.
  ASSERT_EQ(Tool("anim pose out/Arm_A.lma out/Arm_Bend.lma 2 Hand Lower"), 0) << err;
  // Lower is one unit from Upper (0, 1) at 30 degrees: (cos 30, 1 + sin 30) = (0.866, 1.5). Hand
  // is one more unit on at 30 + 90 = 120 degrees: (0.866 - 0.5, 1.5 + 0.866) = (0.366, 2.366).
  // Nodes named on the command line are printed in the order given, here Hand first.
  EXPECT_EQ(Lines(out, {"node"}), "node Hand 0.366025 2.366025 0.000000\nnode Lower 0.866025 1.500000 0.000000\n");
  // The hand's box, 0.25 long and 0.2 thick, points along 120 degrees from the hand.
  EXPECT_NE(out.find("bounds "), std::string::npos);
  EXPECT_EQ(Tool("anim pose out/Arm_A.lma out/Arm_Bend.lma 1 Elbow"), 1);
  EXPECT_NE(err.find("no node \"Elbow\""), std::string::npos);
  EXPECT_EQ(Tool("anim pose out/Arm_A.lma out/Arm_Bend.lma -1"), 1);
}

TEST_F(AnimTool, RecipeFaultsAreRefused) {
  // Each recipe is paired with a piece of the message expected for it. In the time order case the
  // first number of P is the key's time, so 1 followed by 0.5 runs backwards.
  const struct {
    const char *text;
    const char *message;
  } cases[] = {
      {"[Actor]\nFile=\"a.lma\"\n[Node]\nName=\"B\"\nParent=\"A\"\n[Node]\nName=\"A\"\n", "must be a node before it"},
      {"[Actor]\nFile=\"a.lma\"\n[Node]\nName=\"A\"\n[Node]\nName=\"A\"\n", "node \"A\" twice"},
      {"[Actor]\nFile=\"a.vmh\"\n[Node]\nName=\"A\"\n", "must end in .lma or .fxa"},
      {"[Actor]\nFile=\"a.lma\"\n[Node]\nName=\"A\"\n[Motion]\nFile=\"m.lma\"\n[Part]\nNode=\"Z\"\n",
       "part of unknown node \"Z\""},
      {"[Actor]\nFile=\"a.lma\"\n[Node]\nName=\"A\"\n[Motion]\nFile=\"m.fxm\"\n[Part]\nNode=\"A\"\nP=(1,0,0,0)\n"
       "P=(0.5,0,0,0)\n",
       "out of time order"},
      {"[Actor]\nFile=\"a.lma\"\n[Node]\nName=\"A\"\nBox=(0,0,0,1)\n", "needs a length and a thickness"},
      {"[Part]\nNode=\"A\"\n", "[Part] before any [Motion]"},
  };
  for (const auto &c : cases) {
    // The trace adds the expected message to a failure, which tells the cases apart although they
    // share one file name.
    SCOPED_TRACE(c.message);
    Write("bad.anim", c.text);
    EXPECT_EQ(Tool("gen anim bad.anim out"), 1);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

TEST_F(AnimTool, SampleCharactersLoad) {
  const std::string dir = std::string(ZEK_DATA_DIR) + "/GameData/Animations/";
  for (const char *file : {"Objects/Marshal_A.lma", "Pit/CrewMan_A.fxa", "Objects/Arm_A.lma"}) {
    ASSERT_EQ(Tool("anim actor " + dir + file), 0) << file << err;
    // The importer's complaints show up as "log" lines, so an empty result means it read the file
    // without remark.
    EXPECT_EQ(Lines(out, {"log"}), "") << file;
    EXPECT_NE(out.find("skin 0 influences "), std::string::npos);
  }
  ASSERT_EQ(Tool("anim motion " + dir + "Pit/CrewMan_Walk.fxm"), 0) << err;
  EXPECT_NE(out.find("motion CrewMan_Walk.fxm form FXM parts 5 maxtime 1.000000\n"), std::string::npos) << out;
  EXPECT_TRUE(FileExists(dir + "Objects/MARSHAL.VMH"));
  EXPECT_TRUE(FileExists(dir + "Objects/Marshal_Wave.lma"));
}

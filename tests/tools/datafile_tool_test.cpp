// Runs zektool's datafile verb on files in a scratch folder and checks them with the engine's
// own reader.
#include <string>

#include "engine/datafile.h"
#include "tests/tools/tool_run.h"

namespace {

class DataFileTool : public ToolRunTest {
protected:
  std::string input;
  void SetUp() override {
    ToolRunTest::SetUp();
    // An ASSERT that fails in the base SetUp returns only from that function, so this one has to
    // stop by itself.
    if (HasFatalFailure()) return;
    for (int i = 0; i < 300; i++) input += "line " + std::to_string(i) + "\n";
    // The explicit length keeps the leading NUL, which would otherwise end the string at once.
    // With the 2590 bytes of text the payload is 2595 bytes, and a text-mode conversion of the CR
    // LF would show as a difference.
    input += std::string("\0\x01\xff\r\n", 5);
    Write("in.bin", input);
  }
};

}  // namespace

TEST_F(DataFileTool, WriteInfoAndCatRoundTripEveryLevel) {
  struct Case {
    const char *level;
    int kind;
    bool compressed;
  } cases[] = {{"0", DATAFILE_PLAIN, false}, {"1", DATAFILE_GZIP1, true}, {"4", DATAFILE_GZIP4, true},
               {"7", DATAFILE_GZIP7, true},  {"9", DATAFILE_GZIP9, true}};
  for (const Case &c : cases) {
    ASSERT_EQ(Tool("datafile write --compress " + std::string(c.level) + " " + P("in.bin") + " " + P("out.dat")), 0)
        << err;
    std::string disk = Read("out.dat");
    // Searching backwards from position 0 can match only at the start, so this tests for the two
    // gzip magic bytes as a prefix.
    EXPECT_EQ(disk.rfind("\x1f\x8b", 0) == 0, c.compressed) << c.level;
    if (!c.compressed) {
      EXPECT_EQ(disk.substr(0, 6), "//[[qZ");
      // A plain file holds the payload unchanged behind 45 bytes of header, the same offset that
      // info must report as the data start at every level.
      EXPECT_EQ(disk.substr(45), input);
    }

    ASSERT_EQ(Tool("datafile info " + P("out.dat")), 0) << err;
    EXPECT_NE(out.find("header: yes\n"), std::string::npos) << out;
    EXPECT_NE(out.find("version: 1.000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mode: binary\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("compressed: ") + (c.compressed ? "yes" : "no")), std::string::npos) << out;
    // The trailing space ends the number, so a longer one with the same first digits does not
    // match.
    EXPECT_NE(out.find("recorded kind: " + std::to_string(c.kind) + " "), std::string::npos) << out;
    EXPECT_NE(out.find("data start: 45\n"), std::string::npos) << out;
    // The count leaves out the header: 2595, not 2640.
    EXPECT_NE(out.find("data bytes: " + std::to_string(input.size()) + "\n"), std::string::npos) << out;

    ASSERT_EQ(Tool("datafile cat " + P("out.dat")), 0) << err;
    EXPECT_EQ(out, input) << c.level;

    // The engine's reader sees the same file.
    DataFile f;
    ASSERT_TRUE(f.OpenRead(P("out.dat").c_str(), 0));
    EXPECT_EQ(f.recordedKind, (uint32_t)c.kind);
  }
}

TEST_F(DataFileTool, FilesWithoutHeaderAndErrors) {
  ASSERT_EQ(Tool("datafile info " + P("in.bin")), 0) << err;
  EXPECT_NE(out.find("header: no\n"), std::string::npos);
  EXPECT_NE(out.find("data start: 0\n"), std::string::npos);
  ASSERT_EQ(Tool("datafile cat " + P("in.bin")), 0);
  EXPECT_EQ(out, input);

  // 3 and 10 are numbers too, but outside the accepted set, so a range check from 0 to 9 would not
  // be enough.
  for (const char *bad : {"3", "10", "-1", "x", ""}) {
    EXPECT_EQ(Tool("datafile write --compress '" + std::string(bad) + "' " + P("in.bin") + " " + P("o.dat")), 1);
    EXPECT_NE(err.find("--compress takes 0 (plain) or a gzip level of 1, 4, 7 or 9"), std::string::npos) << err;
    // The level is rejected before an output file is left behind.
    EXPECT_FALSE(Exists("o.dat"));
  }
  EXPECT_EQ(Tool("datafile write --compress 0 " + P("missing") + " " + P("o.dat")), 1);
  EXPECT_NE(err.find("cannot open"), std::string::npos);
  // The input is good here and the output's folder is missing, so the message must tell the
  // failing side apart from the case above.
  EXPECT_EQ(Tool("datafile write --compress 0 " + P("in.bin") + " " + P("no/such/o.dat")), 1);
  EXPECT_NE(err.find("cannot create"), std::string::npos);
  EXPECT_EQ(Tool("datafile info " + P("missing")), 1);
  EXPECT_NE(err.find("cannot open"), std::string::npos);
  EXPECT_EQ(Tool("datafile cat"), 1);
  EXPECT_NE(err.find("usage"), std::string::npos);
  // Both paths are given, yet the run fails: write does not fall back to a default level without
  // --compress.
  EXPECT_EQ(Tool("datafile write " + P("in.bin") + " " + P("o.dat")), 1);
}

// A damaged compressed data file is an error, not a short file: info and cat exit 1 naming it.
TEST_F(DataFileTool, DamagedCompressedFileIsAnError) {
  ASSERT_EQ(Tool("datafile write --compress 9 " + P("in.bin") + " " + P("packed.dat")), 0) << err;
  const std::string packed = Read("packed.dat");
  // The last 8 bytes of a gzip stream are its CRC and length, so the compressed data itself is
  // whole and only the missing trailer gives the damage away.
  Write("cut.dat", packed.substr(0, packed.size() - 8));
  for (const char *verb : {"cat", "info"}) {
    EXPECT_EQ(Tool(std::string("datafile ") + verb + " " + P("cut.dat")), 1) << verb;
    EXPECT_NE(err.find(P("cut.dat") + ": damaged compressed data"), std::string::npos) << err;
    // The intact file passes the same verb, which ties the failure above to the cut.
    EXPECT_EQ(Tool(std::string("datafile ") + verb + " " + P("packed.dat")), 0) << verb;
  }
  // Relies on info being the last verb in the loop: out still holds its report on the intact file.
  EXPECT_EQ(out.find("data bytes: " + std::to_string(input.size())) != std::string::npos, true) << out;
}

// Paths typed on the command line are opened as they are, device names included ("con.txt",
// "aux", "nul.ini" are a user's files); names the program composes below them keep its escaping.
TEST_F(DataFileTool, TypedPathsAreOpenedAsTyped) {
  ASSERT_EQ(Tool("datafile write --compress 0 in.bin con.txt"), 0) << err;
  EXPECT_TRUE(Exists("con.txt"));
  // The escaped spelling replaces the first letter by its hexadecimal code, 63 for "c".
  EXPECT_FALSE(Exists("+~63on.txt"));
  EXPECT_EQ(Tool("datafile info con.txt"), 0) << err;
  EXPECT_NE(out.find("data bytes: " + std::to_string(input.size())), std::string::npos);
  ASSERT_EQ(Tool("datafile cat con.txt"), 0) << err;
  EXPECT_TRUE(out == input);

  Write("aux", "Node = 1\n");
  ASSERT_EQ(Tool("tree dump aux"), 0) << err;
  EXPECT_EQ(out, "0 Node = 1\n");
  Write("nul.ini", "secret words\n");
  ASSERT_EQ(Tool("cipher encode --key 5 nul.ini coded.dat"), 0) << err;
  // Covers a device name as the output path, after one as the input path in the encode run.
  ASSERT_EQ(Tool("cipher decode --key 5 coded.dat prn"), 0) << err;
  EXPECT_EQ(Read("prn"), "secret words\n");

  ASSERT_EQ(system(("mkdir -p '" + P("saves") + "'").c_str()), 0);
  ASSERT_EQ(Tool("profile new con saves/"), 0) << err;
  // The typed folder saves/ stays as it is, while the profile's name is escaped in both the folder
  // and the file made from it.
  EXPECT_TRUE(Exists("saves/+~63on/+~63on.PLR"));
  EXPECT_FALSE(Exists("saves/con"));
}

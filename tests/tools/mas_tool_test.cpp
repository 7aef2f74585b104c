// Runs zektool's mas verb on small archives in a scratch folder and reads them back with the
// engine's reader.
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "tests/tools/tool_run.h"

namespace fs = std::filesystem;

namespace {

// Packs, lists and extracts archives through the command line and checks the exit code, the text
// in out and err, and the files left on disk. The fixture first lets the base class prepare the
// scratch folder, then writes three inputs that the tests share by name: a repetitive text, a
// short binary with a zero byte, and an empty file. Each test builds the archive it needs before
// it lists or extracts it. Where the tool's own output is not witness enough, the archive is
// opened with MasFile, patched byte by byte, or written by hand.
class MasTool : public ToolRunTest {
protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so without this check the
    // inputs would be written after a failed setup.
    if (HasFatalFailure()) return;
    std::string text;
    // The 400 rows come to 8290 bytes (18 fixed characters a row plus 1090 digits) and repeat
    // nearly everything, which the size check on the packed archive relies on.
    for (int i = 0; i < 400; i++) text += "row " + std::to_string(i) + " of the table\n";
    Write("Table.txt", text);
    // The explicit length 11 keeps the text from ending at its leading zero byte. The space after
    // \xff also ends the hex escape, which would otherwise take in the b.
    Write("blob.bin", std::string("\x00\x01\x02\xff binary", 11));
    Write("none.dat", "");
  }
};

}  // namespace

TEST_F(MasTool, PackListAndExtractRoundTrip) {
  for (bool compress : {false, true}) {
    const std::string archive = P(compress ? "packed.mas" : "plain.mas");
    ASSERT_EQ(Tool(std::string("mas pack ") + (compress ? "--compress " : "") + archive + " " + P("Table.txt") + " " +
                   P("blob.bin") + " " + P("none.dat")),
              0)
        << err;
    const std::string header = ReadFileText(archive).substr(0, 12);
    // The signature is 11 characters and a zero byte; the length 12 keeps that zero in the
    // comparison.
    EXPECT_EQ(header, std::string("VORTELMAS10\0", 12));

    ASSERT_EQ(Tool("mas list " + archive), 0) << err;
    const size_t tableSize = fs::file_size(P("Table.txt"));
    MasFile reader;  // the engine's reader agrees with the listing
    ASSERT_EQ(reader.Open(archive.c_str()), 0);
    ASSERT_EQ(reader.EntryCount(), 3);
    std::string expected;
    for (int i = 0; i < 3; i++) {
      const MasEntry *e = reader.GetEntry(i);
      expected += std::string(e->name) + "\t" + std::to_string(e->size) + "\t" + std::to_string(e->storedSize) + "\n";
    }
    EXPECT_EQ(out, expected);
    // rfind with position 0 can match only at the start, so this tests a prefix: the first file
    // packed is the first one listed.
    EXPECT_EQ(out.rfind("Table.txt\t" + std::to_string(tableSize) + "\t", 0), 0u);
    if (compress) {
      // For the 8290-byte table the limit is 2072 bytes, so an entry merely stored as it is would
      // fail here.
      EXPECT_LT(reader.GetEntry(0)->storedSize, tableSize / 4);
    } else {
      EXPECT_EQ(reader.GetEntry(0)->storedSize, tableSize);
    }

    // The arguments after the archive are pairs of entry name and output path. TABLE.TXT finds the
    // entry packed as Table.txt, so the lookup ignores case.
    ASSERT_EQ(Tool("mas extract " + archive + " TABLE.TXT " + P("t.out") + " blob.bin " + P("b.out") +
                   " none.dat " + P("n.out")),
              0)
        << err;
    EXPECT_EQ(Read("t.out"), Read("Table.txt"));
    EXPECT_EQ(Read("b.out"), Read("blob.bin"));
    // An empty entry must still produce its file; existence is checked first because file_size
    // throws on a missing path.
    EXPECT_TRUE(Exists("n.out"));
    EXPECT_EQ(fs::file_size(P("n.out")), 0u);
  }
}

TEST_F(MasTool, DamagedCompressedEntryFailsAndTheNextStillExtracts) {
  const std::string archive = P("damaged.mas");
  ASSERT_EQ(Tool("mas pack --compress " + archive + " " + P("Table.txt") + " " + P("blob.bin")), 0) << err;
  uint32_t at = 0, stored = 0;
  {
    MasFile reader;
    ASSERT_EQ(reader.Open(archive.c_str()), 0);
    // An entry's offset counts from the start of the data area, so dataOffset is added to get a
    // position in the whole file.
    at = reader.dataOffset + reader.GetEntry(0)->offset;
    stored = reader.GetEntry(0)->storedSize;
  }
  std::string bytes = ReadFileText(archive);
  // Every seventh stored byte is changed, from the third on; XOR with a nonzero value alters each
  // byte it touches. The length, the directory and the bytes of blob.bin stay as they were, so
  // only the first entry is damaged.
  for (uint32_t i = at + 2; i < at + stored; i += 7) bytes[i] = (char)(bytes[i] ^ 0x5A);
  ASSERT_TRUE(WriteFileText(archive, bytes));

  std::string upper = archive;
  // The expected message quotes the archive's path in upper case but the entry name as typed. The
  // cast keeps toupper from being given a negative value.
  for (char &c : upper) c = (char)toupper((unsigned char)c);
  // One failed entry makes the exit code 1, yet the pairs after it are still worked through, as
  // the last check shows.
  EXPECT_EQ(Tool("mas extract " + archive + " table.txt " + P("t.out") + " blob.bin " + P("b.out")), 1);
  EXPECT_NE(err.find("Error decompressing file table.txt from MAS file " + upper), std::string::npos) << err;
  EXPECT_FALSE(Exists("t.out"));
  EXPECT_EQ(Read("b.out"), Read("blob.bin"));
}

TEST_F(MasTool, BadRequestsGiveClearErrors) {
  EXPECT_EQ(Tool("mas list " + P("missing.mas")), 1);
  EXPECT_NE(err.find("Could not locate MAS file"), std::string::npos) << err;

  Write("notmas.mas", "just some text, not an archive");
  EXPECT_EQ(Tool("mas list " + P("notmas.mas")), 1);
  EXPECT_NE(err.find("Wrong MAS file version for"), std::string::npos) << err;

  ASSERT_EQ(Tool("mas pack " + P("a.mas") + " " + P("blob.bin")), 0);
  EXPECT_EQ(Tool("mas extract " + P("a.mas") + " other.bin " + P("o.out")), 1);
  EXPECT_NE(err.find("Could not locate other.bin in MAS file"), std::string::npos) << err;

  EXPECT_EQ(Tool("mas pack " + P("b.mas")), 1);  // no files
  EXPECT_NE(err.find("usage"), std::string::npos);
  EXPECT_EQ(Tool("mas extract " + P("a.mas") + " blob.bin"), 1);  // a name without output
  EXPECT_EQ(Tool("mas pack " + P("c.mas") + " " + P("nosuch.txt")), 1);
  EXPECT_NE(err.find("cannot read"), std::string::npos);

  fs::create_directories(P("sub"));
  // The two paths differ, but entries are named without their folder and compared without case, so
  // both files would become the same entry.
  Write("sub/BLOB.BIN", "other");
  EXPECT_EQ(Tool("mas pack " + P("d.mas") + " " + P("blob.bin") + " " + P("sub/BLOB.BIN")), 1);
  EXPECT_NE(err.find("same entry name"), std::string::npos) << err;
  // The refused pack must leave no archive behind.
  EXPECT_FALSE(Exists("d.mas"));
}

// Archives whose names differ only in case: the one spelt as given is listed, and a path
// through a folder is found even when a sibling folder in another case lacks it.
TEST_F(MasTool, NamesSpeltAsGivenAndEveryFolderTried) {
  // (Made under other names: the program itself takes names that differ in case as one.)
  ASSERT_EQ(Tool("mas pack " + P("a.mas") + " " + P("Table.txt")), 0) << err;
  ASSERT_EQ(Tool("mas pack " + P("b.mas") + " " + P("blob.bin")), 0) << err;
  fs::rename(P("a.mas"), P("lower.mas"));
  fs::rename(P("b.mas"), P("LOWER.MAS"));
  ASSERT_EQ(Tool("mas list " + P("lower.mas")), 0) << err;
  // The first entry tells the two archives apart: lower.mas holds Table.txt and LOWER.MAS holds
  // blob.bin.
  EXPECT_EQ(out.rfind("Table.txt\t", 0), 0u) << out;
  ASSERT_EQ(Tool("mas list " + P("LOWER.MAS")), 0) << err;
  EXPECT_EQ(out.rfind("blob.bin\t", 0), 0u) << out;

  fs::create_directories(P("SUB"));
  fs::create_directories(P("Sub"));
  ASSERT_EQ(Tool("mas pack " + P("Sub/x.mas") + " " + P("blob.bin")), 0) << err;
  // The archive is only in Sub. The second name spells the empty folder SUB exactly, and the third
  // matches neither folder nor file as spelt.
  for (const char *name : {"Sub/x.mas", "SUB/x.mas", "sub/X.MAS"}) {
    EXPECT_EQ(Tool("mas list " + P(name)), 0) << name << ": " << err;
    EXPECT_EQ(out.rfind("blob.bin\t", 0), 0u) << name;
  }
}

// Entry names are the archive's, not ours: printed with control characters (and bytes that are
// not well-formed UTF-8) escaped, they can neither steer the terminal nor forge a line.
TEST_F(MasTool, HostileEntryNamesArePrintedEscaped) {
  auto word = [](uint32_t v) {
    std::string w(4, 0);
    // The low byte goes first, so word(5) becomes 05 00 00 00.
    for (int i = 0; i < 4; ++i) w[i] = (char)(v >> (8 * i));
    return w;
  };
  // The third name holds a control character in well-formed UTF-8 and the fourth a lone byte that
  // is not well-formed; both are escaped. The last is an ordinary accented letter and must come
  // out unchanged.
  const std::string names[] = {"\x1b[31mred\x1b[0m", "fake\nforged.txt\t1\t1", std::string("c1\xc2\x9b") + "x",
                               std::string("lone\x9b"), std::string("caf\xc3\xa9.txt")};
  // The second word is the entry count and must equal the number of names above.
  std::string archive = std::string("VORTELMAS10\0", 12) + word(0) + word(5) + word(0);
  for (const std::string &n : names) {
    std::string record = word(0) + word(0) + word(0) + word(0) + n;
    // A record is 256 bytes: four words, then the name padded with zeros. All four words are zero,
    // so the entries have no data and none follows the records.
    record.resize(256, '\0');
    archive += record;
  }
  Write("hostile.mas", archive);
  ASSERT_EQ(Tool("mas list " + P("hostile.mas")), 0) << err;
  EXPECT_EQ(out,
            "\\x1B[31mred\\x1B[0m\t0\t0\n"
            "fake\\x0Aforged.txt\\x091\\x091\t0\t0\n"
            "c1\\xC2\\x9Bx\t0\t0\n"
            "lone\\x9B\t0\t0\n"
            "caf\xc3\xa9.txt\t0\t0\n");
  // Error messages that quote a name are escaped the same way.
  EXPECT_EQ(Tool("mas extract " + P("hostile.mas") + " \"$(printf '\\033[2J')\" " + P("o.out")), 1);
  // The shell's printf has turned \033 into a real escape byte before the tool starts, so the name
  // it was given did contain one.
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
  EXPECT_NE(err.find("\\x1B[2J"), std::string::npos) << err;
}

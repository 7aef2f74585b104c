/*
 * Tests the MAS archive reader and writer on files in a scratch folder. Intact archives come from
 * WriteMasFile and go back through MasFile, while odd or damaged ones are assembled by
 * BuildArchive and saved by Write. A wrong magic or directory must make Open fail, but a bad entry
 * must fail only its own read and leave the others readable. The reasons are compared through the
 * engine's last-error text, which has to be fetched before another failure replaces it.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "tests/scratch_test.h"

namespace fs = std::filesystem;

namespace {

std::string LastMasMessage(int *code = nullptr) {
  char msg[ENGINE_ERROR_SIZE];
  Engine::GetLastError(code, msg, sizeof msg);
  return msg;
}

// Writes the low byte first whatever the host's byte order, so 0x1234 becomes 34 12 00 00. The
// string must already reach at + 4 bytes.
void Put32(std::string &s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) s[at + i] = (char)(v >> (8 * i));
}

// An archive built byte by byte, so that tests can damage any part of it.
struct RawEntry {
  std::string name;  // written into the 236-byte field as is (may fill it without terminator)
  std::string stored;
  uint32_t flags = 0;
  uint32_t size = 0;  // 0: the stored size
  int64_t offset = -1;  // -1: packed one after another
};

// Lays out the header, then the records, then the data. Offsets count from the start of the data,
// not of the file: entries storing "one" and "two" get 0 and 3. A countOverride changes only the
// count in the header, not the records written; 0 means the real count.
std::string BuildArchive(const std::vector<RawEntry> &entries, uint32_t countOverride = 0) {
  std::string s(MAS_HEADER_SIZE, '\0');
  memcpy(&s[0], MAS_MAGIC, sizeof MAS_MAGIC);
  Put32(s, 12, 0x1234);
  Put32(s, 16, countOverride ? countOverride : (uint32_t)entries.size());
  std::string data;
  for (const RawEntry &e : entries) {
    std::string rec(MAS_ENTRY_SIZE, '\0');
    Put32(rec, 0, e.flags);
    Put32(rec, 4, e.offset >= 0 ? (uint32_t)e.offset : (uint32_t)data.size());
    Put32(rec, 8, e.size ? e.size : (uint32_t)e.stored.size());
    Put32(rec, 12, (uint32_t)e.stored.size());
    // The record is zero-filled, so a shorter name ends up terminated, while one that fills the
    // field does not.
    memcpy(&rec[16], e.name.data(), std::min(e.name.size(), (size_t)MAS_NAME_SIZE));
    s += rec;
    data += e.stored;
  }
  return s + data;
}

std::string Deflate(const std::string &text) {
  // The buffer starts at the worst-case size; compress puts the real length in n, and the resize
  // drops the rest so that the stored size covers the stream alone.
  uLongf n = compressBound(text.size());
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef *>(&out[0]), &n, reinterpret_cast<const Bytef *>(text.data()), text.size());
  out.resize(n);
  return out;
}

class MasTest : public ScratchFolderTest {
protected:
  std::string Write(const char *name, const std::string &bytes) {
    // The temporary stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before a test opens it.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
  // Turns a failed read into "<null>", which keeps it distinct from an empty file's "". The block
  // belongs to the caller and is deleted here.
  std::string Read(MasFile &m, const char *name) {
    FileBlock *b = m.ReadFile(name);
    if (!b) return "<null>";
    std::string s(reinterpret_cast<char *>(b->data), b->size);
    EXPECT_EQ(b->data[b->size], 0);  // always terminated for text readers
    delete b;
    return s;
  }
};

}  // namespace

TEST_F(MasTest, RoundTripPlainAndCompressed) {
  std::string big;
  for (int i = 0; i < 5000; i++) big += "line " + std::to_string(i) + "\n";
  const std::string small = "tiny";
  for (bool compress : {false, true}) {
    // The first item carries folders, of which the archive keeps none: its entry is named just
    // "Big.TXT".
    const MasPackItem items[] = {
        {"some\\folder\\Big.TXT", big.data(), (uint32_t)big.size()},
        {"small.bin", small.data(), (uint32_t)small.size()},
        {"empty", "", 0},
    };
    const std::string path = (dir / "round.mas").string();
    ASSERT_EQ(WriteMasFile(path.c_str(), items, 3, compress), 0);
    MasFile m;
    ASSERT_EQ(m.Open(path.c_str()), 0);
    EXPECT_EQ(m.EntryCount(), 3);
    // The data begins behind the 24-byte header and three 256-byte records, at 24 + 768 = 792.
    EXPECT_EQ(m.dataOffset, (uint32_t)(24 + 3 * 256));
    const MasEntry *e = m.GetEntry(0);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "Big.TXT");
    EXPECT_EQ(e->size, big.size());
    EXPECT_EQ((e->flags & MAS_ENTRY_COMPRESSED) != 0, compress);
    if (compress) {
      // The numbered lines add up to 48890 bytes, so the compressed form has to stay below 12222.
      EXPECT_LT(e->storedSize, e->size / 4);
    }
    EXPECT_EQ(m.GetEntry(3), nullptr);
    EXPECT_EQ(m.GetEntry(-1), nullptr);
    EXPECT_EQ(Read(m, "BIG.txt"), big);
    // Neither the drive nor the folder was ever packed; only the last part of the name counts.
    EXPECT_EQ(Read(m, "X:\\ANY\\SMALL.BIN"), small);
    EXPECT_EQ(Read(m, "empty"), "");
    EXPECT_EQ(Read(m, "big.txt"), big);  // each read is a fresh copy
  }
}

TEST_F(MasTest, LookupDropsFoldersIgnoresCaseAndTakesTheFirst) {
  const std::string path = Write("dup.mas", BuildArchive({{"car.dds", "one"}, {"CAR.DDS", "two"}, {"x", "3"}}));
  MasFile m;
  ASSERT_EQ(m.Open(path.c_str()), 0);
  EXPECT_EQ(m.Locate("TEXTURES\\CAR.DDS"), 0);
  EXPECT_EQ(m.current, 0);
  EXPECT_EQ(Read(m, "textures\\car.dds"), "one");
  // The extension is part of the name, so "CAR" does not match "car.dds".
  EXPECT_EQ(m.Locate("CAR"), ENGINE_NOT_FOUND);
  // Messages quote the entry name as asked for but the archive path in upper case. The cast is
  // needed because toupper is undefined for negative char values.
  std::string upperPath = path;
  for (char &c : upperPath) c = (char)toupper((unsigned char)c);
  EXPECT_EQ(LastMasMessage(), "Could not locate CAR in MAS file " + upperPath);
  EXPECT_EQ(Read(m, "nothere"), "<null>");
  EXPECT_EQ(LastMasMessage(), "Could not locate nothere in MAS file " + upperPath);
}

TEST_F(MasTest, EmptyArchiveOpensAndFindsNothing) {
  const std::string path = Write("empty.mas", BuildArchive({}));
  MasFile m;
  ASSERT_EQ(m.Open(path.c_str()), 0);
  EXPECT_EQ(m.EntryCount(), 0);
  EXPECT_EQ(m.Locate("anything"), ENGINE_NOT_FOUND);
  m.Close();
  EXPECT_EQ(m.Locate("anything"), ENGINE_NOT_FOUND);  // a closed archive holds nothing
}

TEST_F(MasTest, HostileArchivesAreRefused) {
  const std::string good = BuildArchive({{"a.txt", "hello"}});
  std::string badMagic = good;
  badMagic[11] = 'X';  // the twelfth byte must be the terminator
  // The intact file has 24 + 256 + 5 = 285 bytes. Cut to 8 it ends inside the magic, to 20 inside
  // the header, and to 124 inside the first record. The last two keep all their bytes but claim
  // too many entries: a count of 2 alone would need 24 + 512 = 536 bytes.
  struct Case {
    const char *file;
    std::string bytes;
    std::string message;  // with %s for the upper-cased path
  } cases[] = {
      {"magic.mas", badMagic, "Wrong MAS file version for %s"},
      {"short.mas", good.substr(0, 8), "Wrong MAS file version for %s"},
      {"header.mas", good.substr(0, 20), "Damaged directory in MAS file %s"},
      {"cut.mas", good.substr(0, 24 + 100), "Damaged directory in MAS file %s"},
      {"huge.mas", BuildArchive({{"a.txt", "hello"}}, 0xFFFFFFFFu), "Damaged directory in MAS file %s"},
      {"many.mas", BuildArchive({{"a.txt", "hello"}}, 2), "Damaged directory in MAS file %s"},
  };
  for (const Case &c : cases) {
    const std::string path = Write(c.file, c.bytes);
    std::string upper = path;
    for (char &ch : upper) ch = (char)toupper((unsigned char)ch);
    std::string want = c.message;
    want.replace(want.find("%s"), 2, upper);
    MasFile m;
    int code = 0;
    EXPECT_EQ(m.Open(path.c_str()), ENGINE_FAILURE) << c.file;
    EXPECT_EQ(LastMasMessage(&code), want);
    EXPECT_EQ(code, ENGINE_FAILURE);
    // A refused archive must leave the object as empty as if nothing had been opened.
    EXPECT_EQ(m.file, nullptr);
    EXPECT_EQ(m.EntryCount(), 0);
  }

  MasFile m;
  EXPECT_EQ(m.Open(""), ENGINE_FAILURE);
  EXPECT_EQ(LastMasMessage(), "Invalid MAS file name for ");
  const std::string longName(300, 'L');
  EXPECT_EQ(m.Open(longName.c_str()), ENGINE_FAILURE);
  EXPECT_EQ(LastMasMessage(), "Invalid MAS file name for " + longName);
  int code = 0;
  // A missing file has its own code, so callers can tell it from a damaged one.
  EXPECT_EQ(m.Open((dir / "absent.mas").string().c_str()), ENGINE_NOT_FOUND);
  // Searching backwards from position 0 can match only there, which makes this a starts-with test;
  // the path that follows is not compared.
  EXPECT_EQ(LastMasMessage(&code).rfind("Could not locate MAS file ", 0), 0u);
  EXPECT_EQ(code, ENGINE_NOT_FOUND);
}

TEST_F(MasTest, UnterminatedNamesStayInsideTheirField) {
  const std::string full(MAS_NAME_SIZE, 'N');  // fills the field, no terminator
  RawEntry e{full, "payload"};
  std::string bytes = BuildArchive({e, {"next.txt", "after"}});
  const std::string path = Write("names.mas", bytes);
  MasFile m;
  ASSERT_EQ(m.Open(path.c_str()), 0);
  // A longer result would mean that the name runs on into whatever follows its field.
  EXPECT_EQ(strlen(m.GetEntry(0)->name), (size_t)MAS_NAME_SIZE);
  EXPECT_EQ(Read(m, full.c_str()), "payload");
  EXPECT_EQ(Read(m, "next.txt"), "after");
}

TEST_F(MasTest, EntriesPointingOutsideTheFileAreRefused) {
  RawEntry past{"past.txt", "abc"};
  // Counted from the data start at 24 + 5 * 256 = 1304, this points to byte 2304, past the end of
  // the file.
  past.offset = 1000;
  RawEntry claims{"claims.txt", "abc"};
  claims.size = 0xFFFFFFF0u;  // plain entry larger than the file
  // The stream is sound and holds three bytes, but the entry claims almost 4 GiB.
  RawEntry bomb{"bomb.bin", Deflate("xyz"), MAS_ENTRY_COMPRESSED, 0xFFFFFFF0u};
  RawEntry packedPast{"packed.bin", Deflate("xyz"), MAS_ENTRY_COMPRESSED, 3};
  packedPast.offset = 5000;
  const std::string path =
      Write("outside.mas", BuildArchive({past, claims, bomb, packedPast, {"fine.txt", "still readable"}}));
  std::string upper = path;
  for (char &ch : upper) ch = (char)toupper((unsigned char)ch);
  MasFile m;
  // Open succeeds because the directory itself is whole; the entries' offsets and sizes come to
  // light only when each is read.
  ASSERT_EQ(m.Open(path.c_str()), 0);
  EXPECT_EQ(Read(m, "past.txt"), "<null>");
  EXPECT_EQ(LastMasMessage(), "Error reading file past.txt from MAS file " + upper);
  EXPECT_EQ(Read(m, "claims.txt"), "<null>");
  EXPECT_EQ(LastMasMessage(), "Error reading file claims.txt from MAS file " + upper);
  EXPECT_EQ(Read(m, "bomb.bin"), "<null>");
  EXPECT_EQ(LastMasMessage(), "Error decompressing file bomb.bin from MAS file " + upper);
  EXPECT_EQ(Read(m, "packed.bin"), "<null>");
  EXPECT_EQ(LastMasMessage(), "Error reading compressed file packed.bin from MAS file " + upper);
  EXPECT_EQ(Read(m, "fine.txt"), "still readable");
}

TEST_F(MasTest, DamagedCompressedEntryLeavesTheArchiveUsable) {
  std::string packed = Deflate(std::string(2000, 'z'));
  std::string broken = packed;
  // Flipping bits with an exclusive or changes the byte whatever its value was, which a fixed
  // replacement could not promise.
  broken[broken.size() / 2] ^= 0x55;
  broken[broken.size() - 1] ^= 0x55;  // the checksum fails even if the stream still parses
  RawEntry bad{"bad.bin", broken, MAS_ENTRY_COMPRESSED, 2000};
  // A stream that ends early is refused too, since the block would otherwise hold seven bytes that
  // never came from the archive.
  RawEntry shortOut{"short.bin", Deflate("abc"), MAS_ENTRY_COMPRESSED, 10};  // inflates to 3, not 10
  RawEntry good{"good.bin", packed, MAS_ENTRY_COMPRESSED, 2000};
  const std::string path = Write("damaged.mas", BuildArchive({bad, shortOut, good}));
  std::string upper = path;
  for (char &ch : upper) ch = (char)toupper((unsigned char)ch);
  MasFile m;
  ASSERT_EQ(m.Open(path.c_str()), 0);
  int code = 0;
  EXPECT_EQ(Read(m, "bad.bin"), "<null>");
  EXPECT_EQ(LastMasMessage(&code), "Error decompressing file bad.bin from MAS file " + upper);
  EXPECT_EQ(code, ENGINE_FAILURE);
  EXPECT_EQ(Read(m, "short.bin"), "<null>");
  EXPECT_EQ(LastMasMessage(), "Error decompressing file short.bin from MAS file " + upper);
  // Read after both failures, to show that they leave nothing behind that spoils the next entry.
  EXPECT_EQ(Read(m, "good.bin"), std::string(2000, 'z'));
}

TEST_F(MasTest, WriterRefusesBadNames) {
  // Dropping the folder leaves an empty name.
  const MasPackItem noName = {"folder\\", "x", 1};
  EXPECT_EQ(WriteMasFile((dir / "w.mas").string().c_str(), &noName, 1, false), ENGINE_FAILURE);
  // The writer refuses a name that fills the whole field, although the reader accepts one.
  const std::string tooLong(MAS_NAME_SIZE, 'n');
  const MasPackItem longName = {tooLong.c_str(), "x", 1};
  EXPECT_EQ(WriteMasFile((dir / "w.mas").string().c_str(), &longName, 1, false), ENGINE_FAILURE);
  EXPECT_EQ(LastMasMessage(), "Invalid MAS entry name " + tooLong);
  // Neither refusal may leave a file behind.
  EXPECT_FALSE(fs::exists(dir / "w.mas"));
  const MasPackItem ok = {"fine", "x", 1};
  EXPECT_EQ(WriteMasFile((dir / "no" / "such" / "dir.mas").string().c_str(), &ok, 1, false), ENGINE_FAILURE);
  EXPECT_EQ(LastMasMessage().rfind("Could not create MAS file ", 0), 0u);
}

TEST_F(MasTest, ConstructionClearsTheLastError) {
  // The last error outlives the objects that set it, and constructing a MasFile wipes it, so a
  // message must be fetched before another archive object is made.
  SetEngineError(-1, "left over");
  MasFile m;
  EXPECT_EQ(LastMasMessage(), "");
}

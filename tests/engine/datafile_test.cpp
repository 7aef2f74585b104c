/*
 * Tests DataFile, which puts one interface over plain, gzip and in-memory files, and the key
 * reader, checksum and name handling that work with it. A typical test writes through one opening,
 * closes it, then reads back through another or compares the raw bytes on disk. Written files
 * start with a 45-byte header, and positions count from the file's first byte, so data begins at
 * 45. Disk files mostly live in a folder made for each test, while memory files sit in the global
 * memFiles, which the fixture empties around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/datafile.h"
#include "engine/filehelp.h"
#include "engine/keyreader.h"
#include "tests/scratch_test.h"

namespace fs = std::filesystem;

namespace {

// Writes bytes as they are, with no data file header. A failed assertion leaves only this helper;
// the calling test goes on.
void Spit(const fs::path &p, const std::string &bytes) { ASSERT_TRUE(WriteFileText(p, bytes)); }

class DataFileTest : public ScratchFolderTest {
protected:
  // memFiles is shared by the whole process, so a memory file left by an earlier test could
  // otherwise be found, or counted, by this one.
  void SetUp() override {
    ScratchFolderTest::SetUp();
    memFiles.Clear();
  }
  void TearDown() override {
    ScratchFolderTest::TearDown();
    memFiles.Clear();
  }
  // Returns a new string, so c_str() on an unnamed result is good only until the end of that
  // statement.
  std::string Path(const char *name) { return (dir / name).string(); }
};

// The 45 header bytes of a file written with the given fields.
std::string Header(char mode, const char *version, char flag, uint32_t cipher, uint32_t key, uint32_t kind) {
  // Layout: signature at 0, mode at 6 ('a' text, 'b' binary), version at 7, flag at 12 ('f' for 0,
  // 'b' for 1), fixed text at 13, the three numbers at 30, 34 and 38, and the closing mark at 42.
  // The total is 45 only if the version has exactly five characters.
  std::string h = std::string("//[[qZ") + mode + version + flag + "ZEK_DATA_FILE_v1.";
  // Numbers are stored low byte first: 0x01020304 becomes 04 03 02 01.
  for (uint32_t v : {cipher, key, kind})
    for (int i = 0; i < 4; ++i) h += (char)((v >> (8 * i)) & 0xff);
  return h + "]]\n";
}

}  // namespace

TEST_F(DataFileTest, HeaderBytesAreExact) {
  std::string path = Path("plain.dat");
  {
    DataFile f;
    ASSERT_TRUE(f.OpenWrite(path.c_str(), DATAFILE_PLAIN, 0, false, false));
    EXPECT_EQ(f.dataStart, kDataFileHeaderSize);
    EXPECT_EQ(f.Write("data", 4), 4);
    EXPECT_TRUE(f.Close());
    // A second Close reports false, as nothing is open any more.
    EXPECT_FALSE(f.Close());
  }
  EXPECT_EQ(ReadFileText(path), Header('b', "1.000", 'f', 0, 0, 0) + "data");

  // Text mode, recorded kind and the cipher fields; lines end in a bare line feed.
  {
    DataFile f;
    // Both fields are set before the open, which is when the header takes them.
    f.cipherId = 0x01020304;
    f.keyField = 0xA1B2C3D4;
    ASSERT_TRUE(f.OpenWrite(path.c_str(), DATAFILE_PLAIN, 1, false, true));
    EXPECT_TRUE(f.Printf("Laps=%d\n", 12));
    f.Close();
  }
  std::string expect = Header('a', "1.000", 'f', 0x01020304, 0xA1B2C3D4, 0) + "Laps=12\n";
  EXPECT_EQ(ReadFileText(path), expect);

  DataFile r;
  // Opened with text flag 0 although the file was written as text: the header's mode letter wins
  // over the argument.
  ASSERT_TRUE(r.OpenRead(path.c_str(), 0));
  EXPECT_TRUE(r.IsReading());
  EXPECT_EQ(r.headerFound, 1);
  EXPECT_EQ(r.dataStart, 45);
  EXPECT_EQ(r.textFlag, 1);  // taken from the header
  EXPECT_EQ(r.cipherId, 0x01020304u);
  EXPECT_EQ(r.keyField, 0xA1B2C3D4u);
  EXPECT_STREQ(r.version, "1.000");
  char line[64];
  ASSERT_NE(r.ReadLine(line, sizeof line), nullptr);
  EXPECT_STREQ(line, "Laps=12\n");
  EXPECT_EQ(r.ReadLine(line, sizeof line), nullptr);
  EXPECT_TRUE(r.Rewind());
  // Rewind goes to the first data byte, behind the header, not to byte 0.
  EXPECT_EQ(r.Tell(), 45);
}

TEST_F(DataFileTest, RecordedKindVersionAndFlagSurviveAndResetClearsThem) {
  std::string path = Path("kind.dat");
  DataFile f;
  SafeCopy(f.version, "2.500");
  f.flag = 1;
  // The last argument asks for the kind to be recorded in the header. The HeaderBytesAreExact file
  // records plain, which is 0, so only a gzip kind shows the difference.
  ASSERT_TRUE(f.OpenWrite(path.c_str(), DATAFILE_GZIP9, 0, false, true));
  f.Close();
  DataFile r;
  ASSERT_TRUE(r.OpenRead(path.c_str(), 0));
  EXPECT_STREQ(r.version, "2.500");
  EXPECT_EQ(r.flag, 1);
  EXPECT_EQ(r.recordedKind, (uint32_t)DATAFILE_GZIP9);
  // Writing on the same object keeps what the header read said.
  std::string copy = Path("copy.dat");
  ASSERT_TRUE(r.OpenWrite(copy.c_str(), DATAFILE_PLAIN, 0, false, false));
  r.Close();
  // The copy is a plain file and its open did not ask to record a kind, yet the header still says
  // GZIP9: the value read from the first file stays in the object.
  EXPECT_EQ(ReadFileText(copy), Header('b', "2.500", 'b', 0, 0, DATAFILE_GZIP9));
  r.Reset();
  EXPECT_FALSE(r.IsOpen());
  EXPECT_STREQ(r.version, "1.000");
  EXPECT_EQ(r.flag, 0);
  EXPECT_EQ(r.recordedKind, (uint32_t)DATAFILE_GZIP9);  // kept by Reset
  EXPECT_STREQ(r.name.Get(), "");
}

TEST_F(DataFileTest, EveryBackEndRoundTrips) {
  struct Case {
    const char *name;
    int kind;
  } cases[] = {
      {"plain.dat", DATAFILE_PLAIN}, {"gz1.dat", DATAFILE_GZIP1}, {"gz4.dat", DATAFILE_GZIP4},
      {"gz7.dat", DATAFILE_GZIP7},   {"gz9.dat", DATAFILE_GZIP9}, {"?|replay", DATAFILE_PLAIN},
  };
  std::string blob(10000, 0);
  // The i / 300 term shifts the pattern, so it does not simply repeat every 256 bytes. Zeros and
  // line feeds occur in it, which Read must pass through untouched.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = (char)(i * 7 + i / 300);
  for (const Case &c : cases) {
    // Names starting with "?" belong to memory files and must not get a folder in front.
    std::string path = c.name[0] == '?' ? c.name : Path(c.name);
    {
      DataFile f;
      ASSERT_TRUE(f.OpenWrite(path.c_str(), c.kind, 0, true, false)) << c.name;
      // The name decides before the kind does: a "?|" name gives a memory file whatever kind is
      // asked for.
      EXPECT_EQ(f.kind, c.name[0] == '?' ? DATAFILE_MEMORY : c.kind);
      EXPECT_TRUE(f.WriteString("first line\n"));
      EXPECT_TRUE(f.Printf("second %s %d\n", "line", 2));
      EXPECT_EQ(f.Write(blob.data(), (int)blob.size()), (int)blob.size());
      EXPECT_TRUE(f.Close());
    }
    if (c.name[0] != '?') {
      std::string disk = ReadFileText(path);
      // 1f 8b is the gzip signature. It comes first on disk, so the 45-byte header lies inside the
      // compressed data.
      bool gz = disk.size() > 2 && (uint8_t)disk[0] == 0x1f && (uint8_t)disk[1] == 0x8b;
      EXPECT_EQ(gz, c.kind != DATAFILE_PLAIN) << c.name;
      if (c.kind == DATAFILE_GZIP1) {
        EXPECT_EQ(disk[8], 4);  // gzip's "fastest" mark
      }
      if (c.kind == DATAFILE_GZIP9) {
        EXPECT_EQ(disk[8], 2);  // gzip's "best" mark
      }
    }
    DataFile r;
    ASSERT_TRUE(r.OpenRead(path.c_str(), 0)) << c.name;
    EXPECT_EQ(r.headerFound, 1) << c.name;
    EXPECT_EQ(r.dataStart, 45) << c.name;
    char line[64];
    ASSERT_NE(r.ReadLine(line, sizeof line), nullptr);
    EXPECT_STREQ(line, "first line\n");
    ASSERT_NE(r.ReadLine(line, sizeof line), nullptr);
    EXPECT_STREQ(line, "second line 2\n");
    // Ten bytes more than were written, so a read running past the end would show in the count.
    std::string back(blob.size() + 10, 0);
    EXPECT_EQ(r.Read(back.data(), (int)back.size()), (int)blob.size()) << c.name;
    back.resize(blob.size());
    EXPECT_EQ(back, blob) << c.name;
    EXPECT_EQ(r.Read(line, 1), 0);
    EXPECT_TRUE(r.Rewind());
    EXPECT_EQ(r.Tell(), 45);
    ASSERT_NE(r.ReadLine(line, 6), nullptr);  // at most size - 1 characters
    EXPECT_STREQ(line, "first");
    r.Close();
  }
}

TEST_F(DataFileTest, FilesWithoutTheHeaderReadFromTheirFirstByte) {
  struct Case {
    const char *bytes;
  } cases[] = {
      {"[General]\r\nLaps=3\r\n"},
      {"//[[qZa1.0"},          // the header text, cut short
      {"//[[qY rest\n"},       // almost the header text
      {""},
  };
  for (const Case &c : cases) {
    std::string path = Path("raw.txt");
    Spit(path, c.bytes);
    DataFile r;
    ASSERT_TRUE(r.OpenRead(path.c_str(), 1)) << c.bytes;
    EXPECT_EQ(r.headerFound, 0) << c.bytes;
    EXPECT_EQ(r.dataStart, 0) << c.bytes;
    std::string all;
    char line[64];
    while (r.ReadLine(line, sizeof line)) all += line;
    // The search for a header consumes bytes, so the open must return to byte 0 when none is
    // found. Otherwise the start of these texts would be missing. The carriage returns also come
    // back unchanged.
    EXPECT_EQ(all, c.bytes);
  }
  DataFile r;
  EXPECT_FALSE(r.OpenRead(Path("missing.txt").c_str(), 0));
  EXPECT_FALSE(r.IsOpen());
  EXPECT_FALSE(r.OpenRead(dir.string().c_str(), 0));  // a folder is not a file
}

TEST_F(DataFileTest, PositioningRules) {
  std::string plain = Path("p.dat"), gz = Path("g.dat");
  for (const std::string &p : {plain, gz}) {
    DataFile f;
    ASSERT_TRUE(f.OpenWrite(p.c_str(), p == plain ? DATAFILE_PLAIN : DATAFILE_GZIP7, 0, false, false));
    f.WriteString("0123456789");
    if (p == gz) {
      // A gzip file has no seek to its end, neither while writing nor, further down, while
      // reading.
      EXPECT_FALSE(f.SeekEnd());
    }
    f.Close();
  }
  DataFile f;
  ASSERT_TRUE(f.OpenWrite(plain.c_str(), DATAFILE_PLAIN, 0, false, false));
  f.WriteString("0123456789");
  EXPECT_TRUE(f.SeekEnd());
  EXPECT_EQ(f.Tell(), 55);
  // Return values differ by back end. On a plain file Seek gives the new position but Skip gives
  // 0; on gzip both give the position; on a memory file both give 0. From 47, skipping 2 reaches
  // 49, which is data byte 4.
  EXPECT_EQ(f.Seek(47), 47);
  EXPECT_EQ(f.Skip(2), 0);
  char c = 0;
  // A plain file opened for writing can be read through the same object.
  EXPECT_EQ(f.Read(&c, 1), 1);
  EXPECT_EQ(c, '4');
  f.Close();

  DataFile r;
  ASSERT_TRUE(r.OpenRead(gz.c_str(), 0));
  EXPECT_FALSE(r.SeekEnd());
  EXPECT_EQ(r.Seek(50), 50);
  EXPECT_EQ(r.Skip(3), 53);
  EXPECT_EQ(r.Read(&c, 1), 1);
  // 50 + 3 - 45 = 8, the index of this digit in the data.
  EXPECT_EQ(c, '8');
  EXPECT_EQ(r.Seek(-1), -1);
}

TEST_F(DataFileTest, MemoryFilesOpenOnceAtATime) {
  DataFile w1, reader, w2;
  ASSERT_TRUE(w1.OpenWrite("?|lap1", DATAFILE_PLAIN, 0, false, false));
  w1.WriteString("lap one\n");
  w1.Close();
  ASSERT_TRUE(reader.OpenRead("?|LAP1", 0));  // names compare without regard to case
  // A memory file serves one opening at a time, so while the reader holds it writers, appenders
  // and a second reader are all refused. Close releases it.
  EXPECT_FALSE(w2.OpenWrite("?|lap1", DATAFILE_PLAIN, 0, false, false));
  EXPECT_FALSE(w2.OpenAppend("?|lap1", DATAFILE_PLAIN, 0, false));
  DataFile reader2;
  EXPECT_FALSE(reader2.OpenRead("?|lap1", 0));
  reader.Close();

  ASSERT_TRUE(w2.OpenAppend("?|lap1", DATAFILE_PLAIN, 0, false));
  w2.WriteString("more\n");
  w2.Close();
  ASSERT_TRUE(reader.OpenRead("?|lap1", 0));
  char line[32];
  reader.ReadLine(line, sizeof line);
  EXPECT_STREQ(line, "lap one\n");
  // The appended line follows directly: appending to a file that has a header does not write
  // another.
  reader.ReadLine(line, sizeof line);
  EXPECT_STREQ(line, "more\n");
  reader.Close();

  ASSERT_TRUE(w2.OpenWrite("?|lap1", DATAFILE_GZIP9, 0, false, false));  // truncates; stays in memory
  EXPECT_EQ(w2.kind, DATAFILE_MEMORY);
  w2.Close();
  ASSERT_TRUE(reader.OpenRead("?|lap1", 0));
  EXPECT_EQ(reader.ReadLine(line, sizeof line), nullptr);  // only the header is left
  reader.Close();

  EXPECT_FALSE(reader.OpenRead("?|nothing", 0));
  ASSERT_TRUE(reader.OpenRead("?|lap1", 0));
  DeleteMemFile("?|lap1");  // in use: stays
  EXPECT_EQ(memFiles.files.Count(), 1);
  reader.Close();
  DeleteMemFile("?|lap1");
  EXPECT_EQ(memFiles.files.Count(), 0);
}

// Every stored byte is the data byte XOR the low byte of its place, whatever the pieces the
// bytes were written and read in (within a page, across pages, across a wrap of the low byte).
TEST_F(DataFileTest, MemoryFileStoresEachByteAgainstItsPlace) {
  std::string blob(9000, 0);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = (char)(i * 7 + 3);
  // The sizes cover single bytes, pieces that do not line up with pages, exactly one page, and
  // everything at once. Each size starts with a new MemFile, so no bytes carry over.
  for (int piece : {1, 3, 8, 13, 64, 4096, 9000}) {
    MemFile mf;
    for (int at = 0; at < (int)blob.size(); at += piece) {
      int n = std::min(piece, (int)blob.size() - at);
      ASSERT_EQ(mf.Write(blob.data() + at, n), n);
    }
    ASSERT_EQ(mf.size, 9000);
    for (int at = 0; at < 9000; ++at)
      ASSERT_EQ(mf.pages[at / MemFile::kPageSize][at % MemFile::kPageSize], (uint8_t)(blob[at] ^ (uint8_t)at))
          << piece << " " << at;
    std::string back(9000, 0);
    // Reading and writing share one position, which stands at 9000 after the writes.
    mf.position = 0;
    for (int at = 0; at < 9000; at += piece) {
      const int n = std::min(piece, 9000 - at);
      ASSERT_EQ(mf.Read(back.data() + at, n), n);
    }
    EXPECT_EQ(back, blob) << piece;
    // The 20 bytes have places 251 to 270, so the XOR value runs up to 255 and starts again at 0
    // after five bytes.
    mf.position = 251;  // a read starting just before a wrap of the low byte
    char part[20];
    ASSERT_EQ(mf.Read(part, sizeof part), 20);
    EXPECT_EQ(std::string(part, 20), blob.substr(251, 20)) << piece;
  }
}

TEST_F(DataFileTest, MemoryFilePagesAndClamping) {
  DataFile f;
  ASSERT_TRUE(f.OpenWrite("?|big", DATAFILE_PLAIN, 0, false, false));
  // The header takes 45 bytes, which makes the file exactly 5000 long: one full page of 4096 and
  // 904 bytes of a second.
  std::string blob(5000 - 45, 0);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = (char)(i % 251);
  f.Write(blob.data(), (int)blob.size());
  // The cast is valid only because a "?|" name always gets a memory stream.
  MemFile *mf = static_cast<MemFile *>(f.stream);
  EXPECT_EQ(mf->size, 5000);
  EXPECT_EQ(mf->pageCount, 2);
  // Byte i is kept XOR the low eight bits of i.
  EXPECT_EQ(mf->pages[1][100], (uint8_t)(blob[4096 + 100 - 45] ^ (uint8_t)(4096 + 100)));
  f.Close();

  DataFile r;
  ASSERT_TRUE(r.OpenRead("?|big", 0));
  // Seek may go in front of the data, so this read includes the header and stops at the size, 5000
  // of the 6000 bytes asked for.
  EXPECT_EQ(r.Seek(0), 0);
  std::string back(6000, 0);
  EXPECT_EQ(r.Read(back.data(), 6000), 5000);
  EXPECT_EQ(back.substr(45, blob.size()), blob);
  char line[16];
  EXPECT_EQ(r.ReadLine(line, sizeof line), nullptr);  // at the size

  // A read ending exactly at the size, inside one page, stops there.
  EXPECT_EQ(r.Seek(4990), 0);
  char tail[10];
  EXPECT_EQ(r.Read(tail, 10), 10);
  EXPECT_EQ(std::string(tail, 10), blob.substr(blob.size() - 10));
  EXPECT_EQ(r.Read(tail, 1), 0);

  // Skip is held between the data start and the size: too far back ends at 45, too far on at 5000.
  // Seek is also held at the size, but not at the data start.
  EXPECT_EQ(r.Skip(-100000), 0);
  EXPECT_EQ(r.Tell(), 45);  // the data start
  EXPECT_EQ(r.Skip(100000), 0);
  EXPECT_EQ(r.Tell(), 5000);
  EXPECT_EQ(r.Seek(9999), 0);
  EXPECT_EQ(r.Tell(), 5000);
  EXPECT_TRUE(r.Rewind());
  EXPECT_EQ(r.Tell(), 45);
  EXPECT_TRUE(r.SeekEnd());
  EXPECT_EQ(r.Tell(), 5000);
  r.Close();

  // Written again, the file holds only the new bytes: nothing of the old content shows.
  ASSERT_TRUE(f.OpenWrite("?|big", DATAFILE_PLAIN, 0, false, false));
  f.Write("short", 5);
  f.Close();
  ASSERT_TRUE(r.OpenRead("?|big", 0));
  EXPECT_TRUE(r.SeekEnd());
  EXPECT_EQ(r.Tell(), 50);
  EXPECT_EQ(r.Seek(45), 0);
  EXPECT_EQ(r.Read(back.data(), 6000), 5);
  EXPECT_EQ(back.substr(0, 5), "short");
  EXPECT_EQ(r.Seek(4990), 0);
  // The limit is the new size, 45 + 5, and not the 5000 bytes the file had before.
  EXPECT_EQ(r.Tell(), 50);
  r.Close();
}

TEST_F(DataFileTest, PrintfLimitForMemoryAndCompressedFiles) {
  std::string longText(3000, 'x');
  for (const std::string &name : {std::string("?|print"), Path("print.gz")}) {
    DataFile f;
    ASSERT_TRUE(f.OpenWrite(name.c_str(), DATAFILE_GZIP4, 0, false, false));
    EXPECT_FALSE(f.Printf("%s", longText.c_str()));  // cut at 2047 characters
    // Printing nothing also counts as a failure, and adds no byte.
    EXPECT_FALSE(f.Printf("%s", ""));
    EXPECT_TRUE(f.Printf("%d", 5));
    f.Close();
    DataFile r;
    ASSERT_TRUE(r.OpenRead(name.c_str(), 0));
    std::string back(4000, 0);
    // The refused print still left its first 2047 characters, so the digit printed afterwards is
    // byte 2047 and the total is 2048.
    EXPECT_EQ(r.Read(back.data(), 4000), 2048) << name;
    EXPECT_EQ(back[2047], '5');
  }
}

TEST_F(DataFileTest, AppendIsForPlainAndMemoryFiles) {
  std::string path = Path("log.txt");
  DataFile f;
  ASSERT_TRUE(f.OpenWrite(path.c_str(), DATAFILE_PLAIN, 1, false, false));
  f.WriteString("one\n");
  f.Close();
  ASSERT_TRUE(f.OpenAppend(path.c_str(), DATAFILE_PLAIN, 1, true));
  f.WriteString("two\n");
  f.Close();
  EXPECT_EQ(ReadFileText(path), Header('a', "1.000", 'f', 0, 0, 0) + "one\ntwo\n");
  EXPECT_FALSE(f.OpenAppend(Path("log.gz").c_str(), DATAFILE_GZIP7, 0, false));
  // The refusal comes before anything is created on disk.
  EXPECT_FALSE(fs::exists(Path("log.gz")));
}

TEST_F(DataFileTest, NamesAreEscapedOnDiskButNotTheFolderOutsideTheProgram) {
  // A folder outside the program whose name is a device name keeps working.
  fs::create_directories(dir / "aux" / "con");
  std::string name = (dir / "aux" / "con" / "What?.txt").string();
  DataFile f;
  ASSERT_TRUE(f.OpenWrite(name.c_str(), DATAFILE_PLAIN, 0, false, false));
  f.Close();
  // A character that is not allowed becomes "+~" and its hex code: "?" is 3f.
  EXPECT_TRUE(fs::exists(dir / "aux" / "con" / "What+~3f.txt"));
  EXPECT_EQ(f.name.Get(), (dir / "aux" / "con" / "What+~3f.txt").string());
  // The caller goes on using the unescaped name; reading escapes it in the same way and finds the
  // file.
  ASSERT_TRUE(f.OpenRead(name.c_str(), 0));
  EXPECT_EQ(f.headerFound, 1);
  f.Close();

  // Below the working folder the relative part is escaped, device names included.
  fs::path cwd = fs::current_path();
  std::string rel = "con.txt";
  ASSERT_TRUE(f.OpenWrite(rel.c_str(), DATAFILE_PLAIN, 0, false, false));
  f.Close();
  // For a device name the first letter is escaped, which is enough to make it a different name: c
  // is 63, and n in "nul" is 6e.
  EXPECT_TRUE(fs::exists(cwd / "+~63on.txt"));
  std::string abs = (cwd / "nul").string();
  // Read before it is written: the name must not reach a device, and no such file exists yet.
  ASSERT_TRUE(f.OpenRead(abs.c_str(), 0) == false);
  ASSERT_TRUE(f.OpenWrite(abs.c_str(), DATAFILE_PLAIN, 0, false, false));
  f.Close();
  EXPECT_TRUE(fs::exists(cwd / "+~6eul"));
  // These two lie in the working folder, which the fixture does not clean.
  fs::remove(cwd / "+~63on.txt");
  fs::remove(cwd / "+~6eul");

  // Backslash names of any case reach the file on disk.
  fs::create_directories(dir / "UserData" / "Log");
  Spit(dir / "UserData" / "Log" / "Trace.TXT", "hello\n");
  std::string mixed = dir.string() + "/userdata\\LOG\\trace.txt";
  ASSERT_TRUE(f.OpenRead(mixed.c_str(), 1));
  char line[16];
  EXPECT_STREQ(f.ReadLine(line, sizeof line), "hello\n");
}

TEST_F(DataFileTest, ReadOnlyFilesAreMadeWritableOnlyBelowTheWorkingFolder) {
  std::string outside = Path("locked.dat");
  Spit(outside, "keep");
  fs::permissions(outside, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  DataFile f;
  // The fourth argument allows a read-only file to be made writable. Outside the working folder it
  // has no effect: the open fails, and both content and permissions stay as they were.
  EXPECT_FALSE(f.OpenWrite(outside.c_str(), DATAFILE_PLAIN, 0, true, false));
  EXPECT_EQ(ReadFileText(outside), "keep");
  EXPECT_EQ(fs::status(outside).permissions() & fs::perms::owner_write, fs::perms::none);

  // A relative name, so the file lands in the working folder, where the write bit may be set
  // again.
  std::string inside = "zek_locked_test.dat";
  Spit(inside, "old");
  fs::permissions(inside, fs::perms::owner_write, fs::perm_options::remove);
  ASSERT_TRUE(f.OpenWrite(inside.c_str(), DATAFILE_PLAIN, 0, true, false));
  f.WriteString("new");
  f.Close();
  EXPECT_NE(fs::status(inside).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(ReadFileText(inside).substr(45), "new");
  fs::remove(inside);
}

TEST_F(DataFileTest, KeyReaderReadsLinesFromAFile) {
  std::string path = Path("Config.ini");
  // 310 characters with the key and quotes. ReadLine answers 1 for a line, -1 for one that is too
  // long and 0 at the end of the file.
  std::string longLine = "Comment=\"" + std::string(300, 'x') + "\"";
  Spit(path, "[General]\r\nLaps=(3)\r\n" + longLine + "\r\nName=\"Spa Night\"\nLast=1");
  DataFile f;
  ASSERT_TRUE(f.OpenRead(path.c_str(), 1));
  KeyReader kr;
  ASSERT_EQ(kr.ReadLine(f), 1);
  kr.ParseLine();
  EXPECT_STREQ(kr.line, "[GENERAL]");
  ASSERT_EQ(kr.ReadLine(f), 1);
  kr.ParseLine();
  int laps = 0;
  // The lookup ignores case and works on the line read and parsed last, so ReadLine and ParseLine
  // must come first.
  EXPECT_EQ(kr.GetInts("laps", &laps), 1);
  EXPECT_EQ(laps, 3);
  EXPECT_EQ(kr.ReadLine(f), -1);  // the over-long line is refused whole
  EXPECT_STREQ(kr.line, "");
  ASSERT_EQ(kr.ReadLine(f), 1);
  kr.ParseLine();
  char name[32];
  EXPECT_EQ(kr.GetString("NAME", name), 1);
  EXPECT_STREQ(name, "Spa Night");
  ASSERT_EQ(kr.ReadLine(f), 1);  // the last line has no line feed
  EXPECT_STREQ(kr.line, "Last=1");
  EXPECT_EQ(kr.ReadLine(f), 0);
}

// A gzip data file damaged on disk (cut short, its end missing, a flipped bit in the data, a
// wrong check sum or length) is an error of the read, never a short file; the undamaged file
// reads whole.
TEST_F(DataFileTest, DamagedCompressedFilesFailTheRead) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " holds " + std::to_string(i * 7919 % 1000) + "\n";
  const std::string path = Path("big.gen");
  {
    DataFile f;
    ASSERT_TRUE(f.OpenWrite(path.c_str(), DATAFILE_GZIP9, 1, false, false));
    ASSERT_TRUE(f.WriteString(text.c_str()));
    ASSERT_TRUE(f.Close());
  }
  const std::string good = ReadFileText(path);
  ASSERT_GT(good.size(), 1000u);
  std::string flipped = good, crc = good, length = good;
  flipped[good.size() / 2] ^= 0x10;
  // The trailer fills the last eight bytes, so size - 6 lies in the check sum and size - 2 in the
  // length. In both cases the packed data itself is undamaged and only the final comparison can
  // tell.
  crc[good.size() - 6] ^= 0x01;     // the trailer: 4 bytes of check sum, 4 of length
  length[good.size() - 2] ^= 0x01;
  struct Case {
    const char *what;
    std::string bytes;
    bool damaged;
  } cases[] = {
      {"whole", good, false},
      {"cut at half", good.substr(0, good.size() / 2), true},
      {"end missing", good.substr(0, good.size() - 8), true},
      {"bit flipped", flipped, true},
      {"check sum", crc, true},
      {"length", length, true},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(WriteFileText(path, c.bytes));
    for (bool byLines : {false, true}) {
      DataFile r;
      // Even a damaged file opens; the damage appears only when reading gets there.
      ASSERT_TRUE(r.OpenRead(path.c_str(), 1)) << c.what;
      std::string back;
      char block[1000];
      if (byLines) {
        while (r.ReadLine(block, sizeof block)) back += block;
      } else {
        for (int n; (n = r.Read(block, sizeof block)) > 0;) back.append(block, (size_t)n);
      }
      // Both loops end the same way at the end of the file and at damage. ReadFailed is what tells
      // a caller which one it was.
      EXPECT_EQ(r.ReadFailed(), c.damaged) << c.what;
      if (c.damaged) {
        EXPECT_NE(std::string(r.failReason).find("damaged compressed data"), std::string::npos) << r.failReason;
        EXPECT_EQ(r.Read(block, sizeof block), 0) << "nothing more after the damage";
      } else {
        EXPECT_TRUE(back == text);
      }
    }
    DataFile whole;
    ASSERT_TRUE(whole.OpenRead(path.c_str(), 1));
    EXPECT_TRUE(whole.IsCompressedStream());
    EXPECT_EQ(whole.CheckWhole(), !c.damaged) << c.what;
    uint32_t sum;
    EXPECT_EQ(FileChecksum(path.c_str(), 1, 2, &sum), !c.damaged) << c.what;
  }
}

// The probe that only asks whether a file can be read answers as the open itself does.
TEST_F(DataFileTest, CanOpenReadAnswersAsOpenReadDoes) {
  fs::create_directories(dir / "Cars" / "Folder.HDC");
  Spit(dir / "Cars" / "Plain.HDC", "Mass=600\n");
  Spit(dir / "Cars" / "What+~3f.eng", "x\n");
  {
    DataFile gz;
    ASSERT_TRUE(gz.OpenWrite(Path("Cars/packed.dat").c_str(), DATAFILE_GZIP4, 0, false, false));
    gz.WriteString("packed\n");
    ASSERT_TRUE(gz.Close());
  }
  // Opening a pipe for reading normally waits for a writer, and there is none. The pipe has to be
  // turned down by its type, or the test would hang instead of failing.
  ASSERT_EQ(mkfifo(Path("Cars/pipe").c_str(), 0600), 0);
  {
    DataFile mem;
    ASSERT_TRUE(mem.OpenWrite("?|setup1", DATAFILE_PLAIN, 0, false, false));
    mem.Close();
  }
  const std::string base = dir.string() + "/";
  const std::string names[] = {
      base + "Cars/Plain.HDC", base + "cars\\PLAIN.hdc", base + "Cars/What?.eng", base + "Cars/packed.dat",
      base + "Cars/Folder.HDC", base + "Cars/pipe", base + "Cars/Missing.HDC", "?|setup1", "?|SETUP1", "?|other", "",
  };
  // Entry i is the answer for names[i], so the two lists must stay in step.
  const bool readable[] = {true, true, true, true, false, false, false, true, true, false, false};
  for (size_t i = 0; i < sizeof readable / sizeof readable[0]; ++i) {
    DataFile f;
    EXPECT_EQ(f.OpenRead(names[i].c_str(), 0), readable[i]) << names[i];
    // Closed before the probe runs, since a memory file still open here would be reported as not
    // readable.
    f.Close();
    EXPECT_EQ(DataFile::CanOpenRead(names[i].c_str()), readable[i]) << names[i];
  }
  // A memory file being read is not free for another reader, and the probe leaves it free.
  DataFile reader;
  ASSERT_TRUE(reader.OpenRead("?|setup1", 0));
  EXPECT_FALSE(DataFile::CanOpenRead("?|setup1"));
  reader.Close();
  EXPECT_TRUE(DataFile::CanOpenRead("?|setup1"));
  EXPECT_TRUE(reader.OpenRead("?|setup1", 0));
}

// A compressed rewrite is as safe as a plain one: the old file stays byte for byte until the
// new one is whole (a write failing half-way, a rewrite given up), then the new one reads back
// with its recorded kind.
TEST_F(DataFileTest, CompressedRewritesKeepTheOldFileUntilWhole) {
  const std::string path = Path("lap.Vcr");
  Spit(path, "the old replay");
  std::string data(200000, 0);
  uint32_t x = 2463534242u;  // xorshift: bytes gzip cannot shrink
  for (char &c : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = char(x >> 24);
  }
  {
    DataFile f;
    // The limit applies to this block only; the rewrites below run without it.
    FileSizeLimit limit(8192);
    ASSERT_TRUE(limit.active);
    ASSERT_TRUE(f.OpenReplace(path.c_str(), 0, true, true, false, false, DATAFILE_GZIP9));
    const bool written = f.Write(data.data(), int(data.size())) == int(data.size());
    // The compressor can hold output back, so the failure may show in Write or not until Close.
    // Either will do, and Close is not called here if Write already fell short. Data that shrank
    // well might fit below the 8192 bytes and never fail.
    EXPECT_FALSE(written && f.Close()) << "a full disk is a failed rewrite";
    EXPECT_STRNE(f.failReason, "");
  }
  EXPECT_EQ(ReadFileText(path), "the old replay");
  {
    DataFile f;
    ASSERT_TRUE(f.OpenReplace(path.c_str(), 0, true, true, false, false, DATAFILE_GZIP4));
    f.Write("given up", 8);
    // Discard ends the rewrite without putting the new content in place.
    f.Discard();
  }
  EXPECT_EQ(ReadFileText(path), "the old replay");
  DataFile w;
  ASSERT_TRUE(w.OpenReplace(path.c_str(), 0, true, true, false, false, DATAFILE_GZIP9));
  ASSERT_EQ(w.Write(data.data(), int(data.size())), int(data.size()));
  ASSERT_TRUE(w.Close()) << w.failReason;
  DataFile r;
  ASSERT_TRUE(r.OpenRead(path.c_str(), 0));
  EXPECT_TRUE(r.IsCompressedStream());
  EXPECT_EQ(r.recordedKind, uint32_t(DATAFILE_GZIP9));
  std::string back(data.size() + 1, 0);
  EXPECT_EQ(r.Read(back.data(), int(back.size())), int(data.size()));
  back.resize(data.size());
  EXPECT_EQ(back, data);
  // No temporary file may remain, whether the rewrite failed, was given up or succeeded.
  for (const auto &e : fs::directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

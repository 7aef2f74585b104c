#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <chrono>

#include "engine/datafile.h"
#include "engine/filehelp.h"
#include "tests/scratch_test.h"

namespace fs = std::filesystem;

TEST(FileNameEscaping, RoundTripTable) {
  struct Case {
    const char *text, *escaped, *unescaped;  // unescaped null: the text comes back
  } cases[] = {
      {"What?.txt", "What+~3f.txt", nullptr},
      {"What+~3f.txt", "What+~3f.txt", "What?.txt"},  // an existing escape is copied whole
      {"What+~3F.txt", "What+~3F.txt", "What?.txt"},  // of either case
      {"a+b", "a+b", nullptr},                      // a lone "+" is kept
      {"a+~zz", "a+~zz", nullptr},                  // "+~" without hex digits too
      {"CON.TXT", "+~43ON.TXT", nullptr},
      {"con", "+~63on", nullptr},
      {"CONSOLE", "CONSOLE", nullptr},
      {"C:\\DATA\\AUX", "C:\\DATA\\+~41UX", nullptr},
      {"ICON", "I+~43ON", nullptr},
      {"FALCON.TXT", "FAL+~43ON.TXT", nullptr},
      {"clock$", "+~63lock$", nullptr},
      {"COM1.log", "+~43OM1.log", nullptr},
      {"COM0", "COM0", nullptr},
      {"LPT9/x", "+~4cPT9/x", nullptr},
      {"nul:", "+~6eul:", nullptr},
      {"<a|b>*\"", "+~3ca+~7cb+~3e+~2a+~22", nullptr},
      {"tab\there\x7f", "tab+~09here+~7f", nullptr},
      {"Spa @ night (v2) [wet] {x} ~!#$%&',;=^_`", "Spa @ night (v2) [wet] {x} ~!#$%&',;=^_`", nullptr},
      {"Pilote \xe9t\xe9", "Pilote \xe9t\xe9", nullptr},
      {"", "", nullptr},
  };
  for (const Case &c : cases) {
    char out[128], back[128];
    ASSERT_TRUE(EscapeFileName(c.text, out, sizeof out)) << c.text;
    EXPECT_STREQ(out, c.escaped) << c.text;
    ASSERT_TRUE(UnescapeFileName(out, back, sizeof back)) << c.text;
    EXPECT_STREQ(back, c.unescaped ? c.unescaped : c.text) << c.text;
  }
  char out[8];
  EXPECT_FALSE(EscapeFileName(nullptr, out, sizeof out));
  EXPECT_FALSE(EscapeFileName("a", nullptr, 8));
}

TEST(FileNameEscaping, TruncationRules) {
  char small[8];
  // Pieces that do not fit are left out; the scan goes on with what still fits.
  EXPECT_TRUE(EscapeFileName("abcde?fg", small, sizeof small));
  EXPECT_STREQ(small, "abcdefg");
  EXPECT_FALSE(UnescapeFileName("abcdefghij", small, sizeof small));
  EXPECT_STREQ(small, "abcdefg");
  EXPECT_TRUE(UnescapeFileName("abc+~3f", small, 5));
  EXPECT_STREQ(small, "abc?");

  // The escaping of opened paths refuses to cut.
  char path[16];
  EXPECT_TRUE(EscapePathName("What?.txt", path, sizeof path));
  EXPECT_FALSE(EscapePathName("Whatever?.txt", path, sizeof path));
}

TEST(FileNameEscaping, Predicates) {
  EXPECT_TRUE(IsReservedDeviceName("aux"));
  EXPECT_TRUE(IsReservedDeviceName("Aux.dat"));
  EXPECT_TRUE(IsReservedDeviceName("CLOCK$\\x"));
  EXPECT_FALSE(IsReservedDeviceName("AUXX"));
  EXPECT_FALSE(IsReservedDeviceName("CLOCK$$$$"));
  EXPECT_FALSE(IsReservedDeviceName(""));
  EXPECT_TRUE(IsFileNameEscape("+~0A"));
  EXPECT_FALSE(IsFileNameEscape("+~0"));
  EXPECT_FALSE(IsFileNameEscape("+-0a"));
  EXPECT_TRUE(IsPlainFileNameChar('@'));
  EXPECT_TRUE(IsPlainFileNameChar(0xe9));
  EXPECT_FALSE(IsPlainFileNameChar('+'));
  EXPECT_FALSE(IsPlainFileNameChar('?'));
  EXPECT_FALSE(IsPlainFileNameChar(0));

  char flat[] = "A.B/C\\D+~3f";
  FlattenFileName(flat);
  EXPECT_STREQ(flat, "A_B_C_D-~3f");
}

TEST(FileNameEscaping, SafeNameComponents) {
  const struct {
    const char *name;
    bool safe;
  } cases[] = {{"fast", true},     {"Race 1.Vcr", true}, {"a.b.c", true},  {"", false},   {"..", false},
               {"a..b", false},    {"../x", false},      {"a/b", false},   {"a\\b", false}, {"tab\there", false},
               {"del\x7f", false}, {nullptr, false}};
  for (const auto &c : cases) EXPECT_EQ(IsSafeNameComponent(c.name), c.safe) << (c.name ? c.name : "(null)");
}

TEST(FileNameEscaping, AbsolutePrefixesAreKept) {
  char out[1024];
  std::string cwd = fs::current_path().string();
  ASSERT_TRUE(EscapePathName((cwd + "/Replays/con.vcr").c_str(), out, sizeof out));
  EXPECT_EQ(std::string(out), cwd + "/Replays/+~63on.vcr");
  ASSERT_TRUE(EscapePathName("/home/aux/con/x?.txt", out, sizeof out));
  EXPECT_STREQ(out, "/home/aux/con/x+~3f.txt");
  ASSERT_TRUE(EscapePathName("UserData\\aux\\x", out, sizeof out));
  EXPECT_STREQ(out, "UserData\\+~61ux\\x");
}

// A save folder given outside the program's own folders is a root: its own name is kept and
// every name below it is escaped, as a relative save folder's names are.
TEST(FileNameEscaping, GivenSaveFolderIsARoot) {
  char out[1024];
  struct Case {
    const char *root, *path, *escaped;
  } cases[] = {
      {"/abs/User?Data/", "/abs/User?Data/Q?Racer\\Q?Racer.PLR", "/abs/User?Data/Q+~3fRacer\\Q+~3fRacer.PLR"},
      {"/abs/UserData", "/abs/UserData/Q?R/x?", "/abs/UserData/Q+~3fR/x+~3f"},
      {"/abs/UserData/", "/abs/UserDataX/Q?R/x?", "/abs/UserDataX/Q?R/x+~3f"},  // not below it
      {"/abs/UserData/", "/other/Q?R/x?", "/other/Q?R/x+~3f"},
      {"UserData\\", "/abs/Q?R/x?", "/abs/Q?R/x+~3f"},  // a relative folder names no root
      {"", "/abs/UserData/Q?R/x?", "/abs/UserData/Q?R/x+~3f"},
  };
  for (const Case &c : cases) {
    SetGivenRootFolder(c.root);
    ASSERT_TRUE(EscapePathName(c.path, out, sizeof out)) << c.path;
    EXPECT_STREQ(out, c.escaped) << c.root << " " << c.path;
  }
  SetGivenRootFolder(nullptr);
  ASSERT_TRUE(EscapePathName("Q?Racer\\Q?Racer.PLR", out, sizeof out));
  EXPECT_STREQ(out, "Q+~3fRacer\\Q+~3fRacer.PLR");
}

namespace {

class FileHelpTest : public ScratchFolderTest {
protected:
  void Make(const fs::path &p, const std::string &bytes, int ageSeconds) {
    if (!p.parent_path().empty()) fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
  }
  std::vector<std::string> Names(FileList &list) {
    std::vector<std::string> out;
    for (bool ok = list.First(); ok; ok = list.Next()) out.push_back(list.CurrentName());
    return out;
  }
  uint32_t Sum(const fs::path &p, uint32_t mod, uint32_t weight) {
    uint32_t sum = 12345;
    EXPECT_TRUE(FileChecksum(p.string().c_str(), mod, weight, &sum)) << p;
    return sum;
  }
};

using NameList = std::vector<std::string>;

}  // namespace

TEST(FilePattern, Matching) {
  struct Case {
    const char *pattern, *name;
    bool match;
  } cases[] = {
      {"*.tyr", "Slick.TYR", true}, {"*.tyr", "Slick.tyr.bak", false}, {"*.*", "README", true},
      {"?.txt", "a.txt", true},     {"?.txt", "ab.txt", false},         {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYc.d", false},  {"*", "", true},                    {"x", "", false},
  };
  for (const Case &c : cases) EXPECT_EQ(MatchFilePattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(FileHelpTest, ScanListsSubfoldersFirstAndSorts) {
  Make(dir / "b.txt", "b", 40);
  Make(dir / "A.txt", "a", 10);
  Make(dir / "c.dat", "c", 0);
  Make(dir / "sub" / "d.txt", "dd", 30);
  Make(dir / "sub" / "deeper" / "e.TXT", "e", 20);
  fs::path before = fs::current_path();

  FileList list;
  list.Scan("*.txt", true, dir.string().c_str(), false);
  EXPECT_EQ(fs::current_path(), before);  // the working folder is left alone
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(Names(list), (NameList{"e.TXT", "d.txt", "A.txt", "b.txt"}));
  ASSERT_TRUE(list.First());
  EXPECT_EQ(std::string(list.CurrentPath()), (dir / "sub" / "deeper" / "e.TXT").string());
  list.Next();
  EXPECT_EQ(list.CurrentFindData()->size, 2u);

  list.Sort(FILESORT_NAME);  // byte order: upper case first
  EXPECT_EQ(Names(list), (NameList{"A.txt", "b.txt", "d.txt", "e.TXT"}));
  list.Sort(FILESORT_NAME_DESCENDING);
  EXPECT_EQ(Names(list), (NameList{"e.TXT", "d.txt", "b.txt", "A.txt"}));
  list.Sort(FILESORT_NEWEST_FIRST);
  EXPECT_STREQ(list.CurrentName(), "A.txt");  // the cursor is on the first entry
  EXPECT_EQ(Names(list), (NameList{"A.txt", "e.TXT", "d.txt", "b.txt"}));
  list.Sort(FILESORT_OLDEST_FIRST);
  EXPECT_EQ(Names(list), (NameList{"b.txt", "d.txt", "e.TXT", "A.txt"}));
  EXPECT_STREQ(static_cast<FileListEntry *>(list.entries.tail->item)->find.name, "A.txt");

  list.Scan("*.txt", false, dir.string().c_str(), false);  // a new scan replaces the old entries
  EXPECT_EQ(Names(list), (NameList{"A.txt", "b.txt"}));
  list.Scan("*.*", false, (dir / "missing").string().c_str(), false);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.First());
  EXPECT_EQ(list.CurrentPath(), nullptr);
  EXPECT_EQ(list.CurrentFindData(), nullptr);
}

TEST_F(FileHelpTest, SortTiesTakeTheSecondHalfFirst) {
  Make(dir / "x" / "same.txt", "1", 0);
  Make(dir / "same.txt", "22", 0);
  FileList list;
  list.Scan("same.txt", true, dir.string().c_str(), false);
  ASSERT_EQ(list.Count(), 2);
  list.First();
  EXPECT_EQ(list.CurrentFindData()->size, 1u);  // scan order: the subfolder's file first
  list.Sort(FILESORT_NAME);
  EXPECT_EQ(list.CurrentFindData()->size, 2u);
}

TEST_F(FileHelpTest, RelativeModeAnswersBelowTheScannedFolder) {
  Make(dir / "Vehicles" / "F1" / "car.veh", "v", 0);
  Make(dir / "Vehicles" / "top.veh", "v", 0);
  FileList list;
  // Backslashes and another case reach the same folder.
  std::string folder = dir.string() + "/VEHICLES";
  list.Scan("*.VEH", true, folder.c_str(), true);
  ASSERT_EQ(list.Count(), 2);
  list.First();
  EXPECT_STREQ(list.CurrentPath(), "F1/car.veh");
  EXPECT_STREQ(list.CurrentName(), "car.veh");
  list.Next();
  EXPECT_STREQ(list.CurrentPath(), "top.veh");

  // A relative folder counts from the working folder.
  fs::path cwd = fs::current_path();
  fs::path local = cwd / "zek_scan_test";
  Make(local / "Sub" / "a.ini", "", 0);
  list.Scan("*.ini", true, "zek_scan_test", true);
  fs::remove_all(local);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_STREQ(list.CurrentPath(), "Sub/a.ini");
}

// A link to "/" or to a parent under a scanned folder would take a recursive scan over the
// whole disk or round in circles: links are followed only to places inside the scanned folder,
// and no folder is entered twice. (A FIFO is listed: opening it is what the readers refuse.)
TEST_F(FileHelpTest, ScanStaysInsideItsFolderAndNeverLoops) {
  Make(dir / "Teams" / "A" / "a.tyr", "a", 0);
  Make(dir / "Teams" / "B" / "b.tyr", "b", 0);
  Make(dir / "outside" / "stray.tyr", "x", 0);
  fs::create_directory_symlink("/", dir / "Teams" / "root");
  fs::create_directory_symlink("..", dir / "Teams" / "A" / "up");
  fs::create_directory_symlink(dir / "Teams", dir / "Teams" / "B" / "loop");
  fs::create_directory_symlink(dir / "outside", dir / "Teams" / "away");
  fs::create_symlink(dir / "outside" / "stray.tyr", dir / "Teams" / "leak.tyr");
  fs::create_symlink(dir / "Teams" / "A" / "a.tyr", dir / "Teams" / "alias.tyr");
  ASSERT_EQ(mkfifo((dir / "Teams" / "pipe.tyr").c_str(), 0600), 0);
  FileList list;
  list.Scan("*.tyr", true, (dir / "Teams").c_str(), true);
  NameList paths;
  for (bool ok = list.First(); ok; ok = list.Next()) paths.push_back(list.CurrentPath());
  EXPECT_EQ(paths, (NameList{"A/a.tyr", "B/b.tyr", "alias.tyr", "pipe.tyr"}));

  // The scanned folder itself may be a link: what lies below it is inside.
  fs::create_directory_symlink(dir / "Teams", dir / "linked");
  list.Scan("*.tyr", true, (dir / "linked").c_str(), false);
  EXPECT_EQ(list.Count(), 4);
}

TEST_F(FileHelpTest, DeleteAndCopy) {
  fs::path a = dir / "a.bin", b = dir / "b.bin";
  std::string bytes(5000, 0);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (char)(i * 31);
  Make(a, bytes, 0);
  EXPECT_TRUE(CopyFileBinary(a.string().c_str(), b.string().c_str()));
  std::ifstream in(b, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  EXPECT_FALSE(CopyFileBinary((dir / "none").string().c_str(), b.string().c_str()));
  EXPECT_FALSE(CopyFileBinary(a.string().c_str(), (dir / "no" / "such" / "folder").string().c_str()));
  EXPECT_FALSE(CopyFileBinary(a.string().c_str(), a.string().c_str()));  // would empty the source
  EXPECT_EQ(fs::file_size(a), bytes.size());

  EXPECT_TRUE(DeleteFileForced(b.string().c_str()));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_FALSE(DeleteFileForced(b.string().c_str()));
  EXPECT_FALSE(DeleteFileForced(dir.string().c_str()));  // not a file

  // Read-only: removed below the working folder, left alone outside it.
  fs::permissions(a, fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_FALSE(DeleteFileForced(a.string().c_str()));
  EXPECT_TRUE(fs::exists(a));
  std::string local = "zek_delete_test.bin";
  Make(local, "x", 0);
  fs::permissions(local, fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_TRUE(DeleteFileForced(local.c_str()));
  EXPECT_FALSE(fs::exists(local));
}

TEST_F(FileHelpTest, CreateFoldersAndCopyTheirFiles) {
  const std::string base = dir.string() + "/";
  EXPECT_TRUE(CreateDirectoryPath((base + "One\\Two/Three\\").c_str()));
  EXPECT_TRUE(fs::is_directory(dir / "One" / "Two" / "Three"));
  EXPECT_TRUE(CreateDirectoryPath((base + "One\\Two").c_str()));  // already there
  EXPECT_FALSE(CreateDirectoryPath(""));
  Make(dir / "One" / "a.txt", "alpha", 0);
  EXPECT_TRUE(CreateDirectoryPath((base + "Copy\\").c_str()));
  CopyFolderFiles((base + "One\\").c_str(), (base + "Copy\\").c_str());
  std::ifstream in(dir / "Copy" / "a.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "alpha");
  EXPECT_FALSE(fs::exists(dir / "Copy" / "Two"));  // files only, no subfolders
}

// A copy goes beside its target and takes its place only once whole: one that fails half-way
// leaves the old target byte for byte, and no temporary.
TEST_F(FileHelpTest, ACopyThatFailsKeepsTheOldTarget) {
  const std::string big((size_t)64 << 10, 'n'), from = (dir / "new.svm").string(), to = (dir / "old.svm").string();
  ASSERT_TRUE(WriteFileText(from, big));
  ASSERT_TRUE(WriteFileText(to, "the old setup"));
  {
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.active);
    EXPECT_FALSE(CopyFileBinary(from.c_str(), to.c_str()));
  }
  EXPECT_EQ(ReadFileText(to), "the old setup");
  ASSERT_TRUE(CopyFileBinary(from.c_str(), to.c_str()));
  EXPECT_EQ(ReadFileText(to), big);
  for (const auto &e : fs::directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// A damaged file is kept beside itself once: the same bytes again reuse the copy, other bytes
// get the next name; a file too large to copy is moved.
TEST_F(FileHelpTest, DamagedFilesAreKeptBesideThemselves) {
  const std::string path = (dir / "stats.stc").string();
  char kept[1024];
  EXPECT_FALSE(KeepDamagedCopy(path.c_str(), kept, sizeof kept)) << "nothing there";
  EXPECT_STREQ(kept, "");
  ASSERT_TRUE(WriteFileText(path, "first damage"));
  ASSERT_TRUE(KeepDamagedCopy(path.c_str(), kept, sizeof kept));
  EXPECT_EQ(std::string(kept), path + ".damaged");
  EXPECT_EQ(ReadFileText(path), "first damage") << "the file itself stays until it is rewritten";
  ASSERT_TRUE(KeepDamagedCopy(path.c_str(), kept, sizeof kept));
  EXPECT_EQ(std::string(kept), path + ".damaged") << "the same bytes: the same copy";
  ASSERT_TRUE(WriteFileText(path, "second damage"));
  ASSERT_TRUE(KeepDamagedCopy(path.c_str(), kept, sizeof kept));
  EXPECT_EQ(std::string(kept), path + ".damaged-2");
  EXPECT_EQ(ReadFileText(path + ".damaged"), "first damage");
  EXPECT_EQ(ReadFileText(path + ".damaged-2"), "second damage");
  fs::resize_file(path, kKeepCopyLimit + 1);
  ASSERT_TRUE(KeepDamagedCopy(path.c_str(), kept, sizeof kept));
  EXPECT_EQ(std::string(kept), path + ".damaged-3");
  EXPECT_FALSE(fs::exists(path)) << "moved, not copied";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_FALSE(KeepDamagedCopy(path.c_str(), kept, sizeof kept)) << "only a regular file is kept";
}

TEST_F(FileHelpTest, ChecksumSkipsTheHeaderAndReadsCompressedFiles) {
  // Hand-worked sums pin the weights: modulus seed 0 gives m = 53, weight seed 1 starts at 1.
  Make(dir / "three", std::string("\x01\x02\xff", 3), 0);
  EXPECT_EQ(Sum(dir / "three", 0, 1), 1u * 1 + 2u * 2 + (uint32_t)(3 * -1));
  // The weight wraps to 1 after passing m: 52, 53, then 1.
  Make(dir / "tens", std::string(3, 10), 0);
  EXPECT_EQ(Sum(dir / "tens", 0, 52), 520u + 530u + 10u);
  // A modulus below the minimum is raised to it (203 + 53 wraps to 0, raised to 7).
  Make(dir / "ones", std::string(3, 1), 0);
  EXPECT_EQ(Sum(dir / "ones", 203, 6), 6u + 7u + 1u);

  std::string data(20000, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = (char)(i * 13 + (i >> 9));
  Make(dir / "raw.bin", data, 0);
  for (int kind : {DATAFILE_PLAIN, DATAFILE_GZIP7}) {
    DataFile f;
    std::string name = (dir / ("wrapped" + std::to_string(kind))).string();
    ASSERT_TRUE(f.OpenWrite(name.c_str(), kind, 0, false, false));
    f.Write(data.data(), (int)data.size());
    f.Close();
    EXPECT_EQ(Sum(name, 17, 3), Sum(dir / "raw.bin", 17, 3)) << kind;
  }
  EXPECT_NE(Sum(dir / "raw.bin", 17, 3), Sum(dir / "raw.bin", 18, 3));

  Make(dir / "empty", "", 0);
  EXPECT_EQ(Sum(dir / "empty", 5, 5), 0u);
  uint32_t sum = 99;
  EXPECT_FALSE(FileChecksum((dir / "missing").string().c_str(), 0, 0, &sum));
  EXPECT_EQ(sum, 0u);
}

// Files of several read blocks sum as the rule says byte by byte: the weight steps 1..m within
// a block and jumps by a third of m between blocks, whatever the seeds (a weight seed of 0 or
// above the modulus, a modulus at its minimum).
TEST_F(FileHelpTest, ChecksumOfLongFilesFollowsTheRuleAcrossBlocks) {
  std::string data(3 * 4096 + 1234, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = (char)(i * 131 + (i >> 7) * 7);
  Make(dir / "long.bin", data, 0);
  Make(dir / "block.bin", data.substr(0, 4096), 0);
  auto byRule = [](const std::string &bytes, uint32_t modulusSeed, uint32_t weightSeed) {
    int m = (int)((modulusSeed & 0xff) + 53) % 256;
    if (m < 7) m = 7;
    int w = (int)(weightSeed & 0xff);
    uint32_t sum = 0;
    for (size_t at = 0;; at += 4096) {
      const size_t n = at < bytes.size() ? std::min<size_t>(4096, bytes.size() - at) : 0;
      for (size_t i = 0; i < n; ++i) {
        sum += (uint32_t)(w * (int)(int8_t)bytes[at + i]);
        if (++w > m) w -= m;
      }
      w = (w + m / 3) % m;
      if (n == 0) return sum;
    }
  };
  const uint32_t seeds[][2] = {{0, 1}, {203, 255}, {202, 0}, {17, 3}, {200, 250}, {255, 7}, {1, 200}};
  for (const auto &s : seeds) {
    EXPECT_EQ(Sum(dir / "long.bin", s[0], s[1]), byRule(data, s[0], s[1])) << s[0] << " " << s[1];
    EXPECT_EQ(Sum(dir / "block.bin", s[0], s[1]), byRule(data.substr(0, 4096), s[0], s[1])) << s[0] << " " << s[1];
  }
}

// Whole seconds of the last write, also for a time before 1970; -1 for what is not there.
TEST_F(FileHelpTest, ModificationTimeInSeconds) {
  const std::string path = (dir / "Dated.TXT").string();
  ASSERT_TRUE(WriteFileText(path, "x"));
  auto setTime = [&](time_t seconds, long nanoseconds) {
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  setTime(1700000000, 900000000);
  EXPECT_EQ(FileModTime(path.c_str()), 1700000000);
  EXPECT_EQ(FileModTime((dir / "dated.txt").string().c_str()), 1700000000) << "names in any case";
  setTime(-11, 500000000);  // 10.5 s before 1970
  EXPECT_EQ(FileModTime(path.c_str()), -11);
  EXPECT_EQ(FileModTime((dir / "absent.txt").string().c_str()), -1);
  EXPECT_EQ(FileModTime(nullptr), -1);
}

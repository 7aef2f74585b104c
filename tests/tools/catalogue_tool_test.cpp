// zektool vehicles, tracks and checksums on the fixture data folder: the catalogue as the game
// builds it, and the data-file check with its tables.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/filehelp.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "tests/tools/tool_run.h"

namespace {

// Compares the tool's listings with rows built by hand and with checksums computed in the test
// process. CatalogueLines splits the output, Join builds an expected tab separated row, and the
// fixture's Sum supplies checksums, so no sum is written into the tests. The checksum tests go
// further: they save the printed listing as a table, feed it back to the check, and then change or
// remove single files. The last test compares a generated source table with the one in the build
// folder.
std::vector<std::string> CatalogueLines(const std::string &text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) lines.push_back(line);
  return lines;
}

// Empty fields keep their tabs, so a car without a second driver still has its later columns in
// place.
std::string Join(const std::vector<std::string> &fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
  return line;
}

class CatalogueTool : public ToolRunTest {
protected:
  // The fixture data folder, copied so that nothing the tool does can touch the original.
  void SetUp() override {
    // The base SetUp comes first because P needs the scratch folder it prepares.
    ToolRunTest::SetUp();
    std::error_code ec;
    std::filesystem::copy(std::string(ZEK_FIXTURES) + "/catalogue", P("data"), std::filesystem::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  // The checksum the data-file check computes for a file of the copy, as printed.
  std::string Sum(const std::string &path, uint32_t modulus, uint32_t weight) {
    uint32_t sum = 0;
    EXPECT_TRUE(FileChecksum(P("data/" + path).c_str(), modulus, weight, &sum)) << path;
    return std::to_string(sum);
  }
};

const char kCars[] = "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\";
const char kSafety[] = "GAMEDATA\\TEAMS\\TRACKVEHICLES\\SAFETYCAR\\SAFETYCAR.CAR";

TEST_F(CatalogueTool, VehiclesInCarNumberOrderWithTheirDataFiles) {
  ASSERT_EQ(Tool("vehicles data"), 0) << err;
  // Rows are sorted by number and not as text, which would put "12" before "3". The empty field
  // near the end of the first row is a sound file that the car does not name; such a car is still
  // listed.
  const std::vector<std::string> expected = {
      Join({"3", std::string(kCars) + "07012_ZEK_Q9.car", "Cy Dunn", "", "Beta", "Beta Pits", "Beta Q9",
            "ZEK FULL Q9 GTS", "GTS", "GameData\\shared\\ZEK_Q9.HDC", "GameData\\shared\\ZEK_Q9.HED",
            "GameData\\shared\\ZEK_Q9.CAS", "", "1"}),
      Join({"12", std::string(kCars) + "07003_ZEK_Q9.car", "Ann Lee", "Bo Chen", "Alpha Racing", "Alpha Racing",
            "#12 Alpha Racing", "ZEK FULL Q9", "FULL", "GameData\\shared\\ZEK_Q9.HDC", "GameData\\shared\\ZEK_Q9.HED",
            "GameData\\shared\\ZEK_Q9.CAS", "GameData\\shared\\ZEK_Q9.AUD", "1"}),
      Join({"99", kSafety, "Sam Slow", "", "Race Control", "Race Control", "#99 Race Control", "ZEK NotAI SafetyCar", "",
            "GAMEDATA\\TEAMS\\TRACKVEHICLES\\SAFETYCAR\\SAFETY.HDC", "GameData\\shared\\ZEK_Q9.HED",
            "GameData\\shared\\ZEK_Q9.CAS", "GameData\\shared\\ZEK_Q9.AUD", "0"}),
  };
  EXPECT_EQ(CatalogueLines(out), expected) << out;
  // A car whose data cannot be read is reported on standard error and left out of the list, while
  // the run as a whole still returns 0.
  EXPECT_NE(err.find("zektool: Could not find RED_Q9.AUD\n"), std::string::npos) << err;
  EXPECT_NE(err.find("zektool: Failed reading data for GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07001_ZEK_Q9.car\n"),
            std::string::npos);

  // Words before NOT: must be present and those after it absent. The safety car has ZEK but also
  // NotAI among its classes, so it drops out and the two racing cars remain.
  ASSERT_EQ(Tool("vehicles --filter 'ZEK NOT: NotAI' data"), 0) << err;
  const std::vector<std::string> racing = CatalogueLines(out);
  ASSERT_EQ(racing.size(), 2u) << out;
  EXPECT_EQ(racing[0], expected[0]);
  EXPECT_EQ(racing[1], expected[1]);

  // After OR: one matching word is enough. SafetyCar is named first, yet the GTS car leads the
  // result, because a filter does not reorder the list.
  ASSERT_EQ(Tool("vehicles --filter 'OR: SafetyCar GTS' data"), 0) << err;
  EXPECT_EQ(CatalogueLines(out), (std::vector<std::string>{expected[0], expected[2]})) << "in list order";
}

TEST_F(CatalogueTool, TracksInSeasonOrderWithTheirNamesAndChecksums) {
  ASSERT_EQ(Tool("tracks data"), 0) << err;
  const std::string gdb = Sum("GameData/Locations/Nuerburgring/GPNuerburgring.gdb", ktrn::TRACK_GDB_CHECKSUM_MODULUS_SEED,
                              ktrn::TRACK_GDB_CHECKSUM_WEIGHT_SEED);
  // The second track has no names to show; it stays in the list with empty fields and -1 in place
  // of a checksum.
  EXPECT_EQ(CatalogueLines(out), (std::vector<std::string>{
                            Join({"GPNuerburgring", "Eifel Grand Prix", "Nuerburgring GP", "Nuerburg", gdb}),
                            Join({"SPNuerburgring", "", "", "", "-1"}),
                        }))
      << out;
}

TEST_F(CatalogueTool, ChecksumsOfTheCheckedFiles) {
  ASSERT_EQ(Tool("checksums data"), 0) << err;
  const std::vector<std::string> lines = CatalogueLines(out);
  // One line per checked file is required before the loop below indexes them, whether or not the
  // file exists.
  ASSERT_EQ(lines.size(), size_t(ktrn::DATA_CHECK_FILE_COUNT)) << out;
  int present = 0;
  for (int i = 0; i < ktrn::DATA_CHECK_FILE_COUNT; ++i) {
    std::string path = ktrn::VehicleDatabase::DataCheckPath(i);
    std::string unix = path;
    // The table uses backslashes in its paths. The slashes are swapped for file access here, while
    // the original form is kept for comparing with the output.
    for (char &c : unix)
      if (c == '\\') c = '/';
    const bool there = Exists("data/" + unix);
    present += there;
    // A missing file is printed as the word "missing" and not as a number, so it cannot be
    // mistaken for a checksum of 0.
    const std::string value =
        there ? Sum(unix, ktrn::DATA_CHECK_MODULUS_SEED, ktrn::DATA_CHECK_WEIGHT_SEED) : std::string("missing");
    EXPECT_EQ(lines[i], path + "\t" + value);
  }
  // Guards the loop above, which would also pass if the copy held none of the files. The number
  // changes when a checked file is added to the fixture or removed from it.
  EXPECT_EQ(present, 6) << "the track database, four shared car files and the official database";
}

TEST_F(CatalogueTool, TheCheckPassesOnlyForTheFilesItWasMadeFor) {
  // Every checked file present: the printed form is the table the check then passes.
  for (int i = 0; i < ktrn::DATA_CHECK_FILE_COUNT; ++i) {
    std::string unix = ktrn::VehicleDatabase::DataCheckPath(i);
    for (char &c : unix)
      if (c == '\\') c = '/';
    std::filesystem::create_directories(std::filesystem::path(P("data/" + unix)).parent_path());
    // Files that the fixture already has keep their contents. The others get their index as text,
    // so their contents, and hence their sums, can be told apart.
    if (!Exists("data/" + unix)) Write("data/" + unix, "file " + std::to_string(i) + "\n");
  }
  ASSERT_EQ(Tool("checksums data"), 0) << err;
  // The listing has to be saved now, as the next run replaces out.
  Write("table.txt", out);
  EXPECT_EQ(out.find("missing"), std::string::npos);
  ASSERT_EQ(Tool("checksums --check table.txt data"), 0) << out << err;

  // One added space is enough to fail the check. The text repeats what the loop wrote for index
  // 11, so these lines depend on ZEK_Q9.GRB keeping that place in the list.
  Write("data/GameData/shared/ZEK_Q9.GRB", "file 11 \n");
  EXPECT_EQ(Tool("checksums --check table.txt data"), 1);
  EXPECT_EQ(out, "Data file check failed: GameData\\shared\\ZEK_Q9.GRB\n");
  // Restoring the exact bytes makes the check pass again: it goes by content, not by the time of
  // writing.
  Write("data/GameData/shared/ZEK_Q9.GRB", "file 11\n");
  EXPECT_EQ(Tool("checksums --check table.txt data"), 0) << out;

  // A deleted file fails with the same message as a changed one. It is not put back, so the tables
  // used after this must not rely on it.
  ASSERT_EQ(RunShell("rm '" + P("data/UIData/zek.mnu") + "'"), 0);
  EXPECT_EQ(Tool("checksums --check table.txt data"), 1);
  EXPECT_EQ(out, "Data file check failed: UIData\\zek.mnu\n");

  // A table in the printed form with a file marked missing never passes on it.
  Write("partial.txt", "GameData\\Locations\\Nuerburgring\\GPNuerburgring.TRK\tmissing\n");
  EXPECT_EQ(Tool("checksums --check partial.txt data"), 1);
  EXPECT_EQ(out, "Data file check failed: GameData\\Locations\\Nuerburgring\\GPNuerburgring.TRK\n");
  Write("bad.txt", "GameData\\Settings.DDB\tabc\n");
  // A malformed table also returns 1, but the reason goes to standard error with the line number
  // and the offending word.
  EXPECT_EQ(Tool("checksums --check bad.txt data"), 1);
  EXPECT_NE(err.find("line 1: \"abc\" is neither a checksum nor \"missing\""), std::string::npos) << err;
}

TEST_F(CatalogueTool, SourceTableForThePrograms) {
  ASSERT_EQ(Tool("checksums --source table.cpp data"), 0) << err;
  const std::string source = Read("table.cpp");
  EXPECT_NE(source.find("#include \"gamesetup/vehicledatabase.h\""), std::string::npos);
  // The fixture lacks this file, so its row holds sum 0 and false. The flag is what tells an
  // absent file from one whose sum is 0. Backslashes are doubled in the written source, so that
  // the compiled string has single ones.
  EXPECT_NE(source.find("    {\"UIData\\\\zek.mnu\", 0u, false},\n"), std::string::npos) << source;
  // A file that is present gets the same sum that the plain listing prints, with the unsigned
  // suffix and true.
  EXPECT_NE(source.find("    {\"GameData\\\\SIM_OFFICIAL.gdb\", " +
                        Sum("GameData/SIM_OFFICIAL.gdb", ktrn::DATA_CHECK_MODULUS_SEED, ktrn::DATA_CHECK_WEIGHT_SEED) +
                        "u, true},\n"),
            std::string::npos)
      << source;
  EXPECT_NE(source.find("const DataFileTable shippedDataFiles = {kSums, DATA_CHECK_FILE_COUNT};"), std::string::npos);

  // The programs' own table is what the tool writes for the data folder the build generated.
  ASSERT_EQ(Tool(std::string("checksums --source built.cpp '") + ZEK_DATA_DIR + "'"), 0) << err;
  // The two texts must be identical to the byte, so a change to the tool's layout or to the
  // shipped data needs the built table to be generated again.
  EXPECT_EQ(Read("built.cpp"), ReadFileText(std::string(ZEK_BINARY_DIR) + "/generated/shippeddatafiles.cpp"));
  // The comparison above would also hold if both tables marked a file as absent; this check rules
  // that out.
  EXPECT_EQ(Read("built.cpp").find(", 0u, false}"), std::string::npos) << "every shipped file was generated";

  // Exit code 2 stands for a wrong command line: an option without its value, no folder, or one
  // argument too many. A well formed command that fails in its work, such as one naming a folder
  // that does not exist, returns 1.
  EXPECT_EQ(Tool("checksums --source"), 2);
  EXPECT_EQ(Tool("vehicles"), 2);
  EXPECT_EQ(Tool("tracks a b"), 2);
  EXPECT_EQ(Tool("tracks nowhere"), 1);
  EXPECT_NE(err.find("cannot enter nowhere"), std::string::npos) << err;
}

}  // namespace

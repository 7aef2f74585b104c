// The information files and their markup: how lines are read and which rows each tag makes,
// with and without a career behind the tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/datatree.h"
#include "gamesetup/careerprogress.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/season.h"
#include "screens/infotextlist.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tests/scratch_test.h"
#include "tests/test_files.h"

using namespace ktrn;

namespace {

// RenderInfoMarkup takes three fonts. The cases below show the first on plain text, the second on
// a title after a header tag, and the third on the line after HEADER2.
const std::string kFonts[3] = {"F1", "F2", "F3"};

// Joins each row to "font|text", so one vector comparison checks the number of rows, their order,
// font and text together.
std::vector<std::string> InfoRows(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  for (const InfoRow &r : RenderInfoMarkup(lines, kFonts)) out.push_back(r.font + "|" + r.text);
  return out;
}

std::vector<std::string> Split(const std::string &text) { return SplitInfoTextLines(text.data(), text.size()); }

TEST(InfoMarkup, LinesAreCutAndBlankLinesShowAsBang) {
  // One sample covers four endings: CR LF counts as a single break, an empty line is kept, an
  // overlong line is cut, and a lone CR ends the text of its line.
  const std::string text = "first\r\n\r\n" + std::string(3000, 'x') + "\nlast\rignored";
  const std::vector<std::string> lines = Split(text);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "first");
  EXPECT_EQ(lines[1], "!");
  // The 953 characters past 2047 are dropped. They do not spill into a further line, or the count
  // above would be 5.
  EXPECT_EQ(lines[2].size(), 2047u);
  EXPECT_EQ(lines[3], "last");
  EXPECT_EQ(InfoRows(lines)[1], "F1|!") << "the empty line is a row of its own";
}

// Here lines is the markup as read from a file, and rows is the expected result in the "font|text"
// form of InfoRows.
struct MarkupCase {
  const char *name;
  std::vector<std::string> lines;
  std::vector<std::string> rows;
};

TEST(InfoMarkup, TagsMakeTheirRows) {
  // Header, logo and font tags take the following line as their argument, which is why they add
  // nothing at the end of the text. Tags match in either letter case, and a font name is cut to 31
  // characters.
  const std::vector<MarkupCase> cases = {
      {"header and logos",
       {"intro", "<header>", "Title", "<LOGO>", "a.tga", "<LOGO_RIGHT>", "b.tga", "<LOGO_CENTER>", "c.tga"},
       {"F1|intro", "F2|Title", "F1|<LOGO>a.tga", "F1|<LOGO_RIGHT>b.tga", "F1|<LOGO_CENTER>c.tga"}},
      {"second header marks the first row", {"intro", "<HEADER2>", "Small"}, {"F2|intro", "F3|Small"}},
      {"a set font holds for what follows",
       {"<SET_FONT>", "Custom Font Name That Is Far Too Long To Keep", "text", "<LOGO>", "d.tga"},
       {"Custom Font Name That Is Far To|text", "Custom Font Name That Is Far To|<LOGO>d.tga"}},
      {"status tags show nothing", {"<STATUS>", "<BESTTIME>", "plain"}, {"F1|plain"}},
      {"a tag on the last line adds nothing", {"text", "<HEADER>"}, {"F1|text"}},
      {"a logo tag on the last line adds nothing", {"<LOGO_RIGHT>"}, {}},
      {"unknown tags are text", {"<NOT_A_TAG>"}, {"F1|<NOT_A_TAG>"}},
  };
  for (const MarkupCase &c : cases) EXPECT_EQ(InfoRows(c.lines), c.rows) << c.name;
}

// The tags that read the player's career: a custom championship with its unlock requirements
// and recorded result, and a running season.
class InfoMarkupCareer : public ::testing::Test {
protected:
  // Copies of the global player file's settings, put back in TearDown so that other tests see them
  // unchanged.
  std::string keptChamp, keptGdb;

  void SetUp() override {
    keptChamp = playerFile.champGDB.Get();
    keptGdb = playerFile.gdb.Get();
    playerFile.champGDB.value.Assign("Championships\\Custom\\Hard.gdb");
    // With passCount at 0, the later pass requirement of 3 still counts as met, so the golds must
    // count towards it too.
    careerProgress.goldCount = PROGRESS_UNLOCK_COUNT;
    careerProgress.passCount = 0;
    Unlock("Hard.gdb", 0, 5000);
  }
  void TearDown() override {
    playerFile.champGDB.value.Assign(keptChamp.c_str());
    playerFile.gdb.value.Assign(keptGdb.c_str());
    careerProgress.unlocks.Clear();
    careerProgress.championships.Clear();
    playerFile.career.seasons.Clear();
  }
  // Clears the list first, so a call inside a test replaces the requirement from SetUp instead of
  // adding a second one.
  static void Unlock(const char *file, int gold, int pass) {
    careerProgress.unlocks.Clear();
    auto *u = new ChampionshipUnlock();
    u->fileName.Assign(file);
    u->unlockGold = gold;
    u->unlockPass = pass;
    careerProgress.unlocks.Append(u, true);
  }
};

TEST_F(InfoMarkupCareer, ToUnlockListsWhatALockedChampionshipNeeds) {
  // A gold requirement of 0 gets no row, which leaves the heading and the pass row.
  EXPECT_EQ(InfoRows({"<TOUNLOCK>", "<CHAMP_STATUS>"}),
            (std::vector<std::string>{"F1|Driving School status needed to unlock:", "F1|   Zidevazurs complete - 5000",
                                      "F1|Championship Status: Locked"}));
  Unlock("Hard.gdb", 1500, 5000);
  EXPECT_EQ(InfoRows({"<TOUNLOCK>"}).size(), 3u) << "both requirements";
  // The gold row comes after the pass row, at index 2 behind the heading.
  EXPECT_EQ(InfoRows({"<TOUNLOCK>"})[2], "F1|   Gold Gears - 1500");
  // Requirements the player meets lock nothing, and the tag adds nothing.
  Unlock("Hard.gdb", 2, 3);
  EXPECT_EQ(InfoRows({"<TOUNLOCK>", "<CHAMP_STATUS>"}), std::vector<std::string>{"F1|Championship Status: Open"});
}

TEST_F(InfoMarkupCareer, ResultsAndSeasonTags) {
  EXPECT_TRUE(InfoRows({"<BEST_FINISH>", "<CHAMP_TROPHY>", "<DRIVER_POSITION>", "<NEXT_ROUND>"}).empty())
      << "nothing recorded, no season";
  // The position counts from 0, so 10 reads as "11th".
  careerProgress.RecordChampionship(1, 10, 42.0f, nullptr);
  // The icon's name comes from this file name without its leading blanks and extension: "
  // Cup.gdb" gives "Cup_Icon.tga".
  playerFile.gdb.value.Assign("  Cup.gdb");
  // Zero requirements lock nothing. With the 5000 passes from SetUp the status would still read
  // Locked.
  Unlock("Hard.gdb", 0, 0);
  EXPECT_EQ(InfoRows({"<BEST_FINISH>", "<CHAMP_TROPHY_CENTERED>", "<CHAMP_STATUS>", "<CHAMP_ICON>"}),
            (std::vector<std::string>{"F1|Best Finish: 11th, 42 points", "F1|<LOGO_CENTER>trophy_small.tga",
                                      "F1|Championship Status: Open",
                                      "F1|<LOGO_RIGHT>" + std::string(config.seasonDir.Get()) + "Cup_Icon.tga"}));

  // A running official season at its first race.
  playerFile.champGDB.value.Assign("Cup.gdb");
  DataTree *keptDb = playerFile.gameDatabase;
  playerFile.gameDatabase = &gameDatabase;
  gameDatabase.Clear();
  // SceneOrder names the race, and SeasonRaces holds a node of the same name with the TrackName
  // that NEXT_ROUND is expected to show.
  DataTreeNode *order = gameDatabase.AddNode("SceneOrder", nullptr, nullptr, nullptr);
  gameDatabase.AddNode("RaceA", nullptr, nullptr, order);
  DataTreeNode *races = gameDatabase.AddNode("SeasonRaces", nullptr, nullptr, nullptr);
  DataTreeNode *race = gameDatabase.AddNode("RaceA", nullptr, nullptr, races);
  gameDatabase.AddNode("TrackName", "Alpha Ring", nullptr, race);
  Season *s = new Season();
  s->seasonStatus = 2;
  s->currentRace = 0;
  s->player.active = 1;
  s->player.seasonPoints = 7.0f;
  // Counted from 0 like the recorded finish: 20 reads as "21st".
  s->player.pointsPosition = 20;
  playerFile.career.seasons.Append(s);
  EXPECT_EQ(InfoRows({"<DRIVER_POSITION>", "<NEXT_ROUND>", "<CHAMP_STATUS>"}),
            (std::vector<std::string>{"F1|Position: 21st, 7 points", "F1|Current Event: Alpha Ring",
                                      "F1|Championship Status: In-Progress"}));
  // The list holds this same season, so the change shows at once. A finished season no longer
  // gives a position row.
  s->seasonStatus = SEASON_FINISHED;
  EXPECT_EQ(InfoRows({"<CHAMP_STATUS>", "<DRIVER_POSITION>"}), std::vector<std::string>{"F1|Championship Status: Completed"});
  // A custom championship over without a gold or a pass failed.
  playerFile.champGDB.value.Assign("Championships\\Custom\\Hard.gdb");
  // Removes the earlier result, leaving the failed one as the only record.
  careerProgress.championships.Clear();
  careerProgress.RecordChampionship(-1, 10, 42.0f, nullptr);
  EXPECT_EQ(InfoRows({"<CHAMP_STATUS>"}), std::vector<std::string>{"F1|Championship Status: Failed"});
  // The checks above are all EXPECTs, so a failure does not skip this cleanup and the database
  // pointer is still restored.
  playerFile.career.seasons.Clear();
  gameDatabase.Clear();
  playerFile.gameDatabase = keptDb;
}

class InfoTextFiles : public ScratchFolderTest {};

TEST_F(InfoTextFiles, ReadsTheFileAndMissingOnesAreEmpty) {
  const std::string path = (dir / "champ.txt").string();
  ASSERT_TRUE(WriteFileText(path, "<HEADER>\nCup\n\nAbout\n"));
  // Reading leaves tags as ordinary lines, since RenderInfoMarkup interprets them. The newline
  // that ends the file adds no extra "!" line.
  EXPECT_EQ(ReadInfoTextLines(path.c_str()), (std::vector<std::string>{"<HEADER>", "Cup", "!", "About"}));
  EXPECT_TRUE(ReadInfoTextLines((dir / "missing.txt").string().c_str()).empty());
}

}  // namespace

// Career progress: the progress file, championship results and unlocks, the page after a
// session and the championship files' unlock requirements.
#include <gtest/gtest.h>

#include <string>

#include "engine/cipher.h"
#include "gamesetup/careerprogress.h"
#include "tests/app/gamesetup/catalogue_fixture.h"

using namespace ktrn;

namespace {

// Runs its tests as an official championship, with SIM_OFFICIAL.gdb as the current championship
// file. CatalogueTest saves and restores the settings type but not champGDB, so this fixture keeps
// the old name itself and puts it back.
class CareerProgressTest : public CatalogueTest {
protected:
  std::string savedChampGDB;
  void SetUp() override {
    CatalogueTest::SetUp();
    savedChampGDB = playerFile.champGDB.Get();
    playerFile.champGDB.value.Assign("SIM_OFFICIAL.gdb");
    playerFile.settingsType.value = GAMETYPE_CHAMPIONSHIP;  // put back by the catalogue fixture
  }
  void TearDown() override {
    playerFile.champGDB.value.Assign(savedChampGDB.c_str());
    CatalogueTest::TearDown();
  }
};

// Returns an empty text both for a file that does not open and for one that opens but is not
// enciphered. An expectation on the contents therefore also proves that the file was written in
// enciphered form.
std::string Decipher(const char *path, uint32_t key) {
  CipherFile f;
  if (!f.OpenRead(path, key) || !f.enciphered) return "";
  std::string text;
  char line[512];
  while (f.ReadLine(line, sizeof line)) text += std::string(line) + "\n";
  return text;
}

TEST_F(CareerProgressTest, TheProgressFileKeepsEveryRecordAndCreditsReset) {
  CareerProgress p;
  p.credits = 500.0f;
  p.RecordChampionship(1, 0, 42.0f, "Gold.gdb");
  p.RecordChampionship(2, 3, 12.5f, "Pass.gdb");
  p.challenges.Append(new ZidevazurResult{"Hairpin", 1, 61.5f}, true);
  ASSERT_TRUE(p.Save("stats.stc"));
  EXPECT_NE(Decipher("stats.stc", p.cipherKey).find("Credits=500\n\n[ZIDEVAZUR]\nDozazevir=\"Hairpin\"\n"),
            std::string::npos);

  CareerProgress back;
  ASSERT_TRUE(back.Load("stats.stc"));
  // 500 credits were written, as the text above shows, but Load sets the credits to 10000 itself.
  EXPECT_FLOAT_EQ(back.credits, 10000.0f) << "whatever the file held";
  // The counts do not follow the records either: one gold (result 1) and one pass (result 2) were
  // saved, yet loading gives 1000 golds and 0 passes.
  EXPECT_EQ(back.goldCount, 1000);
  EXPECT_EQ(back.passCount, 0);
  EXPECT_EQ(back.trackUnlockGolds, 1000);
  ASSERT_EQ(back.challenges.Count(), 1);
  const ZidevazurResult *c = static_cast<ZidevazurResult *>(back.challenges.ItemAt(0));
  EXPECT_STREQ(c->name, "Hairpin");
  EXPECT_EQ(c->result, 1);
  EXPECT_FLOAT_EQ(c->bestTime, 61.5f);
  ASSERT_EQ(back.championships.Count(), 2);
  // Recorded as Gold.gdb and asked for as gold.gdb: championship names match without regard to
  // case. A name without a record gives -1, as None.gdb shows below.
  EXPECT_EQ(back.GetResult("gold.gdb"), 1);
  EXPECT_EQ(back.GetBestPos("Pass.gdb"), 3);
  EXPECT_FLOAT_EQ(back.GetBestPoints("Pass.gdb"), 12.5f);
  EXPECT_EQ(back.GetResult("None.gdb"), -1);

  ASSERT_TRUE(back.Save("stats.stc"));
  // rfind with position 0 can match only at the very start, so a result of 0 means that the text
  // begins with this line.
  EXPECT_EQ(Decipher("stats.stc", p.cipherKey).rfind("Credits=10000\n", 0), 0u);

  // A missing file: false and empty lists.
  EXPECT_FALSE(back.Load("none.stc"));
  EXPECT_EQ(back.championships.Count(), 0);
}

TEST_F(CareerProgressTest, ChampionshipResultsOnlyImprove) {
  CareerProgress p;
  // Each row is one call and the state kept after it. The three values are kept independently: the
  // smallest position, the largest points, and gold (1) before pass (2) before none (-1), so the
  // result is not a plain minimum. The fourth row takes position 0 while keeping the result 1 and
  // the 30 points.
  const struct {
    int result, position;
    float points;
    int keptResult, keptPosition;
    float keptPoints;
  } steps[] = {
      {-1, 5, 10.0f, -1, 5, 10.0f},
      {2, 6, 8.0f, 2, 5, 10.0f},
      {1, 2, 30.0f, 1, 2, 30.0f},
      {2, 0, 20.0f, 1, 0, 30.0f},   // a pass after a gold keeps the gold
      {-1, 4, 5.0f, 1, 0, 30.0f},
  };
  for (const auto &s : steps) {
    p.RecordChampionship(s.result, s.position, s.points, "C.gdb");
    EXPECT_EQ(p.GetResult("C.gdb"), s.keptResult) << s.result;
    EXPECT_EQ(p.GetBestPos("C.gdb"), s.keptPosition);
    EXPECT_FLOAT_EQ(p.GetBestPoints("C.gdb"), s.keptPoints);
  }
  // Five calls for one name update a single record instead of adding five.
  EXPECT_EQ(p.championships.Count(), 1);
}

TEST_F(CareerProgressTest, FinishingAChampionshipAndThePageAfterIt) {
  CareerProgress p;
  p.resultShown = false;
  p.lastResult = 1;
  char page[64] = "";
  // An official championship: only the flags are reset.
  EXPECT_FALSE(p.FinishChampionship(40.0f, 0));
  EXPECT_EQ(p.lastResult, -1);
  EXPECT_TRUE(p.resultShown);
  EXPECT_EQ(p.championships.Count(), 0);
  EXPECT_FALSE(p.ChooseResultPage(page, sizeof page, false, 1, 8, SESSION_RACE, false));
  EXPECT_STREQ(page, "RESUMEORNEW_CHAMP") << "results shown, nothing unlocked";

  // A custom one records the result, and the next page shows the award with its movie.
  playerFile.champGDB.value.Assign("Custom1.gdb");
  // Position 0 in a custom championship is recorded as result 1, a gold. The lookup with a null
  // name below finds that same result.
  EXPECT_TRUE(p.FinishChampionship(40.0f, 0));
  EXPECT_EQ(p.GetResult(nullptr), 1);
  EXPECT_FLOAT_EQ(p.credits, 10000.0f);
  EXPECT_TRUE(p.ChooseResultPage(page, sizeof page, false, 1, 8, SESSION_RACE, false));
  EXPECT_STREQ(page, "ZIDEVAZUR_AWARD");
  EXPECT_STREQ(p.movie.Get(), "MovieFiles\\GoldAward.bik");
  // The same arguments as before, but the award has been handed out once: choosing the page
  // changes the state, so a second call goes on to the ordinary custom championship page.
  EXPECT_FALSE(p.ChooseResultPage(page, sizeof page, false, 1, 8, SESSION_RACE, false));
  EXPECT_STREQ(page, "CUSTOM_CHAMP");
}

TEST_F(CareerProgressTest, ChampionshipFilesCarryTheirUnlockRequirements) {
  Put("GameData/Championships/Custom/Hard.GDB", "UnlockGold = 2\nUnlockPass = 3\n");
  Put("GameData/Championships/Custom/Open.gdb", "Game Name = Open\n");
  Put("GameData/Championships/Custom/notes.txt", "UnlockGold = 9\n");
  CareerProgress p;
  // Hard.GDB and Open.gdb count, since the extension matches in either case; notes.txt is passed
  // over although it holds an unlock line.
  EXPECT_EQ(p.ScanChampionships(), 2);
  // Hard.GDB needs 2 golds and 3 passes, and both must be reached: 2 and 3 open it, while 1 and 5
  // or 2 and 2 leave it locked. Folders before the file name make no difference, and a name that
  // the scan did not find is not locked.
  const struct {
    int golds, passes;
    const char *name;
    bool locked;
  } cases[] = {{1, 5, "Hard.GDB", true},  {2, 3, "hard.gdb", false}, {2, 2, "Hard.GDB", true},
               {0, 0, "Open.gdb", false}, {0, 0, "Other.gdb", false}, {1, 5, "Championships\\Custom\\Hard.GDB", true}};
  for (const auto &c : cases) EXPECT_EQ(p.IsChampionshipLocked(c.golds, c.passes, c.name), c.locked) << c.name;
}

}  // namespace

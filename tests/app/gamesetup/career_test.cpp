// The career record and the statistics per difficulty: what is saved and read back, where the
// files lie, the running averages and points of the race updates, and failed saves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/cipher.h"
#include "engine/datafile.h"
#include "gamesetup/careerprogress.h"
#include "gamesetup/userfile.h"
#include "multiplayer/replay.h"
#include "shell/game.h"
#include "tests/test_files.h"
#include "tests/app/gamesetup/season_fixture.h"

using namespace ktrn;
namespace fs = std::filesystem;

namespace {

// The plain text of an enciphered file, line by line.
std::string DecipherCareer(const std::string &path, uint32_t key) {
  CipherFile f;
  // A plain file gives an empty text just as a missing one does, so the expectations on the text
  // also show that the record was enciphered.
  if (!f.OpenRead(path.c_str(), key) || !f.enciphered) return "";
  std::string text;
  char line[1024];
  while (f.ReadLine(line, sizeof line)) text += std::string(line) + "\n";
  return text;
}

// Adds to the season fixture the one state in which the race updates count: a local player in slot
// 0, in a race, with no replay playing. Tests that only save and load do not call PlayerInRace.
class CareerTest : public SeasonTest {
protected:
  // The local player drives slot 0 of a race.
  void PlayerInRace() {
    dynMan.hasLocalPlayer = 1;
    dynMan.playerPosition = 0;
    dynMan.order[0] = &slots[0];
    playerFile.noPlayer = 0;
    // Both this and the replay mode matter: the race start test changes them one at a time and
    // expects the counts to stay as they were.
    game.sessionKind = SESSION_RACE;
    game.replayMode = REPLAY_OFF;
  }
};

TEST_F(CareerTest, OnlyTheRunningSeasonIsSavedAndTheRecordReadsBack) {
  Career &c = playerFile.career;
  // The three seasons carry the race numbers 0, 1 and 2, so the text of the file tells which of
  // them was written. The last one appended is the running one, hence CurrentRace=2 below.
  for (int i = 0; i < 3; ++i) {
    Season *s = new Season();
    s->currentRace = i;
    s->player.name.Assign("Me");
    s->player.active = 1;
    c.seasons.Append(s);
  }
  c.totalLaps = 120;
  c.avgStartPosition = 3.5f;
  c.rules.raceLaps = 17;
  // GetTrackStat adds an entry when none matches the track and returns it for filling in. On a
  // match it returns the existing entry, which the end of this test relies on.
  PlayerTrackStat *t = c.GetTrackStat("GAMEDATA\\LOCATIONS\\GP\\GPNuerburgring.TRK");
  t->trackName.Assign("GPNuerburgring");
  t->totalNumLaps = 40;
  t->bestLapTime = 91.25f;
  ASSERT_TRUE(c.Save("UserData\\Ann\\SIM_OFFICIAL.bch"));

  // Saved under a path with backslashes and opened here with slashes: both lead to the same file.
  const std::string text = DecipherCareer("UserData/Ann/SIM_OFFICIAL.bch", c.cipherKey);
  EXPECT_EQ(text.rfind("[CAREER]\nAbortedSeasons=0\nTotalLaps=120\n", 0), 0u) << text;
  EXPECT_NE(text.find("AvgStartPosition=3.500000\n"), std::string::npos);
  EXPECT_NE(text.find("// Championship Settings (these are per-GDB settings which override the plr file values when "
                      "a new game GDB (\"season\") is seleted:\nMECHFAIL_rate=0\n"),
            std::string::npos);
  EXPECT_NE(text.find("GAMEOPT_race_laps=17\n"), std::string::npos);
  // Fixes the order of the blocks: the championship settings end with this option and the season
  // block follows directly.
  EXPECT_NE(text.find("GAMEOPT_speed_comp=0\n[CAREERSEASON]\n"), std::string::npos);
  EXPECT_NE(text.find("CurrentRace=2\n"), std::string::npos);
  EXPECT_EQ(text.find("CurrentRace=0\n"), std::string::npos) << "only the last season";
  EXPECT_NE(text.find("[PLAYERTRACKSTAT]\nTrackName=GPNuerburgring\n"), std::string::npos);

  // Emptied first, so that the values checked below can come only from the file.
  c.Clear();
  c.Load("UserData\\Ann\\SIM_OFFICIAL.bch");
  ASSERT_EQ(c.seasons.seasons.Count(), 1);
  EXPECT_EQ(c.seasons.GetRunning()->currentRace, 2);
  EXPECT_STREQ(c.seasons.GetRunning()->player.name.Get(), "Me");
  EXPECT_EQ(c.totalLaps, 120);
  EXPECT_EQ(c.rules.raceLaps, 17);
  // Texts are written without quotes, so they come back upper-cased and still match.
  ASSERT_EQ(c.trackStats.Count(), 1);
  const PlayerTrackStat *back = static_cast<PlayerTrackStat *>(c.trackStats.ItemAt(0));
  EXPECT_STREQ(back->trackName.Get(), "GPNUERBURGRING");
  EXPECT_FLOAT_EQ(back->bestLapTime, 91.25f);
  // The lookup by the full track path must return the loaded entry itself. Had the upper-cased
  // name failed to match, a new entry would have been added and the count below would be 2.
  EXPECT_EQ(c.GetTrackStat("GAMEDATA\\LOCATIONS\\GP\\GPNuerburgring.TRK"), back);
  EXPECT_EQ(c.trackStats.Count(), 1);
}

TEST_F(CareerTest, DuplicateTrackBlocksKeepTheLaterOne) {
  CipherFile f;
  // Written by hand as plain text, not enciphered; Load reads this form as well.
  ASSERT_TRUE(f.OpenWrite("dup.bch", DATAFILE_PLAIN, CAREER_CIPHER_KEY, false, false));
  ASSERT_TRUE(f.WriteString("[CAREER]\nTotalWins=-4\n[PLAYERTRACKSTAT]\nTrackFile=T.TRK\nTotalNumLaps=1\n"
                            "[PLAYERTRACKSTAT]\nTrackFile=t.trk\nTotalNumLaps=2\n\n"));
  ASSERT_TRUE(f.Close());
  Career &c = playerFile.career;
  c.Load("dup.bch");
  ASSERT_EQ(c.trackStats.Count(), 1);
  // T.TRK and t.trk name the same track, as case does not count, so the second block with its 2
  // laps replaces the first one with 1.
  EXPECT_EQ(static_cast<PlayerTrackStat *>(c.trackStats.ItemAt(0))->totalNumLaps, 2);
  EXPECT_EQ(c.totalWins, 0) << "counts are never negative";
}

TEST_F(CareerTest, StatisticsFileHoldsEveryDifficultyAndReadsBackSorted) {
  CareerStats stats;
  // The arrays are indexed by difficulty: 2 is written under the bare name (TotalLaps=11), 1 with
  // the prefix Pro (22) and 0 with the prefix Arcade (33).
  stats.laps[2] = 11;
  stats.laps[1] = 22;
  stats.laps[0] = 33;
  stats.avgOpponentStrength[0] = 90.0f;
  const struct {
    const char *track;
    int mode;
    float best;
  } entries[] = {{"Beta", 0, 0.0f}, {"Alpha", 1, 80.0f}, {"Beta", 2, 0.0f}, {"Alpha", 2, 81.0f}, {"alpha", 2, 79.0f},
                 {"Gamma", 3, 0.0f}};
  int n = 0;
  for (const auto &e : entries) {
    // A track file of its own for each entry, T0 to T5, keeps the six apart. The track names
    // repeat on purpose, to give the sorting equal names to decide between.
    PlayerTrackStat *s = stats.GetTrackStat(("T" + std::to_string(n++)).c_str(), "Car X", e.mode);
    s->trackName.Assign(e.track);
    s->bestLapTime = e.best;
  }
  ASSERT_TRUE(stats.Save("Career.blt"));
  // Read without deciphering: unlike the career record, the statistics stay readable text after
  // their header.
  const std::string raw = ReadFileText("Career.blt");
  EXPECT_EQ(raw.rfind("//[[qZ", 0), 0u) << "the stream header first";
  EXPECT_NE(raw.find("]]\n[CAREER]\nAbortedSeasons=0\nTotalLaps=11\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("ProTotalLaps=22\n"), std::string::npos);
  EXPECT_NE(raw.find("ArcadeTotalLaps=33\n"), std::string::npos);
  EXPECT_NE(raw.find("ArcadeAvgOpponentStrength=90.000000\n"), std::string::npos);
  EXPECT_NE(raw.find("Mode=1\nCarDescription=Car X\nTotalNumLaps=0\n"), std::string::npos);

  CareerStats back;
  ASSERT_TRUE(back.Load("Career.blt"));
  EXPECT_EQ(back.laps[0], 33);
  EXPECT_FLOAT_EQ(back.avgOpponentStrength[0], 90.0f);
  // Sim before Pro before Arcade, then by name; on equal names the faster best lap first, a
  // best lap before none, and entries without a known mode by name alone.
  const char *order[][2] = {{"1ALPHA", "79"}, {"1ALPHA", "81"}, {"1BETA", "0"}, {"2ALPHA", "80"}, {"3BETA", "0"},
                            {"GAMMA", "0"}};
  ASSERT_EQ(back.trackStats.Count(), 6);
  // The entries were added in another order, so this sequence comes from the sorting. Alpha and
  // alpha both read back as ALPHA, and at mode 2 the best lap decides: 79 comes before 81.
  for (int i = 0; i < 6; ++i) {
    const PlayerTrackStat *s = static_cast<PlayerTrackStat *>(back.trackStats.ItemAt(i));
    // Rebuilds the key the order is expected to follow: mode 2 sorts as 1, mode 1 as 2, mode 0 as
    // 3, and another mode gets no prefix. Digits sort before letters, so GAMMA with mode 3 comes
    // last.
    const char *prefix = s->mode == 2 ? "1" : s->mode == 1 ? "2" : s->mode == 0 ? "3" : "";
    EXPECT_EQ(prefix + std::string(s->trackName.Get()), order[i][0]) << i;
    EXPECT_EQ(int(s->bestLapTime), atoi(order[i][1])) << i;
    EXPECT_STREQ(s->carDescription.Get(), "CAR X");
  }
}

TEST_F(CareerTest, RaceStartAveragesFollowTheirOwnBounds) {
  PlayerInRace();
  playerFile.difficultyType.value = 2;
  Career &c = playerFile.career;
  // A start position above the career's bound but below the one of the statistics, so the two
  // averages part: 30 counts as 22 in the one and stays 30 in the other.
  slots[0].scoring.gridPosition = 30;
  c.UpdateAtRaceStart();
  EXPECT_FLOAT_EQ(c.avgStartPosition, 22.0f) << "the career bounds starts to 22";
  EXPECT_FLOAT_EQ(c.stats.avgStartPosition[2], 30.0f) << "the statistics to 56";
  // The second race shows that these are running averages over the races counted so far: (22 + 10)
  // / 2 = 16 for the career and (30 + 10) / 2 = 20 for the statistics.
  slots[0].scoring.gridPosition = 10;
  c.UpdateAtRaceStart();
  EXPECT_FLOAT_EQ(c.avgStartPosition, 16.0f);
  EXPECT_FLOAT_EQ(c.stats.avgStartPosition[2], 20.0f);
  EXPECT_EQ(c.totalRaces, 2);
  EXPECT_EQ(c.stats.races[2], 2);
  // Only the entry of the chosen difficulty, 2, has moved.
  EXPECT_EQ(c.stats.races[1], 0);

  // Outside a race, or while a replay plays, nothing counts.
  game.sessionKind = SESSION_QUALIFY1;
  c.UpdateAtRaceStart();
  game.sessionKind = SESSION_RACE;
  game.replayMode = REPLAY_VIEWING;
  c.UpdateAtRaceStart();
  game.replayMode = REPLAY_OFF;
  EXPECT_EQ(c.totalRaces, 2);
}

TEST_F(CareerTest, AfterARaceLapsBestLapsWinsAndChampionshipPoints) {
  PlayerInRace();
  // Selects index 1 of the statistics, which is why the test raises and checks races[1] and
  // pointsScored[1].
  playerFile.difficultyType.value = 1;
  // The race length the completed laps are measured against: 1 lap of 10 earns no points, 2 laps
  // of 10 do.
  playerFile.raceLaps[GAMETYPE_CURRENT].value = 10;
  playerFile.trackFile.value.Assign("GAMEDATA\\LOCATIONS\\A\\RaceA.TRK");
  Career &c = playerFile.career;
  VehicleScoring &r = slots[0].scoring;
  // Points and wins in the rows are the totals after that race, not what it adds. The second race
  // brings the points to 10 and the wins to 2, and the two races after it leave both as they are.
  const struct {
    int laps, position, status;
    float best;
    int points, wins;
  } races[] = {
      {1, 1, FINISH_FINISHED, 80.0f, 0, 1},   // 1 of 10 laps: no points, the win counts
      {2, 1, FINISH_FINISHED, 82.0f, 10, 2},  // 2 of 10: points
      {5, 2, FINISH_DISQUALIFIED, 0.0f, 10, 2},
      {5, 1, FINISH_RETIRED, 0.0f, 10, 2},    // a retired player stops before wins and points
  };
  for (const auto &race : races) {
    r.laps = race.laps;
    r.position = race.position;
    r.finishStatus = race.status;
    r.bestLap = race.best;
    // UpdateAtRaceStart raises both counts when a race begins. It is not called here, so the test
    // counts the race itself before the update after the session.
    c.totalRaces++;
    c.stats.races[1]++;
    c.UpdateAfterSession();
    EXPECT_EQ(c.totalPointsScored, race.points) << race.laps;
    EXPECT_EQ(c.totalWins, race.wins) << race.laps;
  }
  EXPECT_EQ(c.stats.pointsScored[1], 10);
  // The laps of the disqualified and the retired race count too: 1 + 2 + 5 + 5 = 13.
  EXPECT_EQ(c.totalLaps, 13);
  const PlayerTrackStat *t = c.GetTrackStat("GAMEDATA\\LOCATIONS\\A\\RaceA.TRK");
  EXPECT_EQ(t->totalNumLaps, 13);
  // The first race's 80 stands: 82 is slower, and a best lap of 0 means that none was set and does
  // not replace it.
  EXPECT_FLOAT_EQ(t->bestLapTime, 80.0f);
  // The career's own entry carries mode 3, which is none of the three difficulties, although the
  // races were run at difficulty 1.
  EXPECT_EQ(t->mode, 3);
  // The statistics keep track entries of their own beside the career's, and the four races on this
  // track share one.
  EXPECT_EQ(c.stats.trackStats.Count(), 1);
}

TEST_F(CareerTest, RecordInTheChampionshipFolderAndStatisticsInTheProfileFolder) {
  PlayerFile p;
  p.gameDatabase = nullptr;
  p.SetSaveFolder((folder + "/UserData/").c_str());
  // Sets the profile's path, from which both the record's and the statistics' folders follow, so
  // it has to come before GetCareerPath and SaveCareer.
  ASSERT_EQ(p.MakeProfilePath("Ann", p.path, sizeof p.path), 0);
  p.gdb.Set("Championships\\Official\\Season.gdb");
  char path[512];
  ASSERT_EQ(p.GetCareerPath(path, sizeof path), 0);
  // The record takes the championship file's folder and name below the profile folder, with .bch
  // for .gdb. The path mixes both kinds of slash, yet the file lands in real subfolders, as the
  // checks after saving show.
  EXPECT_EQ(std::string(path), folder + "/UserData/Ann\\Championships\\Official\\Season.bch");
  p.career.totalWins = 3;
  p.SaveCareer();
  EXPECT_TRUE(fs::is_regular_file(folder + "/UserData/Ann/Championships/Official/Season.bch"));
  EXPECT_TRUE(fs::is_regular_file(folder + "/UserData/Ann/Career.blt"));
  // Changed in memory only, so the 3 read back must come from the saved record.
  p.career.totalWins = 0;
  p.LoadCareer();
  EXPECT_EQ(p.career.totalWins, 3);
  // Folders other than the championship folders never reach into the record's path.
  p.gdb.Set("..\\Championships\\Official\\Season.gdb");
  ASSERT_EQ(p.GetCareerPath(path, sizeof path), 0);
  EXPECT_EQ(std::string(path), folder + "/UserData/Ann\\Season.bch");
}

TEST_F(CareerTest, ASaveThatCannotCompleteKeepsTheOldFiles) {
  Career &c = playerFile.career;
  c.totalWins = 1;
  ASSERT_TRUE(c.Save("rec.bch"));
  const std::string before = ReadFileText(folder + "/rec.bch");
  {
    // A disk with room for a few bytes only: the new record cannot be written whole.
    FileSizeLimit limit(64);
    // Without the limit in force the save below would simply succeed and the test would prove
    // nothing.
    ASSERT_TRUE(limit.active);
    // Makes the new record differ from the old one, so a file that was replaced or partly
    // overwritten shows in the comparison.
    c.totalWins = 2;
    EXPECT_FALSE(c.Save("rec.bch"));
  }
  // Read after the block has ended and the size limit with it. The old file must be whole and must
  // still load with its single win.
  EXPECT_EQ(ReadFileText(folder + "/rec.bch"), before) << "the old record, byte for byte";
  c.Clear();
  c.Load("rec.bch");
  EXPECT_EQ(c.totalWins, 1);
  for (const auto &e : fs::directory_iterator(folder))
    EXPECT_NE(e.path().extension(), ".tmp") << "no temporary is left: " << e.path();
}

// The progress and the career record are rewritten as every other file of the player's: a
// link planted at the name a fixed temporary would have had is never followed.
TEST_F(CareerTest, EncipheredSavesGoThroughTheirOwnTemporary) {
  // A second scratch folder, apart from the working folder, where the links point.
  const std::string outside = MakeScratchFolderRemovedAtExit("zek-outside-");
  ASSERT_FALSE(outside.empty());
  // The link's target does not exist yet. A save that opened stats.stc.tmp for writing would go
  // through the link and create it, so its absence afterwards shows that the name was not used.
  ASSERT_EQ(symlink((outside + "/planted").c_str(), (folder + "/stats.stc.tmp").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/planted2").c_str(), (folder + "/SIM_OFFICIAL.bch.tmp").c_str()), 0);
  CareerProgress p;
  p.RecordChampionship(1, 0, 42.0f, "Gold.gdb");
  ASSERT_TRUE(p.Save("stats.stc"));
  Career &c = playerFile.career;
  c.totalWins = 3;
  ASSERT_TRUE(c.Save("SIM_OFFICIAL.bch"));
  EXPECT_FALSE(fs::exists(outside + "/planted"));
  EXPECT_FALSE(fs::exists(outside + "/planted2"));
  // Reading both files back shows that the links did not stop the saves either.
  CareerProgress back;
  ASSERT_TRUE(back.Load("stats.stc"));
  EXPECT_EQ(back.GetResult("Gold.gdb"), 1);
  c.Clear();
  c.Load("SIM_OFFICIAL.bch");
  EXPECT_EQ(c.totalWins, 3);
}

// A career record, statistics or progress file that cannot be read whole is kept beside itself
// and the defaults are read in its place; a whole one reads as always.
TEST_F(CareerTest, DamagedFilesAreKeptBesideAndReadAsDefaults) {
  enum Which { CAREER, STATS, PROGRESS };
  // Writes the file whole, with a count of 7 in it.
  auto save = [](Which w) {
    if (w == CAREER) {
      Career &c = playerFile.career;
      c.Clear();
      c.totalWins = 7;
      // Thirty entries make the file long enough for the damages below: the zeroed block of 256
      // bytes begins at the middle, so the file needs at least 512 bytes to contain it.
      for (int i = 0; i < 30; ++i) c.GetTrackStat(("Track" + std::to_string(i) + ".TRK").c_str())->totalNumLaps = 7;
      return c.Save("SIM_OFFICIAL.bch");
    }
    if (w == STATS) {
      CareerStats s;
      s.wins[2] = 7;
      for (int i = 0; i < 30; ++i) s.GetTrackStat(("Track" + std::to_string(i) + ".TRK").c_str(), "Car", 2)->totalNumLaps = 7;
      return s.Save("Career.blt");
    }
    CareerProgress p;
    // For the progress file the 7 is stored as the best position, since that is what the loader
    // below reads back.
    for (int i = 0; i < 30; ++i) p.RecordChampionship(1, 7, 7.0f, ("Champ" + std::to_string(i) + ".gdb").c_str());
    return p.Save("stats.stc");
  };
  // Loads it; the count read (0 for the defaults).
  auto load = [](Which w) {
    if (w == CAREER) {
      Career &c = playerFile.career;
      // This career object is shared with the saving step, so its 7 has to go before loading. The
      // other two kinds load into new objects and need no clearing.
      c.Clear();
      c.Load("SIM_OFFICIAL.bch");
      return c.totalWins;
    }
    if (w == STATS) {
      CareerStats s;
      s.Load("Career.blt");
      return s.wins[2];
    }
    CareerProgress p;
    p.Load("stats.stc");
    // GetBestPos is negative when the championship has no record. Turning that into 0 lets the
    // three kinds of file report their defaults alike.
    return p.GetBestPos("Champ0.gdb") < 0 ? 0 : p.GetBestPos("Champ0.gdb");
  };
  const char *names[] = {"SIM_OFFICIAL.bch", "Career.blt", "stats.stc"};
  struct Damage {
    const char *what;
    void (*apply)(std::string &bytes);
  } damages[] = {
      {"cut in half", [](std::string &b) { b.resize(b.size() / 2); }},
      {"a block zeroed", [](std::string &b) { std::fill_n(b.begin() + long(b.size() / 2), 256, '\0'); }},
      {"random bytes", [](std::string &b) {
         // Computed from the index, not drawn at random, so each run damages the file in the same
         // way. Byte 0 becomes 13 >> 3 = 1, and byte 1 becomes 7932 >> 3 = 991, which is cut to
         // the bit pattern 0xDF.
         for (size_t i = 0; i < b.size(); ++i) b[i] = char((i * 7919u + 13u) >> 3);
       }},
      {"the last line cut", [](std::string &b) { b.resize(b.size() - 3); }},
  };
  for (Which w : {CAREER, STATS, PROGRESS}) {
    const std::string path = folder + "/" + names[w];
    for (const Damage &d : damages) {
      // Removes the copy left by the previous damage. Otherwise the check that a whole file leaves
      // no copy would fail.
      fs::remove(path + ".damaged");
      ASSERT_TRUE(save(w)) << names[w];
      // The undamaged file is loaded first, so that the 0 expected later is known to come from the
      // damage and not from a save that lost the value.
      ASSERT_EQ(load(w), 7) << names[w] << ": a whole file reads";
      EXPECT_FALSE(fs::exists(path + ".damaged")) << names[w];
      std::string bytes = ReadFileText(path);
      d.apply(bytes);
      ASSERT_TRUE(WriteFileText(path, bytes));
      EXPECT_EQ(load(w), 0) << names[w] << ", " << d.what << ": the defaults, nothing read in part";
      // The copy has to equal the damaged bytes exactly. The text (none) stands in when there is
      // no copy, so a missing one also fails the comparison.
      EXPECT_EQ(ReadFileText(path + ".damaged", "(none)"), bytes) << names[w] << ", " << d.what;
      // A further load must still give the defaults and must not add a second copy under a
      // numbered name.
      EXPECT_EQ(load(w), 0) << names[w] << ", " << d.what;
      EXPECT_FALSE(fs::exists(path + ".damaged-2")) << names[w] << ": the same damage is kept once";
    }
  }
}

// Only a regular file of a sane size is read: a FIFO is refused at once, an oversized file is
// moved aside unread.
TEST_F(CareerTest, SpecialAndOversizedFilesAreRefusedAtOnce) {
  for (const char *name : {"SIM_OFFICIAL.bch", "Career.blt", "stats.stc"}) {
    const std::string path = folder + "/" + name;
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits until something opens it for writing. The loads
    // therefore run in a child process with a time limit, so that a wait fails the test instead of
    // hanging it.
    const int code = RunInChildWithin(20, [&] {
      playerFile.career.Load("SIM_OFFICIAL.bch");
      CareerProgress p;
      p.Load("stats.stc");
      return true;
    });
    EXPECT_EQ(code, 0) << name << ": read without waiting on the FIFO";
    fs::remove(path);
    ASSERT_TRUE(WriteFileText(path, "x"));
    // Extends the one-byte file to one byte above the cap without writing all that content.
    fs::resize_file(path, kUserFileCap + 1);
    CareerProgress p;
    // The career's Load reads the statistics in Career.blt too: no other call here opens that
    // name, yet it must be moved aside as well. Together with the progress file this covers the
    // three names.
    playerFile.career.Load("SIM_OFFICIAL.bch");
    // False in all three rounds: the progress file is missing in the first two and oversized in
    // the third.
    EXPECT_FALSE(p.Load("stats.stc"));
    EXPECT_FALSE(fs::exists(path)) << name;
    EXPECT_EQ(fs::file_size(path + ".damaged"), kUserFileCap + 1) << name << ": moved aside whole";
    fs::remove(path + ".damaged");
  }
}

}  // namespace

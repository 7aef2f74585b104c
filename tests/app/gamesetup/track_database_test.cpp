// The track table: loading the fixed layouts with their race databases, season order,
// selection, the current race's names, time-of-day scenes and unlock requirements, and what a
// profile takes from the tables.
#include <gtest/gtest.h>

#include <string>

#include "engine/filehelp.h"
#include "tests/app/gamesetup/catalogue_fixture.h"

using namespace ktrn;

namespace {

// Forward slashes here serve Put and FileChecksum, while the table itself holds the path with
// backslashes and an upper-case "GAMEDATA\\LOCATIONS", so LoadAll has to bridge both differences
// to find this file.
const char kGpGdb[] = "GameData/Locations/Nuerburgring/GPNuerburgring.gdb";

class Tracks : public CatalogueTest {
protected:
  // Call this before LoadAll or AddTrack, which are what read the file. Only the GP layout gets a
  // database, so the SP entry stays the example of a track without one.
  void WriteGpGdb() {
    Put(kGpGdb,
        "GPNuerburgring\n{\n  EventName = Eifel Grand Prix\n  TrackName = Nuerburgring GP\n  VenueName = Nuerburg\n"
        "  UnlockGold = 2\n  UnlockPoints = 10.5\n  TimeOfDayScene\n  {\n    Morning = 08:00:00\n"
        "    Afternoon = 14:00\n  }\n}\n");
  }
};

TEST_F(Tracks, BothLayoutsAreListedAndTheirDatabasesMerged) {
  WriteGpGdb();
  ASSERT_EQ(trackDatabase.LoadAll(), 2);
  const TrackEntry &gp = trackDatabase.entries[0];
  EXPECT_STREQ(gp.raceName, "GPNuerburgring");
  EXPECT_STREQ(gp.path, "GAMEDATA\\LOCATIONS\\Nuerburgring\\GPNuerburgring");
  // The sum is worked out apart from the table, with the same two seeds, and compared unsigned
  // because the entry's field also has to hold -1 for a missing database.
  uint32_t sum = 0;
  ASSERT_TRUE(FileChecksum(kGpGdb, TRACK_GDB_CHECKSUM_MODULUS_SEED, TRACK_GDB_CHECKSUM_WEIGHT_SEED, &sum));
  EXPECT_EQ(uint32_t(gp.checksum), sum);
  EXPECT_STREQ(trackDatabase.entries[1].raceName, "SPNuerburgring");
  EXPECT_EQ(trackDatabase.entries[1].checksum, -1) << "no database";

  // Eight bytes leave room for seven characters and the terminator, so "Eifel Grand Prix" must
  // come back as "Eifel G".
  char text[8];
  EXPECT_EQ(trackDatabase.GetEventName(text, sizeof text), 0);
  EXPECT_STREQ(text, "Eifel G");
  // Entry 1 has no database. Its venue name must overwrite the buffer with an empty text, not
  // leave "Eifel G" standing.
  trackDatabase.SetCurrent(1);
  EXPECT_EQ(trackDatabase.GetVenueName(text, sizeof text), 1);
  EXPECT_STREQ(text, "");
  // Both look-ups ignore case but compare the whole name, which is why "Eifel" alone finds
  // nothing.
  EXPECT_EQ(trackDatabase.FindByVenueName("NUERBURG"), &trackDatabase.entries[0]);
  EXPECT_EQ(trackDatabase.FindByEventName("eifel grand prix"), &trackDatabase.entries[0]);
  EXPECT_EQ(trackDatabase.FindByEventName("Eifel"), nullptr);
}

TEST_F(Tracks, SeasonOrderComesFromTheSeasonRaces) {
  // The season node must be filled before LoadAll, because the order is settled while loading.
  // Just SPNuerburgring is named, so it moves to entry 0 and the unnamed GP layout follows it.
  DataTreeNode *races = gameDatabase.AddNode("SeasonRaces", nullptr, nullptr, nullptr);
  gameDatabase.AddNode("SPNuerburgring", nullptr, nullptr, races);
  WriteGpGdb();
  ASSERT_EQ(trackDatabase.LoadAll(), 2);
  EXPECT_STREQ(trackDatabase.entries[0].raceName, "SPNuerburgring");
  EXPECT_STREQ(trackDatabase.entries[1].raceName, "GPNuerburgring");
  // The checksum has to move with its entry; recomputing it from the entry's own path shows that
  // it was not left behind at the old index.
  EXPECT_EQ(trackDatabase.entries[1].checksum, trackDatabase.GetGdbChecksum(trackDatabase.entries[1].path));
}

TEST_F(Tracks, AThirdRaceIsRefusedAndAKnownOneUpdated) {
  StartTrace(1);
  trackDatabase.LoadAll();
  // LoadAll has already filled both places, so a new race gets -1 and the count stays at 2.
  EXPECT_EQ(trackDatabase.AddTrack("Elsewhere\\Third.trk"), -1);
  EXPECT_EQ(trackDatabase.count, 2);
  EXPECT_NE(TraceText().find(": No room for the track Elsewhere\\Third.trk"), std::string::npos);
  WriteGpGdb();
  // The same race in another case is recognised and accepted although the table is full. Its path
  // is replaced by the one given here, without the extension and with its case kept.
  EXPECT_NE(trackDatabase.AddTrack("GameData\\Locations\\Nuerburgring\\gpnuerburgring.TRK"), -1);
  EXPECT_EQ(trackDatabase.count, 2);
  EXPECT_STREQ(trackDatabase.entries[0].path, "GameData\\Locations\\Nuerburgring\\gpnuerburgring");
}

TEST_F(Tracks, SelectionByFileNameAndIndex) {
  trackDatabase.LoadAll();
  struct Case {
    const char *path;
    int expected;  // -1: no match, the current track stays
  };
  // The file's title has to contain the race name, so a suffix such as "_v2" is accepted. The
  // reverse does not count: "Nuerburgring" is part of both race names and still selects neither.
  const Case cases[] = {
      {"Downloads\\GPNuerburgring_v2.trk", 0},
      {"spnuerburgring.TRK", 1},
      {"GPNuerburgring", 0},
      {"Nuerburgring.trk", -1},
      {"", -1},
  };
  for (const Case &c : cases) {
    // Starts from the other track, so that a hit has to move the index: expecting 0 starts at 1,
    // expecting 1 starts at 0. A miss starts at 1 and must stay there, not fall back to the first.
    trackDatabase.SetCurrent(1 - (c.expected < 0 ? 0 : c.expected));
    const int before = trackDatabase.currentIndex;
    EXPECT_EQ(trackDatabase.FindByFile(c.path), c.expected) << c.path;
    trackDatabase.SelectByFile(c.path);
    EXPECT_EQ(trackDatabase.currentIndex, c.expected < 0 ? before : c.expected) << c.path;
  }
  EXPECT_EQ(trackDatabase.FindEntryByFile("x\\SPNuerburgring_night.trk"), &trackDatabase.entries[1]);
  trackDatabase.SelectByName("gpnuerburgring");
  EXPECT_EQ(trackDatabase.currentIndex, 0);
  trackDatabase.SelectByName("GPNuerburgring_v2");
  EXPECT_EQ(trackDatabase.currentIndex, 0) << "names match whole";
  EXPECT_EQ(trackDatabase.GetEntry(2), nullptr);
  EXPECT_EQ(trackDatabase.GetEntry(-1), nullptr);
}

TEST_F(Tracks, TimeOfDayScenes) {
  StartTrace(3);
  WriteGpGdb();
  trackDatabase.LoadAll();
  struct Case {
    float hour;
    int length;
    const char *name;
    float start;
  };
  // The scene returned is the next one strictly after the hour: at 9 that is 14:00 (50400 s), and
  // at exactly 8 the 08:00 scene is already passed over. At 16 nothing is left today, so the
  // search wraps round to Morning at 28800 s.
  const Case cases[] = {
      {16, 32, "Morning", 28800}, {9, 32, "Afternoon", 50400}, {7.5f, 32, "Morning", 28800},
      {8, 32, "Afternoon", 50400}, {16, 7, "Mornin", 28800},  // a name as long as the buffer is cut
  };
  for (const Case &c : cases) {
    char name[32];
    // Filling the buffer first means that the terminator found afterwards was written by the call.
    memset(name, 'x', sizeof name);
    EXPECT_FLOAT_EQ(trackDatabase.GetTimeOfDayScene(c.hour * 3600.0f, name, c.length), c.start) << c.hour;
    EXPECT_STREQ(name, c.name) << c.hour;
  }
  EXPECT_NE(TraceText().find(": SceneTime: 8:0    curTime:16:0\n"), std::string::npos) << TraceText();
  trackDatabase.SetCurrent(1);
  char name[8] = "old";
  // Without scenes the result is the end of the day, 86400 s, and the old name is emptied.
  EXPECT_FLOAT_EQ(trackDatabase.GetTimeOfDayScene(3600.0f, name, sizeof name), 86400.0f);
  EXPECT_STREQ(name, "");
}

TEST_F(Tracks, ASceneHourFarPastADayIsStillALaterScene) {
  Put(kGpGdb, "GPNuerburgring\n{\n  TimeOfDayScene\n  {\n    Early = 06:00\n    Never = 619650158:00\n  }\n}\n");
  trackDatabase.LoadAll();
  char name[8];
  // Early at 06:00 is already past at 7, which leaves Never. Its start is about 2.2e12 seconds,
  // more than a 32-bit integer holds, so the product must not be formed in one.
  EXPECT_FLOAT_EQ(trackDatabase.GetTimeOfDayScene(7 * 3600.0f, name, sizeof name), 619650158.0f * 3600.0f);
  EXPECT_STREQ(name, "Never");
}

TEST_F(Tracks, UnlockRequirements) {
  WriteGpGdb();
  trackDatabase.LoadAll();
  DataTreeNode *races = gameDatabase.Find("SeasonRaces");
  gameDatabase.AddNode("Open Race", nullptr, nullptr, races);
  // None of the results asked for is -1, so a value still at -1 afterwards would show an output
  // that was not written.
  int gold = -1, pass = -1;
  float points = -1;
  EXPECT_FALSE(trackDatabase.IsRaceLocked(&gold, &pass, &points, "Open Race")) << "no requirements";
  EXPECT_EQ(gold, 0);
  // An unknown race counts as locked, and the outputs a caller does not want may be null.
  EXPECT_TRUE(trackDatabase.IsRaceLocked(&gold, nullptr, nullptr, "No Such Race"));

  struct Case {
    int golds;
    float credits;
    bool locked;
  };
  // Both requirements must be met, and reaching one exactly is enough: {1, 20} lacks a gold, {2,
  // 10} lacks half a point, {2, 10.5} opens the race.
  const Case cases[] = {{1, 20, true}, {2, 10, true}, {2, 10.5f, false}, {3, 11, false}};
  for (const Case &c : cases) {
    careerProgress.trackUnlockGolds = c.golds;
    careerProgress.credits = c.credits;
    // A null name asks about the current race, here the GP layout with its database.
    EXPECT_EQ(trackDatabase.IsRaceLocked(&gold, &pass, &points, nullptr), c.locked) << c.golds << " " << c.credits;
  }
  EXPECT_EQ(gold, 2);
  EXPECT_EQ(pass, 0);
  EXPECT_FLOAT_EQ(points, 10.5f);
}

TEST_F(Tracks, ANewProfileStartsOnTheCurrentTrackAndCarAndALoadedOneSelectsItsTrack) {
  trackDatabase.LoadAll();
  // Index 1 is chosen for the track and the car alike, so a profile that simply took the first
  // entry would be noticed.
  trackDatabase.SetCurrent(1);
  vehicleDatabase.count = 2;
  vehicleDatabase.entries[1].path.Assign("GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07002_ZEK_Q9.car");
  SafeCopy(vehicleDatabase.entries[1].driver, "Ann Lee");
  vehicleDatabase.currentIndex = 1;

  PlayerFile *profile = new PlayerFile;
  profile->saveFolder.Assign("Save\\");
  ASSERT_EQ(profile->Create("Tester"), 0);
  EXPECT_STREQ(profile->trackFile.Get(), "GAMEDATA\\LOCATIONS\\Nuerburgring\\SPNuerburgring.TRK");
  EXPECT_STREQ(profile->trackDescription.Get(), "SPNuerburgring");
  EXPECT_STREQ(profile->aiDatabaseFile.Get(), "GAMEDATA\\LOCATIONS\\Nuerburgring\\SPNuerburgring.AIW");
  EXPECT_STREQ(trackDatabase.appliedAIFile, "GAMEDATA\\LOCATIONS\\Nuerburgring\\SPNuerburgring.AIW");
  EXPECT_STREQ(profile->vehicleFile.Get(), "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07002_ZEK_Q9.car");
  EXPECT_STREQ(profile->driverName.Get(), "Ann Lee");

  // Moves away from the profile's track first; otherwise the check after Load would hold even if
  // Load selected nothing.
  trackDatabase.SetCurrent(0);
  ASSERT_EQ(profile->Load(0), 0);
  EXPECT_EQ(trackDatabase.currentIndex, 1) << "the profile's track is current again";
  delete profile;

  // Without tables a new profile keeps the schema's values.
  trackDatabase.Clear();
  vehicleDatabase.Clear();
  PlayerFile *plain = new PlayerFile;
  plain->saveFolder.Assign("Save\\");
  // Kept as a copy of the text, because Create works on the same field and a bare pointer could
  // then show the new value on both sides.
  const std::string defaultDriver = plain->driverName.Get();
  ASSERT_EQ(plain->Create("Plain"), 0);
  EXPECT_EQ(plain->driverName.Get(), defaultDriver);
  delete plain;
}

}  // namespace

// What a joined client's setup pages take from the host: the race-length text and the team
// button that starts the host's session; the saved game's track text from the snapshot's own
// database and tracks; the career statistics after a new profile is made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/datatree.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/career.h"
#include "gui/attributeset.h"
#include "gui/options.h"
#include "platform/sys_public.h"
#include "records/sessiondesc.h"
#include "screens/appguimanager.h"
#include "screens/careerstats.h"
#include "screens/carselect.h"
#include "screens/multiplayergamelist.h"
#include "screens/profileroster.h"
#include "screens/sessionflow.h"
#include "screens/trackselect.h"
#include "tests/app/multiplayer/session_fixture.h"
#include "tests/scratch_test.h"
#include "tests/test_files.h"

using namespace ktrn;

namespace {

// A plain node hosts; the session under test joins it and is what the pages ask.
class ClientSetupPages : public mptest::SessionTest {
protected:
  mptest::RawNode *host = nullptr;
  int keptFrontEndState = 0;

  void SetUp() override {
    SessionTest::SetUp();
    mpSession = &net;
    keptFrontEndState = frontEndState;
    gameDatabase.Clear();
    trackDatabase.Clear();
  }
  void TearDown() override {
    mpSession = &netComm;
    frontEndState = keptFrontEndState;
    gameDatabase.Clear();
    trackDatabase.Clear();
    SessionTest::TearDown();
  }
  static SessionDesc Described(int laps, float length) {
    SessionDesc desc;
    desc.SetText(DESC_GAME_NAME, 32, "Raw host");
    desc.SetU16(DESC_RACE_LAPS, laps);
    desc.SetFloat(DESC_RACE_LENGTH, length);
    return desc;
  }
  void Publish(const SessionDesc &desc) {
    Quillwire::PeerInfo info;
    info.SetName("Raw host");
    info.flags[3] = 16;
    info.SetUserData(desc.bytes, SESSION_DESC_BYTES);
    ASSERT_EQ(host->net->SetSessionInfo(&info), 0);
    Run(0.2);
  }
  void HostAndJoin(const SessionDesc &desc) {
    host = &Raw();
    Quillwire::PeerInfo info;
    info.SetName("Raw host");
    info.flags[3] = 16;
    info.SetUserData(desc.bytes, SESSION_DESC_BYTES);
    Quillwire::GameId id;
    id.Set("ZEK", "Q9", 1.0f);
    int32_t port = 0;
    ASSERT_EQ(host->net->Host(id, &info, "", &port), 0);
    host->net->SetAcceptingJoins(1);
    NetPlayer self = mptest::Player("Host", "CAR1.car", 0, true);
    self.flags |= NETPLAYER_SERVER;
    host->Publish(self);
    ASSERT_TRUE(net.JoinSession(At(port).c_str(), ""));
    for (int i = 0; i < 100 && net.GetSessionState() != NETSTATE_JOINED; ++i) Run(0.02);
    ASSERT_EQ(net.GetSessionState(), NETSTATE_JOINED);
  }
};

// The client's own profile would print a lap count of its own race; the host's description
// decides: its laps, else a dedicated server's race minutes, else its fraction of the race time.
TEST_F(ClientSetupPages, RaceLengthTextIsTheHostsRace) {
  DataTreeNode *scoring = gameDatabase.AddNode("DefaultScoring", nullptr, nullptr, nullptr);
  gameDatabase.AddNode("RaceTimeScaled", "90", nullptr, scoring);
  playerFile.settingsType.Set(GAMETYPE_PRACTICE);
  char text[96] = "";
  ASSERT_TRUE(RaceLengthText(text, sizeof text));
  EXPECT_STREQ(text, "") << "offline practice shows no length";

  HostAndJoin(Described(14, 0.5f));
  playerFile.settingsType.Set(GAMETYPE_PRACTICE);
  SessionFields dedicated = {};
  dedicated.raceMinutes = 25;
  SessionDesc timed = Described(0, 0.5f);
  WriteSessionFields(timed, dedicated);
  SessionDesc nan = Described(0, 0.0f);
  nan.SetU32(DESC_RACE_LENGTH, 0x7FC00000u);
  const struct {
    SessionDesc desc;
    const char *text;
  } cases[] = {
      {Described(14, 0.5f), "RACE LAPS     14"},
      {timed, "Race Time: 25:00"},
      {Described(0, 0.5f), "Race Time: 45:00"},  // half of the season's 90 minutes
      {Described(0, 0.25f), "Race Time: 22:30"},
      {nan, "Race Time: 0:00"},
  };
  for (const auto &c : cases) {
    Publish(c.desc);
    SafeCopy(text, "unchanged");
    ASSERT_TRUE(RaceLengthText(text, sizeof text));
    EXPECT_STREQ(text, c.text);
  }
}

// The host changed its rules after this client joined: the team button starts the session on
// the description as it stands now, not on what the join brought.
TEST_F(ClientSetupPages, TeamDriverButtonAppliesTheHostsDescription) {
  const int mp = GAMETYPE_MULTIPLAYER;
  SessionDesc joinedOn = Described(5, 0.5f);
  joinedOn.SetU8(DESC_OPPONENTS, 3);
  HostAndJoin(joinedOn);
  SessionDesc now = Described(9, 0.5f);
  now.SetU8(DESC_OPPONENTS, 6);
  now.SetU8(DESC_RUN_QUALIFY, 0);
  Publish(now);
  playerFile.settingsType.Set(mp);
  playerFile.raceLaps[mp].Set(2);
  playerFile.opponents[mp].Set(1);
  playerFile.runQualify.Set(1);
  frontEndState = 0;

  TeamDriverButton button;
  EXPECT_NE(button.OnReleased(), 0) << "the menu's own release actions do not run";
  EXPECT_EQ(frontEndState, FRONTEND_OUTCOME_START);
  EXPECT_EQ(playerFile.raceLaps[mp].value, 9);
  EXPECT_EQ(playerFile.opponents[mp].value, 6);
  EXPECT_EQ(playerFile.runQualify.value, 0);
  EXPECT_EQ(playerFile.settingsType.value, mp);

  // A node that is not a joined client (here: the session left) starts nothing.
  net.LeaveSession();
  Run(0.2);
  frontEndState = 0;
  playerFile.raceLaps[mp].Set(2);
  playerFile.settingsType.Set(mp);
  button.OnReleased();
  EXPECT_EQ(frontEndState, 0);
  EXPECT_EQ(playerFile.raceLaps[mp].value, 2);
}

// Two installed layouts whose titles share a beginning, and a season folder with the saved
// game's database; the game loaded now has other names for the same races.
class SavedTrackVenue : public ScratchFolderTest {
protected:
  std::string keptSeason, keptCwd;
  void SetUp() override {
    ScratchFolderTest::SetUp();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    keptCwd = cwd;
    ASSERT_TRUE(Sys_ChangeFolder(dir.c_str()));
    keptSeason = playerFile.seasonFolder.Get();
    std::filesystem::create_directories("T");
    std::filesystem::create_directories("S");
    ASSERT_TRUE(WriteFileText("T/Ring.gdb", "Ring\n{\n  VenueName = Ring Park\n}\n"));
    ASSERT_TRUE(WriteFileText("T/RingShort.gdb", "RingShort\n{\n  VenueName = Short Ring Park\n}\n"));
    ASSERT_TRUE(WriteFileText("S/Saved.GDB", "Game Name = Saved season\n"));
    ASSERT_TRUE(WriteFileText("S/Own.GDB", "Game Name = Own races\nSeasonRaces\n{\n  Ring\n  {\n"
                                           "    VenueName = Season Ring\n  }\n}\n"));
    playerFile.seasonFolder.Set("S/");
    gameDatabase.Clear();
    trackDatabase.Clear();
    trackDatabase.room = 3;
    for (const char *t : {"T\\Ring.trk", "T\\RingShort.trk"}) ASSERT_NE(trackDatabase.AddTrack(t), -1) << t;
    // The game loaded now is another one: its races carry other names.
    DataTreeNode *races = gameDatabase.Find("SeasonRaces");
    ASSERT_NE(races, nullptr);
    for (DataTreeNode *r = races->firstChild; r; r = r->nextSibling)
      if (DataTreeNode *v = r->FindChild("VenueName")) v->SetValue("Live name");
  }
  void TearDown() override {
    gameDatabase.Clear();
    trackDatabase.Clear();
    trackDatabase.room = TRACK_TABLE_ROOM;
    playerFile.seasonFolder.Set(keptSeason.c_str());
    ASSERT_TRUE(Sys_ChangeFolder(keptCwd.c_str()));
    ScratchFolderTest::TearDown();
  }
};

TEST_F(SavedTrackVenue, TheSnapshotsOwnDatabaseAndTrackNameTheVenue) {
  const struct {
    const char *database, *track, *venue;
  } cases[] = {
      {"Saved.GDB", "GAMEDATA\\X\\RingShort.TRK", "Short Ring Park"},  // not the layout "Ring"
      {"Saved.GDB", "ring.trk", "Ring Park"},
      {"Own.GDB", "Ring.TRK", "Season Ring"},                           // the database's own race
      {"Own.GDB", "RingShort.TRK", "Short Ring Park"},
      {"Saved.GDB", "RingLong.TRK", ""},                                // not installed
      {"Saved.GDB", "", ""},
      {"Missing.GDB", "Ring.TRK", ""},
      {"../S/Saved.GDB", "Ring.TRK", ""},                               // only the season folder
  };
  for (const auto &c : cases) {
    char text[80] = "unchanged";
    FormatSavedTrackVenue(c.database, c.track, text, sizeof text);
    EXPECT_STREQ(text, c.venue) << c.database << " " << c.track;
  }
  char small[6];
  FormatSavedTrackVenue("Saved.GDB", "Ring.TRK", small, sizeof small);
  EXPECT_STREQ(small, "Ring ");
}

DisplayCareerStatsList *profileStatsList = nullptr;
Gizmo *ProfileStatsOnly(int n) { return n == UNIQUE_CAREER_STATS_LIST ? profileStatsList : nullptr; }

// A new profile is loaded at once; the statistics shown on the profile page become its own.
class NewProfileStats : public ScratchFolderTest {
protected:
  std::string keptSave, keptPath;
  OptionsLinks keptLinks;
  int keptDrawDistance = 0;
  void SetUp() override {
    ScratchFolderTest::SetUp();
    keptSave = playerFile.saveFolder.Get();
    keptPath = playerFile.path;
    keptLinks = Options::links;
    keptDrawDistance = playerFile.trackDrawDistance.value;
    playerFile.saveFolder.Set((dir.string() + "/").c_str());
    playerFile.forcedAddProfile = playerFile.placeholderProfile = 0;
    playerFile.career.stats.Clear();
  }
  void TearDown() override {
    Options::links = keptLinks;
    profileStatsList = nullptr;
    playerFile.career.stats.Clear();
    // A new profile sets up its settings: the draw distance the cameras read goes back.
    playerFile.trackDrawDistance.value = keptDrawDistance;
    playerFile.saveFolder.Set(keptSave.c_str());
    SafeCopy(playerFile.path, keptPath.c_str());
    playerFile.forcedAddProfile = playerFile.placeholderProfile = 0;
    ScratchFolderTest::TearDown();
  }
};

TEST_F(NewProfileStats, AddingAProfileShowsItsEmptyCareer) {
  ASSERT_EQ(AddProfileFromName("veteran"), PROFILE_ADDED);
  playerFile.career.stats.races[2] = 7;  // the veteran's career so far
  playerFile.career.stats.laps[2] = 93;
  DisplayCareerStatsList list;
  list.Build();
  ASSERT_GE(list.RowCount(), 2);
  ASSERT_EQ(std::string(list.GetRowText(1)), "Starts:\t7");
  Options::links.uniqueGizmo = ProfileStatsOnly;
  profileStatsList = &list;

  ASSERT_EQ(AddProfileFromName("rookie"), PROFILE_ADDED);
  char name[64];
  ASSERT_STREQ(playerFile.GetPlayerName(name, sizeof name), "rookie");
  EXPECT_EQ(std::string(list.GetRowText(0)), "Experience:\t0 Laps");
  EXPECT_EQ(std::string(list.GetRowText(1)), "Starts:\t0");
}

// A record box holds fewer rows than the records: each timed refresh begins two entries
// further on, the rows carrying on with the first entries, and comes back to the start.
TEST(RecordListPaging, EveryTwoSecondsTheRowsBeginTwoEntriesLater) {
  playerFile.career.stats.Clear();
  const char *const tracks[] = {"T0", "T1", "T1", "T3", "T4"};
  for (int i = 0; i < 5; ++i) {
    auto *t = new PlayerTrackStat();
    t->trackName.Assign(tracks[i]);
    t->carDescription.Assign(i == 2 ? "second" : "car");
    t->mode = 2;
    playerFile.career.stats.trackStats.Append(t, true);
  }
  AttributeSet fonts{nullptr};
  fonts.SetFont(0, "F1");
  fonts.SetFont(2, "F3");
  TrackStatsDisplay records;
  records.attributeSet = &fonts;
  auto rows = [&records] {
    std::vector<std::string> out;
    for (int i = 0; i < records.RowCount(); ++i) out.push_back(records.GetRowText(i));
    return out;
  };
  const std::string t0 = "T0 (Sim)\tCAR\t-:--.---", t1 = "T1 (Sim)\tCAR\t-:--.---", t1b = "  \tSECOND\t-:--.---",
                    t3 = "T3 (Sim)\tCAR\t-:--.---", t4 = "T4 (Sim)\tCAR\t-:--.---";
  records.OnPageShow();
  ASSERT_TRUE(records.Advance(0.0f));
  EXPECT_EQ(rows(), (std::vector<std::string>{t0, "", t1, t1b, "", t3, "", t4}));
  ASSERT_TRUE(records.Advance(2.1f));
  EXPECT_EQ(rows(), (std::vector<std::string>{"T1 (Sim)\tSECOND\t-:--.---", "", t3, "", t4, "", t0, "", t1}))
      << "a group entered in its middle gets its header";
  ASSERT_TRUE(records.Advance(2.1f));
  EXPECT_EQ(rows().front(), t4);
  ASSERT_TRUE(records.Advance(2.1f));
  EXPECT_EQ(rows().front(), t0) << "past the last entry the rows begin at the first again";
  records.Advance(2.1f);
  records.OnPageShow();
  records.Advance(0.0f);
  EXPECT_EQ(rows().front(), t0) << "a page shown anew begins at the first entry";

  playerFile.career.stats.Clear();
  records.OnPageShow();
  EXPECT_TRUE(records.Advance(0.0f));
  EXPECT_EQ(records.RowCount(), 0);
  records.attributeSet = nullptr;
}

}  // namespace

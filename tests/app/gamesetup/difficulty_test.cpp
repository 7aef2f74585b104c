// Difficulty and driving aids on small hand-written difficulty databases: the aid limits of the
// three assist passes, the queries, the AI bounds and the reloading of the database.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/datatree.h"
#include "gamesetup/plrfile.h"
#include "input/hwinput.h"
#include "input/inputtables.h"
#include "tests/app/shell/shell_fixture.h"

using namespace ktrn;

namespace {

// Three levels; the profile always uses the third ("Difficulty Type" is 2 to 2).
const char kLevels[] =
    "Difficulty\n"
    "{\n"
    "  Novice\n  {\n    Assist\n    {\n      ThrottleControl = 2\n    }\n  }\n"
    "  Amateur\n  {\n  }\n"
    "  Pro\n"
    "  {\n"
    "    AIStrength = 90\n"
    "    Assist\n    {\n      ThrottleControl = 0\n    }\n"
    "    DigitalThrottleAssist\n    {\n      ThrottleControl = 2\n    }\n"
    "    DigitalSteerAssist\n    {\n      ThrottleControl = 1\n      AntilockBrakes = 0\n    }\n"
    "    SettingText\n    {\n      Line = Opponents at their best\n      Line = No help\n    }\n"
    "  }\n"
    "}\n";

// Gives each test a new profile with a database of its own, so nodes loaded by one test do not
// reach the next. The tests write a difficulty file, bind the controls, and then load, because the
// limits are worked out while loading.
class DifficultyTest : public ShellTest {
protected:
  DataTree db;
  std::unique_ptr<PlayerFile> p;

  void SetUp() override {
    ShellTest::SetUp();
    if (HasFatalFailure()) return;
    p = std::make_unique<PlayerFile>();
    p->gameDatabase = &db;
    // The difficulty file is looked for in this folder, which is where WriteDdb puts Settings.DDB.
    p->seasonFolder.Assign("GameData\\");
    std::filesystem::create_directories("GameData");
  }
  void TearDown() override {
    p.reset();
    ShellTest::TearDown();
  }

  void WriteDdb(const std::string &text) { WriteFile("GameData/Settings.DDB", text); }

  // The throttle and the steering bound to a key, a button or an axis.
  void BindKinds(int throttle, int steer) {
    // The control kind is used as the index, so the codes must stand in the order key, button,
    // axis. A key needs its own binding type; a button and an axis share one and differ only in
    // their code.
    const int codes[] = {0x1E, ButtonInputCode(0, 0), AxisInputCode(0, 0, false)};
    p->controls[CONTROL_ACCELERATE].Bind(throttle == CONTROL_KEY ? BINDING_KEY : BINDING_INPUT, codes[throttle]);
    p->controls[CONTROL_STEER_LEFT].Bind(steer == CONTROL_KEY ? BINDING_KEY : BINDING_INPUT, codes[steer]);
  }

  // Walks the one chain its hash leads to. Different names can share a chain, so the name is
  // compared as well. The reload tests use the count to notice nodes that were left behind or
  // doubled.
  int Count(const char *name) const {
    int n = 0;
    for (const DataTreeNode *node = db.buckets[DataTree::Hash(name)]; node; node = node->nextSibling)
      if (CompareNoCase(node->GetName(), name) == 0) n++;
    return n;
  }
};

TEST_F(DifficultyTest, WithoutADifficultyNodeEveryLimitIsItsSettingsMaximum) {
  // The trace starts before the first load, so that a message about the missing file would be
  // caught.
  StartTrace(2);
  EXPECT_FALSE(p->LoadDifficultyDatabase()) << "no file";
  EXPECT_EQ(TraceText().find("Settings.DDB"), std::string::npos) << "a missing file is not worth a message";
  WriteDdb("AIStrength = 60\n");
  EXPECT_TRUE(p->LoadDifficultyDatabase()) << "a file without levels";

  const int expected[AID_COUNT] = {2, 2, 1, 0, 0, 1, 0, 0, 0, 0, 0};
  for (int aid = 0; aid < AID_COUNT; aid++) EXPECT_EQ(p->aidLimit[aid], expected[aid]) << aid;
  p->throttleControl.Set(1);
  // The last argument selects the answer: false gives the level in use, true the limit. A choice
  // of 1 under a limit of 2 gives 1 and then 2.
  EXPECT_EQ(p->GetDrivingAidLevel(0, nullptr, false), 1);
  EXPECT_EQ(p->GetDrivingAidLevel(0, nullptr, true), 2);
  // The limit of aid 7 is 0 here, which makes it off whatever the player chose.
  EXPECT_TRUE(p->IsDrivingAidOff(7));
  EXPECT_FALSE(p->IsDrivingAidOn(7));
  EXPECT_TRUE(p->IsDrivingAidOn(0));
  EXPECT_EQ(p->GetDifficultyNode("Assist"), nullptr);
  EXPECT_EQ(p->GetDifficultyText(-1, 0), nullptr);
}

TEST_F(DifficultyTest, AssistPassesFollowTheBoundDeviceKinds) {
  WriteDdb(kLevels);
  // Both choices are set to 2, the highest level, so that the level in use shows the limit alone.
  p->throttleControl.Set(2);
  p->antilockBrakes.Set(2);
  // The passes run in the order Assist, DigitalThrottleAssist, DigitalSteerAssist, and each
  // changes only the aids it names. With two keys the throttle limit goes from 0 to 2 to 1; the
  // brake limit keeps its maximum of 2 until the steering pass sets it to 0.
  const struct {
    int throttle, steer;
    bool mouseSteering;
    int throttleLimit, absLimit;
  } cases[] = {
      {CONTROL_ANALOG, CONTROL_ANALOG, false, 0, 2},   // "Assist" alone switches the throttle aid off
      {CONTROL_KEY, CONTROL_ANALOG, false, 2, 2},      // the digital throttle re-allows it
      {CONTROL_DIGITAL, CONTROL_ANALOG, false, 2, 2},  // a button counts as digital too
      {CONTROL_KEY, CONTROL_KEY, false, 1, 0},         // the steering pass comes last and wins
      {CONTROL_KEY, CONTROL_DIGITAL, true, 2, 2},      // not with the mouse steering
      {CONTROL_ANALOG, CONTROL_DIGITAL, false, 1, 0},
  };
  for (const auto &c : cases) {
    BindKinds(c.throttle, c.steer);
    p->mouseSteering.Set(c.mouseSteering);
    // The limits depend on the bindings at the time of loading, so each case loads again after
    // binding.
    EXPECT_TRUE(p->LoadDifficultyDatabase());
    SCOPED_TRACE(testing::Message() << "throttle kind " << c.throttle << ", steering kind " << c.steer);
    EXPECT_EQ(p->aidLimit[0], c.throttleLimit);
    EXPECT_EQ(p->aidLimit[1], c.absLimit);
    // The smaller of choice and limit: the choice is 2, so the result equals the limit in each
    // case. A limit of 0 turns the aid off.
    EXPECT_EQ(p->GetDrivingAidLevel(0, nullptr, false), c.throttleLimit) << "the player chose 2";
    EXPECT_EQ(p->IsDrivingAidOn(0), c.throttleLimit != 0);
    EXPECT_EQ(p->IsDrivingAidOff(1), c.absLimit == 0);
  }
}

TEST_F(DifficultyTest, AssistValuesPlaceholderAidsAndTheNestedDigitalForm) {
  // The settings stand in the third level, C, because that is the one the profile uses; A and B
  // are there only to fill the places before it.
  WriteDdb(
      "Difficulty\n{\n  A\n  {\n  }\n  B\n  {\n  }\n  C\n  {\n"
      "    Assist\n    {\n      SpinRecovery = 1\n      OppositeLock = 3\n      StabilityControl = -4\n"
      "      Invulnerability = 100000\n      SteeringHelp = 1\n      SteeringHelp = 0\n    }\n"
      "    DigitalThrottle\n    {\n      Assist\n      {\n        Autopit = 1\n      }\n    }\n"
      "  }\n}\n");
  // A key on the throttle makes the digital throttle pass run. Without it the nested Assist with
  // its Autopit line would not be read.
  BindKinds(CONTROL_KEY, CONTROL_ANALOG);
  p->LoadDifficultyDatabase();
  // The limit keeps the file's value although the setting of this aid can hold nothing but 0.
  // Whether the aid is on follows from the limit, so it counts as on below.
  EXPECT_EQ(p->aidLimit[9], 1);
  EXPECT_EQ(p->aidLimit[6], 3);
  EXPECT_EQ(p->spinRecovery.value, 0) << "set to its limit, clamped to its range";
  EXPECT_EQ(p->oppositeLock.value, 0);
  EXPECT_TRUE(p->IsDrivingAidOn(9));
  EXPECT_EQ(p->aidLimit[2], 0) << "a negative limit is off";
  // 100000 is cut to 255. The level is also written through a uint8_t pointer, where a larger
  // number would lose its upper bits and the two answers would differ.
  EXPECT_EQ(p->aidLimit[5], 255) << "a level always fits the byte callers take";
  EXPECT_EQ(p->aidLimit[7], 1) << "the first of two lines of one key is the one read";
  EXPECT_EQ(p->aidLimit[10], 1) << "an Assist inside the pass's node";
  uint8_t out = 0;
  EXPECT_EQ(p->GetDrivingAidLevel(5, &out, true), 255);
  EXPECT_EQ(out, 255);
}

TEST_F(DifficultyTest, AidsWithoutALimitAndTheMultiplayerMask) {
  p->LoadDifficultyDatabase();
  // Starts at 9 to show that the output is written even when the level is 0.
  uint8_t out = 9;
  EXPECT_EQ(p->GetDrivingAidLevel(3, &out, false), 0);
  EXPECT_EQ(out, 0);
  // Aid 3 has no limit of its own: its level in use is 0, and 3 is the answer when the limit is
  // asked for.
  EXPECT_EQ(p->GetDrivingAidLevel(3, &out, true), 3);
  EXPECT_EQ(out, 3);
  // Aid 4, and numbers such as 40 and -1, are answered like aid 3, as aids without a limit.
  for (int aid : {4, 11, 40, -1}) {
    EXPECT_EQ(p->GetDrivingAidLevel(aid, nullptr, true), 3) << aid;
    EXPECT_FALSE(p->IsDrivingAidOff(aid)) << aid;
    EXPECT_TRUE(p->IsDrivingAidOn(aid)) << aid;
  }

  p->SetAidAllowed(1, false);
  EXPECT_EQ(p->multiAllowedAids.value, -1) << "only a multiplayer session has aid rules";
  p->settingsType.Set(GAMETYPE_MULTIPLAYER);
  ASSERT_EQ(p->multiAllowedAids.value, -1);
  // With all bits of the mask set it forbids nothing, so on is still the exact opposite of off.
  for (int aid = 0; aid < AID_COUNT; aid++) EXPECT_EQ(p->IsDrivingAidOn(aid), !p->IsDrivingAidOff(aid)) << aid;
  const int before = p->GetDrivingAidLevel(1, nullptr, false);
  p->SetAidAllowed(1, false);
  // -1 has all bits set, and clearing bit 1, whose value is 2, gives -3.
  EXPECT_EQ(p->multiAllowedAids.value, -3);
  EXPECT_FALSE(p->IsDrivingAidOn(1));
  // The mask decides whether an aid counts as on but does not change its level.
  EXPECT_EQ(p->GetDrivingAidLevel(1, nullptr, false), before);
  EXPECT_TRUE(p->IsDrivingAidOn(0));
  // 33 mod 32 is 1, the bit already cleared above, so aid 1 stays forbidden and the other bits
  // keep their state.
  p->SetAidAllowed(33, false);  // the bit of aid mod 32
  EXPECT_FALSE(p->IsDrivingAidOn(1));
  EXPECT_TRUE(p->IsDrivingAidOn(3)) << "aid 3 has no limit and its bit is set";
  p->SetAidAllowed(1, true);
  EXPECT_TRUE(p->IsDrivingAidOn(1));
  // Allowing aid 1 again restores its bit, and the mask is back to -1.
  EXPECT_EQ(p->multiAllowedAids.value, -1);
}

TEST_F(DifficultyTest, SetDifficultyKeepsTheOneLevelAndRecomputes) {
  WriteDdb(kLevels);
  BindKinds(CONTROL_ANALOG, CONTROL_ANALOG);
  p->LoadDifficultyDatabase();
  p->difficulty.Set(3);
  // A wrong value on purpose: the 0 checked below can appear only if SetDifficulty works out the
  // limits again.
  p->aidLimit[0] = 7;
  // Level 4 is asked for, but the setting allows only 2, so the type stays at 2. The separate
  // difficulty value goes from 3 to 0.
  p->SetDifficulty(4);
  EXPECT_EQ(p->difficultyType.value, 2);
  EXPECT_EQ(p->difficulty.value, 0);
  EXPECT_EQ(p->aidLimit[0], 0) << "the limits were computed again";
}

TEST_F(DifficultyTest, DifficultyNodeAndTexts) {
  WriteDdb(kLevels);
  p->LoadDifficultyDatabase();
  // The search covers the level in use: Assist and AIStrength stand in the Pro level, while Damage
  // is not there and gives null.
  ASSERT_NE(p->GetDifficultyNode("Assist"), nullptr);
  EXPECT_STREQ(p->GetDifficultyNode("AIStrength")->GetValue(), "90");
  EXPECT_EQ(p->GetDifficultyNode("Damage"), nullptr);
  EXPECT_STREQ(p->GetDifficultyText(-1, 0), "Pro");
  EXPECT_STREQ(p->GetDifficultyText(-1, 1), "Opponents at their best");
  EXPECT_STREQ(p->GetDifficultyText(-1, 2), "No help");
  EXPECT_EQ(p->GetDifficultyText(-1, 3), nullptr);
  EXPECT_EQ(p->GetDifficultyText(-1, -1), nullptr);
  // Another level is looked up through the setting, which allows only level 2.
  EXPECT_STREQ(p->GetDifficultyText(0, 0), "Pro");
  EXPECT_EQ(p->difficultyType.value, 2);
}

TEST_F(DifficultyTest, AIBoundsFromTheLevelAndTheDatabase) {
  // Each row holds the file, three settings before loading and the same three after. The level and
  // the database each give a floor, and the higher one counts: a strength of 85 with floors of 90
  // and 95 becomes 95. A setting already above its floors stays, as 110 does over 90. The level's
  // floor for realism is read from AIAggression, the database's from AIRealism.
  const struct {
    const char *ddb;
    int strength;
    float realism;
    int damage;
    int strengthAfter;
    float realismAfter;
    int damageAfter;
  } cases[] = {
      // The fallbacks (70, the minima, 0) hold nothing back.
      {"", 100, 1.0f, 100, 100, 1.0f, 100},
      {"", 85, 0.0f, 0, 85, 0.0f, 0},
      {"Difficulty\n{\n A\n {\n }\n B\n {\n }\n C\n {\n  AIStrength = 90\n  AIAggression = 0.8\n  Damage = 50\n }\n}\n",
       85, 0.5f, 20, 90, 0.8f, 50},
      {"Difficulty\n{\n A\n {\n }\n B\n {\n }\n C\n {\n  AIStrength = 90\n  AIAggression = 0.8\n  Damage = 50\n }\n}\n",
       110, 1.5f, 150, 110, 1.5f, 150},
      // The database-wide floors win where they are higher.
      {"AIStrength = 95\nAIRealism = 1.2\nDamage = 180\n"
       "Difficulty\n{\n A\n {\n }\n B\n {\n }\n C\n {\n  AIStrength = 90\n  AIAggression = 0.8\n  Damage = 50\n }\n}\n",
       85, 0.5f, 20, 95, 1.2f, 180},
      // Floors beyond the ranges give the ranges' maxima, a huge one included.
      {"AIStrength = 1e30\nAIRealism = 7\nDamage = 99999999999\n", 85, 0.5f, 20, 120, 2.0f, 200},
      {"Difficulty\n{\n A\n {\n }\n B\n {\n }\n C\n {\n  AIStrength = 130.5\n }\n}\n", 85, 1.0f, 100, 120, 1.0f, 100},
      // A value that is no number reads as 0 and bounds nothing.
      {"AIStrength = nan\nAIRealism = inf\n", 85, 0.5f, 20, 85, 0.5f, 20},
  };
  for (const auto &c : cases) {
    WriteDdb(c.ddb);
    // Loading raises these settings in place, so each case has to set all three again or it would
    // start from the previous case's raised values.
    p->aiDriverStrength.Set(c.strength);
    p->aiRealism.Set(c.realism);
    p->damageMultiplier.Set(c.damage);
    p->LoadDifficultyDatabase();
    SCOPED_TRACE(c.ddb);
    EXPECT_EQ(p->aiDriverStrength.value, c.strengthAfter);
    EXPECT_FLOAT_EQ(p->aiRealism.value, c.realismAfter);
    EXPECT_EQ(p->damageMultiplier.value, c.damageAfter);
  }
}

TEST_F(DifficultyTest, ReloadingReplacesTheFilesNodesOnly) {
  // The season database brings a Difficulty node of its own, with no levels in it, to show that a
  // reload leaves nodes from other files alone.
  WriteFile("GameData/Season.gdb", "SeasonName = Test\nDifficulty\n{\n}\n");
  ASSERT_TRUE(db.Load("GameData/Season.gdb", nullptr));
  WriteDdb(kLevels);
  BindKinds(CONTROL_ANALOG, CONTROL_ANALOG);
  // Loaded twice on purpose: without removing the nodes of the first load there would be three
  // Difficulty nodes instead of two.
  p->LoadDifficultyDatabase();
  p->LoadDifficultyDatabase();
  EXPECT_EQ(Count("Difficulty"), 2) << "the database's own and one from the difficulty file";
  EXPECT_NE(db.Find("SeasonName"), nullptr);

  // The database's own empty node comes first and has no levels; without it the file's count.
  db.Unload("GameData/Season.gdb");
  p->LoadDifficultyDatabase();
  EXPECT_EQ(Count("Difficulty"), 1);
  // The level's Assist sets the throttle limit to 0, and with both controls on an axis no digital
  // pass changes it.
  EXPECT_EQ(p->aidLimit[0], 0);
  WriteDdb("Difficulty\n{\n A\n {\n }\n B\n {\n }\n C\n {\n  Assist\n  {\n   ThrottleControl = 1\n  }\n }\n}\n");
  p->LoadDifficultyDatabase();
  EXPECT_EQ(Count("Difficulty"), 1);
  EXPECT_EQ(p->aidLimit[0], 1) << "the changed file is what counts";
  std::remove("GameData/Settings.DDB");
  // Loading fails without the file, but the old nodes are still removed and the limits worked out
  // again, so the throttle limit returns to its maximum of 2.
  EXPECT_FALSE(p->LoadDifficultyDatabase());
  EXPECT_EQ(Count("Difficulty"), 0);
  EXPECT_EQ(p->aidLimit[0], 2);
}

TEST_F(DifficultyTest, LoadingTheProfileReadsTheDifficultyDatabase) {
  WriteDdb(kLevels);
  p->SetSaveFolder((folder + "/UserData/").c_str());
  // Creating the profile writes Ann.PLR, which the test then edits as text.
  ASSERT_EQ(p->Create("Ann"), 0);
  char path[PROFILE_PATH_CHARS];
  SafeCopy(path, p->GetPath());
  const std::string file = folder + "/UserData/Ann/Ann.PLR";
  std::string text = ReadFileText(file);
  const size_t at = text.find("AI Driver Strength=\"100\"");
  ASSERT_NE(at, std::string::npos);
  // 24 is the length of the text being replaced, quotes included. A strength of 85 lies below the
  // level's floor of 90, so loading has something to raise.
  text.replace(at, 24, "AI Driver Strength=\"85\"");
  WriteFile(file, text);

  // A second profile opens the edited file, so its values come from reading and not from what the
  // first one still holds. Both use the same database.
  auto q = std::make_unique<PlayerFile>();
  q->gameDatabase = &db;
  q->seasonFolder.Assign("GameData\\");
  q->SetSaveFolder((folder + "/UserData/").c_str());
  ASSERT_EQ(q->Open(path, true), 0);
  // The file says 85. The level's 90 shows that opening a profile also loads the difficulty
  // database and applies its floors.
  EXPECT_EQ(q->aiDriverStrength.value, 90);
  // The keyboard preset binds throttle and steering to keys: both digital passes count, the
  // steering's last.
  EXPECT_EQ(q->aidLimit[0], 1);
  EXPECT_EQ(q->aidLimit[1], 0);
  // Opening through a second profile must not leave a second set of the file's nodes in the shared
  // database.
  EXPECT_EQ(Count("Difficulty"), 1);
}

}  // namespace

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/trackdatabase.h"
#include "tests/tools/tool_run.h"

using namespace ktrn;
namespace fs = std::filesystem;

namespace {

using ProfileTool = ToolRunTest;

}  // namespace

// The tool's new profile is the file Create makes in the program, and the folder holds nothing
// else.
TEST_F(ProfileTool, NewMakesWhatCreateMakes) {
  const std::string toolFolder = P("tool/"), ownFolder = P("own/");
  ASSERT_TRUE(fs::create_directory(toolFolder) && fs::create_directory(ownFolder));
  ASSERT_EQ(Tool("profile new Ann " + toolFolder), 0) << err;
  std::string made = toolFolder + "Ann\\Ann.PLR";
  if (!fs::exists(made)) made = toolFolder + "Ann/Ann.PLR";
  ASSERT_TRUE(fs::exists(made));
  // Beside it only what every saved profile keeps: the career record and statistics.
  std::string others;
  for (auto &e : fs::directory_iterator(fs::path(made).parent_path())) {
    const std::string name = e.path().filename().string();
    const bool career = name == "Career.blt" || name == "stats.stc" ||
                        (name.size() > 4 && name.compare(name.size() - 4, 4, ".bch") == 0);
    if (e.path() != made && !career) others += name + " ";
  }
  EXPECT_EQ(others, "") << "files beside the profile";

  auto p = std::make_unique<PlayerFile>();
  p->saveFolder.Assign(ownFolder.c_str());
  // The tool starts without the game's car and track tables: so does Create here, whatever a
  // session run before in this process left loaded.
  const int keptTracks = trackDatabase.count, keptCars = vehicleDatabase.count;
  trackDatabase.count = 0;
  vehicleDatabase.count = 0;
  const long created = p->Create("Ann");
  trackDatabase.count = keptTracks;
  vehicleDatabase.count = keptCars;
  ASSERT_EQ(created, 0);
  std::string own = p->GetPath();
  for (char &c : own)
    if (c == '\\') c = '/';
  std::string text = ReadFileText(made);
  const std::string ownText = ReadFileText(own);
  // The first line where they part, to say which setting differs.
  size_t at = 0;
  while (at < text.size() && at < ownText.size() && text[at] == ownText[at]) at++;
  const size_t lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
  EXPECT_TRUE(text == ownText) << "the tool's profile differs from Create's at: " << text.substr(from, 80) << " / "
                               << ownText.substr(from, 80);
  EXPECT_NE(text.find("Basic Controls=\"1\"\n"), std::string::npos);
  EXPECT_NE(text.find("Control - Change View=\"(0, 42)\"\n"), std::string::npos);

  EXPECT_NE(Tool("profile new ../Escape " + toolFolder), 0);
  EXPECT_FALSE(fs::exists(toolFolder + "../Escape"));
  for (const char *name : {"'.'", "'..'", "'Ann.'", "'Ann '", "''"}) {
    EXPECT_EQ(Tool(std::string("profile new ") + name + " " + toolFolder), 1) << name;
    EXPECT_NE(err.find("cannot create the profile"), std::string::npos) << err;
  }
  EXPECT_FALSE(fs::exists(toolFolder + "..PLR"));
}

// A profile that exists is never made again, whatever the case of the name given: its file and
// its remembered password stay as they were.
TEST_F(ProfileTool, NewRefusesAnExistingProfile) {
  const std::string folder = P("saves/");
  ASSERT_TRUE(fs::create_directory(folder));
  ASSERT_EQ(Tool("profile new Alice " + folder), 0) << err;
  Write("saves/Alice/OnlinePassword.key", "s3cret");
  const std::string profile = Read("saves/Alice/Alice.PLR");
  ASSERT_FALSE(profile.empty());
  for (const char *name : {"Alice", "alice", "ALICE"}) {
    EXPECT_EQ(Tool(std::string("profile new ") + name + " " + folder), 1) << name;
    EXPECT_NE(err.find("exists already"), std::string::npos) << err;
    EXPECT_TRUE(Read("saves/Alice/Alice.PLR") == profile) << name;
    EXPECT_EQ(Read("saves/Alice/OnlinePassword.key"), "s3cret") << name;
  }
  // A folder that holds only a remembered password is someone's too.
  ASSERT_TRUE(fs::create_directory(folder + "Bob"));
  Write("saves/Bob/OnlinePassword.key", "b0b");
  EXPECT_EQ(Tool("profile new bob " + folder), 1);
  EXPECT_EQ(Read("saves/Bob/OnlinePassword.key"), "b0b");
  EXPECT_FALSE(Exists("saves/Bob/bob.PLR"));
}

// A profile name with a character a file name may not hold is escaped in the folder's name as
// in the file's, below a relative save folder and below an absolute one alike; an absolute save
// folder outside the working folder is a root whose own name is never escaped.
TEST_F(ProfileTool, NewEscapesTheNameBelowTheSaveFolder) {
  for (const char *made : {"work", "work/rel", "abs", "abs2", "We?rd"}) ASSERT_TRUE(fs::create_directory(P(made)));
  struct Case {
    std::string saveFolder, profile;
  } cases[] = {
      {"rel/", P("work/rel/Q+~3fRacer/Q+~3fRacer.PLR")},
      {P("abs/"), P("abs/Q+~3fRacer/Q+~3fRacer.PLR")},
      {P("We?rd/"), P("We?rd/Q+~3fRacer/Q+~3fRacer.PLR")},
      {P("abs2"), P("abs2/Q+~3fRacer/Q+~3fRacer.PLR")},  // (a profile is never made twice)
  };
  for (const Case &c : cases) {
    ASSERT_EQ(RunShell("cd '" + P("work") + "' && '" ZEKTOOL_PATH "' profile new 'Q?Racer' '" + c.saveFolder + "' >/dev/null"), 0)
        << c.saveFolder;
    EXPECT_TRUE(fs::exists(c.profile)) << c.saveFolder;
    EXPECT_EQ(fs::path(c.profile).parent_path().parent_path().filename().string().find('+'), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(P("abs/Q?Racer")));
  const std::string text = ReadFileText(P("abs/Q+~3fRacer/Q+~3fRacer.PLR"));
  EXPECT_NE(text.find("Verrow Threshold=\"0.10000\""), std::string::npos);
  EXPECT_EQ(text.find("Veltrace"), std::string::npos);
}

// "check" prints what a save of the loaded profile writes.
TEST_F(ProfileTool, CheckPrintsWhatASaveWrites) {
  std::string fixture = std::string(ZEK_FIXTURES) + "/profile/edited.PLR";
  ASSERT_EQ(Tool("profile check " + fixture), 0) << err;
  const std::string printed = out;

  auto p = std::make_unique<PlayerFile>();
  snprintf(p->path, sizeof p->path, "%s", fixture.c_str());
  ASSERT_EQ(p->Load(1), 0);
  ASSERT_TRUE(p->WriteProfileFile(P("own.PLR").c_str()));
  EXPECT_TRUE(printed == Read("own.PLR")) << "check differs from a save";

  EXPECT_EQ(printed.rfind("//[[qZa1.000f", 0), 0u);
  for (const char *line : {"Race Start Hour=\"23\"\n", "QUICK Opponents=\"15\"\n", "CURNT Opponents=\"15\"\n",
                           "Car Filter Index=\"-1\"\n", "Client Port Start=\"4464\" // ", "Online Server=\"lobby\"\n",
                           "Difficulty Type=\"2\"\n", "Time Scale Factor=\"2.00000\"", "Speed Units=\"1\"",
                           "Vehicle Scrubbing VolMult=\"0.0005000000\"\n", "Control - Brake=\"(0, 47)\"\n",
                           "Control - Look Left=\"(0, 89)\"\n", "Driver Name=\"Test Driver\"\n", "Race Session=\"6\""})
    EXPECT_NE(printed.find(line), std::string::npos) << line;
  EXPECT_EQ(printed.find("Mystery"), std::string::npos);

  EXPECT_NE(Tool("profile check " + P("absent.PLR")), 0);
  EXPECT_EQ(err, "zektool: cannot read the profile " + P("absent.PLR") + ": there is no such file\n");
}

// What the game would not take as a profile, check refuses: it names the file and the reason,
// and leaves the file as it is (nothing kept aside, nothing made).
TEST_F(ProfileTool, CheckRefusesAFileThatHoldsNoProfile) {
  std::string program = ReadFileText(ZEKTOOL_PATH);
  program.resize(std::min<size_t>(program.size(), 256 * 1024));
  std::string noise(20000, '\0');
  for (size_t i = 0; i < noise.size(); i++) noise[i] = char((i * 2654435761u) >> 11);
  const struct {
    const char *file;
    std::string bytes;
  } cases[] = {{"empty.PLR", ""}, {"random.PLR", noise}, {"program.PLR", program}};
  for (const auto &c : cases) {
    Write(c.file, c.bytes);
    EXPECT_EQ(Tool(std::string("profile check ") + c.file), 1) << c.file;
    EXPECT_EQ(err, std::string("zektool: ") + c.file + " holds no profile: no line gives a setting a value\n");
    EXPECT_EQ(out, "") << c.file;
    EXPECT_TRUE(Read(c.file) == c.bytes) << c.file;
    EXPECT_FALSE(Exists(std::string(c.file) + ".damaged")) << c.file;
  }
}

// The aids verb prints what the difficulty makes of a profile: per aid its limit, the player's
// choice and the levels in force, then the AI settings after their bounds.
TEST_F(ProfileTool, AidsShowTheLimitsOfTheDifficultyDatabase) {
  ASSERT_TRUE(fs::create_directory(P("save")));
  ASSERT_EQ(Tool("profile new Ann " + P("save/")), 0) << err;
  Write("levels.ddb",
        "AIStrength = 95\n"
        "Difficulty\n{\n  Novice\n  {\n  }\n  Amateur\n  {\n  }\n  Pro\n  {\n"
        "    AIAggression = 1.5\n    Damage = 150\n"
        "    Assist\n    {\n      ThrottleControl = 0\n      AntilockBrakes = 1\n      SpinRecovery = 1\n    }\n"
        "    DigitalThrottleAssist\n    {\n      ThrottleControl = 2\n    }\n"
        "  }\n}\n");
  const std::string profile = P("save/Ann/Ann.PLR");
  const std::string rows =
      "aid limit chosen level(limit) level on\n"
      "0 %d 2 %d %d %d\n"
      "1 1 2 1 1 1\n"
      "2 1 1 1 1 1\n"
      "3 - - 3 0 1\n"
      "4 - - 3 0 1\n"
      "5 1 1 1 1 1\n"
      "6 0 0 0 0 0\n"
      "7 0 0 0 0 0\n"
      "8 0 0 0 0 0\n"
      "9 1 0 1 0 1\n"
      "10 0 0 0 0 0\n"
      "AI Driver Strength=100\n"
      "AI Realism=1.50000\n"
      "Damage Multiplier=150\n";
  auto expect = [&](int throttleLimit) {
    char text[1024];
    snprintf(text, sizeof text, rows.c_str(), throttleLimit, throttleLimit, throttleLimit, throttleLimit ? 1 : 0);
    return std::string(text);
  };
  ASSERT_EQ(Tool("profile aids " + profile + " --ddb levels.ddb --kinds axis,axis"), 0) << err;
  EXPECT_EQ(out, expect(0)) << "an axis gets the level's own assists";
  ASSERT_EQ(Tool("profile aids " + profile + " --ddb levels.ddb --kinds 0,2"), 0) << err;
  EXPECT_EQ(out, expect(2)) << "the throttle on a key gets the digital throttle's";
  ASSERT_EQ(Tool("profile aids " + profile + " --ddb levels.ddb"), 0) << err;
  EXPECT_EQ(out, expect(2)) << "the keyboard preset of a new profile";

  // Without the database every limit is its setting's maximum; the AI is left as it is.
  ASSERT_EQ(Tool("profile aids " + profile + " --ddb missing.ddb"), 0) << err;
  EXPECT_NE(out.find("\n0 2 2 2 2 1\n1 2 2 2 2 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n9 0 0 0 0 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("AI Realism=1.00000\nDamage Multiplier=100\n"), std::string::npos) << out;

  EXPECT_NE(Tool("profile aids " + profile + " --kinds wheel,axis"), 0);
  EXPECT_NE(err.find("a control kind is 0 (key), 1 (button) or 2 (axis)"), std::string::npos) << err;
  EXPECT_NE(Tool("profile aids " + P("save/Nobody.PLR")), 0);
  EXPECT_NE(err.find("cannot read the profile"), std::string::npos) << err;
}

// A game mode chosen with a database: the quick race takes the race's qualifying laps, its laps
// and time scaled by the quick race's length, and the database's filter after the mode's own.
TEST_F(ProfileTool, ModeTakesTheRaceValuesOfTheDatabase) {
  Write("p.PLR", "Settings Type=\"1\"\nQUICK Race Length=\"0.25\"\nQUICK Opponents=\"9\"\n"
                 "QUICK Allowed Vehicles=\"ZEK\"\nTrack Description=\"Ring\"\n");
  Write("race.gdb", "Game Filter = OLD\nSeasonRaces\n{\n  Ring\n  {\n    RaceLaps = 60\n    RaceTime = 120\n"
                    "    QualifyLaps = 7\n  }\n}\n");
  ASSERT_EQ(Tool("profile mode " + P("p.PLR") + " --gdb " + P("race.gdb") + " QuickRace"), 0) << err;
  for (const char *line : {"Settings Type=2\n", "Race Session=6\n", "CURNT Qualify Laps=7\n", "CURNT Race Laps=25\n",
                           "CURNT Race Time=30\n", "CURNT Opponents=9\n", "CURNT Race Length=0.25000\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  EXPECT_NE(out.find("\nVehicle Filter=ZEK OLD\n"), std::string::npos) << out;

  // Another race: the race's values are not there, the defaults are.
  ASSERT_EQ(Tool("profile mode " + P("p.PLR") + " --gdb " + P("race.gdb") + " --race Elsewhere 2"), 0) << err;
  EXPECT_NE(out.find("CURNT Race Laps=15\n"), std::string::npos) << out;
  EXPECT_NE(out.find("CURNT Qualify Laps=12\n"), std::string::npos) << out;

  EXPECT_EQ(Tool("profile mode " + P("p.PLR") + " --gdb " + P("race.gdb") + " Current"), 1);
  EXPECT_NE(err.find("unknown game mode"), std::string::npos) << err;
  EXPECT_EQ(Tool("profile mode " + P("p.PLR") + " --gdb " + P("none.gdb") + " 2"), 1);
  EXPECT_NE(err.find("cannot read the game database"), std::string::npos) << err;
}

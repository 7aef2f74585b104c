// The services around the profile file: the career record's path, the player's name, the files
// a new profile gets, the data-analysis program's paths from the registry store, the
// championship rules record and string setting copies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "gamesetup/plrfile.h"
#include "multiplayer/netcomm.h"
#include "platform/sys_public.h"
#include "tests/app/shell/shell_fixture.h"

using namespace ktrn;
namespace fs = std::filesystem;

namespace {

// Every test has a registry store of its own (none until it writes one) and a fresh profile.
class ProfileServicesTest : public ShellTest {
protected:
  // The variable belongs to the whole process, so its old value is kept for TearDown. The flag
  // tells an unset variable from one set to an empty string.
  std::string oldConfigHome;
  bool hadConfigHome = false;
  std::unique_ptr<PlayerFile> p;

  void SetUp() override {
    ShellTest::SetUp();
    // A fatal failure inside the base SetUp only leaves that function, so without this check the
    // code below would go on with a folder that may not be there.
    if (HasFatalFailure()) return;
    if (const char *old = getenv("XDG_CONFIG_HOME")) {
      hadConfigHome = true;
      // Copied into a string, because the setenv below may invalidate the pointer getenv returned.
      oldConfigHome = old;
    }
    // Has to come before the profile is built, since a new profile reads its data-analysis paths
    // from the registry store below this folder.
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    p = std::make_unique<PlayerFile>();
    p->gameDatabase = nullptr;
  }
  void TearDown() override {
    p.reset();
    // netComm outlives the test; without this a name given with +name would answer for the player
    // in the next one.
    netComm.ReadCommandLine("");
    if (hadConfigHome) setenv("XDG_CONFIG_HOME", oldConfigHome.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    // Last, because the steps above undo what was built on top of the base fixture.
    ShellTest::TearDown();
  }

  // Can be called again within a test to replace the store, as creating a folder that exists is no
  // error.
  void WriteRegistry(const std::string &text) {
    fs::create_directories(folder + "/config/ZEK");
    WriteFile(folder + "/config/ZEK/registry.txt", text);
  }
  // Ends in a slash because the tests append names to it directly.
  std::string UserData() const { return folder + "/UserData/"; }
};

TEST_F(ProfileServicesTest, CareerPathIsTheProfileFolderAndTheDatabasesName) {
  p->SetSaveFolder(UserData().c_str());
  // Written into the profile's own path, from which the career path takes its folder.
  ASSERT_EQ(p->MakeProfilePath("Ann", p->path, sizeof p->path), 0);
  // The save folder keeps its forward slashes and the profile's folder is closed with a backslash,
  // so the expected text mixes both.
  const std::string profileFolder = UserData() + "Ann\\";
  char buffer[512];
  ASSERT_EQ(p->GetCareerPath(buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer), profileFolder + "SIM_OFFICIAL.bch") << "the default GDB";

  // A folder before the name and a second dot inside it: "Mods\\" is dropped and only the last
  // extension is exchanged.
  p->gdb.Set("Mods\\Classic.Season.gdb");
  ASSERT_EQ(p->GetCareerPath(buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer), profileFolder + "Classic.Season.bch") << "only the name, and only its extension cut";

  // The exact fit, one byte short of it, and a buffer too small for the folder itself.
  const size_t whole = (profileFolder + "Classic.Season.bch").size() + 1;
  // The size counts the terminating zero, so this buffer is filled to its last byte.
  EXPECT_EQ(p->GetCareerPath(buffer, whole), 0);
  // The folder goes in first and the name follows only if it fits whole, which is why a failed
  // call still leaves the folder behind.
  EXPECT_EQ(p->GetCareerPath(buffer, whole - 1), -1);
  EXPECT_EQ(std::string(buffer), profileFolder) << "the folder only, never a cut name";
  // As many bytes as the folder has characters leaves no room for its terminator, so already the
  // first step fails.
  EXPECT_EQ(p->GetCareerPath(buffer, profileFolder.size()), -1);
  EXPECT_STREQ(buffer, "") << "never a cut folder either";
  EXPECT_EQ(p->GetProfileFolder(buffer, profileFolder.size()), -1);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(p->GetCareerPath(nullptr, 10), -1);
  // With a size of 0 there is no room even for an empty string, so the call can only report
  // failure.
  EXPECT_EQ(p->GetCareerPath(buffer, 0), -1);
}

TEST_F(ProfileServicesTest, PlayerNameFromTheCommandLineOrTheFileName) {
  const struct {
    const char *path, *commandLine, *name;
  } cases[] = {
      {"UserData\\Ann\\Ann.PLR", "", "Ann"},
      {"UserData\\Ann\\Ann.PLR", "+name Kim", "Kim"},
      {"UserData\\Ann\\Ann", "", "Ann"},
      {"UserData/Ann/ann.plr", "", "ann"},
      {"UserData\\Ann\\Ann.PLR.bak", "", "Ann"},
      {"UserData\\Ann\\Ann.PLR", "+name \"Kim Lee\" +maxplayers 4", "Kim Lee"},
  };
  for (const auto &c : cases) {
    // Only the text of the path counts here; none of these files exists.
    SafeCopy(p->path, c.path);
    // Read for every case, the empty ones too, so that "Kim" from the second case does not carry
    // over into the third.
    netComm.ReadCommandLine(c.commandLine);
    char name[64];
    EXPECT_STREQ(p->GetPlayerName(name, sizeof name), c.name) << c.path << " " << c.commandLine;
  }
  // The last case's command line is still in force, so "Kim Lee" is cut to two characters and the
  // terminator.
  char small[3];
  EXPECT_STREQ(p->GetPlayerName(small, sizeof small), "Ki") << "cut to the buffer, terminated";
}

TEST_F(ProfileServicesTest, CommandLineNameParsing) {
  // 30 characters is the longest name taken. The strings stand outside the table because it keeps
  // a pointer into one of them.
  const std::string thirty(30, 'n'), thirtyOne(31, 'n');
  const struct {
    std::string commandLine;
    const char *name;  // null: none
  } cases[] = {
      {"+name Kim", "Kim"},
      {"trace=2 +NAME   Kim Lee", "Kim"},
      {"+name \"Kim Lee\" noPlayer", "Kim Lee"},
      {"+name \"unclosed", "unclosed"},
      {"+name", nullptr},
      {"+name   ", nullptr},
      {"+name \"\"", nullptr},
      {"+gamename \"Sunday\"", nullptr},
      {"+name " + thirty, thirty.c_str()},
      {"+name " + thirtyOne, nullptr},  // refused whole, never cut into another name
  };
  for (const auto &c : cases) {
    // Each read replaces the result of the one before; otherwise the cases that expect no name
    // would still find "Kim Lee" or "unclosed".
    netComm.ReadCommandLine(c.commandLine.c_str());
    if (c.name) EXPECT_STREQ(netComm.GetCommandLineName(), c.name) << c.commandLine;
    else EXPECT_EQ(netComm.GetCommandLineName(), nullptr) << c.commandLine;
  }
  // Started before the refused name is read, so that the message reaches the trace.
  StartTrace(1);
  netComm.ReadCommandLine(("+name " + thirtyOne).c_str());
  EXPECT_NE(TraceText().find("+name takes at most 30 characters (31 given)"), std::string::npos);
  EXPECT_STREQ(netComm.GetCommandLineError(), "+name takes at most 30 characters (31 given)");
  // An empty command line also clears the error kept from the last one.
  netComm.ReadCommandLine("");
  EXPECT_EQ(netComm.GetCommandLineError(), nullptr);
}

TEST_F(ProfileServicesTest, NewProfileGetsTheQuickChatsAndTheDefaultSettings) {
  fs::create_directories(UserData() + "Settings/Controllers");
  WriteFile(UserData() + "quickChatText.txt", "Slowing to pit\nThank you\n");
  WriteFile(UserData() + "Settings/Default.ini", "[Defaults]\n");
  WriteFile(UserData() + "Settings/Controllers/Wheel.ini", "Axis=1\n");
  WriteFile(folder + "/private.txt", "not for profiles");
  ASSERT_EQ(symlink((folder + "/private.txt").c_str(), (UserData() + "Settings/private.txt").c_str()), 0);
  // This link leads to the folder that holds UserData itself, so a copy that followed it would
  // come back to its own source and target.
  ASSERT_EQ(symlink(folder.c_str(), (UserData() + "Settings/Everything").c_str()), 0);

  p->SetSaveFolder(UserData().c_str());
  ASSERT_EQ(p->Create("Ann"), 0);
  const std::string ann = UserData() + "Ann/";
  EXPECT_EQ(ReadFileText(ann + "quickChatText.txt"), "Slowing to pit\nThank you\n");
  EXPECT_EQ(ReadFileText(ann + "Settings/Default.ini"), "[Defaults]\n");
  EXPECT_EQ(ReadFileText(ann + "Settings/Controllers/Wheel.ini"), "Axis=1\n");
  // symlink_status looks at the link itself, so a copied link shows even if its target cannot be
  // reached.
  EXPECT_FALSE(fs::exists(fs::symlink_status(ann + "Settings/private.txt"))) << "a link out of the folder";
  EXPECT_FALSE(fs::exists(fs::symlink_status(ann + "Settings/Everything")));
  EXPECT_TRUE(FileExists(ann + "Ann.PLR"));

  // A save folder without them gives a profile without them.
  auto q = std::make_unique<PlayerFile>();
  q->gameDatabase = nullptr;
  // Nothing has made this folder yet; Create has to make it along with the profile.
  q->SetSaveFolder((folder + "/Empty/").c_str());
  ASSERT_EQ(q->Create("Bob"), 0);
  EXPECT_FALSE(FileExists(folder + "/Empty/Bob/quickChatText.txt"));
  EXPECT_FALSE(fs::exists(folder + "/Empty/Bob/Settings"));
}

TEST_F(ProfileServicesTest, RelativeFoldersLieBelowTheInstallFolderOfTheRegistry) {
  WriteRegistry("[HKEY_LOCAL_MACHINE\\Software\\Quorral! Games\\ZEK]\nInstallDir=" + folder + "/Install\n");
  // Default.ini exists only below the install folder, so a copy of it can have come from nowhere
  // else.
  fs::create_directories(folder + "/Install/UserData/Settings");
  WriteFile(folder + "/Install/UserData/Settings/Default.ini", "installed");
  fs::create_directories(folder + "/UserData");
  p->SetSaveFolder("UserData\\");
  ASSERT_EQ(p->Create("Ann"), 0);
  // The profile file lands below the test's own folder, while the settings are copied within the
  // install folder.
  EXPECT_TRUE(FileExists(folder + "/UserData/Ann/Ann.PLR"));
  EXPECT_EQ(ReadFileText(folder + "/Install/UserData/Ann/Settings/Default.ini"), "installed");
}

TEST_F(ProfileServicesTest, DataAnalysisPathsComeFromTheRegistryStore) {
  // This profile was built in SetUp with no registry store, so it shows the values used when
  // nothing is found.
  EXPECT_STREQ(p->motecLogFolder.Get(), "MoTeC\\Logged Data");
  EXPECT_STREQ(p->dataAnalysisProgram.Get(), "") << "no such program on this system";

  WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\MoTeC\\Directories]\nLogged Data Files=/data/logged\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\MoTeC\\i2\\1.0]\nInstallDir=/opt/analysis\n");
  // A second profile, because the paths are looked up while a profile is being built.
  auto q = std::make_unique<PlayerFile>();
  EXPECT_STREQ(q->motecLogFolder.Get(), "/data/logged");
  EXPECT_STREQ(q->dataAnalysisProgram.Get(), "/opt/analysis/MoTeC.exe");
  EXPECT_EQ(q->FindSetting("MoTeC LogFolder"), &q->motecLogFolder);

  // This folder already ends in a backslash, so the program's name must be added without another
  // separator.
  WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\MoTeC\\i2\\1.0]\nInstallDir=C:\\MoTeC\\\n");
  q->DetectMoTeCProgram();
  EXPECT_STREQ(q->dataAnalysisProgram.Get(), "C:\\MoTeC\\MoTeC.exe");
  WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\MoTeC\\i2\\1.0]\nInstallDir=/" + std::string(300, 'x') + "\n");
  q->DetectMoTeCProgram();
  // The path found before is emptied, not kept, when the new value cannot be read.
  EXPECT_STREQ(q->dataAnalysisProgram.Get(), "") << "a value too long is not read";
}

TEST_F(ProfileServicesTest, ChampionshipRulesFollowTheChampionshipSettings) {
  const int m = GAMETYPE_CHAMPIONSHIP;
  p->gridWalkthrough[m].Set(1);
  p->flagRules[m].Set(1);
  p->qualifyLaps[m].Set(7);
  p->raceLaps[m].Set(20);
  p->raceTime[m].Set(45);
  p->raceLength[m].Set(0.5f);
  p->opponents[m].Set(11);
  p->fuelConsumptionMultiplier[m].Set(3);
  p->speedCompensation[m].Set(1);
  p->SettingsToChampionshipRules();
  const ChampionshipRules &r = p->career.rules;
  EXPECT_EQ(r.gridWalkthrough, 1);
  EXPECT_EQ(r.flagRules, 1);
  // Weather and its time scaling were not set above; these are the values a new profile holds for
  // the championship.
  EXPECT_EQ(r.weather, 1);
  EXPECT_EQ(r.timeScaledWeather, 1);
  EXPECT_EQ(r.qualifyLaps, 7);
  EXPECT_EQ(r.raceLaps, 20);
  EXPECT_EQ(r.raceTime, 45);
  EXPECT_FLOAT_EQ(r.raceLength, 0.5f);
  EXPECT_FLOAT_EQ(r.enduranceRaceLength, p->enduranceRaceLength.value);
  EXPECT_EQ(r.opponents, 11);
  EXPECT_EQ(r.fuelConsumptionMultiplier, 3);
  EXPECT_EQ(r.speedCompensation, 1);

  // A record from a file goes back through the settings' ranges; no number keeps the value.
  ChampionshipRules &w = p->career.rules;
  // Written straight into the record, past the range checks, as a file could deliver them. On the
  // way back 99 becomes 24 and -5 becomes 1.
  w.qualifyLaps = 99;
  w.raceLaps = -5;
  w.opponents = 3;
  w.flagRules = 2;
  // NAN compares false with both limits, so comparing alone cannot bring it into range; the 0.5
  // set earlier has to stay.
  w.raceLength = NAN;
  w.enduranceRaceLength = 5.0f;
  w.weather = 0;
  w.mechanicalFailures = 4;
  // Differs from the record's 3, so a write to the wrong game type would show.
  p->opponents[GAMETYPE_QUICKRACE].Set(6);
  p->ChampionshipRulesToSettings();
  EXPECT_EQ(p->qualifyLaps[m].value, 24);
  EXPECT_EQ(p->raceLaps[m].value, 1);
  EXPECT_EQ(p->opponents[m].value, 3);
  EXPECT_EQ(p->flagRules[m].value, 2);
  EXPECT_FLOAT_EQ(p->raceLength[m].value, 0.5f);
  EXPECT_FLOAT_EQ(p->enduranceRaceLength.value, p->enduranceRaceLength.max);
  // The record's 0 does not get through: weather stays 1, just as the 4 for mechanical failures
  // ends as 0.
  EXPECT_EQ(p->weather[m].value, 1);
  EXPECT_EQ(p->mechanicalFailures[m].value, 0);
  EXPECT_EQ(p->opponents[GAMETYPE_QUICKRACE].value, 6) << "only the championship's members";
}

TEST_F(ProfileServicesTest, StringSettingCopiesKeyHelpValueAndSecrecy) {
  StringSetting copy;
  copy.CopyFrom(p->onlinePassword);
  EXPECT_STREQ(copy.key, "Online Password");
  EXPECT_EQ(copy.secret, 1);
  // The same object is used again, so the secret mark taken from the password has to go back to 0.
  copy.CopyFrom(p->gdb);
  EXPECT_STREQ(copy.key, "GDB");
  EXPECT_STREQ(copy.help, "The current GDB file to load");
  EXPECT_STREQ(copy.Get(), "SIM_OFFICIAL.gdb");
  EXPECT_EQ(copy.secret, 0);
  // Copying a setting onto itself must not empty the text before it has been read.
  copy.CopyFrom(copy);
  EXPECT_STREQ(copy.Get(), "SIM_OFFICIAL.gdb");
}

TEST_F(ProfileServicesTest, InactiveSleepTime) {
  p->inactiveSleepTime.Set(40);
  EXPECT_EQ(p->GetInactiveSleepTime(), 40);
  netComm.dedicated = true;
  EXPECT_EQ(p->GetInactiveSleepTime(), -1) << "whatever the setting";
  // Put back by hand because netComm is shared; the check above is an EXPECT, so a failure there
  // still reaches this line.
  netComm.dedicated = false;
}

}  // namespace

// The dedicated server's settings file: the key table, the reader's edge cases, the writer's
// layout, and how the file and its key file are kept from other users.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "multiplayer/dedicatedserver.h"
#include "multiplayer/dedicatedsettings.h"
#include "shell/trace.h"
#include "tests/scratch_test.h"

using namespace ktrn;

namespace {

// Runs the dedicated server's settings reader and writer on real files in a scratch folder and
// checks the parsed fields, the trace text, the file bytes and the permission bits. The fixture
// points one server at DedicatedServer.ini in that folder and catches the trace in memory. A test
// writes the file, calls ReadSettings, looks at the settings, the rotation and the reported
// problem, and in some cases calls WriteSettings and reads the files back. The trace sink is
// shared by the program, so it is attached before the first read and detached before its buffer
// goes. The last test follows the small event file that carries the place in the rotation over a
// restart.
class DedicatedSettingsTest : public ScratchFolderTest {
protected:
  DedicatedServer server;
  FILE *traceFile = nullptr;
  // open_memstream allocates this buffer and may move it as it grows. Pointer and size are current
  // only after a flush or close, and the buffer is the fixture's to free.
  char *traceBuffer = nullptr;
  size_t traceSize = 0;

  void SetUp() override {
    ScratchFolderTest::SetUp();
    server.settingsPath.Assign(P("DedicatedServer.ini").c_str());
    server.chatToStdout = false;
    traceFile = open_memstream(&traceBuffer, &traceSize);
    trace.file = traceFile;
    trace.level = 1;
  }
  void TearDown() override {
    // Detached before the stream is closed, so that nothing traced later writes to a closed FILE.
    trace.file = nullptr;
    trace.level = 0;
    fclose(traceFile);
    // Only after fclose, which may still flush into the buffer and set the pointer.
    free(traceBuffer);
    ScratchFolderTest::TearDown();
  }
  std::string TraceText() {
    // Without the flush, the pointer and size could lag behind what was traced. The text runs from
    // the start of the test, so a later call also returns the earlier lines.
    fflush(traceFile);
    return std::string(traceBuffer, traceSize);
  }
  std::string P(const std::string &name) const { return (dir / name).string(); }
  void WriteIni(const std::string &text, mode_t mode = 0600) {
    ASSERT_TRUE(WriteFileText(P("DedicatedServer.ini"), text));
    // Set explicitly after the write, so the bits do not depend on the umask. The 0600 default is
    // the private mode; a test of the warning about other users passes 0644.
    chmod(P("DedicatedServer.ini").c_str(), mode);
  }
  static mode_t Mode(const std::string &path) {
    struct stat st;
    // A file that cannot be examined gives 0, so a comparison with 0600 also fails when the file
    // is missing. stat follows symbolic links.
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }
  // Formats the value as the writer does: texts come with their quotes, floats with six decimals.
  // The key must be in the table, because the result of FindKey is dereferenced at once.
  std::string Value(const char *key) const {
    char out[600];
    server.settings.FormatValue(*DedicatedSettings::FindKey(key), out, sizeof out);
    return out;
  }
  std::vector<std::string> Rotation() const {
    std::vector<std::string> names;
    for (int i = 0; i < server.rotation.Count(); ++i) names.push_back(server.GetRotationEntry(i));
    return names;
  }
};

// Every key in file order with its default, as the writer puts it.
TEST_F(DedicatedSettingsTest, TheKeyTableHoldsEveryKeyInOrderWithItsDefault) {
  const char *const expected[] = {
      "DSFM=0", "GameDatabase=\"\"", "ConnectionType=0", "UploadSpeed=22", "MaxPlayers=3", "RaceName=\"\"",
      "Password=\"\"", "FlagRules=1", "FuelUsage=1", "TireUsage=1", "MechFailures=1", "Weather=0",
      "RainAmount=0.000000", "AllowSteerHelp=1", "AllowBrakeHelp=1", "AllowABS=1", "AllowTraction=1",
      "AllowStability=1", "AllowInvulnerable=0", "AllowSpinRecover=1", "AllowAutoShift=1", "AllowAutoClutch=1",
      "AllowAutoPit=1", "AllowDupVehicles=0", "ForceCockpit=0", "AllowAIControl=1", "DamageMultiplier=100",
      "StartHour=12", "LobbyBroadcast=0", "UniqueLobbyUsername=\"\"", "UniqueLobbyPassword=\"\"", "LiveReporting=0",
      "LivePeriod=\"\"", "LiveUpdates=0", "LiveUpdatePeriod=\"\"", "SessionPractice1=1", "SessionPractice2=0",
      "SessionQualify1=0", "SessionQualify2=0", "SessionWarmup=0", "SessionRace=0", "SessionPractice1Mins=30",
      "SessionPractice2Mins=30", "SessionQualify1Mins=30", "SessionQualify2Mins=30", "SessionWarmupMins=30",
      "SessionRaceMins=0", "SessionRaceLaps=3", "RaceStart=0", "SkipFormation=1", "DifficultyMode=2",
      "EnableCollisions=1"};
  int count = 0;
  const DedicatedKey *keys = DedicatedSettings::Keys(&count);
  // An assertion and not an expectation: with a longer table the loop below would index past the
  // end of expected.
  ASSERT_EQ(count, int(sizeof expected / sizeof expected[0]));
  DedicatedSettings defaults;
  for (int i = 0; i < count; ++i) {
    char value[300];
    defaults.FormatValue(keys[i], value, sizeof value);
    EXPECT_EQ(std::string(keys[i].name) + "=" + value, expected[i]);
  }
}

TEST_F(DedicatedSettingsTest, TheReaderTakesKeysAndRotationAsTheFileGivesThem) {
  WriteIni(
      "// comment\n"
      "[SETTINGS]\r\n"
      "MaxPlayers=8 // eight\n"
      "DSFM=1 UploadSpeed=205\n"
      "RainAmount=0.5\n"
      "AllowABS=0\n"
      "RaceName=\"Sunday Cup\"\n"
      "LivePeriod=\"60\"\n"
      "SessionRaceLaps=12\n"
      "DSFM=1 SessionWarmupMins=abc\n"  // a text-read key leads its line, or is not read
      "\n"
      "[TRACKS]\n"
      "MaxPlayers=4\n"
      "\n"
      "SPNuerburgring // the short one\n");
  server.ReadSettings();
  const DedicatedSettings &s = server.settings;
  EXPECT_EQ(s.maxPlayers, 8);
  EXPECT_EQ(s.dsfm, 1);
  // UploadSpeed is second on its line and is still read, unlike SessionWarmupMins below.
  EXPECT_EQ(s.uploadSpeed, 205);
  EXPECT_FLOAT_EQ(s.rainAmount, 0.5f);
  EXPECT_EQ(s.allowABS, 0);
  EXPECT_STREQ(s.raceName, "Sunday Cup");
  EXPECT_STREQ(s.livePeriod, "60");
  EXPECT_EQ(s.raceLaps, 12);
  // Still the default. DSFM leads that line, so "abc" is not even looked at; when the same text
  // leads its own line, it refuses the whole file.
  EXPECT_EQ(s.warmupMins, 30);
  EXPECT_EQ(s.connectionType, 0);  // absent
  // Under [TRACKS] a line is a rotation entry even if it looks like a key, which is why maxPlayers
  // stays 8 and not 4. The comment is cut at the slashes, so the space before them stays in the
  // name.
  EXPECT_EQ(Rotation(), (std::vector<std::string>{"MaxPlayers=4", "SPNuerburgring "}));
  EXPECT_EQ(server.cursor, 0);
  EXPECT_EQ(Value("RainAmount"), "0.500000");
}

TEST_F(DedicatedSettingsTest, ATextHoldingAKeyDoesNotSetThatKey) {
  WriteIni("[SETTINGS]\nRaceName=\"x MaxPlayers=16\"\nGameDatabase=\"DSFM=1\"\n");
  server.ReadSettings();
  EXPECT_STREQ(server.settings.raceName, "x MaxPlayers=16");
  EXPECT_EQ(server.settings.maxPlayers, 3);
  EXPECT_EQ(server.settings.dsfm, 0);
}

TEST_F(DedicatedSettingsTest, ACommentStartsOutsideQuotesOnly) {
  // A text that holds "//" (an address) is kept, and is written so that it reads back.
  WriteIni("[SETTINGS]\nRaceName=\"http://example.org\" // the site\nLivePeriod=\"//\"\nMaxPlayers=8 // eight\n");
  server.ReadSettings();
  EXPECT_STREQ(server.settings.raceName, "http://example.org");
  EXPECT_STREQ(server.settings.livePeriod, "//");
  EXPECT_EQ(server.settings.maxPlayers, 8);
  EXPECT_EQ(Value("LivePeriod"), "\"//\"");
}

TEST_F(DedicatedSettingsTest, LongValuesAreCutAndTracedByKeyNeverByValue) {
  // Each length probes one limit: 40 against the 31 characters kept of a race name, 15 as the
  // longest password, 300 against the 255 kept of a period, and 600 to push a line past 511.
  const std::string name(40, 'N'), password(15, 'p'), period(300, '7'), longLine(600, 'x');
  WriteIni("[SETTINGS]\nRaceName=\"" + name + "\"\nPassword=\"" + password + "\"\nLivePeriod=\"" + period +
           "\"\nGameDatabase=\"" + longLine + "\"\nMaxPlayers=6\n");
  ASSERT_TRUE(server.ReadSettings()) << server.settingsProblem;
  EXPECT_EQ(std::string(server.settings.raceName), name.substr(0, 31));
  EXPECT_EQ(std::string(server.settings.password), password);  // its room, whole
  EXPECT_EQ(std::string(server.settings.livePeriod), period.substr(0, 255));
  // The line past 511 characters lost its end (and its closing quote); the next line is read.
  EXPECT_EQ(strlen(server.settings.gameDatabase), 255u);
  EXPECT_EQ(server.settings.maxPlayers, 6);
  const std::string t = TraceText();
  for (const char *key : {"RaceName", "LivePeriod"}) EXPECT_NE(t.find(key), std::string::npos) << key;
  EXPECT_NE(t.find("longer than 511"), std::string::npos);
  // Fourteen is fewer than the 31 characters kept, so a trace of the cut value would be found as
  // well as one of the whole.
  EXPECT_EQ(t.find("NNNNNNNNNNNNNN"), std::string::npos);
}

// A value the server cannot take as the operator wrote it (a number that is none or past its
// type, a password longer than a session password can be) refuses the whole file: the settings
// and the rotation read before stay, and the reason names the key (never a password's text).
TEST_F(DedicatedSettingsTest, AValueTheServerCannotTakeRefusesTheFileAndChangesNothing) {
  WriteIni("[SETTINGS]\nMaxPlayers=8\nRaceName=\"Cup\"\n[TRACKS]\nA\n");
  // This reading is the state that each refusal below must leave in place: 8 players, "Cup" and
  // the single event A.
  ASSERT_TRUE(server.ReadSettings());
  const std::string secret(40, 's');
  // The lower-case row shows that keys match in either case and are reported in the table's
  // spelling, without the comment. 4294967296 is 2^32, which would turn into 0 laps if it were cut
  // to 32 bits. "nan" parses as a float, so it is reported as out of range and not as no number.
  const struct {
    std::string line, problem;
  } cases[] = {
      {"MaxPlayers=abc", "DedicatedServer.ini: MaxPlayers=abc is no number"},
      {"maxplayers=abc // a comment", "DedicatedServer.ini: MaxPlayers=abc is no number"},
      {"MaxPlayers=99999999999", "DedicatedServer.ini: MaxPlayers=99999999999 is out of range"},
      {"DSFM=1 UploadSpeed=fast", "DedicatedServer.ini: UploadSpeed=fast is no number"},
      {"AllowABS=yes", "DedicatedServer.ini: AllowABS=yes is no number"},
      {"RainAmount=nan", "DedicatedServer.ini: RainAmount=nan is out of range"},
      {"SessionWarmupMins=abc", "DedicatedServer.ini: SessionWarmupMins=abc is no number"},
      {"SessionRaceLaps=4294967296", "DedicatedServer.ini: SessionRaceLaps=4294967296 is out of range"},
      {"Password=\"" + secret + "\"", "DedicatedServer.ini: Password takes at most 15 characters (40 given)"},
  };
  for (const auto &c : cases) {
    // The good lines come before the bad one, so a reader that stored values as it went would
    // leave 4 and "Other" behind.
    WriteIni("[SETTINGS]\nMaxPlayers=4\nRaceName=\"Other\"\n" + c.line + "\n[TRACKS]\nB\n");
    EXPECT_FALSE(server.ReadSettings()) << c.line;
    EXPECT_EQ(std::string(server.settingsProblem), c.problem) << c.line;
    EXPECT_EQ(server.settings.maxPlayers, 8) << c.line;
    EXPECT_STREQ(server.settings.raceName, "Cup") << c.line;
    EXPECT_EQ(Rotation(), std::vector<std::string>{"A"}) << c.line;
  }
  EXPECT_EQ(TraceText().find("ssssssssssssss"), std::string::npos);
  // The file is the operator's until a reading is taken: a server that refused it leaves it.
  server.settingsRefused = true;
  EXPECT_FALSE(server.WriteSettings());
  EXPECT_NE(ReadFileText(P("DedicatedServer.ini")).find("Password=\"" + secret + "\""), std::string::npos);
  WriteIni("[SETTINGS]\nMaxPlayers=5\n");
  ASSERT_TRUE(server.ReadSettings()) << server.settingsProblem;
  EXPECT_EQ(server.settings.maxPlayers, 5);
  EXPECT_STREQ(server.settingsProblem, "");
  // The test set this flag by hand; the successful reading clears it, and only then does
  // WriteSettings work again.
  EXPECT_FALSE(server.settingsRefused);
  EXPECT_TRUE(server.WriteSettings());
}

TEST_F(DedicatedSettingsTest, AWrittenFileIsPrivateHasTheLayoutAndReadsBackToTheSameBytes) {
  WriteIni("[SETTINGS]\nRainAmount=0.25\nRaceName=\"Cup\"\nUniqueLobbyUsername=\"server-one\"\n"
           "UniqueLobbyPassword=\"secret-one\"\n[TRACKS]\nA\nB\n",
           0644);
  server.ReadSettings();
  // The open mode brings a warning, not a refusal: the values are still read, and the write below
  // narrows the file to 0600.
  EXPECT_NE(TraceText().find("DedicatedServer.ini can be read by other users"), std::string::npos);
  EXPECT_EQ(server.settings.rainAmount, 0.25f);
  ASSERT_TRUE(server.WriteSettings());
  const std::string first = ReadFileText(P("DedicatedServer.ini"));
  EXPECT_EQ(Mode(P("DedicatedServer.ini")), 0600u);
  // rfind with position 0 can match only at the very start, so this tests the file's opening
  // bytes.
  EXPECT_EQ(first.rfind("//\n// Dedicated Server configuration file\n//\n\n[SETTINGS]\nDSFM=0\n", 0), 0u);
  EXPECT_NE(first.find("\nRainAmount=0.250000\n"), std::string::npos);
  EXPECT_NE(first.find("\nRaceName=\"Cup\"\n"), std::string::npos);
  EXPECT_NE(first.find("\nEnableCollisions=1\n\n[TRACKS]\nA\nB\n"), std::string::npos);
  EXPECT_EQ(first.find("UniqueLobbyPassword"), std::string::npos);
  EXPECT_EQ(first.find("secret-one"), std::string::npos);
  // The password moved to the key file beside it.
  EXPECT_EQ(ReadFileText(P("DedicatedServer.key")), "secret-one");
  EXPECT_EQ(Mode(P("DedicatedServer.key")), 0600u);

  DedicatedServer again;
  again.chatToStdout = false;
  again.settingsPath.Assign(P("DedicatedServer.ini").c_str());
  again.ReadSettings();
  // The settings file no longer holds the password, so it can only have come from the key file.
  EXPECT_STREQ(again.settings.lobbyPassword, "secret-one");
  EXPECT_FALSE(again.generatedUsername || again.generatedPassword);
  ASSERT_TRUE(again.WriteSettings());
  EXPECT_EQ(ReadFileText(P("DedicatedServer.ini")), first);
}

TEST_F(DedicatedSettingsTest, ASymbolicLinkInTheFilesPlaceIsNoFileAndIsReplacedNotWrittenThrough) {
  ASSERT_TRUE(WriteFileText(P("elsewhere.ini"), "[SETTINGS]\nMaxPlayers=9\n"));
  ASSERT_EQ(symlink(P("elsewhere.ini").c_str(), P("DedicatedServer.ini").c_str()), 0);
  server.ReadSettings();
  EXPECT_EQ(server.settings.maxPlayers, 3);
  EXPECT_NE(TraceText().find("symbolic link"), std::string::npos);
  ASSERT_TRUE(server.WriteSettings());
  struct stat st;
  // lstat looks at the name itself. stat would follow a link that was still there and report its
  // target as a regular file.
  ASSERT_EQ(lstat(P("DedicatedServer.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFileText(P("elsewhere.ini")), "[SETTINGS]\nMaxPlayers=9\n");
}

// True for an empty text, so callers check the length separately. The casts matter because the
// ctype functions are undefined for negative char values.
bool IsLowerHex(const std::string &text) {
  for (char c : text)
    if (!isxdigit((unsigned char)c) || isupper((unsigned char)c)) return false;
  return true;
}

TEST_F(DedicatedSettingsTest, MissingCredentialsAreMadeApartAndAUserNameKeepsItsOwn) {
  server.ReadSettings();  // no file
  const std::string user = server.settings.lobbyUsername, password = server.settings.lobbyPassword;
  ASSERT_EQ(user.size(), 36u);
  for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(user[i], '-');
  std::string digits = user;
  digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
  EXPECT_TRUE(IsLowerHex(digits)) << user;
  EXPECT_EQ(password.size(), 32u);
  EXPECT_TRUE(IsLowerHex(password));
  // Both are 32 digits once the hyphens are gone, so this catches a password that merely repeats
  // the user name.
  EXPECT_NE(password, digits);
  EXPECT_TRUE(server.generatedUsername && server.generatedPassword);
  EXPECT_EQ(TraceText().find(password), std::string::npos);

  // A second server reads its own new name: names never repeat.
  DedicatedServer other;
  other.chatToStdout = false;
  other.settingsPath.Assign(P("none.ini").c_str());
  other.ReadSettings();
  EXPECT_STRNE(other.settings.lobbyUsername, user.c_str());

  WriteIni("UniqueLobbyUsername=\"keeper\"\n");
  server.ReadSettings();
  EXPECT_STREQ(server.settings.lobbyUsername, "keeper");
  EXPECT_EQ(strlen(server.settings.lobbyPassword), 32u);
  // The flags describe the latest reading: this one was true after the first, when there was no
  // file.
  EXPECT_FALSE(server.generatedUsername);
  EXPECT_TRUE(server.generatedPassword);
}

}  // namespace

namespace {

// Where the rotation stands survives the program: the event loaded last, by its place or, when
// the rotation was edited since, by its name; anything else starts at the first event.
TEST_F(DedicatedSettingsTest, TheEventLoadedLastIsWhereARestartBegins) {
  WriteIni("[SETTINGS]\n[TRACKS]\nRaceA\nRaceB\nRaceC\n");
  server.ReadSettings();
  EXPECT_EQ(server.RememberedEvent(), 0) << "no file yet";
  ASSERT_TRUE(server.RememberEvent(1));
  EXPECT_EQ(ReadFileText(P("DedicatedServer.event")), "1 RaceB\n");
  EXPECT_EQ(Mode(P("DedicatedServer.event")), 0600u);
  // Places count from 0, so three events allow 0 to 2 and 3 is the first one refused.
  EXPECT_FALSE(server.RememberEvent(3)) << "outside the rotation";
  DedicatedServer restarted;
  restarted.settingsPath.Assign(P("DedicatedServer.ini").c_str());
  restarted.chatToStdout = false;
  restarted.ReadSettings();
  EXPECT_EQ(restarted.RememberedEvent(), 1);
  struct Case {
    const char *rotation, *file;
    int start;
  } cases[] = {
      {"RaceC\nRaceB\n", "1 RaceB\n", 1},
      {"RaceB\nRaceA\nRaceC\n", "1 RaceB\n", 0},  // moved: found by name
      {"RaceA\nRaceC\n", "1 RaceB\n", 0},         // gone
      {"RaceA\nRaceB\n", "RaceB\n", 0},           // no index
      {"RaceA\nRaceB\n", "1\n", 0},               // no name
      {"RaceA\nRaceB\n", "", 0},
  };
  for (const Case &c : cases) {
    WriteIni(std::string("[SETTINGS]\n[TRACKS]\n") + c.rotation);
    ASSERT_TRUE(WriteFileText(P("DedicatedServer.event"), c.file));
    // The remembered event is checked against the rotation in memory, so each row's rotation must
    // be read before the question is asked.
    restarted.ReadSettings();
    EXPECT_EQ(restarted.RememberedEvent(), c.start) << c.rotation << "/" << c.file;
  }
}

}  // namespace

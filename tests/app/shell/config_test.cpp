#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <filesystem>

#include "engine/cipher.h"
#include "engine/datafile.h"
#include "platform/sys_public.h"
#include "tests/app/shell/shell_fixture.h"

using namespace ktrn;

namespace {

class ConfigTest : public ShellTest {
protected:
  // The written file without its data-file header line.
  std::string Body(const std::string &path) {
    const std::string text = ReadFileText(path);
    const size_t eol = text.find('\n');
    return eol == std::string::npos ? "" : text.substr(eol + 1);
  }
};

const char *kDefaultBody =
    "[COMPONENTS]\n"
    "SEASONDIR=GameData\\\n"
    "CHAMPIONSHIPOFFICIALDIR=Championships\\Official\\\n"
    "CHAMPIONSHIPCUSTOMDIR=Championships\\Custom\\\n"
    "SOUNDDIR=GameData\\Sounds\\\n"
    "VEHICLESOUND=GameData\\Sounds\\\n"
    "OPTIONSANIM=UIData\\Movies\\\n"
    "OPTIONSFLAGS=UIData\\Icons\\\n"
    "OPTIONSSOUNDS=UIData\\UISounds\\\n"
    "OPTIONSDIR=UIData\\\n"
    "REPLAYDIR=ReplayData\\\n"
    "TIMETRIALDIR=TimeTrial\\\n"
    "DRIVINGSCHOOLDIR=GameData\\DrivingSchool\\\n"
    "MOVIEDIR=MovieFiles\\\n"
    "TRACKSDIR=Locations\\\n"
    "PITSDIR=Scripts\\\n"
    "VEHICLESDIR=Teams\\\n"
    "DRIVERSDIR=Talent\\\n"
    "LOGDIR=UserData\\Log\\\n"
    "SAVEDIR=UserData\\\n"
    "PROFILE=\n"
    "MUSICDIR=Music\\\n"
    "CAMERAEDITORRESOURCEDIR=DevFiles\\CamEd\\\n"
    "GRIDSIZE=16\n"
    "CPURATING=1\n"
    "SYSTEMRAM=0\n"
    "VIDEORAM=0\n"
    "OBJDETAIL=1\n"
    "TEXDETAIL=1\n"
    "VIDEOGUID=\n"
    "VIDEODRIVER=0\n"
    "VIDEOMODE=0\n"
    "VIDEOREFRESH=0\n"
    "WINDOWEDMODE=0\n"
    "RUNBENCHMARKS=1\n"
    "FSAA=0\n"
    "VSYNC=0\n"
    "SHADERLEVEL=0\n"
    "CIPHERKEY=%d\n"
    "\n"
    "[INSTALL]\n"
    "INSTALLFROM=\n"
    "INSTALLTO=\n"
    "\n"
    "[AUTOLAUNCH]\n"
    "MODE=Off\n"
    "LAUNCHTIME=600\n"
    "VCRCYCLE=0\n"
    "VCRFILE=\n"
    "IPADDRESS=\n"
    "\n"
    "[VERSION]\n"
    "VERSION=-1.000000";

std::string DefaultBody() {
  char text[4096];
  snprintf(text, sizeof text, kDefaultBody, CIPHER_BUILTIN_KEY);
  return text;
}

TEST_F(ConfigTest, MissingFileIsWrittenWithDefaultsAndReadBack) {
  ASSERT_TRUE(config.Read());
  const std::string text = ReadFileText("Config.ini");
  EXPECT_EQ(text.compare(0, 6, "//[[qZ"), 0) << "the data-file header comes first";
  EXPECT_EQ(Body("Config.ini"), DefaultBody());
  // Read back: the grid size was limited when written, and stays so.
  EXPECT_EQ(config.gridSize, 16);
  EXPECT_STREQ(config.logDir.Get(), "UserData\\Log\\");
  EXPECT_FLOAT_EQ(config.version, -1.0f);
}

TEST_F(ConfigTest, ValuesReadFromTheFile) {
  WriteFile("Config.ini",
            "[COMPONENTS]\r\n"
            "SEASONDIR=MyData\r\n"
            "SOUNDDIR=\r\n"
            "REPLAYDIR=\"Replays With Blanks\"\r\n"
            "TRACKSDIR=Tracks\\  // trailing comment\r\n"
            "VIDEOGUID=abc-def,ignored\r\n"
            "VIDEODRIVER=(3)\r\n"
            "WINDOWEDMODE=5\r\n"
            "VSYNC=0\r\n"
            "UNKNOWNKEY=7\r\n"
            "CIPHERKEY=12345\r\n"
            "\r\n"
            "[AUTOLAUNCH]\r\n"
            "MODE=quickrace\r\n"
            "LAUNCHTIME=90\r\n"
            "\r\n"
            "[VERSION]\r\n"
            "VERSION=1.25,x\r\n");
  ASSERT_TRUE(config.Read());
  EXPECT_STREQ(config.seasonDir.Get(), "MyData\\");
  EXPECT_STREQ(config.soundDir.Get(), "");
  EXPECT_STREQ(config.replayDir.Get(), "Replays With Blanks\\");
  EXPECT_STREQ(config.tracksDir.Get(), "Tracks\\");
  EXPECT_STREQ(config.videoGuid.Get(), "ABC-DEF");
  EXPECT_EQ(config.videoDriver, 3);
  EXPECT_EQ(config.windowedMode, 1);
  EXPECT_EQ(config.cipherKey, 12345);
  EXPECT_EQ(config.autoLaunchMode, AUTOLAUNCH_QUICKRACE);
  EXPECT_FLOAT_EQ(config.launchTime, 90.0f);
  EXPECT_FLOAT_EQ(config.version, 1.25f);
  ASSERT_TRUE(config.Write());
  const std::string body = Body("Config.ini");
  EXPECT_NE(body.find("\nWINDOWEDMODE=1\n"), std::string::npos);
  EXPECT_NE(body.find("\nMODE=QuickRace\nLAUNCHTIME=90\n"), std::string::npos);
  EXPECT_EQ(body.find("UNKNOWNKEY"), std::string::npos);
}

TEST_F(ConfigTest, GridSizeIsClampedWhenRead) {
  for (auto [text, expected] : {std::pair{"40", 16}, std::pair{"-3", 0}, std::pair{"9", 9}}) {
    config.SetDefaults();
    WriteFile("Config.ini", std::string("[COMPONENTS]\nGRIDSIZE=") + text + "\n");
    ASSERT_TRUE(config.Read());
    EXPECT_EQ(config.gridSize, expected) << text;
  }
}

TEST_F(ConfigTest, SectionsWithoutEmptyLinesLoseTheLaterSections) {
  WriteFile("Config.ini",
            "[COMPONENTS]\n"
            "MOVIEDIR=Films\\\n"
            "[INSTALL]\n"
            "INSTALLFROM=D:\\Source\n"
            "[VERSION]\n"
            "VERSION=2.0\n");
  ASSERT_TRUE(config.Read());
  EXPECT_STREQ(config.movieDir.Get(), "Films\\");
  EXPECT_STREQ(config.installFrom.Get(), "");
  EXPECT_FLOAT_EQ(config.version, -1.0f);
}

TEST_F(ConfigTest, HandAddedKeysSurviveARewrite) {
  WriteFile("Config.ini",
            "[COMPONENTS]\n"
            "SEASONDIR=GameData\\\n"
            "CHAMPIONSHIPCUSTOMDIR=MyChamps\n"
            "CHAMPIONSHIPOFFICIALDIR=Official\\\n"
            "\n"
            "[AUTOLAUNCH]\n"
            "MODE=Replay\n"
            "VCRCYCLE=1\n"
            "VCRFILE=First.Vcr\n"
            "VCRFILE=Second.Vcr\n"
            "IPADDRESS=192.168.0.7\n");
  ASSERT_TRUE(config.Read());
  EXPECT_STREQ(config.championshipCustomDir.Get(), "MyChamps\\");
  ASSERT_TRUE(config.Write());
  config.SetDefaults();
  ASSERT_TRUE(config.Read());
  EXPECT_STREQ(config.championshipCustomDir.Get(), "MyChamps\\");
  EXPECT_STREQ(config.championshipOfficialDir.Get(), "Official\\");
  EXPECT_EQ(config.autoLaunchMode, AUTOLAUNCH_REPLAY);
  EXPECT_TRUE(config.vcrCycle);
  ASSERT_EQ(config.vcrFiles.size(), 2u);
  EXPECT_STREQ(config.vcrFiles[1].Get(), "Second.Vcr");
  EXPECT_STREQ(config.ipAddress.Get(), "192.168.0.7");
  const std::string body = Body("Config.ini");
  EXPECT_NE(body.find("SEASONDIR=GameData\\\nCHAMPIONSHIPOFFICIALDIR=Official\\\nCHAMPIONSHIPCUSTOMDIR=MyChamps\\\n"),
            std::string::npos);
  EXPECT_NE(body.find("LAUNCHTIME=600\nVCRCYCLE=1\nVCRFILE=First.Vcr\nVCRFILE=Second.Vcr\nIPADDRESS=192.168.0.7\n"),
            std::string::npos);
}

// Values the reader would otherwise misread on the next start: an adapter identifier in
// braces (a line ending in '}'), texts holding "//" or blanks at either end, and a folder
// that its backslash would push past the line limit.
TEST_F(ConfigTest, ValuesSurviveARewriteUnchanged) {
  WriteFile("Config.ini",
            "[COMPONENTS]\n"
            "VIDEOGUID={d7b71e3e-4340-11cf-a56a-0020afc2c035},Sample Adapter\n"
            "SAVEDIR=\"User//Data\\\"\n"
            "\n"
            "CHAMPIONSHIPOFFICIALDIR=" + std::string(230, 'A') + "\n"
            "\n"
            "[AUTOLAUNCH]\n"
            "VCRFILE=\"Replays//first.vcr\"\n"
            "IPADDRESS=\" 10.0.0.1 \"\n");
  ASSERT_TRUE(config.Read());
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_STREQ(config.videoGuid.Get(), "{D7B71E3E-4340-11CF-A56A-0020AFC2C035}") << pass;
    EXPECT_STREQ(config.saveDir.Get(), "User//Data\\") << pass;
    ASSERT_EQ(config.vcrFiles.size(), 1u) << pass;
    EXPECT_STREQ(config.vcrFiles[0].Get(), "Replays//first.vcr") << pass;
    EXPECT_STREQ(config.ipAddress.Get(), " 10.0.0.1 ") << pass;
    // A folder whose line would outgrow the line limit with its backslash is refused.
    EXPECT_STREQ(config.championshipOfficialDir.Get(), "Championships\\Official\\") << pass;
    ASSERT_TRUE(config.Write());
    config.SetDefaults();
    config.vcrFiles.clear();
    ASSERT_TRUE(config.Read());
  }
}

TEST_F(ConfigTest, QuotedCarriageReturnSurvivesARewrite) {
  // A bare value loses a carriage return at its end when read, so it must be written quoted.
  WriteFile("Config.ini", "[COMPONENTS]\nVIDEOGUID={A}\"\r\"\n\n[AUTOLAUNCH]\nIPADDRESS=\"host\r\"\n");
  ASSERT_TRUE(config.Read());
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_STREQ(config.videoGuid.Get(), "\r") << pass;
    EXPECT_STREQ(config.ipAddress.Get(), "host\r") << pass;
    ASSERT_TRUE(config.Write());
    config.SetDefaults();
    ASSERT_TRUE(config.Read());
  }
}

TEST_F(ConfigTest, OverlongLinesAndValuesAreRefused) {
  const std::string longFolder(300, 'x');
  WriteFile("Config.ini", "[COMPONENTS]\nSEASONDIR=" + longFolder + "\nMOVIEDIR=Films\n");
  StartTrace(1);
  ASSERT_TRUE(config.Read());
  EXPECT_STREQ(config.seasonDir.Get(), "GameData\\") << "the over-long line is skipped";
  EXPECT_STREQ(config.movieDir.Get(), "Films\\") << "the section goes on after it";
  EXPECT_NE(TraceText().find("Line longer than 255 characters"), std::string::npos);

  // A value set while running that does not fit a line is left out of the file, not cut.
  config.saveDir.Set((std::string(260, 'y') + "\\").c_str());
  ASSERT_TRUE(config.Write());
  EXPECT_EQ(ReadFileText("Config.ini").find("SAVEDIR="), std::string::npos);
  EXPECT_NE(TraceText().find("longer than 255 characters not written"), std::string::npos);
}

// A disk that fills up while the file is rewritten: the old file stays as it was, byte for
// byte, no temporary is left beside it and the trace says so.
TEST_F(ConfigTest, FullDiskKeepsTheOldFile) {
  std::string text = "//[[qZa1.000f\n[COMPONENTS]\nMOVIEDIR=Films\\\n\n[AUTOLAUNCH]\nMODE=Replay\n";
  for (int i = 0; i < 160; ++i) text += "VCRFILE=Replays\\Race" + std::to_string(i) + ".Vcr\n";
  text += "\n[VERSION]\nVERSION=2.500000";
  WriteFile("Config.ini", text);
  ASSERT_GT(text.size(), 4096u);
  ASSERT_TRUE(config.Read());
  ASSERT_EQ(config.vcrFiles.size(), 160u);
  StartTrace(1);
  {
    FileSizeLimit full(4096);
    ASSERT_TRUE(full.active);
    EXPECT_FALSE(config.Write());
  }
  EXPECT_EQ(ReadFileText("Config.ini"), text);
  EXPECT_NE(TraceText().find("Configuration \"Config.ini\" not written"), std::string::npos) << TraceText();
  int entries = 0;
  for (const auto &e : std::filesystem::directory_iterator(".")) entries += e.path().filename() != "Logs";
  EXPECT_EQ(entries, 1) << "only Config.ini; no temporary left";

  ASSERT_TRUE(config.Write());
  EXPECT_NE(ReadFileText("Config.ini").find("VCRFILE=Replays\\Race159.Vcr\nIPADDRESS="), std::string::npos);
}

// Two copies started at once in one folder: each reads the file when it starts and rewrites it
// when it ends. Whatever the timing, every read sees a whole file, the old or the new one,
// never an empty or half-written one that would reset the settings to their defaults. (Two
// threads with a configuration each stand in for the two programs: the file sees the same.)
TEST_F(ConfigTest, CopiesStartedTogetherAlwaysReadAWholeFile) {
  std::string text = "[COMPONENTS]\nMOVIEDIR=Films\\\n\n[AUTOLAUNCH]\n";
  for (int i = 0; i < 400; ++i) text += "VCRFILE=Replays\\Race" + std::to_string(i) + ".Vcr\n";
  WriteFile("Config.ini", text);
  std::atomic<int> torn{0};
  auto startAndEnd = [&torn] {
    Config mine;
    if (!mine.Read() || strcmp(mine.movieDir.Get(), "Films\\") != 0 || mine.vcrFiles.size() != 400) ++torn;
    mine.Write();
  };
  for (int round = 0; round < 200; ++round) {
    std::thread first(startAndEnd), second(startAndEnd);
    first.join();
    second.join();
  }
  EXPECT_EQ(torn, 0) << "starts that read a cut or empty file";
  ASSERT_TRUE(config.Read());
  EXPECT_STREQ(config.movieDir.Get(), "Films\\");
}

// A file named by "config=" that holds no configuration is read as empty and never rewritten;
// a file with a known section, only the data-file header, or nothing is a configuration.
TEST_F(ConfigTest, NamedFileWithoutConfigurationIsNeverRewritten) {
  const std::string header = "//[[qZa1.000fZEK_DATA_FILE_v1." + std::string(12, '\0') + "]]\n";
  struct Case {
    std::string text;
    bool configuration;
  } cases[] = {
      {"Shopping list\nMOVIEDIR=milk\n", false},
      {"// notes only\n", false},
      {header + "[ DRIVER ]\nDriver Name=\"Ann\"\n", false},  // another data file
      {"[INSTALL]\nINSTALLTO=D:\\Games\n", true},
      {header, true},
      {"\n  \n", true},
      {"", true},
  };
  StartTrace(1);
  for (const Case &c : cases) {
    config.SetDefaults();
    config.ParseCommandLine("config=notes.txt");
    WriteFile("notes.txt", c.text);
    ASSERT_TRUE(config.Read()) << c.text;
    EXPECT_STREQ(config.movieDir.Get(), "MovieFiles\\") << c.text;
    EXPECT_EQ(config.Write(), c.configuration) << c.text;
    const std::string after = ReadFileText("notes.txt");
    if (c.configuration)
      EXPECT_NE(after.find("\n[COMPONENTS]\n"), std::string::npos) << c.text;
    else
      EXPECT_EQ(after, c.text);
  }
  EXPECT_NE(TraceText().find("\"notes.txt\" holds no configuration"), std::string::npos);
}

// Every text key: a value whose line (key, "=", value, quotes when needed and the line feed)
// would not fit the 256 characters the file is read with is refused when read, so whatever is
// read is written back. Lines of 254 characters fit; 255 do not.
TEST_F(ConfigTest, TextsThatCouldNotBeWrittenBackAreRefused) {
  struct Case {
    const char *section, *key;
    size_t valueLength;  // the line is the key, "=" and this many characters
    bool quoted;
  } cases[] = {
      {"[COMPONENTS]", "VIDEOGUID", 254 - 10, false}, {"[COMPONENTS]", "VIDEOGUID", 255 - 10, false},
      {"[AUTOLAUNCH]", "IPADDRESS", 254 - 10, false}, {"[AUTOLAUNCH]", "IPADDRESS", 255 - 10, false},
      {"[AUTOLAUNCH]", "IPADDRESS", 252 - 10, true},  {"[AUTOLAUNCH]", "IPADDRESS", 253 - 10, true},
      {"[AUTOLAUNCH]", "VCRFILE", 254 - 8, false},    {"[AUTOLAUNCH]", "VCRFILE", 255 - 8, false},
      {"[INSTALL]", "INSTALLTO", 253 - 10, false},    {"[INSTALL]", "INSTALLTO", 254 - 10, false},
  };
  StartTrace(1);
  for (const Case &c : cases) {
    config.SetDefaults();
    // A quoted value keeps a blank at its end, which the written line quotes again.
    const std::string value = std::string(c.valueLength - (c.quoted ? 1 : 0), 'A') + (c.quoted ? " " : "");
    const std::string line = std::string(c.key) + "=" + (c.quoted ? "\"" + value + "\"" : value);
    WriteFile("Config.ini", std::string(c.section) + "\n" + line + "\n");
    ASSERT_TRUE(config.Read());
    // The folder key gets its backslash, which its line must also hold.
    const bool fits = line.size() + (strcmp(c.key, "INSTALLTO") == 0 ? 1 : 0) <= 254;
    ASSERT_TRUE(config.Write());
    const std::string written = ReadFileText("Config.ini");
    EXPECT_EQ(written.find(value) != std::string::npos, fits) << line.size() << " " << c.key;
    config.SetDefaults();
    ASSERT_TRUE(config.Read());
    const char *got = strcmp(c.key, "VIDEOGUID") == 0   ? config.videoGuid.Get()
                      : strcmp(c.key, "IPADDRESS") == 0 ? config.ipAddress.Get()
                      : strcmp(c.key, "INSTALLTO") == 0 ? config.installTo.Get()
                      : config.vcrFiles.empty()         ? ""
                                                        : config.vcrFiles[0].Get();
    EXPECT_EQ(std::string(got).find(value) == 0, fits) << line.size() << " " << c.key;
  }
  EXPECT_NE(TraceText().find("IPADDRESS in \"Config.ini\" is too long for its line"), std::string::npos);
}

// Numbers out of their range are refused with a trace line, never wrapped: the key keeps the
// value it had. The cipher key takes 32 bits as the tool's --key does.
TEST_F(ConfigTest, NumbersOutOfRangeKeepTheirValue) {
  struct Case {
    const char *line;
    int Config::*field;
    int expected;
  } cases[] = {
      {"CIPHERKEY=4294967296", &Config::cipherKey, CIPHER_BUILTIN_KEY},
      {"CIPHERKEY=4294967295", &Config::cipherKey, -1},
      {"CIPHERKEY=-2147483648", &Config::cipherKey, INT_MIN},
      {"CIPHERKEY=-2147483649", &Config::cipherKey, CIPHER_BUILTIN_KEY},
      {"VIDEOMODE=2147483648", &Config::videoMode, 0},
      {"VIDEOMODE=(2147483647)", &Config::videoMode, INT_MAX},
      {"VIDEOMODE=99999999999999999999999", &Config::videoMode, 0},
      {"VIDEOMODE=x12", &Config::videoMode, 0},
      {"GRIDSIZE=-99999999999", &Config::gridSize, 50},
      {"GRIDSIZE=-9", &Config::gridSize, 0},
  };
  StartTrace(1);
  for (const Case &c : cases) {
    config.SetDefaults();
    WriteFile("Config.ini", std::string("[COMPONENTS]\n") + c.line + "\n");
    ASSERT_TRUE(config.Read());
    EXPECT_EQ(config.*c.field, c.expected) << c.line;
  }
  for (const char *line : {"LAUNCHTIME=-99999999999", "LAUNCHTIME=4294967296", "LAUNCHTIME=16777217"}) {
    config.SetDefaults();
    WriteFile("Config.ini", std::string("[AUTOLAUNCH]\n") + line + "\n");
    ASSERT_TRUE(config.Read());
    EXPECT_FLOAT_EQ(config.launchTime, 600.0f) << line;
  }
  config.SetDefaults();
  WriteFile("Config.ini", "[AUTOLAUNCH]\nLAUNCHTIME=-16777216\nVCRCYCLE=99999999999\n");
  ASSERT_TRUE(config.Read());
  EXPECT_FLOAT_EQ(config.launchTime, -16777216.0f);
  EXPECT_FALSE(config.vcrCycle);
  const std::string trace = TraceText();
  EXPECT_NE(trace.find("CIPHERKEY=4294967296 in \"Config.ini\" is out of range"), std::string::npos) << trace;
  EXPECT_NE(trace.find("LAUNCHTIME=-99999999999 in \"Config.ini\" is out of range"), std::string::npos);
  EXPECT_NE(trace.find("VIDEOMODE=X12 in \"Config.ini\" is not a number"), std::string::npos);
}

// A compressed configuration damaged on disk is a failed read: no value of it is taken and the
// file is left for the user, not replaced by defaults.
TEST_F(ConfigTest, DamagedCompressedFileIsNotLoaded) {
  std::string text = "[COMPONENTS]\nMOVIEDIR=Films\\\n\n[AUTOLAUNCH]\n";
  for (int i = 0; i < 3000; ++i) text += "VCRFILE=R" + std::to_string(i * 7919 % 100000) + ".Vcr\n";
  {
    DataFile f;
    ASSERT_TRUE(f.OpenWrite("Config.ini", DATAFILE_GZIP9, 1, false, false));
    ASSERT_TRUE(f.WriteString(text.c_str()));
    ASSERT_TRUE(f.Close());
  }
  const std::string whole = ReadFileText("Config.ini");
  const std::string damaged = whole.substr(0, whole.size() * 3 / 4);
  WriteFile("Config.ini", damaged);
  StartTrace(1);
  EXPECT_FALSE(config.Read());
  EXPECT_STREQ(config.movieDir.Get(), "MovieFiles\\");
  EXPECT_TRUE(config.vcrFiles.empty());
  EXPECT_FALSE(config.Write());
  EXPECT_TRUE(ReadFileText("Config.ini") == damaged);
  EXPECT_NE(TraceText().find("Config file \"Config.ini\" not loaded: damaged compressed data"), std::string::npos)
      << TraceText();
}

// A FIFO in the place of the configuration is neither read nor written (either would wait
// forever): the program goes on with the defaults and leaves it.
TEST_F(ConfigTest, FifoInTheFilesPlaceIsIgnored) {
  ASSERT_EQ(mkfifo("Config.ini", 0600), 0);
  StartTrace(1);
  EXPECT_EQ(RunInChildWithin(20, [] { return !config.Read() && !config.Write(); }), 0);
  struct stat st;
  ASSERT_EQ(lstat("Config.ini", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_NE(TraceText().find("Config file \"Config.ini\" ignored: not a regular file"), std::string::npos) << TraceText();
}

TEST_F(ConfigTest, CommandLineNamesTheFile) {
  config.ParseCommandLine("trace=2 config=Other.ini noPlayer");
  EXPECT_STREQ(config.fileName.Get(), "Other.ini");
  config.ParseCommandLine("Config=Ignored.ini");
  EXPECT_STREQ(config.fileName.Get(), "Other.ini");
  const std::string longName = "config=" + std::string(80, 'n') + ".ini";
  config.ParseCommandLine(longName.c_str());
  EXPECT_STREQ(config.fileName.Get(), "Other.ini") << "an over-long name is refused";
  const std::string fits = "config=" + std::string(75, 'n') + ".ini";  // 79 characters
  config.ParseCommandLine(fits.c_str());
  EXPECT_EQ(strlen(config.fileName.Get()), 79u);

  config.ParseCommandLine("config=Other.ini");
  ASSERT_TRUE(config.Read());
  EXPECT_TRUE(FileExists("Other.ini"));
  EXPECT_FALSE(FileExists("Config.ini"));
}

TEST_F(ConfigTest, FolderHelpers) {
  DynString folder;
  Config::SetDirectory(folder, "A\\B");
  EXPECT_STREQ(folder.Get(), "A\\B\\");
  Config::SetDirectory(folder, "");
  EXPECT_STREQ(folder.Get(), "");

  char path[1024] = "Teams\\car.veh";
  EXPECT_FALSE(config.PrefixInstallPath(path));
  config.installFrom.Set("D:\\Install\\");
  EXPECT_TRUE(config.PrefixInstallPath(path));
  EXPECT_STREQ(path, "D:\\Install\\Teams\\car.veh");
}


}  // namespace

namespace {

// A user who may not write the working folder still runs with the configuration the command
// line names: it is read from the working folder the first time, and the user's copy of it
// (under the same name, in the user's folder) is written and read from then on. Runs as a
// second user when started as root, as root may write any folder.
TEST(ConfigUserMode, TheNamedConfigurationIsReadFromAReadOnlyInstall) {
  const std::string base = MakeScratchFolderRemovedAtExit("zek_usermode") + "/";
  const std::string install = base + "install", home = base + "home";
  ASSERT_EQ(mkdir(install.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(home.c_str(), 0777), 0);
  ASSERT_EQ(chmod(home.c_str(), 0777), 0);
  ASSERT_EQ(chmod(base.c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileText(install + "/Headless.ini", "[COMPONENTS]\nGRIDSIZE=3\nLOGDIR=UserData\\Log\\\n"));
  ASSERT_TRUE(WriteFileText(install + "/Config.ini", "[COMPONENTS]\nGRIDSIZE=9\n"));
  ASSERT_EQ(chmod(install.c_str(), 0555), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    if (!Sys_ChangeFolder(install.c_str())) _exit(2);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    for (int run = 0; run < 2; ++run) {  // the second start reads the user's copy
      config.SetDefaults();
      config.ParseCommandLine("skipoptions config=Headless.ini");
      if (!config.Read() || !config.userMode) _exit(3);
      if (config.gridSize != 3) _exit(4);
      if (!strstr(config.fileName.Get(), "/ZEK/Headless.ini")) _exit(5);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  chmod(install.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(ReadFileText(home + "/ZEK/Headless.ini").find("\nGRIDSIZE=3\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(home + "/ZEK/Config.ini"));
  EXPECT_EQ(ReadFileText(install + "/Headless.ini"), "[COMPONENTS]\nGRIDSIZE=3\nLOGDIR=UserData\\Log\\\n");
}

}  // namespace

namespace {

// The user's folders of a read-only installation are copied from it whole the first time: the
// save folder brings the profiles in their own folders with their times (a start opens the
// newest) and the log folder inside it. A file that cannot be copied leaves no user folder and
// no half copy, keeps the relative folder for the next start, and is named in the failure.
TEST(ConfigUserMode, UserFoldersComeWholeOrNotAtAll) {
  const std::string base = MakeScratchFolderRemovedAtExit("zek_usercopy") + "/";
  struct Install {
    std::string root, home;
  } good{base + "good", base + "goodhome"}, bad{base + "bad", base + "badhome"};
  for (const Install *i : {&good, &bad}) {
    for (const char *sub : {"/UserData/Alpha", "/UserData/Beta/Setups", "/UserData/Log"})
      std::filesystem::create_directories(i->root + sub);
    ASSERT_EQ(mkdir(i->home.c_str(), 0777), 0);
    ASSERT_EQ(chmod(i->home.c_str(), 0777), 0);
    ASSERT_TRUE(WriteFileText(i->root + "/Config.ini", "[COMPONENTS]\nLOGDIR=UserData\\Log\\\n"));
    ASSERT_TRUE(WriteFileText(i->root + "/UserData/Alpha/Alpha.PLR", "alpha"));
    ASSERT_TRUE(WriteFileText(i->root + "/UserData/Beta/Beta.PLR", "beta"));
    ASSERT_TRUE(WriteFileText(i->root + "/UserData/Beta/Setups/fast.svm", "setup"));
    ASSERT_TRUE(WriteFileText(i->root + "/UserData/Log/old.txt", "old"));
  }
  // Alpha is the newer profile, though Beta was written last.
  const struct timespec older[2] = {{1000000000, 0}, {1000000000, 0}}, newer[2] = {{1500000000, 0}, {1500000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (good.root + "/UserData/Beta/Beta.PLR").c_str(), older, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, (good.root + "/UserData/Alpha/Alpha.PLR").c_str(), newer, 0), 0);
  ASSERT_TRUE(WriteFileText(bad.root + "/UserData/Beta/Setups/secret.svm", "no one reads this"));
  ASSERT_EQ(system(("chmod -R a+rX '" + good.root + "' '" + bad.root + "' && chmod 555 '" + good.root + "' '" +
                    bad.root + "'").c_str()),
            0);
  ASSERT_EQ(chmod((bad.root + "/UserData/Beta/Setups/secret.svm").c_str(), 0), 0);
  ASSERT_EQ(chmod(base.c_str(), 0755), 0);

  // Each install read by a second user (as root may write any folder); the exit code tells
  // what it found.
  auto read = [](const Install &i, bool expectCopy) {
    const pid_t child = fork();
    if (child == 0) {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
      if (!Sys_ChangeFolder(i.root.c_str())) _exit(2);
      setenv("XDG_DATA_HOME", i.home.c_str(), 1);
      config.SetDefaults();
      config.ParseCommandLine("");
      if (!config.Read() || !config.userMode) _exit(3);
      if (expectCopy) {
        if (!config.userFolderFailure.IsEmpty()) _exit(4);
        if (!strstr(config.saveDir.Get(), "/ZEK/UserData")) _exit(5);
      } else {
        if (!strstr(config.userFolderFailure.Get(), "secret.svm")) _exit(6);
        if (strcmp(config.saveDir.Get(), "UserData\\") != 0) _exit(7);
      }
      _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(read(good, true), 0);
  EXPECT_EQ(read(bad, false), 0);
  chmod(good.root.c_str(), 0755);
  chmod(bad.root.c_str(), 0755);

  const std::string copy = good.home + "/ZEK/UserData";
  EXPECT_EQ(ReadFileText(copy + "/Alpha/Alpha.PLR"), "alpha");
  EXPECT_EQ(ReadFileText(copy + "/Beta/Beta.PLR"), "beta");
  EXPECT_EQ(ReadFileText(copy + "/Beta/Setups/fast.svm"), "setup");
  EXPECT_EQ(ReadFileText(copy + "/Log/old.txt"), "old");
  struct stat alpha, beta;
  ASSERT_EQ(stat((copy + "/Alpha/Alpha.PLR").c_str(), &alpha), 0);
  ASSERT_EQ(stat((copy + "/Beta/Beta.PLR").c_str(), &beta), 0);
  EXPECT_EQ(alpha.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(beta.st_mtim.tv_sec, 1000000000);
  EXPECT_FALSE(std::filesystem::exists(bad.home + "/ZEK/UserData"));
  for (const Install *i : {&good, &bad})
    for (const auto &e : std::filesystem::directory_iterator(i->home + "/ZEK"))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace

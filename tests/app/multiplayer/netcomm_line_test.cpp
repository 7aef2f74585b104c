// The session manager's command line, the launcher's hand-off file and the join failure texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "multiplayer/netcomm.h"
#include "platform/sys_public.h"
#include "shell/config.h"
#include "shell/trace.h"
#include "tests/test_files.h"

using namespace ktrn;

namespace {

// The state expected after one line is read, compared with NetComm's members and getters. In
// maxPlayers, -1 means the line set no limit; a null gameName means no name was given, which
// differs from an empty text. The password is compared by its length.
struct Parsed {
  bool dedicated, autoStart, host, join;
  const char *address;
  int maxPlayers;
  int passwordLength;
  const char *gameName;
  int passenger;
};

TEST(NetCommandLine, GameAndServerColumns) {
  const struct {
    bool server;
    const char *line;
    Parsed want;
  } cases[] = {
      {false, "+maxplayers 1", {false, false, false, false, "", 2, 0, nullptr, 0}},
      {false, "+maxplayers   40", {false, false, false, false, "", 16, 0, nullptr, 0}},
      {false, "+connect 10.0.0.2", {false, false, false, false, "", -1, 0, nullptr, 0}},
      {false, "+connect 127.0.0.1:0", {false, false, false, true, "127.0.0.1:34297", -1, 0, nullptr, 0}},
      {false, "+CONNECT   127.0.0.1:6500 trace=2", {false, false, false, true, "127.0.0.1:34297", -1, 0, nullptr, 0}},
      {false, "+connect 127.0.0.1:5000", {false, false, false, true, "127.0.0.1:5000", -1, 0, nullptr, 0}},
      {false, "+host +connect 127.0.0.1:5000", {false, false, true, false, "", -1, 0, nullptr, 0}},
      {false, "+dedicated +host +auto", {true, true, false, false, "", -1, 0, nullptr, 0}},
      {true, "+host +connect 127.0.0.1:5000 +auto", {true, true, false, false, "", -1, 0, nullptr, 0}},
      {true, "+maxplayers 1 +gamename \"Sunday Race\"", {true, false, false, false, "", 2, 0, "Sunday Race", 0}},
      {false, "+password \"abc\" +passenger \"yes\"", {false, false, false, false, "", -1, 3, nullptr, 1}},
      {false, "+gamename \"\" +passenger \"\"", {false, false, false, false, "", -1, 0, nullptr, 0}},
  };
  for (const auto &c : cases) {
    NetComm net;
    // Has to be set before the line is read, since the parser's results depend on it.
    net.serverProgram = c.server;
    net.ReadCommandLine(c.line);
    EXPECT_EQ(net.dedicated, c.want.dedicated) << c.line;
    EXPECT_EQ(net.IsAutoStart(), c.want.autoStart) << c.line;
    EXPECT_EQ(net.IsAutoHost(), c.want.host) << c.line;
    EXPECT_EQ(net.IsAutoJoin(), c.want.join) << c.line;
    EXPECT_STREQ(net.GetAutoJoinAddress(), c.want.address) << c.line;
    EXPECT_EQ(net.GetMaxPlayers(), c.want.maxPlayers) << c.line;
    EXPECT_EQ(int(strlen(net.GetServerPassword())), c.want.passwordLength) << c.line;
    // A null in the table demands a null from the getter; an empty string would fail.
    if (c.want.gameName)
      EXPECT_STREQ(net.GetCommandLineGameName(), c.want.gameName) << c.line;
    else
      EXPECT_EQ(net.GetCommandLineGameName(), nullptr) << c.line;
    EXPECT_EQ(net.passenger, c.want.passenger) << c.line;
    // config is global and outlives this NetComm. Putting the saved windowed mode back keeps a
    // dedicated case from changing the setting for the cases and tests after it.
    if (c.want.dedicated) config.windowedMode = net.savedWindowedMode;
  }
}

// A shell takes the quotes away and the line is joined again without them: every switch that
// takes a value takes the next word then. A switch left without its value, or with one it
// cannot hold whole, is an error that names it (the program does not start).
TEST(NetCommandLine, ValuesAreTheQuotedTextOrTheNextWord) {
  // A word starting with a known switch is not taken as a value, so "+password +auto" is an error
  // and no password is set. Without quotes the value ends at the next space: "+password pw
  // trace=2" gives "pw". Values over the limit are refused whole, not cut: 16 characters against
  // 15 leave the password empty. In the error rows the other columns therefore hold the untouched
  // defaults: "", null, -1 and 0.
  const struct {
    bool server;
    const char *line;
    const char *password, *gameName, *name, *address;
    int maxPlayers, passenger;
    const char *error;
  } cases[] = {
      {false, "+host +password pw", "pw", nullptr, nullptr, "", -1, 0, nullptr},
      {true, "+auto +password pw trace=2", "pw", nullptr, nullptr, "", -1, 0, nullptr},
      {false, "+password \"two words\" +host", "two words", nullptr, nullptr, "", -1, 0, nullptr},
      {true, "+gamename Sunday +name Kim +maxplayers 8 +passenger yes", "", "Sunday", "Kim", "", 8, 1, nullptr},
      {false, "+connect 127.0.0.1:5000 +gamename \"Sunday Race\" +name \"Kim Lee\"", "", "Sunday Race", "Kim Lee",
       "127.0.0.1:5000", -1, 0, nullptr},
      // An empty value (a service line's unset variable) is no value: the next word is not one.
      {false, "+password \"\" +host", "", nullptr, nullptr, "", -1, 0, "+password needs a value"},
      {true, "+auto +password \"\" trace=2", "", nullptr, nullptr, "", -1, 0, "+password needs a value"},
      {false, "+host +name \"\"", "", nullptr, nullptr, "", -1, 0, "+name needs a value"},
      {false, "+host +password", "", nullptr, nullptr, "", -1, 0, "+password needs a value"},
      {true, "+password +auto", "", nullptr, nullptr, "", -1, 0, "+password needs a value"},
      {false, "+password 1234567890123456 +host", "", nullptr, nullptr, "", -1, 0,
       "+password takes at most 15 characters (16 given)"},
      {true, "+gamename", "", nullptr, nullptr, "", -1, 0, "+gamename needs a value"},
      {false, "+name +host", "", nullptr, nullptr, "", -1, 0, "+name needs a value"},
      {false, "+name abcdefghijabcdefghijabcdefghijk", "", nullptr, nullptr, "", -1, 0,
       "+name takes at most 30 characters (31 given)"},
      {false, "+connect", "", nullptr, nullptr, "", -1, 0, "+connect needs a value"},
      {true, "+maxplayers eight", "", nullptr, nullptr, "", -1, 0, "+maxplayers needs a number (2 to 16), not \"eight\""},
      {false, "+passenger", "", nullptr, nullptr, "", -1, 0, "+passenger needs a value"},
      // Not a switch of its own: a word that only begins with one.
      {false, "+passwords x +names y", "", nullptr, nullptr, "", -1, 0, nullptr},
  };
  for (const auto &c : cases) {
    NetComm net;
    net.serverProgram = c.server;
    net.ReadCommandLine(c.line);
    EXPECT_STREQ(net.GetServerPassword(), c.password) << c.line;
    if (c.gameName)
      EXPECT_STREQ(net.GetCommandLineGameName(), c.gameName) << c.line;
    else
      EXPECT_EQ(net.GetCommandLineGameName(), nullptr) << c.line;
    if (c.name)
      EXPECT_STREQ(net.GetCommandLineName(), c.name) << c.line;
    else
      EXPECT_EQ(net.GetCommandLineName(), nullptr) << c.line;
    EXPECT_STREQ(net.GetAutoJoinAddress(), c.address) << c.line;
    EXPECT_EQ(net.GetMaxPlayers(), c.maxPlayers) << c.line;
    EXPECT_EQ(net.passenger, c.passenger) << c.line;
    // The whole message is compared, including the switch name and the counts, so rewording one in
    // the parser means changing this table too.
    if (c.error)
      EXPECT_STREQ(net.GetCommandLineError(), c.error) << c.line;
    else
      EXPECT_EQ(net.GetCommandLineError(), nullptr) << c.line;
    if (net.dedicated) config.windowedMode = net.savedWindowedMode;
  }
}

// Both spellings are read, quoted and bare, because each is cut out of the line in its own way and
// either could leak. The trace goes to a memory stream at level 2 so that the echoed command line
// can be searched.
TEST(NetCommandLine, PasswordNeverReachesTheTrace) {
  char *text = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&text, &size);
  ASSERT_NE(f, nullptr);
  trace.file = f;
  trace.level = 2;
  NetComm net;
  net.ReadCommandLine("+password \"Secret1\" +host");
  net.ReadCommandLine("+host +password Secret2 +name Kim");
  // The global trace lets go of the stream before it is closed; otherwise the next trace call
  // would write to a closed file.
  trace.file = nullptr;
  trace.level = 0;
  // open_memstream brings text and size up to date on a flush or close, so the log can be read
  // only after this. The buffer then belongs to the caller, which copies it and frees it.
  fclose(f);
  const std::string log(text, size);
  free(text);
  EXPECT_EQ(log.find("Secret1"), std::string::npos) << log;
  EXPECT_EQ(log.find("Secret2"), std::string::npos) << log;
  // The echo keeps the rest of the line and puts *** in place of the value.
  EXPECT_NE(log.find("\"+host +password *** +name Kim\""), std::string::npos) << log;
  EXPECT_NE(log.find("Setting Game Password (7 characters)"), std::string::npos) << log;
  EXPECT_NE(log.find("NetComm activated autohost mode"), std::string::npos) << log;
  // The second line read replaces the password of the first.
  EXPECT_STREQ(net.GetServerPassword(), "Secret2");
}

TEST(NetJoinFailure, Texts) {
  const char *texts[] = {"No join failure.",  "Incompatible game versions.",
                         "The game is full.", "You can only join during practice sessions.",
                         "Bad password.",     "Join timed out."};
  for (int code = 0; code <= 5; ++code) EXPECT_STREQ(NetComm::JoinFailureText(code), texts[code]);
  // Codes outside 0..5, negative ones included, get the text of code 0 instead of indexing past
  // the table.
  EXPECT_STREQ(NetComm::JoinFailureText(6), "No join failure.");
  EXPECT_STREQ(NetComm::JoinFailureText(-1), "No join failure.");
}

// ---- The hand-off file ----

class PleviFile : public ::testing::Test {
protected:
  std::string folder, path;
  // A fixed time in seconds, handed to ReadPleviFile as the current time, so a file's age is exact
  // and does not depend on how fast the test runs.
  const int64_t now = 1700000000;

  void SetUp() override {
    folder = MakeScratchFolder("zek_plevi");
    ASSERT_FALSE(folder.empty());
    path = folder + "/Plevi.tmp";
  }
  void TearDown() override { RemoveFolder(folder); }

  // The file as the launcher writes it: every byte but the last four inverted.
  void Write(int64_t stampedSecondsAgo, const std::string &extra = "") {
    // The stamp is split into two 32-bit halves, start the high one and end the low one. For an
    // age of 0 it is 133444736000000000, written as start = 31070023 and end = 3329032192. A
    // negative age gives a stamp in the future.
    const uint64_t stamp = (uint64_t(now - stampedSecondsAgo) + 11644473600ull) * 10000000ull;
    const std::string text = "ZEK\nstart = " + std::to_string(stamp >> 32) + "\nend = " +
                             std::to_string(stamp & 0xFFFFFFFFu) + "\nmode = join\nuser = kim\npw = hush\n" +
                             "email = kim@example.org\nserver = s1\nhost = 10.0.0.1\n" + extra;
    std::string bytes;
    for (char c : text) bytes += char(~c);
    bytes += std::string(4, '\0');
    // A failed ASSERT here leaves Write but not the test that called it, which would go on and
    // report its own failures as well.
    ASSERT_TRUE(WriteFileText(path, bytes));
  }
};

// The limit is inclusive: 10 seconds old is accepted and 11 is stale. A stamp 60 seconds ahead is
// stale too, so a future time does not keep a file fresh.
TEST_F(PleviFile, FreshFilesAreReadOnceAndStaleOnesRefused) {
  const struct {
    int64_t age;
    int result;
  } cases[] = {{9, PLEVI_OK}, {10, PLEVI_OK}, {11, PLEVI_STALE}, {-60, PLEVI_STALE}};
  for (const auto &c : cases) {
    // Written anew for each case because reading removes the file, even when it is refused as
    // stale.
    Write(c.age);
    NetComm net;
    EXPECT_EQ(net.ReadPleviFile(path.c_str(), now), c.result) << c.age;
    EXPECT_FALSE(FileExists(path)) << "a hand-off is read once";
    if (c.result != PLEVI_OK) continue;
    EXPECT_STREQ(net.GetLauncherText("mode"), "join");
    EXPECT_STREQ(net.GetLauncherText("user"), "kim");
    EXPECT_STREQ(net.GetLauncherText("pw"), "hush");
    EXPECT_STREQ(net.GetLauncherText("email"), "kim@example.org");
    EXPECT_STREQ(net.GetLauncherText("host"), "10.0.0.1");
    // A key the file does not hold reads as an empty string, not null.
    EXPECT_STREQ(net.GetLauncherText("lobby"), "");
  }
}

TEST_F(PleviFile, MissingLongLinkedAndForeignFilesAreRefused) {
  NetComm net;
  EXPECT_EQ(net.ReadPleviFile(path.c_str(), now), PLEVI_MISSING);
  ASSERT_TRUE(WriteFileText(path, std::string(4096, 'x')));
  EXPECT_EQ(net.ReadPleviFile(path.c_str(), now), PLEVI_TOO_LONG);
  Write(1);
  // A fresh, well-formed file is moved aside and linked to, so the link itself is the one reason
  // left for the refusal. The target has to survive as well.
  const std::string target = folder + "/real.tmp";
  ASSERT_EQ(rename(path.c_str(), target.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  EXPECT_EQ(net.ReadPleviFile(path.c_str(), now), PLEVI_MISSING) << "a link in its place is not followed";
  EXPECT_TRUE(FileExists(target));
  // Texts are cut at 127 characters.
  unlink(path.c_str());
  // One over-long value does not refuse the file: its 300 characters are cut and the result is
  // still PLEVI_OK.
  Write(1, "add = " + std::string(300, 'a') + "\n");
  EXPECT_EQ(net.ReadPleviFile(path.c_str(), now), PLEVI_OK);
  EXPECT_EQ(strlen(net.GetLauncherText("add")), 127u);
}

TEST_F(PleviFile, LauncherSwitchesNeedAGoodFile) {
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The launcher switches carry no path; the file is looked for in the current folder, so the test
  // moves into the scratch folder.
  ASSERT_TRUE(Sys_ChangeFolder(folder.c_str()));
  NetComm net;
  net.ReadCommandLine("-JoinPlevi");
  EXPECT_FALSE(net.IsLauncherJoinOrHost()) << "no file";
  // ReadCommandLine is given no time, so the stamp comes from the real clock instead of the
  // fixture's fixed one.
  const uint64_t stamp = (uint64_t(time(nullptr)) + 11644473600ull) * 10000000ull;
  // The first line is empty and just the two stamp lines follow, which is enough for the file to
  // count as good.
  std::string text = "\nstart = " + std::to_string(stamp >> 32) + "\nend = " + std::to_string(stamp & 0xFFFFFFFFu) + "\n";
  std::string bytes;
  for (char c : text) bytes += char(~c);
  ASSERT_TRUE(WriteFileText(path, bytes + std::string(4, '\0')));
  // The same NetComm is used again: the -JoinPlevi that found no file did not use up the choice of
  // start switch.
  net.ReadCommandLine("-HostPlevi +host");
  EXPECT_TRUE(net.IsLauncherJoinOrHost());
  EXPECT_TRUE(net.IsLauncherHost());
  EXPECT_FALSE(net.IsAutoHost()) << "only the first of the start switches counts";
  // Back to the old folder before TearDown removes the one the process is standing in.
  ASSERT_TRUE(Sys_ChangeFolder(cwd));
}

}  // namespace

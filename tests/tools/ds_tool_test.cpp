// zektool ds: the dedicated server's settings file on the sample content and the chat-vote
// script player.
#include <sys/stat.h>

#include <string>

#include "tests/tools/tool_run.h"

namespace {

// Runs the `ds` commands of the tool and checks the exit code together with the printed text in
// `out` and `err`. A test writes its input files into its own folder, names them relative to it
// and reads back what a run left there. `out` and `err` describe the latest run, so each check has
// to come before the next call. Exit code 1 stands for a script whose content is refused, 2 for a
// command line that is.
class DsToolTest : public ToolRunTest {
protected:
  // The words go into a shell-like command line as they are, so a caller quotes a path itself. The
  // root is the shared sample content, hence files to be written are named in the test's folder.
  int Settings(const std::string &words) { return Tool("ds settings " + words + " --root '" ZEK_DATA_DIR "'"); }
  // The newline put before `out` lets the first line match too, and it cancels the newline in the
  // search text: a prefix at index k of `out` is found at k. The result is the whole line without
  // its newline, or "" when no line starts so.
  std::string Line(const std::string &prefix) const {
    const size_t at = ("\n" + out).find("\n" + prefix);
    if (at == std::string::npos) return "";
    const size_t end = out.find('\n', at);
    return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
};

TEST_F(DsToolTest, AMissingFileGivesTheDefaultsEveryTrackAndNewCredentials) {
  ASSERT_EQ(Settings("'" + P("none.ini") + "'"), 0) << err;
  // `rfind` with position 0 matches only at the very start, so nothing may be printed before these
  // settings.
  EXPECT_EQ(out.rfind("DSFM=0\nGameDatabase=\"\"\nConnectionType=0\nUploadSpeed=22\nMaxPlayers=3\nRaceName=\"\"\n"
                      "Password=<0 characters>\n",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("\nEnableCollisions=1\ntrack GPNuerburgring\ntrack SPNuerburgring\ncursor GPNuerburgring\n"
                     "generated username\ngenerated password\n"),
            std::string::npos)
      << out;
  // The value differs from what a fixed text could hold, so only its length is checked: 36
  // characters between the quotes. The password shows up as a count, never as text.
  EXPECT_EQ(Line("UniqueLobbyUsername=").size(), std::string("UniqueLobbyUsername=\"\"").size() + 36);
  EXPECT_EQ(Line("UniqueLobbyPassword="), "UniqueLobbyPassword=<32 characters>");
}

TEST_F(DsToolTest, FileEdgeCasesAndAPrivateFileThatWritesBackToItself) {
  // The section decides what a line means: "MaxPlayers=8" is a setting and loses its trailing
  // comment, while "MaxPlayers=4" below [TRACKS] is the name of a track.
  Write("a.ini", "[SETTINGS]\nMaxPlayers=8 // eight\nRainAmount=0.3\nUniqueLobbyUsername=\"srv\"\n[TRACKS]\nMaxPlayers=4\n");
  ASSERT_EQ(Settings("a.ini --write b.ini"), 0) << err;
  EXPECT_EQ(Line("MaxPlayers="), "MaxPlayers=8");
  EXPECT_NE(out.find("\ntrack MaxPlayers=4\ncursor MaxPlayers=4\ngenerated password\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("generated username"), std::string::npos);
  const std::string written = Read("b.ini");
  EXPECT_EQ(written.rfind("//\n// Dedicated Server configuration file\n//\n\n[SETTINGS]\nDSFM=0\n", 0), 0u);
  EXPECT_NE(written.find("\nRainAmount=0.300000\n"), std::string::npos);
  EXPECT_NE(written.find("\nRaceName=\"\"\n"), std::string::npos);
  // The generated password stays out of the settings file; its 32 characters go to
  // DedicatedServer.key in the same folder, with no newline after them.
  EXPECT_EQ(written.find("UniqueLobbyPassword"), std::string::npos);
  EXPECT_EQ(Read("DedicatedServer.key").size(), 32u);
  struct stat st;
  ASSERT_EQ(stat(P("b.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // With the key file now present, a second pass generates nothing, although b.ini names no
  // password, and writes the same bytes again.
  ASSERT_EQ(Settings("b.ini --write c.ini"), 0) << err;
  EXPECT_EQ(Read("c.ini"), written);
  EXPECT_EQ(out.find("generated"), std::string::npos);
  // An empty rotation is every track.
  Write("d.ini", "[SETTINGS]\n[TRACKS]\n\n");
  ASSERT_EQ(Settings("d.ini"), 0) << err;
  EXPECT_NE(out.find("\ntrack GPNuerburgring\ntrack SPNuerburgring\ncursor GPNuerburgring\n"), std::string::npos);
}

TEST_F(DsToolTest, ThreeDriversPassAVoteForTheNextEvent) {
  // A player line gives id, slot and name; the other lines start with their time in seconds.
  // Calling the vote already counts as Kim's yes, so one more passes it and her own "/vote yes" is
  // ignored. The pass takes effect half a second after Lee's vote, at 2.5.
  Write("s.txt",
        "player 1 0 Kim\nplayer 2 1 Lee\nplayer 3 2 Ann\n"
        "0 chat 1 /callvote nextevent\n1 chat 1 /vote yes\n2 chat 2 /vote yes\n3 chat 3 well done\n");
  ASSERT_EQ(Tool("ds vote s.txt"), 0) << err;
  EXPECT_EQ(out,
            "0.000 send all \"\\\"advance to next event\\\" proposed by Kim. Vote needs 1 to pass.\"\n"
            "0.000 line \"Kim: /callvote nextevent\"\n"
            "1.000 send 1 \"Vote ignored: You can only vote once per issue.\"\n"
            "1.000 line \"Kim: /vote yes\"\n"
            "2.000 send all \"Lee voted YES to advance to next event. Vote passed.\"\n"
            "2.000 line \"Lee: /vote yes\"\n"
            "2.500 pass next-event\n"
            "3.000 line \"Ann: well done\"\n"
            "3.000 ordinary\n");
}

// The spectator neither calls the kick nor counts towards it; two of the three drivers pass it.
TEST_F(DsToolTest, DriversRefusalsATimeOutAndAKick) {
  // The vote called at 0 fails at 45, between two script lines, so time also runs where the script
  // has no entry. "kickplayer 1" names slot 1, which is Lee with id 2: the pass reports the slot,
  // the boot the id.
  Write("s.txt",
        "player 1 0 Kim\nplayer 2 1 Lee ID2\nplayer 3 2 Ann\nplayer 9 -1 Watcher\n"
        "0 chat 2 /vote no\n0 chat 1 /callvote kickplayer 16\n0 chat 1 /callvote nextsession\n"
        "50 session 6\n61 chat 1 /callvote nextsession\n62 chat 9 /callvote kickplayer 1\n62 chat 1 /callvote kickplayer 1\n"
        "63 chat 9 /vote yes\n64 chat 3 /vote yes\n");
  ASSERT_EQ(Tool("ds vote s.txt"), 0) << err;
  // Each text is searched for on its own, so their order is not checked here.
  for (const char *expected : {"0.000 send 2 \"Vote ignored: There is no vote in progress.\"\n",
                               "0.000 send 1 \"Cannot call vote: No driver in that slot.\"\n",
                               "45.000 fail\n",
                               "61.000 send 1 \"Cannot call vote: Cannot advance session past race.\"\n",
                               "62.000 send 9 \"Cannot call vote: Only drivers can vote.\"\n",
                               "62.000 send all \"\\\"kick player Lee\\\" proposed by Kim. Vote needs 1 to pass.\"\n",
                               "63.000 send 9 \"Vote ignored: Only drivers can vote.\"\n",
                               "64.000 send all \"Ann voted YES to kick player Lee. Vote passed.\"\n",
                               "64.500 pass kick 1\n64.500 boot 2 reason 0\n"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << out;
}

TEST_F(DsToolTest, BadScriptsAndSwitchesAreRefused) {
  // Times may not run backwards; the message names the line that does.
  Write("back.txt", "2 chat 1 hi\n1 chat 1 hi\n");
  EXPECT_EQ(Tool("ds vote back.txt"), 1);
  EXPECT_NE(err.find("line 2"), std::string::npos) << err;
  Write("bad.txt", "player 1 22 Kim\n");
  EXPECT_EQ(Tool("ds vote bad.txt"), 1);
  EXPECT_EQ(Tool("ds vote"), 2);
  EXPECT_EQ(Tool("ds nothing"), 2);
  EXPECT_EQ(Tool("ds settings --bogus"), 2);
}

// The server's rules and texts on their own.
TEST_F(DsToolTest, ConnectionAdvanceAndTexts) {
  // The output must match in full. A speed of 0 gives the connection type's own figure, while 300
  // is shown as given. Advancing from 4 with a race goes to 6, from 5 without one to 7. Uptime
  // drops the fraction: 59.9 reads 0:00:59, and 7322 = 2*3600 + 2*60 + 2 reads 2:02:02.
  struct Case {
    const char *words, *output;
  } cases[] = {
      {"connection 1 0", "class 2 limit 5 status \"ISDN (51 kbps)\"\n"},
      {"connection 2 0", "class 2 limit 7 status \"Broadband (102 kbps)\"\n"},
      {"connection 5 300", "class 3 limit 12 status \"Broadband (300 kbps)\"\n"},
      {"connection 4 0 --dsfm", "class 4 limit 15 status \"LAN (10000 kbps)\"\n"},
      {"advance 2 --q1 --race", "next 3 mode 1\n"},
      {"advance 3 --q2", "next 4 mode 0\n"},
      {"advance 4 --race", "next 6 mode 1\n"},
      {"advance 5", "next 7 mode 1\n"},
      {"texts --session 3 --phase 5 --uptime 59.9 --vote 2 1 1 3",
       "session \"Qualifying 1\" uptime \"0:00:59\" vote \"Next Event - 1/1 (3)\"\n"},
      {"texts --session 6 --phase 8 --uptime 7322",
       "session \"Race - Checkered\" uptime \"2:02:02\" vote \"No vote in progress\"\n"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(Tool(std::string("ds ") + c.words), 0) << c.words << err;
    EXPECT_EQ(out, c.output) << c.words;
  }
  // A type out of range, an unknown switch, a missing uptime and a vote with two of its four
  // numbers all count as wrong usage.
  for (const char *bad : {"connection 6 0", "advance 2 --q3", "texts --session 3", "texts --session 3 --uptime 5 --vote 2 1"})
    EXPECT_EQ(Tool(std::string("ds ") + bad), 2) << bad;
}

}  // namespace

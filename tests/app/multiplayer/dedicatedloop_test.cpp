// The dedicated server's loop on its own: the pace on a played clock, the rules of its
// sessions and connections, its status texts and client rows, and the operator's console
// lines as the loop takes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "multiplayer/dedicatedserver.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/operatorconsole.h"
#include "records/records.h"
#include "records/sessiondesc.h"
#include "shell/gametypes.h"

using namespace ktrn;

namespace {

// A clock that moves only when the loop sleeps (or a test stalls it).
class LoopPlayedClock : public DedicatedClock {
public:
  // Readings are absolute and start at 10, so the ends 11.0 and 21.0 passed to RunPaced below mean
  // one second and then ten more.
  double now = 10.0;
  int sleeps = 0;
  double Now() override { return now; }
  // Time moves by exactly the wait asked for, so the pacer's own arithmetic decides how many ticks
  // fit in a second, not the machine's timer.
  void Sleep(double seconds) override {
    ++sleeps;
    now += seconds;
  }
};

// Ticks of the loop's pacing between two clock readings, the loop written as the server's.
int RunPaced(TickPacer &pacer, LoopPlayedClock &clock, double until) {
  // Counts the zero waits up to the absolute reading until. A tick leaves the clock where it is,
  // so the loop ends only because Wait uses up the tick it reports and sooner or later answers
  // with a positive wait.
  int ticks = 0;
  while (clock.now < until) {
    const double wait = pacer.Wait(clock.Now());
    if (wait > 0.0) {
      clock.Sleep(wait);
      continue;
    }
    ++ticks;
  }
  return ticks;
}

// Checks the pacer through tick counts alone: the steady rate first, then the limit on catching up
// after a stall, then how often the loop sleeps at a higher rate.
TEST(DedicatedPace, HoldsTheRateAndCatchesUpAtMostHalfASecond) {
  LoopPlayedClock clock;
  TickPacer pacer;
  pacer.Start(100.0, clock.Now());
  const int firstSecond = RunPaced(pacer, clock, 11.0);
  EXPECT_NEAR(firstSecond, 100, 1);
  // From 11 to 21 is ten seconds, 1000 ticks at 100 a second. The tolerance is still one tick, so
  // rounding may not add up from second to second.
  EXPECT_NEAR(RunPaced(pacer, clock, 21.0), 1000, 1) << "the rate holds over time";
  // A stall of two seconds: the ticks owed are cut to half a second's worth.
  clock.now += 2.0;
  // The clock stands still here, so this drains only what is owed. Two seconds at 100 a second
  // would be 200 ticks, and the limit leaves 0.5 * 100 = 50, with one more allowed for a tick that
  // was due anyway.
  int burst = 0;
  while (pacer.Wait(clock.Now()) == 0.0) ++burst;
  EXPECT_GE(burst, 50);
  EXPECT_LE(burst, 51);
  EXPECT_LE(pacer.carry, TickPacer::kMaxCarry);

  // The default rate, and a loop that never spins: every wait it is told is a real one.
  TickPacer fast;
  // This pacer starts at the clock's present reading, which is well past 10 by now. The clock is
  // shared with the first pacer, so its sleeps are counted as a difference.
  fast.Start(512.0, clock.Now());
  const int sleepsBefore = clock.sleeps;
  const int ticks = RunPaced(fast, clock, clock.now + 1.0);
  EXPECT_NEAR(ticks, 512, 1);
  // With 512 ticks this allows 1026 sleeps. A pacer that answered with tiny waits would still hold
  // the rate but go over this bound.
  EXPECT_LE(clock.sleeps - sleepsBefore, 2 * ticks + 2);
}

// Each row goes through the chain the functions form: type and custom value give the upload speed,
// and the speed then gives the class, the player limit and the name.
TEST(DedicatedRules, ConnectionClassesLimitsAndNames) {
  struct Case {
    // The custom value counts when the type is outside 0 to 4, as the rows for 5 and -3 show. It
    // is held between 22 and 10000: 0 becomes 22 and 99999 becomes 10000.
    int type, custom;
    bool dsfm;
    // The limit follows the speed and the flag: 10000 allows 16 players, or 15 with dsfm set.
    int speed, cls, limit;
    const char *name;
  } cases[] = {
      {0, 0, false, 22, 1, 3, "Modem"},          {1, 0, false, 51, 2, 5, "ISDN"},
      {2, 0, false, 102, 2, 7, "Broadband"},     {3, 0, false, 205, 3, 10, "Broadband"},
      {4, 0, false, 10000, 4, 16, "LAN"},        {4, 0, true, 10000, 4, 15, "LAN"},
      {5, 120, false, 120, 2, 7, "Broadband"},   {5, 200, false, 200, 3, 10, "Broadband"},
      {5, 300, false, 300, 3, 12, "Broadband"},  {5, 50, false, 50, 1, 5, "ISDN"},
      {5, 35, false, 35, 1, 4, "Modem"},         {5, 0, false, 22, 1, 3, "Modem"},
      {5, 99999, false, 10000, 4, 16, "LAN"},    {-3, 500, false, 500, 1, 15, "Broadband"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.custom));
    const int speed = DedicatedServer::ConnectionUploadSpeed(c.type, c.custom);
    EXPECT_EQ(speed, c.speed);
    // The class needs the type as well as the speed. Type 1 at speed 51 is class 2, while a custom
    // speed of 50 is class 1, though both are named ISDN and allow 5 players.
    EXPECT_EQ(DedicatedServer::ConnectionClass(c.type, speed), c.cls);
    EXPECT_EQ(DedicatedServer::PlayerLimit(speed, c.dsfm), c.limit);
    EXPECT_STREQ(DedicatedServer::ConnectionClassName(speed), c.name);
  }
}

// The next session is the nearest later kind that is enabled, so from 2 with 3 and 6 enabled it is
// 3. An enabled race follows itself: from 6 with 6 enabled the answer is 6 again.
TEST(DedicatedRules, NextSessionAndRestartMode) {
  struct Case {
    int from;
    const char *enabled;  // kinds 2..6 enabled, by digit
    // A next of 7 means that no session is left; starting from 0 gives it too, even with every
    // kind enabled. In these rows the mode is 0 only for the step from 3 to 4, and 1 otherwise.
    int next, mode;
  } cases[] = {
      {1, "6", 6, 1},   {1, "", 7, 1},    {1, "2356", 2, 1}, {2, "36", 3, 1}, {3, "4", 4, 0},
      {3, "56", 5, 1},  {4, "6", 6, 1},   {5, "", 7, 1},     {5, "6", 6, 1},  {6, "6", 6, 1},
      {6, "", 7, 1},    {0, "23456", 7, 1}, {7, "6", 7, 1},
  };
  for (const Case &c : cases) {
    // Kind 1 is on in every row. The indexes run from 0 to 6, so 7 is a result or a starting kind
    // but has no entry to look up.
    bool enabled[7] = {false, true, false, false, false, false, false};
    for (const char *d = c.enabled; *d; ++d) enabled[*d - '0'] = true;
    SCOPED_TRACE(std::to_string(c.from) + " " + c.enabled);
    const int next = DedicatedServer::NextSessionKind(c.from, enabled);
    EXPECT_EQ(next, c.next);
    // The mode is taken for the pair just found, so it depends on the kind being left as well as
    // on the one that follows.
    EXPECT_EQ(DedicatedServer::RestartModeFor(c.from, next), c.mode);
  }
}

// Two things end a session: its own rule, which is time for practice and the finish for a race and
// needs at least one car, or having no cars once joining is closed.
TEST(DedicatedRules, SessionOver) {
  struct Case {
    int kind;
    double time, end;
    int cars;
    // With joins true an empty session stays open for drivers to come, even past its end time.
    // With joins false and no cars it is over at once, even at 80 of 90 seconds.
    bool finished, joins, over;
  } cases[] = {
      {SESSION_PRACTICE1, 100, 90, 2, false, true, true},   // time up with cars
      {SESSION_PRACTICE1, 100, 90, 0, false, true, false},  // time up, nobody there
      {SESSION_WARMUP, 80, 90, 1, false, true, false},      // still running
      {SESSION_QUALIFY2, 80, 90, 0, false, false, true},    // closed and empty
      {SESSION_RACE, 10, 0, 3, true, true, true},           // every car finished
      {SESSION_RACE, 10, 0, 3, false, true, false},
      {SESSION_RACE, 10, 0, 0, true, true, false},          // an empty race is not finished
      {SESSION_RACE, 10, 0, 0, false, false, true},
      {SESSION_TESTDAY, 1e9, 0, 4, true, true, false},
  };
  for (const Case &c : cases) {
    // The values fill the struct by position, so a changed field order in SessionOverInput has to
    // be followed here.
    SessionOverInput in{c.kind, c.time, c.end, c.cars, c.finished, c.joins};
    EXPECT_EQ(DedicatedServer::IsSessionOver(in), c.over) << c.kind << " " << c.time << " " << c.cars;
  }
}

// AutoAdvanceStep keeps its memory in the AutoAdvance passed in and answers -1 while nothing is to
// change, otherwise the state the server should enter.
TEST(DedicatedRules, AutomaticAdvance) {
  AutoAdvance a{0.0f, 0};
  // An empty running session waits; a car arrives; the last car leaves: the event again at once.
  EXPECT_EQ(DedicatedServer::AutoAdvanceStep(a, false, 0, SESSION_PRACTICE1, 0.1f), -1);
  // The arrival changes nothing by itself, but the step remembers one car, and the fall from one
  // to zero is what triggers the reload in the next call.
  EXPECT_EQ(DedicatedServer::AutoAdvanceStep(a, false, 1, SESSION_PRACTICE1, 0.1f), -1);
  EXPECT_EQ(DedicatedServer::AutoAdvanceStep(a, false, 0, SESSION_PRACTICE1, 0.1f), DEDICATED_RELOAD);
  // The remembered count has to drop to zero along with the reload, or the next empty step would
  // see the last car leave again and reload a second time.
  EXPECT_EQ(a.lastCars, 0);
  EXPECT_EQ(DedicatedServer::AutoAdvanceStep(a, false, 0, SESSION_PRACTICE1, 0.1f), -1) << "once only";

  // A practice over by time moves on 60 s later; a finished race restarts its event 120 s later.
  struct Case {
    int kind;
    float limit;
    int state;
  } cases[] = {{SESSION_PRACTICE1, 60.0f, DEDICATED_NEXT_SESSION},
               {SESSION_WARMUP, 60.0f, DEDICATED_NEXT_SESSION},
               {SESSION_RACE, 120.0f, DEDICATED_RELOAD}};
  for (const Case &c : cases) {
    // Starting with two remembered cars matches the two passed below, so no change in the number
    // of cars can end the wait early.
    AutoAdvance b{0.0f, 2};
    float waited = 0.0f;
    int got = -1;
    // The 500 second bound ends the loop if no state ever comes back; the checks below then fail
    // instead of the test hanging.
    while (got < 0 && waited < 500.0f) {
      got = DedicatedServer::AutoAdvanceStep(b, true, 2, c.kind, 0.5f);
      waited += 0.5f;
    }
    EXPECT_EQ(got, c.state) << c.kind;
    // The limit must be passed, not just reached. For practice the 120th half-second step brings
    // 60.0 and still answers -1; the 121st, at 60.5, gives the new state.
    EXPECT_GT(waited, c.limit) << c.kind;
    EXPECT_LE(waited, c.limit + 0.5f) << c.kind;
    // The idle time goes back to zero with the answer, so the next session's wait starts afresh.
    EXPECT_EQ(b.idle, 0.0f);
  }
}

// The phase shows only in a race's text, where a phase other than 1, 5 or 8 in these rows reads as
// Before. Kinds 0 and -2 both read as Testing.
TEST(DedicatedTexts, SessionUptimeAndVote) {
  struct SessionCase {
    int kind, phase;
    const char *text;
  } sessions[] = {
      {1, 5, "Practice 1"},   {2, 0, "Practice 2"},          {3, 5, "Qualifying 1"},
      {4, 0, "Qualifying 2"}, {5, 3, "Warmup"},              {6, 1, "Race - Reconnaissance"},
      {6, 5, "Race - Green"}, {6, 8, "Race - Checkered"},    {6, 0, "Race - Before"},
      {6, 9, "Race - Before"}, {0, 5, "Testing"},            {-2, 0, "Testing"},
  };
  char text[80];
  for (const SessionCase &c : sessions) {
    DedicatedServer::SessionText(c.kind, c.phase, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.kind << " " << c.phase;
  }
  struct UptimeCase {
    // Seconds are cut, not rounded, so 59.9 shows 59, and a negative time shows zero. Hours are
    // neither padded nor wrapped into days: 3725 is 1 h, 2 min and 5 s, and 360000 is 100 h.
    double seconds;
    const char *text;
  } uptimes[] = {{59.9, "0:00:59"}, {0.0, "0:00:00"}, {-4.0, "0:00:00"}, {3725.0, "1:02:05"}, {360000.0, "100:00:00"}};
  for (const UptimeCase &c : uptimes) {
    DedicatedServer::UptimeText(c.seconds, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.seconds;
  }
  DedicatedServer::VoteText(true, VOTE_NEXT_EVENT, 1, 1, 3, text, sizeof text);
  EXPECT_STREQ(text, "Next Event - 1/1 (3)");
  DedicatedServer::VoteText(true, VOTE_NEXT_SESSION, 2, 0, 2, text, sizeof text);
  EXPECT_STREQ(text, "Next Session - 2/0 (2)");
  // A kick vote has no title in this text, so the line starts with the blank before the dash.
  DedicatedServer::VoteText(true, VOTE_KICK, 1, 0, 2, text, sizeof text);
  EXPECT_STREQ(text, " - 1/0 (2)");
  // Same numbers as in the first call: when no vote is running, the kind and the counts are
  // ignored.
  DedicatedServer::VoteText(false, VOTE_NEXT_EVENT, 1, 1, 3, text, sizeof text);
  EXPECT_STREQ(text, "No vote in progress");
}

TEST(DedicatedTexts, StatusLineAndWhatCountsAsAChange) {
  StatusTexts a;
  a.Clear();
  SafeCopy(a.text[STATUS_GAME_NAME], "Test Server");
  SafeCopy(a.text[STATUS_PLAYERS], "0 / 8");
  SafeCopy(a.text[STATUS_UPTIME], "0:00:01");
  char line[1200];
  // Every field is printed with its label even when empty, in a fixed order, so a reader of the
  // line can rely on each label being there.
  a.FormatLine(line, sizeof line);
  EXPECT_STREQ(line,
               "status Game Name: Test Server | Version:  | Connection:  | Frame Rate:  | Players: 0 / 8 | Track:  | "
               "Event:  | Session:  | Difficulty:  | Uptime: 0:00:01 | Vote: ");
  StatusTexts b = a;
  SafeCopy(b.text[STATUS_UPTIME], "0:00:02");
  SafeCopy(b.text[STATUS_FRAME_RATE], "511 fps");
  // Uptime and frame rate differ here, yet the texts count as the same. These two change all the
  // time and would otherwise make every status look new; the player count below does count.
  EXPECT_TRUE(a.SameBut(b));
  SafeCopy(b.text[STATUS_PLAYERS], "1 / 8");
  EXPECT_FALSE(a.SameBut(b));
}

// Writes the fields into the descriptor, checks where they land, and reads them back. The mark
// DESC_FIELDS_SET tells written fields from a descriptor that never had them.
TEST(DedicatedSessionFields, WrittenReadAndMarked) {
  SessionDesc desc;
  EXPECT_EQ(desc.U8(DESC_FIELDS_SET), 0);
  SessionFields f{1.0f, {20, 0, 15, 0, 5}, 45, 1, 18}, back{};
  EXPECT_FALSE(ReadSessionFields(desc, back)) << "not set: the steward's own rules stand";
  // Other physics bits are set beforehand to show that writing the fields leaves them alone.
  desc.SetU16(DESC_PHYSICS, 0x0005);
  WriteSessionFields(desc, f);
  const uint8_t expected[] = {0x00, 0x00, 0x80, 0x3F, 20, 0, 0, 0, 15, 0, 0, 0, 5, 0};
  // Comparing raw bytes pins the position, width and byte order of the fields. Reading them back
  // could not show a change made to writer and reader alike.
  EXPECT_EQ(memcmp(desc.bytes + DESC_SPEED_COMPENSATION, expected, sizeof expected), 0);
  EXPECT_EQ(desc.U16(DESC_RACE_MINUTES), 45);
  EXPECT_EQ(desc.U8(DESC_RACE_START), 1);
  EXPECT_EQ(desc.U8(DESC_FIELDS_SET), 1);
  EXPECT_EQ(desc.U8(DESC_START_HOUR), 18);
  // Bit 11 is 0x0800, and 0x0005 with it added is 0x0805.
  EXPECT_EQ(desc.U16(DESC_PHYSICS), 0x0805) << "the start mode is also bit 11";
  ASSERT_TRUE(ReadSessionFields(desc, back));
  EXPECT_EQ(back.sessionMinutes[2], 15);
  EXPECT_EQ(back.raceMinutes, 45);
  EXPECT_EQ(back.startHour, 18);
  f.raceStart = 0;
  WriteSessionFields(desc, f);
  // Writing a start mode of 0 must clear bit 11 as well, not merely leave it unset, because the
  // same descriptor can be written more than once.
  EXPECT_EQ(desc.U16(DESC_PHYSICS), 0x0005);
}

// Words match in either case and with extra blanks between them, but a command with missing or
// surplus words is refused as a whole.
TEST(DedicatedConsole, ParsesEveryCommandAndRefusesTheRest) {
  struct Case {
    const char *line;
    // The slot is -1 unless a boot names one from 0 to 15. A refused boot also gives -1, so a bad
    // number never appears as a slot.
    int kind, slot;
    // Chat text keeps its inner blanks, loses the outer ones and gets one blank at the end. A
    // control character becomes a blank, so it cannot act on the terminal that prints it.
    const char *text;
  } cases[] = {
      {"start", CONSOLE_START, -1, ""},
      {"  NEXT   Session \r", CONSOLE_NEXT_SESSION, -1, ""},
      {"restart race", CONSOLE_NEXT_SESSION, -1, ""},
      {"Next Event", CONSOLE_NEXT_EVENT, -1, ""},
      {"boot 0", CONSOLE_BOOT, 0, ""},
      {"BOOT 15 ", CONSOLE_BOOT, 15, ""},
      {"say Welcome", CONSOLE_SAY, -1, "Welcome "},
      {"say  two  blanks  ", CONSOLE_SAY, -1, "two  blanks "},
      {"say \x1b[2Jx", CONSOLE_SAY, -1, " [2Jx "},
      {"status", CONSOLE_STATUS, -1, ""},
      {"clients", CONSOLE_CLIENTS, -1, ""},
      {"chat", CONSOLE_CHAT, -1, ""},
      {"events", CONSOLE_EVENTS, -1, ""},
      {"reload", CONSOLE_RELOAD, -1, ""},
      {"exit", CONSOLE_EXIT, -1, ""},
      {"QUIT", CONSOLE_EXIT, -1, ""},
      {"help", CONSOLE_HELP, -1, ""},
      {"", CONSOLE_EMPTY, -1, ""},
      {"   \t", CONSOLE_EMPTY, -1, ""},
      {"boot 16", CONSOLE_UNKNOWN, -1, ""},
      {"boot -1", CONSOLE_UNKNOWN, -1, ""},
      {"boot", CONSOLE_UNKNOWN, -1, ""},
      {"boot 1 2", CONSOLE_UNKNOWN, -1, ""},
      {"boot 007", CONSOLE_UNKNOWN, -1, ""},
      {"say", CONSOLE_UNKNOWN, -1, ""},
      {"say    ", CONSOLE_UNKNOWN, -1, ""},
      {"next", CONSOLE_UNKNOWN, -1, ""},
      {"next session now", CONSOLE_UNKNOWN, -1, ""},
      {"status please", CONSOLE_UNKNOWN, -1, ""},
      {"starts", CONSOLE_UNKNOWN, -1, ""},
      {"frobnicate", CONSOLE_UNKNOWN, -1, ""},
  };
  for (const Case &c : cases) {
    ConsoleCommand cmd;
    const bool ok = ParseConsoleLine(c.line, cmd);
    // An empty line is accepted with a kind of its own, so pressing return on the console is not
    // reported as an unknown command.
    EXPECT_EQ(ok, c.kind != CONSOLE_UNKNOWN) << c.line;
    EXPECT_EQ(cmd.kind, c.kind) << c.line;
    EXPECT_EQ(cmd.slot, c.slot) << c.line;
    EXPECT_STREQ(cmd.text, c.text) << c.line;
  }
  // A chat line keeps at most its room.
  ConsoleCommand cmd;
  const std::string longLine = "say " + std::string(200, 'x');
  ASSERT_TRUE(ParseConsoleLine(longLine.c_str(), cmd));
  // The appended blank comes on top of the limit: the 200 letters are cut to CONSOLE_SAY_CHARS and
  // then one blank is added.
  EXPECT_EQ(strlen(cmd.text), size_t(CONSOLE_SAY_CHARS + 1));
}

// Returns everything written since the file was opened, not just what is new. Reading up to the
// end leaves the position there, so the server's later output is appended and not written over the
// old.
std::string ReadAll(FILE *f) {
  std::string text;
  fflush(f);
  rewind(f);
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  return text;
}

// Drivers by slot; node n + 1 drives slot n.
class RowPeers : public DedicatedPeers {
public:
  // An empty name marks a free slot, so tests let drivers join, leave or change name just by
  // assigning strings here.
  std::vector<std::string> names = std::vector<std::string>(16);
  // Each entry is the node, the record type and the payload, separated by blanks, so one string
  // comparison checks all three.
  std::vector<std::string> sent;
  std::vector<std::pair<uint32_t, int>> boots;
  bool GetPlayerRecord(uint32_t, NetPlayer &) override { return false; }
  bool GetPlayerRecordBySlot(int slot, NetPlayer &out, uint32_t *node) override {
    if (!SlotInUse(slot)) return false;
    out = NetPlayer();
    SafeCopy(out.name, names[slot].c_str());
    *node = uint32_t(slot + 1);
    return true;
  }
  // The range is tested before the name is read, so any slot number may be asked about. DriverName
  // has no such test and needs a slot from 0 to 15.
  bool SlotInUse(int slot) override { return slot >= 0 && slot < 16 && !names[slot].empty(); }
  const char *DriverName(int slot) override { return names[slot].c_str(); }
  int CarCount() override {
    int n = 0;
    for (int k = 0; k < 16; ++k) n += SlotInUse(k);
    return n;
  }
  int SessionKind() override { return SESSION_PRACTICE1; }
  float SessionTime() override { return 1.0f; }
  bool SendRecord(const PackedRecord &r, int node) override {
    // The payload is copied by its stated length, so it needs no terminating zero and a wrong
    // length shows up in the compared text.
    sent.push_back(std::to_string(node) + " " + std::to_string(r.GetType()) + " " +
                   std::string(reinterpret_cast<const char *>(r.payload), size_t(r.GetLength())));
    return true;
  }
  bool Boot(uint32_t node, int reason) override {
    boots.push_back({node, reason});
    return true;
  }
};

// Each test gets a new fixture, so no commands, rows or output carry over. The server only borrows
// the peers and the two files; TearDown closes the files, and tmpfile removes them on closing.
class DedicatedConsoleTest : public ::testing::Test {
protected:
  DedicatedServer server;
  RowPeers peers;
  FILE *out = tmpfile();
  FILE *err = tmpfile();
  void SetUp() override {
    ASSERT_TRUE(out && err);
    server.peers = &peers;
    server.out = out;
    server.console.err = err;
  }
  void TearDown() override {
    fclose(out);
    fclose(err);
  }
  std::string Out() { return ReadAll(out); }
};

// The server compares each slot with the name it showed last and prints the differences in slot
// order. A changed name in one slot is a leave followed by a join, and the same name in another
// slot is a new client.
TEST_F(DedicatedConsoleTest, ClientRowsFollowTheSlots) {
  peers.names[0] = "Kim";
  peers.names[3] = "Ann";
  server.UpdateClientRows();
  peers.names[0] = "";
  peers.names[3] = "Ann B";
  peers.names[2] = "Kim";
  server.UpdateClientRows();
  server.UpdateClientRows();  // nothing changed: nothing printed
  // The line break in the name is printed as a blank. Otherwise the name would start a second line
  // that reads like a real client row.
  peers.names[5] = "Bad\nclient +Forged";
  server.UpdateClientRows();
  EXPECT_EQ(Out(),
            "client +Kim (id: 0)\nclient +Ann (id: 3)\n"
            "client -Kim (id: 0)\nclient +Kim (id: 2)\nclient -Ann (id: 3)\nclient +Ann B (id: 3)\n"
            "client +Bad client +Forged (id: 5)\n");
  server.PrintClients();
  // Out returns the earlier rows as well, so this searches for the list instead of comparing the
  // whole text.
  EXPECT_NE(Out().find("clients Kim (id: 2)\nclients Ann B (id: 3)\n"), std::string::npos);
}

// HandleLine parses a line and puts the command on a list, and ProcessCommands acts on it later in
// the loop's turn. Unknown lines and exit already take effect in HandleLine.
TEST_F(DedicatedConsoleTest, CommandsReachTheLoop) {
  peers.names[0] = "Kim";
  server.state = DEDICATED_RUNNING;
  server.rotation.AppendCopy("GPNuerburgring");
  // The index counts from 0 and the printed event number from 1, so this is shown as event 1.
  server.lastLoaded = 0;
  for (const char *line : {"say Welcome", "boot 0", "boot 4", "events", "help", "bogus words"})
    server.console.HandleLine(line);
  server.ProcessCommands();
  // Sent in a second round, after the say command has been carried out, so that the history has a
  // line to print.
  server.console.HandleLine("chat");
  server.ProcessCommands();
  ASSERT_EQ(peers.boots.size(), 1u);
  // Slot 0 is node 1 in these peers, so this also shows that the slot typed by the operator is
  // turned into a node before the boot.
  EXPECT_EQ(peers.boots[0], std::make_pair(uint32_t(1), int(BOOT_GENERIC)));
  ASSERT_EQ(peers.sent.size(), 1u);
  EXPECT_EQ(peers.sent[0], "-1 6 Welcome ") << "one blank appended, to everyone";
  const std::string text = Out();
  EXPECT_NE(text.find("chat > Welcome\n"), std::string::npos) << text;
  EXPECT_NE(text.find("boot: no client in slot 4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("event 1 \"GPNuerburgring\" loaded\n"), std::string::npos) << text;
  EXPECT_NE(text.find("history > Welcome\n"), std::string::npos) << text;
  EXPECT_NE(text.find("help boot SLOT"), std::string::npos) << text;
  EXPECT_EQ(ReadAll(err), "unknown command \"bogus words\"\n");

  // The operator's next session and next event, each once; exit asks for the close.
  server.console.HandleLine("next session");
  server.ProcessCommands();
  // Only the state is changed by the command; the loop that would carry it out is not running, so
  // the test sets the state back to running by hand.
  EXPECT_EQ(server.state, DEDICATED_NEXT_SESSION);
  EXPECT_FALSE(server.nextSessionEnabled);
  server.state = DEDICATED_RUNNING;
  server.console.HandleLine("next event");
  server.ProcessCommands();
  EXPECT_EQ(server.state, DEDICATED_LOAD_NEXT);
  server.console.HandleLine("exit");
  // No ProcessCommands call is needed for this: the console's own state asks for the close.
  EXPECT_EQ(server.console.GetState(), CONSOLE_THREAD_CLOSE);
  server.state = DEDICATED_SETUP;
  server.console.HandleLine("start");
  server.ProcessCommands();
  EXPECT_EQ(server.state, DEDICATED_START);
}

// Between the start command and a loaded event, and while a session changes, "next session"
// and "next event" wait for the running server and then act in the order typed; what only
// prints or boots acts at once.
TEST_F(DedicatedConsoleTest, CommandsReadDuringALoadWaitForTheRunningServer) {
  peers.names[0] = "Kim";
  // Shows the client now, so that its join line does not land in the output measured in the loop
  // below.
  server.UpdateClientRows();
  for (int loading : {int(DEDICATED_START), int(DEDICATED_LOAD_NEXT), int(DEDICATED_RELOAD),
                      int(DEDICATED_NEXT_SESSION)}) {
    server.state = loading;
    // The previous pass left both switches off, since each command turns its own off when it acts.
    server.nextSessionEnabled = server.nextEventEnabled = true;
    peers.boots.clear();
    // Remembers how much was printed so far; the part after it is this pass alone.
    const size_t printed = Out().size();
    for (const char *line : {"next session", "clients", "next event", "boot 0"}) server.console.HandleLine(line);
    server.ProcessCommands();
    server.ProcessCommands();  // still loading: still waiting
    EXPECT_EQ(server.state, loading);
    EXPECT_TRUE(server.nextSessionEnabled && server.nextEventEnabled) << loading;
    // The boot was typed last but is done already, so it does not queue behind the two commands
    // that wait.
    EXPECT_EQ(peers.boots.size(), 1u) << loading;
    EXPECT_EQ(Out().substr(printed), "clients Kim (id: 0)\n") << loading;
    // Running again: the next session is asked for, and the next event waits for it.
    server.state = DEDICATED_RUNNING;
    // One round acts on the next session only. That changes the state away from running, which
    // makes the next event wait again until the state is set back.
    server.ProcessCommands();
    EXPECT_EQ(server.state, DEDICATED_NEXT_SESSION) << loading;
    EXPECT_FALSE(server.nextSessionEnabled);
    EXPECT_TRUE(server.nextEventEnabled);
    server.state = DEDICATED_RUNNING;
    server.ProcessCommands();
    EXPECT_EQ(server.state, DEDICATED_LOAD_NEXT) << loading;
    EXPECT_FALSE(server.nextEventEnabled);
    // Each acted once.
    server.state = DEDICATED_RUNNING;
    // A command that stayed on the list after acting would change the state again here.
    server.ProcessCommands();
    EXPECT_EQ(server.state, DEDICATED_RUNNING) << loading;
    EXPECT_EQ(peers.boots.size(), 1u) << loading;
  }
  // Before the start command nothing runs that they could act on: they are dropped, not kept.
  server.state = DEDICATED_SETUP;
  server.console.HandleLine("next event");
  server.ProcessCommands();
  server.state = DEDICATED_RUNNING;
  server.ProcessCommands();
  EXPECT_EQ(server.state, DEDICATED_RUNNING);
}

// The list takes CONSOLE_QUEUE commands; the three beyond that are dropped with a message on the
// error stream, and the earlier ones are kept.
TEST_F(DedicatedConsoleTest, TheListHoldsItsRoom) {
  for (int i = 0; i < CONSOLE_QUEUE + 3; ++i) server.console.HandleLine("status");
  // The array has room for more than the list can hold, so the count returned shows the list's
  // limit and not the caller's.
  ConsoleCommand taken[CONSOLE_QUEUE + 3];
  EXPECT_EQ(server.console.TakeCommands(taken, CONSOLE_QUEUE + 3), CONSOLE_QUEUE);
  EXPECT_NE(ReadAll(err).find("too many commands waiting"), std::string::npos);
  // Taking the commands also removes them, so none can be carried out twice.
  EXPECT_EQ(server.console.TakeCommands(taken, CONSOLE_QUEUE), 0);
}

}  // namespace

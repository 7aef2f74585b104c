// The headless race with replays recorded: the replay file it leaves, read by zektool as the
// replay tape reads it, and the same file from a second run of the same seed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "race/results.h"
#include "tests/tools/tool_run.h"

namespace {

// The fixed seed is what lets the replays of two races be compared byte for byte.
const char kWords[] =
    "config=Headless.ini skipoptions noPlayer framestep=0.05 seed=1 trace=2 frames=400";
// Relative to the folder of one race. The name holds a space, so it needs quotes in the words
// given to Tool.
const char kReplay[] = "ReplayData/Nuerburgring GP.Vcr";

// Race gives each run its own copy of the content, so two races in one test share no profile, log
// or replay. Its own failures are -2 (the copy) and -3 (the setting was not found), apart from the
// -1 of Run.
class VcrRaceTest : public ToolRunTest {
protected:
  // A copy of the sample content in `sub` whose profile records replays, raced once.
  int Race(const std::string &sub) {
    const std::string to = P(sub);
    // The "/." copies what is in the data folder, not the folder itself, so UserData lies directly
    // under `sub`.
    if (system(("mkdir -p '" + to + "' && cp -R '" ZEK_DATA_DIR "/.' '" + to + "/'").c_str()) != 0) return -2;
    const std::string profile = sub + "/UserData/Headless/Headless.PLR";
    std::string text = Read(profile);
    const size_t at = text.find("Record Replays=\"0\"");
    if (at == std::string::npos) return -3;
    // 18 is the length of the text searched for, from the R to the closing quote.
    text.replace(at, 18, "Record Replays=\"1\"");
    Write(profile, text);
    // Run changes into `folder` and reads stdout.txt and stderr.txt from there, so it points at
    // the copy during the race. It must be put back afterwards, or the later Read and Tool calls
    // would look for "a/..." inside the copy.
    const std::string saved = folder;
    folder = to;
    const int code = Run(ZEK_PATH, kWords,
                         "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + to + "/xdg' XDG_RUNTIME_DIR='" +
                             to + "'");
    folder = saved;
    return code;
  }
};

// The lines of the text that begin with `start`, in their order and without line breaks.
std::vector<std::string> Lines(const std::string &text, const std::string &start) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, start.size(), start) == 0) out.push_back(line);
  return out;
}

}  // namespace

TEST_F(VcrRaceTest, TheRaceLeavesItsReplayTheSameOnEveryRun) {
  ASSERT_EQ(Race("a"), 0) << err;
  ASSERT_EQ(Race("b"), 0) << err;
  const std::string trace = Read("a/UserData/Log/trace.txt");
  ASSERT_TRUE(Exists(std::string("a/") + kReplay)) << trace;
  EXPECT_FALSE(Exists("a/ReplayData/__vcr.tmp"));
  EXPECT_NE(trace.find("Successfully created replay file: \""), std::string::npos) << trace;
  const std::string first = Read(std::string("a/") + kReplay), second = Read(std::string("b/") + kReplay);
  // Two empty files would also compare equal; this rules that out and keeps the size arithmetic
  // below from wrapping.
  ASSERT_GT(first.size(), 1000u);
  // Compared inside EXPECT_TRUE so that a difference does not print two binary files.
  EXPECT_TRUE(first == second) << "two runs of one seed give the same replay";

  // The same file cut in half is refused by every reader, and says so.
  Write("cut.Vcr", first.substr(0, first.size() / 2));
  EXPECT_EQ(Tool("vcr info cut.Vcr"), 1);
  EXPECT_EQ(out, "refused cut\n");
  EXPECT_EQ(err, "zektool: cut.Vcr: refused: the file ends before its end (cut short)\n");
  EXPECT_EQ(Tool("vcr frames cut.Vcr"), 1);
  EXPECT_NE(Tool("vcr events cut.Vcr 0 100"), 0);
  // So is one whose compressed stream lacks only its trailer (the check sum and length), which
  // a session would not show either: every reader refuses it, naming it.
  Write("trailer.Vcr", first.substr(0, first.size() - 8));
  for (const char *words : {"vcr info trailer.Vcr", "vcr frames trailer.Vcr", "vcr frames trailer.Vcr --records",
                            "vcr events trailer.Vcr 0 100", "vcr state trailer.Vcr --slot 0 --at 1"}) {
    EXPECT_EQ(Tool(words), 1) << words;
    EXPECT_NE(err.find("trailer.Vcr: refused: "), std::string::npos) << words << ": " << err;
  }

  ASSERT_EQ(Tool(std::string("vcr info 'a/") + kReplay + "'"), 0) << err;
  // Kept aside because the next Tool call overwrites `out`.
  const std::string info = out;
  EXPECT_NE(info.find("magic WVRB version 1.05\n"), std::string::npos) << info;
  EXPECT_NE(info.find("track \"GPNuerburgring.TRK\" aifile \"GPNuerburgring.AIW\"\n"), std::string::npos) << info;
  EXPECT_NE(info.find(" session 6 "), std::string::npos) << info;
  EXPECT_NE(info.find(" gametype 2 "), std::string::npos) << info;

  // The results file of the same race is the cross-check: its slots and driver names must agree
  // with the driver lines of the replay.
  ktrn::ResultsReader results;
  ASSERT_TRUE(results.ReadFile(P("a/UserData/Log/Results/raceresults.txt").c_str())) << results.errorText;
  std::map<int, std::string> drivers;
  for (const std::string &line : Lines(info, "driver ")) {
    int slot = -1;
    ASSERT_EQ(sscanf(line.c_str(), "driver %d", &slot), 1) << line;
    EXPECT_NE(line.find(" end open "), std::string::npos) << line;
    const size_t name = line.find(" name \"");
    ASSERT_NE(name, std::string::npos) << line;
    // 7 is the length of the search text with its opening quote, so the name runs from there to
    // the next quote: name "Ann" gives Ann.
    drivers[slot] = line.substr(name + 7, line.find('"', name + 7) - name - 7);
  }
  for (const ktrn::ResultsSlot &s : results.slots) {
    // Checked before the lookup below, since operator[] would add an empty name for a missing
    // slot.
    ASSERT_EQ(drivers.count(s.slot), 1u) << "a driver period for every car of the results: " << s.slot << "\n" << info;
    EXPECT_EQ(drivers[s.slot], s.driver);
  }
  // The other direction: a driver in the replay must also be in the results, slot 16 excepted.
  for (const auto &d : drivers)
    EXPECT_TRUE(d.first == 16 || results.slots.end() != std::find_if(results.slots.begin(), results.slots.end(),
                                                                     [&](const ktrn::ResultsSlot &s) { return s.slot == d.first; }))
        << d.first;

  unsigned frames = 0, records = 0;
  const std::vector<std::string> counts = Lines(info, "frames ");
  ASSERT_EQ(counts.size(), 1u) << info;
  ASSERT_EQ(sscanf(counts[0].c_str(), "frames %u records %u", &frames, &records), 2);
  ASSERT_EQ(Tool(std::string("vcr frames 'a/") + kReplay + "' --records"), 0) << err;
  const std::vector<std::string> frameLines = Lines(out, "frame "), recordLines = Lines(out, "record ");
  // The totals that info reports must match the lines that frames lists.
  EXPECT_EQ(frameLines.size(), frames);
  EXPECT_EQ(recordLines.size(), records);
  std::istringstream in(out);
  std::string line;
  // Records are checked against the frame line before them. The very low start lets the first
  // frame pass, while a car record ahead of any frame would fail the 0.02 check.
  double frameTime = -1.0e30, lastFrame = -1.0e30;
  int cars = 0;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "frame ") == 0) {
      ASSERT_EQ(sscanf(line.c_str(), "frame %*d time %lf", &frameTime), 1) << line;
      EXPECT_GE(frameTime, lastFrame) << "frame times never decrease";
      lastFrame = frameTime;
      continue;
    }
    int c, type, owner, length;
    double time;
    // Fields read with %* are not counted by sscanf, so five of the seven must be stored. A line
    // that is neither a frame nor a record stops the test here.
    ASSERT_EQ(sscanf(line.c_str(), "record class %d type %d owner %d length %d kind %*d delivery %*d time %lf", &c, &type,
                     &owner, &length, &time),
              5)
        << line;
    EXPECT_TRUE(c != 0 && c != 5 && c != 7) << line;
    EXPECT_FALSE(c == 1 && type == 7) << line;
    if (c == 1 && type == 0) {
      ++cars;
      EXPECT_EQ(length, 52) << line;
      // A car record belongs to its frame's time or up to just under 0.02 after it: for a frame at
      // 10.00, from 10.00 to below 10.02.
      EXPECT_LT(time - frameTime, 0.02) << line;
      EXPECT_GE(time, frameTime) << line;
      EXPECT_NE(line.find(" pos "), std::string::npos) << line;
    }
  }
  // Without this the checks on car records could pass by never running.
  EXPECT_GT(cars, 100);
}

TEST_F(VcrRaceTest, RefusedFilesSayWhy) {
  // The length is given because the text holds zero bytes; without it the string would end after
  // WVRB.
  Write("bad.Vcr", std::string("WVRB\x00\x00\x80\x3f", 8));
  EXPECT_EQ(Tool("vcr info bad.Vcr"), 1);
  EXPECT_EQ(out, "refused version\n");
  EXPECT_EQ(err, "zektool: bad.Vcr: refused: the header's version is not valid\n");
  Write("other.Vcr", "something else entirely");
  EXPECT_EQ(Tool("vcr frames other.Vcr"), 1);
  EXPECT_EQ(out, "refused magic\n");
  EXPECT_NE(Tool("vcr info"), 0);
  // The tool's usage names every reader of the verb.
  EXPECT_NE(Tool(""), 0);
  // Reads the usage left in `err` by the empty call above. The spaces around each entry make it
  // match as a whole, with more text after it on its line.
  for (const char *line : {"vcr info FILE", "vcr frames FILE [--records]", "vcr state FILE --slot N --at T...",
                           "vcr events FILE FROM TO", "vcr raceline GHOST.HQL [--hat FILE.hat]"})
    EXPECT_NE(err.find(std::string("  ") + line + " "), std::string::npos) << line << "\n" << err;
}

// The game in a window on a private X server, driven as a person drives it: xdotool moves the
// mouse, clicks and types into the window while the game runs in real time. One script of
// clicks tours the menus: every game mode from the main menu to its session, left again by the
// session's own exit soon after it starts, twice over, the menus working after each; each page
// it meets is saved as a picture in the log folder's "Tour" folder. A name and an address are
// typed into their boxes (the name is drawn there), and the exit button ends the program with 0.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/scene/imagefile.h"
#include "gui/guitextlog.h"
#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"

namespace {

// The screen as `xwd -root` writes it (32-bit pixels of a true-colour visual); false otherwise.
bool ReadXwd(const std::string &bytes, int *width, int *height, std::vector<uint32_t> *rgb) {
  if (bytes.size() < 100) return false;
  auto u32 = [&](size_t i) {
    return (uint32_t)(uint8_t)bytes[i] << 24 | (uint32_t)(uint8_t)bytes[i + 1] << 16 |
           (uint32_t)(uint8_t)bytes[i + 2] << 8 | (uint32_t)(uint8_t)bytes[i + 3];
  };
  const uint32_t headerSize = u32(0), w = u32(16), h = u32(20), byteOrder = u32(28), bpp = u32(44),
                 perLine = u32(48), ncolors = u32(76);
  if (bpp != 32 || w == 0 || h == 0) return false;
  const size_t start = headerSize + (size_t)ncolors * 12;
  if (start + (size_t)perLine * h > bytes.size()) return false;
  rgb->resize((size_t)w * h);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data()) + start + (size_t)y * perLine + x * 4;
      const uint32_t v = byteOrder == 0 ? (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24
                                        : (uint32_t)p[3] | p[2] << 8 | p[1] << 16 | (uint32_t)p[0] << 24;
      (*rgb)[(size_t)y * w + x] = v & 0xFFFFFF;
    }
  *width = (int)w;
  *height = (int)h;
  return true;
}

// The tour: on PAGE, a click on GIZMO leads to NEXT. The first round also visits the pages off
// each mode's way to its session (conditions, custom championships, awards, hot laps, the game
// list). A step that starts a session waits for it to
// load; a step that leaves one waits for the menus to run again. Each step runs in the rounds
// of its mask (bit 0 the first, bit 1 the second).
enum TourKind { TOUR_PAGE, TOUR_START, TOUR_LEAVE };
struct TourStep {
  const char *page, *gizmo, *next;
  TourKind kind;
  int rounds;
};
// The venue, car and circuit pages every single-player mode passes through to its session.
#define ZEK_TOUR_TRACK(monitor)                                                   \
  {"SELECTCIRCUITPAGE", "Venue Car", "TEAM_SELECT", TOUR_PAGE, 3},                \
      {"TEAM_SELECT", "Team Confirm", "CIRCUIT_SELECT", TOUR_PAGE, 3},            \
      {"CIRCUIT_SELECT", "Circuit Race", monitor, TOUR_START, 3}
const TourStep kTour[] = {
    // Quick race: the race starts at once.
    {"MAIN MENU", "Quick Race", "RACE SETUP_QUICKRACE", TOUR_PAGE, 3},
    {"RACE SETUP_QUICKRACE", "Just Race", "MONITOR_SINGLE", TOUR_START, 3},
    {"MONITOR_SINGLE", "Main Single", "MAIN MENU", TOUR_LEAVE, 3},
    // Practice, the race weekend and its endurance event through the track and car choice.
    {"MAIN MENU", "Practice", "RACE SETUP_PRACTICE", TOUR_PAGE, 3},
    {"RACE SETUP_PRACTICE", "Track P", "SELECTCIRCUITPAGE", TOUR_PAGE, 3},
    ZEK_TOUR_TRACK("MONITOR_SINGLE"),
    {"MONITOR_SINGLE", "Main Single", "MAIN MENU", TOUR_LEAVE, 3},
    {"MAIN MENU", "Race Weekend", "RACE SETUP_GRANDPRIX", TOUR_PAGE, 3},
    {"RACE SETUP_GRANDPRIX", "Conditions G", "RACE CONDITIONS", TOUR_PAGE, 1},
    {"RACE CONDITIONS", "Conditions Back", "RACE SETUP_GRANDPRIX", TOUR_PAGE, 1},
    {"RACE SETUP_GRANDPRIX", "Track G", "SELECTCIRCUITPAGE", TOUR_PAGE, 3},
    ZEK_TOUR_TRACK("MONITOR_SINGLE"),
    {"MONITOR_SINGLE", "Main Single", "MAIN MENU", TOUR_LEAVE, 3},
    {"MAIN MENU", "Race Weekend", "RACE SETUP_GRANDPRIX", TOUR_PAGE, 3},
    {"RACE SETUP_GRANDPRIX", "Endurance G", "RACE SETUP_ENDURANCE", TOUR_PAGE, 3},
    {"RACE SETUP_ENDURANCE", "Events E", "ENDURANCE EVENTS", TOUR_PAGE, 3},
    {"ENDURANCE EVENTS", "Endurance Track", "SELECTCIRCUITPAGE", TOUR_PAGE, 3},
    ZEK_TOUR_TRACK("MONITOR_SINGLE"),
    {"MONITOR_SINGLE", "Main Single", "MAIN MENU", TOUR_LEAVE, 3},
    // A championship season: started in the first round, resumed in the second; left, it
    // returns to the championship's own page.
    {"MAIN MENU", "Championship", "RACE SETUP_CHAMP", TOUR_PAGE, 3},
    {"RACE SETUP_CHAMP", "Championships C", "CHAMPIONSHIP MAIN", TOUR_PAGE, 3},
    {"CHAMPIONSHIP MAIN", "Champ Custom", "CUSTOM_CHAMP", TOUR_PAGE, 1},
    {"CUSTOM_CHAMP", "Custom Back", "CHAMPIONSHIP MAIN", TOUR_PAGE, 1},
    {"CHAMPIONSHIP MAIN", "Champ Awards", "UNLOCKS", TOUR_PAGE, 1},
    {"UNLOCKS", "Unlocks Back", "CHAMPIONSHIP MAIN", TOUR_PAGE, 1},
    {"CHAMPIONSHIP MAIN", "Champ Book", "DRIVING SCHOOL BOOK", TOUR_PAGE, 1},
    {"DRIVING SCHOOL BOOK", "Book Back", "CHAMPIONSHIP MAIN", TOUR_PAGE, 1},
    {"CHAMPIONSHIP MAIN", "Champ New Season", "CHAMPIONSHIP TRACK INTRO", TOUR_PAGE, 1},
    {"CHAMPIONSHIP MAIN", "Champ Resume", "CHAMPIONSHIP TRACK INTRO", TOUR_PAGE, 2},
    {"CHAMPIONSHIP TRACK INTRO", "Intro Next", "CHAMPIONSHIP DRIVER STANDINGS", TOUR_PAGE, 3},
    {"CHAMPIONSHIP DRIVER STANDINGS", "Drivers Next", "CHAMPIONSHIP CONSTRUCTOR STANDINGS", TOUR_PAGE, 3},
    {"CHAMPIONSHIP CONSTRUCTOR STANDINGS", "Constructors Race", "MONITOR_SINGLE", TOUR_START, 3},
    {"MONITOR_SINGLE", "Main Single", "RESUMEORNEW_CHAMP", TOUR_LEAVE, 3},
    {"RESUMEORNEW_CHAMP", "Resume Or New Back", "CHAMPIONSHIP MAIN", TOUR_PAGE, 3},
    {"CHAMPIONSHIP MAIN", "Champ Main Back", "RACE SETUP_CHAMP", TOUR_PAGE, 3},
    {"RACE SETUP_CHAMP", "Setup Back C", "MAIN MENU", TOUR_PAGE, 3},
    // Time trial: its hot laps (the ghosts) from the session's own page.
    {"MAIN MENU", "Time Trial", "RACE SETUP_GHOST", TOUR_PAGE, 3},
    {"RACE SETUP_GHOST", "Hot Laps T", "TIMETRIAL", TOUR_PAGE, 1},
    {"TIMETRIAL", "Time Trial Back", "RACE SETUP_GHOST", TOUR_PAGE, 1},
    {"RACE SETUP_GHOST", "Track T", "SELECTCIRCUITPAGE", TOUR_PAGE, 3},
    ZEK_TOUR_TRACK("MONITOR_TIMETRIAL"),
    {"MONITOR_TIMETRIAL", "Hot Laps Monitor", "TIMETRIAL", TOUR_PAGE, 3},
    {"TIMETRIAL", "Time Trial Back", "MONITOR_TIMETRIAL", TOUR_PAGE, 3},
    {"MONITOR_TIMETRIAL", "Main Time Trial", "MAIN MENU", TOUR_LEAVE, 3},
    // Driving school: left, it shows its own page first.
    {"MAIN MENU", "Driving School", "RACE SETUP_SCHOOL", TOUR_PAGE, 3},
    {"RACE SETUP_SCHOOL", "Track S", "SELECTCIRCUITPAGE", TOUR_PAGE, 3},
    ZEK_TOUR_TRACK("MONITOR_SCHOOL"),
    {"MONITOR_SCHOOL", "Main School", "DRIVERSTANDING_SCHOOL", TOUR_LEAVE, 3},
    {"DRIVERSTANDING_SCHOOL", "School Done Main", "MAIN MENU", TOUR_PAGE, 3},
    // A LAN game hosted on this machine.
    {"MAIN MENU", "Multiplayer", "RACE SETUP_MPHOST", TOUR_PAGE, 3},
    {"RACE SETUP_MPHOST", "Direct Games", "SUMMARY_MPLIST", TOUR_PAGE, 1},
    {"SUMMARY_MPLIST", "MP List Back", "RACE SETUP_MPHOST", TOUR_PAGE, 1},
    {"RACE SETUP_MPHOST", "Conditions H", "MP RACE CONDITIONS", TOUR_PAGE, 1},
    {"MP RACE CONDITIONS", "MP Conditions Back", "RACE SETUP_MPHOST", TOUR_PAGE, 1},
    {"RACE SETUP_MPHOST", "Host Game", "MULTIPLAYER_CREATEGAME", TOUR_PAGE, 3},
    {"MULTIPLAYER_CREATEGAME", "Start Hosting", "MONITOR_MPHOST", TOUR_START, 3},
    {"MONITOR_MPHOST", "Main Host", "MAIN MENU", TOUR_LEAVE, 3},
    // Online: without a lobby service the log-in says why on the failure page.
    {"MAIN MENU", "Online", "ZEK_ONLINE_LOGIN", TOUR_PAGE, 3},
    {"ZEK_ONLINE_LOGIN", "Login", "JOIN FAILURE PAGE", TOUR_PAGE, 3},
    {"JOIN FAILURE PAGE", "Failure OK", "MAIN MENU", TOUR_PAGE, 3},
};
#undef ZEK_TOUR_TRACK

class FrontEndWindow : public ToolRunTest {
protected:
  static Xvfb server;
  static void SetUpTestSuite() {
    const std::string program = FindProgram("Xvfb");
    if (!program.empty()) server.Start(program, "1024x768x24");
  }
  static void TearDownTestSuite() { server.Stop(); }

  pid_t game = 0;
  std::string window;      // xdotool's window id
  int width = 0, height = 0;
  size_t traceSeen = 0;    // how far the trace has been read

  void TearDown() override {
    if (game > 0) {
      kill(game, SIGKILL);
      waitpid(game, nullptr, 0);
    }
    // The pictures of the pages outlive the scratch folder, for a person to look at.
    // (The option pages' test keeps its own: "frontend_tour_options".)
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string tour = std::string(ZEK_BINARY_DIR "/tests/frontend_tour") +
                             (test.find("Option") != std::string::npos ? "_options" : "");
    if (Exists("UserData/Log/Tour"))
      RunShell("rm -rf '" + tour + "' && cp -r '" + folder + "/UserData/Log/Tour' '" + tour + "'");
    ToolRunTest::TearDown();
  }

  std::string Env() const {
    return server.ProgramEnv(ZEK_FIXTURES) + " XDG_RUNTIME_DIR='" + folder + "' XDG_DATA_HOME='" + folder + "/xdg'";
  }
  int X(const std::string &words) { return RunShell(Env() + " xdotool " + words + " >>'" + folder + "/xdotool.txt' 2>&1"); }

  void Start(const std::string &words = "") {
    const std::string line = "cd '" + folder + "' && exec env " + Env() + " '" ZEK_PATH "' config=Windowed.ini trace=4" +
                             words + " >stdout.txt 2>stderr.txt";
    const char *argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&game, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ), 0);
  }
  bool Running() {
    int status = 0;
    if (game <= 0) return false;
    if (waitpid(game, &status, WNOHANG) == game) {
      exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      game = 0;
      return false;
    }
    return true;
  }
  int exitCode = -2;
  std::string Trace() { return Read("UserData/Log/trace.txt"); }

  // Waits until the trace, past what was seen, holds the text; false when the game ended or
  // the time ran out.
  bool WaitFor(const std::string &text, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      const std::string t = Trace();
      const size_t at = t.find(text, traceSeen);
      if (at != std::string::npos) {
        traceSeen = at + text.size();
        return true;
      }
      if (!Running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  bool WaitForPage(const char *page, double seconds = 60) {
    return WaitFor(std::string("Front end page \"") + page + "\"", seconds);
  }
  // Waits until the file exists (the game writes it when it will); false when the game ended
  // or the time ran out.
  bool WaitForFile(const std::string &name, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!Exists(name)) {
      if (std::chrono::steady_clock::now() > until || !Running()) return Exists(name);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  // Waits until a listing of PAGE's texts after `from` (trace level 4 lists a page once it
  // stands still) shows a text ending with `text`: what the player sees has been drawn.
  bool WaitForShownText(const std::string &page, const std::string &text, size_t from, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const std::string head = "guitext\t" + page + "\t";
    for (;;) {
      const std::string t = Trace();
      for (size_t at = t.find(head, from); at != std::string::npos; at = t.find(head, at + 1)) {
        const size_t eol = t.find('\n', at);
        const std::string line = t.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
        if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) return true;
      }
      if (std::chrono::steady_clock::now() > until || !Running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // A left click at a point of the 800 x 600 menu space, the pointer moved there first.
  void Click(int mx, int my) {
    const int x = mx * width / 800, y = my * height / 600;
    ASSERT_EQ(X("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y)), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(X("click 1"), 0);
  }

  std::string Why() { return "\ntrace:\n" + Trace().substr(traceSeen > 4000 ? traceSeen - 4000 : 0) + "\nstderr:\n" + Read("stderr.txt"); }

  // The middle of each gizmo of each page in the menu space, read from the generated menu
  // ("PAGE/GIZMO"): a button takes the button set's 240 x 40 where it gives no size.
  std::map<std::string, std::pair<int, int>> centres;
  void ReadMenuPlaces() {
    std::istringstream menu(Read("UIData/zek.mnu"));
    std::string line, page, gizmo;
    while (std::getline(menu, line)) {
      const size_t first = line.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      const std::string body = line.substr(first);
      if (body.rfind("NAME=\"", 0) == 0) {
        const std::string name = body.substr(6, body.size() - 7);
        if (first == 4) page = name;
        else gizmo = name;
      }
      int x = 0, y = 0, w = 240, h = 40;
      if (sscanf(body.c_str(), "POS-W-H=(%d,%d,%d,%d)", &x, &y, &w, &h) == 4 ||
          sscanf(body.c_str(), "POSITION=(%d,%d)", &x, &y) == 2)
        if (first == 6) centres[page + "/" + gizmo] = {x + w / 2, y + h / 2};
    }
  }

  // The faults of the texts PAGE drew, from the listing the game traced for it after `from`
  // (trace level 4 lists a page's texts once they stand still): texts over each other, cut by
  // the screen's edge or their box, or cut short without an ellipsis. Waits a few seconds for
  // the listing; "no listing" when none came.
  std::vector<std::string> PageTextFaults(const std::string &page, size_t from) {
    const std::string head = "guitexts\t";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const std::string t = Trace();
      // The last listing of the page: its header line ("guitexts", frame, page, count), then
      // as many entries as it counts.
      size_t best = std::string::npos;
      for (size_t at = t.find(head, from); at != std::string::npos; at = t.find(head, at + 1)) {
        const size_t eol = t.find('\n', at);
        const std::string fields = t.substr(at + head.size(), eol == std::string::npos ? std::string::npos : eol - at - head.size());
        const size_t tab1 = fields.find('\t'), tab2 = fields.rfind('\t');
        if (tab1 != std::string::npos && tab2 != tab1 && fields.compare(tab1 + 1, tab2 - tab1 - 1, page) == 0) best = at;
      }
      if (best != std::string::npos) {
        std::vector<ktrn::GuiTextEntry> entries;
        const size_t eol = t.find('\n', best);
        const int count = atoi(t.c_str() + t.rfind('\t', eol) + 1);
        std::istringstream rest(eol == std::string::npos ? std::string() : t.substr(eol + 1));
        std::string line;
        while ((int)entries.size() < count && std::getline(rest, line)) {
          ktrn::GuiTextEntry e;
          if (ktrn::ParseGuiTextLine(line.c_str(), &e)) entries.push_back(e);
        }
        if ((int)entries.size() == count) return ktrn::CheckGuiTexts(entries);
      }
      if (std::chrono::steady_clock::now() > until || !Running()) return {"no listing of the page's texts"};
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  void ExpectTextsApart(const std::string &page, size_t from) {
    const std::vector<std::string> faults = PageTextFaults(page, from);
    std::string all;
    for (const std::string &f : faults) all += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << page << ":" << all;
  }

  // After the main menu showed: the game's window and its size.
  void TakeWindow() {
    ASSERT_EQ(RunShell(Env() + " xdotool search --sync --onlyvisible --name 'ZEK' >'" + folder + "/window.txt'"), 0);
    window = Read("window.txt");
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty());
    ASSERT_EQ(RunShell(Env() + " xdotool getwindowgeometry --shell " + window + " >'" + folder + "/geometry.txt'"), 0);
    const std::string geometry = Read("geometry.txt");
    ASSERT_EQ(sscanf(geometry.c_str() + geometry.find("WIDTH="), "WIDTH=%d", &width), 1) << geometry;
    ASSERT_EQ(sscanf(geometry.c_str() + geometry.find("HEIGHT="), "HEIGHT=%d", &height), 1) << geometry;
  }
  // The exit button of the main menu, and the program's end.
  void ExitFromMainMenu() {
    const auto exit = centres.find("MAIN MENU/Exit Game");
    ASSERT_NE(exit, centres.end());
    Click(exit->second.first, exit->second.second);
    // Exit asks first; the question's own Exit ends the program.
    ASSERT_TRUE(WaitForPage("EXIT_CONFIRMATION", 30)) << Why();
    Click(400, 310);  // the question's Exit, a popup's place counted from its corner
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Running() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(Running()) << "the exit button ended nothing" << Why();
    ASSERT_EQ(exitCode, 0) << Why();
  }

  // The window's pixels as xwd gives them, saved as a PNG in the log folder's "Tour" folder.
  int shots = 0;
  void Shot(const std::string &page) {
    if (RunShell(Env() + " xwd -id " + window + " -silent >'" + folder + "/page.xwd'") != 0) return;
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    if (!ReadXwd(Read("page.xwd"), &w, &h, &px)) return;
    std::vector<uint32_t> bgra(px.size());
    for (size_t i = 0; i < px.size(); i++) bgra[i] = 0xFF000000u | px[i];
    std::string name = std::to_string(100 + shots++).substr(1) + " " + page + ".png";
    for (char &c : name)
      if (c == '/' || c == '\\') c = '_';
    RunShell("mkdir -p '" + folder + "/UserData/Log/Tour'");
    FILE *f = fopen((folder + "/UserData/Log/Tour/" + name).c_str(), "wb");
    if (!f) return;
    WritePngImage(f, reinterpret_cast<const uint8_t *>(bgra.data()), w * 4, w, h);
    fclose(f);
  }
};
Xvfb FrontEndWindow::server;

TEST_F(FrontEndWindow, SessionsLeaveBackToTheMenusTwiceAndTheExitEndsTheProgram) {
  if (server.display < 0) FAIL() << "no private X server: Xvfb is not installed or did not start";
  if (FindProgram("xdotool").empty()) FAIL() << "xdotool is not installed (scripts/setup.sh installs it)";
  ASSERT_EQ(RunShell("cp -r '" ZEK_DATA_DIR "/.' '" + folder + "/'"), 0);
  Start();
  if (!WaitForPage("MAIN MENU", 120)) {
    const std::string t = Trace();
    if (t.find("Graphics device changed") != std::string::npos) FAIL() << "no OpenGL context on the X server" << Why();
    FAIL() << "the main menu never showed" << Why();
  }
  ASSERT_EQ(RunShell(Env() + " xdotool search --sync --onlyvisible --name 'ZEK' >'" + folder + "/window.txt'"), 0);
  window = Read("window.txt");
  window = window.substr(0, window.find('\n'));
  ASSERT_FALSE(window.empty());
  ASSERT_EQ(RunShell(Env() + " xdotool getwindowgeometry --shell " + window + " >'" + folder + "/geometry.txt'"), 0);
  const std::string geometry = Read("geometry.txt");
  ASSERT_EQ(sscanf(geometry.c_str() + geometry.find("WIDTH="), "WIDTH=%d", &width), 1) << geometry;
  ASSERT_EQ(sscanf(geometry.c_str() + geometry.find("HEIGHT="), "HEIGHT=%d", &height), 1) << geometry;

  ReadMenuPlaces();
  ExpectTextsApart("MAIN MENU", 0);
  Shot("MAIN MENU");
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    for (const TourStep &step : kTour) {
      if (!(step.rounds & (1 << round))) continue;
      SCOPED_TRACE(std::string(step.page) + ": " + step.gizmo);
      const auto at = centres.find(std::string(step.page) + "/" + step.gizmo);
      ASSERT_NE(at, centres.end()) << "no such gizmo in the menu";
      Click(at->second.first, at->second.second);
      const size_t clicked = traceSeen;
      // A session loads behind the pages (its monitor page shows before or after the load) and
      // the menus run over it; one that is left goes to the menus in its last frame, and they
      // run again after it.
      if (step.kind == TOUR_START) {
        ASSERT_TRUE(WaitFor("estimated lap time", 180)) << "the session did not load" << Why();
        traceSeen = clicked;
        ASSERT_TRUE(WaitForPage(step.next, 30)) << "no page " << step.next << Why();
        // The page over the session stands still before it is clicked: its texts are listed.
        ASSERT_NE(PageTextFaults(step.next, clicked), std::vector<std::string>{"no listing of the page's texts"})
            << step.next << Why();
      } else {
        ASSERT_TRUE(WaitForPage(step.next, 30)) << "no page " << step.next << Why();
      }
      if (step.kind == TOUR_LEAVE) {
        ASSERT_TRUE(WaitFor("Entered Game::Post()", 30)) << Why();
        ASSERT_TRUE(WaitFor("Entered Options::Setup()", 60)) << Why();
      }
      // The page's texts: the first round checks every page it meets, and keeps its picture.
      if (round == 0) {
        ExpectTextsApart(step.next, clicked);
        Shot(step.next);
      }
    }
  }

  // Typing: the name drawn in its box as it is typed, and the profile made under it.
  Click(550, 274);  // Profiles
  ASSERT_TRUE(WaitForPage("PROFILE_SELECT_SIMMAIN", 30)) << Why();
  const size_t typed = Trace().size();
  Click(550, 170);
  ASSERT_EQ(X("type --delay 30 Kim"), 0);
  ASSERT_TRUE(WaitForShownText("PROFILE_SELECT_SIMMAIN", "\tKim", typed, 30)) << "the name drawn in its box" << Why();
  ASSERT_EQ(RunShell(Env() + " xwd -root -silent >'" + folder + "/shot.xwd'"), 0);
  int sw = 0, sh = 0;
  std::vector<uint32_t> px;
  ASSERT_TRUE(ReadXwd(Read("shot.xwd"), &sw, &sh, &px));
  // White text on the box (x 430 to 670, y 150 to 190 of the menu space), in the window.
  int wx = 0, wy = 0;
  ASSERT_EQ(sscanf(geometry.c_str() + geometry.find("X="), "X=%d", &wx), 1);
  ASSERT_EQ(sscanf(geometry.c_str() + geometry.find("Y="), "Y=%d", &wy), 1);
  int left = sw, right = -1;
  for (int y = wy + 150 * height / 600; y < wy + 190 * height / 600 && y < sh; y++)
    for (int x = wx + 430 * width / 800; x < wx + 670 * width / 800 && x < sw; x++) {
      const uint32_t c = px[(size_t)y * sw + x];
      if ((c >> 16 & 255) > 200 && (c >> 8 & 255) > 200 && (c & 255) > 200) {
        if (x < left) left = x;
        if (x > right) right = x;
      }
    }
  EXPECT_GE(right - left, 20 * width / 800) << "three letters of text in the box";
  Click(550, 230);  // Add
  // Saving a profile takes its time on a busy machine: the file is waited for.
  EXPECT_TRUE(WaitForFile("UserData/Windowed/Kim/Kim.PLR", 60)) << "the profile is named as typed, capital and all"
                                                                 << Why();
  ASSERT_EQ(X("key Escape"), 0);
  ASSERT_TRUE(WaitForPage("MAIN MENU", 30)) << Why();

  // The host address with its port: the colon is typed with Shift.
  Click(550, 170);  // Multiplayer
  ASSERT_TRUE(WaitForPage("RACE SETUP_MPHOST", 30)) << Why();
  Click(250, 170);  // Direct
  ASSERT_TRUE(WaitForPage("SUMMARY_MPLIST", 30)) << Why();
  size_t listed = Trace().size();
  Click(700, 240);
  ASSERT_EQ(X("type --delay 30 10.0.0.7:34297"), 0);
  ASSERT_TRUE(WaitForShownText("SUMMARY_MPLIST", "\t10.0.0.7:34297", listed, 30)) << "the address typed" << Why();
  Click(700, 292);  // Add Server
  // Clicks count in the order they were made: Back is taken after Add Server, however slow
  // the frames.
  Click(400, 540);  // Back
  ASSERT_TRUE(WaitForPage("RACE SETUP_MPHOST", 30)) << Why();
  ASSERT_EQ(X("key Escape"), 0);
  ASSERT_TRUE(WaitForPage("MAIN MENU", 30)) << Why();

  // Exit asks first; Escape on the main menu asks the same.
  Click(400, 540);  // Exit
  ASSERT_TRUE(WaitForPage("EXIT_CONFIRMATION", 30)) << Why();
  Click(400, 362);  // Cancel
  ASSERT_TRUE(WaitForPage("MAIN MENU", 30)) << Why();
  ASSERT_EQ(X("key Escape"), 0);
  ASSERT_TRUE(WaitForPage("EXIT_CONFIRMATION", 30)) << Why();
  EXPECT_TRUE(Running()) << "Escape on the main menu only asks";
  Click(400, 310);  // Exit
  for (int i = 0; i < 300 && Running(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_FALSE(Running()) << "the exit button ended nothing" << Why();
  EXPECT_EQ(exitCode, 0) << Why();
  const std::string profile = Read("UserData/Windowed/Kim/Kim.PLR");
  EXPECT_NE(profile.find("10.0.0.7:34297"), std::string::npos) << "the typed address, port and all";
}

// Twenty clicks, each pressed for 10 ms 150 ms after the pointer came onto the button, on a
// menu resting idle (the trace says when it rests) and on one whose every frame takes half a
// second, as on a machine too busy to keep up (clicked as soon as its page shows): every click
// counts, each once.
TEST_F(FrontEndWindow, EveryClickCountsOnAnIdleAndOnASlowMenu) {
  if (server.display < 0) FAIL() << "no private X server: Xvfb is not installed or did not start";
  if (FindProgram("xdotool").empty()) FAIL() << "xdotool is not installed (scripts/setup.sh installs it)";
  ASSERT_EQ(RunShell("cp -r '" ZEK_DATA_DIR "/.' '" + folder + "/'"), 0);
  for (const char *words : {"", " slowmenu=0.5"}) {
    SCOPED_TRACE(std::string("run words:") + words);
    traceSeen = 0;
    RunShell("rm -f '" + folder + "/UserData/Log/trace.txt'");
    Start(words);
    ASSERT_TRUE(WaitForPage("MAIN MENU", 180)) << "the main menu never showed" << Why();
    ASSERT_EQ(RunShell(Env() + " xdotool search --sync --onlyvisible --name 'ZEK' >'" + folder + "/window.txt'"), 0);
    window = Read("window.txt");
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty());
    ASSERT_EQ(RunShell(Env() + " xdotool getwindowgeometry --shell " + window + " >'" + folder + "/geometry.txt'"), 0);
    const std::string geometry = Read("geometry.txt");
    ASSERT_EQ(sscanf(geometry.c_str() + geometry.find("WIDTH="), "WIDTH=%d", &width), 1) << geometry;
    ASSERT_EQ(sscanf(geometry.c_str() + geometry.find("HEIGHT="), "HEIGHT=%d", &height), 1) << geometry;
    ReadMenuPlaces();
    const auto help = centres.find("MAIN MENU/Help"), back = centres.find("HELP/Help Back");
    ASSERT_TRUE(help != centres.end() && back != centres.end());
    const bool slow = *words != 0;
    int counted = 0;
    for (int i = 0; i < 20; i++) {
      const bool onMenu = i % 2 == 0;
      // The slow menu's clicks come while its frames run, but the first waits for the window
      // to have settled (drawn and at rest once), as a player's first click does.
      if (!slow || i == 0) {
        ASSERT_TRUE(WaitFor("The menus rest until input comes", 60)) << "click " << i << Why();
      }
      const auto &at = onMenu ? help->second : back->second;
      const int x = at.first * width / 800, y = at.second * height / 600;
      ASSERT_EQ(X("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                  " sleep 0.15 mousedown 1 sleep 0.01 mouseup 1"),
                0);
      if (WaitForPage(onMenu ? "HELP" : "MAIN MENU", 30)) counted++;
      else ADD_FAILURE() << "click " << i << " was lost" << Why();
    }
    EXPECT_EQ(counted, 20);
    // Each click once: a click counted again would change the page again.
    const size_t last = traceSeen;
    ASSERT_TRUE(WaitFor("The menus rest until input comes", 60)) << Why();
    EXPECT_EQ(Trace().find("Front end page", last), std::string::npos) << Why();
    kill(game, SIGTERM);
    for (int i = 0; i < 600 && Running(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(Running()) << "a stop request ended nothing" << Why();
  }
}

// Every option page shown and left again without a touch of its controls changes nothing of the
// player's: the profile the game writes at its exit is, byte for byte, the one it wrote before.
// (A slider or a box that wrote its setting back as the page showed it changed volumes and
// modes the player never touched.) The option pages' pictures join the tour's.
TEST_F(FrontEndWindow, OptionPagesShownAndLeftLeaveTheProfileAsItWas) {
  if (server.display < 0) FAIL() << "no private X server: Xvfb is not installed or did not start";
  if (FindProgram("xdotool").empty()) FAIL() << "xdotool is not installed (scripts/setup.sh installs it)";
  ASSERT_EQ(RunShell("cp -r '" ZEK_DATA_DIR "/.' '" + folder + "/'"), 0);
  ReadMenuPlaces();
  const std::string profile = "UserData/Windowed/Windowed.PLR";
  // First the profile as the game writes it: started and ended at once.
  Start();
  ASSERT_TRUE(WaitForPage("MAIN MENU", 120)) << "the main menu never showed" << Why();
  TakeWindow();
  ExitFromMainMenu();
  const std::string before = Read(profile);
  ASSERT_FALSE(before.empty()) << "no profile written at the exit";

  // The second run's trace only: the first one's would answer the wait at once.
  ASSERT_EQ(RunShell("rm -f '" + folder + "/UserData/Log/trace.txt'"), 0);
  traceSeen = 0;
  Start();
  ASSERT_TRUE(WaitForPage("MAIN MENU", 120)) << "the main menu never showed again" << Why();
  TakeWindow();
  std::vector<std::pair<std::string, std::pair<int, int>>> pages;
  for (const auto &c : centres)
    if (c.first.rfind("OPTIONS/Open ", 0) == 0) pages.push_back({c.first.substr(13), c.second});
  ASSERT_GE(pages.size(), 15u) << "the option pages listed on OPTIONS";
  const auto options = centres.find("MAIN MENU/Options");
  ASSERT_NE(options, centres.end());
  Click(options->second.first, options->second.second);
  ASSERT_TRUE(WaitForPage("OPTIONS", 30)) << Why();
  for (const auto &page : pages) {
    SCOPED_TRACE(page.first);
    const size_t clicked = traceSeen;
    Click(page.second.first, page.second.second);
    ASSERT_TRUE(WaitForPage(page.first.c_str(), 30)) << "no page " << page.first << Why();
    // The page's listing once it stands still: shown whole, every value drawn at least once.
    PageTextFaults(page.first, clicked);
    Shot(page.first);
    // Escape goes back the way the page was reached (the input test to the controls page).
    std::string shown;
    for (int escapes = 0; escapes < 3 && shown != "OPTIONS"; escapes++) {
      ASSERT_EQ(X("key Escape"), 0);
      ASSERT_TRUE(WaitFor("Front end page \"", 30)) << "Escape left no page" << Why();
      const std::string t = Trace();
      shown = t.substr(traceSeen, t.find('"', traceSeen) - traceSeen);
    }
    ASSERT_EQ(shown, "OPTIONS") << Why();
  }
  ASSERT_EQ(X("key Escape"), 0);
  ASSERT_TRUE(WaitForPage("MAIN MENU", 30)) << Why();
  ExitFromMainMenu();
  const std::string after = Read(profile);
  EXPECT_EQ(after.size(), before.size());
  if (after != before) {
    // The lines that differ name the settings.
    std::istringstream a(before), b(after);
    std::string la, lb, changed;
    while (std::getline(a, la) && std::getline(b, lb))
      if (la != lb) changed += "\n  \"" + la + "\" became \"" + lb + "\"";
    ADD_FAILURE() << "the profile changed:" << changed;
  }
}

}  // namespace

// The main menu left alone: the game runs in a window on a private X server (Xvfb, OpenGL
// through Mesa), reaches "MAIN MENU" and is left idle for 20 seconds; the processor time it
// takes in that while, as a share of one core, is the counter "core_share". Aim: under 0.02
// (a page on which nothing moves is drawn a few times and then rests: the program waits for
// input or the page's next change, waking once a second for the music and the attract mode's
// clock, and draws nothing while it rests). A busy machine starves the game of processor time
// and the share with it, so the frames it made say more: "fps" (frames a second, drawn or
// rested; about 1 when it rests), "ms_per_frame" (its processor time per frame) and
// "queued_share" (the part of the while it waited for a processor, from the kernel's scheduler
// statistics). After the idle while a click on "Help" (xdotool) is timed until the trace names
// the page: "answer_ms", the first input's answer, xdotool's own start included.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

extern char **environ;

namespace {

std::string ReadText(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Seconds the process's main thread has waited for a processor so far; -1 when it is gone.
double QueuedSeconds(pid_t pid) {
  std::istringstream in(ReadText("/proc/" + std::to_string(pid) + "/schedstat"));
  unsigned long long run = 0, wait = 0;
  if (!(in >> run >> wait)) return -1.0;
  return double(wait) / 1e9;
}

// User and system time of a process so far, in seconds; -1 when it is gone.
double ProcessCpuSeconds(pid_t pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1.0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; i++) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

pid_t Spawn(const char *const argv[], int outFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char **>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : 0;
}

void Stop(pid_t pid, int signal) {
  if (pid <= 0) return;
  kill(pid, signal);
  for (int i = 0; i < 1500; i++) {  // a busy machine may take a while
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

void BM_MainMenuIdle(benchmark::State &state) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("zek_menu_idle_" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  fs::copy(ZEK_DATA_DIR, folder, fs::copy_options::recursive, ec);
  if (ec) {
    state.SkipWithError(("cannot copy the sample content: " + ec.message()).c_str());
    return;
  }
  // A private X server; it names its display on the pipe once it takes clients.
  int fds[2];
  if (pipe(fds) != 0) return state.SkipWithError("no pipe");
  const std::string fd = std::to_string(fds[1]);
  const char *xvfb[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
  const pid_t server = Spawn(xvfb, -1);
  close(fds[1]);
  std::string number;
  struct pollfd p = {fds[0], POLLIN, 0};
  while (server && number.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
    char buf[16];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, size_t(n));
  }
  close(fds[0]);
  if (number.empty()) {
    Stop(server, SIGTERM);
    return state.SkipWithError("Xvfb did not start");
  }
  const std::string display = "DISPLAY=:" + std::to_string(atoi(number.c_str()));
  const std::string runtime = "XDG_RUNTIME_DIR=" + folder.string();
  const std::string line = "cd '" + folder.string() + "' && exec env " + display + " " + runtime +
                           " SDL_VIDEODRIVER=x11 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zek-bench-bus"
                           " ASAN_OPTIONS=detect_leaks=0 '" ZEK_PATH "' config=Windowed.ini trace=2";
  const char *sh[] = {"/bin/sh", "-c", line.c_str(), nullptr};
  const pid_t game = Spawn(sh, -1);
  const std::string trace = (folder / "UserData/Log/trace.txt").string();
  bool menu = false;
  for (int i = 0; i < 1200 && !menu; i++) {
    menu = ReadText(trace).find("Front end page \"MAIN MENU\"") != std::string::npos;
    if (!menu) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!menu || !game) {
    Stop(game, SIGKILL);
    Stop(server, SIGTERM);
    fs::remove_all(folder, ec);
    return state.SkipWithError("the game did not reach its main menu (no display or OpenGL?)");
  }
  const auto menuShown = std::chrono::steady_clock::now();
  const double cpuShown = ProcessCpuSeconds(game), queuedShown = QueuedSeconds(game);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // past the first frames' loading
  for (auto _ : state) {
    const double before = ProcessCpuSeconds(game);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(20));
    const double after = ProcessCpuSeconds(game);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(wall);
    state.counters["core_share"] = before >= 0.0 && after >= 0.0 ? (after - before) / wall : -1.0;
  }
  // The first input after the idle while: a click on "Help" (the middle of its button, x 250
  // and y 482 of the 800 x 600 menu space) until the page is traced.
  {
    const std::string env = display.substr(8);
    setenv("DISPLAY", env.c_str(), 1);
    int fds2[2];
    std::string found;
    if (pipe(fds2) == 0) {
      const char *search[] = {"xdotool", "search", "--sync", "--name", "ZEK", nullptr};
      const pid_t p2 = Spawn(search, fds2[1]);
      close(fds2[1]);
      char buf[64];
      ssize_t n;
      while (p2 && (n = read(fds2[0], buf, sizeof buf)) > 0) found.append(buf, size_t(n));
      close(fds2[0]);
      if (p2) waitpid(p2, nullptr, 0);
    }
    const std::string window = found.substr(0, found.find('\n'));
    const size_t seen = ReadText(trace).size();
    if (!window.empty()) {
      // The window is 1024 x 768 at most on this screen; xdotool says its size.
      const std::string size = "xdotool getwindowgeometry --shell " + window + " > '" + (folder / "geometry.txt").string() + "'";
      const char *geo[] = {"/bin/sh", "-c", size.c_str(), nullptr};
      const pid_t g = Spawn(geo, -1);
      if (g) waitpid(g, nullptr, 0);
      const std::string shape = ReadText((folder / "geometry.txt").string());
      int w = 0, h = 0;
      const size_t wAt = shape.find("WIDTH="), hAt = shape.find("HEIGHT=");
      if (wAt != std::string::npos) w = atoi(shape.c_str() + wAt + 6);
      if (hAt != std::string::npos) h = atoi(shape.c_str() + hAt + 7);
      const std::string x = std::to_string(250 * w / 800), y = std::to_string(482 * h / 600);
      const auto clicked = std::chrono::steady_clock::now();
      const char *click[] = {"xdotool", "mousemove", "--window", window.c_str(), x.c_str(), y.c_str(), "click", "1", nullptr};
      const pid_t c = Spawn(click, -1);
      if (c) waitpid(c, nullptr, 0);
      for (int i = 0; i < 5000; i++) {
        if (ReadText(trace).find("Front end page \"HELP\"", seen) != std::string::npos) {
          state.counters["answer_ms"] =
              1000.0 * std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
  // A stop request ends the front end, which says how many frames it drew.
  const double spell = std::chrono::duration<double>(std::chrono::steady_clock::now() - menuShown).count();
  const double cpuSpell = ProcessCpuSeconds(game) - cpuShown;
  state.counters["queued_share"] = (QueuedSeconds(game) - queuedShown) / spell;
  Stop(game, SIGTERM);
  const std::string log = ReadText(trace);
  const size_t at = log.find("The front end ends after ");
  const double frames = at != std::string::npos ? atof(log.c_str() + at + 25) : 0.0;
  if (frames > 0.0) {
    state.counters["fps"] = frames / spell;
    state.counters["ms_per_frame"] = 1000.0 * cpuSpell / frames;
  }
  Stop(server, SIGTERM);
  fs::remove_all(folder, ec);
}
BENCHMARK(BM_MainMenuIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

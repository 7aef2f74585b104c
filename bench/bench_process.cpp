// The program as a user meets it: whole processes of ZEK, forked and executed on a copy of the
// sample content, measured by the kernel's account of the child (user and system processor
// time, wall time, peak resident set), loading by the system included.
//
// - BM_ProcessStartUp: a headless race of one car over one lap, the smallest session there is:
//   its processor time is what starting the program costs ("cpu_s", the least of the runs, and
//   "cpu_s_median"). Aim: at most 0.25 s.
// - BM_ProcessRace: the headless race of 15 cars over the profile's laps: "car_s_per_cpu_s",
//   the car-seconds of the session (cars x the time its trace gives for the end) per processor
//   second of the whole process, beside "session_s" and "peak_rss_mb".
// Each first runs a session that is not measured: the first on a copy of the content builds
// the track's height-tree cache, as a player's first session does once.
// - BM_WindowFrame/W/H: the race with eight cars in a W x H window on a private X server (Xvfb,
//   Mesa's llvmpipe with LP_NUM_THREADS=2): two runs of different frame counts ("frames=N"), so
//   that loading cancels out of "fps" and "cpu_ms_per_frame". Skipped, saying so, where Xvfb or
//   OpenGL is missing.
// - BM_WindowPeak/CARS: the peak resident set of the 1280 x 720 window race of CARS opponents
//   (700 frames, the same server and renderer), "peak_rss_mb_fresh" in a fresh folder (the
//   first session builds the track's height-tree cache) and "peak_rss_mb_cached" from the run
//   after it, which reads that cache. Aim: below 150 MB at 1, 8 and 15 cars.
// ZEK_BENCH_PROGRAM names another build of ZEK to measure on the same content (a build from
// before a change, say, run in turns with this one).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys_public.h"

namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A copy of the sample content of its own, removed at the end.
struct Sample {
  fs::path folder;
  bool ready = false;
  explicit Sample(const char *tag) {
    std::error_code ec;
    folder = fs::temp_directory_path(ec) / ("zek-bench-process-" + std::string(tag) + "-" + std::to_string(getpid()));
    fs::remove_all(folder, ec);
    fs::copy(ZEK_DATA_DIR, folder, fs::copy_options::recursive, ec);
    ready = !ec;
    fs::create_directories(folder / "xdg", ec);
  }
  ~Sample() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // Sets the quick race's opponents and, when given, its length (the share of the track's race
  // distance: the sample track's 0.01 is one lap), on the lines the generator wrote.
  bool SetRace(const char *profile, int opponents, const char *length) {
    const fs::path path = folder / profile;
    std::string text = ReadWhole(path);
    if (text.empty()) return false;
    auto set = [&](const std::string &key, const std::string &value) {
      const std::string name = key + "=";
      bool any = false;
      for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + name.size())) {
        if (at != 0 && text[at - 1] != '\n') continue;
        const size_t end = text.find('\n', at);
        text.replace(at, (end == std::string::npos ? text.size() : end) - at, name + "\"" + value + "\"");
        any = true;
      }
      return any;
    };
    const bool ok = set("QUICK Opponents", std::to_string(opponents)) && (!length || set("QUICK Race Length", length));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return ok;
  }
};

struct Outcome {
  bool ran = false;
  int status = -1;
  double cpu = 0.0, wall = 0.0, peakMb = 0.0;
};

// Forks, and executes argv in `folder` with the extra environment; waits for the end and takes
// the child's own account of its time and memory.
Outcome RunIn(const fs::path &folder, const std::vector<std::string> &env, const std::vector<std::string> &args) {
  Outcome o;
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return o;
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
    if (!Sys_ChangeFolder(folder.c_str())) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  if (wait4(pid, &status, 0, &usage) != pid) return o;
  o.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  o.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  o.peakMb = double(usage.ru_maxrss) / 1024.0;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.ran = true;
  return o;
}

std::vector<std::string> HeadlessEnv(const Sample &s) {
  return {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "XDG_RUNTIME_DIR=" + (s.folder / "xdg").string(),
          "XDG_DATA_HOME=" + (s.folder / "xdg").string(), "ASAN_OPTIONS=detect_leaks=0"};
}

// The session time the trace gives for the end of a headless session; -1 without one.
double SessionEnd(const fs::path &folder) {
  const std::string log = ReadWhole(folder / "UserData/Log/trace.txt");
  const size_t at = log.rfind("Headless session over:");
  if (at == std::string::npos) return -1.0;
  const size_t s = log.find(" at ", at);
  const size_t eol = log.find('\n', at);
  return s != std::string::npos && s < eol ? atof(log.c_str() + s + 4) : -1.0;
}

std::string Program() {
  const char *other = getenv("ZEK_BENCH_PROGRAM");
  return other && other[0] ? other : ZEK_PATH;
}

std::vector<std::string> HeadlessRace() {
  return {Program(), "config=Headless.ini", "skipoptions", "noPlayer", "framestep=0.5", "seed=1", "trace=2"};
}

void BM_ProcessStartUp(benchmark::State &state) {
  Sample s("start");
  // One car of the computer's (the player's seat stays empty) over one lap.
  if (!s.ready || !s.SetRace("UserData/Headless/Headless.PLR", 1, "0.01000"))
    return state.SkipWithError("the sample content could not be laid out");
  std::vector<double> cpu;
  // The first session on the content builds the track's height-tree cache: a player's later
  // starts read it.
  Outcome last = RunIn(s.folder, HeadlessEnv(s), HeadlessRace());
  for (auto _ : state) {
    for (int i = 0; i < 5; i++) {
      last = RunIn(s.folder, HeadlessEnv(s), HeadlessRace());
      if (!last.ran || last.status != 0) return state.SkipWithError("ZEK did not finish its one-lap race");
      cpu.push_back(last.cpu);
    }
  }
  std::sort(cpu.begin(), cpu.end());
  state.counters["cpu_s"] = cpu.front();
  state.counters["cpu_s_median"] = cpu[cpu.size() / 2];
  state.counters["wall_s"] = last.wall;
  state.counters["peak_rss_mb"] = last.peakMb;
  state.counters["session_s"] = SessionEnd(s.folder);
}

void BM_ProcessRace(benchmark::State &state) {
  Sample s("race");
  const int cars = 15;
  if (!s.ready || !s.SetRace("UserData/Headless/Headless.PLR", cars, nullptr))
    return state.SkipWithError("the sample content could not be laid out");
  Outcome o = RunIn(s.folder, HeadlessEnv(s), HeadlessRace());  // builds the height-tree cache
  for (auto _ : state) {
    o = RunIn(s.folder, HeadlessEnv(s), HeadlessRace());
    if (!o.ran || o.status != 0) return state.SkipWithError("ZEK did not finish the race");
  }
  const double session = SessionEnd(s.folder);
  if (session <= 0.0 || o.cpu <= 0.0) return state.SkipWithError("the trace gives no end of the session");
  state.counters["car_s_per_cpu_s"] = cars * session / o.cpu;
  state.counters["cpu_s"] = o.cpu;
  state.counters["wall_s"] = o.wall;
  state.counters["session_s"] = session;
  state.counters["peak_rss_mb"] = o.peakMb;
}

// A private X server of the given screen size; its display number, or -1 (and pid 0).
int StartXvfb(int width, int height, pid_t *server) {
  *server = 0;
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const std::string fd = std::to_string(fds[1]);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    close(fds[0]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", (char *)nullptr);
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  struct pollfd p = {fds[0], POLLIN, 0};
  while (pid > 0 && number.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
    char buf[16];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, size_t(n));
  }
  close(fds[0]);
  if (pid > 0) *server = pid;
  return number.empty() ? -1 : atoi(number.c_str());
}

void StopServer(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// The environment of a windowed run on the private display: the software renderer on two
// threads, no sound device and no session bus, the sample's own runtime folders.
std::vector<std::string> WindowEnv(const Sample &s, int display) {
  return {"DISPLAY=:" + std::to_string(display), "SDL_VIDEODRIVER=x11",
          "SDL_AUDIODRIVER=dummy", "LP_NUM_THREADS=2",
          "XDG_RUNTIME_DIR=" + (s.folder / "xdg").string(),
          "XDG_DATA_HOME=" + (s.folder / "xdg").string(),
          "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zek-bench-bus",
          "ASAN_OPTIONS=detect_leaks=0"};
}

void BM_WindowFrame(benchmark::State &state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  Sample s("frame");
  if (!s.ready) return state.SkipWithError("the sample content could not be laid out");
  pid_t server = 0;
  const int display = StartXvfb(width, height, &server);
  if (display < 0) {
    StopServer(server);
    return state.SkipWithError("no display: Xvfb could not be started");
  }
  const std::vector<std::string> env = WindowEnv(s, display);
  // The screen's one mode is the window's size.
  const int few = 40, many = 240;
  // A first short run builds the height-tree cache, which the measured runs then read.
  Outcome a = RunIn(s.folder, env, {Program(), "config=Windowed.ini", "skipoptions", "noPlayer", "seed=1", "frames=2"});
  Outcome b;
  for (auto _ : state) {
    a = RunIn(s.folder, env, {Program(), "config=Windowed.ini", "skipoptions", "noPlayer", "seed=1",
                              "frames=" + std::to_string(few), "trace=2"});
    b = RunIn(s.folder, env, {Program(), "config=Windowed.ini", "skipoptions", "noPlayer", "seed=1",
                              "frames=" + std::to_string(many), "trace=2"});
  }
  StopServer(server);
  const std::string log = ReadWhole(s.folder / "UserData/Log/trace.txt");
  if (!a.ran || !b.ran || a.status != 0 || b.status != 0 ||
      log.find("Session over after " + std::to_string(many) + " frames") == std::string::npos)
    return state.SkipWithError("the race did not run its frames in a window (no OpenGL on the display?)");
  const double frames = many - few, wall = b.wall - a.wall, cpu = b.cpu - a.cpu;
  if (wall <= 0.0 || cpu <= 0.0) return state.SkipWithError("the longer run took no longer");
  state.counters["fps"] = frames / wall;
  state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / frames;
  state.counters["peak_rss_mb"] = b.peakMb;
}

void BM_WindowPeak(benchmark::State &state) {
  const int cars = int(state.range(0));
  Sample s("peak");
  if (!s.ready || !s.SetRace("UserData/Windowed/Windowed.PLR", cars, nullptr))
    return state.SkipWithError("the sample content could not be laid out");
  pid_t server = 0;
  const int display = StartXvfb(1280, 720, &server);
  if (display < 0) {
    StopServer(server);
    return state.SkipWithError("no display: Xvfb could not be started");
  }
  const std::vector<std::string> env = WindowEnv(s, display);
  const std::vector<std::string> args = {Program(), "config=Windowed.ini", "skipoptions", "noPlayer", "seed=1",
                                         "frames=700", "trace=2"};
  Outcome fresh, cached;
  for (auto _ : state) {
    fresh = RunIn(s.folder, env, args);
    cached = RunIn(s.folder, env, args);
  }
  StopServer(server);
  const std::string log = ReadWhole(s.folder / "UserData/Log/trace.txt");
  if (!fresh.ran || !cached.ran || fresh.status != 0 || cached.status != 0 ||
      log.find("Session over after 700 frames") == std::string::npos)
    return state.SkipWithError("the race did not run its frames in a window (no OpenGL on the display?)");
  state.counters["peak_rss_mb_fresh"] = fresh.peakMb;
  state.counters["peak_rss_mb_cached"] = cached.peakMb;
}

BENCHMARK(BM_ProcessStartUp)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ProcessRace)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WindowFrame)->Args({1280, 720})->Args({640, 360})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WindowPeak)->Arg(1)->Arg(8)->Arg(15)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// How much of a processor core an idle dedicated server takes: ZEKDedicated hosts the sample
// content's event with nobody connected, and its user and system time over 10 s of wall time
// are read from the kernel. The goal is below 1 %: with nobody connected the server runs no
// ticks, it only looks at the network and its console now and then.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// User plus system time of the process in clock ticks; -1 when it is gone.
long long CpuTicks(int pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = atoll(field.c_str());
    if (i == 15) stime = atoll(field.c_str());
  }
  return utime + stime;
}

void BM_IdleServerCoreShare(benchmark::State &state) {
  const fs::path folder = fs::temp_directory_path() / ("zek_dsidle_" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(folder, ec);
  // Copied with the files' times, so that the server's height caches stay newer than the track.
  const std::string copy = "mkdir -p '" + folder.string() + "' && cp -a '" ZEK_DATA_DIR "/.' '" + folder.string() + "/'";
  if (system(copy.c_str()) != 0) {
    state.SkipWithError("no sample data");
    return;
  }
  std::ofstream(folder / "UserData/DedicatedServer.ini")
      << "[SETTINGS]\nConnectionType=4\nMaxPlayers=8\nRaceName=\"Idle Server\"\n\n[TRACKS]\nGPNuerburgring\n";
  const std::string dir = folder.string();
  const std::string start = "cd '" + dir + "' && (SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + dir +
                            "/xdg' XDG_RUNTIME_DIR='" + dir + "' '" ZEKDEDICATED_PATH
                            "' config=Headless.ini +auto trace=1 </dev/null >out.txt 2>err.txt & echo $! > pid)";
  if (system(start.c_str()) != 0) {
    state.SkipWithError("the server did not start");
    return;
  }
  const int pid = atoi(ReadText(dir + "/pid").c_str());
  bool loaded = false;
  for (int i = 0; i < 1200 && !loaded; ++i) {
    loaded = ReadText(dir + "/out.txt").find("event loaded") != std::string::npos;
    if (!loaded) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  double share = -1.0;
  for (auto _ : state) {
    if (!loaded) {
      state.SkipWithError("the server loaded no event");
      break;
    }
    // A second to settle, then ten measured.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long long before = CpuTicks(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long long after = CpuTicks(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (before < 0 || after < 0) {
      state.SkipWithError("the server ended");
      break;
    }
    share = 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / wall;
  }
  if (pid > 0) kill(pid, SIGTERM);
  for (int i = 0; i < 300 && pid > 0 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  state.counters["core_share_pct"] = share;
  fs::remove_all(folder, ec);
}

}  // namespace

BENCHMARK(BM_IdleServerCoreShare)->Iterations(1)->Unit(benchmark::kSecond);

// Running the built programs as children for a multiplayer race on loopback: each child works
// in a folder of its own (a copy of the sample content, its own data and runtime folders, so
// that the single-instance lock of one copy does not stop the next), with its output in files
// there, an optional console on a named pipe, and its processor time from the kernel when it
// ends. Shared by the race test and the race benchmark; no test framework in here.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys_public.h"
#include "tests/test_files.h"

extern char **environ;

namespace programrun {

// One program started in its folder. Standard output and error go to stdout.txt and stderr.txt
// there; with a console its standard input is the named pipe "in" there, held open here.
class Child {
public:
  std::string dir;
  pid_t pid = -1;
  int status = 0;
  bool ended = false;
  struct rusage usage {};
  int console = -1;

  Child() = default;
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;
  ~Child() {
    Kill();
    if (console >= 0) close(console);
  }

  bool Start(const std::string &folder, const std::vector<std::string> &words, bool withConsole) {
    dir = folder;
    if (withConsole) {
      const std::string pipe = dir + "/in";
      unlink(pipe.c_str());
      if (mkfifo(pipe.c_str(), 0600) != 0) return false;
      // Read and write, so that neither end waits for the other and the program never sees
      // the end of its input while the test runs.
      console = open(pipe.c_str(), O_RDWR | O_CLOEXEC);
      if (console < 0) return false;
    }
    // Everything the child needs is made before the fork.
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("XDG_DATA_HOME=", 0) == 0 || v.rfind("XDG_RUNTIME_DIR=", 0) == 0 || v.rfind("SDL_VIDEODRIVER=", 0) == 0 ||
          v.rfind("SDL_AUDIODRIVER=", 0) == 0)
        continue;
      env.push_back(v);
    }
    env.push_back("XDG_DATA_HOME=" + dir + "/xdg");
    env.push_back("XDG_RUNTIME_DIR=" + dir);
    env.push_back("SDL_VIDEODRIVER=dummy");
    env.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char *> envp, argv;
    for (std::string &v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = words;
    for (std::string &w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string in = withConsole ? dir + "/in" : "/dev/null";
    const std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      const int i = open(in.c_str(), O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (i < 0 || o < 0 || e < 0 || !Sys_ChangeFolder(dir.c_str())) _exit(127);
      dup2(i, 0);
      dup2(o, 1);
      dup2(e, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    return true;
  }

  bool Type(const std::string &line) {
    const std::string text = line + "\n";
    return console >= 0 && write(console, text.data(), text.size()) == ssize_t(text.size());
  }

  void Signal(int sig) {
    if (pid > 0 && !ended) kill(pid, sig);
  }

  // True once the program has ended (its status and processor time kept); false after `seconds`.
  bool Wait(double seconds) {
    if (pid <= 0) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ended) {
      const pid_t r = wait4(pid, &status, WNOHANG, &usage);
      if (r == pid) {
        ended = true;
        break;
      }
      if (r < 0 || std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Ends a program still running, by its id, and collects it.
  void Kill() {
    if (pid <= 0 || ended) return;
    kill(pid, SIGKILL);
    Wait(10.0);
  }

  // The exit code; -1 while running or when it ended by a signal.
  int ExitCode() const { return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
  double CpuSeconds() const {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  }
  // The processor seconds so far of a running program (user and system, from /proc).
  double RunningCpuSeconds() const {
    const std::string stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1.0;
    unsigned long utime = 0, stime = 0;
    // Fields after the name: state is the 3rd field, utime the 14th and stime the 15th.
    if (sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
      return -1.0;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  }
  // Resident memory of a running program in megabytes.
  double ResidentMegabytes() const {
    const std::string status = ReadFileText("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1.0 : atof(status.c_str() + at + 6) / 1024.0;
  }
};

// How many times the text stands in the file.
inline int CountIn(const std::string &file, const std::string &text) {
  const std::string all = ReadFileText(file);
  int n = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

// Waits until the file holds the text (`times` times); false after `seconds`.
inline bool WaitForText(const std::string &file, const std::string &text, double seconds, int times = 1) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (CountIn(file, text) >= times) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The last lines of a file.
inline std::string LastLines(const std::string &file, int count) {
  const std::string all = ReadFileText(file);
  size_t at = all.size();
  for (int n = 0; n <= count && at != std::string::npos && at > 0; ++n) at = all.rfind('\n', at - 1);
  return at == std::string::npos ? all : all.substr(at + 1);
}

// True when nothing listens on the port over UDP or TCP at this moment.
inline bool PortFree(int port, int type) {
  const int s = socket(AF_INET, type, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool ok = bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// A host port whose neighbours the server also takes are free now: UDP at the port and the one
// after it (the browser's answers), TCP 50 above. 0 when none was found.
inline int FreeHostPort() {
  std::mt19937 pick(unsigned(getpid()) ^ unsigned(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int tries = 0; tries < 200; ++tries) {
    const int port = 20000 + int(pick() % 30000u);
    if (PortFree(port, SOCK_DGRAM) && PortFree(port + 1, SOCK_DGRAM) && PortFree(port + 50, SOCK_STREAM)) return port;
  }
  return 0;
}

// Copies the sample content with modification times kept (the server's height caches must stay
// newer than the track).
inline bool CopyContent(const std::string &from, const std::string &to) {
  const std::string line = "mkdir -p '" + to + "' && cp -a '" + from + "/.' '" + to + "/'";
  const int status = system(line.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The headless profile's line key="..." takes the value.
inline bool SetProfileValue(const std::string &content, const std::string &key, const std::string &value) {
  const std::string path = content + "/UserData/Headless/Headless.PLR";
  std::string text = ReadFileText(path);
  const size_t at = text.find("\n" + key + "=\"");
  if (at == std::string::npos) return false;
  const size_t open = at + key.size() + 2, close = text.find('"', open + 1);
  if (close == std::string::npos) return false;
  text.replace(open + 1, close - open - 1, value);
  return WriteFileText(path, text);
}

// The race server's settings: two laps on the first sample layout, duplicate cars allowed.
inline std::string ServerSettings(bool allowAiControl) {
  return std::string("[SETTINGS]\nConnectionType=4\nMaxPlayers=16\nRaceName=\"E2E Server\"\nAllowDupVehicles=1\n") +
         "AllowAIControl=" + (allowAiControl ? "1" : "0") +
         "\nSessionRace=1\nSessionRaceLaps=2\nSessionRaceMins=0\nRaceStart=0\nSkipFormation=1\n\n[TRACKS]\nGPNuerburgring\n";
}

// The lap time the computer driver's speed plan gives the sample car on the sample track (run
// in a content folder); 0 when the tool says nothing usable.
inline double EstimatedLapTime(const std::string &zektool, const std::string &content) {
  const std::string out = content + "/speeds.txt";
  const std::string line = "cd '" + content + "' && '" + zektool +
                           "' aiw speeds GameData/Locations/Nuerburgring/GPNuerburgring.TRK GameData/shared/ZEK_Q9.HDC >'" +
                           out + "' 2>/dev/null";
  if (system(line.c_str()) != 0) return 0.0;
  std::smatch m;
  const std::string text = ReadFileText(out);
  unlink(out.c_str());
  if (!std::regex_search(text, m, std::regex("Estimated lap time: ([0-9.]+)"))) return 0.0;
  return atof(m[1].str().c_str());
}

// "Network totals: S bytes sent, R bytes received in T s" of a trace: R / T, or -1 when none.
inline double ReceivedPerSecond(const std::string &trace, double *seconds = nullptr) {
  std::smatch m;
  const std::string text = ReadFileText(trace);
  if (!std::regex_search(text, m, std::regex("Network totals: ([0-9]+) bytes sent, ([0-9]+) bytes received in ([0-9.]+) s")))
    return -1.0;
  const double t = atof(m[3].str().c_str());
  if (seconds) *seconds = t;
  return t > 0.0 ? atof(m[2].str().c_str()) / t : -1.0;
}

}  // namespace programrun

// A private X server for the tests that need a real display (windows, focus, OpenGL): Xvfb on
// a display number of its own, started by the test and stopped at its end, and the helpers to
// run this test program again as a second process on it.
#pragma once
#include <errno.h>
#include <stdio.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

// Sets an environment variable (null: removes it) for the life of the object.
struct ScopedEnv {
  std::string name, saved;
  bool had;
  ScopedEnv(const char *n, const char *value) : name(n) {
    const char *old = getenv(n);
    had = old != nullptr;
    if (had) saved = old;
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  ~ScopedEnv() {
    if (had) setenv(name.c_str(), saved.c_str(), 1);
    else unsetenv(name.c_str());
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;
};

// The program of that name along PATH; empty when there is none.
inline std::string FindProgram(const char *name) {
  const char *path = getenv("PATH");
  std::string all = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string candidate = all.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Runs a program and waits; its exit status, or -1. A program still running after
// limitSeconds is killed (-1, with a line on standard error): a hung display or OpenGL context
// fails the test in minutes rather than holding the whole batch.
inline int RunAndWait(const std::vector<std::string> &args, int limitSeconds = 300) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  for (long waited = 0;; waited += 20) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (waited >= limitSeconds * 1000L) {
      fprintf(stderr, "%s: still running after %d s, killed\n", argv[0], limitSeconds);
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
      return -1;
    }
    usleep(20000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// This test program, for running it again in another role.
inline std::string SelfPath() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "";
  self[n] = 0;
  return self;
}

// A private X server on a display number it picks itself.
struct Xvfb {
  pid_t pid = 0;
  int display = -1;

  // screen: "WIDTHxHEIGHTxDEPTH".
  bool Start(const std::string &program, const char *screen = "1024x768x24") {
    int fds[2];
    if (pipe(fds) != 0) return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    const char *argv[] = {program.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen,
                          "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid = 0;
      close(fds[0]);
      return false;
    }
    // The server writes its display number once it accepts clients.
    // A signal that an earlier test left armed (an interval timer) only interrupts the wait; a
    // loaded machine may take a while to start the server, so the wait has a whole minute.
    std::string number;
    struct pollfd p = {fds[0], POLLIN, 0};
    const time_t deadline = time(nullptr) + 60;
    while (number.find('\n') == std::string::npos && time(nullptr) < deadline) {
      const int ready = poll(&p, 1, 1000);
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) continue;
      char buf[16];
      const ssize_t n = read(fds[0], buf, sizeof(buf));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      number.append(buf, size_t(n));
    }
    close(fds[0]);
    if (number.empty()) return false;
    display = atoi(number.c_str());
    return true;
  }

  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; i++) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = 0;
        return;
      }
      usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = 0;
  }

  // The leak checker's options for such a program (see Environment below).
  static std::string LeakOptions(const char *fixtures) {
    return std::string("suppressions=") + fixtures + "/lsan_x11.supp:print_suppressions=0:intercept_tls_get_addr=0";
  }

  // The same environment as words before a program's name on a shell line.
  std::string ProgramEnv(const char *fixtures) const {
    return "DISPLAY=:" + std::to_string(display) +
           " SDL_VIDEODRIVER=x11 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zek-test-bus LSAN_OPTIONS=" +
           LeakOptions(fixtures);
  }

  // The environment of a program that should use this server (and only it) through SDL, with
  // the leak suppressions of the desktop and OpenGL libraries. Held while the object lives.
  // The leak checker does not follow the dynamic thread-local blocks of the OpenGL driver's
  // threads (intercept_tls_get_addr=0): with this C library its record of them can hold a
  // bogus range, and scanning it crashes the checker at exit. Only the driver's own modules
  // have such blocks, and what they keep is suppressed anyway.
  struct Environment {
    std::string displayName, lsan;
    ScopedEnv d, v, l, b;
    Environment(int number, const char *fixtures)
        : displayName(":" + std::to_string(number)),
          lsan(LeakOptions(fixtures)),
          d("DISPLAY", displayName.c_str()), v("SDL_VIDEODRIVER", "x11"), l("LSAN_OPTIONS", lsan.c_str()),
          // No session bus: the video library's screen-saver calls then fail at once instead
          // of trying to launch one.
          b("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zek-test-bus") {}
  };
};

// True when the tests run in continuous integration, where a missing X server or OpenGL is a
// failure rather than a reason to skip.
inline bool RunningInCI() {
  const char *ci = getenv("CI");
  return ci && *ci && ci[0] != '0';
}

// ---------------------------------------------------------------------------------------------
// Scenarios: checks that run in a second process of this test program on the private server,
// so that what the desktop and OpenGL libraries keep to the end of a process is allowed for
// there (by the suppression file) and nowhere else.
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

typedef void (*XvfbScenarioFn)();
inline std::vector<std::pair<std::string, XvfbScenarioFn>> &XvfbScenarioList() {
  static std::vector<std::pair<std::string, XvfbScenarioFn>> list;
  return list;
}
struct XvfbScenarioRegistration {
  XvfbScenarioRegistration(const char *name, XvfbScenarioFn fn) { XvfbScenarioList().push_back({name, fn}); }
};
// Defines a scenario function registered under its name.
#define XVFB_SCENARIO(name)                                                   \
  static void name();                                                         \
  static const XvfbScenarioRegistration name##Registration(#name, name);      \
  static void name()

enum { XVFB_SCENARIO_SKIPPED = 77 };

// Ends a scenario that cannot run here (no OpenGL on the server, say).
[[noreturn]] inline void XvfbScenarioSkip(const char *why) {
  fprintf(stderr, "scenario skipped: %s\n", why);
  fflush(stderr);
  _exit(XVFB_SCENARIO_SKIPPED);
}

// Plays the scenario this process was started for, before any test runs, and ends with 0 when
// every check in it held.
class XvfbScenarioRunner : public ::testing::Environment {
public:
  void SetUp() override {
    const char *role = getenv("ZEK_XVFB_SCENARIO");
    if (!role) return;
    for (const auto &s : XvfbScenarioList())
      if (s.first == role) {
        s.second();
        const bool failed = ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed();
        fflush(stdout);
        exit(failed ? 1 : 0);
      }
    fprintf(stderr, "unknown scenario %s\n", role);
    exit(2);
  }
};
inline ::testing::Environment *const xvfbScenarioRunner =
    ::testing::AddGlobalTestEnvironment(new XvfbScenarioRunner);

// A test suite whose tests run scenarios on one private server, started for the suite.
class XvfbSuite : public ::testing::Test {
protected:
  static Xvfb &Server() {
    static Xvfb server;
    return server;
  }
  static void StartServer(const char *screen) {
    const std::string program = FindProgram("Xvfb");
    if (!program.empty()) Server().Start(program, screen);
  }
  static void StopServer() { Server().Stop(); }

  // Runs the scenario on the server; a scenario that cannot run here skips the test, or
  // fails it in continuous integration.
  void RunScenario(const char *name) {
    if (Server().display < 0) {
      if (RunningInCI()) FAIL() << "no private X server (Xvfb) to run " << name << " on";
      GTEST_SKIP() << "Xvfb is not installed or did not start";
    }
    Xvfb::Environment env(Server().display, ZEK_FIXTURES);
    ScopedEnv role("ZEK_XVFB_SCENARIO", name);
    const int status = RunAndWait({SelfPath()});
    if (status == XVFB_SCENARIO_SKIPPED) {
      if (RunningInCI()) FAIL() << name << ": no OpenGL context on the X server";
      GTEST_SKIP() << name << ": no OpenGL context on the X server";
    }
    EXPECT_EQ(status, 0) << name;
  }
};

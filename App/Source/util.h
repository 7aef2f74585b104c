// The trace log: the program's one diagnostic log, "trace.txt" in the log folder, written only
// when the command line asks for it with "trace=N".
#pragma once
#include <cstdio>

namespace ktrn {

class Trace {
public:
  int level;   // 0 or below: off
  FILE *file;  // open while level > 0

  void ParseCommandLine(const char *commandLine);
  void Open();
  // True when a message of messageLevel is to be written; then the prefix is already written.
  bool Begin(int messageLevel, const char *sourcePath, int line);
  void Printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void Close();
};

extern Trace trace;

}  // namespace ktrn

// Every trace site: the message is formatted only when its level is on.
#define TRACE(lvl, ...)                                         \
  do {                                                          \
    if (::ktrn::trace.Begin((lvl), __FILE__, __LINE__))         \
      ::ktrn::trace.Printf(__VA_ARGS__);                        \
  } while (0)

// The trace log.
#pragma once
#include <cstdio>

namespace ktrn {

// The program's one diagnostic log: "trace.txt" in the log folder, written only when the
// command line asks for it with "trace=N". Level 1 is for errors, level 2 for the program's
// course ("Entered Game::Init()"). Zero-initialised: tracing is off until switched on.
class Trace {
public:
  int level;   // 0 or below: off; above 0 only while file is open
  FILE *file;
  // Messages raised before the log is opened (while the configuration is read, before the
  // command line has said whether to trace at all) are kept here, each as its level byte and
  // its text, and written when the log opens. Kept until ParseCommandLine, Open or Close has
  // run; what does not fit is counted.
  bool earlyDone;
  char early[8192];
  int earlyUsed;
  int earlyDropped;

  void ParseCommandLine(const char *commandLine);  // "trace=%d", case-sensitive
  void Open();                                     // creates the log folder and the file
  // True when a message of messageLevel is to be written; the prefix for the source file and
  // line is then ready, and Printf writes it together with the message.
  bool Begin(int messageLevel, const char *sourcePath, int line);
  void Printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void Close();
};

// The one log. It has no destructor: the program closes it at its place in the order its
// globals go (shell/globals.cpp), so the globals built after it may still write as they go.
extern Trace trace;

// The log folder of this program (the server keeps its files apart from the game's): the
// program names it through SetTraceFolderSource; until then the working folder.
const char *TraceFolder();
void SetTraceFolderSource(const char *(*source)());

}  // namespace ktrn

// Every trace site: the message is formatted only when its level is on.
#define TRACE(lvl, ...)                                 \
  do {                                                  \
    if (::ktrn::trace.Begin((lvl), __FILE__, __LINE__)) \
      ::ktrn::trace.Printf(__VA_ARGS__);                \
  } while (0)

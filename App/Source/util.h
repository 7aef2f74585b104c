// The trace log and the track sectors.
#pragma once
#include <cstdio>

namespace ktrn {

// ---- Trace log ----------------------------------------------------------------------------
// The program's one diagnostic log: "trace.txt" in the log folder, written only when the
// command line asks for it with "trace=N". Level 1 is for errors, level 2 for the program's
// course ("Entered Game::Init()"). Zero-initialised: tracing is off until switched on.
class Trace {
public:
  int level;   // 0 or below: off; above 0 only while file is open
  FILE *file;

  ~Trace();  // closes the file when one is open

  void ParseCommandLine(const char *commandLine);  // "trace=%d", case-sensitive
  void Open();                                     // creates the log folder and the file
  // True when a message of messageLevel is to be written; the prefix for the source file and
  // line is then ready, and Printf writes it together with the message.
  bool Begin(int messageLevel, const char *sourcePath, int line);
  void Printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void Close();
};

extern Trace trace;  // defined in globals.cpp (build order of the globals)

// The log folder of this program (the server keeps its files apart from the game's).
const char *TraceFolder();

// ---- Track sectors ------------------------------------------------------------------------
// For each of the three timing sectors, the first and last marshal post inside it (by lap
// distance), so the steward can show a flag per sector. Sector 1 runs from the line to the
// first split, sector 2 to the second split, sector 0 from there to the line.
class TrackSectors {
public:
  int first[3];   // marshal post index, -1 when the sector has none
  int last[3];
  float start[3];  // lap distances in metres
  float end[3];

  void Compute();  // from the steward's marshal posts and the AI database's splits
  // The same from given values: distances[j] is marshal post j's lap distance.
  void Compute(float lapLength, float split1, float split2, const float *distances, int count);
  int GetFirst(int sector) const { return first[sector]; }
  int GetLast(int sector) const { return last[sector]; }
};

extern TrackSectors trackSectors;  // defined in globals.cpp

}  // namespace ktrn

// Every trace site: the message is formatted only when its level is on.
#define TRACE(lvl, ...)                                 \
  do {                                                  \
    if (::ktrn::trace.Begin((lvl), __FILE__, __LINE__)) \
      ::ktrn::trace.Printf(__VA_ARGS__);                \
  } while (0)

// Results files: what the steward writes at the end of a session, and a reader that checks a
// results file's layout the way an outside tool reads it.
#pragma once
#include <string>
#include <vector>

namespace ktrn {

// One "Lap=" line of a slot: the lap's index, the session time it began at (-1 for the first
// lap) and its time in seconds.
struct ResultsLap {
  int index = 0;
  double start = 0.0;
  double seconds = 0.0;
};

// One "[SlotNNN]" section as read back.
struct ResultsSlot {
  int slot = -1;
  std::string driver;
  std::string vehicleNumber;
  std::string laps;
  std::string bestLap;     // as written; empty without
  std::string raceTime;    // "h:mm:ss.sss", "DQ" or "DNF"
  std::string reason;      // with "DNF"
  int lapLines = 0;
  std::vector<ResultsLap> lapList;  // the "Lap=" lines in file order
  double raceSeconds = -1.0;        // a finish time in seconds; below 0 without one
};

class ResultsReader {
public:
  std::vector<ResultsSlot> slots;
  int errorLine = 0;      // 1-based line of the first layout fault; 0 none
  std::string errorText;  // that line, control characters shown as '?'
  std::string failReason; // why reading failed: "layout", "cut" (the file ends too soon), or the file's fault
  bool cut = false;       // the file ends before its last car's section is complete; errorLine is its last line

  // Reads the whole text: true when it keeps the results layout to its "[END]". A live file
  // has no end marker: it is whole when its last car's section is.
  bool Parse(const std::string &text, bool live = false);
  // Reads a regular file (a FIFO or a device is refused at once); a name holding "_Live_" is a
  // live file.
  bool ReadFile(const char *path);
};

// Text for a results line: control characters (below 32 and 127) dropped, at most size - 1
// characters kept.
void CleanResultsText(const char *text, char *out, size_t size);

}  // namespace ktrn

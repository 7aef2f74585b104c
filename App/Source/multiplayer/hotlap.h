// The hot-lap recorder and its ghost car.
#pragma once
#include <cstddef>

#include "multiplayer/replaytape.h"
#include "shell/gametypes.h"

namespace ktrn {

struct PackedRecord;

enum HotLapMode { HOTLAP_NO_GHOST = 0, HOTLAP_GHOST = 2 };

class HotLap {
public:
  int mode = HOTLAP_NO_GHOST;
  bool ghostFromFile = false;
  ReplayTape ghostTape{TAPE_GHOST};

  GRes Init();
  GRes Restart(int mode);
  void UpdatePlayback();
  void RecordFrame();
  // The vehicle-state record of a slot at the tape's present playback time and that time;
  // false when the tape holds none.
  bool GetVehicleRecord(int slotIndex, PackedRecord &record, float *time);
  GRes Post();

  // The lap block of a ghost file, read with the strict reader (every text terminated); false
  // when the file does not open or is not a ghost.
  static bool ReadGhostInfo(const char *path, HotLapInfo &out);
  // The ghost file was recorded on the current track (its title byte for byte).
  static bool GhostMatchesTrack(const char *path);
  // A track's ghost folder name: the text title-cased, translated and made one name component
  // (never a path of its own); false when it does not fit.
  static bool GhostFolderName(const char *text, char *out, size_t size);
  // Whether a raceline point is appended for the new values after the last point (and the one
  // before it, when there is one). offMarkedSurface: a wheel touching the ground stands on a
  // surface that does not take the line.
  static bool NeedsRacelinePoint(const RacelinePoint &last, const RacelinePoint *before, const RacelinePoint &now,
                                 bool offMarkedSurface);
};

extern HotLap hotLap;  // defined in globals.cpp (build order of the globals)

// A time-trial session, or the viewing of a replay recorded in one.
bool IsHotLapSession();
// In a hot-lap session: slot n holds a ghost car that is hidden.
bool IsHotLapGhostSlot(int n);

}  // namespace ktrn

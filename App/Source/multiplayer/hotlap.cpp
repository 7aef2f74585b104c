#include "multiplayer/hotlap.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/datafile.h"
#include "engine/filehelp.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/replay.h"
#include "shell/trace.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

constexpr float kRacelineSpacing = 2500.0f;        // squared metres between points on a straight
constexpr float kRacelinePedalStep = 0.1f;
constexpr float kRacelineHeadingStep = 0.05235987755982988f;  // 3 degrees
constexpr float kRacelineGradientStep = 0.0017453292780017621f;

bool IsTimeTrial() { return playerFile.settingsType.value == GAMETYPE_TIMETRIAL; }

// The ghost file's header read strictly, not held against the current track.
bool ReadGhost(const char *path, ReplayTape &tape) {
  DataFile file;
  if (!path || !file.OpenRead(path, 0)) return false;
  tape.checkGhostTrack = false;
  return tape.ReadHeader(file) && !file.ReadFailed();
}

}  // namespace

bool IsHotLapSession() {
  const int type = playerFile.settingsType.value;
  return type == GAMETYPE_TIMETRIAL || (type == GAMETYPE_REPLAY && replay.mode == REPLAY_VIEWING &&
                                        replay.tape.gameType == GAMETYPE_TIMETRIAL);
}

bool IsHotLapGhostSlot(int n) {
  if (!IsHotLapSession() || n < 0 || n >= SLOT_COUNT) return false;
  return slots[n].vehicle.ghost != 0 && !(slots[n].flags & SLOT_VISIBLE);
}

GRes HotLap::Init() {
  TRACE(2, "Entered HotLap::Init()");
  if (!IsTimeTrial()) return 0;
  mode = HOTLAP_NO_GHOST;
  return 0;
}

GRes HotLap::Restart(int) {
  TRACE(2, "Entered HotLap::Restart()");
  return 0;
}

void HotLap::UpdatePlayback() {
  if (!IsTimeTrial() || mode != HOTLAP_GHOST) return;
  ghostTape.Advance();
  ghostTape.Refresh();
}

void HotLap::RecordFrame() {}

GRes HotLap::Post() {
  TRACE(2, "Entered HotLap::Post()");
  if (!IsTimeTrial()) return 0;
  ghostTape.Close(false, nullptr);
  mode = HOTLAP_NO_GHOST;
  ghostFromFile = false;
  return 0;
}

bool HotLap::GetVehicleRecord(int slotIndex, PackedRecord &record, float *time) {
  if (mode != HOTLAP_GHOST) return false;
  if (time) *time = ghostTape.currentTime;
  return ghostTape.GetVehicleState(slotIndex, record, kTapeNow);
}

bool HotLap::ReadGhostInfo(const char *path, HotLapInfo &out) {
  ReplayTape tape(TAPE_GHOST);
  if (!ReadGhost(path, tape)) return false;
  out = tape.hotLap;
  out.vehicle[sizeof out.vehicle - 1] = 0;
  out.number[sizeof out.number - 1] = 0;
  out.second[sizeof out.second - 1] = 0;
  out.driver[sizeof out.driver - 1] = 0;
  return true;
}

bool HotLap::GhostMatchesTrack(const char *path) {
  ReplayTape tape(TAPE_GHOST);
  if (!ReadGhost(path, tape)) return false;
  return strcmp(tape.trackTitle.Get(), ReplayFileTitle(playerFile.trackFile.value.Get())) == 0;
}

bool HotLap::GhostFolderName(const char *text, char *out, size_t size) {
  if (!out || !size) return false;
  out[0] = 0;
  char titled[256];
  SafeCopy(titled, text ? text : "");
  bool afterLetter = false;
  for (char *c = titled; *c; ++c) {
    const bool letter = std::isalpha(static_cast<unsigned char>(*c)) != 0;
    if (letter) *c = char(afterLetter ? std::tolower(static_cast<unsigned char>(*c)) : std::toupper(static_cast<unsigned char>(*c)));
    afterLetter = letter;
  }
  // A database value or a translation may hold separators or "..": one component only.
  char component[1024];
  if (!EscapeFileName(dictionary.Translate(titled), component, sizeof component)) return false;
  FlattenFileName(component);
  if (strlen(component) > 255) component[255] = 0;
  if (!component[0] || strlen(component) >= size) return false;
  SafeCopy(out, component, size - 1);
  return true;
}

bool HotLap::NeedsRacelinePoint(const RacelinePoint &last, const RacelinePoint *before, const RacelinePoint &now,
                                bool offMarkedSurface) {
  if (std::fabs(now.throttle - last.throttle) >= kRacelinePedalStep || std::fabs(now.brake - last.brake) >= kRacelinePedalStep ||
      std::fabs(now.heading - last.heading) >= kRacelineHeadingStep)
    return true;
  const float dx = now.x - last.x, dy = now.y - last.y, dz = now.z - last.z;
  const float squared = dx * dx + dy * dy + dz * dz;
  if (squared >= kRacelineSpacing) return true;
  if (!before || squared < 1.0f) return false;
  if (offMarkedSurface) return false;
  const float l = std::hypot(last.x - before->x, last.z - before->z);
  if (l == 0.0f) return false;
  const float h = std::hypot(now.x - before->x, now.z - before->z);
  if (h == 0.0f) return false;
  return std::fabs((last.y - before->y) / l - (now.y - before->y) / h) >= kRacelineGradientStep;
}

}  // namespace ktrn

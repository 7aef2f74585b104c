// Replay and ghost files as the replay tape reads them: the header with its driver periods,
// bookmarks and ghost sections, the frame index, then every record of every indexed frame as
// playback reads it; then the file viewed, its time moved and its transport commanded by
// values taken from the input's last bytes, and its lap block read as the ghost list reads it.
// The first byte chooses the tape's kind; the rest is the file.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/datafile.h"
#include "fuzz/fuzz_common.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/hotlap.h"
#include "multiplayer/replaytape.h"
#include "records/packedstate.h"

using namespace ktrn;

void Fuzz_Prepare() { playerFile.trackFile.value.Assign("GameData\\Locations\\Fuzz\\Fuzz.TRK"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] & 1 ? TAPE_GHOST : TAPE_REPLAY;
  if (!Fuzz_WriteFile("input.vcr", data + 1, size - 1)) Fuzz_Fail("cannot write the input");
  static ReplayTape replayTape(TAPE_REPLAY), ghostTape(TAPE_GHOST);
  ReplayTape &tape = kind == TAPE_GHOST ? ghostTape : replayTape;
  tape.checkGhostTrack = (data[0] & 2) == 0;
  DataFile file;
  if (!file.OpenRead("input.vcr", 0)) return 0;
  int error = READ_OK;
  if (!tape.ReadHeader(file, &error)) {
    if (error == READ_OK) Fuzz_Fail("a refused file without a reason");
    if (tape.indexCount || tape.indexHead) Fuzz_Fail("a refused file left frames");
    return 0;
  }
  if (strlen(tape.trackTitle.Get()) > REPLAY_NAME_MAX || strlen(tape.aiTitle.Get()) > REPLAY_NAME_MAX)
    Fuzz_Fail("a name longer than a writer writes");
  for (int s = 0; s < REPLAY_SLOTS; ++s)
    for (const ReplayDriverRecord *d = tape.drivers[s]; d; d = d->next) {
      if (d->GetSlot() != s) Fuzz_Fail("a driver period in another slot's list");
      if (strlen(d->activeName) > REPLAY_DRIVER_NAME_MAX || strlen(d->secondName) > REPLAY_DRIVER_NAME_MAX)
        Fuzz_Fail("a driver name past its field");
      if (strnlen(d->vehicleTitle, REPLAY_TITLE_BYTES) == REPLAY_TITLE_BYTES) Fuzz_Fail("a title without its end");
    }
  if (tape.raceline.size() > REPLAY_RACELINE_ROOM) Fuzz_Fail("a raceline past the ghost's room");
  if (uint32_t(tape.indexCount) > tape.framesWritten) Fuzz_Fail("more frames indexed than the file counts");
  int frames = 0;
  for (const ReplayIndexEntry *e = tape.indexHead; e; e = e->next, ++frames) {
    if (file.Seek(int(e->offset)) < 0 || file.Skip(6) < 0) Fuzz_Fail("an indexed frame cannot be reached");
    for (int r = 0; r < e->count; ++r) {
      PackedRecord record;
      if (!tape.ReadRecord(file, e->time, record)) Fuzz_Fail("a record of an indexed frame does not read");
      if (record.GetLength() > RECORD_PAYLOAD_MAX) Fuzz_Fail("a record past its payload");
      if (record.GetClass() == RECORD_STATE && record.GetType() == 0 && record.GetLength() != STATE_PAYLOAD_BYTES)
        Fuzz_Fail("a car state of another length");
      if (kind == TAPE_GHOST && record.GetOwner() != tape.ghostSlot) Fuzz_Fail("a ghost record outside its slot");
    }
  }
  if (frames != tape.indexCount) Fuzz_Fail("the index count differs from its entries");

  // A ghost's raceline drawn over flat ground: any point values, faded ends moved in place.
  if (kind == TAPE_GHOST && !tape.raceline.empty()) {
    std::vector<uint32_t> colours(tape.raceline.size());
    const size_t points = tape.raceline.size();
    HotLap::BuildRaceline(
        tape.raceline, [](float, float, float, float, float &h) { h = 0.0f; return true; }, colours.data(), nullptr,
        nullptr);
    if (tape.raceline.size() != points) Fuzz_Fail("drawing changed the raceline's length");
  }

  HotLapInfo info;
  if (HotLap::ReadGhostInfo("input.vcr", info) &&
      (strnlen(info.driver, sizeof info.driver) == sizeof info.driver ||
       strnlen(info.vehicle, sizeof info.vehicle) == sizeof info.vehicle ||
       strnlen(info.number, sizeof info.number) == sizeof info.number ||
       strnlen(info.second, sizeof info.second) == sizeof info.second))
    Fuzz_Fail("a ghost's text without its end");

  // Viewed: the time moved and the transport commanded by the input's last bytes.
  static ReplayTape replayView(TAPE_REPLAY), ghostView(TAPE_GHOST);
  ReplayTape &view = kind == TAPE_GHOST ? ghostView : replayView;
  view.checkGhostTrack = false;
  view.frameTimeOverride = 0.25f;
  if (!view.OpenForViewing("input.vcr", kind == TAPE_GHOST ? "?|view.tmp" : "view.tmp")) return 0;
  const uint8_t *choice = data + size;
  for (int step = 0; step < 8 && choice > data + 1; ++step) {
    const uint8_t c = *--choice;
    const float span = view.GetLength() > 0.0f ? view.GetLength() : 1.0f;
    const float t = view.GetStartTime() + span * (float(c) / 128.0f - 0.5f);
    switch (c & 3) {
      case 0: view.SetTime(t); break;
      case 1: view.Seek(t); break;
      case 2: view.Command(c % 14); break;
      default: view.Advance(); break;
    }
    if (view.seekCountdown > 0) {
      --view.seekCountdown;
      view.SetTime(view.seekTarget);
    }
    if (!std::isfinite(view.GetTime())) Fuzz_Fail("the time is no longer a number");
    view.GatherStates(view.GetTime());
    for (int s = 0; s < REPLAY_SLOTS; ++s) {
      PackedRecord state;
      view.GetVehicleState(s, state, kTapeNow);
    }
    float lo, hi;
    if (ReplayTape::EventWindow(view.previousTime, view.GetTime(), lo, hi)) {
      // Far from zero a float cannot hold the stretch exactly: allow the rounding of the window's end.
      if (hi - lo > 1.7f + 2.0f * std::fabs(hi) * FLT_EPSILON) Fuzz_Fail("more than the last stretch of events replayed");
      view.ForEachEvent(lo, hi, [](const PackedRecord &r, void *) {
        if (r.GetClass() == RECORD_STATE) Fuzz_Fail("a state among the events");
      }, nullptr);
    }
    if (view.GetBookmarkCount() > REPLAY_BOOKMARKS_MAX) Fuzz_Fail("more bookmarks than a file counts");
  }
  view.bookmarksChanged = false;
  view.Close(false, nullptr);
  return 0;
}

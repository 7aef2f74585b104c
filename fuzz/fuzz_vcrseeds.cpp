// Seeds of the replay-file fuzz target, written by the replay tape itself: a compressed replay
// with driver periods, bookmarks and frames of car states and events, the same plain, and a
// ghost with its lap block and raceline. Each seed's first byte chooses the tape's kind.
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/datafile.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/replaytape.h"
#include "records/packedstate.h"
#include "shell/config.h"
#include "shell/game.h"

using namespace ktrn;

namespace {

PackedRecord Seeded(int recordClass, int type, int length, int owner, float t) {
  PackedRecord r;
  memset(static_cast<void *>(&r), 0, sizeof r);
  r.header = PackedRecord::MakeHeader(recordClass, type, length, owner, SESSION_RACE, DELIVERY_NORMAL);
  r.value = t;
  for (int i = 0; i < length; ++i) r.payload[i] = uint8_t(i * 7 + owner);
  if (recordClass == RECORD_STATE && type == 0)
    for (int i = 0; i < 6; ++i) WriteFloat(r.payload + STATE_POSITION + 4 * i, float(i) + t);
  return r;
}

bool WriteTape(int kind, int preset, const char *name, char first) {
  const std::string file = std::string("vcr/") + name + ".tmp";
  {
    ReplayTape tape(kind);
    if (!tape.Open(file.c_str(), true)) return false;
    tape.Reset();
    tape.SetFidelity(3);
    tape.storagePreset = preset;
    ReplayDriverRecord *d = tape.driverPool.Take();
    d->slotByte = 0;
    strcpy(d->activeName, "Ann");
    strcpy(d->vehicleTitle, "07001_ZEK_Q9.car");
    d->startTime = 0.0f;
    d->endTime = kOpenPeriod;
    tape.AppendDriver(d);
    tape.AddBookmark(1.0f, "Start");
    if (kind == TAPE_GHOST) {
      strcpy(tape.hotLap.driver, "Ann");
      tape.hotLap.lapTime = 1.5f;
      tape.raceline.push_back(RacelinePoint{1, 2, 3, 0.5f, 0.0f, 1.0f});
    }
    for (int i = 0; i < 12; ++i) {
      const float t = 0.5f + 0.1f * float(i);
      tape.AddRecord(Seeded(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, 0, t), t);
      if (kind == TAPE_REPLAY) {
        tape.AddRecord(Seeded(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, 3, t + 0.01f), t);
        tape.AddRecord(Seeded(RECORD_EVENT, 5, 12, 255, t), t);
        tape.AddRecord(Seeded(RECORD_STATE, 2, 26, 0, t), t);
      }
      tape.StartBucket(t + 0.05f);
    }
    tape.Close(true, nullptr);
  }
  // The seed is the file on disk, header and compression included.
  std::string bytes(1, first);
  FILE *f = fopen(file.c_str(), "rb");
  if (!f) return false;
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) bytes.append(block, n);
  fclose(f);
  std::filesystem::remove(file);
  FILE *out = fopen((std::string("vcr/") + name).c_str(), "wb");
  if (!out) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return fclose(out) == 0 && ok;
}

}  // namespace

bool WriteReplaySeeds() {
  std::error_code ec;
  std::filesystem::create_directories("vcr", ec);
  // The tapes write their temporary streams beside the seeds, outside any session.
  DynString folder;
  folder.Assign(config.replayDir.Get());
  const int phase = game.phase;
  config.replayDir.Assign("vcr/");
  playerFile.trackFile.value.Assign("GameData\\Locations\\Fuzz\\Fuzz.TRK");
  game.phase = PHASE_POST;
  bool ok = WriteTape(TAPE_REPLAY, 4, "replay", 0);
  ok &= WriteTape(TAPE_REPLAY, 0, "replay-plain", 0);
  ok &= WriteTape(TAPE_GHOST, 0, "ghost", 1);
  config.replayDir.Assign(folder.Get());
  game.phase = phase;
  return ok;
}

// zektool vcr: reads a replay or ghost file as the replay tape does and prints what it holds.
#include <cstdio>
#include <cstring>

#include "engine/datafile.h"
#include "multiplayer/packedstate.h"
#include "multiplayer/replaytape.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

namespace {

std::string Quoted(const char *text) {
  std::string quoted(1, '"');
  quoted += ZekEscaped(text);
  quoted += '"';
  return quoted;
}

// A ghost when the file says so; every other file is read as a replay.
int KindOf(const char *path) {
  DataFile f;
  char magic[4] = {};
  if (f.OpenRead(path, 0) && f.Read(magic, 4) == 4 && memcmp(magic, kGhostMagic, 4) == 0) return TAPE_GHOST;
  return TAPE_REPLAY;
}

void PrintInfo(const ReplayTape &t) {
  printf("magic %s version %.2f\n", t.Magic(), double(t.version));
  printf("track %s aifile %s\n", Quoted(t.trackTitle.Get()).c_str(), Quoted(t.aiTitle.Get()).c_str());
  printf("playerslot %d session %d timeofday %.9g gametype %d weather %d\n", t.playerSlot, t.sessionKind,
         double(t.startTimeOfDay), t.gameType, t.weather);
  for (int s = 0; s < REPLAY_SLOTS; ++s) {
    for (const ReplayDriverRecord *d = t.drivers[s]; d; d = d->next) {
      char end[32];
      if (d->endTime == kOpenPeriod) snprintf(end, sizeof end, "open");
      else snprintf(end, sizeof end, "%.9g", double(d->endTime));
      printf("driver %d ghost %d start %.9g end %s vehicle %s graphics %s name %s second %s\n", d->GetSlot(),
             d->IsGhost() ? 1 : 0, double(d->startTime), end, Quoted(d->vehicleTitle).c_str(),
             Quoted(d->graphicsTitle).c_str(), Quoted(d->activeName).c_str(), Quoted(d->secondName).c_str());
    }
  }
  for (const ReplayBookmark &b : t.bookmarks) printf("bookmark %.9g %s\n", double(b.time), Quoted(b.name).c_str());
  printf("frames %u records %u duration %.9g start %.9g end %.9g\n", t.framesWritten, t.recordsWritten,
         double(t.duration), double(t.startTime), double(t.endTime));
  if (t.kind != TAPE_GHOST) return;
  const HotLapInfo &h = t.hotLap;
  printf("hotlap vehicle %s number %s second %s driver %s weather %d timeofday %.9g difficulty %d aids %d %d %d %d %d %d "
         "lap %.9g sector1 %.9g sector2 %.9g\n",
         Quoted(h.vehicle).c_str(), Quoted(h.number).c_str(), Quoted(h.second).c_str(), Quoted(h.driver).c_str(),
         h.weather, double(h.timeOfDay), h.difficulty, h.aids[0], h.aids[1], h.aids[2], h.aids[3], h.aids[4],
         h.aids[5], double(h.lapTime), double(h.sector1), double(h.sector2));
  printf("raceline %zu\n", t.raceline.size());
}

int PrintFrames(ReplayTape &t, DataFile &f, bool records) {
  int i = 0;
  for (const ReplayIndexEntry *e = t.indexHead; e; e = e->next, ++i) {
    printf("frame %d time %.9g offset %u records %u\n", i, double(e->time), e->offset, unsigned(e->count));
    if (!records) continue;
    // Past the frame's time and count to its records.
    if (f.Seek(int(e->offset)) < 0 || f.Skip(6) < 0) return ZekFail("cannot seek to frame %d", i);
    for (int r = 0; r < e->count; ++r) {
      PackedRecord rec;
      if (!t.ReadRecord(f, e->time, rec)) return ZekFail("frame %d: record %d cannot be read", i, r);
      printf("record class %d type %d owner %d length %d kind %d delivery %d time %.9g", rec.GetClass(), rec.GetType(),
             rec.GetOwner(), rec.GetLength(), rec.GetSessionKind(), rec.GetDelivery(), double(rec.value));
      if (rec.GetClass() == RECORD_STATE && rec.GetType() == 0)
        printf(" pos %.9g %.9g %.9g", double(ReadFloat(rec.payload + 28)), double(ReadFloat(rec.payload + 32)),
               double(ReadFloat(rec.payload + 36)));
      printf("\n");
    }
  }
  return 0;
}

}  // namespace

int VerbVcr(int argc, char **argv) {
  const bool info = argc == 3 && strcmp(argv[1], "info") == 0;
  const bool records = argc == 4 && strcmp(argv[1], "frames") == 0 && strcmp(argv[3], "--records") == 0;
  const bool frames = records || (argc == 3 && strcmp(argv[1], "frames") == 0);
  if (!info && !frames) return ZekFail("usage: zektool vcr info FILE | zektool vcr frames FILE [--records]");
  const char *path = argv[2];
  ReplayTape tape(KindOf(path));
  // A tool has no current track to hold a ghost against.
  tape.checkGhostTrack = false;
  DataFile file;
  if (!file.OpenRead(path, 0)) return ZekFail("cannot open %s", path);
  int error = READ_OK;
  if (!tape.ReadHeader(file, &error) || file.ReadFailed()) {
    printf("refused %s\n", file.ReadFailed() ? "damaged" : ReplayReadErrorText(error));
    fflush(stdout);
    return 1;
  }
  int status = 0;
  if (info) PrintInfo(tape);
  else status = PrintFrames(tape, file, records);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return status;
}

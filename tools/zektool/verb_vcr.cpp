// zektool vcr: reads a replay or ghost file as the replay tape does and prints what it holds.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/datafile.h"
#include "multiplayer/hotlap.h"
#include "multiplayer/replaytape.h"
#include "records/packedstate.h"
#include "tools/zektool/zektool.h"
#include "vehicle/htree.h"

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

// Why the replay tape would not take the file, as one word (the stdout line "refused WORD"),
// or null when it would. A session copies every byte of a replay before it shows one, so a
// compressed stream that cannot be read to its end (a cut trailer, a wrong check sum) is
// refused as much as a broken header.
const char *Refusal(ReplayTape &tape, DataFile &file) {
  int error = READ_OK;
  if (!tape.ReadHeader(file, &error) || file.ReadFailed())
    return file.ReadFailed() ? (file.ReadCut() ? "cut" : "damaged") : ReplayReadErrorText(error);
  if (file.IsCompressedStream() && !file.CheckWhole()) return file.ReadCut() ? "cut" : "damaged";
  return nullptr;
}

// The refusal said in words, naming the file, on standard error.
int SayRefused(const char *path, const char *word) {
  const char *what = strcmp(word, "cut") == 0       ? "the file ends before its end (cut short)"
                     : strcmp(word, "damaged") == 0 ? "its compressed data is damaged"
                     : strcmp(word, "magic") == 0   ? "it is no replay or ghost file"
                                                    : nullptr;
  if (what) return ZekFail("%s: refused: %s", path, what);
  return ZekFail("%s: refused: the header's %s is not valid", path, word);
}

// Opens the file as the tool's readers do and says why when the tape would refuse it.
bool CheckReadable(const char *path) {
  ReplayTape tape(KindOf(path));
  tape.checkGhostTrack = false;
  DataFile file;
  if (!file.OpenRead(path, 0)) {
    ZekFail("cannot open %s%s%s", path, file.failReason[0] ? ": " : "", file.failReason);
    return false;
  }
  if (const char *word = Refusal(tape, file)) {
    SayRefused(path, word);
    return false;
  }
  return true;
}

// A file opened for viewing as a session opens it: copied into a plain temporary file first.
struct ViewedFile {
  ReplayTape tape;
  std::string temp;
  explicit ViewedFile(const char *path) : tape(KindOf(path)) {
    tape.checkGhostTrack = false;
    tape.frameTimeOverride = 0.0f;
    char name[64];
    snprintf(name, sizeof name, "zektool-vcr-%d.tmp", int(getpid()));
    temp = (std::filesystem::temp_directory_path() / name).string();
  }
  ~ViewedFile() {
    tape.stream.Reset();
    std::error_code ec;
    std::filesystem::remove(temp, ec);
  }
  bool Open(const char *path) { return tape.OpenForViewing(path, temp.c_str()); }
};

bool ParseFloat(const char *text, float &out) {
  char *end = nullptr;
  const double v = strtod(text, &end);
  if (!text[0] || *end || !std::isfinite(v)) return false;
  out = float(v);
  return true;
}

// zektool vcr state FILE --slot N --at T...
int VcrState(int argc, char **argv) {
  if (argc < 7 || strcmp(argv[3], "--slot") != 0 || strcmp(argv[5], "--at") != 0)
    return ZekFail("usage: zektool vcr state FILE --slot N --at T...");
  char *end = nullptr;
  const long slot = strtol(argv[4], &end, 10);
  if (*end || slot < 0 || slot >= REPLAY_SLOTS) return ZekFail("the slot must be 0..%d", REPLAY_SLOTS - 1);
  std::vector<float> times;
  for (int i = 6; i < argc; ++i) {
    float t;
    if (!ParseFloat(argv[i], t)) return ZekFail("not a time: %s", argv[i]);
    times.push_back(t);
  }
  if (!CheckReadable(argv[2])) return 1;
  ViewedFile viewed(argv[2]);
  if (!viewed.Open(argv[2])) return ZekFail("cannot open %s for viewing", argv[2]);
  ReplayTape &tape = viewed.tape;
  for (float t : times) {
    tape.Seek(t);
    tape.GatherStates(tape.currentTime);
    PackedRecord state;
    if (!tape.GetVehicleState(int(slot), state, kTapeNow)) {
      printf("t %.9g slot %ld none\n", double(t), slot);
      continue;
    }
    // A zero that the interpolation leaves negative prints as the zero it is.
    auto at = [&](int offset) { return double(ReadFloat(state.payload + offset)) + 0.0; };
    printf("t %.9g slot %ld pos %.9g %.9g %.9g angles %.9g %.9g %.9g\n", double(t), slot, at(STATE_POSITION),
           at(STATE_POSITION + 4), at(STATE_POSITION + 8), at(STATE_ANGLES), at(STATE_ANGLES + 4), at(STATE_ANGLES + 8));
  }
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

// zektool vcr events FILE FROM TO: what the player replays when the time moves FROM -> TO.
int VcrEvents(int argc, char **argv) {
  float from, to;
  if (argc != 5 || !ParseFloat(argv[3], from) || !ParseFloat(argv[4], to))
    return ZekFail("usage: zektool vcr events FILE FROM TO");
  if (!CheckReadable(argv[2])) return 1;
  ViewedFile viewed(argv[2]);
  if (!viewed.Open(argv[2])) return ZekFail("cannot open %s for viewing", argv[2]);
  ReplayTape &tape = viewed.tape;
  float lo, hi;
  ReplayTape::EventWindow(from, to, lo, hi);
  const bool ok = tape.ForEachEvent(
      lo, hi,
      [](const PackedRecord &r, void *) {
        printf("event time %.9g class %d type %d owner %d length %d\n", double(r.value), r.GetClass(), r.GetType(),
               r.GetOwner(), r.GetLength());
      },
      nullptr);
  if (!ok) return ZekFail("the file's frames cannot be read");
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

bool NoSurface(float, float, float, float, float &) { return false; }

void PrintQuad(void *user, const RacelineStripSection &a, uint32_t, const RacelineStripSection &b, uint32_t) {
  int &n = *static_cast<int *>(user);
  // A zero computed as -0 prints as the zero it is.
  auto v = [](float x) { return double(x) + 0.0; };
  printf("quad %d from %.9g %.9g %.9g to %.9g %.9g %.9g height %.9g slope %.9g\n", n++, v(a.x), v(a.y), v(a.z), v(b.x),
         v(b.y), v(b.z), v(b.y), v(b.slope));
}

// zektool vcr raceline GHOST.HQL [--hat FILE.hat]: the ghost's raceline as it is drawn.
int VcrRaceline(int argc, char **argv) {
  const bool withHat = argc == 5 && strcmp(argv[3], "--hat") == 0;
  if (argc != 3 && !withHat) return ZekFail("usage: zektool vcr raceline GHOST.HQL [--hat FILE.hat]");
  ReplayTape tape(TAPE_GHOST);
  tape.checkGhostTrack = false;  // a tool has no current track
  DataFile file;
  if (!file.OpenRead(argv[2], 0)) return ZekFail("cannot open %s", argv[2]);
  if (const char *word = Refusal(tape, file)) return SayRefused(argv[2], word);
  if (withHat) {
    HTree::InitDirections();
    HatFileView view = {};
    view.anyChecksum = true;
    view.anySurface = true;
    if (hTree.ReadFile(argv[4], &view) != 0) {
      hTree.Clear();
      return ZekFail("%s: %s", argv[4], view.error ? view.error : "not a height cache");
    }
    hTree.BuildGridCells();
  }
  std::vector<uint32_t> colours(tape.raceline.size());
  int quads = 0;
  // The quads print after the points, which the end fades may move.
  fflush(stdout);
  HotLap::BuildRaceline(tape.raceline, withHat ? nullptr : NoSurface, colours.data(), nullptr, nullptr);
  for (size_t i = 0; i < tape.raceline.size(); ++i) {
    const RacelinePoint &p = tape.raceline[i];
    auto v = [](float x) { return double(x) + 0.0; };
    printf("point %zu pos %.9g %.9g %.9g heading %.9g brake %.9g throttle %.9g colour %08X\n", i, v(p.x), v(p.y), v(p.z),
           v(p.heading), v(p.brake), v(p.throttle), unsigned(colours[i]));
  }
  if (withHat) {
    // Drawn again from the file's points: the first pass moved the faded ends in place.
    ReplayTape again(TAPE_GHOST);
    again.checkGhostTrack = false;
    DataFile second;
    if (!second.OpenRead(argv[2], 0) || !again.ReadHeader(second)) return ZekFail("cannot read %s again", argv[2]);
    HotLap::BuildRaceline(again.raceline, nullptr, colours.data(), PrintQuad, &quads);
    hTree.Clear();
  }
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

}  // namespace

int VerbVcr(int argc, char **argv) {
  if (argc >= 2 && strcmp(argv[1], "state") == 0) return VcrState(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "events") == 0) return VcrEvents(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "raceline") == 0) return VcrRaceline(argc, argv);
  const bool info = argc == 3 && strcmp(argv[1], "info") == 0;
  const bool records = argc == 4 && strcmp(argv[1], "frames") == 0 && strcmp(argv[3], "--records") == 0;
  const bool frames = records || (argc == 3 && strcmp(argv[1], "frames") == 0);
  if (!info && !frames)
    return ZekFail("usage: zektool vcr info FILE | frames FILE [--records] | state FILE --slot N --at T... | events FILE FROM TO | raceline GHOST.HQL [--hat FILE.hat]");
  const char *path = argv[2];
  ReplayTape tape(KindOf(path));
  // A tool has no current track to hold a ghost against.
  tape.checkGhostTrack = false;
  DataFile file;
  if (!file.OpenRead(path, 0)) return ZekFail("cannot open %s%s%s", path, file.failReason[0] ? ": " : "", file.failReason);
  if (const char *word = Refusal(tape, file)) {
    printf("refused %s\n", word);
    fflush(stdout);
    return SayRefused(path, word);
  }
  int status = 0;
  if (info) PrintInfo(tape);
  else status = PrintFrames(tape, file, records);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return status;
}

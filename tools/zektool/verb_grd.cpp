// zektool grd: a cinematic script played headless against the cameras of a camera file and a
// field of cars in race order, frame by frame, printing what the director does.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/crand.h"
#include "engine/str.h"
#include "presentation/basecam.h"
#include "presentation/camman.h"
#include "presentation/camset.h"
#include "presentation/cinematicdirector.h"
#include "presentation/localcamset.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "race/waypoint.h"
#include "tools/zektool/zektool.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

// Plays one script of a cinematic file outside the game and prints a line for each thing the
// director reports, plus a state line per frame. Run checks its options first, then fills the
// shared globals the director works among: car slots, grid spots, camera sets, the random seed and
// the frame clock. Only then is the director created, loaded and stepped, with a Printer attached
// as its observer. The globals must be in place before the first Update, and the grid spots are
// freed only after the director is gone.
const char kUsage[] =
    "usage: zektool grd run FILE.grd --script NAME [--cams FILE.cam] [--cars N] [--frames N] [--dt S] [--seed N] "
    "[--triggers T,...] [--flag-at K]";

// Turns the director's callbacks into output lines. Run sets frame before each Update, so a report
// carries the number of the frame that caused it; anything reported while loading, selecting or
// beginning shows frame 0.
class Printer : public CinematicObserver {
public:
  int frame = 0;
  void EventDone(int eventIndex, int type) override {
    printf("frame %d event %d %s done\n", frame, eventIndex, CinematicTypeName(type));
  }
  void Action(const char *what, const char *text, int value) override {
    // The kind of action decides which argument is printed: none for acquire and release, the text
    // for select and last, the number for the rest. A null text prints as empty.
    if (!strcmp(what, "acquire") || !strcmp(what, "release"))
      printf("frame %d %s\n", frame, what);
    else if (!strcmp(what, "select") || !strcmp(what, "last"))
      printf("frame %d %s %s\n", frame, what, ZekEscaped(text ? text : "").c_str());
    else
      printf("frame %d %s %d\n", frame, what, value);
  }
};

// The field: N cars in race order in slots 0..N-1, slot 0 the player's; a two-column grid,
// 8 m between rows and the columns 4 m apart.
void LayField(int cars) {
  for (int i = 0; i < cars; ++i) {
    Slot &s = slots[i];
    s.SetIndex(i);
    s.vehicle.control = i == 0 ? CONTROL_PLAYER : CONTROL_AI;
    s.flags |= SLOT_VISIBLE;
    s.scoring.position = i + 1;
  }
  // Sorting comes after the loop because the control, visibility and position of every car must be
  // set first; its return value becomes the number of slots in use.
  dynMan.usedCount = dynMan.SortSlots();
  dynMan.SetPlayerSlot(0);
  dynMan.SetViewSlot(0);
  // All 16 spots are made whatever the number of cars, replacing any array already held, and Run
  // frees them at the end.
  delete[] aiDatabase.gridSpots;
  aiDatabase.gridSpots = new PathSpot[16];
  aiDatabase.gridSpotCount = 16;
  for (int i = 0; i < 16; ++i) {
    // Even spots stand at x -2 and odd ones at x 2, half a row further back. Spot 0 is at z 0,
    // spot 1 at -4, spot 2 at -8 and spot 3 at -12.
    aiDatabase.gridSpots[i].position = Vector3{(i & 1) ? 2.0f : -2.0f, 0.0f, -8.0f * float(i / 2) - 4.0f * float(i & 1)};
    aiDatabase.gridSpots[i].orientation = Vector3{0, 0, 0};
    aiDatabase.gridSpots[i].waypoint = nullptr;
  }
}

int Run(int argc, char **argv) {
  if (argc < 3) return ZekFail("%s", kUsage);
  const char *file = argv[2], *script = nullptr, *cams = nullptr, *triggerText = nullptr;
  long cars = 4, frames = 10, seed = 1, flagAt = -1;
  float dt = 0.1f;
  for (int i = 3; i < argc; ++i) {
    const char *o = argv[i];
    const bool more = i + 1 < argc;
    if (!strcmp(o, "--script") && more) {
      script = argv[++i];
    } else if (!strcmp(o, "--cams") && more) {
      cams = argv[++i];
    } else if (!strcmp(o, "--cars") && more) {
      if (!ZekParseWhole(argv[++i], 1, 16, cars)) return ZekFail("--cars takes 1..16, not \"%s\"", argv[i]);
    } else if (!strcmp(o, "--frames") && more) {
      if (!ZekParseWhole(argv[++i], 1, 1000000, frames)) return ZekFail("--frames takes 1..1000000, not \"%s\"", argv[i]);
    } else if (!strcmp(o, "--dt") && more) {
      char *end = nullptr;
      const double v = strtod(argv[++i], &end);
      // The whole argument must be a finite number, so "0.1s" is refused because end stops at the
      // s. Zero is allowed.
      if (end == argv[i] || *end || !std::isfinite(v) || v < 0.0 || v > 10.0)
        return ZekFail("--dt takes seconds 0..10, not \"%s\"", argv[i]);
      dt = float(v);
    } else if (!strcmp(o, "--seed") && more) {
      if (!ZekParseWhole(argv[++i], 0, 0x7FFFFFFF, seed)) return ZekFail("--seed takes a whole number, not \"%s\"", argv[i]);
    } else if (!strcmp(o, "--triggers") && more) {
      triggerText = argv[++i];
    } else if (!strcmp(o, "--flag-at") && more) {
      if (!ZekParseWhole(argv[++i], 1, 1000000, flagAt)) return ZekFail("--flag-at takes a frame number, not \"%s\"", argv[i]);
    } else {
      return ZekFail("%s", kUsage);
    }
  }
  if (!script) return ZekFail("%s", kUsage);
  float triggers[CINE_MAX_TRIGGERS];
  int triggerCount = 0;
  if (triggerText) {
    for (const char *p = triggerText; *p;) {
      char *end = nullptr;
      const double v = strtod(p, &end);
      if (end == p || !std::isfinite(v) || triggerCount == CINE_MAX_TRIGGERS)
        return ZekFail("--triggers takes up to 16 numbers separated by commas, not \"%s\"", triggerText);
      triggers[triggerCount++] = float(v);
      // Steps over one comma, or stays on the terminator. For "1.5,3" the first pass stores 1.5
      // and moves to the 3, the second stores 3 and ends the loop.
      p = *end == ',' ? end + 1 : end;
      if (*end && *end != ',') return ZekFail("--triggers takes numbers separated by commas, not \"%s\"", triggerText);
    }
  }

  LayField(int(cars));
  camMan.staticSet = new StaticCamSet;
  camMan.trackingSet = new TrackingCamSet;
  camMan.staticSet->partner = camMan.trackingSet;
  camMan.trackingSet->partner = camMan.staticSet;
  // Nonzero means a failed load, and a failure of the static set skips the tracking set. It is
  // only a warning: the script still plays with whatever cameras there are.
  if (cams && (camMan.staticSet->Load(cams) != 0 || camMan.trackingSet->Load(cams) != 0))
    fprintf(stderr, "zektool: the cameras of %s do not all load\n", cams);
  camMan.carSet = new LocalCamSet;
  camMan.carSet->CreateDefaults();
  camMan.currentSet = camMan.carSet;

  // Seeding happens before the director exists, so a run with the same seed starts from the same
  // random state. The frame time is set once and holds for every frame.
  CSrand(unsigned(seed));
  frameClocks.gameFrameTime = dt;
  Printer printer;
  int result = 0;
  {
    CinematicDirector director;
    director.observer = &printer;
    director.Reset();
    if (triggerCount > 0) director.SetTimeTriggers(triggerCount, triggers);
    if (!director.LoadFile(file)) {
      result = ZekFail("nothing read from %s", file);
    } else if (!director.SelectScript(script)) {
      result = ZekFail("no script \"%s\" in %s", ZekEscaped(script).c_str(), file);
    } else {
      director.Begin();
      for (int k = 1; k <= frames; ++k) {
        printer.frame = k;
        // The flag is raised before Update so the director can see it in that same frame. The
        // default of -1 never matches, as k starts at 1.
        if (k == flagAt) director.triggerFlag = true;
        const int state = director.Update();
        printf("frame %d state %d current %d phase %d\n", k, state, director.eventIndex,
               director.event ? director.event->phase : -1);
        // The state line is printed before this test, so the frame in which the script stops
        // running still appears in the output.
        if (state != CINE_STATE_RUNNING) break;
      }
    }
    // Detached so that nothing the director does while being destroyed is printed.
    director.observer = nullptr;
  }
  camMan.Post();
  delete[] aiDatabase.gridSpots;
  aiDatabase.gridSpots = nullptr;
  aiDatabase.gridSpotCount = 0;
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result;
}

}  // namespace

int VerbGrd(int argc, char **argv) {
  if (argc >= 2 && !strcmp(argv[1], "run")) return Run(argc, argv);
  return ZekFail("%s", kUsage);
}

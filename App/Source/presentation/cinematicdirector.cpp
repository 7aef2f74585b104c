/*
 * Plays a scripted sequence of camera cuts, target changes, waits and grid walks read from a data
 * tree. The calls run in order: Reset, a load, SetTimeTriggers, SelectScript, Begin, then Update
 * once a frame. A single event record is parsed again for each step of the script and goes from
 * pending through armed to done, timed by eventClock. Effects reach the game through the camera
 * manager and the vehicle manager, and Reset hands the view back. SaveState keeps the position and
 * clocks, from which LoadState rebuilds the rest by replaying the script.
 */
#include "presentation/cinematicdirector.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/crand.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "presentation/basecam.h"
#include "presentation/camman.h"
#include "presentation/vidman.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

struct TypeText {
  const char *text;
  int type;
};
const TypeText kTypes[] = {
    {"CAMERA_ACQUIRE_CONTROL", CINE_CAMERA_ACQUIRE_CONTROL}, {"CAMERA_RELEASE_CONTROL", CINE_CAMERA_RELEASE_CONTROL},
    {"CAMERA_SELECT", CINE_CAMERA_SELECT},                   {"CAMERA_TARGET_SELECT", CINE_CAMERA_TARGET_SELECT},
    {"CAMERA_SET_LAST", CINE_CAMERA_SET_LAST},               {"COMMENTARY_START", CINE_COMMENTARY_START},
    {"COMMENTARY_STOP", CINE_COMMENTARY_STOP},               {"FLY_OVER", CINE_FLY_OVER},
    {"GRIDWALK", CINE_GRIDWALK},                             {"WAIT", CINE_WAIT},
    {"WAIT_TRIGGER", CINE_WAIT_TRIGGER},                     {"SCRIPT_END", CINE_SCRIPT_END},
};
// A commentary event keeps the index as its target, so TRACK_INFO gives 2. Reordering the list
// changes those numbers, and its length is repeated in the loop in Parse.
const char *const kCommentary[] = {"GREETING", "WELCOME_TO_COUNTRY", "TRACK_INFO", "WEATHER", "CROWD"};

// A missing node or key gives null, which the number readers below refuse, so an absent key leaves
// the event's default in place.
const char *ValueOf(const DataTreeNode *node, const char *key) {
  const DataTreeNode *n = node ? node->FindChild(key) : nullptr;
  return n ? n->GetValue() : nullptr;
}

bool CinematicdirectorReadFloat(const char *text, float &out) {
  if (!text) return false;
  char *end = nullptr;
  const float v = strtof(text, &end);
  // Text that does not start with a number fails and leaves out untouched; trailing text is
  // ignored, so "2.5s" reads as 2.5.
  if (end == text) return false;
  out = v;
  return true;
}

bool ReadInt(const char *text, long &out) {
  if (!text) return false;
  char *end = nullptr;
  const long v = strtol(text, &end, 10);
  if (end == text) return false;
  out = v;
  return true;
}

}  // namespace

int CinematicTypeOf(const char *text) {
  if (!text) return CINE_NONE;
  for (const TypeText &t : kTypes)
    if (CompareNoCase(text, t.text) == 0) return t.type;
  return CINE_NONE;
}

const char *CinematicTypeName(int type) {
  for (const TypeText &t : kTypes)
    if (t.type == type) return t.text;
  return "NONE";
}

// ---------------------------------------------------------------- events

void CinematicEvent::Clear() {
  node = nullptr;
  probability = 1.0f;
  time = 0.0f;
  iterations = 0;
  wait = true;
  type = CINE_NONE;
  phase = CINE_PHASE_INVALID;
  camera = nullptr;
  target = 0;
}

// False means that there is no node or no Type key, which stops the script. An unknown type or a
// target that cannot be found still returns true, with the event already done, so the script
// passes over it.
bool CinematicEvent::Parse(DataTreeNode *eventNode) {
  Clear();
  if (!eventNode || !eventNode->FindChild("Type")) return false;
  node = eventNode;
  type = CinematicTypeOf(ValueOf(eventNode, "Type"));
  if (type != CINE_NONE) {
    float f;
    long n;
    if (CinematicdirectorReadFloat(ValueOf(eventNode, "Probability"), f)) probability = f;
    if (CinematicdirectorReadFloat(ValueOf(eventNode, "Time"), f)) time = f;
    // TimeTrigger counts from 1 and overrides Time: with triggers 5 and 12, a value of 2 gives 12.
    // The time is copied during parsing, so triggers set later do not reach this event.
    if (ReadInt(ValueOf(eventNode, "TimeTrigger"), n) && owner && owner->triggerTimes && n >= 1 &&
        n <= owner->triggerCount)
      time = owner->triggerTimes[n - 1];
    iterations = 1;
    // Clamped while still a long, so the cast to int cannot overflow: 0 becomes 1 and 5000000
    // becomes 1000000.
    if (ReadInt(ValueOf(eventNode, "Iterations"), n)) iterations = n < 1 ? 1 : (n > 1000000 ? 1000000 : int(n));
    const char *w = ValueOf(eventNode, "Wait");
    wait = !(w && CompareNoCase(w, "no") == 0);
  }
  switch (type) {
    case CINE_CAMERA_SELECT:
    case CINE_CAMERA_SET_LAST:
      camera = owner ? owner->ResolveCamera(ValueOf(eventNode, "Camera")) : nullptr;
      phase = camera ? CINE_PHASE_PENDING : CINE_PHASE_DONE;
      break;
    case CINE_CAMERA_TARGET_SELECT: {
      long p;
      phase = CINE_PHASE_DONE;
      // Driver is consulted only when Position holds no number; a number outside the field skips
      // the event instead.
      if (ReadInt(ValueOf(eventNode, "Position"), p)) {
        if (owner && p >= 1 && p <= owner->CarCount()) {
          const int slot = owner->SlotAtPosition(int(p));
          if (slot >= 0) {
            target = slot;
            phase = CINE_PHASE_PENDING;
          }
        }
      } else {
        const char *driver = ValueOf(eventNode, "Driver");
        if (owner && driver && CompareNoCase(driver, "<PLAYER>") == 0 && owner->PlayerSlot() >= 0) {
          target = owner->PlayerSlot();
          phase = CINE_PHASE_PENDING;
        }
      }
      break;
    }
    case CINE_COMMENTARY_START: {
      const char *c = ValueOf(eventNode, "Commentary");
      phase = CINE_PHASE_DONE;
      for (int k = 0; c && k < 5; ++k)
        if (CompareNoCase(c, kCommentary[k]) == 0) {
          target = k;
          phase = CINE_PHASE_PENDING;
        }
      break;
    }
    case CINE_NONE:
      phase = CINE_PHASE_DONE;
      break;
    default:
      phase = CINE_PHASE_PENDING;
      break;
  }
  // Without this, an event with Iterations 3 and no usable target would return to pending in
  // Update and be executed after all.
  if (phase == CINE_PHASE_DONE) iterations = 0;
  return true;
}

// ---------------------------------------------------------------- director

CinematicDirector::CinematicDirector() : cameras(&camMan), dynamics(&dynMan) {}

CinematicDirector::~CinematicDirector() {
  delete[] triggerTimes;
  delete event;
  tree.Clear();
  gridWalk.Reset();
}

// Takes over the event record and the trigger times, but not the script: the tree is not moved,
// and the event's node points into the other director's tree. The event is therefore cleared and
// given its new owner, and a script must be loaded and selected again.
CinematicDirector &CinematicDirector::operator=(CinematicDirector &&other) noexcept {
  if (this == &other) return *this;
  tree.Clear();
  gridWalk.Reset();
  delete event;
  event = other.event;
  other.event = nullptr;
  if (event) {
    event->owner = this;
    event->Clear();
    event->phase = CINE_PHASE_CLEARED;
  }
  delete[] triggerTimes;
  triggerTimes = other.triggerTimes;
  triggerCount = other.triggerCount;
  other.triggerTimes = nullptr;
  other.triggerCount = 0;
  state = event ? CINE_STATE_RESET : CINE_STATE_CONSTRUCTED;
  cameras = other.cameras;
  dynamics = other.dynamics;
  script = nullptr;
  startCamera = other.startCamera;
  lastCamera = other.lastCamera;
  savedViewSlot = other.savedViewSlot;
  scriptClock = other.scriptClock;
  eventClock = other.eventClock;
  controlTaken = other.controlTaken;
  triggerFlag = other.triggerFlag;
  eventIndex = 0;
  observer = other.observer;
  return *this;
}

bool CinematicDirector::LoadFile(const char *name) { return name && *name && tree.Load(name, nullptr); }

bool CinematicDirector::LoadTrackScript() {
  char path[300];
  if (!SafeFormat(path, sizeof path, "%s", playerFile.trackFile.Get())) return false;
  char *dot = strrchr(path, '.');
  // Swaps the extension after the last dot, so "a/b.trk" becomes "a/b.grd". A dot at the very
  // start is not taken for an extension.
  if (dot && dot != path) *dot = 0;
  if (!SafeAppend(path, sizeof path, ".grd")) return false;
  return LoadFile(path);
}

int CinematicDirector::CarCount() const { return dynamics ? (dynamics->usedCount < 16 ? dynamics->usedCount : 16) : 0; }

int CinematicDirector::SlotAtPosition(int position) const {
  if (!dynamics) return -1;
  for (int i = 0; i < dynamics->usedCount && i < 16; ++i) {
    const Slot *s = dynamics->order[i];
    // The result is an index into slots, not the place in the order array where the car was found.
    if (s && s->scoring.position == position) return int(s - slots);
  }
  return -1;
}

int CinematicDirector::PlayerSlot() const {
  return dynamics && dynamics->playerSlot ? int(dynamics->playerSlot - slots) : -1;
}

// Null makes the calling event count as done. Names are resolved when an event is parsed, so
// <last> sees a CAMERA_SET_LAST that ran earlier in the script.
BaseCam *CinematicDirector::ResolveCamera(const char *text) {
  if (!text || !cameras) return nullptr;
  if (CompareNoCase(text, "<player>") == 0) return cameras->GetStartViewCamera();
  if (CompareNoCase(text, "<original>") == 0) return startCamera;
  if (CompareNoCase(text, "<last>") == 0) return lastCamera;
  if (CompareNoCase(text, "<any trackside>") == 0 || CompareNoCase(text, "<none>") == 0) return nullptr;
  return cameras->FindCamera(text);
}

void CinematicDirector::Reset() {
  state = CINE_STATE_RESET;
  script = nullptr;
  scriptClock = eventClock = 0.0f;
  // The temporary view is dropped only if this script took it, which leaves one set by other code
  // in place.
  if (controlTaken && cameras) cameras->temporaryView = false;
  controlTaken = false;
  // This is the camera active at Begin unless CAMERA_SET_LAST replaced it. After SCRIPT_END it is
  // null, and the view stays on the script's final camera.
  if (lastCamera && cameras) cameras->ActivateCamera(lastCamera, true);
  // The saved value is a place in the order array, unlike event targets, which are indices into
  // slots.
  if (savedViewSlot >= 0 && dynamics && savedViewSlot < 16) {
    dynamics->viewPosition = savedViewSlot;
    if (dynamics->order[savedViewSlot]) dynamics->viewSlot = dynamics->order[savedViewSlot];
  }
  startCamera = lastCamera = nullptr;
  savedViewSlot = -1;
  tree.Clear();
  if (!event) event = new CinematicEvent;
  event->Clear();
  event->owner = this;
  event->phase = CINE_PHASE_CLEARED;
  eventIndex = 0;
  delete[] triggerTimes;
  triggerTimes = nullptr;
  triggerCount = 0;
  triggerFlag = false;
}

bool CinematicDirector::SelectScript(const char *name) {
  if (!event) return false;  // Reset makes the event record
  script = nullptr;
  state = CINE_STATE_RESET;
  event->Clear();
  event->phase = CINE_PHASE_CLEARED;
  eventIndex = 0;
  DataTreeNode *node = name ? tree.Find(name) : nullptr;
  if (!node) return false;
  script = node;
  state = CINE_STATE_SELECTED;
  // An unknown script name leaves the state at reset, while a script whose first event cannot be
  // parsed is marked failed.
  if (!event->Parse(node->FindChild("CinematicEvent"))) {
    state = CINE_STATE_FAILED;
    return false;
  }
  scriptClock = eventClock = 0.0f;
  return true;
}

bool CinematicDirector::Begin() {
  switch (state) {
    case CINE_STATE_SELECTED:
    case CINE_STATE_READY:
      // Recorded before any event runs, so that <original> and Reset can return to what was shown
      // before the script.
      startCamera = lastCamera = cameras ? cameras->GetActiveCamera() : nullptr;
      savedViewSlot = dynamics ? dynamics->viewPosition : -1;
      triggerFlag = false;
      state = CINE_STATE_RUNNING;
      return true;
    case CINE_STATE_RUNNING:
      return true;
    case CINE_STATE_CONSTRUCTED:
    case CINE_STATE_RESET:
    case CINE_STATE_FINISHED:
    case CINE_STATE_FAILED:
      return false;
    default:
      state = CINE_STATE_FAILED;
      return false;
  }
}

// False covers both the end of the list and a sibling without a Type. Update treats either as
// failure, so a script finishes properly only through SCRIPT_END.
bool CinematicDirector::NextEvent() {
  DataTreeNode *next = event && event->node ? event->node->nextSibling : nullptr;
  if (!next) return false;
  ++eventIndex;
  return event->Parse(next);
}

// True means the event is complete; false makes Update call it again next frame, unless the state
// has become failed. The caller must have checked that event exists.
bool CinematicDirector::Execute() {
  CinematicEvent &e = *event;
  switch (e.type) {
    case CINE_CAMERA_ACQUIRE_CONTROL:
      if (!cameras) {
        state = CINE_STATE_FAILED;
        return false;
      }
      cameras->temporaryView = true;
      controlTaken = true;
      if (observer) observer->Action("acquire", nullptr, 0);
      return true;
    case CINE_CAMERA_RELEASE_CONTROL:
      if (!cameras) {
        state = CINE_STATE_FAILED;
        return false;
      }
      if (controlTaken) cameras->temporaryView = false;
      controlTaken = false;
      if (observer) observer->Action("release", nullptr, 0);
      return true;
    case CINE_CAMERA_SELECT:
      if (cameras) cameras->ActivateCamera(e.camera, true);
      if (observer) observer->Action("select", e.camera ? e.camera->Name() : "", 0);
      return true;
    case CINE_CAMERA_TARGET_SELECT:
      if (dynamics) dynamics->SetViewSlot(e.target);
      if (observer) observer->Action("target", nullptr, e.target);
      return true;
    case CINE_CAMERA_SET_LAST:
      lastCamera = e.camera;
      if (observer) observer->Action("last", e.camera ? e.camera->Name() : "", 0);
      return true;
    case CINE_FLY_OVER:
    case CINE_WAIT:
      return true;
    case CINE_GRIDWALK: {
      const int row = gridWalk.row;
      const int over = gridWalk.Update();
      if (observer && gridWalk.row != row && gridWalk.state != 5) observer->Action("gridwalk row", nullptr, gridWalk.row);
      return over != 0;
    }
    case CINE_WAIT_TRIGGER:
      // The flag is not lowered here, so while it stays raised a later WAIT_TRIGGER passes at once
      // too.
      return triggerFlag;
    case CINE_SCRIPT_END:
      state = CINE_STATE_FINISHED;
      // With no last camera, the following Reset does not cut away from the current one.
      lastCamera = nullptr;
      return true;
    default:
      // Commentary and unknown events hold the script until it is stopped.
      return false;
  }
}

int CinematicDirector::Update() {
  if (state != CINE_STATE_RUNNING) return state;
  const float dt = float(frameClocks.gameFrameTime);
  scriptClock += dt;
  eventClock += dt;
  if (!event) {
    state = CINE_STATE_FAILED;
    return state;
  }
  // An event that runs takes three passes: draw, execute, move on. Ten passes thus complete up to
  // three such events in a frame and arm a fourth, and a script of instant events cannot hold up
  // the frame without end.
  for (int pass = 0; pass < 10; ++pass) {
    CinematicEvent &e = *event;
    switch (e.phase) {
      case CINE_PHASE_PENDING:
        if (e.iterations <= 0) {
          e.phase = CINE_PHASE_DONE;
        } else {
          // The factor is about 1/32767, so a draw of 16384 becomes roughly 0.5, which passes a
          // probability of 0.6 but not one of 0.4.
          const float r = float(CRand()) * 3.0518509e-05f;
          if (r < e.probability) {
            e.phase = CINE_PHASE_ARMED;
            if (e.type == CINE_GRIDWALK) gridWalk.Reset();
          } else {
            e.phase = CINE_PHASE_DONE;
          }
          // A repeat is used up whether or not the draw succeeded, so Iterations 3 means three
          // separate chances, not three certain runs.
          e.iterations = e.iterations > 1 ? e.iterations - 1 : 0;
        }
        break;
      case CINE_PHASE_ARMED: {
        if (eventClock < e.time) return state;
        const bool done = Execute();
        if (state == CINE_STATE_FAILED) return state;
        if (!done) return state;
        e.phase = CINE_PHASE_DONE;
        if (observer) observer->EventDone(eventIndex, e.type);
        if (state == CINE_STATE_FINISHED) return state;
        break;
      }
      case CINE_PHASE_DONE:
        if (e.type == CINE_GRIDWALK) gridWalk.Finish();
        // Event times count from the last event that restarted the clock. If A has Time 5 and B
        // has Time 8, B follows A by 8 seconds, or by 3 if A says Wait no. Skipped events restart
        // it too.
        if (e.wait) eventClock = 0.0f;
        if (e.iterations > 0) {
          e.phase = CINE_PHASE_PENDING;
        } else if (!NextEvent()) {
          state = CINE_STATE_FAILED;
          return state;
        }
        break;
      default:
        return state;
    }
  }
  return state;
}

void CinematicDirector::Stop() {
  // The grid walk must be finished first, because Reset clears the event and its type.
  if (event && event->type == CINE_GRIDWALK) gridWalk.Finish();
  Reset();
}

void CinematicDirector::SetTimeTriggers(int count, const float *values) {
  int n = count;
  if (n < 0 || n > CINE_MAX_TRIGGERS) {
    TRACE(1, "%d cinematic trigger times given; %d kept", count, n < 0 ? 0 : CINE_MAX_TRIGGERS);
    n = n < 0 ? 0 : CINE_MAX_TRIGGERS;
  }
  if (!values) n = 0;
  delete[] triggerTimes;
  triggerTimes = nullptr;
  triggerCount = n;
  if (n > 0) {
    // The values are copied, so the caller keeps its own array. Null values or a count of zero
    // simply remove the old triggers.
    triggerTimes = new float[n];
    memcpy(triggerTimes, values, sizeof(float) * size_t(n));
  }
}

// Positive seconds delay the script: with eventClock at 7, a shift of 3 leaves 4, and an event at
// 8 then has 4 seconds to go. The clocks may become negative.
void CinematicDirector::ShiftClocks(float seconds) {
  scriptClock -= seconds;
  eventClock -= seconds;
}

void CinematicDirector::SaveState(CinematicState &out) const {
  // Trigger entries beyond triggerCount are thus saved as zeros.
  memset(&out, 0, sizeof out);
  out.state = state;
  out.eventIndex = eventIndex;
  out.scriptClock = scriptClock;
  out.eventClock = eventClock;
  out.controlTaken = controlTaken ? 1 : 0;
  out.triggerCount = triggerCount;
  for (int k = 0; k < triggerCount && k < CINE_MAX_TRIGGERS; ++k) out.triggers[k] = triggerTimes[k];
  out.triggerFlag = triggerFlag ? 1 : 0;
}

// Repeats what a passed event did to the cameras, without its timing, its probability draw or the
// observer calls.
void CinematicDirector::ApplyCameraEffect(const CinematicEvent &e) {
  switch (e.type) {
    case CINE_CAMERA_ACQUIRE_CONTROL:
      if (cameras) cameras->temporaryView = true;
      break;
    case CINE_CAMERA_RELEASE_CONTROL:
      if (cameras) cameras->temporaryView = false;
      break;
    case CINE_CAMERA_SELECT:
      if (cameras && e.camera) cameras->ActivateCamera(e.camera, true);
      break;
    case CINE_CAMERA_TARGET_SELECT:
      // Done straight after parsing means no car was found; the target is then still 0 and would
      // wrongly select slot 0.
      if (dynamics && e.phase != CINE_PHASE_DONE) dynamics->SetViewSlot(e.target);
      break;
    case CINE_CAMERA_SET_LAST:
      if (e.camera) lastCamera = e.camera;
      break;
    default:
      break;
  }
}

void CinematicDirector::LoadState(const CinematicState &in) {
  // The triggers come first because the parsing below reads event times from them. The script must
  // already be selected, since the saved state does not name it.
  SetTimeTriggers(in.triggerCount, in.triggers);
  triggerFlag = in.triggerFlag != 0;
  if (script && event) {
    eventIndex = 0;
    if (event->Parse(script->FindChild("CinematicEvent"))) {
      // For a saved index of 3, events 0, 1 and 2 are applied and event 3 is left parsed, to begin
      // again from its first phase. Each effect precedes the next parse, so <last> resolves
      // against the replayed camera.
      while (eventIndex < in.eventIndex) {
        ApplyCameraEffect(*event);
        DataTreeNode *next = event->node ? event->node->nextSibling : nullptr;
        if (!next) break;
        // An event that does not parse still counts: the run stopped at it, failed.
        ++eventIndex;
        if (!event->Parse(next)) break;
      }
    }
  }
  state = in.state;
  scriptClock = in.scriptClock;
  eventClock = in.eventClock;
  controlTaken = in.controlTaken != 0;
}

}  // namespace ktrn

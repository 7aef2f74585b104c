// Scripted camera sequences: the pre-race presentation and the pit-stop views. A script is a
// list of timed events read from a ".grd" tree document; the director takes the camera from
// the player, selects cameras and cars, runs the grid walk, waits for triggers and gives the
// camera back.
#pragma once
#include <cstdint>

#include "engine/datatree.h"
#include "presentation/gridwalk.h"

namespace ktrn {

class BaseCam;
class CamMan;
class DynMan;
class CinematicDirector;

enum CinematicEventType {
  CINE_NONE = 0,
  CINE_CAMERA_ACQUIRE_CONTROL = 2,
  CINE_CAMERA_RELEASE_CONTROL = 3,
  CINE_CAMERA_SELECT = 4,
  CINE_CAMERA_TARGET_SELECT = 5,
  CINE_CAMERA_SET_LAST = 6,
  CINE_COMMENTARY_START = 7,
  CINE_COMMENTARY_STOP = 8,
  CINE_FLY_OVER = 9,
  CINE_GRIDWALK = 10,
  CINE_WAIT = 11,
  CINE_WAIT_TRIGGER = 12,
  CINE_SCRIPT_END = 13,
};

enum { CINE_PHASE_INVALID = -1, CINE_PHASE_CLEARED = 1, CINE_PHASE_PENDING = 2, CINE_PHASE_ARMED = 3, CINE_PHASE_DONE = 4 };
enum { CINE_STATE_FAILED = -1, CINE_STATE_CONSTRUCTED = 0, CINE_STATE_RESET = 1, CINE_STATE_SELECTED = 2,
       CINE_STATE_READY = 3, CINE_STATE_RUNNING = 4, CINE_STATE_FINISHED = 5 };
enum { CINE_MAX_TRIGGERS = 16 };

// The event type of a "Type" text (any case); 0 for any other text.
int CinematicTypeOf(const char *text);
const char *CinematicTypeName(int type);  // "WAIT" ..., "NONE" for 0

struct CinematicEvent {
  CinematicDirector *owner = nullptr;
  DataTreeNode *node = nullptr;
  float probability = 1.0f;
  float time = 0.0f;
  int iterations = 0;
  bool wait = true;
  int type = CINE_NONE;
  int phase = CINE_PHASE_INVALID;
  BaseCam *camera = nullptr;  // the target of the camera events
  int target = 0;             // slot index or commentary number

  void Clear();
  bool Parse(DataTreeNode *eventNode);
};

// The director's part of a saved snapshot of its owner.
struct CinematicState {
  int32_t state;
  int32_t eventIndex;
  float scriptClock;
  float eventClock;
  int32_t controlTaken;
  int32_t triggerCount;
  float triggers[CINE_MAX_TRIGGERS];
  uint8_t triggerFlag;
};

// Told about what a running script does (tools and tests).
class CinematicObserver {
public:
  virtual ~CinematicObserver() = default;
  virtual void EventDone(int eventIndex, int type) = 0;
  // "acquire", "release", "select", "target", "last", "gridwalk row"; text or value by kind.
  virtual void Action(const char *what, const char *text, int value) = 0;
};

class CinematicDirector {
public:
  int state = CINE_STATE_CONSTRUCTED;
  CamMan *cameras;
  DynMan *dynamics;
  GridWalk gridWalk;
  DataTree tree;
  DataTreeNode *script = nullptr;
  CinematicEvent *event = nullptr;
  BaseCam *startCamera = nullptr;
  BaseCam *lastCamera = nullptr;
  int savedViewSlot = -1;
  float scriptClock = 0.0f;
  float eventClock = 0.0f;
  bool controlTaken = false;
  int triggerCount = 0;
  float *triggerTimes = nullptr;
  bool triggerFlag = false;
  int eventIndex = 0;  // event nodes from the first "CinematicEvent" to the current one
  CinematicObserver *observer = nullptr;

  CinematicDirector();
  ~CinematicDirector();
  CinematicDirector(const CinematicDirector &) = delete;
  CinematicDirector &operator=(const CinematicDirector &) = delete;
  // Takes the other's event record, triggers and clocks; its scripts stay with it, so this
  // director is left without a script (state 1 with an event record, else 0). Its owner is
  // reset this way by assigning a fresh one.
  CinematicDirector &operator=(CinematicDirector &&other) noexcept;

  bool LoadFile(const char *name);
  bool LoadTrackScript();
  bool SelectScript(const char *name);
  bool Begin();
  int Update();
  void Stop();
  void Reset();
  bool IsActive() const { return state == CINE_STATE_READY || state == CINE_STATE_RUNNING; }
  void SetTimeTriggers(int count, const float *values);
  void ShiftClocks(float seconds);
  void SaveState(CinematicState &out) const;
  void LoadState(const CinematicState &in);

  BaseCam *ResolveCamera(const char *text);
  // The slot index of the car at a race position (1-based), or -1.
  int SlotAtPosition(int position) const;
  int PlayerSlot() const;
  int CarCount() const;

private:
  bool NextEvent();
  // Runs an armed event: true when it completed; false ends the frame's work.
  bool Execute();
  void ApplyCameraEffect(const CinematicEvent &e);
};

}  // namespace ktrn

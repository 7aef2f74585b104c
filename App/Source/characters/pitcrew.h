// A car's pit crew. The first fields are what the car model reads (whether the crew runs,
// whether the chief is clear of the car, where the crew holds the car in its box, the push);
// the rest is the animated crew that fills them: the members read from the pit script, the
// stop's timeline of events, the stage machine that follows the car into and out of its box,
// and the replay records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "characters/crewmember.h"
#include "engine/vecmath.h"

struct Instance;

namespace ktrn {

class Slot;
struct PackedRecord;

// Bits of the crew's flags word.
enum {
  CREW_RUNNING = 1,
  CREW_TIMELINE = 2,
  CREW_WALK_OUT = 4,
  CREW_WORK_DONE = 8,
  CREW_REDUCED = 16,
  CREW_NO_GUIDANCE = 32  // stood down for the partner car's crew
};

enum { PIT_CREW_SLOTS = 17 };  // slots 0..16; 17 names no partner

enum { PIT_EVENT_COUNT = 35, PIT_EVENT_NONE = 35, PIT_EVENT_CHAIN = 36, PIT_DELAY_COUNT = 7 };

enum PitEvent {
  PE_SETUP = 0, PE_WAIT_CAR, PE_DIRECT_CAR, PE_STOP_CAR, PE_WORK_START, PE_SEND_CAR, PE_OVERSHOOT_START,
  PE_OVERSHOOT_END, PE_CLEARUP, PE_FRONT_JACK_UP, PE_FRONT_JACK_DOWN, PE_REAR_JACK_UP, PE_REAR_JACK_DOWN,
  PE_PITBOARD_DOWN, PE_PITBOARD_UP, PE_FUEL_FILL, PE_FUEL_VENT, PE_NO_FUEL, PE_WHEEL_LEFT_BOTH,
  PE_WHEEL_LEFT_FRONT, PE_WHEEL_LEFT_REAR, PE_WHEEL_RIGHT_BOTH, PE_WHEEL_RIGHT_FRONT, PE_WHEEL_RIGHT_REAR,
  PE_10SEC_PITBOARD_DOWN, PE_10SEC_PITBOARD_UP, PE_10SEC_FMAN_FLEFT, PE_10SEC_NMAN, PE_10SEC_RMAN,
  PE_10SEC_RMAN2, PE_10SEC_SMAN, PE_10SEC_SMAN2, PE_10SEC_SMAN3, PE_10SEC_SMAN4, PE_10SEC_STARTERREAR
};

// Script time and angle units.
const float kScriptFramesPerSecond = 30.0f;
const float kScriptDegreesToRadians = 0.01745433f;
const float kEventNever = 99999.0f;

int PitEventFromName(const char *name);
int PitDelayFromName(const char *name);
int CrewRoleFromName(const char *name);
const char *PitEventName(int event);  // null outside 0..34

// What the pit-stop model knows of a stop when it schedules the crew (seconds).
struct PitStopPlan {
  float base = 0, baseTail = 0;
  uint8_t changeFront = 0, changeRear = 0;
  float leftWheelTime = 0, rightWheelTime = 0;
  float jitter[4] = {};  // front left, front right, rear left, rear right; -1..1
  float wheelWork = 0, wheelExtra = 0, afterJack = 0;
  uint8_t refuel = 0;
  float fuelStart = 0, fuelLead = 0, fuelRun = 0, fuelVent = 0, fuelTail = 0;
};

// The car the crew serves, as far as the script and the placement need it.
struct CrewCar {
  int fuelAnimations = 0;
  int fuelRigType = 0;
  float capL[3] = {}, capR[3] = {};
  float capAngleL = 0.0f, capAngleR = 0.0f;  // radians
  float fuelTechDistance = 0.0f;  // how far out of his cap a fuel man stands
  Vector3 bodyOffset{0, 0, 0};  // the car graphics' origin from the car's
  bool leftHandedPits = false;
  float garageDepth = 0.0f;
  float wheelbase = 2.7f;
  Vector3 crewPoint{0, 0, 0};  // car-local reference of the chief
  Vector3 wheelPos[4] = {};    // graphics positions of the wheels
  Vector3 garagePoint{0, 0, 0};  // the car's garage spot in the crew frame
  float garageYaw = 0.0f;        // its heading less the car's in the box
  bool Fill(const Slot &slot);
};

// The fuel-cap animation variant of one side (1..4), or the car's own setting when nonzero.
int FuelCapVariant(const CrewCar &car, bool left);

struct CrewSnapshot {
  int partner, stage;
  uint32_t flags;
  int wheelsMode;
  float timelineStart, timelineLast;
  float eventTimes[PIT_EVENT_COUNT];
  float delays[PIT_DELAY_COUNT];
  int memberCount;
  CrewMemberSnapshot members[CREW_MAX_MEMBERS];
  uint8_t tyresHidden;
};

// Called with each event the crew sends, for the tools' listings.
typedef void (*CrewEventHook)(void *user, int event, float time);

class PitCrew {
public:
  // ---- The car model's record ----
  uint32_t flags = 0;
  uint8_t chiefClear = 0;  // the chief's current step has let go of the car
  Vector3 carPosition{0.0f, 0.0f, 0.0f};     // where the crew holds the car in its box
  Vector3 carOrientation{0.0f, 0.0f, 0.0f};  // angles
  uint8_t pushing = 0;
  int32_t pushChanges = 0;  // times the push was switched, for whoever watches the animation

  bool IsRunning() const { return (flags & CREW_RUNNING) != 0; }
  // True when the crew is not running or its chief is clear of the car (or there is no chief).
  bool IsStepDone() const { return !IsRunning() || chiefClear != 0; }
  void GetCarPlacement(Vector3 &position, Vector3 &orientation) const {
    position = carPosition;
    orientation = carOrientation;
  }
  void SetPushing(bool on);

  // ---- The animated crew ----
  Slot *slot = nullptr;
  CrewCar car;
  int slotIndex = -1;
  int partner = PIT_CREW_SLOTS;
  int stage = 0;
  int wheelsMode = 0;
  float timelineStart = 0.0f, timelineLast = -1.0f;
  float eventTimes[PIT_EVENT_COUNT];
  float delays[PIT_DELAY_COUNT];
  CrewMember members[CREW_MAX_MEMBERS];
  int memberCount = 0;
  CrewMember *chief = nullptr;
  bool loaded = false;  // the root of the crew was made (a list was read)
  Instance *root = nullptr;  // the crew frame's scene instance, parent of the members' (none without a scene)
  bool tyresHidden = false;
  int pitState = 0;     // the pit-stop model's state for the car, as the stage machine reads it
  float chiefDistanceSquared = 99999.0f;  // to the car, when there is no scene to measure
  bool engineRunning = true, laneClear = true;
  float carInPlaceZ = 0.0f;  // the car's z in its stop frame: below -0.1 it has not arrived
  int sessionKind = 6;
  bool localPlayer = true;
  CrewEventHook eventHook = nullptr;
  void *eventUser = nullptr;
  float now = 0.0f;
  int lastTrace = 0;  // messages this crew wrote (for the tools)

  PitCrew();
  ~PitCrew();
  PitCrew(const PitCrew &) = delete;
  PitCrew &operator=(const PitCrew &) = delete;

  void Clear();
  // Reads the crew list and its scripts (the archive "PITANIMS.ZEK" opened beside the list).
  int Load(Slot *slot, const char *listPath, const CrewMeshDesc *wheels[4], const char *rootName, bool reduced);
  int ParseScripts(const char *listPath, const CrewMeshDesc *wheels[4], const char *rootName);
  // Reads one script's text into the members (the fuzz target's entry).
  void ReadScript(const char *text, size_t length, const CrewMeshDesc *const wheels[4]);

  void PlaceAtPit();
  // Once the car's graphics are loaded: every member set up for this car, the suits in the
  // livery of the driver's body texture ("BODY" + suffix gives "PITCREW" + suffix).
  void ApplyDriverLivery();
  void Reset();
  void Start(bool walkOut, bool chiefOnly);
  void StopCrew(bool hideAll, bool keepChief);
  void PrepareIdle();
  void SendEvent(int event);
  void NoteOvershoot(bool started);
  void MarkWorkDone() { flags |= CREW_WORK_DONE; }
  void ScheduleStop(const PitStopPlan &plan);
  void ScheduleTenSecond(float duration);
  void ShiftSchedule(float seconds);
  void StartTimeline(float time);
  // One update of the crew at the time now (s), dt seconds after the last one.
  void Update(float time, float dt);
  bool ShowWheels(bool show);
  // True when no other car on its way through the pit lane will reach this crew's car within
  // 5 s along the lane's direction here (always true without a car or waypoints).
  bool IsLaneClear() const;
  // The new wheels of the front (or rear) pair show the tread of the compound fitted (code 5,
  // 6 or 7 its own frame, any other the dry one) on the car's tread materials; the frame is
  // kept per pair for whoever asks.
  void SetFittedTyreFrame(bool front, int compound);
  int fittedTyreFrame[2] = {0, 0};

  void SaveState(CrewSnapshot &s, float time) const;
  void RestoreState(const CrewSnapshot &s, float time);
  void ApplyMemberRecord(const PackedRecord &record);
  void ApplyTyresHiddenRecord(const PackedRecord &record);

  // The member of that name declared so far (any case), or null.
  CrewMember *FindMember(const char *name, int before);

private:
  void Deliver(int event);
};

// Every car's crews deleted (their actors, motions and instances given back): called as the
// animation manager ends a session, before it frees what is left and the scene goes. The
// pit-stop model keeps the crews (race/pitaction.cpp).
void ReleasePitCrews();

}  // namespace ktrn

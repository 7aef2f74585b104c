// What the cars, the race and the physics have to show or sound, told to one table of events
// instead of to the drawing side's managers: the simulation knows only this table, and whoever
// shows the race fills it. The game installs its drawing side's table at start-up; the
// dedicated server installs none, so its steps show nothing. Every entry does nothing by
// default, so a table (a test's recorder, say) overrides only what it wants.
//
// Hot path: an event is one virtual call through the installed table, no event at all a test
// of the pointer; the table neither allocates nor logs on the simulation's behalf.
#pragma once
#include <cstdint>

#include "engine/vecmath.h"

struct Scene;

namespace ktrn {

class Slot;
struct ContactEffect;
struct EngineEmitterState;
struct ExhaustState;
struct HTreeLeaf;
struct SkidMarkState;
struct SurfaceEffect;
struct WheelEmitterState;

// The effect kinds by which the simulation names what it leaves on and around the track.
enum ReactionType {
  REACTION_DUST = 0,
  REACTION_WHITESMOKE = 1,
  REACTION_TIRESMOKE = 2,
  REACTION_BLACKSMOKE = 3,
  REACTION_FLAMES = 4,
  REACTION_EXHAUST = 5,
  REACTION_SPRAY = 6,
  REACTION_SKID = 7,
  REACTION_SOFTSKID = 8,
  REACTION_WETSKID = 9,
  REACTION_GROOVE = 10,
  REACTION_WETGROOVE = 11,
  REACTION_DSRACELINE = 12,
  REACTION_PARTICLE = 13,
  REACTION_SPARK = 14,
  REACTION_RAIN = 15,
  REACTION_WALLSKID = 16,
  REACTION_SHARDSMOKE = 17,
  REACTION_SHARDS1 = 18,
  REACTION_SHARDS2 = 19,
  REACTION_SPRAY2 = 20,
};

// One end of a strip segment (the groove, the wet line, the racing line): the point on the
// surface, the vector from there to either edge and the colour (ARGB).
struct EffectStripEnd {
  Vector3 point;
  Vector3 halfWidth;
  uint32_t colour;
};

class SimEvents {
public:
  // --- A car's emitters. The states are the car's own and the emitter keeps them. ---
  // Whether a wheel's levels feed any effect of the surface it touches (dust, tyre smoke,
  // spray); false spares the caller the wheel's point and velocity.
  virtual bool WheelEmits(const SurfaceEffect &, const float * /*levels*/) { return false; }
  // A wheel's dust, tyre smoke and spray at a point of the surface.
  virtual void WheelEffects(SurfaceEffect &, const float * /*levels*/, WheelEmitterState &, float /*time*/,
                            const float /*position*/[3], const float /*velocity*/[3], const HTreeLeaf *, int /*slot*/) {}
  // White smoke, black smoke and flames (smoke[0..2]) at the exhaust point.
  virtual void EngineEffects(const float /*smoke*/[3], EngineEmitterState &, float /*time*/, const float /*point*/[3],
                             const float /*velocity*/[3], int /*slot*/) {}
  // The exhaust's puffs from every pipe of the car (the amount set in the state).
  virtual void BodyPointEffects(ExhaustState &, float /*time*/, const float /*point*/[3],
                                const float /*orientation*/[9], const float /*velocity*/[3], int /*slot*/) {}
  // Sparks from a body point of a car driven elsewhere: count and spread as its record gives them.
  virtual void Sparks(const float /*point*/[3], int /*count*/, const float /*velocity*/[3], int /*spread*/,
                      const HTreeLeaf *) {}
  // A tyre's trail on the surface under it reaches the contact point.
  virtual void SkidMarks(SurfaceEffect &, SkidMarkState &, const float /*contact*/[3], const float /*up*/[3]) {}
  // A spark or shard burst where a car touched something.
  virtual void ContactBurst(const ContactEffect &) {}
  // Whether wall skid marks are shown at all: a car makes a wall skid's record only then.
  virtual bool WallSkidsShown() { return false; }

  // --- Strips laid along the track: the groove, the wet line and the racing line ---
  virtual void ClearStrips(int /*type*/) {}
  virtual void Strip(int /*type*/, const EffectStripEnd &, const EffectStripEnd &) {}
  virtual void ToggleRacingLine() {}  // the player's key shows or hides it

  // --- The session and the views ---
  virtual void LoadingProgress(float /*fraction*/) {}  // past 1.0 while the cars load
  virtual void StartView() {}                          // the player's car is placed to start
  virtual void PitView(bool /*on*/, bool /*leftHandedPits*/) {}  // the fixed view of a pit stop
  // How the viewed car is drawn when it comes into view (a vehicle graphics view mode).
  virtual int ViewedCarViewMode() { return 0; }
  virtual void CornerSign(int /*slot*/, int /*trigger*/) {}  // a car passed a corner's trigger
  virtual void PitMarshalFor(Slot *) {}  // the local player's car gets its pit marshal
  // A pit box's sign takes the first of three pictures that loads: its index (0..2, 3 for the
  // picture it had), or -1 when it shows none.
  virtual int PitBoxSign(const char * /*material*/, const char * /*first*/, const char * /*second*/,
                         const char * /*third*/, Scene *) {
    return -1;
  }

protected:
  ~SimEvents() = default;  // never deleted through the table
};

// The installed table; null: nothing is shown.
extern SimEvents *simEvents;

// What the simulation reads of the view, written by the cameras once a frame.
struct CameraInput {
  bool freeLook;  // the mouse looks around (and adjusts nothing in the car)
  float eye[3];   // where the active camera is; all zero without one
};
extern CameraInput cameraInput;

}  // namespace ktrn

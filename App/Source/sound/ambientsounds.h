// Ambient sound sources of the track: crowd noise, air horns, the public address, the pit-exit
// horn and effect zones, each placed on a scene instance by the instance's second user tag.
// The crowd grows louder towards the start and the end of a qualifying session or a race.
#pragma once
#include "engine/list.h"

namespace ktrn {

class AudioSample;

// What the scene, the cameras and the steward tell the ambient sources. Each may be left null
// (the scene and the cameras have not landed): no instances, nothing visible, default times.
struct CrowdInputs {
  double clock;          // session clock, seconds
  double sessionStart;   // steward's session times
  double sessionEnd;
  double countdownBase;  // start-light countdown base
  int leaderLaps;        // laps completed by the car at position 0
  int raceLaps;          // laps of the race
};

struct AmbientLinks {
  int (*instanceCount)();                  // instances of the current scene, in scene order
  void *(*instanceAt)(int index);
  int (*userTag2)(void *instance);         // the scene file's "SPECIAL2" value
  void (*setUserTag2)(void *instance, int tag);
  bool (*meshCentre)(void *instance, float centre[3]);  // centre of the first mesh
  bool (*isVisible)(void *instance);       // in the camera manager's active view
  void *(*pitExitLight)();                 // the steward's "PTLIT02" instance
  bool (*crowdInputs)(CrowdInputs *out);
};

enum AmbientKind { AMBIENT_CROWD = 1, AMBIENT_AIRHORNS = 2, AMBIENT_EFFECTZONE = 5, AMBIENT_PA = 6, AMBIENT_PITHORN = 7 };

class AmbientSource {
public:
  void *instance;
  float position[3];
  float interval;   // seconds between updates
  float countdown;  // seconds to the next

  explicit AmbientSource(float seconds);
  virtual ~AmbientSource() {}
  virtual int Load() { return 0; }
  virtual void Release() {}
  virtual int Update() = 0;

  int Attach(void *sceneInstance);  // 0, or 1 without an instance or when Load fails
  void Tick(float seconds);
};

class CrowdFans : public AmbientSource {
public:
  AudioSample *fans[3];  // only the first is ever loaded
  int variant;
  CrowdFans();
  ~CrowdFans() override;
  int Load() override;
  void Release() override;
  int Update() override;
};

class AirHorns : public AmbientSource {
public:
  AudioSample *horns[3];
  AirHorns();
  ~AirHorns() override;
  int Load() override;
  void Release() override;
  int Update() override;
};

class EffectZone : public AmbientSource {
public:
  EffectZone();
  int Update() override;
};

class PublicAddress : public AmbientSource {
public:
  int current;
  AudioSample *announcer;
  PublicAddress();
  ~PublicAddress() override;
  int Load() override;
  void Release() override;
  int Update() override;
};

class PitHorn : public AmbientSource {
public:
  AudioSample *horn;
  PitHorn();
  ~PitHorn() override;
  int Load() override;
  void Release() override;
  int Update() override;
};

class AmbientSounds {
public:
  float lastPitHornTime;
  float tickTimer;   // seconds to the next crowd-level step
  float crowdLevel;  // 0.25 .. 1 in use; 0 before the first session
  PtrList *sources;  // owned AmbientSource objects; null until the first source

  static AmbientLinks links;

  AmbientSounds();
  ~AmbientSounds();
  AmbientSounds(const AmbientSounds &) = delete;
  AmbientSounds &operator=(const AmbientSounds &) = delete;

  void Load();    // one source per tagged instance of the scene
  void Update();  // every frame while sound runs
  void Clear();   // the sources go, with their samples
  void TriggerPitHorn(float time);
  void StepCrowdLevel(float seconds);
  // The level the crowd moves towards in this session kind and phase.
  static float CrowdTarget(int sessionKind, int sessionPhase, const CrowdInputs &in);
  static AmbientSource *CreateSource(int kind);  // null for a kind without a source
};

extern AmbientSounds ambientSounds;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn

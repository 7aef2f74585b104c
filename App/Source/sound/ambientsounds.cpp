/*
 * Plays sounds placed at tagged scene instances, such as crowds, horns and announcements. Load
 * makes one source per tagged instance, and Update then counts the sources down by the frame time;
 * a source that runs out while its instance is visible does its own Update. A crowd level, stepped
 * towards a target taken from the session's kind and phase, sets the crowd's volume and the chance
 * of an air horn. Load appends to the list, so a second call without Clear in between would double
 * the sources.
 */
#include "sound/ambientsounds.h"

#include "shell/trace.h"

#include "engine/crand.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "presentation/vidman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/random.h"
#include "sound/audiodevice.h"
#include "sound/audiosample.h"
#include "sound/sound.h"

namespace ktrn {

AmbientLinks AmbientSounds::links;

namespace {

// Frame times are far below the spacing of floats this large, so subtracting them in Tick leaves
// the countdown where it was.
const float kNever = 1.7014117e38f;  // the pit horn's interval: it sounds only when triggered

float AmbientsoundsClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool MonitorShown() { return Sound::links.monitorShown && Sound::links.monitorShown(); }

// Creates and loads an ambient sample: null when there is no device or it does not load.
AudioSample *LoadAmbient(const char *file, int kind, int flags, const FloatSetting &range, const FloatSetting &shape,
                         const FloatSetting &ambient) {
  if (!sound.device) return nullptr;
  SoundFileRef ref;
  ref.Set(file, -1, -1, false);
  AudioSample *s = sound.device->CreateSample(&ref, kind, flags);
  if (!s) return nullptr;
  // Load gives 0 on success. A sample that fails is still owned here and has to be deleted; one
  // that is returned belongs to the caller, which deletes it in its Release.
  if (s->Load() != 0) {
    delete s;
    return nullptr;
  }
  s->SetRolloff(range.value, shape.value, ambient.value);
  return s;
}

void Numbered(char *out, size_t size, const char *stem, int number) {
  SafeFormat(out, size, "%s%s%s%d%s", config.soundDir.Get(), "Ambient\\", stem, number, ".wav");
}

void PlayAt(AudioSample *s, const float position[3], int priority, float volume) {
  const float still[3] = {0.0f, 0.0f, 0.0f};
  s->Play(priority, position, still, volume, 1.0f, 1);
}

// The ambient sources draw from a stream of their own: whether a horn sounds depends on what
// the audio thread has played so far, and that must never move the simulation's numbers (a
// seeded session gives the same race with or without sound).
CRandState ambientStream;
float AmbientUniform() { return float(CRandNext(ambientStream)) / float(CRAND_MAX); }

}  // namespace

AmbientSource::AmbientSource(float seconds)
    : instance(nullptr), position{}, interval(seconds > 0.0f ? seconds : 1.0f) {
  // The random extra spreads out sources created together, so they need not all fire in the same
  // frame: an interval of 5 seconds starts between 5 and 6.5.
  countdown = interval + 1.5f * AmbientUniform();
}

// A non-zero result makes AmbientSounds::Load delete the source. Without a meshCentre link the
// source sits at the origin; otherwise the y axis is negated, and both playback and the effect
// zone's distance test use the converted position.
int AmbientSource::Attach(void *sceneInstance) {
  if (!sceneInstance) return 1;
  instance = sceneInstance;
  float centre[3] = {0.0f, 0.0f, 0.0f};
  if (AmbientSounds::links.meshCentre) AmbientSounds::links.meshCentre(sceneInstance, centre);
  position[0] = centre[0];
  position[1] = -centre[1];
  position[2] = centre[2];
  return Load();
}

void AmbientSource::Tick(float seconds) {
  countdown -= seconds;
  if (countdown > 0.0f) return;
  // The full interval restarts before the visibility test, so a source out of view loses this turn
  // and waits for the next one. For the pit horn that means a trigger while its light is not
  // visible is dropped.
  countdown = interval;
  if (AmbientSounds::links.isVisible && AmbientSounds::links.isVisible(instance)) Update();
}

// ---------------------------------------------------------------------------------------------

CrowdFans::CrowdFans() : AmbientSource(1.0f), fans{}, variant(0) {}
CrowdFans::~CrowdFans() { Release(); }

int CrowdFans::Load() {
  char file[1024];
  Numbered(file, sizeof file, "fans_normal_", 1);
  fans[0] = LoadAmbient(file, 1, 17, playerFile.crowdRange, playerFile.crowdShape, playerFile.crowdAmbient);
  return fans[0] ? 0 : 1;
}

void CrowdFans::Release() {
  for (AudioSample *&s : fans) {
    delete s;
    s = nullptr;
  }
}

int CrowdFans::Update() {
  if (!fans[variant] || fans[variant]->GetStatus() == 2)
    for (AudioSample *s : fans)
      if (s) s->Stop();
  if (game.sessionKind == SESSION_TESTDAY || MonitorShown()) return 0;
  // Repeated at each turn in view, about once a second, so each call carries the crowd level of
  // that moment.
  if (fans[0]) PlayAt(fans[0], position, 2, ambientSounds.crowdLevel * playerFile.soundFXVolume.value);
  return 0;
}

AirHorns::AirHorns() : AmbientSource(1.0f), horns{} {}
AirHorns::~AirHorns() { Release(); }

// Reports success whatever loads: a missing horn stays null and Update passes over it, so the
// others still sound.
int AirHorns::Load() {
  for (int i = 0; i < 3; ++i) {
    char file[1024];
    Numbered(file, sizeof file, "air_horns_", i + 1);
    horns[i] = LoadAmbient(file, 0, 1, playerFile.airhornRange, playerFile.airhornShape, playerFile.airhornAmbient);
  }
  return 0;
}

void AirHorns::Release() {
  for (AudioSample *&s : horns) {
    delete s;
    s = nullptr;
  }
}

int AirHorns::Update() {
  if (game.sessionKind == SESSION_TESTDAY) return 0;
  // A crowd level of 1.0 gives about a 15% chance per turn and 0.25 just under 4%; at 0 the test
  // cannot pass, as even a draw of 0 is not below 0.
  if (!(AmbientUniform() < ambientSounds.crowdLevel * 0.15f)) return 0;
  // Status 2 counts as idle here, so one busy horn keeps this source from starting another.
  for (AudioSample *s : horns)
    if (s && s->GetStatus() != 2) return 0;
  if (AudioSample *s = horns[CRandNext(ambientStream) % 3]) PlayAt(s, position, 0, playerFile.soundFXVolume.value);
  return 0;
}

EffectZone::EffectZone() : AmbientSource(0.05f) {}

int EffectZone::Update() {
  if (!sound.device) return 0;
  float x, y, z;
  sound.device->GetListenerPosition(&x, &y, &z);
  const float dx = x - position[0], dy = y - position[1], dz = z - position[2];
  // The limit is a squared distance, so the zone reaches 10 units: a listener 6 and 8 away on two
  // axes gives exactly 100 and is just outside.
  if (dx * dx + dy * dy + dz * dz < 100.0f) sound.device->SetEffect(1, 1.0f, 0.35f);
  return 0;
}

PublicAddress::PublicAddress() : AmbientSource(5.0f), current(0), announcer(nullptr) {}
PublicAddress::~PublicAddress() { Release(); }

int PublicAddress::Load() {
  char file[1024];
  Numbered(file, sizeof file, "announcer_", 1);
  announcer = LoadAmbient(file, 1, 17, playerFile.publicAddressRange, playerFile.publicAddressShape,
                          playerFile.publicAddressAmbient);
  if (!announcer) {
    Release();
    return 1;
  }
  return 0;
}

void PublicAddress::Release() {
  delete announcer;
  announcer = nullptr;
}

int PublicAddress::Update() {
  // A running announcement is left to finish. The next one starts at a later five-second turn, so
  // in view the pause between two is up to about five seconds.
  if (announcer && announcer->GetStatus() != 2) return 0;
  current = 0;
  if (!announcer || game.sessionPhase == SPHASE_GRIDDING) return 0;
  PlayAt(announcer, position, 0, playerFile.soundFXVolume.value);
  return 0;
}

PitHorn::PitHorn() : AmbientSource(kNever), horn(nullptr) {}
PitHorn::~PitHorn() { Release(); }

int PitHorn::Load() {
  char file[1024];
  SafeFormat(file, sizeof file, "%s%s%s", config.soundDir.Get(), "Ambient\\", "pithorn.wav");
  horn = LoadAmbient(file, 0, 1, playerFile.pithornRange, playerFile.pithornShape, playerFile.pithornAmbient);
  return 0;
}

void PitHorn::Release() {
  delete horn;
  horn = nullptr;
}

// Reached once TriggerPitHorn has zeroed the countdown; Tick then puts the endless interval back.
int PitHorn::Update() {
  if (horn) PlayAt(horn, position, 2, playerFile.soundFXVolume.value);
  return 0;
}

// ---------------------------------------------------------------------------------------------

AmbientSounds::AmbientSounds() : lastPitHornTime(0.0f), tickTimer(0.0f), crowdLevel(0.0f), sources(nullptr) {}

AmbientSounds::~AmbientSounds() { Clear(); }

AmbientSource *AmbientSounds::CreateSource(int kind) {
  switch (kind) {
    case AMBIENT_CROWD: return new CrowdFans();
    case AMBIENT_AIRHORNS: return new AirHorns();
    case AMBIENT_EFFECTZONE: return new EffectZone();
    case AMBIENT_PA: return new PublicAddress();
    case AMBIENT_PITHORN: return new PitHorn();
    default: return nullptr;
  }
}

void AmbientSounds::Load() {
  // The light has to be tagged before the scan below, which recognises sources by their tag alone.
  if (links.pitExitLight && links.setUserTag2)
    if (void *light = links.pitExitLight()) links.setUserTag2(light, AMBIENT_PITHORN);
  if (!links.instanceCount || !links.instanceAt || !links.userTag2) return;
  const int count = links.instanceCount();
  for (int i = 0; i < count; ++i) {
    void *instance = links.instanceAt(i);
    if (!instance) continue;
    const int kind = links.userTag2(instance);
    if (kind == 0) continue;
    AmbientSource *source = CreateSource(kind);
    if (!source) continue;
    if (source->Attach(instance) != 0) {
      delete source;
      continue;
    }
    // The list is made for the first source that attaches, so it stays null when there are none
    // and Update returns at once. Clear deletes just the list and relies on PtrDelete to free the
    // sources.
    if (!sources) sources = new PtrList(PtrDelete<AmbientSource>);
    sources->Append(source, true);
  }
  if (sources) TRACE(2, "Ambient sources: %d", sources->Count());
}

void AmbientSounds::Clear() {
  delete sources;
  sources = nullptr;
}

void AmbientSounds::Update() {
  if (!sources) return;
  const float dt = (float)frameClocks.gameFrameTime;
  tickTimer -= dt;
  if (tickTimer < 0.0f) {
    StepCrowdLevel(0.4f);
    tickTimer += 0.4f;
    // A long frame gives one step, and the time missed is not made up: from 0.1, a frame of 1.0 s
    // leaves -0.5 after the addition, which becomes 0.
    if (tickTimer < 0.0f) tickTimer = 0.0f;
  }
  if (!sound.device) return;
  // Must come before the ticks, because an effect zone near the listener sets its effect in its
  // tick and a later reset would undo it.
  sound.device->SetEffect(0, 0.0f, 0.0f);
  for (int i = 0; i < sources->Count(); ++i) static_cast<AmbientSource *>(sources->ItemAt(i))->Tick(dt);
}

void AmbientSounds::TriggerPitHorn(float time) {
  lastPitHornTime = time;
  if (!sources || !links.pitExitLight) return;
  void *light = links.pitExitLight();
  if (!light) return;
  for (int i = 0; i < sources->Count(); ++i) {
    AmbientSource *s = static_cast<AmbientSource *>(sources->ItemAt(i));
    // Zero lets the next Tick fire the horn, so the sound starts from Update and not from this
    // call.
    if (s->instance == light) s->countdown = 0.0f;
  }
}

float AmbientSounds::CrowdTarget(int kind, int phase, const CrowdInputs &in) {
  switch (kind) {
    case SESSION_QUALIFY1:
    case SESSION_QUALIFY2:
      if (phase == SPHASE_GREEN) {
        const double span = in.sessionEnd - in.sessionStart;
        // The square keeps the rise slow at first: halfway through, the level is 0.65, and it
        // reaches 1.0 at about 91% of the session. An empty or negative span counts as finished,
        // which avoids dividing by zero.
        const float t = span > 0.0 ? (float)((in.clock - in.sessionStart) / span) : 1.0f;
        return AmbientsoundsClamp(0.5f + 0.6f * t * t, 0.5f, 1.0f);
      }
      if (phase == SPHASE_OVER) return AmbientsoundsClamp(1.0f - 0.008f * (float)(in.clock - in.sessionEnd), 0.25f, 1.0f);
      return 0.34f;
    case SESSION_WARMUP: return 0.32f;
    case SESSION_RACE:
      switch (phase) {
        case SPHASE_PITCOUNTDOWN:
        case SPHASE_GRIDDING: return 0.44f;
        case SPHASE_FORMATION: return 0.5f;
        // Climbs by 0.03 a second to 1.0 at five seconds after countdownBase; at countdownBase
        // itself it is 0.85.
        case SPHASE_LIGHTS: return AmbientsoundsClamp(1.0f - 0.03f * (float)(in.countdownBase + 5.0 - in.clock), 0.5f, 1.0f);
        case SPHASE_GREEN: {
          // Loud at both ends and quiet in the middle: in an 11-lap race the leader's 0, 5 and 10
          // laps give 1.0, 0.5 and 1.0. Below two laps the division is skipped, since one lap
          // would divide by zero.
          const float c = in.raceLaps < 2 ? 1.0f : (float)in.leaderLaps / (float)(in.raceLaps - 1);
          return AmbientsoundsClamp(0.5f + 2.0f * (0.5f - c) * (0.5f - c), 0.5f, 1.0f);
        }
        case SPHASE_OVER: return AmbientsoundsClamp(1.0f - 0.003f * (float)(in.clock - in.sessionEnd), 0.25f, 1.0f);
        default: return 0.38f;
      }
    default: return 0.25f;
  }
}

void AmbientSounds::StepCrowdLevel(float seconds) {
  CrowdInputs in = {};
  if (links.crowdInputs) links.crowdInputs(&in);
  const float target = CrowdTarget(game.sessionKind, game.sessionPhase, in);
  // The usual 0.4 s step moves the level by 0.05, so going from 0.25 to 1.0 takes 15 steps, about
  // 6 seconds. The level stops at the target instead of swinging around it.
  float step = seconds / 8.0f;
  if (step > 0.05f) step = 0.05f;
  if (crowdLevel < target) crowdLevel = crowdLevel + step > target ? target : crowdLevel + step;
  else if (crowdLevel > target) crowdLevel = crowdLevel - step < target ? target : crowdLevel - step;
}

}  // namespace ktrn

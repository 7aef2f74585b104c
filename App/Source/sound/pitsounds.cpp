/*
 * Keeps one device sample per pit sound id and plays it by number, provided a chain of conditions
 * on view, session, volume and car lets it through. The sound manager drives the life of the
 * samples through PitSoundsAction: loading once its device is open, stopping on a restart, and
 * releasing before the device is closed. Other code triggers sounds through Play, either with a
 * slot or through the static form without one. A null entry in the sample array means nothing was
 * made for that id, and the methods that walk or index the array pass over it.
 */
#include "sound/pitsounds.h"

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "shell/config.h"
#include "shell/gametypes.h"
#include "sound/audiodevice.h"
#include "sound/audiosample.h"
#include "sound/sound.h"
#include "vehicle/slot.h"

namespace ktrn {

PitSounds pitSounds;

namespace {

// Indexed by id minus 81, so the order must follow PitSoundId: PITSOUND_FUELING is 89, which gives
// index 8, the ninth name.
const char *const kAudibleFiles[PIT_SOUND_COUNT - PIT_SOUND_FIRST_AUDIBLE] = {
    "PIT\\airjack.wav",     "PIT\\airwrench.wav",      "PIT\\airwrench2.wav",
    "PIT\\impactwrench.wav", "PIT\\lugwrench.wav",      "PIT\\autorepair.wav",
    "PIT\\metalclank.wav",  "PIT\\tooldrop.wav",       "PIT\\fueling.wav",
    "PIT\\airgun_drop.wav", "PIT\\Pitstop_Wheel_on_floor.wav", "PIT\\wheel_on_bodywork.wav",
    "PIT\\start1.wav",      "PIT\\startGo.wav"};

bool MonitorShown() { return Sound::links.monitorShown && Sound::links.monitorShown(); }

// A null slot is not another car, so sounds without a car pass this test.
bool IsOtherCar(const Slot *slot) { return slot && slot->GetControl() != CONTROL_PLAYER; }

}  // namespace

// The device may be gone at program exit: the samples are released by Close (Sound::Exit) only.
PitSounds::~PitSounds() = default;

const char *PitSounds::FileOf(int id) {
  if (id < 0 || id >= PIT_SOUND_COUNT) return nullptr;
  return id < PIT_SOUND_FIRST_AUDIBLE ? "PIT\\null.wav" : kAudibleFiles[id - PIT_SOUND_FIRST_AUDIBLE];
}

int PitSounds::Load() {
  // Releasing first keeps a repeated load from leaking the earlier samples. It also means that a
  // load without a device leaves the array empty.
  Close();
  if (!sound.device) return 1;
  for (int id = 0; id < PIT_SOUND_COUNT; ++id) {
    char name[512];
    SafeFormat(name, sizeof(name), "%s%s", config.soundDir.Get() ? config.soundDir.Get() : "", FileOf(id));
    SoundFileRef ref;
    ref.Set(name, -1, -1, false);
    AudioSample *s = sound.device->CreateSample(&ref, 0, 15);
    // The entry stays null, and the remaining ids are still loaded.
    if (!s) continue;
    s->Load();  // a file that does not load leaves a silent sample
    samples[id] = s;
  }
  return 0;
}

void PitSounds::Play(int id, const Slot *slot) {
  if (MonitorShown()) return;
  if (id < PIT_SOUND_FIRST_AUDIBLE) return;
  const float volume = playerFile.soundFXVolume.value;
  if (volume == 0.0f) return;
  const int type = playerFile.settingsType.value;
  if (type == GAMETYPE_TIMETRIAL || type == GAMETYPE_DRIVINGSCHOOL) return;
  if (IsOtherCar(slot)) return;
  // The id is bounded before its slot is read.
  if (id >= PIT_SOUND_COUNT) return;
  AudioSample *s = samples[id];
  // Any status but 2 drops the request, so a sound that is still running is not restarted by a
  // second trigger.
  if (!s || s->GetStatus() != 2) return;
  const float still[3] = {0.0f, 0.0f, 0.0f};
  s->Play(2, still, still, volume, 1.0f, 1);
}

void PitSounds::Stop(int id, const Slot *slot) {
  if (IsOtherCar(slot)) return;
  if (id < 0 || id >= PIT_SOUND_COUNT || !samples[id]) return;
  samples[id]->Stop();
}

void PitSounds::StopAll() {
  for (AudioSample *s : samples)
    if (s) s->Stop();
}

void PitSounds::Close() {
  // Taken by reference so that the null below lands in the array itself; a second Close then finds
  // nothing to delete.
  for (AudioSample *&s : samples) {
    if (!s) continue;
    s->Stop();
    s->Unload();
    delete s;
    s = nullptr;
  }
}

void PitSounds::Play(int id) { pitSounds.Play(id, nullptr); }
void PitSounds::TellOverheating(bool on) { pitSounds.SetRadioFlagA(on); }
void PitSounds::TellFuelLow(bool on) { pitSounds.SetRadioFlagB(on); }

void PitSoundsAction(int action) {
  switch (action) {
    case PITSOUNDS_LOAD: pitSounds.Load(); break;
    case PITSOUNDS_RESET_TIMERS: pitSounds.Reset(); break;
    case PITSOUNDS_STOP_ALL: pitSounds.StopAll(); break;
    case PITSOUNDS_RELEASE: pitSounds.Close(); break;
    case PITSOUNDS_UPDATE: pitSounds.Update(); break;
    default: break;
  }
}

}  // namespace ktrn

// The pit work's one-shot samples (jack, wrenches, fuel rig, dropped tools and wheels, the
// start signals), triggered by number. One object for the whole run: the sound manager loads
// it with the device, stops it on a restart and closes it at exit. Only the local player's car
// is heard; ids 0..80 name one silent file and never play.
#pragma once

namespace ktrn {

class Slot;

enum { PIT_SOUND_COUNT = 95, PIT_SOUND_FIRST_AUDIBLE = 81 };

enum PitSoundId {
  PITSOUND_AIRJACK = 81,
  PITSOUND_AIRWRENCH = 82,
  PITSOUND_AIRWRENCH2 = 83,
  PITSOUND_IMPACTWRENCH = 84,
  PITSOUND_LUGWRENCH = 85,
  PITSOUND_AUTOREPAIR = 86,
  PITSOUND_METALCLANK = 87,
  PITSOUND_TOOLDROP = 88,
  PITSOUND_FUELING = 89,
  PITSOUND_AIRGUN_DROP = 90,
  PITSOUND_WHEEL_ON_FLOOR = 91,
  PITSOUND_WHEEL_ON_BODYWORK = 92,
  PITSOUND_START1 = 93,
  PITSOUND_START_GO = 94
};

class AudioSample;

class PitSounds {
public:
  AudioSample *samples[PIT_SOUND_COUNT] = {};

  PitSounds() = default;
  ~PitSounds();
  PitSounds(const PitSounds &) = delete;
  PitSounds &operator=(const PitSounds &) = delete;

  // 1 without an audio device (nothing made), else 0.
  int Load();
  // Plays the sound for the slot's car (null: no car); refused in the monitor, for ids below
  // 81 or from 95, at volume 0, in a time trial or the driving school, for another car than
  // the local player's, and while the sample still plays.
  void Play(int id, const Slot *slot);
  void Stop(int id, const Slot *slot);
  void StopAll();
  void Close();

  // Entry points that other parts call and that have no effect.
  void Reset() {}
  void Update() {}
  void NoteFormationCall(int, int) {}
  void NoteCarFailure(int) {}
  void SetRadioFlagA(bool) {}
  void SetRadioFlagB(bool) {}

  // The file of a sound id under the sound folder ("PIT\..."); null outside 0..94.
  static const char *FileOf(int id);

  // The HUD's shorthands: a sound with no car, and its two radio flags.
  static void Play(int id);
  static void TellOverheating(bool on);
  static void TellFuelLow(bool on);
};

extern PitSounds pitSounds;

// The sound manager's hook (Sound::links.pitSounds): load, reset, stop all, release, update.
void PitSoundsAction(int action);

}  // namespace ktrn

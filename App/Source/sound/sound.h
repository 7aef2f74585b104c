// The sound manager: opens the audio device, keeps the music, pit-ambience and cue streams,
// drives the cars' sounds, the pit crew's and the ambient sources, and places the listener
// while the front end shows the monitor.
#pragma once
#include "engine/list.h"
#include "shell/gametypes.h"

namespace ktrn {

class AudioDevice;
class AudioStream;

// Calls into managers the sound reaches without owning them (the front end, the replay, the
// steward and the slots, the pit crew, the scene). Each may be left null: the step is then
// skipped, as the sound does when that part of the program is absent.
struct SoundLinks {
  bool (*monitorShown)();    // the front end shows the monitor page
  bool (*viewingReplay)();   // a replay file plays and its transport is not paused
  // The spot the listener takes in the monitor: the player's garage spot, else garage spot 0
  // of pit 0. Orientation angles in radians.
  bool (*garageSpot)(float position[3], float orientation[3]);
  void (*vehicleSounds)(bool silence);  // every used slot's vehicle sounds: update or silence
  void (*pitSounds)(int action);        // PitSoundsAction
  void (*showSoundGroup)();             // switches on the scene's visible group of sounds (0x20)
};

enum PitSoundsAction { PITSOUNDS_LOAD, PITSOUNDS_RESET_TIMERS, PITSOUNDS_STOP_ALL, PITSOUNDS_RELEASE, PITSOUNDS_UPDATE };

enum { SOUND_CUE_COUNT = 8, MUSIC_BANK_ID = 100 };

class Sound {
public:
  StringList playlist;     // music file paths; the cursor is the current track
  bool musicOn;
  int fadeState;           // 0 none, 1 fading in, 2 fading out
  float fadeRate;          // volume per second
  bool liveSoundInMonitor; // a front-end control: the race stays audible in the monitor
  AudioDevice *device;     // null: the game runs silent
  AudioStream *musicStream;
  AudioStream *pitStream;  // pit ambience and track comments
  AudioStream *cueStream;
  AudioStream *spareStream;  // released with the others, never created
  int defaultTrack;        // next entry of the music bank's track table, 0..3

  static SoundLinks links;

  Sound();
  ~Sound();
  Sound(const Sound &) = delete;
  Sound &operator=(const Sound &) = delete;

  GRes Enter();
  GRes Setup();
  GRes Init();
  GRes Restart();
  void Update();
  GRes Post();
  GRes Exit();

  void EnableMusic();
  void UpdateMusic(float seconds);  // seconds <= 0: the real frame time, at most 0.1 s
  void FadeMusicIn(float seconds);
  void FadeMusicOut(float seconds);
  // A fade that UpdateMusic moves on with each frame is under way.
  bool MusicFading() const;
  void StopMusic();
  bool IsMusicPlaying();
  void PauseMusic();
  void ResumeMusic();
  void SetMusicVolume(float v);

  void PlayPitSounds();
  void StopPitSounds();
  void PlayCornerComment(int corner);
  void PlayCue(int index, float volume);  // index 0..7 of the cue table

  void PauseAll();
  void ResumeAll();
  void StopAll();
  void SetBufferMode(int mode);
  void SetPitchScale(float scale);
  void ClearEffect();

  void OpenDevice();
  void ReleaseDevice();
  void BuildPlaylist();
};

extern Sound sound;  // defined in globals.cpp (build order of the globals)

// The cue files, relative to the sound folder.
extern const char *const kSoundCueFiles[SOUND_CUE_COUNT];
// The music bank's tracks in the order they play when the music folder holds no files.
extern const int kDefaultMusicTracks[4];

// The value of the hexadecimal digits at the end of the text (read backwards until another
// character); digit k from the end is shifted left by 4k bits, modulo 32. "" or a text that
// ends in another character gives 0.
unsigned ParseHexTail(const char *text);

}  // namespace ktrn

/*
 * Runs the game's sound from one object that holds the device and the streams for music, pit
 * ambience and cues. Enter opens the device, builds the playlist and loads the pit samples, Update
 * moves everything on once per frame, and Exit takes it down in the reverse direction. A null
 * device or stream stands for silence, so the methods test for it instead of reporting errors.
 * Music is a small state machine: EnableMusic arms it, the fade calls only set a direction and a
 * rate, and UpdateMusic does the moving and picks the next track. Pit ambience and corner comments
 * share one stream, so only one of them is heard at a time.
 */
#include "sound/sound.h"

#include <cmath>
#include <cstring>

#include "engine/crand.h"
#include "engine/filehelp.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/netcomm.h"
#include "platform/sys_public.h"
#include "presentation/vidman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/osman.h"
#include "shell/trace.h"
#include "sound/ambientsounds.h"
#include "sound/audiodevice.h"
#include "sound/pitsounds.h"
#include "sound/audiostream.h"

namespace ktrn {

// The order carries meaning: PlayCue scales entries from 5 on, the thunder, by the effects volume
// and leaves the earlier ones at the caller's volume.
const char *const kSoundCueFiles[SOUND_CUE_COUNT] = {
    "options\\welcome.wav",       "options\\playerJoined.wav", "options\\playerLeft.wav", "options\\playerKicked.wav",
    "options\\chatMessageIn.wav", "ambient\\thunder_1.wav",    "ambient\\thunder_2.wav",  "ambient\\thunder_3.wav",
};

const int kDefaultMusicTracks[4] = {0, 2, 3, 1};

// Static storage starts zeroed, so each hook is null until someone sets it.
SoundLinks Sound::links;

namespace {

void PauseAllSound() { sound.PauseAll(); }
void ResumeAllSound() { sound.ResumeAll(); }

}  // namespace

// With "car1F" the F gives 15, the 1 gives 1 << 4 = 16, and the r ends the loop, so the result is
// 31.
unsigned ParseHexTail(const char *text) {
  if (!text) return 0;
  unsigned value = 0;
  int k = 0;
  for (int i = (int)strlen(text) - 1; i >= 0; --i, ++k) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = (unsigned)(c - '0');
    else if (c >= 'a' && c <= 'f') digit = (unsigned)(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = (unsigned)(c - 'A' + 10);
    else break;
    // The modulo keeps the shift below 32, as C++ requires for a 32-bit value. A ninth digit
    // therefore lands on the lowest place again and is added there: "100000002" gives 2 + 1 = 3.
    value += digit << ((4 * k) % 32);
  }
  return value;
}

Sound::Sound()
    : musicOn(false), fadeState(0), fadeRate(100.0f), liveSoundInMonitor(false), device(nullptr), musicStream(nullptr),
      pitStream(nullptr), cueStream(nullptr), spareStream(nullptr), defaultTrack(0) {}

Sound::~Sound() {
  playlist.Clear();
  ReleaseDevice();
}

// The order matters: old streams go before the device is opened again, and OpenDevice may set the
// device to null, which the later steps test. The playlist comes after it because its fallback
// opens a file on the device, and the pit samples are made on that same device.
GRes Sound::Enter() {
  TRACE(2, "Entered Sound::Enter()");
  ReleaseDevice();
  device = AudioDeviceInstance();
  OpenDevice();
  BuildPlaylist();
  if (device && !pitStream) pitStream = device->CreateStream();
  if (musicStream) musicStream->SetVolume(playerFile.musicVolume.value);
  // Fills the hook only when it is empty, so one installed earlier stays in force.
  if (!links.pitSounds) links.pitSounds = PitSoundsAction;
  if (links.pitSounds) links.pitSounds(PITSOUNDS_LOAD);
  // Losing the window's focus pauses every sound; getting it back resumes them.
  osMan.links.pauseAllSound = PauseAllSound;
  osMan.links.resumeAllSound = ResumeAllSound;
  return 0;
}

GRes Sound::Setup() {
  TRACE(2, "Entered Sound::Setup()");
  return 0;
}

GRes Sound::Init() {
  TRACE(2, "Entered Sound::Init()");
  ambientSounds.Load();
  if (links.pitSounds) links.pitSounds(PITSOUNDS_RESET_TIMERS);
  return 0;
}

GRes Sound::Restart() {
  TRACE(2, "Entered Sound::Restart()");
  ambientSounds.tickTimer = 0.0f;
  if (links.pitSounds) links.pitSounds(PITSOUNDS_STOP_ALL);
  return 0;
}

// Quiets the session but keeps the device, the streams and the pit samples, which Exit releases.
GRes Sound::Post() {
  TRACE(2, "Entered Sound::Post()");
  if (device) device->SetEffect(0, 0.0f, 0.0f);
  ambientSounds.Clear();
  if (pitStream) pitStream->Stop();
  return 0;
}

// The pit samples must be released while the device is still open, hence before ReleaseDevice.
GRes Sound::Exit() {
  TRACE(2, "Entered Sound::Exit()");
  if (links.pitSounds) links.pitSounds(PITSOUNDS_RELEASE);
  if (musicStream) musicStream->Stop();
  musicOn = false;
  ReleaseDevice();
  return 0;
}

void Sound::OpenDevice() {
  if (!device) return;
  // A dedicated server hosts without a player: it has nobody to play to.
  if (netComm.IsServerProgram() || netComm.IsDedicatedServer()) {
    device = nullptr;
    return;
  }
  // Set before Open, since the mix rate follows from the quality; RateForQuality maps 2 to 44100
  // Hz.
  device->SetQuality(2);
  // A nonzero result means failure. Dropping the pointer turns later calls into silent no-ops.
  if (device->Open(osMan.mainWindow)) {
    TRACE(2, "No audio device could be opened: the game runs silent");
    device = nullptr;
    return;
  }
  device->SetMasterVolume(1.0f);
  device->SetVoiceCount(playerFile.maximumEffects.value);
}

// Deletes the streams before closing the device they were created on. Each pointer is nulled, so
// calling this again, as the destructor does after Exit, does no harm.
void Sound::ReleaseDevice() {
  AudioStream **all[] = {&musicStream, &pitStream, &cueStream, &spareStream};
  for (AudioStream **s : all) {
    delete *s;
    *s = nullptr;
  }
  if (device) device->Close();
  device = nullptr;
}

// Lists the WAVE files first and the MP3 files after them. Only when neither pattern finds a file
// is the music bank opened, under the id that UpdateMusic later asks for.
void Sound::BuildPlaylist() {
  playlist.Clear();
  const char *folder = config.musicDir.Get();
  char real[1024];
  const bool haveFolder = *folder && Sys_ResolvePath(folder, real, sizeof real) && Sys_FolderExists(folder);
  if (haveFolder) {
    for (const char *pattern : {"*.wav", "*.mp3"}) {
      FileList files;
      files.Scan(pattern, false, real, false);
      for (bool more = files.First(); more; more = files.Next())
        if (const char *path = files.CurrentPath()) playlist.AppendCopy(path);
    }
  }
  if (playlist.Count() > 0) {
    // The remainder keeps the index below the count: with 5 files a draw of 12 gives 2. The test
    // above rules out a division by zero.
    playlist.MoveTo(CRand() % playlist.Count());
  } else if (device) {
    device->OpenFile(folder, "musicHD.SDT", MUSIC_BANK_ID);
  }
}

// Creates the stream on first use. Restoring the volume is essential after a fade-out, because
// UpdateMusic does nothing at volume 0 and would not start a track.
void Sound::EnableMusic() {
  if (!musicStream && device) musicStream = device->CreateStream();
  if (musicStream) musicStream->SetVolume(playerFile.musicVolume.value);
  musicOn = true;
  fadeState = 0;
  if (musicStream) musicStream->SetVolume(playerFile.musicVolume.value);
}

void Sound::UpdateMusic(float seconds) {
  if (seconds <= 0.0f) {
    // Update passes -1 and so lands here. The cap limits a fade's step after a stall: at 0.5 per
    // second, a 2 s frame moves the volume by 0.05 instead of 1.0.
    seconds = (float)frameClocks.frameTime;
    if (seconds > 0.1f) seconds = 0.1f;
  }
  // At volume 0 nothing moves on: no new track is started and the stream is not updated.
  if (!musicOn || !musicStream || !(musicStream->volume > 0.0f)) return;
  const float target = playerFile.musicVolume.value;
  if (musicStream->IsPlaying()) {
    float v = musicStream->volume;
    if (fadeState == 1) {
      v += seconds * fadeRate;
      if (v >= target) {
        v = target;
        fadeState = 0;
      }
      musicStream->SetVolume(v);
    } else if (fadeState == 2) {
      v -= seconds * fadeRate;
      if (v <= 0.0f) {
        fadeState = 0;
        musicStream->Stop();
        // A finished fade-out switches the music off, so the next frame does not start another
        // track; EnableMusic is needed to hear music again.
        musicOn = false;
        v = 0.0f;
      }
      musicStream->SetVolume(v);
    }
  } else {
    SoundFileRef ref;
    if (playlist.Count() > 0) {
      DynString *next = playlist.NextString();
      // Past the last file the list starts over.
      if (!next) next = playlist.FirstString();
      ref.Set(next->Get(), -1, -1, false);
    } else {
      ref.Set("", kDefaultMusicTracks[defaultTrack], MUSIC_BANK_ID, false);
      // The index runs 0, 1, 2, 3 and back to 0, which plays bank entries 0, 2, 3, 1.
      defaultTrack = (defaultTrack + 1) % 4;
    }
    musicStream->Play(&ref, 1, 0);
  }
  musicStream->Update();
}

// The rate covers the whole way from 0 to the target: a target of 0.8 over 4 s gives 0.2 per
// second. A fade that starts halfway therefore takes half the time. Zero or negative seconds give
// the rate of a one-second fade.
void Sound::FadeMusicIn(float seconds) {
  const float target = playerFile.musicVolume.value;
  if (!musicOn || !musicStream || musicStream->volume == target || target == 0.0f) return;
  fadeState = 1;
  fadeRate = seconds <= 0.0f ? target : target / seconds;
}

// Here the rate comes from the present volume, so the fade lasts the given time wherever it
// starts: 0.6 over 3 s gives 0.2 per second.
void Sound::FadeMusicOut(float seconds) {
  if (!musicOn || !musicStream || musicStream->volume < 0.0f) return;
  fadeState = 2;
  fadeRate = seconds <= 0.0f ? playerFile.musicVolume.value : musicStream->volume / seconds;
}

// Repeats the conditions under which UpdateMusic works. StopMusic leaves fadeState as it was, and
// without musicOn a stale fade would seem to run on.
bool Sound::MusicFading() const {
  return fadeState != 0 && musicOn && musicStream && musicStream->volume > 0.0f;
}

void Sound::StopMusic() {
  if (musicStream) musicStream->Stop();
  musicOn = false;
}

bool Sound::IsMusicPlaying() { return musicStream && musicStream->IsPlaying(); }

void Sound::PauseMusic() {
  if (musicStream && musicStream->IsPlaying()) musicStream->Pause();
}

void Sound::ResumeMusic() {
  if (musicStream) musicStream->Resume();
}

void Sound::SetMusicVolume(float v) {
  if (musicStream) musicStream->SetVolume(v);
}

// Update calls this on every frame in which the ambience is wanted, so the playing test makes it a
// start and, once the file ends, a repeat. It also lets a running corner comment finish first. The
// volume is set at the start only.
void Sound::PlayPitSounds() {
  if (!pitStream || pitStream->IsPlaying()) return;
  const bool privateDay = game.sessionKind == SESSION_TESTDAY && playerFile.privateTestDay.value != 0;
  char path[1024];
  if (!SafeFormat(path, sizeof path, "%s%s", config.soundDir.Get(),
                  privateDay ? "Pit\\pitSoundsPrivate.mp3" : "Pit\\pitSounds.mp3"))
    return;
  SoundFileRef ref;
  ref.Set(path, -1, -1, false);
  pitStream->Play(&ref, 1, 0);
  pitStream->SetVolume(playerFile.soundFXVolume.value * playerFile.pitVolume.value);
}

void Sound::StopPitSounds() {
  if (pitStream) pitStream->Stop();
}

void Sound::PlayCornerComment(int corner) {
  if (!pitStream) return;
  // A comment takes the stream from whatever holds it, ambience or an earlier comment.
  if (pitStream->IsPlaying()) pitStream->Stop();
  char track[256];
  SafeCopy(track, playerFile.trackFile.Get());
  // Cut after the last separator: the comments live beside the track file.
  char *name = GetFileNamePart(track);
  *name = 0;
  char path[512];
  if (!SafeFormat(path, sizeof path, "%sComments\\corner%d.mp3", track, corner)) return;
  if (game.phase != PHASE_RUN) TRACE(1, "%s", path);
  SoundFileRef ref;
  ref.Set(path, -1, -1, false);
  pitStream->Play(&ref, 1, 0);
  pitStream->SetVolume(playerFile.radioCommsVolume.value);
}

void Sound::PlayCue(int index, float volume) {
  if (!cueStream && device) cueStream = device->CreateStream();
  if (!cueStream || index < 0 || index >= SOUND_CUE_COUNT) return;
  char path[1024];
  if (!SafeFormat(path, sizeof path, "%s%s", config.soundDir.Get(), kSoundCueFiles[index])) return;
  // For example, 0.5 at an effects volume of 0.6 plays at 0.3.
  if (index >= 5) volume *= playerFile.soundFXVolume.value;
  cueStream->SetVolume(volume);
  SoundFileRef ref;
  ref.Set(path, -1, -1, false);
  cueStream->Play(&ref, 1, 0);
}

void Sound::PauseAll() {
  if (device) device->PauseAll();
}

void Sound::ResumeAll() {
  if (device) device->ResumeAll();
}

void Sound::StopAll() {
  if (device) device->StopAll();
}

void Sound::SetBufferMode(int mode) {
  if (device) device->SetBufferMode(mode == 1 ? 1 : 0);
}

void Sound::SetPitchScale(float scale) {
  if (device) device->SetPitchScale(scale);
}

void Sound::ClearEffect() {
  if (device) device->SetEffect(0, 0.0f, 0.0f);
}

// Places the listener first, so that the vehicle and device updates after it work with this
// frame's position. Viewing a replay overrides both the pause and the monitor's silence.
void Sound::Update() {
  if (netComm.IsDedicatedServer()) return;
  const bool replayViewing = links.viewingReplay && links.viewingReplay();
  const bool monitor = links.monitorShown && links.monitorShown();
  bool live = true;
  if (monitor) {
    live = playerFile.realtimeInMonitor.value || liveSoundInMonitor;
    float position[3], orientation[3];
    if (device && !replayViewing && !liveSoundInMonitor && links.garageSpot && links.garageSpot(position, orientation)) {
      // Mirrors the angle: 0 becomes pi and pi becomes 0.
      orientation[1] = (float)M_PI - orientation[1];
      device->SetListener(position, orientation);
    }
  }
  bool runMusic = true;
  // Silencing the cars also skips the device update and the ambient sources for this frame.
  if (!replayViewing && (game.paused || !live)) {
    if (links.vehicleSounds) links.vehicleSounds(true);
  } else {
    if (links.vehicleSounds) links.vehicleSounds(false);
    if (device) device->Update();
    if (links.showSoundGroup) links.showSoundGroup();
    ambientSounds.Update();
    if (replayViewing) runMusic = false;
  }
  // Music moves on only in live, unpaused play outside the monitor, so a fade stands still during
  // a pause.
  if (runMusic && !game.paused && !monitor) {
    if (links.pitSounds) links.pitSounds(PITSOUNDS_UPDATE);
    UpdateMusic(-1.0f);
  }
  // This does not look at the pause, so the ambience can start while the game is paused.
  if ((monitor && !replayViewing) || game.sessionPhase == SPHASE_GRIDDING) PlayPitSounds();
  else if (replayViewing && monitor && pitStream) pitStream->Stop();
}

}  // namespace ktrn

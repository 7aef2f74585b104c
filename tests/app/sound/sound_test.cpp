// The sound manager on the process's device, rendering into a file: cues, music with its
// fades and its bank of default tracks, the pit stream, and the dedicated server's silence.
#include <sys/stat.h>

#include <vector>

#include "gamesetup/plrfile.h"
#include "multiplayer/netcomm.h"
#include "presentation/vidman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "sound/audiostream.h"
#include "sound/sound.h"
#include "sound/soundbank.h"
#include "tests/app/sound/sound_testing.h"

using namespace ktrn;

namespace {

// The tests write their files first and then call sound.Enter() themselves, because Enter fills
// the playlist from the music folder and opens the music bank.
class SoundManagerTest : public SoundTest {
protected:
  void SetUp() override {
    SoundTest::SetUp();
    if (HasFatalFailure()) return;
    config.soundDir.Set("Sounds\\");
    config.musicDir.Set("Music\\");
    audioDevice.SetNullOutput("out.wav", 0);
    ASSERT_EQ(mkdir("Sounds", 0755), 0);
    ASSERT_EQ(mkdir("Sounds/ambient", 0755), 0);
    ASSERT_EQ(mkdir("Sounds/Pit", 0755), 0);
    ASSERT_EQ(mkdir("Music", 0755), 0);
  }
  // Puts back the process-wide state the tests change. Exit runs first, while the files are still
  // there, and has to bear a second call after FinishManager.
  void TearDown() override {
    sound.Exit();
    sound.playlist.Clear();
    sound.defaultTrack = 0;
    Sound::links = SoundLinks{};
    audioDevice.SetNullOutput("", 0);
    for (FloatSetting *f : {&playerFile.soundFXVolume, &playerFile.musicVolume, &playerFile.pitVolume,
                            &playerFile.radioCommsVolume})
      f->ResetToDefault();
    playerFile.privateTestDay.ResetToDefault();
    playerFile.realtimeInMonitor.ResetToDefault();
    playerFile.trackFile.value.Set("");
    config.SetDefaults();
    frameClocks.frameTime = 0.0;
    game.sessionKind = SESSION_PRACTICE1;
    game.sessionPhase = SPHASE_WAITING;
    game.paused = false;
    SoundTest::TearDown();
  }
  // Frames of the process's device (the manager's Update is not wanted here).
  static void RenderDevice(double seconds) {
    // Steps of 0.01 s, rounded to the nearest count: 0.2 s gives 20 steps, each of 441 frames at
    // 44100 Hz.
    for (int i = 0; i < (int)(seconds * 100 + 0.5); ++i) {
      audioDevice.Update();
      audioDevice.RenderNull(audioDevice.outputRate / 100);
    }
  }
  Rendered FinishManager() {
    // Load wants the header's length to match the file's size, so the file is read only after the
    // manager has let go of the device.
    sound.Exit();
    Rendered r;
    EXPECT_TRUE(r.Load("out.wav"));
    return r;
  }
};

// Calls counted by their flag: slot 1 when the cars are silenced, slot 0 when they are heard.
int vehicleSoundCalls[8];
bool monitorOn;
bool MonitorShown() { return monitorOn; }
void VehicleSounds(bool silence) { ++vehicleSoundCalls[silence ? 1 : 0]; }

}  // namespace

TEST_F(SoundManagerTest, CuesPlayFromTheSoundFolderAtTheirVolume) {
  Write("Sounds/ambient/thunder_2.wav", SineWav(44100, 1, 0.3, 441.0, 0.5));
  ASSERT_EQ(mkdir("Sounds/options", 0755), 0);
  Write("Sounds/options/welcome.wav", SineWav(44100, 1, 0.3, 441.0, 0.5));
  playerFile.soundFXVolume.Set(0.8f);
  ASSERT_EQ(sound.Enter(), 0);
  ASSERT_NE(sound.device, nullptr);
  EXPECT_EQ(audioDevice.masterVolume, 1.0f);
  EXPECT_EQ(audioDevice.voiceCount, playerFile.maximumEffects.value);

  sound.PlayCue(8, 1.0f);
  sound.PlayCue(-1, 1.0f);
  ASSERT_NE(sound.cueStream, nullptr);
  EXPECT_FALSE(sound.cueStream->IsPlaying());

  // The effects volume scales this cue: 0.5 * 0.8 = 0.4.
  sound.PlayCue(6, 0.5f);
  EXPECT_TRUE(sound.cueStream->IsPlaying());
  EXPECT_STREQ(sound.cueStream->queue[0].name.Get(), "Sounds\\ambient\\thunder_2.wav");
  EXPECT_FLOAT_EQ(sound.cueStream->volume, 0.4f);
  RenderDevice(0.2);
  sound.PlayCue(0, 0.5f);  // the first cues are not scaled by the effects volume; a new cue cuts the last
  EXPECT_FLOAT_EQ(sound.cueStream->volume, 0.5f);
  RenderDevice(0.2);
  Rendered r = FinishManager();
  // A sine of amplitude 0.5 has an RMS of about 0.354, so the two halves should measure about
  // 0.141 and 0.177, a gap far wider than the tolerance.
  EXPECT_NEAR(r.Rms(false, 0.0, 0.2), SineRms(0.5) * 0.4, 0.003);
  EXPECT_NEAR(r.Rms(true, 0.2, 0.4), SineRms(0.5) * 0.5, 0.003);
}

TEST_F(SoundManagerTest, MusicFadesInAndOutByTheFrame) {
  Write("Music/track.wav", SineWav(44100, 1, 3.0, 441.0, 0.5));
  playerFile.musicVolume.Set(0.9f);
  ASSERT_EQ(sound.Enter(), 0);
  EXPECT_EQ(sound.playlist.Count(), 1);
  sound.EnableMusic();
  ASSERT_NE(sound.musicStream, nullptr);
  EXPECT_FLOAT_EQ(sound.musicStream->volume, 0.9f);
  sound.FadeMusicIn(2.0f);  // already at the music volume
  EXPECT_EQ(sound.fadeState, 0);
  sound.UpdateMusic(-1.0f);  // starts the track
  EXPECT_TRUE(sound.IsMusicPlaying());

  sound.SetMusicVolume(0.1f);
  sound.FadeMusicIn(2.0f);
  EXPECT_EQ(sound.fadeState, 1);
  // A negative argument to UpdateMusic takes the time from here, held to 0.1 s. Each step is the
  // music volume times the share of the fade: 0.9 * 0.1 / 2 = 0.045, so 0.1 goes to 0.145 and then
  // 0.19. The full 0.5 s would give 0.325.
  frameClocks.frameTime = 0.5;  // counts as 0.1 s
  sound.UpdateMusic(-1.0f);
  EXPECT_NEAR(sound.musicStream->volume, 0.145f, 1e-5);
  sound.UpdateMusic(-1.0f);
  EXPECT_NEAR(sound.musicStream->volume, 0.19f, 1e-5);
  // From 0.19 it takes 16 steps of 0.045 to reach 0.9; the spare ones show that the volume stays
  // there.
  for (int i = 0; i < 20; ++i) sound.UpdateMusic(-1.0f);
  EXPECT_FLOAT_EQ(sound.musicStream->volume, 0.9f);
  EXPECT_EQ(sound.fadeState, 0);

  sound.FadeMusicOut(1.0f);
  // A time passed in is used whole, not held to 0.1 s: half of the 1 s fade takes off 0.45.
  sound.UpdateMusic(0.5f);
  EXPECT_NEAR(sound.musicStream->volume, 0.45f, 1e-5);
  sound.UpdateMusic(0.5f);
  EXPECT_FALSE(sound.musicOn);
  EXPECT_FALSE(sound.IsMusicPlaying());
  EXPECT_EQ(sound.musicStream->volume, 0.0f);
  sound.UpdateMusic(0.1f);  // volume 0: nothing starts until the music is enabled again
  EXPECT_FALSE(sound.IsMusicPlaying());
  sound.EnableMusic();
  sound.UpdateMusic(0.1f);
  EXPECT_TRUE(sound.IsMusicPlaying());
  sound.SetMusicVolume(0.0f);  // stops the stream
  EXPECT_FALSE(sound.IsMusicPlaying());
  sound.UpdateMusic(0.1f);
  EXPECT_FALSE(sound.IsMusicPlaying());
}

TEST_F(SoundManagerTest, WithoutMusicFilesTheBankTracksPlayInTheirOrder) {
  // Four short PCM entries of the music bank.
  std::vector<std::string> tones;
  // The entries point into the strings of tones, which must be filled first and stay unchanged
  // until the bank is written. The 44 header bytes are skipped, as a PCM entry holds bare samples.
  std::vector<SoundBankSource> entries;
  for (int i = 0; i < 4; ++i) tones.push_back(SineWav(22050, 1, 0.03, 441.0, 0.1 * (i + 1)));
  for (const std::string &t : tones)
    entries.push_back({reinterpret_cast<const uint8_t *>(t.data()) + 44, (uint32_t)t.size() - 44, 22050, 16, 1, false});
  ASSERT_TRUE(WriteSoundBank("Music\\musicHD.SDT", entries.data(), 4));
  ASSERT_EQ(sound.Enter(), 0);
  // The bank file in the music folder is not taken for a track, so the playlist stays empty and
  // the bank's entries are used.
  EXPECT_EQ(sound.playlist.Count(), 0);
  EXPECT_NE(audioDevice.FindBank(MUSIC_BANK_ID), nullptr);
  sound.EnableMusic();
  std::vector<int> played;
  for (int frame = 0; frame < 100 && played.size() < 6; ++frame) {
    // A track is noted only in the frame that turns idle into playing, so one lasting several
    // frames counts once. Six tracks of 0.03 s need about 0.18 s; the limit of 100 frames ends the
    // loop if nothing starts.
    const bool idle = !sound.IsMusicPlaying();
    sound.UpdateMusic(0.01f);
    if (idle && sound.IsMusicPlaying()) played.push_back(sound.musicStream->queue[0].index);
    audioDevice.RenderNull(441);
  }
  EXPECT_EQ(played, (std::vector<int>{0, 2, 3, 1, 0, 2}));
}

TEST_F(SoundManagerTest, PitAmbienceAndCornerComments) {
  // WAVE data under the ".mp3" names: the reader goes by what a file holds.
  Write("Sounds/Pit/pitSounds.mp3", SineWav(44100, 1, 0.2, 441.0, 0.5));
  Write("Sounds/Pit/pitSoundsPrivate.mp3", SineWav(44100, 1, 0.2, 441.0, 0.5));
  ASSERT_EQ(mkdir("Track", 0755), 0);
  ASSERT_EQ(mkdir("Track/Comments", 0755), 0);
  Write("Track/Comments/corner3.mp3", SineWav(44100, 1, 0.2, 441.0, 0.5));
  playerFile.soundFXVolume.Set(0.8f);
  playerFile.pitVolume.Set(0.5f);
  playerFile.radioCommsVolume.Set(0.7f);
  ASSERT_EQ(sound.Enter(), 0);
  ASSERT_NE(sound.pitStream, nullptr);

  game.sessionKind = SESSION_TESTDAY;
  playerFile.privateTestDay.Set(1);
  sound.PlayPitSounds();
  EXPECT_STREQ(sound.pitStream->queue[0].name.Get(), "Sounds\\Pit\\pitSoundsPrivate.mp3");
  // Effects volume times pit volume: 0.8 * 0.5.
  EXPECT_FLOAT_EQ(sound.pitStream->volume, 0.4f);
  sound.StopPitSounds();
  // privateTestDay is still 1, but outside a test day the ordinary ambience plays.
  game.sessionKind = SESSION_PRACTICE1;
  sound.PlayPitSounds();
  EXPECT_STREQ(sound.pitStream->queue[0].name.Get(), "Sounds\\Pit\\pitSounds.mp3");

  playerFile.trackFile.value.Set("Track\\track.scn");
  // The file is looked for in the Comments folder beside the track file, and it takes over the pit
  // stream. Its volume is the radio's 0.7 alone; scaled by the effects volume it would be 0.56.
  sound.PlayCornerComment(3);
  EXPECT_STREQ(sound.pitStream->queue[0].name.Get(), "Track\\Comments\\corner3.mp3");
  EXPECT_FLOAT_EQ(sound.pitStream->volume, 0.7f);
  EXPECT_TRUE(sound.pitStream->IsPlaying());
}

TEST_F(SoundManagerTest, TheMonitorSilencesTheCarsAndLoopsThePitAmbience) {
  Write("Sounds/Pit/pitSounds.mp3", SineWav(44100, 1, 0.05, 441.0, 0.5));
  ASSERT_EQ(sound.Enter(), 0);
  for (int &c : vehicleSoundCalls) c = 0;
  monitorOn = true;
  Sound::links.monitorShown = MonitorShown;
  Sound::links.vehicleSounds = VehicleSounds;
  playerFile.realtimeInMonitor.Set(0);
  int starts = 0;
  for (int frame = 0; frame < 40; ++frame) {
    // Read before Update, so that a start within the frame shows. 40 frames make 0.4 s, room for
    // about 8 runs of 0.05 s; asking for 5 leaves slack between them.
    const bool idle = !sound.pitStream->IsPlaying();
    sound.Update();
    starts += idle && sound.pitStream->IsPlaying();
    audioDevice.RenderNull(441);
    // A finished stream counts as playing until its own Update, so this lets the next frame see it
    // idle.
    sound.pitStream->Update();
  }
  EXPECT_EQ(vehicleSoundCalls[1], 40);  // silenced every frame
  EXPECT_EQ(vehicleSoundCalls[0], 0);
  EXPECT_GE(starts, 5);  // 0.05 s of ambience started again whenever it ended
  // With this setting on, the cars are heard although the monitor is still up.
  playerFile.realtimeInMonitor.Set(1);
  sound.Update();
  EXPECT_EQ(vehicleSoundCalls[0], 1);
  monitorOn = false;
}

TEST_F(SoundManagerTest, TheDedicatedServerOpensNoDevice) {
  netComm.serverProgram = true;
  EXPECT_EQ(sound.Enter(), 0);
  // Cleared at once, as the flag is global; the calls below then meet a manager without a device
  // and must create no streams.
  netComm.serverProgram = false;
  EXPECT_EQ(sound.device, nullptr);
  EXPECT_FALSE(audioDevice.open);
  sound.PlayCue(0, 1.0f);
  sound.EnableMusic();
  sound.Update();
  EXPECT_EQ(sound.cueStream, nullptr);
  EXPECT_EQ(sound.musicStream, nullptr);
}

// Digits are taken from the end backwards up to the first character that is not hexadecimal:
// "FX_12" stops at the underscore, and "12 z" gives 0 because its last character is no digit. In
// "123456789" the last eight give 0x23456789 and the leading 1 is added unshifted, making
// 0x2345678a.
TEST(ParseHexTail, ReadsTheDigitsAtTheEnd) {
  struct Case {
    const char *text;
    unsigned value;
  } cases[] = {{"ab1F", 0xab1f},    {"x", 0},           {"", 0},       {"FX_12", 0x12},
               {"12 z", 0},         {"0x10", 0x10},     {"fffffffff", 0xeu},  // the ninth digit shifts by 32 % 32 = 0 and wraps the sum
              
               {"123456789", 0x23456789u + 0x1}};
  for (const Case &c : cases) EXPECT_EQ(ParseHexTail(c.text), c.value) << c.text;
  EXPECT_EQ(ParseHexTail(nullptr), 0u);
}

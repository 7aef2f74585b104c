// The pit work's samples on the process's device rendering to a file: which requests play,
// which are refused, and the file names under the sound folder.
#include <sys/stat.h>

#include "gamesetup/plrfile.h"
#include "shell/config.h"
#include "shell/gametypes.h"
#include "sound/audiosample.h"
#include "sound/pitsounds.h"
#include "sound/sound.h"
#include "tests/app/sound/sound_testing.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

// SetUp clears this before each test, so a monitor raised in one does not reach the next.
bool monitorUp = false;
bool Monitor() { return monitorUp; }

class PitSoundsTest : public SoundTest {
protected:
  void SetUp() override {
    SoundTest::SetUp();
    if (HasFatalFailure()) return;
    config.soundDir.Set("Sounds\\");
    audioDevice.SetNullOutput("out.wav", 0);
    ASSERT_EQ(mkdir("Sounds", 0755), 0);
    ASSERT_EQ(mkdir("Sounds/PIT", 0755), 0);
    // The files have to exist before sound.Enter() below, which loads the samples. FileOf gives
    // names with backslashes, turned into slashes here for writing.
    for (int id = 81; id < PIT_SOUND_COUNT; ++id) {
      std::string f = std::string("Sounds/") + PitSounds::FileOf(id);
      for (char &c : f)
        if (c == '\\') c = '/';
      Write(f, SineWav(44100, 1, 0.3, 441.0, 0.5));
    }
    Write("Sounds/PIT/null.wav", SineWav(44100, 1, 0.05, 441.0, 0.0));
    // With these settings a sample plays; the refusal cases each change one of them.
    playerFile.soundFXVolume.Set(0.5f);
    playerFile.settingsType.Set(GAMETYPE_QUICKRACE);
    monitorUp = false;
    Sound::links.monitorShown = Monitor;
    ASSERT_EQ(sound.Enter(), 0);
    ASSERT_NE(sound.device, nullptr);
    ASSERT_NE(pitSounds.samples[82], nullptr);  // the manager's hook loaded them
    player.vehicle.control = CONTROL_PLAYER;
    ai.vehicle.control = CONTROL_AI;
  }
  // The manager, the device and the settings belong to the whole process, so they are put back.
  // Exit comes first, while the scratch folder still exists.
  void TearDown() override {
    sound.Exit();
    Sound::links = SoundLinks{};
    audioDevice.SetNullOutput("", 0);
    playerFile.soundFXVolume.ResetToDefault();
    playerFile.settingsType.ResetToDefault();
    config.SetDefaults();
    SoundTest::TearDown();
  }
  // Hides the base class's Render, which drives the fixture's own device; the samples play on
  // audioDevice.
  static void Render(double seconds) {
    for (int i = 0; i < (int)(seconds * 100 + 0.5); ++i) {
      audioDevice.Update();
      audioDevice.RenderNull(audioDevice.outputRate / 100);
    }
  }
  // Status 2 means the sample is not sounding; one that was not loaded counts as silent too.
  static bool Playing(int id) { return pitSounds.samples[id] && pitSounds.samples[id]->GetStatus() != 2; }
  Slot player, ai;
};

TEST_F(PitSoundsTest, RefusalsComeBeforeThePlay) {
  EXPECT_EQ(sound.links.pitSounds, &PitSoundsAction);
  pitSounds.Play(82, &ai);
  EXPECT_FALSE(Playing(82));
  pitSounds.Play(50, &player);
  EXPECT_FALSE(Playing(50));
  pitSounds.Play(95, &player);
  pitSounds.Play(-1, &player);
  pitSounds.Stop(-1, nullptr);
  pitSounds.Stop(95, nullptr);
  for (int id = 0; id < PIT_SOUND_COUNT; ++id) EXPECT_FALSE(Playing(id)) << id;

  // Each row departs in one point from SetUp: volume 0, time trial, driving school, monitor up. A
  // play without a car is otherwise accepted, so only the row can cause the refusal.
  struct Case { float volume; int type; bool monitor; } refused[] = {
      {0.0f, GAMETYPE_QUICKRACE, false}, {0.5f, GAMETYPE_TIMETRIAL, false},
      {0.5f, GAMETYPE_DRIVINGSCHOOL, false}, {0.5f, GAMETYPE_QUICKRACE, true}};
  for (const Case &c : refused) {
    playerFile.soundFXVolume.Set(c.volume);
    playerFile.settingsType.Set(c.type);
    monitorUp = c.monitor;
    pitSounds.Play(94, nullptr);
    EXPECT_FALSE(Playing(94)) << c.volume << " " << c.type << " " << c.monitor;
  }
}

TEST_F(PitSoundsTest, PlaysOnceForThePlayerOrNoCarAndStops) {
  pitSounds.Play(82, nullptr);
  ASSERT_TRUE(Playing(82));
  Render(0.1);
  pitSounds.Play(82, &player);  // still playing: dropped, not restarted
  pitSounds.Stop(82, &ai);      // another car's stop does nothing
  EXPECT_TRUE(Playing(82));
  // By the end of this the first play has had 0.1 + 0.25 = 0.35 s, past its 0.3 s; one restarted
  // at 0.1 s would last until 0.4 s.
  Render(0.25);  // a restart would still play here (0.3 s long)
  EXPECT_FALSE(Playing(82));
  pitSounds.Play(82, &player);
  EXPECT_TRUE(Playing(82));
  pitSounds.Stop(82, &player);
  EXPECT_FALSE(Playing(82));
  pitSounds.Play(91, &player);
  EXPECT_TRUE(Playing(91));
  pitSounds.StopAll();
  EXPECT_FALSE(Playing(91));
}

TEST_F(PitSoundsTest, FileNamesAndRelease) {
  EXPECT_STREQ(PitSounds::FileOf(91), "PIT\\Pitstop_Wheel_on_floor.wav");
  EXPECT_STREQ(PitSounds::FileOf(0), "PIT\\null.wav");
  EXPECT_EQ(PitSounds::FileOf(95), nullptr);
  EXPECT_STREQ(pitSounds.samples[91]->name.Get(), "Sounds\\PIT\\Pitstop_Wheel_on_floor.wav");
  // Exit leaves null pointers behind. TearDown calls it once more, so it has to bear a second
  // call.
  sound.Exit();
  for (int id = 0; id < PIT_SOUND_COUNT; ++id) EXPECT_EQ(pitSounds.samples[id], nullptr);
}

}  // namespace

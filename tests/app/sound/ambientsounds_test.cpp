// Ambient sources on instances of a stand-in scene: which tags make sources, the crowd level,
// the pit horn's trigger and a paused game.
#include <sys/stat.h>

#include "presentation/vidman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "sound/ambientsounds.h"
#include "sound/audiosample.h"
#include "sound/sound.h"
#include "tests/app/sound/sound_testing.h"

using namespace ktrn;

namespace {

// A scene instance as the sources see it.
struct FakeInstance {
  int tag;
  float centre[3];
  bool visible;
};

// Tests fill this before setting pitLight or calling sound.Init, and must not resize it
// afterwards: At and pitLight point straight into its storage.
std::vector<FakeInstance> scene;
FakeInstance *pitLight;

int Count() { return (int)scene.size(); }
void *At(int i) { return &scene[(size_t)i]; }
int Tag(void *p) { return static_cast<FakeInstance *>(p)->tag; }
void SetTag(void *p, int tag) { static_cast<FakeInstance *>(p)->tag = tag; }
bool Centre(void *p, float c[3]) {
  for (int i = 0; i < 3; ++i) c[i] = static_cast<FakeInstance *>(p)->centre[i];
  return true;
}
bool Visible(void *p) { return static_cast<FakeInstance *>(p)->visible; }
void *PitLight() { return pitLight; }

// Runs the global ambientSounds against the fake scene, with short generated tones as its sound
// files and the null output as its device.
class AmbientTest : public SoundTest {
protected:
  void SetUp() override {
    SoundTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so this one has to stop
    // by itself.
    if (HasFatalFailure()) return;
    config.soundDir.Set("Sounds\\");
    ASSERT_EQ(mkdir("Sounds", 0755), 0);
    ASSERT_EQ(mkdir("Sounds/Ambient", 0755), 0);
    for (const char *f : {"fans_normal_1", "air_horns_1", "air_horns_2", "air_horns_3", "announcer_1", "pithorn"})
      Write(std::string("Sounds/Ambient/") + f + ".wav", SineWav(22050, 1, 0.2, 300.0, 0.3));
    // Chosen before a test calls sound.Enter, so the sound is rendered to a file and no sound card
    // is needed.
    audioDevice.SetNullOutput("out.wav", 0);
    AmbientSounds::links = AmbientLinks{Count, At, Tag, SetTag, Centre, Visible, PitLight, nullptr};
    scene.clear();
    pitLight = nullptr;
    // ambientSounds outlives each test, so the level and timer left by the previous one are
    // cleared.
    ambientSounds.crowdLevel = 0.0f;
    ambientSounds.tickTimer = 0.0f;
  }
  void TearDown() override {
    // Sources are released while the scene callbacks are still set; only then are the links
    // emptied and the shared clocks and session put back.
    sound.Post();
    sound.Exit();
    AmbientSounds::links = AmbientLinks{};
    audioDevice.SetNullOutput("", 0);
    config.SetDefaults();
    frameClocks.gameFrameTime = 0.0;
    game.sessionKind = SESSION_PRACTICE1;
    game.sessionPhase = SPHASE_WAITING;
    SoundTest::TearDown();
  }
  // The list is null after sound.Post, which counts as no sources.
  static int SourceCount() { return ambientSounds.sources ? ambientSounds.sources->Count() : 0; }
  // The index is not checked against SourceCount here, and callers cast the result further
  // according to the order of the scene's instances.
  static AmbientSource *Source(int i) { return static_cast<AmbientSource *>(ambientSounds.sources->ItemAt(i)); }
};

}  // namespace

TEST_F(AmbientTest, TaggedInstancesMakeTheirSources) {
  scene = {{1, {1, 2, 3}, true}, {2, {}, true}, {3, {}, true}, {4, {}, true},
           {5, {}, true},        {6, {}, true}, {0, {}, true}, {9, {}, true}, {0, {5, 5, 5}, true}};
  ASSERT_EQ(sound.Enter(), 0);
  // Taken after scene is filled, since assigning the vector may move its elements, and before
  // Init, which retags this instance from 0 to 7.
  pitLight = &scene.back();
  sound.Init();
  EXPECT_EQ(pitLight->tag, 7);  // the pit horn sits on the pit-exit light
  ASSERT_EQ(SourceCount(), 5);  // 1, 2, 5, 6 and the pit horn; 3, 4, 9 and 0 make none
  EXPECT_EQ(Source(0)->interval, 1.0f);
  EXPECT_EQ(Source(0)->position[1], -2.0f);  // the second coordinate is negated
  EXPECT_FLOAT_EQ(Source(2)->interval, 0.05f);
  EXPECT_EQ(Source(3)->interval, 5.0f);
  // An interval this large never runs out in practice, so the pit horn depends on its trigger
  // alone.
  EXPECT_GT(Source(4)->interval, 1e38f);
  // The first countdown is the interval plus up to 1.5 s, so the source with interval 1 starts
  // between 1 and 2.5. For the pit horn the extra is lost in float rounding and both bounds are
  // equal.
  for (int i = 0; i < 5; ++i) {
    EXPECT_GE(Source(i)->countdown, Source(i)->interval);
    EXPECT_LE(Source(i)->countdown, Source(i)->interval + 1.5f);
  }
  sound.Post();
  EXPECT_EQ(ambientSounds.sources, nullptr);

  // Without their sounds the crowd and the announcer are left out; horns stay, silent.
  for (const char *f : {"fans_normal_1", "announcer_1", "air_horns_2"})
    ASSERT_EQ(remove((std::string("Sounds/Ambient/") + f + ".wav").c_str()), 0);
  sound.Init();
  // Five sources less the crowd and the announcer. The first instance still makes the air horns,
  // which is what the cast below relies on.
  EXPECT_EQ(SourceCount(), 3);
  AirHorns *horns = static_cast<AirHorns *>(Source(0));
  EXPECT_NE(horns->horns[0], nullptr);
  // The removed air_horns_2 leaves its own slot null instead of moving the third horn up.
  EXPECT_EQ(horns->horns[1], nullptr);
}

TEST_F(AmbientTest, CrowdTargetsFollowTheSession) {
  CrowdInputs in = {};
  // Qualifying targets climb across this window: 0.5 at clock 100, 0.65 at 150 and 1.0 at 200.
  // Once the session is over they sink again, to 0.6 at 250 and 0.25 at 1000.
  in.sessionStart = 100.0;
  in.sessionEnd = 200.0;
  // With 11 laps the leader's lap 10 is the end of the race and lap 5 the middle, so the target
  // goes from 1.0 down to 0.5 and back to 1.0.
  in.raceLaps = 11;
  struct Case {
    int kind, phase;
    double clock;
    int leaderLaps;
    float target;
  } cases[] = {
      {SESSION_LOADING, SPHASE_GREEN, 0, 0, 0.25f},   {SESSION_PRACTICE2, SPHASE_OVER, 0, 0, 0.25f},
      {SESSION_QUALIFY1, SPHASE_GREEN, 100, 0, 0.5f}, {SESSION_QUALIFY2, SPHASE_GREEN, 150, 0, 0.65f},
      {SESSION_QUALIFY1, SPHASE_GREEN, 200, 0, 1.0f}, {SESSION_QUALIFY1, SPHASE_OVER, 250, 0, 0.6f},
      {SESSION_QUALIFY1, SPHASE_OVER, 1000, 0, 0.25f}, {SESSION_QUALIFY1, SPHASE_WAITING, 0, 0, 0.34f},
      {SESSION_WARMUP, SPHASE_GREEN, 0, 0, 0.32f},    {SESSION_RACE, SPHASE_GRIDDING, 0, 0, 0.44f},
      {SESSION_RACE, SPHASE_FORMATION, 0, 0, 0.5f},   {SESSION_RACE, SPHASE_LIGHTS, 5, 0, 1.0f},
      {SESSION_RACE, SPHASE_LIGHTS, -10, 0, 0.55f},   {SESSION_RACE, SPHASE_GREEN, 0, 0, 1.0f},
      {SESSION_RACE, SPHASE_GREEN, 0, 5, 0.5f},       {SESSION_RACE, SPHASE_GREEN, 0, 10, 1.0f},
      {SESSION_RACE, SPHASE_OVER, 300, 0, 0.7f},      {SESSION_RACE, SPHASE_RED, 0, 0, 0.38f},
  };
  for (const Case &c : cases) {
    in.clock = c.clock;
    in.leaderLaps = c.leaderLaps;
    EXPECT_NEAR(AmbientSounds::CrowdTarget(c.kind, c.phase, in), c.target, 1e-5)
        << "kind " << c.kind << " phase " << c.phase << " clock " << c.clock;
  }
  // The clock and leaderLaps are still 0 from the last case.
  in.raceLaps = 1;  // fewer than two laps: the leader counts as at the end
  EXPECT_NEAR(AmbientSounds::CrowdTarget(SESSION_RACE, SPHASE_GREEN, in), 1.0f, 1e-6);
}

TEST_F(AmbientTest, TheCrowdRisesInStepsWhileTheGameRuns) {
  scene = {{2, {}, true}};
  ASSERT_EQ(sound.Enter(), 0);
  sound.Init();
  game.sessionKind = SESSION_RACE;
  game.sessionPhase = SPHASE_GREEN;  // leader on lap 0: the target is 1
  // Set after Init and below the target, so every later change comes from Update.
  ambientSounds.crowdLevel = 0.75f;
  ambientSounds.tickTimer = 0.0f;
  // Four updates of 0.1 s make one 0.4 s step. The timer starts at 0, so the first update already
  // steps, and the others fall on indices 4, 8, 12 and 16.
  frameClocks.gameFrameTime = 0.1;
  float levels[25];
  for (float &l : levels) {
    ambientSounds.Update();
    l = ambientSounds.crowdLevel;
  }
  EXPECT_FLOAT_EQ(levels[0], 0.8f);  // one step of 0.05 every 0.4 s
  EXPECT_FLOAT_EQ(levels[3], 0.8f);
  EXPECT_FLOAT_EQ(levels[4], 0.85f);
  EXPECT_FLOAT_EQ(levels[16], 1.0f);  // five steps from 0.75
  EXPECT_FLOAT_EQ(levels[24], 1.0f);  // and no further

  // Paused: no simulation time, nothing moves.
  frameClocks.gameFrameTime = 0.0;
  // The target is now 0.38, so the level would fall if a paused update still stepped it.
  game.sessionPhase = SPHASE_RED;
  const float countdown = Source(0)->countdown;
  for (int i = 0; i < 10; ++i) ambientSounds.Update();
  EXPECT_FLOAT_EQ(ambientSounds.crowdLevel, 1.0f);
  EXPECT_EQ(Source(0)->countdown, countdown);
}

TEST_F(AmbientTest, ThePitHornSoundsOncePerTriggerWhileVisible) {
  scene = {{0, {0, 0, 5}, true}};
  pitLight = &scene[0];
  ASSERT_EQ(sound.Enter(), 0);
  sound.Init();
  ASSERT_EQ(SourceCount(), 1);
  PitHorn *horn = static_cast<PitHorn *>(Source(0));
  ASSERT_NE(horn->horn, nullptr);
  frameClocks.gameFrameTime = 0.01;
  // Runs the given number of frames and counts how often the horn goes from idle (status 2) to
  // sounding during sound.Update.
  auto run = [&](int frames) {
    int started = 0;
    for (int i = 0; i < frames; ++i) {
      const bool idle = horn->horn->GetStatus() == 2;
      sound.Update();
      started += idle && horn->horn->GetStatus() != 2;
      // 441 sample frames are 0.01 s at 44100 Hz, the same as gameFrameTime. Rendering is what
      // lets the 0.2 s horn finish, after about 20 frames.
      audioDevice.RenderNull(441);
    }
    return started;
  };
  EXPECT_EQ(run(300), 0);
  ambientSounds.TriggerPitHorn(12.5f);
  EXPECT_EQ(ambientSounds.lastPitHornTime, 12.5f);
  EXPECT_EQ(run(100), 1);
  // The horn ended long ago, so a trigger that was not used up would start it again here.
  EXPECT_EQ(run(100), 0);
  // The trigger is given while the light is hidden, and the horn must stay idle for the whole run.
  scene[0].visible = false;
  ambientSounds.TriggerPitHorn(20.0f);
  EXPECT_EQ(run(100), 0);
}

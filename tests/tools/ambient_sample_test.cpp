// The sample's ambient sound sources and pit sounds: the generated track scene tags its crowd,
// air horns and public address, and the pit horn sits on its pit-exit light; through the game's
// own links every source is built on its object and loads its generated sound; the crowd and
// the announcer are heard, and every pit sample the crew plays has sound in it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/scene/scene.h"
#include "platform/sys_public.h"
#include "presentation/vidman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "sound/ambientsounds.h"
#include "sound/audiosample.h"
#include "sound/mixeraudiodevice.h"
#include "sound/pitsounds.h"
#include "sound/sound.h"
#include "sound/wavfile.h"
#include "tests/test_files.h"
#include "tools/zektool/genambient.h"
#include "tools/zektool/trackscene.h"

using namespace ktrn;

namespace {

// The loudest sample of an 8-bit WAVE file's data, 0..1.
double PeakOf(const std::vector<unsigned char> &wav) {
  int peak = 0;
  for (size_t i = WAV_HEADER_SIZE; i < wav.size(); ++i) {
    const int v = std::abs(int(wav[i]) - 128);
    if (v > peak) peak = v;
  }
  return peak / 127.0;
}

// The root-mean-square level of a 16-bit file's data, 0..1.
double LevelOf(const std::string &text) {
  double sum = 0.0;
  size_t n = 0;
  for (size_t i = WAV_HEADER_SIZE; i + 1 < text.size(); i += 2, ++n) {
    const double v = int16_t(uint16_t((unsigned char)text[i] | ((unsigned char)text[i + 1] << 8))) / 32767.0;
    sum += v * v;
  }
  return n ? std::sqrt(sum / double(n)) : 0.0;
}

const char *NameOf(const AmbientSource *s) { return static_cast<const Instance *>(s->instance)->name; }

TEST(SampleAmbientSounds, TheTrackPlacesItsSourcesAndTheCrowdAndAnnouncerAreHeard) {
  const std::string data = ZEK_DATA_DIR;
  const std::string scratch = MakeScratchFolder("zek_ambient");
  ASSERT_FALSE(scratch.empty());
  TrackScene track;
  char why[256] = "";
  // The scene names its archive from the content's folder, as the game runs there.
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_TRUE(Sys_ChangeFolder(data.c_str()));
  const int loaded = track.Load("GameData/Locations/Nuerburgring/GPNuerburgring.TRK", why, sizeof why);
  ASSERT_TRUE(Sys_ChangeFolder(here));
  ASSERT_EQ(loaded, 0) << why;
  Scene *const savedScene = vidMan.scene;
  vidMan.scene = track.scene;
  const std::string soundDir = config.soundDir.Get();
  config.soundDir.Set((data + "/GameData/Sounds/").c_str());
  MixerAudioDevice *device = new MixerAudioDevice();
  device->SetNullOutput((scratch + "/mix.wav").c_str(), 0);
  ASSERT_EQ(device->Open(nullptr), 0);
  device->SetMasterVolume(1.0f);
  AudioDevice *const savedDevice = sound.device;
  sound.device = device;

  game.LinkManagers();
  ambientSounds.Load();
  ASSERT_NE(ambientSounds.sources, nullptr);
  ASSERT_EQ(ambientSounds.sources->Count(), 4);
  CrowdFans *crowd = nullptr;
  PublicAddress *pa = nullptr;
  AirHorns *horns = nullptr;
  PitHorn *pitHorn = nullptr;
  for (int i = 0; i < 4; ++i) {
    AmbientSource *s = static_cast<AmbientSource *>(ambientSounds.sources->ItemAt(i));
    const std::string name = NameOf(s);
    if (name == "AMBCROWD01") crowd = static_cast<CrowdFans *>(s);
    if (name == "AMBPA01") pa = static_cast<PublicAddress *>(s);
    if (name == "AMBHORNS01") horns = static_cast<AirHorns *>(s);
    if (name == "PTLIT02") pitHorn = static_cast<PitHorn *>(s);
    // Each sounds from its object, raised off the ground (the height is kept negated).
    EXPECT_LT(s->position[1], 0.0f) << name;
    EXPECT_GT(std::fabs(s->position[0]) + std::fabs(s->position[2]), 1.0f) << name;
  }
  ASSERT_TRUE(crowd && pa && horns && pitHorn);
  EXPECT_NE(crowd->fans[0], nullptr);
  EXPECT_NE(pa->announcer, nullptr);
  for (AudioSample *h : horns->horns) EXPECT_NE(h, nullptr);
  EXPECT_NE(pitHorn->horn, nullptr);
  EXPECT_EQ(pitHorn->interval, 1.7014117e38f) << "the pit horn waits for its trigger";

  // The crowd of a race under way and the announcer play into the mix.
  game.sessionKind = SESSION_RACE;
  ambientSounds.crowdLevel = 1.0f;
  const float listener[3] = {crowd->position[0], crowd->position[1], crowd->position[2]}, ahead[3] = {0, 0, 0};
  device->SetListener(listener, ahead);
  crowd->Update();
  pa->Update();
  device->Update();
  device->RenderNull(22050);
  device->Close();
  EXPECT_GT(LevelOf(ReadFileText(scratch + "/mix.wav")), 0.01);

  ambientSounds.Clear();
  AmbientSounds::links = AmbientLinks{};
  game.sessionKind = SESSION_PRACTICE1;
  sound.device = savedDevice;
  delete device;
  config.soundDir.Set(soundDir.c_str());
  vidMan.scene = savedScene;
  RemoveFolder(scratch);
}

// Every pit sample the crew plays is heard; the ids below them share one silent file.
TEST(SampleAmbientSounds, PitSamplesHaveSoundAndTheSilentOnesNone) {
  const std::vector<zekgen::AmbientFile> files = zekgen::PitSoundFiles();
  ASSERT_EQ(files.size(), size_t(1 + PIT_SOUND_COUNT - PIT_SOUND_FIRST_AUDIBLE));
  for (const zekgen::AmbientFile &f : files) {
    if (f.name == PitSounds::FileOf(0)) EXPECT_EQ(PeakOf(f.bytes), 0.0);
    else EXPECT_GT(PeakOf(f.bytes), 0.2) << f.name;
  }
  for (const zekgen::AmbientFile &f : zekgen::AmbientSoundFiles()) EXPECT_GT(PeakOf(f.bytes), 0.2) << f.name;
}

}  // namespace

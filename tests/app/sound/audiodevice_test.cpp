// The audio device and its samples, heard through the null output: gains and pans are
// measured on the rendered file.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "sound/audiosample.h"
#include "sound/audiostream.h"
#include "tests/app/call_probes.h"
#include "tests/app/sound/sound_testing.h"

using namespace ktrn;

namespace {

const float kStill[3] = {0.0f, 0.0f, 0.0f};

class AudioDeviceTest : public SoundTest {
protected:
  void SetUp() override {
    SoundTest::SetUp();
    if (HasFatalFailure()) return;
    // 441 Hz at the output rate: whole periods in every 0.01 s frame.
    Write("tone.wav", SineWav(44100, 1, 2.0, 441.0, 0.5));
  }
  AudioSample *Sample(const char *name, int kind = 0, int flags = 0) {
    SoundFileRef ref;
    ref.Set(name, -1, -1, false);
    AudioSample *s = device->CreateSample(&ref, kind, flags);
    EXPECT_NE(s, nullptr);
    if (s) {
      EXPECT_EQ(s->Load(), 0);
    }
    return s;
  }
  void FaceZ() {
    const float at[3] = {0.0f, 0.0f, 0.0f};
    device->SetListener(at, at);  // facing +z, lateral axis +x
  }
};

}  // namespace

TEST_F(AudioDeviceTest, SettersClampAndQualityChoosesTheRate) {
  device->SetMasterVolume(1.7f);
  EXPECT_EQ(device->GetMasterVolume(), 1.0f);
  device->SetMasterVolume(-0.2f);
  EXPECT_EQ(device->GetMasterVolume(), 0.0f);
  device->SetPitchScale(0.0f);
  EXPECT_FLOAT_EQ(device->pitchScale, 0.001f);
  device->SetPitchScale(25.0f);
  EXPECT_EQ(device->pitchScale, 10.0f);

  device->SetBufferMode(1);
  device->SetBufferMode(2);
  EXPECT_EQ(device->bufferMode, 1);

  device->AddSearchPath("Sounds\\Ambient\\");
  device->AddSearchPath("SOUNDS\\ambient\\");
  device->AddSearchPath(nullptr);
  EXPECT_EQ(device->searchFolders.Count(), 1);

  struct Case {
    int quality, rate;
  } cases[] = {{5, 44100}, {0, 11025}, {1, 22050}, {2, 44100}, {-3, 44100}};
  for (const Case &c : cases) {
    device->SetQuality(c.quality);
    device->SetNullOutput("out.wav", 0);
    ASSERT_EQ(device->Open(nullptr), 0);
    EXPECT_EQ(device->outputRate, c.rate) << "quality " << c.quality;
    EXPECT_EQ(device->voiceCount, 12);
    device->Close();
    Rendered r;
    ASSERT_TRUE(r.Load("out.wav"));
    EXPECT_EQ(r.rate, c.rate);
  }
}

TEST_F(AudioDeviceTest, OpensTheMachinesDeviceAtTheQualityRate) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);  // no sound card on a build machine
  for (int q : {5, 0}) {
    device->SetQuality(q);
    ASSERT_EQ(device->Open(nullptr), 0) << "quality " << q;
    EXPECT_EQ(device->outputRate, q == 0 ? 11025 : 44100);
    EXPECT_NE(device->output, nullptr);
    device->SetMasterVolume(1.0f);
    AudioSample *s = Sample("tone.wav", 1);
    const float at[3] = {0.0f, 0.0f, 3.0f};
    EXPECT_EQ(s->Play(0, at, kStill, 1.0f, 1.0f, 1), 0);
    device->Update();
    device->Close();
    EXPECT_EQ(s->GetStatus(), 2);
    delete s;
  }
}

// SDL's dummy driver throws the sound away: the device moves its voices on at the device's
// pace without making the sound, so a one-shot still ends and its voice comes free.
TEST_F(AudioDeviceTest, ADeviceThatDropsTheSoundStillPlaysSamplesToTheirEnd) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_EQ(device->Open(nullptr), 0);
  EXPECT_TRUE(device->outputDiscarded);
  device->SetMasterVolume(1.0f);
  Write("short.wav", SineWav(44100, 1, 0.05, 441.0, 0.5));
  AudioSample *s = Sample("short.wav", 0, SAMPLE_NO_PAN | SAMPLE_NO_DISTANCE);
  ASSERT_EQ(s->Play(0, kStill, kStill, 1.0f, 1.0f, 1), 0);
  device->Update();
  const int voice = s->voice ? s->voice->mixVoice : -1;
  ASSERT_GE(voice, 0);
  // The block the output asks for is silence, and the voice has moved on by it.
  std::vector<int16_t> block(2 * 512, 1234);
  const double before = device->mixer.voices[voice].position;
  MixerAudioDevice::FillOutput(block.data(), 512, device);
  EXPECT_EQ(block, std::vector<int16_t>(2 * 512, 0));
  EXPECT_TRUE(device->mixer.voices[voice].position > before || s->GetStatus() == 2);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (s->GetStatus() != 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(s->GetStatus(), 2);
  device->Update();
  EXPECT_EQ(s->voice, nullptr);
  delete s;
  device->Close();
  EXPECT_FALSE(device->outputDiscarded);
  // The null output makes the sound.
  OpenNull();
  EXPECT_FALSE(device->outputDiscarded);
}

TEST_F(AudioDeviceTest, ClosedDeviceMakesNothing) {
  SoundFileRef ref;
  ref.Set("tone.wav", -1, -1, false);
  EXPECT_EQ(device->CreateSample(&ref, 0, 0), nullptr);
  EXPECT_EQ(device->CreateStream(), nullptr);
  OpenNull();
  EXPECT_EQ(device->CreateSample(nullptr, 0, 0), nullptr);
  device->SetNullOutput("no-such-folder/out.wav", 0);
  EXPECT_EQ(device->Open(nullptr), 1);  // closes first, then cannot write
  EXPECT_FALSE(device->open);
  EXPECT_EQ(device->voiceCount, 0);
}

TEST_F(AudioDeviceTest, DistanceAttenuationFollowsTheRolloffCurve) {
  OpenNull();
  FaceZ();
  AudioSample *s = Sample("tone");  // ".wav" is added
  const float near[3] = {0.0f, 0.0f, 2.0f}, far[3] = {0.0f, 0.0f, 102.5f}, farAway[3] = {0.0f, 0.0f, 1000.0f};
  ASSERT_EQ(s->Play(0, near, kStill, 1.0f, 1.0f, 1), 0);
  Render(0.5);
  ASSERT_EQ(s->Play(0, far, kStill, 1.0f, 1.0f, 1), 0);
  Render(0.5);
  // Flags 12: centred and unattenuated wherever it is.
  AudioSample *flat = Sample("tone.wav", 0, SAMPLE_NO_PAN | SAMPLE_NO_DISTANCE);
  s->Stop();
  ASSERT_EQ(flat->Play(0, farAway, kStill, 1.0f, 1.0f, 1), 0);
  Render(0.5);
  delete s;
  delete flat;
  Rendered r = Finish();
  const double full = SineRms(0.5) * 0.5;  // centred: half the gain each side
  EXPECT_NEAR(r.Rms(false, 0.0, 0.5), full, 0.002);
  EXPECT_NEAR(r.Rms(true, 0.0, 0.5), full, 0.002);
  EXPECT_NEAR(r.Rms(false, 0.5, 1.0) / full, 0.3125, 0.003);
  EXPECT_NEAR(r.Rms(true, 0.5, 1.0) / full, 0.3125, 0.003);
  EXPECT_NEAR(r.Rms(false, 1.0, 1.5), full, 0.002);
  EXPECT_NEAR(r.Rms(true, 1.0, 1.5), full, 0.002);
}

TEST_F(AudioDeviceTest, PanFollowsTheListenersLateralAxis) {
  OpenNull();
  FaceZ();
  struct Case {
    float x;
    int flags;
    double left, right;  // shares of the gain
  } cases[] = {
      {10.0f, 0, 0.2, 0.8},
      {-10.0f, 0, 0.8, 0.2},
      {10.0f, SAMPLE_NO_DISTANCE, 0.2, 0.8},  // flag 8 alone still pans
  };
  for (const Case &c : cases) {
    AudioSample *s = Sample("tone.wav", 0, c.flags);
    const float at[3] = {c.x, 0.0f, 0.0f};
    ASSERT_EQ(s->Play(0, at, kStill, 1.0f, 1.0f, 1), 0);
    Render(0.2);
    delete s;
  }
  // Turned half round, the same place sounds on the other side.
  const float at[3] = {0.0f, 0.0f, 0.0f}, turned[3] = {0.0f, (float)M_PI, 0.0f};
  device->SetListener(at, turned);
  AudioSample *s = Sample("tone.wav", 0, SAMPLE_NO_DISTANCE);
  const float east[3] = {10.0f, 0.0f, 0.0f};
  ASSERT_EQ(s->Play(0, east, kStill, 1.0f, 1.0f, 1), 0);
  Render(0.2);
  delete s;

  Rendered r = Finish();
  const double g = SineRms(0.5);
  // Gain at 10 m with the default rolloff: e = 1.075.
  const double e = 1.075, rr = 1.0 / e, at10 = rr + (rr * rr * rr - rr) * 0.5;
  const double gains[] = {at10, at10, 1.0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(r.Rms(false, 0.2 * i, 0.2 * i + 0.2), g * gains[i] * cases[i].left, 0.002) << i;
    EXPECT_NEAR(r.Rms(true, 0.2 * i, 0.2 * i + 0.2), g * gains[i] * cases[i].right, 0.002) << i;
  }
  EXPECT_NEAR(r.Rms(false, 0.6, 0.8), g * 0.8, 0.002);
  EXPECT_NEAR(r.Rms(true, 0.6, 0.8), g * 0.2, 0.002);
}

TEST_F(AudioDeviceTest, VolumeMasterAndUserValueScaleOrSilence) {
  OpenNull();
  AudioSample *s = Sample("tone.wav", 0, SAMPLE_NO_PAN | SAMPLE_NO_DISTANCE);
  device->SetMasterVolume(0.5f);
  ASSERT_EQ(s->Play(0, kStill, kStill, 0.8f, 1.0f, 1), 0);
  Render(0.2);
  // A volume below 1/512 counts as silence: the sample stops and Play says so.
  device->SetMasterVolume(1.0f);
  EXPECT_EQ(s->Play(0, kStill, kStill, 0.0019f, 1.0f, 1), 1);
  EXPECT_EQ(s->GetStatus(), 2);
  Render(0.1);
  device->SetUserData(0);
  EXPECT_EQ(s->Play(0, kStill, kStill, 1.0f, 1.0f, 1), 1);
  device->SetUserData(1);
  delete s;
  Rendered r = Finish();
  EXPECT_NEAR(r.Rms(false, 0.0, 0.2), SineRms(0.5) * 0.4 * 0.5, 0.002);
  EXPECT_LT(r.Rms(false, 0.2, 0.3), 1e-4);
}

TEST_F(AudioDeviceTest, PitchAndPitchScaleChangeThePlaybackRate) {
  OpenNull();
  AudioSample *s = Sample("tone.wav", 0, SAMPLE_NO_PAN | SAMPLE_NO_DISTANCE | SAMPLE_NO_DOPPLER);
  ASSERT_EQ(s->Play(0, kStill, kStill, 1.0f, 2.0f, 1), 0);
  Render(0.5);
  s->Stop();
  device->SetPitchScale(0.5f);
  ASSERT_EQ(s->Play(0, kStill, kStill, 1.0f, 1.0f, 1), 0);
  Render(0.5);
  delete s;
  Rendered r = Finish();
  auto crossings = [&](double from, double to) {
    int n = 0;
    for (size_t i = (size_t)(from * r.rate) + 1; i < (size_t)(to * r.rate); ++i)
      if ((r.left[i - 1] < 0.0f) != (r.left[i] < 0.0f)) ++n;
    return n;
  };
  // 441 Hz has 882 sign changes a second; twice the rate doubles them, half halves them.
  EXPECT_NEAR(crossings(0.0, 0.5), 882, 3);
  EXPECT_NEAR(crossings(0.5, 1.0), 220, 3);
}

TEST_F(AudioDeviceTest, AFullVoiceTableGivesWayToTheLightestWeight) {
  OpenNull();
  FaceZ();
  AudioSample *playing[12];
  for (int i = 0; i < 12; ++i) {
    playing[i] = Sample("tone.wav", 1);
    const float at[3] = {0.0f, 0.0f, 4.0f + i};  // 4 .. 15 m, priority 0: weights 16 .. 225
    ASSERT_EQ(playing[i]->Play(0, at, kStill, 1.0f, 1.0f, 1), 0);
  }
  // Priority 2 divides the weight of the farthest by 4: 225 / 4 = 56.25, so the 14 m sound
  // (196) weighs most.
  playing[11]->voice->priority = 2;
  AudioSample *near = Sample("tone.wav");
  const float three[3] = {0.0f, 0.0f, 3.0f};
  EXPECT_EQ(near->Play(0, three, kStill, 1.0f, 1.0f, 1), 0);
  EXPECT_EQ(playing[10]->GetStatus(), 2);
  EXPECT_EQ(playing[10]->voice, nullptr);
  for (int i = 0; i < 12; ++i)
    if (i != 10) {
      EXPECT_EQ(playing[i]->GetStatus(), 1) << i;
    }
  EXPECT_EQ(near->GetStatus(), 0);

  // Farther than every sound of its priority: no voice.
  AudioSample *far = Sample("tone.wav");
  const float hundred[3] = {0.0f, 0.0f, 100.0f};
  EXPECT_EQ(far->Play(0, hundred, kStill, 1.0f, 1.0f, 1), 1);
  EXPECT_EQ(far->GetStatus(), 2);
  // A higher priority number outweighs distance.
  EXPECT_EQ(far->Play(8, hundred, kStill, 1.0f, 1.0f, 1), 0);
  for (AudioSample *s : playing) delete s;
  delete near;
  delete far;
}

TEST_F(AudioDeviceTest, UpdateFreesFinishedOneShotsAndStartsQueuedOnes) {
  OpenNull();
  Write("short.wav", SineWav(44100, 1, 0.05, 441.0, 0.5));
  AudioSample *s = Sample("short.wav");
  ASSERT_EQ(s->Play(0, kStill, kStill, 1.0f, 1.0f, 0), 0);  // queued
  EXPECT_TRUE(s->voice->pendingStart);
  EXPECT_EQ(s->GetStatus(), 2);
  device->Update();
  EXPECT_EQ(s->GetStatus(), 0);
  device->RenderNull(4410);  // it ends within this
  ASSERT_NE(s->voice, nullptr);
  EXPECT_EQ(s->GetStatus(), 2);
  device->Update();
  EXPECT_EQ(s->voice, nullptr);
  int free = 0;
  for (int i = 0; i < device->voiceCount; ++i) free += device->voices[i].owner == nullptr;
  EXPECT_EQ(free, 12);
  delete s;
}

TEST_F(AudioDeviceTest, PauseHaltsAndLoopsComeBackOnTheNextUpdate) {
  OpenNull();
  AudioSample *loop = Sample("tone.wav", 1, SAMPLE_NO_PAN | SAMPLE_NO_DISTANCE);
  ASSERT_EQ(loop->Play(0, kStill, kStill, 1.0f, 1.0f, 1), 0);
  Render(0.1);
  device->PauseAll();
  device->RenderNull(4410);
  EXPECT_EQ(loop->GetStatus(), 2);
  device->Update();  // a looping sample that is not playing starts again
  EXPECT_EQ(loop->GetStatus(), 1);
  Render(0.1);
  delete loop;
  Rendered r = Finish();
  EXPECT_GT(r.Rms(false, 0.0, 0.1), 0.15);
  EXPECT_LT(r.Rms(false, 0.1, 0.2), 1e-4);
  EXPECT_GT(r.Rms(false, 0.2, 0.3), 0.15);
}

TEST_F(AudioDeviceTest, SamplesOfOneNameShareTheirData) {
  OpenNull();
  AudioSample *a = Sample("Tone.wav");
  AudioSample *b = Sample("TONE.WAV");
  ASSERT_NE(a->data, nullptr);
  EXPECT_EQ(a->data, b->data);
  EXPECT_EQ(a->data->refs, 2);
  // Another spelling of the name loads again.
  AudioSample *c = Sample("tone");
  EXPECT_NE(c->data, a->data);
  EXPECT_EQ(a->sampleRate, 44100.0f);
  EXPECT_EQ(a->dataLength, 2.0f * 44100 * 2);
  const float at[3] = {0.0f, 0.0f, 1.0f};
  ASSERT_EQ(b->Play(0, at, kStill, 1.0f, 1.0f, 1), 0);
  a->Unload();
  EXPECT_EQ(b->GetStatus(), 0);
  EXPECT_EQ(b->data->refs, 1);
  delete a;
  delete b;
  delete c;
  EXPECT_EQ(device->samples.Count(), 0);
}

// A car's sounds are hundreds of samples: each load finds a sample of its name already loaded in
// one look, not by comparing it with every other sample (nor by walking the list to each one).
// The work of a load (name comparisons and list indexings, counted) does not grow with the
// samples already there.
TEST_F(AudioDeviceTest, ManySamplesLoadInLinearWork) {
  OpenNull();
  const int count = 400, half = count / 2;
  const std::string wav = SineWav(11025, 1, 0.01, 441.0, 0.2);
  for (int i = 0; i < count; i++) Write("s" + std::to_string(i) + ".wav", wav);
  auto Work = [] { return probes.noCaseComparisons + probes.listIndexings; };
  std::vector<AudioSample *> first, second;
  long mark = Work();
  for (int i = 0; i < half; i++) first.push_back(Sample(("s" + std::to_string(i) + ".wav").c_str()));
  const long firstHalf = Work() - mark;
  mark = Work();
  for (int i = half; i < count; i++) first.push_back(Sample(("s" + std::to_string(i) + ".wav").c_str()));
  const long secondHalf = Work() - mark;
  EXPECT_LE(secondHalf, firstHalf + firstHalf / 4 + half) << "loads beside " << half << " samples cost more";
  // The same names again, in capitals and in the opposite order: every one shares, and finding
  // what to share costs no more than loading did.
  mark = Work();
  for (int i = count; i-- > 0;) second.push_back(Sample(("S" + std::to_string(i) + ".WAV").c_str()));
  EXPECT_LE(Work() - mark, firstHalf + secondHalf);
  for (int i = 0; i < count; i++) {
    ASSERT_NE(first[i]->data, nullptr);
    EXPECT_EQ(second[count - 1 - i]->data, first[i]->data) << i;
    EXPECT_EQ(first[i]->data->refs, 2);
  }
  // Once every sample of a name is gone, the name loads anew.
  delete first[0];
  delete second[count - 1];
  AudioSample *again = Sample("s0.wav");
  ASSERT_NE(again->data, nullptr);
  EXPECT_EQ(again->data->refs, 1);
  delete again;
  for (int i = 1; i < count; i++) delete first[i];
  for (int i = 0; i < count - 1; i++) delete second[i];
  EXPECT_EQ(device->samples.Count(), 0);
  EXPECT_TRUE(device->sharedData.empty());
}

TEST_F(AudioDeviceTest, SamplesAreFoundInTheSearchFoldersOrRefused) {
  OpenNull();
  ASSERT_EQ(mkdir("Effects", 0755), 0);
  Write("Effects/click.wav", SineWav(22050, 2, 0.1, 300.0, 0.2));
  const char noise[] = "RIFF\x10\0\0\0WAVEdata\x04\0\0\0abcd";  // data before its format
  Write("noise.wav", std::string(noise, sizeof noise - 1));
  SoundFileRef ref;
  ref.Set("click", -1, -1, false);
  AudioSample *s = device->CreateSample(&ref, 0, 0);
  EXPECT_EQ(s->Load(), 1);
  device->AddSearchPath("effects\\");
  EXPECT_EQ(s->Load(), 0);
  EXPECT_EQ(s->sampleRate, 22050.0f);
  ref.Set("noise.wav", -1, -1, false);
  AudioSample *bad = device->CreateSample(&ref, 0, 0);
  EXPECT_EQ(bad->Load(), 1);
  ref.Set("", -1, -1, false);
  AudioSample *none = device->CreateSample(&ref, 0, 0);
  EXPECT_EQ(none->Load(), 1);
  delete s;
  delete bad;
  delete none;
}

TEST_F(AudioDeviceTest, VideoSoundPlaysThroughThePushChannelAtTheVideosVolume) {
  OpenNull();
  // Half a second of a 441 Hz tone at amplitude 0.5, pushed as a video hands it over, at volume
  // 0.5; then nothing more (the channel plays silence rather than ending).
  std::vector<int16_t> tone(22050);
  for (size_t i = 0; i < tone.size(); i++) tone[i] = (int16_t)(16384.0 * std::sin(2.0 * M_PI * 441.0 * (double)i / 44100.0));
  VideoSoundSink *sink = device;
  sink->PushVideoSound(tone.data(), (int)tone.size(), 1, 44100, 0.5f);
  const int channel = device->videoChannel;
  EXPECT_NE(channel, 0);
  Render(1.0);
  EXPECT_EQ(device->videoChannel, channel) << "still open after running dry";
  EXPECT_EQ(device->videoDecoder->Queued(), 0);
  // Another rate opens the channel again.
  sink->PushVideoSound(tone.data(), 10, 2, 22050, 1.0f);
  EXPECT_NE(device->videoChannel, channel);
  device->StopVideoSound();
  EXPECT_EQ(device->videoChannel, 0);
  Rendered r = Finish();
  EXPECT_NEAR(r.Rms(false, 0.05, 0.45), SineRms(0.25), 0.02);
  EXPECT_NEAR(r.Rms(true, 0.05, 0.45), SineRms(0.25), 0.02);
  EXPECT_LT(r.Rms(false, 0.6, 0.95), 0.001);
}

// Streams: the queue, the end of a sound, volumes, and every kind of source (plain WAVE and
// MP3 files, bank entries, sounds packed inside other files), heard through the null output.
#include "sound/audiostream.h"
#include "sound/soundbank.h"
#include "tests/app/sound/sound_testing.h"

using namespace ktrn;

namespace {

class AudioStreamTest : public SoundTest {
protected:
  AudioStream *stream = nullptr;

  void SetUp() override {
    SoundTest::SetUp();
    if (HasFatalFailure()) return;
    OpenNull();
    stream = device->CreateStream();
    ASSERT_NE(stream, nullptr);
    // Three 0.1 s tones told apart by their amplitude.
    Write("a.wav", SineWav(44100, 1, 0.1, 441.0, 0.2));
    Write("b.wav", SineWav(44100, 1, 0.1, 441.0, 0.4));
    Write("c.wav", SineWav(44100, 1, 0.1, 441.0, 0.6));
  }
  void TearDown() override {
    delete stream;
    SoundTest::TearDown();
  }
  static SoundFileRef File(const char *name) {
    SoundFileRef r;
    r.Set(name, -1, -1, false);
    return r;
  }
  // Renders until the stream is idle (at most `limit` seconds); the seconds it took.
  double RenderUntilIdle(double limit) {
    double t = 0.0;
    while (stream->IsPlaying() && t < limit) {
      Render(0.01);
      t += 0.01;
    }
    return t;
  }
};

std::string ReadFixture(const char *path) { return ReadFileText(path); }

}  // namespace

TEST_F(AudioStreamTest, QueuePlaysInOrderAndEndsIdle) {
  SoundFileRef refs[4] = {File("a.wav"), File("b.wav"), File("c.wav"), File("a.wav")};
  stream->Play(refs, 0, 0);
  stream->Play(refs, 4, 0);
  stream->Play(nullptr, 1, 0);
  EXPECT_FALSE(stream->IsPlaying());

  stream->Play(refs, 1, 0);
  EXPECT_TRUE(stream->IsPlaying());
  stream->Play(refs + 1, 2, 1);  // slots 1 and 2 take both
  EXPECT_EQ(stream->queue[1].name.Equals("b.wav"), true);
  EXPECT_EQ(stream->queue[2].name.Equals("c.wav"), true);
  stream->Play(refs + 3, 1, 0x100);  // only the low byte counts: this replaces
  EXPECT_TRUE(stream->queue[0].name.Equals("a.wav"));
  EXPECT_TRUE(stream->queue[1].IsEmpty());
  stream->Play(refs + 1, 2, 1);
  stream->Play(refs + 3, 1, 1);  // every slot is full: placed nowhere
  EXPECT_TRUE(stream->queue[2].name.Equals("c.wav"));

  const double took = RenderUntilIdle(2.0);
  EXPECT_NEAR(took, 0.3, 0.03);
  EXPECT_EQ(stream->state, STREAM_IDLE);
  EXPECT_TRUE(stream->queue[0].IsEmpty());
  Rendered r = Finish();
  EXPECT_NEAR(r.Rms(false, 0.01, 0.09), SineRms(0.2), 0.003);
  EXPECT_NEAR(r.Rms(true, 0.11, 0.19), SineRms(0.4), 0.003);
  EXPECT_NEAR(r.Rms(false, 0.21, 0.29), SineRms(0.6), 0.003);
  EXPECT_LT(r.Rms(false, 0.32, 0.4), 1e-4);
}

TEST_F(AudioStreamTest, FinishedCountsAsPlayingUntilUpdate) {
  SoundFileRef a = File("a.wav");
  stream->Play(&a, 1, 0);
  device->RenderNull(44100 / 5);  // past its end, without the device's update
  EXPECT_EQ(stream->state, STREAM_FINISHED);
  EXPECT_TRUE(stream->IsPlaying());
  stream->Update();
  EXPECT_FALSE(stream->IsPlaying());
}

TEST_F(AudioStreamTest, ASoundThatCannotOpenLeavesTheStreamIdle) {
  Write("text.wav", "hello, this is not a sound");
  SoundFileRef refs[] = {File("missing.wav"), File("text.wav"), File("a.wav")};
  stream->Play(refs, 1, 0);
  EXPECT_FALSE(stream->IsPlaying());
  stream->Play(refs + 1, 2, 0);
  EXPECT_FALSE(stream->IsPlaying());
  EXPECT_TRUE(stream->queue[1].IsEmpty());  // the whole queue goes
  SoundFileRef bank;
  bank.Set("", 0, 77, false);  // no bank 77
  stream->Play(&bank, 1, 0);
  EXPECT_FALSE(stream->IsPlaying());
}

TEST_F(AudioStreamTest, VolumeZeroStopsAPlayingStreamOnly) {
  SoundFileRef b = File("b.wav");
  stream->SetVolume(0.5f);
  stream->Play(&b, 1, 0);
  Render(0.05);
  stream->SetVolume(0.0f);
  EXPECT_FALSE(stream->IsPlaying());
  EXPECT_TRUE(stream->queue[0].IsEmpty());
  stream->Play(&b, 1, 0);  // starts at the stored volume 0
  EXPECT_TRUE(stream->IsPlaying());
  Render(0.05);
  stream->SetVolume(0.25f);
  Render(0.05);
  Rendered r = Finish();
  EXPECT_NEAR(r.Rms(false, 0.0, 0.05), SineRms(0.4) * 0.5, 0.003);
  EXPECT_LT(r.Rms(false, 0.05, 0.1), 1e-4);
  EXPECT_NEAR(r.Rms(false, 0.1, 0.15), SineRms(0.4) * 0.25, 0.003);
}

TEST_F(AudioStreamTest, PauseHoldsThePlace) {
  SoundFileRef a = File("a.wav");
  stream->Play(&a, 1, 0);
  Render(0.05);
  stream->Pause();
  Render(0.1);
  EXPECT_TRUE(stream->IsPlaying());
  stream->Resume();
  EXPECT_NEAR(RenderUntilIdle(1.0), 0.06, 0.015);
}

TEST_F(AudioStreamTest, OtherRatesAreResampledToTheOutput) {
  Write("low.wav", SineWav(22050, 2, 0.5, 441.0, 0.5));
  SoundFileRef low = File("low.wav");
  stream->Play(&low, 1, 0);
  EXPECT_NEAR(RenderUntilIdle(2.0), 0.5, 0.02);
  Rendered r = Finish();
  int crossings = 0;
  for (size_t i = 1; i < (size_t)(0.4 * r.rate); ++i) crossings += (r.left[i - 1] < 0.0f) != (r.left[i] < 0.0f);
  EXPECT_NEAR(crossings, 353, 3);  // 441 Hz for 0.4 s
  EXPECT_NEAR(r.Rms(true, 0.0, 0.4), SineRms(0.5), 0.005);
}

// A source faster than the output plays several frames per output frame; crossing the end of
// the decoded buffer must not lose the frames between what was buffered and the play position.
TEST_F(AudioStreamTest, FastSourcesKeepTheirTimeAcrossRefills) {
  const int rate = 48000;
  std::string ramp(44, '\0');
  BuildWavHeader(reinterpret_cast<uint8_t *>(&ramp[0]), 1, (uint32_t)rate, 16, (uint32_t)rate * 2);
  for (int i = 0; i < rate; ++i) {
    const int16_t v = (int16_t)(-32000 + (int)((int64_t)64000 * i / rate));
    ramp.push_back((char)(v & 0xFF));
    ramp.push_back((char)((v >> 8) & 0xFF));
  }
  Write("ramp.wav", ramp);
  device->Close();
  OpenNull(11025);
  delete stream;
  stream = device->CreateStream();
  SoundFileRef r0 = File("ramp.wav");
  stream->Play(&r0, 1, 0);
  RenderUntilIdle(2.0);
  Rendered r = Finish();
  // Output frame i plays source frame i * 48000 / 11025: the ramp's value there.
  const double step = (double)rate / 11025.0;
  for (size_t i = 100; i < (size_t)(0.9 * r.rate); i += 97) {
    const double expected = (-32000.0 + 64000.0 * (i * step) / rate) / 32768.0;
    ASSERT_NEAR(r.left[i], expected, 0.0005) << "output frame " << i;
  }
}

TEST_F(AudioStreamTest, Mp3FilesBankEntriesAndPackedSoundsPlay) {
  const std::string mp3 = ReadFixture(ZEK_TEST_MP3);
  ASSERT_GT(mp3.size(), 100u);
  Write("tone.mp3", mp3);
  const std::string wav = SineWav(44100, 1, 0.2, 441.0, 0.5);
  // A bank with the MP3 as a compressed entry and a PCM entry.
  const SoundBankSource entries[] = {
      {reinterpret_cast<const uint8_t *>(mp3.data()), (uint32_t)mp3.size(), 44100, 16, 1, true},
      {reinterpret_cast<const uint8_t *>(wav.data()) + 44, (uint32_t)wav.size() - 44, 44100, 16, 1, false},
  };
  ASSERT_TRUE(WriteSoundBank("music.SDT", entries, 2));
  ASSERT_EQ(device->OpenFile("", "music.SDT", 100), 1);
  // The WAVE file packed inside another file, behind 1000 bytes of something else.
  Write("pack.dat", std::string(1000, 'z') + wav + "trailing");

  struct Case {
    const char *what;
    SoundFileRef ref;
    double seconds;
    double rms;
  } cases[4];
  cases[0] = {"mp3 file", File("tone.mp3"), 0.5, SineRms(0.5)};
  cases[1] = {"compressed entry", SoundFileRef(), 0.5, SineRms(0.5)};
  cases[1].ref.Set("", 0, 100, false);
  cases[2] = {"pcm entry", SoundFileRef(), 0.2, SineRms(0.5)};
  cases[2].ref.Set("", 1, 100, false);
  cases[3] = {"packed", SoundFileRef(), 0.2, SineRms(0.5)};
  cases[3].ref.Set("pack.dat", 1000, (int)wav.size(), true);
  double at = 0.0;
  double starts[4];
  for (Case &c : cases) {
    starts[&c - cases] = at;
    stream->Play(&c.ref, 1, 0);
    ASSERT_TRUE(stream->IsPlaying()) << c.what;
    const double took = RenderUntilIdle(3.0);
    // An encoder pads an MP3 with a little silence at both ends.
    EXPECT_NEAR(took, c.seconds, c.seconds * 0.15 + 0.02) << c.what;
    at += took;
  }
  Rendered r = Finish();
  for (int i = 0; i < 4; ++i) {
    const double from = starts[i] + 0.06, to = starts[i] + cases[i].seconds - 0.06;
    EXPECT_NEAR(r.Rms(false, from, to), cases[i].rms, cases[i].rms * 0.08) << cases[i].what;
  }
}

TEST_F(AudioStreamTest, PackedSoundsMustLieInsideTheirFile) {
  Write("pack.dat", std::string(100, 'z'));
  SoundFileRef refs[3];
  refs[0].Set("pack.dat", 10, 0, true);    // no length
  refs[1].Set("pack.dat", 90, 20, true);   // past the end
  refs[2].Set("missing.dat", 0, 10, true);
  for (SoundFileRef &r : refs) {
    stream->Play(&r, 1, 0);
    EXPECT_FALSE(stream->IsPlaying());
  }
  EXPECT_EQ(stream->packedDescriptor, -1);
}

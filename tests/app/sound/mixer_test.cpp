// The mixer moved on without making the sound (for an output that throws it away) against the
// mixer that makes it: the same voices and channels, block by block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sound/audiodecoder.h"
#include "sound/mixer.h"
#include "tests/app/sound/sound_testing.h"

using namespace ktrn;

namespace {

// A sound of `frames` frames, a ramp so every frame differs.
DecodedSound MixRamp(int frames, int rate) {
  DecodedSound s{};
  s.frameCount = frames;
  s.rate = rate;
  s.channels = 2;
  s.bytesPerFrame = 4;
  s.dataLength = (uint32_t)frames * 4;
  for (int i = 0; i < frames; ++i) {
    s.frames.push_back(0.5f * (float)i / (float)frames);
    s.frames.push_back(-0.25f * (float)i / (float)frames);
  }
  return s;
}

// One WAVE file in memory behind the sound file callbacks.
struct MixMemoryFile {
  std::string bytes;
  long at = 0;
  static int Open(void *c, const char *, int *handle) {
    static_cast<MixMemoryFile *>(c)->at = 0;
    *handle = 1;
    return 1;
  }
  static void Close(void *, int) {}
  static long Seek(void *c, int, long offset, int origin) {
    MixMemoryFile *f = static_cast<MixMemoryFile *>(c);
    const long base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? f->at : (long)f->bytes.size();
    if (base + offset < 0 || base + offset > (long)f->bytes.size()) return -1;
    return f->at = base + offset;
  }
  static int Read(void *c, int, void *buffer, int n) {
    MixMemoryFile *f = static_cast<MixMemoryFile *>(c);
    const long left = (long)f->bytes.size() - f->at;
    if (n > left) n = (int)left;
    if (n <= 0) return 0;
    memcpy(buffer, f->bytes.data() + f->at, (size_t)n);
    f->at += n;
    return n;
  }
  SoundFileCallbacks Callbacks() { return SoundFileCallbacks{this, Open, Close, Seek, Read}; }
};

struct MixEnded {
  std::vector<int> handles;
  static void Note(void *c, int handle) { static_cast<MixEnded *>(c)->handles.push_back(handle); }
};

// The same voices and channels on a mixer: a one-shot that ends part-way through a block, a
// loop whose length is no whole number of steps, a sound played faster than the output, a
// halted voice, and two file channels (one played at half speed, one paused).
struct MixFixture {
  Mixer mixer;
  MixEnded ended;
  MixMemoryFile slow, paused;
  int slowHandle = 0, pausedHandle = 0;

  void Build(const DecodedSound &shot, const DecodedSound &loop, const DecodedSound &fast, const std::string &wav) {
    mixer.Reset(44100);
    mixer.streamEnded = MixEnded::Note;
    mixer.endedContext = &ended;
    const int a = mixer.AllocateVoice(), b = mixer.AllocateVoice(), c = mixer.AllocateVoice(), d = mixer.AllocateVoice();
    mixer.SetVoiceSound(a, &shot, 1);
    mixer.SetVoiceRate(a, 30011);
    mixer.SetVoiceLevels(a, 0.7f, 0.3f);
    mixer.StartVoice(a);
    mixer.SetVoiceSound(b, &loop, 0);
    mixer.SetVoiceRate(b, 48000);
    mixer.SetVoiceLevels(b, 0.5f, 0.5f);
    mixer.StartVoice(b);
    mixer.SetVoicePosition(b, 100);
    mixer.SetVoiceSound(c, &fast, 1);
    mixer.SetVoiceLevels(c, 1.0f, 1.0f);
    mixer.StartVoice(c);
    mixer.SetVoiceSound(d, &loop, 0);
    mixer.StartVoice(d);
    mixer.StopVoice(d);
    slow.bytes = paused.bytes = wav;
    for (MixMemoryFile *f : {&slow, &paused}) {
      AudioDecoder *decoder = new AudioDecoder();
      ASSERT_TRUE(decoder->Open(f->Callbacks(), "tone.wav"));
      const int h = mixer.OpenStream(decoder);
      ASSERT_NE(h, 0);
      mixer.SetStreamLevels(h, 0.4f, 0.6f);
      mixer.StartStream(h);
      (f == &slow ? slowHandle : pausedHandle) = h;
    }
    mixer.PauseStream(pausedHandle, true);
  }
};

}  // namespace

TEST(MixerTest, AdvanceMovesEveryVoiceAndChannelAsRenderDoes) {
  const DecodedSound shot = MixRamp(1000, 44100), loop = MixRamp(777, 44100), fast = MixRamp(5000, 96000);
  // 0.2 s at 22050 Hz played at 44100 Hz: about 8,800 output frames, read in several refills.
  const std::string wav = SineWav(22050, 1, 0.2, 441.0, 0.5);
  for (int block : {512, 441, 37}) {
    SCOPED_TRACE(block);
    MixFixture heard, discarded;
    heard.Build(shot, loop, fast, wav);
    discarded.Build(shot, loop, fast, wav);
    if (HasFatalFailure()) return;
    std::vector<float> mix(2 * (size_t)block);
    double loudest = 0.0;
    bool shotEnded = false, streamEnded = false;
    for (int done = 0; done < 12000; done += block) {
      heard.mixer.Render(mix.data(), block);
      discarded.mixer.Advance(block);
      for (float f : mix) loudest = std::max(loudest, (double)std::fabs(f));
      for (int v = 0; v < Mixer::MAX_VOICES; ++v) {
        const MixVoice &h = heard.mixer.voices[v], &d = discarded.mixer.voices[v];
        ASSERT_EQ(h.status, d.status) << "voice " << v << " after " << done + block;
        ASSERT_EQ(h.position, d.position) << "voice " << v << " after " << done + block;
      }
      for (int s = 0; s < Mixer::MAX_STREAMS; ++s) {
        const MixStream &h = heard.mixer.streams[s], &d = discarded.mixer.streams[s];
        ASSERT_EQ(h.ended, d.ended) << "channel " << s << " after " << done + block;
        ASSERT_EQ(h.position, d.position) << "channel " << s << " after " << done + block;
        ASSERT_EQ(h.available, d.available) << "channel " << s << " after " << done + block;
        ASSERT_EQ(h.sourceDone, d.sourceDone) << "channel " << s << " after " << done + block;
      }
      ASSERT_EQ(heard.ended.handles, discarded.ended.handles) << "after " << done + block;
      shotEnded = shotEnded || heard.mixer.VoiceStatus(0) == MIXVOICE_DONE;
      streamEnded = streamEnded || !heard.ended.handles.empty();
    }
    // The fixture did play: sound was made, the one-shots and the file ran out, the loop went
    // on, the halted voice and the paused channel stayed where they were.
    EXPECT_GT(loudest, 0.1);
    EXPECT_TRUE(shotEnded);
    EXPECT_EQ(discarded.mixer.VoiceStatus(2), MIXVOICE_DONE);
    EXPECT_TRUE(streamEnded);
    EXPECT_EQ(discarded.ended.handles, std::vector<int>{discarded.slowHandle});
    EXPECT_EQ(discarded.mixer.VoiceStatus(1), MIXVOICE_PLAYING);
    EXPECT_EQ(discarded.mixer.VoiceStatus(3), MIXVOICE_STOPPED);
    EXPECT_EQ(discarded.mixer.voices[3].position, 0.0);
    EXPECT_FALSE(discarded.mixer.streams[(discarded.pausedHandle - 1) % Mixer::MAX_STREAMS].ended);
  }
}

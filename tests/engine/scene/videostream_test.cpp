// Videos on the recording device: sharing by name, frames due by the clock, seeking, the copy
// forms and types, volume and sound, videos played from an archive in memory, refused files,
// and a material stage that plays a video.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/masfile.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/material.h"
#include "engine/scene/texture.h"
#include "engine/scene/videostream.h"
#include "platform/sys_movie.h"
#include "tests/engine/scene/device_fixture.h"

namespace {

// This is a global because videoClock is a plain function pointer, so the clock can carry no state
// of its own. The unit is seconds: at the clips' 10 frames a second, adding 0.1 makes one more
// frame due.
double testNow = 100.0;
double TestClock() { return testNow; }

// Adds up the frames pushed to it but keeps only the last format and volume. The volume starts at
// -1, outside the valid range, so a value a test reads back must have come from a push.
class RecordingSink : public VideoSoundSink {
public:
  long frames = 0;
  int channels = 0, rate = 0;
  float volume = -1.0f;
  int16_t peak = 0;
  void PushVideoSound(const int16_t *samples, int n, int ch, int r, float v) override {
    frames += n;
    channels = ch;
    rate = r;
    volume = v;
    // n counts sample frames, so the interleaved buffer holds n * ch values. Only positive samples
    // can raise the peak.
    for (int i = 0; i < n * ch; i++)
      if (samples[i] > peak) peak = samples[i];
  }
};

class VideoTest : public DeviceTest {
protected:
  void SetUp() override {
    DeviceTest::SetUp();
    testNow = 100.0;
    videoClock = TestClock;
  }
  // The base fixture is torn down while the test clock is still installed; only then does the real
  // one return.
  void TearDown() override {
    DeviceTest::TearDown();
    videoClock = savedClock;
  }
  // A failed ASSERT leaves only the function it stands in, so each test checks HasFatalFailure
  // after calling this.
  void Up() {
    Create();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Select(800, 600), 0) << LastError();
  }
  // A 64 x 32 clip of 12 frames at 10 frames a second.
  std::string Clip(const std::string &file, bool audio = false, int frames = 12) {
    const std::string path = (dir / file).string();
    char why[128] = "";
    // EXPECT, since gtest's fatal checks cannot be used in a function that returns a value.
    EXPECT_TRUE(Sys_MovieWriteClip(path.c_str(), 64, 32, frames, 10, audio, nullptr, nullptr, why, sizeof why)) << why;
    return path;
  }
  // Reads four bytes per pixel, so it suits the 32-bit surfaces only. The pitch is in bytes and
  // may exceed width * 4. A failed lock gives a value that no test expects.
  static uint32_t Pixel(Surface *s, int x, int y) {
    uint8_t *p = static_cast<uint8_t *>(s->Lock(0, 0, 0));
    if (!p) return 0xDEADBEEF;
    uint32_t v;
    memcpy(&v, p + (size_t)y * s->pitch + (size_t)x * 4, 4);
    s->Unlock(0, 0, 0);
    return v;
  }
  // Initialised when the fixture is constructed, which is before SetUp replaces videoClock.
  double (*savedClock)() = videoClock;
};

TEST_F(VideoTest, VideosAreSharedByNameAndClosedByTheLastUser) {
  Up();
  if (HasFatalFailure()) return;
  Clip("intro.bik");
  VideoStream *a = nullptr, *b = nullptr;
  // The name is stored in upper case with .BIK added, so "INTRO" and "intro.bik" meet in one
  // stream.
  ASSERT_EQ(OpenVideo(&a, "INTRO", 0, nullptr), 0) << LastError();
  ASSERT_EQ(OpenVideo(&b, "intro.bik", 0, nullptr), 0) << LastError();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->refCount, 2);
  EXPECT_STREQ(a->name, "INTRO.BIK");
  EXPECT_EQ(a->GetWidth(), 64);
  EXPECT_EQ(a->GetHeight(), 32);
  EXPECT_EQ(a->GetFrameCount(), 12);
  EXPECT_EQ(a->openFlags, 0x4004000u) << "no sound, played from memory";
  EXPECT_EQ(FindVideo("Intro"), a);
  // -2 reports that another user still holds the stream; the second close takes the count from 1
  // to 0 and removes it from the list.
  EXPECT_EQ(CloseVideo(a), -2);
  EXPECT_EQ(videos.Count(), 1);
  EXPECT_EQ(CloseVideo(a), 0);
  EXPECT_EQ(videos.Count(), 0);
  EXPECT_EQ(CloseVideo(nullptr), -1);
  EXPECT_EQ(FindVideo(nullptr), nullptr);
  EXPECT_EQ(LastError(), "Invalid video file name");
}

TEST_F(VideoTest, FramesComeWhenDueAndSeekingJumps) {
  Up();
  if (HasFatalFailure()) return;
  Clip("clock.bik");
  VideoStream *v = nullptr;
  ASSERT_EQ(OpenVideo(&v, "clock", 0, nullptr), 0) << LastError();
  Surface *s = nullptr;
  ASSERT_EQ(CreateBlankSurface(&s, 64, 32, 8), 0);
  // The first decode shows frame 0 and moves the counter on to 1, so here the counter is one ahead
  // of the picture. After a seek it equals the frame shown.
  EXPECT_EQ(v->DecodeToSurface(s, 0, 0, 0), 0);
  EXPECT_EQ(v->frame, 1);
  EXPECT_EQ(Pixel(s, 40, 20), Sys_MovieClipColour(0));
  EXPECT_EQ(v->copyType, 5u);
  // Not due yet: with 0x40 the surface keeps what it has.
  s->FillPixels(0, 0, 64, 32, 0xFF123456);
  // The result is 0 whether or not a frame was copied, so the colour painted above is what proves
  // the surface was left alone.
  EXPECT_EQ(v->DecodeToSurface(s, 0, 0, VIDEO_COPY_IF_DUE), 0);
  EXPECT_EQ(Pixel(s, 40, 20), 0xFF123456u);
  EXPECT_EQ(v->frame, 1);
  // A tenth of a second later frame 1 is due; its number is in the top row.
  testNow += 0.1;
  EXPECT_EQ(v->DecodeToSurface(s, 0, 0, VIDEO_COPY_IF_DUE | VIDEO_COPY_WHOLE), 0);
  EXPECT_EQ(Pixel(s, 40, 20), Sys_MovieClipColour(1));
  EXPECT_EQ(Pixel(s, 2, 2), 0xFFFFFFFFu) << "bit 0 of frame 1";
  EXPECT_EQ(Pixel(s, 10, 2), 0xFF000000u) << "bit 1 of frame 1";
  // Seeking: frame 6 (binary 110), and a frame past the end changes nothing.
  EXPECT_EQ(v->GotoFrame(s, 6, 0, 0, 0), 0);
  EXPECT_EQ(v->frame, 6);
  EXPECT_EQ(Pixel(s, 40, 20), Sys_MovieClipColour(6));
  // The number is drawn as squares, lowest bit first, sampled 8 pixels apart: white for 1, black
  // for 0. Frame 6 is 110 in binary, so x = 2 is black while x = 10 and x = 18 are white.
  EXPECT_EQ(Pixel(s, 2, 2), 0xFF000000u);
  EXPECT_EQ(Pixel(s, 10, 2), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(s, 18, 2), 0xFFFFFFFFu);
  // The 12 frames are numbered 0 to 11, so 12 is the first number past the end; it still returns
  // 0.
  EXPECT_EQ(v->GotoFrame(s, 12, 0, 0, 0), 0);
  EXPECT_EQ(v->frame, 6);
  // The frames after the seek follow it; after the last one the video starts again and its
  // counter is back at frame 0.
  for (int f = 7; f < 12; f++) {
    testNow += 0.1;
    EXPECT_EQ(v->DecodeToSurface(s, 0, 0, 0), 0) << f;
    EXPECT_EQ(Pixel(s, 40, 20), Sys_MovieClipColour(f)) << f;
  }
  testNow += 0.1;
  // A result of 1 marks the wrap to the start; the frames before it returned 0.
  EXPECT_EQ(v->DecodeToSurface(s, 0, 0, 0), 1);
  EXPECT_EQ(v->frame, 0);
  EXPECT_EQ(Pixel(s, 40, 20), Sys_MovieClipColour(0));
  ReleaseSurface(s);
  CloseVideo(v);
}

TEST_F(VideoTest, CopyTypesFollowTheSurfaceFormat) {
  Up();
  if (HasFatalFailure()) return;
  Clip("formats.bik");
  VideoStream *v = nullptr;
  ASSERT_EQ(OpenVideo(&v, "formats", 0, nullptr), 0);
  // The flip flag is carried into the copy type: 5 with the top bit set gives 0x80000005.
  const struct {
    int format;
    uint32_t flags, type;
  } cases[] = {{5, 0, 9}, {6, 0, 10}, {8, 0, 5}, {14, 0, 3}, {8, VIDEO_COPY_FLIP, 0x80000005u}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    Surface *s = nullptr;
    // Larger than the clip, so the 64 x 32 picture fits at (8, 4): it ends at 72 x 36.
    ASSERT_EQ(CreateBlankSurface(&s, 80, 40, c.format), 0);
    // Set by hand so that the decode can be seen to clear it.
    s->flags |= SURFACE_CURRENT;
    testNow += 0.1;
    EXPECT_EQ(v->DecodeToSurface(s, 8, 4, c.flags), 0);
    EXPECT_EQ(v->copyType, c.type);
    EXPECT_FALSE(s->flags & SURFACE_CURRENT) << "to be uploaded again";
    ReleaseSurface(s);
  }
  // Volume: outside 0..1 changes nothing.
  v->SetVolume(1.5f);
  EXPECT_EQ(v->volume, 1.0f);
  v->SetVolume(0.5f);
  EXPECT_EQ(v->volume, 0.5f);
  // The track's scale has 32768 as full volume: 0.5 * 32768 = 16384.
  EXPECT_EQ(v->trackVolume, 16384);
  CloseVideo(v);
}

TEST_F(VideoTest, SoundGoesToTheSinkAtTheVideosVolume) {
  Up();
  if (HasFatalFailure()) return;
  Clip("talk.bik", true);
  RecordingSink sink;
  VideoStream *v = nullptr;
  ASSERT_EQ(OpenVideo(&v, "talk", VIDEO_SOUND_PRIMARY, &sink), 0) << LastError();
  EXPECT_EQ(v->openFlags & 0x4000u, 0u);
  v->SetVolume(0.25f);
  for (int i = 0; i < 4; i++) {
    // With no surface there is nowhere to put the picture, but the sound still reaches the sink.
    v->DecodeToSurface(nullptr, 0, 0, 0);
    testNow += 0.1;
  }
  // One video frame lasts a tenth of a second, which is 2205 samples at 22050 a second. Four
  // decodes must deliver at least three frames' worth.
  EXPECT_GE(sink.frames, 3 * 2205L);
  EXPECT_EQ(sink.channels, 1);
  EXPECT_EQ(sink.rate, 22050);
  EXPECT_EQ(sink.volume, 0.25f);
  EXPECT_GT(sink.peak, 7000) << "the tone's samples";
  CloseVideo(v);
  // Without the option the sound is not decoded.
  RecordingSink quiet;
  // The earlier stream has to be closed first: while it was open, the same name would find it
  // again, along with its sound option.
  ASSERT_EQ(OpenVideo(&v, "talk", 0, &quiet), 0);
  v->DecodeToSurface(nullptr, 0, 0, 0);
  EXPECT_EQ(quiet.frames, 0);
  CloseVideo(v);
}

TEST_F(VideoTest, ArchivedVideosPlayFromMemoryAndBadFilesAreRefused) {
  Up();
  if (HasFatalFailure()) return;
  const std::string path = Clip("packed.bik");
  const std::string bytes = ReadFileText(path);
  // With the loose file gone, only the archive can supply the video.
  ASSERT_EQ(remove(path.c_str()), 0);
  MasPackItem item = {"PACKED.BIK", bytes.data(), (uint32_t)bytes.size()};
  ASSERT_EQ(WriteMasFile((dir / "movies.mas").string().c_str(), &item, 1, true), 0);
  MasFile *archive = nullptr;
  // Opening the archive adds it to the engine's list, which is how OpenVideo finds the video
  // without being handed the archive.
  ASSERT_EQ(Engine::OpenMasFile(&archive, (dir / "movies.mas").string().c_str(), false), 0);
  VideoStream *v = nullptr;
  ASSERT_EQ(OpenVideo(&v, "packed", 0, nullptr), 0) << LastError();
  Surface *s = nullptr;
  ASSERT_EQ(CreateBlankSurface(&s, 64, 32, 8), 0);
  v->DecodeToSurface(s, 0, 0, 0);
  EXPECT_EQ(Pixel(s, 40, 20), Sys_MovieClipColour(0));
  ReleaseSurface(s);
  CloseVideo(v);
  // The engine's archive list is global: later tests start without this one.
  EXPECT_EQ(Engine::CloseMasFile(archive, false), 0);

  // The file exists but ends after 60 bytes, so the error is about opening it, not about locating
  // it.
  ASSERT_TRUE(WriteFileText((dir / "cut.bik").string(), bytes.substr(0, 60)));
  EXPECT_EQ(OpenVideo(&v, "cut", 0, nullptr), -1);
  EXPECT_EQ(LastError(), "Error opening BINK file CUT.BIK");
  // v still held the address of the closed video, so this shows that a failed open sets it to
  // null.
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(OpenVideo(&v, "absent", 0, nullptr), -1);
  EXPECT_EQ(LastError(), "Error locating BINK file ABSENT.BIK");
  // 252 letters and the four of .BIK make 256 characters, before the terminating zero.
  EXPECT_EQ(OpenVideo(&v, std::string(252, 'A').c_str(), 0, nullptr), -1);
  EXPECT_EQ(LastError(), "Invalid video file name") << "with .BIK it does not fit";
  EXPECT_EQ(videos.Count(), 0);
}

TEST_F(VideoTest, MaterialVideoStageAdvancesAsItIsBound) {
  Up();
  if (HasFatalFailure()) return;
  Clip("screen.bik");
  Material m;
  ASSERT_EQ(m.CreateStages(1), 0);
  TextureStage &stage = m.stages[0];
  // The name and the animation type are set before Load, which opens the video and makes a texture
  // of its size.
  stage.SetName("screen.bik", 0);
  stage.mapType = MAP_DIFFUSE;
  stage.animType = ANIM_VIDEO;
  ASSERT_EQ(stage.Load("TV", nullptr, 1.0f, false), 0) << LastError();
  EXPECT_TRUE(stage.flags & STAGE_VIDEO);
  ASSERT_NE(stage.video, nullptr);
  ASSERT_NE(stage.texture, nullptr);
  EXPECT_EQ(stage.texture->width, 64);
  EXPECT_EQ(stage.texture->height, 32);
  // Asking for the texture is what advances the video: the due frame is decoded into the same
  // surface, so t stays valid for the later checks.
  Surface *t = m.GetStageTexture(nullptr, 0);
  ASSERT_EQ(t, stage.texture);
  EXPECT_EQ(Pixel(t, 40, 20), Sys_MovieClipColour(0));
  testNow += 0.1;
  m.GetStageTexture(nullptr, 0);
  EXPECT_EQ(Pixel(t, 40, 20), Sys_MovieClipColour(1));
  // With video textures off the stage stands still.
  engineState.videoTextures = 0;
  // A frame is due again, so only the switch can be holding the picture still.
  testNow += 0.1;
  m.GetStageTexture(nullptr, 0);
  EXPECT_EQ(Pixel(t, 40, 20), Sys_MovieClipColour(1));
  // The switch is global and has to be put back for later tests.
  engineState.videoTextures = 1;
  m.ReleaseStages();
  EXPECT_EQ(videos.Count(), 0) << "the stage's video closed with it";
}

}  // namespace

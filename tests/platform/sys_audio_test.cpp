// The sound output on SDL's dummy driver and MPEG audio decoding through our own reader.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/sys_audio.h"
#include "platform/sys_mp3.h"
#include "tests/test_files.h"

namespace {

std::atomic<int> filled;
std::atomic<int> badBlocks;

void Fill(int16_t *out, int frames, void *context) {
  if (context != &filled || frames <= 0) badBlocks++;
  for (int i = 0; i < 2 * frames; ++i) out[i] = (int16_t)(i & 0xFF);
  filled += frames;
}

struct Bytes {
  std::string data;
  long position = 0;
  static int Read(void *c, void *buffer, int n) {
    Bytes *b = static_cast<Bytes *>(c);
    long left = (long)b->data.size() - b->position;
    if (n > left) n = (int)left;
    if (n <= 0) return 0;
    memcpy(buffer, b->data.data() + b->position, (size_t)n);
    b->position += n;
    return n;
  }
  static long Seek(void *c, long offset, int origin) {
    Bytes *b = static_cast<Bytes *>(c);
    long base = origin == 0 ? 0 : origin == 1 ? b->position : (long)b->data.size();
    if (base + offset < 0 || base + offset > (long)b->data.size()) return -1;
    return b->position = base + offset;
  }
};

}  // namespace

TEST(SysAudio, TheDeviceAsksForBlocksUntilClosed) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);  // no sound card on a build machine
  int rate = 0;
  SysAudioOutput *out = Sys_AudioOpen(22050, Fill, &filled, &rate);
  ASSERT_NE(out, nullptr) << "SDL_AUDIODRIVER=" << (getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "");
  EXPECT_GT(rate, 0);
  EXPECT_STRNE(Sys_AudioDriverName(), "");
  EXPECT_TRUE(Sys_AudioDiscards(out));  // the dummy driver drops every block
  for (int i = 0; i < 200 && filled < 8 * 512; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Sys_AudioClose(out);
  EXPECT_GE(filled.load(), 8 * 512);  // the ring is refilled as the device plays
  const int after = filled;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(filled.load(), after);
  EXPECT_EQ(badBlocks.load(), 0);
  EXPECT_STREQ(Sys_AudioDriverName(), "");
  Sys_AudioClose(nullptr);
  EXPECT_FALSE(Sys_AudioDiscards(nullptr));
  EXPECT_EQ(Sys_AudioOpen(0, Fill, nullptr, &rate), nullptr);
  EXPECT_EQ(Sys_AudioOpen(44100, nullptr, nullptr, &rate), nullptr);
}

// Without a sound card the audio system's drivers fail one after the other; the sound
// library's own complaints do not reach the terminal, and the failure says why. Run in a child
// process: the audio system is opened there for the ALSA driver alone and never closed.
TEST(SysAudio, NoDeviceIsReportedQuietly) {
  char stderrFile[] = "/tmp/zek_audio_stderr_XXXXXX";
  const int fd = mkstemp(stderrFile);
  ASSERT_GE(fd, 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(fd, 2);
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("AUDIODEV", "zek_no_such_device", 1);
    int rate = 0;
    SysAudioOutput *out = Sys_AudioOpen(22050, Fill, &filled, &rate);
    if (out) _exit(3);  // a machine that can play: nothing to see here
    _exit(Sys_AudioFailure()[0] ? 0 : 4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const std::string said = ReadFileText(stderrFile);
  close(fd);
  unlink(stderrFile);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "this machine opened an ALSA device";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure names its reason";
  EXPECT_EQ(said.find("ALSA lib"), std::string::npos) << said;
}

TEST(SysMp3, DecodesATone) {
  Bytes b;
  b.data = ReadFileText(ZEK_TEST_MP3);
  ASSERT_GT(b.data.size(), 100u);
  SysMp3Reader reader = {&b, Bytes::Read, Bytes::Seek};
  int rate = 0, channels = 0;
  SysMp3 *d = Sys_Mp3Open(&reader, &rate, &channels);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(rate, 22050);  // the encoder halves the rate at its low bit rate
  EXPECT_EQ(channels, 1);
  int16_t block[1024];
  int total = 0, got;
  double sum = 0.0;
  while ((got = Sys_Mp3Read(d, block, 1024)) > 0) {
    for (int i = 0; i < got; ++i) sum += (block[i] / 32768.0) * (block[i] / 32768.0);
    total += got;
  }
  EXPECT_EQ(got, 0);
  Sys_Mp3Close(d);
  // 0.5 s of a 0.5 tone, with the encoder's padding at both ends.
  EXPECT_NEAR(total, 11025, 2000);
  EXPECT_NEAR(std::sqrt(sum / total), 0.5 / std::sqrt(2.0), 0.05);
}

TEST(SysMp3, RefusesWhatIsNotMpegAudio) {
  const std::string tone = ReadFileText(ZEK_TEST_MP3);
  const std::string cases[] = {"", "RIFF....WAVEfmt ", std::string(4000, '\0'), std::string(4000, '\xff'),
                               "garbage" + tone};
  for (const std::string &c : cases) {
    Bytes b;
    b.data = c;
    SysMp3Reader reader = {&b, Bytes::Read, Bytes::Seek};
    SysMp3 *d = Sys_Mp3Open(&reader, nullptr, nullptr);
    EXPECT_EQ(d, nullptr) << c.size();
    Sys_Mp3Close(d);
  }
  // Cut in the middle: what is there decodes, then the stream ends.
  Bytes b;
  b.data = tone.substr(0, tone.size() / 2);
  SysMp3Reader reader = {&b, Bytes::Read, Bytes::Seek};
  SysMp3 *d = Sys_Mp3Open(&reader, nullptr, nullptr);
  ASSERT_NE(d, nullptr);
  int16_t block[512];
  int total = 0, got;
  while ((got = Sys_Mp3Read(d, block, 512)) > 0) total += got;
  EXPECT_GT(total, 2000);
  EXPECT_LT(total, 9000);
  Sys_Mp3Close(d);
}

// Decoders are opened again and again (every sound file the mixer plays): one opened after
// others were closed, even in the middle of a stream, and two open at once decode the same
// samples as the first decoder did.
TEST(SysMp3, DecodersOpenedAfterOthersDecodeTheSame) {
  const std::string tone = ReadFileText(ZEK_TEST_MP3);
  auto decodeAll = [](SysMp3 *d) {
    std::vector<int16_t> all;
    int16_t block[700];
    int got;
    while ((got = Sys_Mp3Read(d, block, 700)) > 0) all.insert(all.end(), block, block + got);
    return all;
  };
  Bytes first;
  first.data = tone;
  SysMp3Reader reader = {&first, Bytes::Read, Bytes::Seek};
  SysMp3 *d = Sys_Mp3Open(&reader, nullptr, nullptr);
  ASSERT_NE(d, nullptr);
  const std::vector<int16_t> expected = decodeAll(d);
  Sys_Mp3Close(d);
  ASSERT_GT(expected.size(), 5000u);

  Bytes half;
  half.data = tone.substr(0, tone.size() / 2);
  SysMp3Reader halfReader = {&half, Bytes::Read, Bytes::Seek};
  SysMp3 *cut = Sys_Mp3Open(&halfReader, nullptr, nullptr);
  ASSERT_NE(cut, nullptr);
  int16_t block[300];
  EXPECT_GT(Sys_Mp3Read(cut, block, 300), 0);
  Sys_Mp3Close(cut);  // left in the middle of its stream

  Bytes a, b;
  a.data = b.data = tone;
  SysMp3Reader readerA = {&a, Bytes::Read, Bytes::Seek}, readerB = {&b, Bytes::Read, Bytes::Seek};
  SysMp3 *da = Sys_Mp3Open(&readerA, nullptr, nullptr);
  SysMp3 *db = Sys_Mp3Open(&readerB, nullptr, nullptr);
  ASSERT_NE(da, nullptr);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(decodeAll(da), expected);
  EXPECT_EQ(decodeAll(db), expected);
  Sys_Mp3Close(da);
  Sys_Mp3Close(db);
}

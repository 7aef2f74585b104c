// Runs "zektool audio": scripted mixes measured on the files they render, bank listings, and
// the refusal of bad scripts by line number.
#include <cmath>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace {

class AudioTool : public ToolRunTest {
protected:
  // RMS of one side of a rendered 16-bit stereo file over [from, to) seconds; rate in *rate.
  double Rms(const std::string &name, bool right, double from, double to, int *rate = nullptr) {
    const std::string b = Read(name);
    // -1 is a level no signal can have, so a missing or cut file fails the comparison instead of
    // passing for silence.
    if (b.size() < 44) return -1.0;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(b.data());
    const int r = p[24] | (p[25] << 8) | (p[26] << 16);
    if (rate) *rate = r;
    const size_t frames = (b.size() - 44) / 4;
    size_t a = (size_t)(from * r), e = (size_t)(to * r);
    // The end is held to the frames present. If the start lies at or past it the span is empty and
    // 0 is returned, avoiding a division by zero.
    if (e > frames) e = frames;
    double sum = 0.0;
    for (size_t i = a; i < e; ++i) {
      const size_t at = 44 + 4 * i + (right ? 2 : 0);
      const double v = (int16_t)(p[at] | (p[at + 1] << 8)) / 32768.0;
      sum += v * v;
    }
    return e > a ? std::sqrt(sum / (double)(e - a)) : 0.0;
  }
};

// The RMS of a sine is its amplitude over the square root of 2, here about 0.354 for the amplitude
// 0.5 used in the scripts.
const double kToneRms = 0.5 / std::sqrt(2.0);

}  // namespace

TEST_F(AudioTool, MixRendersTheScriptedScene) {
  ASSERT_EQ(Tool("audio sine tone.wav --freq 441 --amplitude 0.5 --seconds 2"), 0) << err;
  // The scene changes at each half second, and each window measured below covers one of those
  // parts. Playing t or r again under the same name replaces its settings.
  Write("scene.txt",
        "# a tone near, then far, then to the right\n"
        "0    listener 0 0 0\n"
        "0    play t tone.wav 0 0 2\n"
        "0.5  play t tone.wav 0 0 102.5   # default rolloff: 0.3125 of the near gain\n"
        "1.0  play r tone.wav 10 0 0 flags 8 volume 0.5\n"
        "1.0  stop t\n"
        "1.5  master 0.5\n"
        "1.5  play r tone.wav 10 0 0 flags 12\n"
        "2.0  end\n");
  ASSERT_EQ(Tool("audio mix scene.txt out.wav"), 0) << err;
  int rate = 0;
  const double half = kToneRms * 0.5;
  EXPECT_NEAR(Rms("out.wav", false, 0.0, 0.5, &rate), half, 0.002);
  EXPECT_EQ(rate, 44100);
  EXPECT_NEAR(Rms("out.wav", true, 0.5, 1.0) / half, 0.3125, 0.003);
  // At x = 10 with flags 8 the tone is split 0.2 left and 0.8 right; the other 0.5 is the volume
  // given in the script.
  EXPECT_NEAR(Rms("out.wav", false, 1.0, 1.5), kToneRms * 0.5 * 0.2, 0.002);
  EXPECT_NEAR(Rms("out.wav", true, 1.0, 1.5), kToneRms * 0.5 * 0.8, 0.002);
  // One 0.5 is the master level, the other the even share per side with flags 12, although the
  // source is still at x = 10. No factor is left over from the earlier volume 0.5.
  EXPECT_NEAR(Rms("out.wav", true, 1.5, 2.0), kToneRms * 0.5 * 0.5, 0.002);
  // The end line sets the length: 2 s of 44100 frames at 4 bytes each after the 44-byte header.
  EXPECT_EQ(Read("out.wav").size(), 44u + 2 * 44100 * 4);
}

TEST_F(AudioTool, MixPlaysBankEntriesAndStreamsAtTheGivenRate) {
  ASSERT_EQ(Tool("audio sine a.wav --freq 300 --amplitude 0.5 --seconds 0.3 --rate 22050"), 0);
  ASSERT_EQ(Tool("audio sine b.wav --freq 300 --amplitude 0.25 --seconds 1 --channels 2 --bits 8"), 0);
  ASSERT_EQ(Tool("audio pack bank.SDT a.wav b.wav"), 0) << err;
  ASSERT_EQ(Tool("audio sdt bank.SDT"), 0) << err;
  // The sizes follow from the formats: 0.3 s * 22050 * 2 bytes = 13230, and 1 s * 44100 * 2
  // channels = 88200. The second entry starts at 12 + 13230 + 40 = 13282.
  EXPECT_EQ(out,
            "0\t0x00\t12\t13230\tpcm 16-bit mono 22050 Hz\n"
            "1\t0x01\t13282\t88200\tpcm 8-bit stereo 44100 Hz\n");
  Write("bank.txt",
        "0 play a bank.SDT:0 0 0 0 loop flags 12\n"
        "0.5 stop a\n"
        "0.5 stream s bank.SDT:1 volume 0.5\n"
        "1.0 end\n");
  ASSERT_EQ(Tool("audio mix bank.txt out.wav --rate 11025"), 0) << err;
  int rate = 0;
  EXPECT_NEAR(Rms("out.wav", false, 0.0, 0.5, &rate), kToneRms * 0.5, 0.003);  // looped past its 0.3 s
  EXPECT_EQ(rate, 11025);
  // The streamed stereo entry has no position, so each side keeps its own full level, lowered just
  // by the volume of 0.5.
  EXPECT_NEAR(Rms("out.wav", true, 0.55, 1.0), 0.25 / std::sqrt(2.0) * 0.5, 0.004);
}

TEST_F(AudioTool, BadScriptsAreRefusedWithTheirLine) {
  // The tone must exist, or the cases that play it would be refused for the missing file and not
  // for the fault they test.
  ASSERT_EQ(Tool("audio sine tone.wav"), 0);
  struct Case {
    const char *script;
    const char *where;
  } cases[] = {
      {"0 listener 0 0\n1 end\n", ":1:"},
      {"0 listener 0 0 0\n\n# note\nabc play x tone.wav 0 0 0\n1 end\n", ":4:"},
      {"1 master 1\n0.5 end\n", ":2:"},
      {"0 play x tone.wav 0 0 0 pitch\n1 end\n", ":1:"},
      {"0 play x tone.wav 0 0 0 bogus 3\n1 end\n", ":1:"},
      {"0 play x missing.wav 0 0 0\n1 end\n", ":1:"},
      {"0 play x nobank.SDT:3 0 0 0\n1 end\n", ":1:"},
      {"0 stream s missing.wav\n1 end\n", ":1:"},
      {"0 move nobody 1 2 3\n1 end\n", ":1:"},
      {"0 stop nobody\n1 end\n", ":1:"},
      {"0 fly away\n1 end\n", ":1:"},
      {"0 end\n1 master 1\n", ":2:"},
      {"-1 master 1\n1 end\n", ":1:"},
      {"0 rolloff 100 0.5\n1 end\n", ":1:"},
      {"0 master 1\n", "no end line"},
  };
  for (const Case &c : cases) {
    Write("bad.txt", c.script);
    EXPECT_EQ(Tool("audio mix bad.txt out.wav"), 1) << c.script;
    EXPECT_NE(err.find(c.where), std::string::npos) << c.script << err;
  }
  EXPECT_NE(Tool("audio mix missing.txt out.wav"), 0);
  EXPECT_NE(Tool("audio mix bad.txt out.wav --rate 5"), 0);
  EXPECT_NE(Tool("audio mix bad.txt"), 0);
  EXPECT_NE(Tool("audio"), 0);
}

TEST_F(AudioTool, DamagedBanksAndFilesAreRefused) {
  // The explicit length keeps the zero bytes; a plain literal would end after the first character.
  Write("short.SDT", std::string("\x05\0\0\0\x10\0\0\0", 8));
  EXPECT_EQ(Tool("audio sdt short.SDT"), 1);
  EXPECT_NE(err.find("refused"), std::string::npos);
  ASSERT_EQ(Tool("audio sine a.wav --seconds 0.01"), 0);
  ASSERT_EQ(Tool("audio pack bank.SDT a.wav"), 0);
  // Cut the bank inside its entry's data: the index reads, the entry does not.
  std::string bank = Read("bank.SDT");
  // 0.01 s of the default 16-bit mono tone at 44100 Hz is 882 bytes, so cutting 10 stays well
  // inside the data. The refusal then appears in the listing on out, whereas the unreadable index
  // above was reported on err.
  Write("cut.SDT", bank.substr(0, bank.size() - 10));
  EXPECT_EQ(Tool("audio sdt cut.SDT"), 1);
  EXPECT_NE(out.find("refused"), std::string::npos);
  Write("text.wav", "not a sound at all");
  EXPECT_EQ(Tool("audio pack x.SDT text.wav"), 1);
  EXPECT_NE(Tool("audio sine"), 0);
  EXPECT_NE(Tool("audio sine x.wav --bits 24"), 0);
}

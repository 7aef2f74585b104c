// WAVE headers and sound banks: what is read, what is refused, and how the file callbacks see
// a bank entry.
#include <cstring>

#include "sound/soundbank.h"
#include "tests/app/sound/sound_testing.h"

using namespace ktrn;

namespace {

// Stores v low byte first, as RIFF and the bank index have it, whatever the host's own order:
// 0x0102 becomes 02 01 00 00. It only overwrites, so s must already hold at + 4 bytes.
void Put32(std::string &s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = (char)(v >> (8 * i));
}

std::string Word(uint32_t v) {
  std::string s(4, '\0');
  Put32(s, 0, v);
  return s;
}

// Plays the file for the header reader through two static callbacks, which get the object back
// from the context pointer. Read and Seek share position, and it outlives a Header call, so a new
// string put in bytes needs position set back to 0.
struct StringReader {
  std::string bytes;
  long position = 0;
  static int Read(void *c, void *buffer, int n) {
    StringReader *r = static_cast<StringReader *>(c);
    long left = (long)r->bytes.size() - r->position;
    if (n > left) n = (int)left;
    if (n <= 0) return 0;
    memcpy(buffer, r->bytes.data() + r->position, (size_t)n);
    r->position += n;
    return n;
  }
  static long Seek(void *c, long offset, int origin) {
    StringReader *r = static_cast<StringReader *>(c);
    long base = origin == 0 ? 0 : origin == 1 ? r->position : (long)r->bytes.size();
    // A seek exactly to the end is allowed. One beyond either end returns -1 and leaves position
    // where it was.
    if (base + offset < 0 || base + offset > (long)r->bytes.size()) return -1;
    return r->position = base + offset;
  }
  const char *Header(WavFormat *f) {
    SoundReader reader = {this, Read, Seek};
    return ReadWavHeader(reader, (uint32_t)bytes.size(), f);
  }
};

// A bank entry: 40-byte header and data.
std::string Entry(uint32_t length, int rate, int bits, int flags, const std::string &data, uint32_t alt = 0) {
  // Bytes that are not set below stay zero. The length is written as given and not taken from
  // data, so that a test can claim 400 bytes and supply 4.
  std::string h(40, '\0');
  Put32(h, 4, length);
  h[24] = (char)(rate & 0xFF);
  h[25] = (char)(rate >> 8);
  h[26] = (char)bits;
  h[27] = (char)flags;
  Put32(h, 32, alt);
  return h + data;
}

// A bank of the given entries laid out one after another behind the index.
std::string Bank(const std::vector<std::string> &entries) {
  std::string index = Word((uint32_t)entries.size()), body;
  // Offsets count from the start of the file. The first entry follows the count and one word for
  // each entry, so with two entries it starts at 4 + 4 x 2 = 12.
  uint32_t at = 4 + 4 * (uint32_t)entries.size();
  for (const std::string &e : entries) {
    index += Word(at);
    at += (uint32_t)e.size();
    body += e;
  }
  return index + body;
}

}  // namespace

TEST(WavHeader, ReadsPcmAndFloatAndSkipsOtherChunks) {
  StringReader r;
  r.bytes = SineWav(22050, 2, 0.01, 100.0, 0.5);
  WavFormat f;
  ASSERT_EQ(r.Header(&f), nullptr);
  EXPECT_EQ(f.format, 1);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.rate, 22050);
  EXPECT_EQ(f.bits, 16);
  EXPECT_EQ(f.blockAlign, 4);
  EXPECT_EQ(f.dataOffset, 44u);
  EXPECT_EQ(f.dataLength, 221u * 4);
  EXPECT_EQ(r.position, 44);

  // A list chunk of odd length (padded) before the format, a float format chunk of 18 bytes.
  std::string fmt(18, '\0');
  fmt[0] = 3;
  fmt[2] = 1;
  Put32(fmt, 4, 8000);
  Put32(fmt, 8, 32000);
  fmt[12] = 4;
  fmt[14] = 32;
  const float samples[2] = {0.25f, -2.0f};
  std::string data(reinterpret_cast<const char *>(samples), 8);
  // Chunks start at even offsets, so the 3 bytes of LIST are followed by a padding byte that its
  // size does not count; a reader that missed it would look for the next name one byte early. The
  // size 0 behind RIFF is accepted.
  r.bytes = "RIFF" + Word(0) + "WAVE" + "LIST" + Word(3) + "abc" + '\0' + "fmt " + Word(18) + fmt + "data" + Word(9) +
            data + "x";
  r.position = 0;
  ASSERT_EQ(r.Header(&f), nullptr);
  EXPECT_EQ(f.format, 3);
  EXPECT_EQ(f.dataLength, 8u);  // whole frames only
  float out[4];
  WavToStereoFloat(f, reinterpret_cast<const uint8_t *>(data.data()), 2, out);
  EXPECT_EQ(out[0], 0.25f);
  EXPECT_EQ(out[1], 0.25f);
  EXPECT_EQ(out[2], -1.0f);  // clipped
}

TEST(WavHeader, RefusesDamagedFiles) {
  const std::string good = SineWav(8000, 1, 0.01, 100.0, 0.5);
  // The 24-bit and six-channel files also get a matching block size (3 and 12), or the block check
  // could be what refuses them. In the plain header the channels are at 22, the rate at 24, the
  // block size at 32 and the bits at 34. The chunk size 0xFFFFFFF0 is there for its overflow:
  // added in 32 bits to the offset 20 it gives 4, a place inside the file again.
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut in its header", good.substr(0, 30)},
      {"data longer than the file", good.substr(0, good.size() - 2)},
      {"not RIFF", "RIFX" + good.substr(4)},
      {"not WAVE", good.substr(0, 8) + "AVI " + good.substr(12)},
      {"24-bit", [&] { std::string s = good; s[34] = 24; s[32] = 3; return s; }()},
      {"six channels", [&] { std::string s = good; s[22] = 6; s[32] = 12; return s; }()},
      {"rate 0", [&] { std::string s = good; Put32(s, 24, 0); return s; }()},
      {"block size off", [&] { std::string s = good; s[32] = 3; return s; }()},
      {"format chunk of 8 bytes", "RIFF" + Word(0) + "WAVEfmt " + Word(8) + std::string(8, '\1') + "data" + Word(0)},
      {"data before format", "RIFF" + Word(0) + "WAVEdata" + Word(2) + "ab" + good.substr(12, 24)},
      {"no data chunk", good.substr(0, 36)},
      {"chunk size past the end", "RIFF" + Word(0) + "WAVEjunk" + Word(0xFFFFFFF0u) + good.substr(12)},
  };
  for (const Case &c : cases) {
    StringReader r;
    r.bytes = c.bytes;
    WavFormat f;
    EXPECT_NE(r.Header(&f), nullptr) << c.what;
  }
  // The chunks taken from good would be read on their own. It is the hundred empty ones in front
  // that get the file refused, so the reader limits how many it passes over.
  std::string chunks = "RIFF" + Word(0) + "WAVE";
  for (int i = 0; i < 100; ++i) chunks += "junk" + Word(0);
  StringReader many;
  many.bytes = chunks + good.substr(12);
  WavFormat f;
  EXPECT_NE(many.Header(&f), nullptr);
}

TEST(WavHeader, BuiltHeaderHasTheFixedLayout) {
  uint8_t h[WAV_HEADER_SIZE];
  BuildWavHeader(h, 2, 22050, 16, 1000);
  // 1000 data bytes and the 36 header bytes after the size field make 1036, 0x040C. The byte rate
  // is 22050 x 4 = 88200, 0x15888.
  const uint8_t expected[WAV_HEADER_SIZE] = {
      'R', 'I', 'F', 'F', 0x0c, 0x04, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
      0x22, 0x56, 0, 0, 0x88, 0x58, 0x01, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0xe8, 0x03, 0, 0};
  EXPECT_EQ(memcmp(h, expected, sizeof h), 0);
}

class SoundBankTest : public SoundTest {};

TEST_F(SoundBankTest, PcmEntryReadsAsItsBuiltHeaderThenItsData) {
  std::string data(1000, '\0');
  for (int i = 0; i < 1000; ++i) data[i] = (char)(i * 7);
  // The entry under test is the second, so its header lies at 12 + 48 = 60 and a window wrongly
  // counted from the start of the file would show.
  Write("bank.SDT", Bank({Entry(8, 11025, 8, 0x00, "12345678"), Entry(1000, 22050, 16, 0x01, data)}));
  ASSERT_EQ(device->OpenFile("", "bank.SDT", 5), 1);
  EXPECT_EQ(device->OpenFile("", "bank.SDT", 5), 0);  // the id is taken
  SoundBank *bank = device->FindBank(5);
  ASSERT_NE(bank, nullptr);
  ASSERT_EQ(bank->SelectEntry(1), 0);

  char pseudo[32];
  // Four backslashes and the bank's handle make the name under which FileOpen hands out a bank
  // that is already open.
  snprintf(pseudo, sizeof pseudo, "\\\\\\\\%d", bank->handle);
  int handle = -1;
  ASSERT_EQ(MixerAudioDevice::FileOpen(device, pseudo, &handle), 1);
  EXPECT_EQ(handle, bank->handle);
  EXPECT_EQ(MixerAudioDevice::FileSeek(device, handle, 0, 0), 0);
  std::string block(600, 'x');
  EXPECT_EQ(MixerAudioDevice::FileRead(device, handle, &block[0], 600), 600);
  uint8_t header[44];
  BuildWavHeader(header, 2, 22050, 16, 1000);
  EXPECT_EQ(block.substr(0, 44), std::string(reinterpret_cast<char *>(header), 44));
  EXPECT_EQ(block.substr(44), data.substr(0, 556));
  // The first read took 44 header and 556 data bytes, which leaves 444. The callback zeroes the
  // 156 bytes it cannot fill.
  EXPECT_EQ(MixerAudioDevice::FileRead(device, handle, &block[0], 600), 444);
  EXPECT_EQ(block.substr(0, 444), data.substr(556));
  EXPECT_EQ(block.substr(444), std::string(156, '\0'));

  // Seeks move within the entry only.
  EXPECT_EQ(MixerAudioDevice::FileSeek(device, handle, 0, 2), 1044);
  EXPECT_EQ(MixerAudioDevice::FileSeek(device, handle, -4, 2), 1040);
  EXPECT_EQ(MixerAudioDevice::FileSeek(device, handle, 10, 1), -1);
  EXPECT_EQ(MixerAudioDevice::FileSeek(device, handle, 50, 0), 50);
  EXPECT_EQ(MixerAudioDevice::FileRead(device, handle, &block[0], 2), 2);
  EXPECT_EQ(block.substr(0, 2), data.substr(6, 2));
  // Closing the handle deselects the entry; the bank stays open.
  MixerAudioDevice::FileClose(device, handle);
  EXPECT_EQ(bank->selected, -1);
  EXPECT_NE(bank->file, nullptr);
  device->CloseFile(5);
  EXPECT_EQ(device->FindBank(5), nullptr);
}

TEST_F(SoundBankTest, CompressedEntriesAndAlternativeLengths) {
  Write("bank.SDT", Bank({Entry(6, 44100, 16, 0x21, "ID3abc"), Entry(6, 44100, 16, 0x25, "ID3abc", 99)}));
  SoundBank bank;
  ASSERT_TRUE(bank.Open("bank.SDT", nullptr));
  ASSERT_EQ(bank.SelectEntry(0), 0);
  EXPECT_EQ(bank.entryKind, SDT_KIND_COMPRESSED);
  EXPECT_EQ(bank.window.length, 6u);  // the data alone, no header in front
  char got[8] = {};
  EXPECT_EQ(bank.Read(got, 8), 6);
  EXPECT_STREQ(got, "ID3abc");
  ASSERT_EQ(bank.SelectEntry(1), 0);
  EXPECT_EQ(bank.header[40], 99);  // flags 4 and 32: the built header takes the length at 32
  EXPECT_EQ(bank.SelectEntry(2), 1);
  EXPECT_EQ(bank.SelectEntry(-1), 1);
}

TEST_F(SoundBankTest, DamagedBanksAreRefused) {
  const std::string pcm = Entry(4, 8000, 16, 0x00, "abcd");
  // Open checks the index and that a whole 40-byte header fits at an entry's offset: with the
  // entry cut to 30 bytes, 8 + 40 is more than the 38 there are. Length, sample size and rate are
  // looked at only when the entry is asked for.
  struct Case {
    const char *what;
    std::string bytes;
    bool opens;  // the index reads; the entry is then refused
  } cases[] = {
      {"empty file", "", false},
      {"index longer than the file", Word(1000) + Word(8), false},
      {"index cut short", Word(2) + Word(12), false},
      {"offset inside the index", Word(1) + Word(2) + pcm, false},
      {"offset past the end", Word(1) + Word(4000) + pcm, false},
      {"entry header past the end", Word(1) + Word(8) + pcm.substr(0, 30), false},
      {"data past the end", Bank({Entry(400, 8000, 16, 0, "abcd")}), true},
      {"24-bit samples", Bank({Entry(4, 8000, 24, 0, "abcd")}), true},
      {"rate 0", Bank({Entry(4, 0, 16, 0, "abcd")}), true},
  };
  for (const Case &c : cases) {
    Write("bad.SDT", c.bytes);
    SoundBank bank;
    const char *why = nullptr;
    EXPECT_EQ(bank.Open("bad.SDT", &why), c.opens) << c.what;
    if (c.opens) {
      EXPECT_EQ(bank.SelectEntry(0), 1) << c.what;
      SoundBankEntry e;
      EXPECT_FALSE(bank.ReadEntry(0, &e, &why)) << c.what;
    } else {
      EXPECT_NE(why, nullptr) << c.what;
      EXPECT_EQ(device->OpenFile("", "bad.SDT", 1), 0) << c.what;
    }
  }
  EXPECT_EQ(device->OpenFile("", "missing.SDT", 1), 0);
  EXPECT_EQ(device->OpenFile("", "", 1), 0);
}

TEST_F(SoundBankTest, WriterOutputReadsBack) {
  const std::string wav = SineWav(11025, 1, 0.01, 100.0, 0.5);
  // Points past the 44-byte header into wav, which has to stay alive and unchanged until the bank
  // is written.
  const uint8_t *pcm = reinterpret_cast<const uint8_t *>(wav.data()) + 44;
  const SoundBankSource entries[] = {
      {pcm, (uint32_t)wav.size() - 44, 11025, 16, 1, false},
      {reinterpret_cast<const uint8_t *>("ID3xyz"), 6, 44100, 16, 2, true},
  };
  ASSERT_TRUE(WriteSoundBank("w.SDT", entries, 2));
  SoundBank bank;
  ASSERT_TRUE(bank.Open("w.SDT", nullptr));
  ASSERT_EQ(bank.entryCount, 2u);
  SoundBankEntry e;
  ASSERT_TRUE(bank.ReadEntry(0, &e, nullptr));
  EXPECT_EQ(e.kind, SDT_KIND_PCM);
  EXPECT_EQ(e.rate, 11025);
  EXPECT_EQ(e.dataLength, wav.size() - 44);
  ASSERT_TRUE(bank.ReadEntry(1, &e, nullptr));
  EXPECT_EQ(e.kind, SDT_KIND_COMPRESSED);
  EXPECT_EQ(e.channels, 2);
  // The offset is that of the entry's own 40-byte header, not of its data: 12 bytes of index, then
  // the first entry's header and samples with no padding between.
  EXPECT_EQ(e.offset, 12 + 40 + wav.size() - 44);
}

// Windows over one open file read in turns, each from its own place, header bytes first; a
// seek of one never moves what the other reads next.
TEST_F(SoundBankTest, WindowsSharingAFileReadEachFromItsOwnPlace) {
  std::string bytes;
  for (int i = 0; i < 6000; ++i) bytes += (char)('a' + i % 26);
  ASSERT_TRUE(WriteFileText(dir / "shared.bin", bytes));
  FILE *f = fopen((dir / "shared.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  const uint8_t lead[3] = {'X', 'Y', 'Z'};
  SoundWindow a{}, b{};
  a.Set(f, 10, 5000, nullptr, 0);
  // The window's 1500 bytes include the 3 of lead, so 1497 come from the file.
  b.Set(f, 4000, 1500, lead, 3);
  std::string fromA, fromB;
  char piece[7];
  // The sizes go up to 7, which is what piece can hold. After 40 turns a has read 155 bytes and b
  // 120, far from either end, so no read comes back short.
  for (int turn = 0; turn < 40; ++turn) {
    int n = a.Read(piece, turn % 7 + 1);
    fromA.append(piece, (size_t)n);
    n = b.Read(piece, turn % 5 + 1);
    fromB.append(piece, (size_t)n);
    if (turn == 20) {
      EXPECT_EQ(a.Seek(-8, 1), (long)fromA.size() - 8);
      // The last 8 bytes are about to be read a second time; dropping them here keeps fromA one
      // unbroken run. At this turn it goes from 84 to 76.
      fromA.resize(fromA.size() - 8);
    }
  }
  EXPECT_EQ(fromA, bytes.substr(10, fromA.size()));
  EXPECT_EQ(fromB, "XYZ" + bytes.substr(4000, fromB.size() - 3));
  // Near the end of a window: what is left, then nothing.
  b.Seek(-4, 2);
  EXPECT_EQ(b.Read(piece, 7), 4);
  EXPECT_EQ(std::string(piece, 4), bytes.substr(4000 + 1500 - 3 - 4, 4));
  EXPECT_EQ(b.Read(piece, 7), 0);
  fclose(f);
}

/*
 * Tests the byte cipher and the text files enciphered with it. The Encryptomatic tests work on
 * memory buffers and check fixed bytes, a slow reference written here and round trips. They rest
 * on one rule: an output byte depends on the key, the plain byte and how many bytes went before.
 * The CipherFile tests write through one object, end its scope and read back through another, some
 * also looking at the raw bytes on disk. What a name already holds decides whether a rewrite is
 * enciphered, so Scratch clears each name first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cipher.h"
#include "engine/crand.h"
#include "engine/keyreader.h"
#include "tests/test_files.h"

namespace {
// The byte transformation written out step by step, with the mixing "worker" answering each
// question by reseeding a generator, as a thread serving one request per byte would.
uint32_t WorkerReply(uint32_t s) {
  // The answer depends on s alone. For s = 0, 7 and 14 the loop is skipped and the answer is the
  // generator's first number; for s = 9 it runs twice. The squaring may overflow, and unsigned
  // wrap-around is part of the result.
  CRandState r;
  r.next = s;
  uint32_t acc = 0;
  for (uint32_t i = 0; i < s % 7; i++) {
    acc += CRandNext(r);
    acc *= acc;
  }
  return acc + CRandNext(r);
}

std::vector<uint8_t> ReferenceEncipher(int key, const std::vector<uint8_t> &plain) {
  const uint8_t *table = Cipher_SubstitutionTable();
  uint32_t counter = 0, running = static_cast<uint32_t>(key);
  std::vector<uint8_t> out;
  for (uint8_t p : plain) {
    counter++;
    uint8_t c = table[running & 0xFF] + p;
    // The reply is added with its low four bits cleared, so the low half of c comes only from the
    // table entry plus p. That keeps the step reversible: (c - entry) & 15 gives back p & 15,
    // which gives the reply, and then the whole of p.
    c += (WorkerReply(p & 15) & ~15u) & 0xFF;
    out.push_back(c);
    // The state advances by byte count and never by content. With key 0 the first four table
    // indexes are 0, 1, 0 and 3: rotate 0 and XOR 1, rotate 1 to 2 and XOR 2, rotate 0 and XOR 3.
    running = (running << 1) | (running >> 31);
    running = (running & ~0xFFu) | ((running & 0xFF) ^ (counter & 0xFF));
  }
  return out;
}

std::vector<uint8_t> Bytes(const char *s) { return std::vector<uint8_t>(s, s + strlen(s)); }
}  // namespace

TEST(Cipher, TableIsAFixedPermutation) {
  const uint8_t *t = Cipher_SubstitutionTable();
  // 256 entries without a repeat use every byte value once.
  bool seen[256] = {};
  for (int i = 0; i < 256; i++) {
    EXPECT_FALSE(seen[t[i]]) << "value " << int(t[i]) << " twice";
    seen[t[i]] = true;
  }
  const uint8_t head[8] = {233, 150, 121, 165, 244, 122, 1, 103};
  EXPECT_EQ(memcmp(t, head, sizeof head), 0);
}

TEST(Cipher, KnownAnswer) {
  Encryptomatic e;
  EXPECT_EQ(e.Id(), 711);
  EXPECT_STREQ(e.Name(), "Encryptomatic V1.0");
  e.Reset(12345);
  const char *text = "ZEK cipher\n";
  const uint8_t expected[] = {0xE4, 0xAC, 0x38, 0x89, 0xAE, 0xEA, 0x78, 0xCD, 0x21, 0x5C, 0xAC};
  const uint8_t *out = e.Encipher(text, 11);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(memcmp(out, expected, sizeof expected), 0);

  e.Reset(-7);  // keys are signed; the running key takes the bit pattern
  uint8_t zeros[16] = {};
  const uint8_t expectedZeros[16] = {0xDD, 0xDB, 0x4F, 0x00, 0x60, 0x17, 0x9E, 0x59,
                                     0x50, 0xC1, 0xAA, 0x44, 0xC8, 0x48, 0xAE, 0xF0};
  EXPECT_EQ(memcmp(e.Encipher(zeros, 16), expectedZeros, 16), 0);
}

TEST(Cipher, InlineMixingMatchesTheStepByStepAlgorithm) {
  std::vector<uint8_t> plain;
  for (int i = 0; i < 1024; i++) plain.push_back(static_cast<uint8_t>(i * 7 + (i >> 3)));
  for (int key : {0, 1, 12345, -1, 0x7FFFFFFF, CIPHER_BUILTIN_KEY}) {
    Encryptomatic e;
    e.Reset(key);
    std::vector<uint8_t> want = ReferenceEncipher(key, plain);
    // In two calls: the stream carries on across calls.
    const uint8_t *a = e.Encipher(plain.data(), 300);
    // Checked before the second call, so nothing here relies on the first result outliving it. At
    // byte 300 the counter's low byte has already wrapped, so the next call must carry on both the
    // counter and the running key.
    EXPECT_EQ(memcmp(a, want.data(), 300), 0) << "key " << key;
    const uint8_t *b = e.Encipher(plain.data() + 300, 724);
    EXPECT_EQ(memcmp(b, want.data() + 300, 724), 0) << "key " << key;
  }
}

TEST(Cipher, RoundTripRestartAndLineMode) {
  Encryptomatic enc, dec;
  enc.Reset(99);
  dec.Reset(99);
  std::vector<uint8_t> plain = Bytes("first line\nsecond\n\nthird");
  const uint8_t *first = enc.Encipher(plain.data(), plain.size());
  std::vector<uint8_t> cipher(first, first + plain.size());
  const uint8_t *back = dec.Decipher(cipher.data(), cipher.size(), false);
  EXPECT_EQ(memcmp(back, plain.data(), plain.size()), 0);

  // Same text again continues the stream: different bytes.
  const uint8_t *again = enc.Encipher(plain.data(), plain.size());
  EXPECT_NE(memcmp(again, cipher.data(), plain.size()), 0);

  // Restart goes back to the key's first byte; line mode turns line feeds into zeros.
  dec.Restart();
  back = dec.Decipher(cipher.data(), cipher.size(), true);
  std::string lines(reinterpret_cast<const char *>(back), plain.size());
  // The length is given because the expected text holds zero bytes, at which a plain C string
  // would end.
  EXPECT_EQ(lines, std::string("first line\0second\0\0third", plain.size()));

  // Another key does not give the text back.
  Encryptomatic wrong;
  wrong.Reset(100);
  EXPECT_NE(memcmp(wrong.Decipher(cipher.data(), cipher.size(), false), plain.data(), plain.size()), 0);

  // Both lengths must be refused before any byte is read: plain holds just 24.
  EXPECT_EQ(enc.Encipher(plain.data(), CIPHER_BUFFER_SIZE + 1), nullptr);
  EXPECT_EQ(enc.Decipher(plain.data(), -1, false), nullptr);
}

TEST(Cipher, DefaultKeyIsConfigurable) {
  int before = Cipher_DefaultKey();
  EXPECT_EQ(before, CIPHER_BUILTIN_KEY);
  Cipher_SetDefaultKey(4242);
  EXPECT_EQ(Cipher_DefaultKey(), 4242);
  // The default key outlives this test, so it is put back for whatever runs next in the process.
  Cipher_SetDefaultKey(before);
}

// ---- CipherFile ----

namespace {
// Hands out file names and deletes them again. A leftover is removed at once, because OpenWrite on
// an existing plain file would keep it plain. Each test declares its Scratch first, so it is
// destroyed last, after the file objects.
struct Scratch {
  std::vector<std::string> names;
  const char *operator()(const char *n) {
    remove(n);
    names.push_back(n);
    return n;
  }
  ~Scratch() {
    for (auto &n : names) remove(n.c_str());
  }
};

// Each line read is followed by a bar, so an empty line shows up as two bars in a row.
std::string ReadAllLines(CipherFile &f, int size = 513) {
  std::string out;
  std::vector<char> buf(size);
  while (f.ReadLine(buf.data(), size)) out += std::string(buf.data()) + "|";
  return out;
}

const int kKey = 0x1234567;
}  // namespace

TEST(CipherFile, WriteAndReadBackWithTheKey) {
  Scratch scratch;
  const char *name = scratch("cipher_rt.txt");
  {
    CipherFile w;
    ASSERT_TRUE(w.OpenWrite(name, 0, kKey, false, false));
    EXPECT_TRUE(w.enciphered);
    EXPECT_TRUE(w.WriteString("[CAREER]\n"));
    EXPECT_TRUE(w.Printf("Wins=%d\nName=%s\n", 3, "Driver"));
    EXPECT_TRUE(w.Close());
  }
  std::string disk = ReadFileText(name);
  ASSERT_GT(disk.size(), size_t(kDataFileHeaderSize));
  EXPECT_EQ(disk.compare(0, 6, "//[[qZ"), 0);
  EXPECT_EQ(disk.find("CAREER"), std::string::npos);  // not in clear

  CipherFile r;
  ASSERT_TRUE(r.OpenRead(name, kKey));
  EXPECT_TRUE(r.enciphered);
  EXPECT_EQ(r.keyField, uint32_t(kKey));
  EXPECT_EQ(ReadAllLines(r), "[CAREER]|Wins=3|Name=Driver|");
  // Rewind has to restart the key stream as well as the file position, or the next read would not
  // decipher. Read keeps the line feeds that ReadLine drops: 9 + 7 + 12 = 28 bytes.
  EXPECT_TRUE(r.Rewind());
  char raw[64] = {};
  EXPECT_EQ(r.Read(raw, 63), 28);
  EXPECT_STREQ(raw, "[CAREER]\nWins=3\nName=Driver\n");

  // Any other key reads the enciphered bytes as they are.
  CipherFile other;
  ASSERT_TRUE(other.OpenRead(name, kKey + 1));
  EXPECT_FALSE(other.enciphered);
  char buf[64];
  int n = other.Read(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n), disk.substr(kDataFileHeaderSize));

  EXPECT_FALSE(r.OpenAppend(name, 0, 0, false));
  EXPECT_FALSE(r.SeekEnd());
  EXPECT_EQ(r.Seek(10), 0);
  EXPECT_EQ(r.Skip(10), 0);
}

TEST(CipherFile, SameTextSameBytesButTheStreamMovesOn) {
  Scratch scratch;
  const char *a = scratch("cipher_same_a.txt");
  const char *b = scratch("cipher_same_b.txt");
  for (const char *name : {a, b}) {
    CipherFile w;
    ASSERT_TRUE(w.OpenWrite(name, 0, kKey, false, false));
    w.WriteString("repeat me\n");
    w.WriteString("repeat me\n");
    w.Close();
  }
  std::string da = ReadFileText(a), db = ReadFileText(b);
  EXPECT_EQ(da, db);
  std::string data = da.substr(kDataFileHeaderSize);
  // The cipher adds no bytes, so twice ten characters stay twenty, and the halves differ only by
  // their place in the stream.
  ASSERT_EQ(data.size(), 20u);
  EXPECT_NE(data.substr(0, 10), data.substr(10, 10));
}

TEST(CipherFile, ExistingPlainFilesStayPlain) {
  Scratch scratch;
  const char *plain = scratch("cipher_plain.txt");
  ASSERT_TRUE(WriteFileText(plain, "old plain text\n"));
  {
    CipherFile w;
    ASSERT_TRUE(w.OpenWrite(plain, 0, kKey, false, false));
    EXPECT_FALSE(w.enciphered);
    w.WriteString("new text\n");
    w.Close();
  }
  std::string disk = ReadFileText(plain);
  EXPECT_EQ(disk.substr(kDataFileHeaderSize), "new text\n");
  // In the header the four key bytes follow the four cipher id bytes at 30 to 33; the OR is 0 only
  // if all four are 0.
  EXPECT_EQ(disk[34] | disk[35] | disk[36] | disk[37], 0);  // key field 0

  // A file enciphered with another key is also rewritten plain; with the same key it stays
  // enciphered.
  const char *keyed = scratch("cipher_keyed.txt");
  {
    CipherFile w;
    ASSERT_TRUE(w.OpenWrite(keyed, 0, 5, false, false));
    w.WriteString("five\n");
  }
  {
    CipherFile w;
    ASSERT_TRUE(w.OpenWrite(keyed, 0, 6, false, false));
    EXPECT_FALSE(w.enciphered);
  }
  {
    CipherFile w;
    ASSERT_TRUE(w.OpenWrite(keyed, 0, 0, false, false));  // now plain with key field 0
    w.WriteString("zero\n");
  }
  CipherFile r;
  ASSERT_TRUE(r.OpenRead(keyed, 0));
  EXPECT_EQ(ReadAllLines(r), "zero|");
}

TEST(CipherFile, LinesAcrossBlocksLongLinesAndNoFinalLineFeed) {
  Scratch scratch;
  const char *name = scratch("cipher_lines.txt");
  // Six bytes of "short" and its line feed come first, so data byte 512 is the R of BOUNDARY.
  std::string crossing = std::string(500, 'a') + "BOUNDARY" + std::string(20, 'b');  // crosses 512
  std::string huge(3000, 'h');  // longer than the cipher buffer and several blocks
  std::string text = "short\n" + crossing + "\n\n" + huge + "\n" + std::string(1500, 'p') + "\nlast line";
  {
    CipherFile w;
    ASSERT_TRUE(w.OpenWrite(name, 0, kKey, false, false));
    ASSERT_TRUE(w.Printf("%s", text.c_str()));  // one formatted write of over 2048 bytes
    w.Close();
  }
  CipherFile r;
  ASSERT_TRUE(r.OpenRead(name, kKey));
  // Lines of any length come back whole through a big enough buffer.
  EXPECT_EQ(ReadAllLines(r, 4096),
            "short|" + crossing + "||" + huge + "|" + std::string(1500, 'p') + "|last line|");
  EXPECT_EQ(r.ReadLine(nullptr, 10), nullptr);

  // A small buffer takes at most size - 1 characters per call and loses nothing.
  r.Rewind();
  char small[8];
  ASSERT_NE(r.ReadLine(small, sizeof small), nullptr);
  EXPECT_STREQ(small, "short");
  // Every character arrives once and in order.
  std::string got;
  while (r.ReadLine(small, sizeof small)) {
    EXPECT_LE(strlen(small), 7u);
    got += small;
  }
  std::string want;
  // ReadLine gives no line feeds back, so the expected text leaves them out; "short" and its line
  // feed, 6 characters, were read above.
  for (char c : text.substr(6))
    if (c != '\n') want += c;
  EXPECT_EQ(got, want);
}

TEST(CipherFile, LineEndsOnEitherSideOfABlockBoundary) {
  Scratch scratch;
  const char *name = scratch("cipher_boundary.txt");
  // With 512-byte blocks the line feed falls on the last byte but one of the first block, on its
  // last byte, and on the first byte of the second.
  for (int before : {510, 511, 512}) {
    std::string first(before, 'a');
    {
      CipherFile w;
      ASSERT_TRUE(w.OpenWrite(name, 0, kKey, false, false));
      w.WriteString((first + "\nb\n").c_str());
    }
    CipherFile r;
    ASSERT_TRUE(r.OpenRead(name, kKey));
    EXPECT_EQ(ReadAllLines(r, 1024), first + "|b|") << before;
    // Without this the next round would rewrite an existing file instead of creating one.
    remove(name);
  }
}

TEST(CipherFile, PlainFilesReadThroughTheKeyedReader) {
  Scratch scratch;
  const char *name = scratch("cipher_noheader.txt");
  ASSERT_TRUE(WriteFileText(name, "alpha\r\nbeta\n"));
  CipherFile r;
  ASSERT_TRUE(r.OpenRead(name, kKey));
  EXPECT_FALSE(r.enciphered);
  EXPECT_FALSE(r.headerFound);
  char line[64];
  ASSERT_NE(r.ReadLine(line, sizeof line), nullptr);
  EXPECT_EQ(strncmp(line, "alpha", 5), 0);
  EXPECT_FALSE(r.OpenRead("cipher_missing_file.txt", kKey));
}

TEST(CipherFile, ReusedObjectStartsEachFileAfresh) {
  Scratch scratch;
  const char *a = scratch("cipher_reuse_a.txt");
  const char *b = scratch("cipher_reuse_b.txt");
  for (const char *name : {a, b}) {
    CipherFile w;
    ASSERT_TRUE(w.OpenWrite(name, 0, kKey, false, false));
    w.Printf("file %s\nsecond\n", name);
  }
  CipherFile r;
  ASSERT_TRUE(r.OpenRead(a, kKey));
  char line[64];
  ASSERT_NE(r.ReadLine(line, sizeof line), nullptr);
  EXPECT_EQ(std::string(line), std::string("file ") + a);
  // The first file is left after one line, with text still unread. Opening the second must drop
  // that text and restart the key stream.
  ASSERT_TRUE(r.OpenRead(b, kKey));
  EXPECT_EQ(ReadAllLines(r), std::string("file ") + b + "|second|");
}

// The keyed reader drops an over-long line and must find the next one in an enciphered file
// too, whose lines come without line feeds.
TEST(CipherFile, KeyedReaderSkipsAnOverLongLineAndGoesOn) {
  Scratch scratch;
  for (int longLength : {256, 257, 300, 1500}) {
    const char *name = scratch("cipher_keyreader.txt");
    {
      CipherFile w;
      ASSERT_TRUE(w.OpenWrite(name, 0, kKey, false, false));
      std::string text = "First=1\n" + std::string(longLength, 'x') + "\nNext=2\nLast=3\n";
      ASSERT_TRUE(w.WriteString(text.c_str()));
      ASSERT_TRUE(w.Close());
    }
    CipherFile r;
    ASSERT_TRUE(r.OpenRead(name, kKey));
    KeyReader reader;
    std::vector<int> results;
    std::string keys;
    for (int got; (got = reader.ReadLine(r)) != 0;) {
      results.push_back(got);
      if (got == 1) keys += std::string(reader.line) + "|";
    }
    // An over-long line gives a single -1 however many pieces it spans, and the line after it is
    // read from its first character.
    EXPECT_EQ(results, (std::vector<int>{1, -1, 1, 1})) << longLength;
    EXPECT_EQ(keys, "First=1|Next=2|Last=3|") << longLength;
  }
}

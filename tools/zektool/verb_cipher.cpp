// zektool cipher: enciphers and deciphers data files with the program's cipher, byte for byte.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/cipher.h"
#include "platform/sys_files.h"
#include "tools/zektool/keyopt.h"
#include "tools/zektool/zektool.h"

static bool ReadWholeFile(const char *path, std::vector<char> &out) {
  // Only a regular file, opened without waiting: a FIFO in its place is refused at once.
  bool notRegular = false;
  FILE *f = Sys_OpenRegularStream(path, &notRegular);
  // Callers build their message from errno, so a refused file is given a code of its own here.
  if (notRegular) errno = EINVAL;
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

static int Encode(int key, const char *in, const char *out) {
  // Compared before anything is touched: out is removed further down, and if both names meant one
  // file the input would go with it.
  if (ZekSameFile(out, in, true) || ZekSameFile(out, in, false)) return 1;
  std::vector<char> data;
  // The input is held in memory before out is removed, so an unreadable input leaves an existing
  // output in place.
  if (!ReadWholeFile(in, data)) return ZekFail("cannot read %s: %s", in, strerror(errno));
  // An existing plain file would be rewritten plain: start from no file at all.
  if (remove(out) != 0 && errno != ENOENT) return ZekFail("cannot replace %s: %s", out, strerror(errno));
  CipherFile file;
  if (!file.OpenWrite(out, DATAFILE_PLAIN, static_cast<uint32_t>(key), false, false))
    return ZekFail("cannot create %s", out);
  // A successful open does not by itself mean the cipher is on, so the flag is tested before any
  // data is written.
  if (!file.enciphered) return ZekFail("%s would not be enciphered", out);
  const int piece = 1 << 16;
  // Write takes an int count, so the data goes out in pieces of at most 65536 bytes: 150000 bytes
  // become 65536, 65536 and 18928. Empty input skips the loop and still goes through Close.
  for (size_t at = 0; at < data.size(); at += piece) {
    int n = static_cast<int>(data.size() - at < size_t(piece) ? data.size() - at : size_t(piece));
    if (file.Write(data.data() + at, n) != n) return ZekFail("cannot write %s", out);
  }
  if (!file.Close()) return ZekFail("cannot finish %s", out);
  return 0;
}

// Sets *failure only when it returns false. The tests run from general to specific, open, header,
// then key, so the message names the first thing that did not hold.
static bool OpenKeyed(CipherFile &file, int key, const char *in, int *failure) {
  if (!file.OpenRead(in, static_cast<uint32_t>(key))) {
    *failure = ZekFail("cannot read %s", in);
    return false;
  }
  if (!file.headerFound) {
    *failure = ZekFail("%s is not an enciphered data file (no data-file header)", in);
    return false;
  }
  if (!file.enciphered) {
    *failure = ZekFail("%s is not enciphered with key %d", in, key);
    return false;
  }
  return true;
}

static int Decode(int key, const char *in, const char *out) {
  // out is opened only after the input has been opened with the key and read, so a wrong key
  // leaves an existing output untouched.
  if (ZekSameFile(out, in, false)) return 1;
  CipherFile file;
  int failure = 0;
  if (!OpenKeyed(file, key, in, &failure)) return failure;
  std::vector<char> data;
  char buffer[65536];
  int n;
  while ((n = file.Read(buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + n);
  file.Close();
  FILE *f = fopen(out, "wb");
  if (!f) return ZekFail("cannot create %s: %s", out, strerror(errno));
  // Empty data counts as written without calling fwrite, leaving an empty output file.
  bool ok = data.empty() || fwrite(data.data(), 1, data.size(), f) == data.size();
  if (fclose(f) != 0) ok = false;
  return ok ? 0 : ZekFail("cannot write %s", out);
}

// Lines as a reader of the program sees them, each followed by a line feed.
static int Cat(int key, const char *in) {
  CipherFile file;
  int failure = 0;
  if (!OpenKeyed(file, key, in, &failure)) return failure;
  std::vector<char> line(65536);
  while (file.ReadLine(line.data(), static_cast<int>(line.size()))) printf("%s\n", line.data());
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

int VerbCipher(int argc, char **argv) {
  int key = 0;
  bool keyGiven = false;
  const char *configFile = nullptr;
  std::vector<const char *> words;
  for (int i = 1; i < argc; i++) {
    // Negative means the option was bad, positive that it was consumed, and zero that the word is
    // something else. Options may therefore stand before, between or after the other words.
    const int took = TakeKeyOption(argc, argv, &i, &key, &keyGiven);
    if (took < 0) return 1;
    if (took > 0) continue;
    if (strcmp(argv[i], "--config") == 0) {
      if (i + 1 >= argc) return ZekFail("--config needs a file name");
      configFile = argv[++i];
    } else {
      words.push_back(argv[i]);
    }
  }
  // A key on the command line wins and the configuration is then not consulted. Without --config,
  // configFile is passed as null.
  if (!keyGiven && !ConfiguredCipherKey(configFile, &key)) return 1;
  if (words.size() == 3 && strcmp(words[0], "encode") == 0) return Encode(key, words[1], words[2]);
  if (words.size() == 3 && strcmp(words[0], "decode") == 0) return Decode(key, words[1], words[2]);
  if (words.size() == 2 && strcmp(words[0], "cat") == 0) return Cat(key, words[1]);
  return ZekFail("usage: zektool cipher encode|decode [--key N | --config FILE] IN OUT | zektool cipher cat [--key N] IN");
}


// Keyed text lines: the input is a text file read line by line through a data file, as the
// configuration and the other keyed files are; every line is parsed and asked for its own key
// and for a few fixed ones with every getter.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "engine/datafile.h"
#include "engine/keyreader.h"
#include "fuzz/fuzz_common.h"

namespace {

const char kName[] = "?|FUZZ.INI";

// Heap copies of exactly the size given, so a write past the end is caught.
void AskString(KeyReader &kr, const char *key, size_t size) {
  char *dest = static_cast<char *>(malloc(size));
  memset(dest, 'x', size);
  if (kr.GetString(key, dest, size) == 1 && strlen(dest) >= size) Fuzz_Fail("GetString: result not terminated");
  free(dest);
}

void AskNames(KeyReader &kr, const char *key, size_t firstSize, size_t secondSize) {
  char *first = static_cast<char *>(malloc(firstSize));
  char *second = static_cast<char *>(malloc(secondSize));
  first[0] = second[0] = 0;
  kr.GetNames(key, first, firstSize, second, secondSize);
  if (strnlen(first, firstSize) >= firstSize || strnlen(second, secondSize) >= secondSize)
    Fuzz_Fail("GetNames: result not terminated");
  free(first);
  free(second);
}

// The key search done the plain way, on a copy cut in place: the first pair whose key is the
// name (keys run to "=", values to a blank); a key without a value ends the search. The
// value's offset in the line, or -1.
long PlainFind(const char *line, const char *name, std::string &value) {
  char copy[KeyReader::kBufferSize];
  const size_t n = strnlen(line, KeyReader::kBufferSize - 1);
  memcpy(copy, line, n);
  copy[n] = 0;
  char *p = copy;
  for (;;) {
    while (*p == '=') ++p;
    if (!*p) return -1;
    char *key = p;
    while (*p && *p != '=') ++p;
    if (*p) *p++ = 0;
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) return -1;
    char *val = p;
    while (*p && *p != ' ' && *p != '\t') ++p;
    if (*p) *p++ = 0;
    if (strcasecmp(key, name) == 0) {
      value = val;
      return val - copy;
    }
  }
}

void CheckFind(KeyReader &kr, const char *key) {
  std::string value;
  const long at = PlainFind(kr.line, key, value);
  const int found = kr.FindKey(key);
  if (found != (at >= 0 ? 1 : 0)) Fuzz_Fail("FindKey: found where the plain search does not, or the reverse");
  if (found && (kr.token - kr.tokens != at || value != kr.token)) Fuzz_Fail("FindKey: another value than the plain search");
}

void AskAll(KeyReader &kr, const char *key) {
  bool b[4];
  int i[4];
  float f[8];
  double d[4];
  CheckFind(kr, key);
  kr.GetBools(key, &b[0]);
  kr.GetBools(key, &b[0], &b[1], &b[2], &b[3]);
  kr.GetInts(key, &i[0]);
  kr.GetInts(key, &i[0], &i[1], &i[2]);
  // What a getter takes is a finite number: no value of a file may be "nan" or "inf" after it.
  if (kr.GetFloats(key, &f[0]) == 1 && !std::isfinite(f[0])) Fuzz_Fail("GetFloats: took a value that is no number");
  if (kr.GetFloats(key, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7]) == 1)
    for (float v : f)
      if (!std::isfinite(v)) Fuzz_Fail("GetFloats: took a value that is no number");
  if (kr.GetDoubles(key, &d[0], &d[1]) == 1 && !(std::isfinite(d[0]) && std::isfinite(d[1])))
    Fuzz_Fail("GetDoubles: took a value that is no number");
  if (kr.refusedCount < 0 || memchr(kr.refusedKey, 0, sizeof kr.refusedKey) == nullptr ||
      (kr.refusedCount > 0) != (kr.refusedKey[0] != 0))
    Fuzz_Fail("the refused key does not match the count");
  AskString(kr, key, 1);
  AskString(kr, key, 8);
  AskString(kr, key, KeyReader::kBufferSize);
  AskNames(kr, key, 4, 4);
  AskNames(kr, key, 64, 64);
}

// The key of a parsed data line: what stands before its first "=".
void LineKey(const KeyReader &kr, char *key, size_t size) {
  size_t n = strcspn(kr.line, "=");
  if (n >= size) n = size - 1;
  memcpy(key, kr.line, n);
  key[n] = 0;
}

void Examine(KeyReader &kr) {
  int kind = kr.ParseLine();
  if (kind < KEYLINE_DATA || kind > KEYLINE_NO_TOKEN) Fuzz_Fail("ParseLine: unknown kind");
  if (strlen(kr.line) > (size_t)KeyReader::kMaxLine) Fuzz_Fail("ParseLine: line grew");
  if (kind != KEYLINE_DATA) return;
  char key[KeyReader::kBufferSize];
  LineKey(kr, key, sizeof key);
  AskAll(kr, key);
  AskAll(kr, "SPEED");
  // The words before the line's other "=" signs, as keys of later pairs.
  int asked = 0;
  for (const char *eq = strchr(kr.line, '='); eq && asked < 8; eq = strchr(eq + 1, '='), ++asked) {
    const char *start = eq;
    while (start > kr.line && start[-1] != ' ' && start[-1] != '\t' && start[-1] != '=') --start;
    const std::string word(start, (size_t)(eq - start));
    CheckFind(kr, word.c_str());
    CheckFind(kr, (" " + word).c_str());
  }
  // The same line changed in place: the search must see the change.
  if (kr.line[0]) {
    const char first = kr.line[0];
    kr.line[0] = first == 'Q' ? 'R' : 'Q';
    CheckFind(kr, key);
    kr.line[0] = first;
    CheckFind(kr, key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteMemFile(kName, data, size)) Fuzz_Fail("cannot store the input");
  DataFile file;
  if (!file.OpenRead(kName, 1)) Fuzz_Fail("cannot open the stored input");
  KeyReader kr;
  size_t lines = 0;
  for (;;) {
    int got = kr.ReadLine(file);
    if (got == 0) break;
    if (got != 1 && got != -1) Fuzz_Fail("ReadLine: unknown result");
    if (++lines > size + 1) Fuzz_Fail("ReadLine does not come to the end");
    if (got == 1) Examine(kr);
  }
  file.Close();

  // The same lines handed over directly, long ones included.
  const char *p = reinterpret_cast<const char *>(data);
  const char *end = p + size;
  char text[1024];
  while (p < end) {
    const char *lf = static_cast<const char *>(memchr(p, '\n', (size_t)(end - p)));
    size_t n = (size_t)((lf ? lf : end) - p);
    size_t keep = n < sizeof text - 1 ? n : sizeof text - 1;
    memcpy(text, p, keep);
    text[keep] = 0;
    if (kr.SetLine(text)) Examine(kr);
    else if (kr.line[0]) Fuzz_Fail("SetLine: refused line left behind");
    p += n + 1;
  }
  return 0;
}

#include "engine/keyreader.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/datafile.h"
#include "engine/str.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// strtok-style cutting with an explicit position: skips leading delimiters, ends the token at
// the next delimiter and remembers where to go on.
bool IsDelimiter(char c, const char *delims) {
  for (; *delims; ++delims)
    if (*delims == c) return true;
  return false;
}

char *CutToken(char *start, char **save, const char *delims) {
  char *p = start ? start : *save;
  if (!p) return nullptr;
  while (*p && IsDelimiter(*p, delims)) ++p;
  if (!*p) {
    *save = p;
    return nullptr;
  }
  char *tok = p;
  while (*p && !IsDelimiter(*p, delims)) ++p;
  if (*p) *p++ = 0;
  *save = p;
  return tok;
}

// Number of values asked for: up to the last non-null pointer. -1 when a pointer before that
// one is null (a caller's mistake, answered as a failed read rather than a crash).
int CountAsked(void *const *ptrs, int max) {
  int n = 0;
  for (int i = 0; i < max; ++i)
    if (ptrs[i]) n = i + 1;
  for (int i = 0; i < n; ++i)
    if (!ptrs[i]) return -1;
  return n;
}

// "(%d,%d,...)" for 1 to 8 values of each conversion the getters use, made once.
struct TupleFormats {
  char text[4][8][56];
  TupleFormats() {
    static const char *const convs[4] = {"%d", "%f", "%lf", "%lld"};
    for (int c = 0; c < 4; ++c)
      for (int n = 1; n <= 8; ++n) {
        char *out = text[c][n - 1];
        const size_t size = sizeof text[c][n - 1];
        SafeCopy(out, "(", size - 1);
        for (int i = 0; i < n; ++i) {
          if (i) SafeAppend(out, size, ",");
          SafeAppend(out, size, convs[c]);
        }
        SafeAppend(out, size, ")");
      }
  }
};

// The tuple format for n (1 to 8) values of conv: "%d", "%f", "%lf" or "%lld".
const char *TupleFormat(const char *conv, int n) {
  static const TupleFormats formats;
  const int c = conv[1] == 'd' ? 0 : conv[1] == 'f' ? 1 : conv[2] == 'f' ? 2 : 3;
  return formats.text[c][n - 1];
}

// Scans the value into up to eight pointers with the reader's tuple formats; the number of
// values filled.
// The bit of a key length in KeyReader's set of lengths; the longest lengths share the top bit.
uint64_t LengthBit(size_t length) { return (uint64_t)1 << (length < 63 ? length : 63); }

int ScanTuple(const char *value, const char *conv, int n, void *const *p) {
  int got = sscanf(value, TupleFormat(conv, n), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
  if (n == 1 && got != 1) got = sscanf(value, conv, p[0]);
  return got < 0 ? 0 : got;
}

// The characters ParseLine treats apart from the others: quotes, line ends, the comment's
// slashes, parentheses and the blanks inside them.
struct ParseSpecial {
  bool of[256];
  constexpr ParseSpecial() : of() {
    for (unsigned char c : {'"', '\n', '\r', '/', '(', ')', ' ', '\t'}) of[c] = true;
  }
};
constexpr ParseSpecial kParseSpecial;  // made by the compiler, ready before any reader runs

}  // namespace

KeyReader::KeyReader() : token(nullptr), lineEnded(true), refusedCount(0), indexedLength(-1), pairCount(0), keyLengths(0) {
  memset(tokens, 0, sizeof tokens);
  memset(line, 0, sizeof line);
  indexed[0] = 0;
  refusedKey[0] = 0;
}

void KeyReader::ClearRefused() {
  refusedCount = 0;
  refusedKey[0] = 0;
}

void KeyReader::Refuse(const char *name) {
  if (refusedCount++ == 0) SafeCopy(refusedKey, name ? name : "?");
}

bool KeyReader::SetLine(const char *text) {
  line[0] = 0;
  if (!text) return false;
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
  if (n > (size_t)kMaxLine) return false;
  memcpy(line, text, n);
  line[n] = 0;
  return true;
}

int KeyReader::ReadLine(DataFile &file) {
  char buf[kMaxLine + 3];  // the longest line, CR, LF and the terminator
  line[0] = 0;
  if (!file.ReadLine(buf, sizeof buf)) return 0;
  const size_t n = strlen(buf);
  lineEnded = n > 0 && buf[n - 1] == '\n';
  if (file.lineCut) {
    // Too long: drop the rest of it so the next call starts on the next line.
    while (file.lineCut && file.ReadLine(buf, sizeof buf)) {
    }
    return -1;
  }
  return SetLine(buf) ? 1 : -1;
}

int KeyReader::ParseLine() {
  line[kBufferSize - 1] = 0;  // whatever the user left there, the parse stays inside the buffer
  char work[kBufferSize];
  int out = 0;
  const char *p = line;
  while (*p && IsBlank(*p)) ++p;

  bool inQuotes = false, prevSlash = false, commentCut = false;
  int depth = 0;
  for (; *p; ++p) {
    char c = *p;
    // Most characters are none of the few the parse treats apart: they take one look here.
    if (!kParseSpecial.of[(unsigned char)c]) {
      if (inQuotes) {
        work[out++] = c;
      } else {
        prevSlash = false;
        work[out++] = (char)toupper((unsigned char)c);
      }
      continue;
    }
    if (c == '"') {
      inQuotes = !inQuotes;
      prevSlash = false;
      work[out++] = c;
      continue;
    }
    // Line ends are never content, also inside an unclosed quote (CR LF files included).
    if (c == '\n' || c == '\r') continue;
    if (inQuotes) {
      work[out++] = c;
      continue;
    }
    if (c == '/') {
      if (prevSlash) {
        --out;  // take back the first slash of "//"
        commentCut = true;
        break;
      }
      prevSlash = true;
      work[out++] = c;
      continue;
    }
    prevSlash = false;
    if (c == '(') ++depth;
    else if (c == ')') --depth;
    else if (depth != 0 && IsBlank(c)) continue;
    work[out++] = (char)toupper((unsigned char)c);
  }
  work[out] = 0;

  // Cut trailing blanks; the first character is never looked at.
  int last = out - 1;
  while (last > 0 && IsBlank(work[last])) --last;
  if (last >= 0) work[last + 1] = 0;
  memcpy(line, work, strlen(work) + 1);

  int len = (int)strlen(line);
  if (commentCut) return len > 0 ? KEYLINE_DATA : KEYLINE_COMMENT;
  if (len == 0 || IsBlank(line[len - 1])) return KEYLINE_EMPTY;
  if (line[len - 1] == '}') return KEYLINE_CLOSE_BRACE;
  bool anyToken = false;
  for (const char *q = line; *q && !anyToken; ++q)
    if (!isspace((unsigned char)*q)) anyToken = true;
  return anyToken ? KEYLINE_DATA : KEYLINE_NO_TOKEN;
}

// The pairs as the search walks them: a key runs from the first character that is not "=" to
// the next "=", its value from the first non-blank after that to the next blank. One delimiter
// is passed after each, so a second blank before the next key becomes part of that key.
void KeyReader::IndexLine(size_t length) {
  memcpy(indexed, line, length);
  indexed[length] = 0;
  indexedLength = (int)length;
  pairCount = 0;
  keyLengths = 0;
  const char *s = line;
  const size_t n = length;
  size_t pos = 0;
  while (pairCount < kMaxPairs) {
    while (pos < n && s[pos] == '=') ++pos;
    if (pos == n) break;
    Pair &p = pairs[pairCount++];
    p.key = (short)pos;
    while (pos < n && s[pos] != '=') ++pos;
    p.keyLength = (short)(pos - (size_t)p.key);
    keyLengths |= LengthBit((size_t)p.keyLength);
    if (pos < n) ++pos;
    while (pos < n && IsBlank(s[pos])) ++pos;
    if (pos == n) {
      p.value = -1;
      p.valueLength = 0;
      break;
    }
    p.value = (short)pos;
    while (pos < n && !IsBlank(s[pos])) ++pos;
    p.valueLength = (short)(pos - (size_t)p.value);
    if (pos < n) ++pos;
  }
}

int KeyReader::FindKey(const char *name) {
  token = nullptr;
  if (!name) return 0;
  // The search sees the line as far as the scratch copy holds it.
  const size_t length = strnlen(line, kBufferSize - 1);
  if (indexedLength != (int)length || memcmp(indexed, line, length) != 0) IndexLine(length);
  const size_t nameLength = strlen(name);
  // Most names asked of a line are not on it: a length no key of the line has settles that.
  if ((keyLengths & LengthBit(nameLength)) == 0) return 0;
  for (int i = 0; i < pairCount; ++i) {
    const Pair &p = pairs[i];
    if ((size_t)p.keyLength == nameLength && CompareNoCaseN(line + p.key, name, nameLength) == 0) {
      if (p.value < 0) return 0;
      // The value keeps its offset, which callers use to find it in their own copy of the line.
      memcpy(tokens, line, length);
      tokens[p.value + p.valueLength] = 0;
      token = tokens + p.value;
      return 1;
    }
    // A key without a value ends the line's pairs.
    if (p.value < 0) return 0;
  }
  return 0;
}

int KeyReader::GetString(const char *name, char *dest, size_t destSize) {
  if (!name || !dest || destSize == 0) return 0;
  SafeCopy(tokens, line, kBufferSize - 1);
  char *save = nullptr;
  char *key = CutToken(tokens, &save, "=");
  if (!key || CompareNoCase(key, name) != 0) return 0;
  char *value = CutToken(nullptr, &save, "\"");
  if (!value) return 0;
  return CopyIfFits(dest, destSize, value) ? 1 : 0;
}

namespace {

// Scans up to four integers of the value, each checked to fit an int: the number of values
// that can be taken (those before the first refused one); *refused tells whether one was.
int ScanInts(const char *value, int n, int *out, bool *refused) {
  long long v[4] = {0, 0, 0, 0};
  void *lp[8] = {&v[0], &v[1], &v[2], &v[3]};
  const int got = ScanTuple(value, "%lld", n, lp);
  *refused = false;
  for (int i = 0; i < got; ++i) {
    if (v[i] < INT_MIN || v[i] > INT_MAX) {
      *refused = true;
      return i;
    }
    out[i] = (int)v[i];
  }
  return got;
}

// The count of values before the first one that is no finite number.
template <class T> int FiniteCount(const T *v, int got, bool *refused) {
  *refused = false;
  for (int i = 0; i < got; ++i)
    if (!std::isfinite(v[i])) {
      *refused = true;
      return i;
    }
  return got;
}

}  // namespace

int KeyReader::GetBools(const char *name, bool *a, bool *b, bool *c, bool *d) {
  bool *out[4] = {a, b, c, d};
  void *ptrs[8] = {a, b, c, d};
  if (!FindKey(name)) return 0;
  int n = CountAsked(ptrs, 4);
  if (n <= 0) return 0;
  int v[4] = {0, 0, 0, 0};
  bool refused;
  const int got = ScanInts(token, n, v, &refused);
  if (refused) Refuse(name);
  for (int i = 0; i < got && i < n; ++i) *out[i] = v[i] != 0;
  return got == n ? 1 : 0;
}

int KeyReader::GetInts(const char *name, int *a, int *b, int *c, int *d) {
  int *out[4] = {a, b, c, d};
  void *ptrs[8] = {a, b, c, d};
  if (!FindKey(name)) return 0;
  int n = CountAsked(ptrs, 4);
  if (n <= 0) return 0;
  int v[4] = {0, 0, 0, 0};
  bool refused;
  const int got = ScanInts(token, n, v, &refused);
  if (refused) Refuse(name);
  for (int i = 0; i < got && i < n; ++i) *out[i] = v[i];
  return got == n ? 1 : 0;
}

int KeyReader::GetFloats(const char *name, float *a, float *b, float *c, float *d, float *e, float *f, float *g,
                         float *h) {
  float *out[8] = {a, b, c, d, e, f, g, h};
  void *ptrs[8] = {a, b, c, d, e, f, g, h};
  if (!FindKey(name)) return 0;
  int n = CountAsked(ptrs, 8);
  if (n <= 0) return 0;
  float v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  void *vp[8] = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]};
  bool refused;
  const int got = FiniteCount(v, ScanTuple(token, "%f", n, vp), &refused);
  if (refused) Refuse(name);
  for (int i = 0; i < got && i < n; ++i) *out[i] = v[i];
  return got == n && !refused ? 1 : 0;
}

int KeyReader::GetDoubles(const char *name, double *a, double *b, double *c, double *d) {
  double *out[4] = {a, b, c, d};
  void *ptrs[8] = {a, b, c, d};
  if (!FindKey(name)) return 0;
  int n = CountAsked(ptrs, 4);
  if (n <= 0) return 0;
  double v[4] = {0, 0, 0, 0};
  void *vp[8] = {&v[0], &v[1], &v[2], &v[3]};
  bool refused;
  const int got = FiniteCount(v, ScanTuple(token, "%lf", n, vp), &refused);
  if (refused) Refuse(name);
  for (int i = 0; i < got && i < n; ++i) *out[i] = v[i];
  return got == n && !refused ? 1 : 0;
}

int KeyReader::GetNames(const char *name, char *first, size_t firstSize, char *second, size_t secondSize) {
  if (!FindKey(name)) return 0;
  char *save = nullptr;
  char *one = CutToken(token, &save, ",");
  if (!first) return 1;
  if (!one) {
    // The key is there with no name ("Key=" or "Key=,"): the caller reads an empty name rather
    // than whatever its buffer held before.
    if (firstSize > 0) first[0] = 0;
    if (second && secondSize > 0) second[0] = 0;
    return 1;
  }
  char *two = CutToken(nullptr, &save, ",");
  // Refuse before copying anything, so a name that does not fit leaves both destinations alone.
  if (strlen(one) + 1 > firstSize) return 0;
  if (two && second && strlen(two) + 1 > secondSize) return 0;
  for (char *q = one; *q; ++q) *q = (char)toupper((unsigned char)*q);
  CopyIfFits(first, firstSize, one);
  if (two && second) {
    for (char *q = two; *q; ++q) *q = (char)toupper((unsigned char)*q);
    CopyIfFits(second, secondSize, two);
  }
  return 1;
}

#include "engine/keyreader.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/datafile.h"
#include "engine/str.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// strtok-style cutting with an explicit position: skips leading delimiters, ends the token at
// the next delimiter and remembers where to go on.
char *CutToken(char *start, char **save, const char *delims) {
  char *p = start ? start : *save;
  if (!p) return nullptr;
  while (*p && strchr(delims, *p)) ++p;
  if (!*p) {
    *save = p;
    return nullptr;
  }
  char *tok = p;
  while (*p && !strchr(delims, *p)) ++p;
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

// "(%d,%d,...)" for n values of the conversion conv.
void TupleFormat(char *out, size_t size, const char *conv, int n) {
  SafeCopy(out, "(", size - 1);
  for (int i = 0; i < n; ++i) {
    if (i) SafeAppend(out, size, ",");
    SafeAppend(out, size, conv);
  }
  SafeAppend(out, size, ")");
}

// Scans the value into up to eight pointers with the reader's tuple formats; the number of
// values filled.
int ScanTuple(const char *value, const char *conv, int n, void *const *p) {
  char fmt[64];
  TupleFormat(fmt, sizeof fmt, conv, n);
  int got = sscanf(value, fmt, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
  if (n == 1 && got != 1) {
    char bare[8];
    SafeFormat(bare, sizeof bare, "%s", conv);
    got = sscanf(value, bare, p[0]);
  }
  return got < 0 ? 0 : got;
}

}  // namespace

KeyReader::KeyReader() : token(nullptr) {
  memset(tokens, 0, sizeof tokens);
  memset(line, 0, sizeof line);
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
  for (const char *q = line; *q; ++q)
    if (!isspace((unsigned char)*q)) anyToken = true;
  return anyToken ? KEYLINE_DATA : KEYLINE_NO_TOKEN;
}

int KeyReader::FindKey(const char *name) {
  token = nullptr;
  if (!name) return 0;
  SafeCopy(tokens, line, kBufferSize - 1);
  char *save = nullptr;
  char *key = CutToken(tokens, &save, "=");
  while (key) {
    if (CompareNoCase(key, name) == 0) {
      token = CutToken(nullptr, &save, " \t");
      return token ? 1 : 0;
    }
    // Several pairs may share a line: skip this value, then try the next key.
    if (!CutToken(nullptr, &save, " \t")) return 0;
    key = CutToken(nullptr, &save, "=");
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

int KeyReader::GetBools(const char *name, bool *a, bool *b, bool *c, bool *d) {
  bool *out[4] = {a, b, c, d};
  void *ptrs[8] = {a, b, c, d};
  int n = CountAsked(ptrs, 4);
  if (n <= 0 || !FindKey(name)) return 0;
  int v[4] = {0, 0, 0, 0};
  void *ip[8] = {&v[0], &v[1], &v[2], &v[3]};
  int got = ScanTuple(token, "%d", n, ip);
  for (int i = 0; i < got && i < n; ++i) *out[i] = v[i] != 0;
  return got == n ? 1 : 0;
}

int KeyReader::GetInts(const char *name, int *a, int *b, int *c, int *d) {
  void *ptrs[8] = {a, b, c, d};
  int n = CountAsked(ptrs, 4);
  if (n <= 0 || !FindKey(name)) return 0;
  return ScanTuple(token, "%d", n, ptrs) == n ? 1 : 0;
}

int KeyReader::GetFloats(const char *name, float *a, float *b, float *c, float *d, float *e, float *f, float *g,
                         float *h) {
  void *ptrs[8] = {a, b, c, d, e, f, g, h};
  int n = CountAsked(ptrs, 8);
  if (n <= 0 || !FindKey(name)) return 0;
  return ScanTuple(token, "%f", n, ptrs) == n ? 1 : 0;
}

int KeyReader::GetDoubles(const char *name, double *a, double *b, double *c, double *d) {
  void *ptrs[8] = {a, b, c, d};
  int n = CountAsked(ptrs, 4);
  if (n <= 0 || !FindKey(name)) return 0;
  return ScanTuple(token, "%lf", n, ptrs) == n ? 1 : 0;
}

int KeyReader::GetNames(const char *name, char *first, size_t firstSize, char *second, size_t secondSize) {
  if (!FindKey(name)) return 0;
  char *save = nullptr;
  char *one = CutToken(token, &save, ",");
  if (!one || !first) return 1;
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

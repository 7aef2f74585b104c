/*
 * Provides a growable string class and helpers for fixed buffers, case-blind comparison and path
 * editing. DynString tells an unallocated string (null text, capacity -1) from an empty one, and
 * its capacity leaves out the terminator, so a buffer is one byte larger. Its growing methods fill
 * the new buffer before freeing the old, because the argument may point into the string itself.
 * The free functions work on memory the caller owns, except SetHeapText, which manages a malloc
 * block.
 */
#include "engine/str.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

DynString::DynString() : text(nullptr), capacity(-1) {}

DynString::DynString(const char *s) : text(nullptr), capacity(-1) { Assign(s); }

DynString::DynString(const DynString &other) : text(nullptr), capacity(-1) {
  if (other.text) Assign(other.text);
}

DynString &DynString::operator=(const DynString &other) {
  // A source without a buffer empties this string but keeps its allocation for reuse.
  if (this != &other && other.text) Assign(other.text);
  else if (this != &other && text) text[0] = 0;
  return *this;
}

DynString::~DynString() { delete[] text; }

int DynString::Length() const { return text ? (int)strlen(text) : 0; }

int DynString::Assign(const char *s) {
  if (!s) return -1;
  int n = (int)strlen(s);
  if (!text || capacity < n) {
    // Allocate before releasing: s may point into the old buffer.
    char *fresh = new char[n + 1];
    memcpy(fresh, s, n + 1);
    delete[] text;
    text = fresh;
    capacity = n;
    return 0;
  }
  // memmove, because s may be a tail of this same buffer.
  memmove(text, s, n + 1);
  return 0;
}

DynString &DynString::Set(const char *s) {
  Assign(s);
  return *this;
}

void DynString::Append(const char *s) {
  if (!s) return;
  if (!text) {
    Assign(s);
    return;
  }
  // Both lengths are taken before any byte moves: when s is part of this string, the copy
  // overwrites its terminator.
  int m = (int)strlen(text);
  int k = (int)strlen(s);
  if (capacity < m + k) {
    char *fresh = new char[m + k + 1];
    memcpy(fresh, text, m);
    memcpy(fresh + m, s, k + 1);  // s may live in the old buffer: copy before releasing it
    delete[] text;
    text = fresh;
    capacity = m + k;
    return;
  }
  memmove(text + m, s, k + 1);
}

int DynString::Insert(int index, const char *s, int growth) {
  if (!s) return -1;
  int k = (int)strlen(s);
  int m = Length();
  if (index < 0 || index > m) return -1;
  if (!text) {
    // growth is a minimum step that spares later reallocations. With capacity 10, length 8, 5
    // bytes to insert and growth 16, the branch below grows to 26.
    capacity = k > growth ? k : growth;
    text = new char[capacity + 1];
    text[0] = 0;
  } else if (capacity < m + k) {
    int grown = capacity + (k > growth ? k : growth);
    char *fresh = new char[grown + 1];
    memcpy(fresh, text, m + 1);
    // Keep s valid when it points into the old buffer.
    if (s >= text && s <= text + m) s = fresh + (s - text);
    delete[] text;
    text = fresh;
    capacity = grown;
  }
  char *copy = nullptr;
  if (s >= text && s <= text + m) {  // inserting a piece of ourselves: take it aside first
    copy = new char[k + 1];
    memcpy(copy, s, k + 1);
    s = copy;
  }
  // Opens a gap of k bytes; the extra 1 carries the terminator along.
  memmove(text + index + k, text + index, m - index + 1);
  memcpy(text + index, s, k);
  delete[] copy;
  return 0;
}

// Removes the characters from first up to but not including end: Erase(1, 3) on "abcdef" moves 4
// bytes, "def" and the terminator, and leaves "adef".
int DynString::Erase(int first, int end) {
  if (!text) return (first == 0 && end == 0) ? 0 : -1;
  int m = (int)strlen(text);
  if (first < 0 || end > m || first > end) return -1;
  memmove(text + first, text + end, m - end + 1);
  return 0;
}

bool DynString::Equals(const char *s) const { return strcmp(Get(), s ? s : "") == 0; }

// Discards the present text: the result is an empty string with room for newCapacity characters.
int DynString::Reserve(int newCapacity) {
  if (newCapacity < 0) newCapacity = 0;
  delete[] text;
  text = new char[newCapacity + 1];
  text[0] = 0;
  capacity = newCapacity;
  return 0;
}

int DynString::EnsureTrailingBackslash() {
  int m = Length();
  // An empty string stays empty instead of turning into a root path. The result is the length
  // afterwards.
  if (m == 0 || text[m - 1] == '\\') return m;
  Append("\\");
  return m + 1;
}

// n counts characters without the terminator, so dst needs n + 1 bytes. The full source length is
// returned, so a result above n means the text was cut.
size_t SafeCopy(char *dst, const char *src, size_t n) {
  if (!dst) return src ? strlen(src) : 0;
  if (!src) {
    dst[0] = 0;
    return 0;
  }
  size_t len = strlen(src);
  size_t c = len < n ? len : n;
  memmove(dst, src, c);
  dst[c] = 0;
  return len;
}

bool CopyIfFits(char *dst, size_t size, const char *src) {
  if (!dst || !src || size == 0) return false;
  size_t len = strlen(src);
  // A 32-byte buffer takes 31 characters; on refusal dst is left untouched.
  if (len + 1 > size) return false;
  memmove(dst, src, len + 1);
  return true;
}

bool SafeAppend(char *dst, size_t size, const char *src) {
  if (!dst || !src) return false;
  // Bounded, so a buffer with no terminator within size counts as full and is refused.
  size_t have = strnlen(dst, size);
  size_t len = strlen(src);
  if (have + len + 1 > size) return false;
  memmove(dst + have, src, len + 1);
  return true;
}

bool SafeFormat(char *dst, size_t size, const char *format, ...) {
  if (!dst || size == 0) return false;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(dst, size, format, args);
  va_end(args);
  if (n < 0) {
    dst[0] = 0;
    return false;
  }
  // vsnprintf reports the length the full text needs. On false for lack of room, dst still holds
  // the cut, terminated text.
  return (size_t)n < size;
}

// Equal bytes are equal in any case (most names compared share most of their letters): only
// bytes that differ are looked up in the locale's table.
int CompareNoCase(const char *a, const char *b) {
  if (!a) a = "";
  if (!b) b = "";
  for (;; ++a, ++b) {
    if (*a == *b) {
      if (!*a) return 0;
      continue;
    }
    // The cast keeps bytes above 127 from reaching toupper as negative values. The sign of the
    // result follows the upper-case codes: "abc" against "ABD" gives 67 - 68 = -1.
    int ca = toupper((unsigned char)*a), cb = toupper((unsigned char)*b);
    if (ca != cb || !ca) return ca - cb;
  }
}

// At most n characters take part, so n = 0 makes any two strings equal.
int CompareNoCaseN(const char *a, const char *b, size_t n) {
  if (!a) a = "";
  if (!b) b = "";
  for (; n; --n, ++a, ++b) {
    if (*a == *b) {
      if (!*a) return 0;
      continue;
    }
    int ca = toupper((unsigned char)*a), cb = toupper((unsigned char)*b);
    if (ca != cb || !ca) return ca - cb;
  }
  return 0;
}

const char *FindTextNoCase(const char *text, const char *pattern) {
  if (!text || !pattern || !*pattern) return nullptr;
  const char *start = nullptr;
  const char *p = pattern;
  const char *t = text;
  while (*t) {
    unsigned char c = (unsigned char)*t;
    unsigned char pc = (unsigned char)*p;
    if (c == toupper(pc) || c == tolower(pc)) {
      if (!start) start = t;
      ++p;
      if (!*p) return start;
      ++t;
    } else {
      p = pattern;
      // Resume one character after a failed partial match so overlapping candidates are tried.
      t = start ? start + 1 : t + 1;
      start = nullptr;
    }
  }
  return nullptr;
}

// The buffer must have one spare byte beyond its terminator.
int AppendTab(char *text) {
  if (!text) return -1;
  size_t n = strlen(text);
  text[n] = '\t';
  text[n + 1] = 0;
  return 0;
}

static char *LastSeparator(char *path) {
  char *last = nullptr;
  for (char *p = path; *p; ++p)
    if (IsPathSeparator(*p)) last = p;
  return last;
}

// Keeps the separator, where CutAtLastBackslash drops it. In both, a path without one becomes
// empty.
void StripFileName(char *path) {
  if (!path) return;
  char *sep = LastSeparator(path);
  if (sep) sep[1] = 0;
  else path[0] = 0;
}

void CutAtLastBackslash(char *path) {
  if (!path) return;
  char *sep = LastSeparator(path);
  if (sep) *sep = 0;
  else path[0] = 0;
}

char *StripExtension(char *path) {
  if (!path) return nullptr;
  // Searching only the file name keeps a dot in a folder name from being taken for an extension.
  char *name = GetFileNamePart(path);
  char *dot = strrchr(name, '.');
  if (!dot) return nullptr;
  *dot = 0;
  // Points at the new terminator; writing '.' there restores the path.
  return dot;
}

const char *GetFileNamePart(const char *path) {
  if (!path) return nullptr;
  const char *name = path;
  for (const char *p = path; *p; ++p)
    if (IsPathSeparator(*p)) name = p + 1;
  return name;
}

char *GetFileNamePart(char *path) { return const_cast<char *>(GetFileNamePart(static_cast<const char *>(path))); }

void SetHeapText(char **field, const char *text) {
  char *copy = nullptr;
  if (text) {
    const size_t n = strlen(text);
    copy = static_cast<char *>(malloc(n + 1));
    if (copy) memcpy(copy, text, n + 1);
  }
  // Freed only after the copy, so text may be the field's own string. The field must hold null or
  // a malloc block, and becomes null when text is null or the allocation fails.
  free(*field);
  *field = copy;
}

// Heap strings and the helpers for zero-terminated texts in fixed buffers.
// Paths are the program's backslash form; the path helpers also accept '/' as a separator
// so Linux paths handed back by the platform layer cut the same way.
#pragma once
#include <cstddef>
#include <cstdint>

// A growable, zero-terminated heap text. `text` is null until something is stored; every
// accessor hands out "" for that case. The buffer never shrinks.
struct DynString {
  char *text;
  int32_t capacity;  // characters the buffer holds without its terminator; -1 without a buffer

  DynString();
  explicit DynString(const char *s);
  DynString(const DynString &other);
  DynString &operator=(const DynString &other);
  ~DynString();

  int Assign(const char *s);               // copy of s; -1 for null (the text is kept)
  DynString &Set(const char *s);           // Assign, for chaining
  void Append(const char *s);              // appends a copy; null does nothing
  int Insert(int index, const char *s, int growth);  // inserts before index; -1 out of 0..length
  int Erase(int first, int end);           // removes [first, end); -1 out of range
  bool Equals(const char *s) const;        // case-sensitive; null text reads as ""
  int Reserve(int newCapacity);            // fresh buffer of that capacity holding ""
  int EnsureTrailingBackslash();           // adds '\' unless empty or already ending in one
  const char *Get() const { return text ? text : ""; }
  int Length() const;
  bool IsEmpty() const { return !text || !text[0]; }
};

// Copies at most n characters of src and always terminates (dst holds n + 1 bytes).
// Returns the length of src, so a result above n means the copy was cut.
size_t SafeCopy(char *dst, const char *src, size_t n);
// The same for an array: fills at most N - 1 characters.
template <size_t N> inline size_t SafeCopy(char (&dst)[N], const char *src) { return SafeCopy(dst, src, N - 1); }

// Replaces a malloc'd text with a copy of text (null for none), freeing the old one. When the
// copy cannot be made the field is left null.
void SetHeapText(char **field, const char *text);
// Copies src whole into a buffer of `size` bytes; false (and dst untouched) when it does not fit.
bool CopyIfFits(char *dst, size_t size, const char *src);
// Appends src to the text in a buffer of `size` bytes; false (and dst untouched) when it does not fit.
bool SafeAppend(char *dst, size_t size, const char *src);
// Formats into a buffer of `size` bytes; false when the result was cut (dst still terminated).
bool SafeFormat(char *dst, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));

// Byte comparison without regard to ASCII case (<0, 0, >0); null reads as "".
int CompareNoCase(const char *a, const char *b);
// The same over at most the first n bytes of each.
int CompareNoCaseN(const char *a, const char *b, size_t n);
// First case-insensitive occurrence of pattern in text; null when absent, either is null or the
// pattern is empty.
const char *FindTextNoCase(const char *text, const char *pattern);
// Appends a tab character (the buffer must have room); -1 for null, else 0.
int AppendTab(char *text);
// A\B\C.TXT -> A\B\ ; no separator -> "".
void StripFileName(char *path);
// A\B\C.TXT -> A\B ; no separator -> "".
void CutAtLastBackslash(char *path);
// Cuts the path at the "." of its file name's extension and returns where it was, or null when
// the file name has no dot (the path is then unchanged). Dots in folder names are not extensions.
char *StripExtension(char *path);
// The character after the last separator, or the start of the path when it holds none.
const char *GetFileNamePart(const char *path);
char *GetFileNamePart(char *path);
// True for '\' and '/'.
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

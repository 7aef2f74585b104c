// Line parser for the keyed text files: KEY=value lines and [SECTION] headers.
// The user fills the line (SetLine or ReadLine), calls ParseLine, then asks for the keys it
// knows one after the other. Keys match without regard to case.
//
//   KeyReader kr;
//   while (kr.ReadLine(file) >= 0 ...) { if (kr.ParseLine() != 0) continue; kr.GetInts("Laps", &laps); }
#pragma once
#include <cstddef>
#include <cstdint>

class DataFile;

// Kinds answered by KeyReader::ParseLine.
enum KeyLineKind {
  KEYLINE_DATA = 0,
  KEYLINE_EMPTY = 1,
  KEYLINE_CLOSE_BRACE = 2,
  KEYLINE_COMMENT = 3,
  KEYLINE_NO_TOKEN = 4,
};

class KeyReader {
public:
  static const int kBufferSize = 512;
  static const int kMaxLine = 255;  // longest line accepted from a file, without its line end

  char tokens[kBufferSize];  // scratch copy cut into tokens by the key searches
  char *token;               // after a successful FindKey: the value, at its line offset in tokens
  char line[kBufferSize];    // the current line, normalised in place by ParseLine
  bool lineEnded;            // the line ReadLine read last ended with its line feed (the last
                             // line of a file cut short has none)

  KeyReader();

  // Stores a line, without its CR LF or LF. False (and an empty line) when it is longer than
  // kMaxLine characters.
  bool SetLine(const char *text);
  // Reads the next line of the file into the line buffer. 1 read, 0 at the end of the file,
  // -1 when the line was longer than kMaxLine (it is skipped whole and the line left empty).
  int ReadLine(DataFile &file);

  // Normalises the line: leading blanks and comments after "//" go, outside quotes the text is
  // upper-cased and blanks inside parentheses are dropped. Returns a KeyLineKind.
  int ParseLine();

  // 1 when the line holds KEY=value for the name (the token is left on the value), else 0.
  int FindKey(const char *name);
  // 1 when the line's first key is the name: the value (between quotes: as written; else up
  // to the line end, upper-cased) is copied to dest. 0 when it is absent or does not fit in
  // destSize bytes (dest is then untouched).
  int GetString(const char *name, char *dest, size_t destSize);
  template <size_t N> int GetString(const char *name, char (&dest)[N]) { return GetString(name, dest, N); }

  // Tuples: as many values as pointers up to the last non-null one; "(a,b,..)", a single value
  // also without parentheses. 1 when every value was read; values read before a failure stay.
  // A value that is no finite number ("nan", "inf", a float beyond its type's range) or an
  // integer beyond int is never stored: the read fails there and the key is noted (refused).
  int GetBools(const char *name, bool *a, bool *b = nullptr, bool *c = nullptr, bool *d = nullptr);
  int GetInts(const char *name, int *a, int *b = nullptr, int *c = nullptr, int *d = nullptr);
  int GetFloats(const char *name, float *a, float *b = nullptr, float *c = nullptr, float *d = nullptr,
                float *e = nullptr, float *f = nullptr, float *g = nullptr, float *h = nullptr);
  int GetDoubles(const char *name, double *a, double *b = nullptr, double *c = nullptr, double *d = nullptr);

  // The value split at "," into up to two upper-cased names; either destination may be null.
  // 1 when the key was found; 0 when it is absent or a name does not fit (nothing is copied).
  int GetNames(const char *name, char *first, size_t firstSize, char *second, size_t secondSize);

  // How many values were refused as not finite or out of range since the reader was made or
  // ClearRefused, and the key of the first of them (as asked), for the reader's message.
  int refusedCount;
  char refusedKey[64];
  void ClearRefused();
  // Notes a refusal of the reader's user: a number it read that lies outside its range.
  void Refuse(const char *name);

private:
  // Readers ask one line for dozens of keys, so the line's KEY=value pairs are found once and
  // kept with a copy of the text they came from; a line changed in any way (callers write
  // `line` directly) is cut again at the next search.
  struct Pair {
    short key, keyLength;  // offsets into the line
    short value;           // -1: the key has no value, and the search ends there
    short valueLength;
  };
  // A pair with a value takes four characters at the least ("K=V "), and one more may end the line.
  static const int kMaxPairs = kBufferSize / 4 + 1;
  char indexed[kBufferSize];
  int indexedLength;
  int pairCount;
  Pair pairs[kMaxPairs];
  uint64_t keyLengths;  // bit n: a pair the search reaches has a key of length n (63: 63 or more)

  void IndexLine(size_t length);
};

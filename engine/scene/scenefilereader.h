// The line reader of scene files, shader files and the application's own scene-like texts.
//
// A line ends with a line feed (a carriage return before it is dropped); a final line without
// one is not read. A line longer than 1023 characters is cut there and the rest of it skipped.
// Each line read: leading blanks and tabs go, everything from the first "//" goes, trailing
// blanks go. An empty line is a blank line; a line ending in '}' ends the current block
// (whatever precedes the brace). Any other line is content: a sequence of KEY=value pairs
// separated by blanks, whose keys are upper-cased; a value that begins with a double quote
// runs to the closing quote, others to the next blank; blanks directly after a comma go.
// Values keep their case.
//
// Value forms: numbers in parentheses, KEY=(1.5,2,3) (one character is skipped before each
// number, so the parentheses are needed); string tuples KEY=(A,B,C) or KEY=A (pieces split at
// '(' and ',', upper-cased, cut at ')'); quoted text KEY="Text" (the line's first key only);
// TRUE and FALSE compared exactly after upper-casing.
#pragma once
#include <cstddef>
#include <cstdint>

struct FileBlock;

enum {
  SCENE_LINE_SIZE = 1024,
  SCENE_FIELD_SIZE = 64,  // a tuple piece or a name: at most 63 characters
  SCENE_TUPLE_MAX = 8,
};

// What ReadLine found.
enum { SCENE_LINE_CONTENT = 0, SCENE_LINE_BLOCK_END = 1, SCENE_LINE_BLANK = 2, SCENE_LINE_END_OF_DATA = 3 };

class SceneFileReader {
public:
  FileBlock *file;  // the whole text; position = next line
  int state;
  char line[SCENE_LINE_SIZE];  // the current line, classified and normalised
  char work[SCENE_LINE_SIZE];  // the value just matched

  // Reads from the block (owned when own is true).
  SceneFileReader(FileBlock *file, bool own);
  // Reads from size bytes of memory (copied).
  SceneFileReader(const char *text, size_t size);
  ~SceneFileReader();
  SceneFileReader(const SceneFileReader &) = delete;
  SceneFileReader &operator=(const SceneFileReader &) = delete;

  // The next line: SCENE_LINE_CONTENT, _BLOCK_END, _BLANK or _END_OF_DATA (also kept in state).
  int ReadLine();

  // True when the current content line holds the key (as a pair key).
  bool HasKey(const char *key);
  // The raw value of the key (pair form; a quoted value without its quotes); false when absent.
  bool ReadValue(const char *key, char *out, size_t outSize);
  // A string tuple into count fields of fieldSize bytes laid out one after the other; the
  // number of pieces (at most count), 0 when the key is absent. A line with exactly one '='
  // (not counting its first character) has the rest of the line as the value, blanks and all.
  int ReadTuple(const char *key, char *fields, int count, size_t fieldSize);
  template <size_t N, size_t M> int ReadTuple(const char *key, char (&fields)[N][M]) {
    return ReadTuple(key, fields[0], (int)N, M);
  }
  // Up to count (at most 4) numbers; how many were read, 0 when the key is absent.
  int ReadFloats(const char *key, float *out, int count);
  int ReadInts(const char *key, int *out, int count);
  // The text between double quotes after the line's first key; false when that key is not
  // key or its value is not quoted.
  bool ReadQuoted(const char *key, char *out, size_t outSize);
  // KEY=(n,A,B,...): the integer and up to eight upper-cased strings; the number of strings
  // read, 0 when the key is absent or the tuple holds only the integer.
  int ReadIndexedTuple(const char *key, int *index, char *fields, int count, size_t fieldSize);
  // KEY=(A,B,i,j,C): two strings, two integers, a third string, each optional from the right;
  // the number of pieces read, 0 when the key is absent. Missing pieces leave their outputs.
  int ReadShadowTuple(const char *key, char *a, char *b, int *i, int *j, char *c, size_t fieldSize);
  // 1 for TRUE, 0 for FALSE, 2 for any other word, -1 when the key is absent.
  int ReadBool(const char *key);

private:
  void Normalise(char *text);
  bool FindPair(const char *key, const char **value, size_t *length);
};

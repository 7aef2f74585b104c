// Small helpers shared by the sample-content generator: a text buffer with fixed number
// formats (so two runs write the same bytes on every machine), whole-file output below an
// output folder, and a reader of the generator's keyed parameter files.
#pragma once
#include <string>
#include <vector>

#include "engine/keyreader.h"

namespace zekgen {

// A number with a fixed count of decimals; a negative zero is written as zero so that a value
// that rounds to nothing never flips its sign between machines.
std::string Num(double value, int decimals = 4);
// "(a,b,c)" with Num for each value.
std::string Tuple(const double *values, int count, int decimals = 4);
// The same text appended to out, for writers of long files: no text of its own per tuple.
void AddTuple(std::string &out, const double *values, int count, int decimals = 4);

// Appends formatted text (printf-style) to a string.
void Add(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Writes the bytes to OUTDIR/relative ('/' separated), making the folders first. False, with
// a message on standard error, when the file cannot be written whole.
bool WriteOutFile(const std::string &outDir, const std::string &relative, const std::string &bytes);
bool WriteOutFile(const std::string &outDir, const std::string &relative, const std::vector<unsigned char> &bytes);
// Makes OUTDIR/relative and its parents.
bool MakeOutFolder(const std::string &outDir, const std::string &relative);
// The full path of a file below the output folder.
std::string OutPath(const std::string &outDir, const std::string &relative);

// Reads a parameter file line by line: "[Section]" lines and KEY=value lines, comments and
// empty lines skipped. Next() answers false at the end; `section` holds the upper-cased name of
// the section the current line lies in ("" before the first) and `kr` the parsed line.
class ParamFile {
public:
  bool Open(const char *path);
  bool Next();
  void Close();
  ~ParamFile();

  KeyReader kr;
  std::string section;
  bool sectionStart = false;  // the current line is the "[Section]" line itself
  int lineNumber = 0;

private:
  void *file = nullptr;  // DataFile
};

}  // namespace zekgen

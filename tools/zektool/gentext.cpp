/*
 * Gives the generator its number and text formatting, its file output and its parameter reader.
 * The formatting functions share FormatNum, and both WriteOutFile forms go through WriteBytes,
 * which makes the folders and then writes the file. ParamFile is used as Open, then Next until it
 * answers false; the destructor closes what is still open.
 */
#include "tools/zektool/gentext.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/datafile.h"

namespace zekgen {

namespace {

// Num's text into a buffer of 64 bytes.
void FormatNum(char (&text)[64], double value, int decimals) {
  // The sign is judged on the rounded text, not on the value: at four decimals -0.00004 prints as
  // "-0.0000" and loses its minus, while -0.00006 prints as "-0.0001" and keeps it.
  snprintf(text, sizeof text, "%.*f", decimals, value);
  // "-0.0000" and the like: every digit zero.
  if (text[0] == '-' && strspn(text + 1, "0.") == strlen(text + 1)) memmove(text, text + 1, strlen(text));
}

}  // namespace

std::string Num(double value, int decimals) {
  char text[64];
  FormatNum(text, value, decimals);
  return text;
}

void AddTuple(std::string &out, const double *values, int count, int decimals) {
  out += '(';
  for (int i = 0; i < count; ++i) {
    if (i) out += ',';
    char text[64];
    FormatNum(text, values[i], decimals);
    out += text;
  }
  out += ')';
}

std::string Tuple(const double *values, int count, int decimals) {
  std::string out;
  AddTuple(out, values, count, decimals);
  return out;
}

// Formats into a stack buffer first and only longer text takes a heap buffer. The first pass uses
// up its argument list, so it runs on a copy and leaves args for the second. When formatting
// fails, the string stays as it was.
void Add(std::string &out, const char *format, ...) {
  va_list args;
  va_start(args, format);
  char small[1024];
  va_list copy;
  va_copy(copy, args);
  const int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n >= 0 && n < int(sizeof small)) {
    out.append(small, size_t(n));
  } else if (n > 0) {
    // The count n leaves out the terminating zero, which vsnprintf still writes: a text of 1024
    // characters misses the small buffer by one and needs 1025 bytes here.
    std::string big(size_t(n) + 1, '\0');
    vsnprintf(big.data(), big.size(), format, args);
    out.append(big.data(), size_t(n));
  }
  va_end(args);
}

std::string OutPath(const std::string &outDir, const std::string &relative) {
  if (outDir.empty()) return relative;
  return outDir.back() == '/' ? outDir + relative : outDir + "/" + relative;
}

bool MakeOutFolder(const std::string &outDir, const std::string &relative) {
  std::error_code error;
  const std::string path = OutPath(outDir, relative);
  std::filesystem::create_directories(path, error);
  // An existing folder is no error, so the test is whether a folder stands there afterwards.
  if (error || !std::filesystem::is_directory(path)) {
    fprintf(stderr, "zektool: cannot make the folder %s\n", path.c_str());
    return false;
  }
  return true;
}

static bool WriteBytes(const std::string &outDir, const std::string &relative, const void *data, size_t size) {
  const size_t slash = relative.rfind('/');
  if (slash != std::string::npos && !MakeOutFolder(outDir, relative.substr(0, slash))) return false;
  const std::string path = OutPath(outDir, relative);
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "zektool: cannot write %s\n", path.c_str());
    return false;
  }
  const bool written = fwrite(data, 1, size, f) == size;
  // The file is closed even after a short write, and fclose is checked because buffered bytes may
  // fail only then.
  if (fclose(f) != 0 || !written) {
    fprintf(stderr, "zektool: cannot write %s whole\n", path.c_str());
    return false;
  }
  return true;
}

bool WriteOutFile(const std::string &outDir, const std::string &relative, const std::string &bytes) {
  return WriteBytes(outDir, relative, bytes.data(), bytes.size());
}

bool WriteOutFile(const std::string &outDir, const std::string &relative, const std::vector<unsigned char> &bytes) {
  return WriteBytes(outDir, relative, bytes.data(), bytes.size());
}

bool ParamFile::Open(const char *path) {
  Close();
  DataFile *f = new DataFile;
  if (!f->OpenRead(path, 1)) {
    delete f;
    return false;
  }
  file = f;
  section.clear();
  lineNumber = 0;
  return true;
}

bool ParamFile::Next() {
  DataFile *f = static_cast<DataFile *>(file);
  if (!f) return false;
  for (;;) {
    const int got = kr.ReadLine(*f);
    if (got == 0) return false;
    // Skipped lines count too, so the number matches the line in the file when a caller reports an
    // error.
    ++lineNumber;
    if (got < 0) continue;  // an over-long line is skipped whole, as every reader does
    if (kr.ParseLine() != KEYLINE_DATA) continue;
    sectionStart = kr.line[0] == '[';
    if (sectionStart) {
      const char *end = strchr(kr.line, ']');
      // For "[GRID]" the bracket is at index 5, which gives 4 characters; without a closing
      // bracket the rest of the line is the name.
      section.assign(kr.line + 1, end ? size_t(end - kr.line - 1) : strlen(kr.line + 1));
    }
    return true;
  }
}

void ParamFile::Close() {
  if (!file) return;
  DataFile *f = static_cast<DataFile *>(file);
  f->Close();
  delete f;
  // Clearing the pointer lets Close run again, from Open or the destructor, without a second
  // delete.
  file = nullptr;
}

ParamFile::~ParamFile() { Close(); }

}  // namespace zekgen

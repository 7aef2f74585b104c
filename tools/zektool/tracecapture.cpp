/*
 * Points the global trace at a memory stream and, on stopping, cuts the collected text into
 * messages. A non-null captureFile means that a capture is running; starting again drops the
 * earlier one.
 */
#include "tools/zektool/tracecapture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/trace.h"

namespace {

char *captured = nullptr;
size_t capturedSize = 0;
FILE *captureFile = nullptr;

// Every message begins "\n", twelve characters of file name, five of line number and ": ".
const size_t kPrefix = 12 + 5 + 2;

}  // namespace

void TraceCaptureStart(int level) {
  TraceCaptureStop();
  captureFile = open_memstream(&captured, &capturedSize);
  if (!captureFile) return;
  ktrn::trace.file = captureFile;
  ktrn::trace.level = level;
}

std::vector<std::string> TraceCaptureStop() {
  std::vector<std::string> messages;
  if (!captureFile) return messages;
  ktrn::trace.file = nullptr;
  ktrn::trace.level = 0;
  // Closing brings the buffer and its size up to date, so the text is taken only afterwards; the
  // buffer is then ours to free.
  fclose(captureFile);
  captureFile = nullptr;
  std::string text(captured ? captured : "", capturedSize);
  free(captured);
  captured = nullptr;
  capturedSize = 0;
  size_t at = 0;
  while ((at = text.find('\n', at)) != std::string::npos) {
    size_t end = text.find('\n', at + 1);
    std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    // A line without ": " at offset 17 is dropped, such as the second line of a message with a
    // newline inside.
    if (line.size() >= kPrefix && line.compare(kPrefix - 2, 2, ": ") == 0) messages.push_back(line.substr(kPrefix));
    // The newline that ended this message also begins the next one, so the search resumes on it.
    at = end == std::string::npos ? text.size() : end;
  }
  return messages;
}

/*
 * Keeps the trace log: ParseCommandLine takes the level and opens the file, then Begin decides on
 * a message and writes its prefix, and Printf adds the text. A second Open keeps the file and only
 * notes the new level.
 */
#include "util.h"

#include <cstdarg>
#include <cstring>

#include "sys_public.h"

namespace ktrn {

// Zero-initialised: tracing is off until the command line switches it on.
Trace trace;

// Where the trace file goes; the configuration decides (see TraceFolder in config.cpp).
const char *TraceFolder();

void Trace::ParseCommandLine(const char *commandLine) {
  if (!commandLine) return;
  const char *at = strstr(commandLine, "trace=");
  if (!at) return;
  int value;
  if (sscanf(at, "trace=%d", &value) != 1) return;
  level = value;
  Open();
}

void Trace::Open() {
  if (level <= 0) return;
  if (!file) {
    const char *folder = TraceFolder();
    if (folder && *folder) Sys_MakeFolder(folder);
    char name[256];
    int n = snprintf(name, sizeof name, "%strace.txt", folder ? folder : "");
    char real[4096];
    if (n < 0 || n >= static_cast<int>(sizeof name) || !Sys_ResolvePath(name, real, sizeof real) ||
        !(file = fopen(real, "w"))) {
      level = 0;
      return;
    }
  }
  fprintf(file, "\nTRACE LEVEL = %d", level);
  fflush(file);
}

bool Trace::Begin(int messageLevel, const char *sourcePath, int line) {
  if (level < messageLevel || !file) return false;
  const char *name = sourcePath ? sourcePath : "";
  if (*name) {
    for (const char *p = name + 1; *p; ++p)
      if (*p == '\\' || *p == '/') name = p + 1;
  }
  // Padded and cut to 12 characters: "collisionregistry.cpp" prints as "collisionreg".
  fprintf(file, "\n%-12.12s%5d: ", name, line);
  return true;
}

void Trace::Printf(const char *format, ...) {
  if (!file) return;
  va_list args;
  va_start(args, format);
  vfprintf(file, format, args);
  va_end(args);
  // Flushed after each message, so what was logged has left the program's buffer if it stops
  // abruptly.
  fflush(file);
}

void Trace::Close() {
  if (file) fclose(file);
  file = nullptr;
  level = 0;
}

}  // namespace ktrn

#include "shell/trace.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "shell/config.h"
#include "multiplayer/netcomm.h"
#include "engine/str.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"

namespace ktrn {

namespace {

// A message is a prefix and a text; other threads must not write between the two, so Begin
// only prepares the prefix and Printf writes both under one lock.
std::mutex traceLock;
thread_local char pendingPrefix[64];

}  // namespace

const char *TraceFolder() {
  return netComm.IsServerProgram() ? config.GetLogDir(false) : config.logDir.Get();
}

Trace::~Trace() { Close(); }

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
    char name[256];
    if (!SafeFormat(name, sizeof name, "%strace.txt", folder)) {
      // The log is not open, so this is the only place the refusal can be seen.
      fprintf(stderr, "Trace log not opened: the log folder name is too long\n");
      level = 0;
      return;
    }
    // The whole folder path is made, so a fresh working folder still gets its log.
    if (*folder) CreateDirectoryPath(folder);
    // A link or anything but a plain file in the log's place is not written through: the log
    // must never empty or grow a file somewhere else.
    char why[160];
    file = Sys_OpenLogFile(name, why, sizeof why);
    if (!file) {
      fprintf(stderr, "Trace log %s not opened (%s); tracing is off\n", name, why);
      level = 0;
      return;
    }
  }
  std::lock_guard<std::mutex> hold(traceLock);
  fprintf(file, "\nTRACE LEVEL = %d", level);
  fflush(file);
}

bool Trace::Begin(int messageLevel, const char *sourcePath, int line) {
  if (level < messageLevel || !file) return false;
  const char *name = sourcePath ? sourcePath : "";
  if (*name) {
    for (const char *p = name + 1; *p; ++p)
      if (IsPathSeparator(*p)) name = p + 1;
  }
  snprintf(pendingPrefix, sizeof pendingPrefix, "\n%-12.12s%5d: ", name, line);
  return true;
}

void Trace::Printf(const char *format, ...) {
  std::lock_guard<std::mutex> hold(traceLock);
  if (!file) return;
  fputs(pendingPrefix, file);
  pendingPrefix[0] = 0;
  va_list args;
  va_start(args, format);
  vfprintf(file, format, args);
  va_end(args);
  fflush(file);
}

void Trace::Close() {
  std::lock_guard<std::mutex> hold(traceLock);
  if (file) fclose(file);
  file = nullptr;
  level = 0;
}

}  // namespace ktrn

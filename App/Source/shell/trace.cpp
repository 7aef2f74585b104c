#include "shell/trace.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "engine/filehelp.h"
#include "engine/str.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"

namespace ktrn {

namespace {

// A message is a prefix and a text; other threads must not write between the two, so Begin
// only prepares the prefix and Printf writes both under one lock.
std::mutex traceLock;
thread_local char pendingPrefix[64];
thread_local int pendingLevel;

const char *(*traceFolderSource)() = nullptr;

}  // namespace

// Zero-initialised (tracing off) before anything runs.
Trace trace;

const char *TraceFolder() { return traceFolderSource ? traceFolderSource() : ""; }

void SetTraceFolderSource(const char *(*source)()) { traceFolderSource = source; }

void Trace::ParseCommandLine(const char *commandLine) {
  const char *at = commandLine ? strstr(commandLine, "trace=") : nullptr;
  int value;
  if (at && sscanf(at, "trace=%d", &value) == 1) {
    level = value;
    Open();
  }
  // Whether or not the log opened, the start-up's messages have had their chance.
  std::lock_guard<std::mutex> hold(traceLock);
  earlyDone = true;
  earlyUsed = 0;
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
  if (!earlyDone) {
    for (int at = 0; at < earlyUsed;) {
      const int messageLevel = static_cast<unsigned char>(early[at]);
      const char *text = early + at + 1;
      if (messageLevel <= level) fputs(text, file);
      at += 1 + static_cast<int>(strlen(text)) + 1;
    }
    if (earlyDropped) fprintf(file, "\n(%d earlier messages did not fit and are lost)", earlyDropped);
    earlyDone = true;
    earlyUsed = 0;
  }
  fflush(file);
}

bool Trace::Begin(int messageLevel, const char *sourcePath, int line) {
  const bool keepEarly = !file && !earlyDone && messageLevel > 0 && messageLevel < 256;
  if (!keepEarly && (level < messageLevel || !file)) return false;
  pendingLevel = messageLevel;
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
  if (!file) {
    if (earlyDone) return;
    // Kept as it would have been written: the prefix and the message after the level byte.
    char text[1024];
    va_list args;
    va_start(args, format);
    const int prefix = snprintf(text, sizeof text, "%s", pendingPrefix);
    vsnprintf(text + prefix, sizeof text - static_cast<size_t>(prefix), format, args);
    va_end(args);
    const int need = 1 + static_cast<int>(strlen(text)) + 1;
    if (earlyUsed + need > static_cast<int>(sizeof early)) {
      ++earlyDropped;
      return;
    }
    early[earlyUsed] = static_cast<char>(pendingLevel);
    memcpy(early + earlyUsed + 1, text, static_cast<size_t>(need - 1));
    earlyUsed += need;
    return;
  }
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
  earlyDone = true;
  earlyUsed = 0;
}

}  // namespace ktrn

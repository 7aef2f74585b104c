#include "gamesetup/userfile.h"

#include <string>

#include "engine/datafile.h"
#include "engine/filehelp.h"
#include "engine/str.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

// The name as it lies on the disk; the path itself when it cannot be escaped.
void OnDisk(const char *path, char *out, size_t size) {
  if (!EscapePathName(path, out, size)) SafeCopy(out, path, size - 1);
}

}  // namespace

bool UserFileReadable(const char *path, const char *what, const char *then) {
  if (!path || !*path) return false;
  if (!then) then = "the defaults are used";
  char disk[1100];
  OnDisk(path, disk, sizeof disk);
  SysFileInfo info;
  if (!Sys_GetFileInfo(disk, &info)) return true;  // missing: the reader finds nothing
  if (!info.isRegular) {
    TRACE(1, "The %s %s is refused: not a regular file; %s", what, path, then);
    return false;
  }
  if (info.size > kUserFileCap) {
    char kept[1200];
    const bool moved = KeepDamagedCopy(disk, kept, sizeof kept);
    TRACE(1, "The %s %s is refused: %llu bytes, more than such a file can hold (%llu); %s%s; %s", what, path,
          (unsigned long long)info.size, (unsigned long long)kUserFileCap,
          moved ? "it is kept aside as " : "it could not be moved aside", moved ? kept : "", then);
    return false;
  }
  return true;
}

bool KeyFileWhole(DataFile &file, char *why, size_t whySize) {
  if (why && whySize) why[0] = 0;
  auto fail = [&](const char *text) {
    if (why && whySize) SafeCopy(why, text, whySize - 1);
    file.Rewind();
    return false;
  };
  if (!file.IsOpen()) return fail("it cannot be opened");
  uint64_t total = 0;
  bool lineBlank = true;       // the line being read holds only blanks so far
  bool endedOnBlank = false;   // the last line ended was blank
  bool trailing = false;       // something other than blanks follows the last line feed
  char block[8192];
  for (int n; (n = file.Read(block, sizeof block)) > 0;) {
    total += uint64_t(n);
    if (total > kUserFileCap) return fail("it is larger than such a file can be");
    for (int i = 0; i < n; ++i) {
      const unsigned char c = (unsigned char)block[i];
      if (c == '\n') {
        endedOnBlank = lineBlank;
        lineBlank = true;
        trailing = false;
      } else if (c == ' ' || c == '\t' || c == '\r') {
      } else if (c < 0x20 || c == 0x7F) {
        return fail("it holds bytes no such file holds (it is damaged)");
      } else {
        lineBlank = false;
        trailing = true;
      }
    }
  }
  if (file.ReadFailed()) return fail(file.ReadCut() ? "its compressed data was cut short" : "its compressed data is damaged");
  if (total == 0) return fail("it is empty");
  if (trailing || !endedOnBlank) return fail("it does not end as it is written: it was cut short");
  if (!file.Rewind()) return fail("it cannot be read again from its start");
  return true;
}

bool SettingsFileWhole(DataFile &file, const char *lastSection, char *why, size_t whySize, uint64_t *wholeLength) {
  if (why && whySize) why[0] = 0;
  if (wholeLength) *wholeLength = 0;
  const char *problem = nullptr;
  bool settings = false, sections = false, last = false, endsLine = true;
  std::string line;
  auto endLine = [&]() {
    size_t a = 0, b = line.size();
    while (a < b && (line[a] == ' ' || line[a] == '\t')) ++a;
    while (b > a && (line[b - 1] == ' ' || line[b - 1] == '\t' || line[b - 1] == '\r')) --b;
    const std::string text = line.substr(a, b - a);
    line.clear();
    if (text.empty() || text.compare(0, 2, "//") == 0) return;
    if (text[0] == '[') {
      sections = true;
      last = last || (lastSection && CompareNoCase(text.c_str(), lastSection) == 0);
    } else if (text.find('=') != std::string::npos) {
      settings = true;
    }
  };
  uint64_t total = 0;
  char block[8192];
  for (int n; !problem && (n = file.Read(block, sizeof block)) > 0;) {
    total += uint64_t(n);
    for (int i = 0; i < n && !problem; ++i) {
      const unsigned char c = (unsigned char)block[i];
      if (c == '\n') {
        endLine();
        endsLine = true;
        if (wholeLength) *wholeLength = total - uint64_t(n) + uint64_t(i) + 1;
        continue;
      }
      endsLine = false;
      if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F) problem = "it holds bytes no such file holds (it is damaged)";
      else if (line.size() < 4096) line += char(c);
    }
    if (total > kUserFileCap) problem = "it is larger than such a file can be";
  }
  if (!line.empty()) endLine();
  if (!problem && file.ReadFailed()) problem = "its compressed data is damaged";
  if (!problem && settings && !endsLine) problem = "it ends inside a line: it was cut short";
  if (!problem && settings && sections && lastSection && !last) problem = "its last section is missing: it was cut short";
  file.Rewind();
  // A file without a single setting (before any damage) is no profile at all, which its
  // reader says itself.
  if (!settings || !problem) return true;
  if (why && whySize) SafeCopy(why, problem, whySize - 1);
  return false;
}

namespace {

const char kWholeLines[] = "?|whole lines of a cut file";

}  // namespace

bool OpenWholeLines(DataFile &from, uint64_t length, DataFile &to) {
  const char *kName = kWholeLines;
  if (!from.Rewind() || !to.OpenWrite(kName, DATAFILE_MEMORY, 1, false, false)) return false;
  char block[8192];
  bool ok = true;
  for (uint64_t left = length; ok && left > 0;) {
    const int want = left < sizeof block ? int(left) : int(sizeof block);
    const int got = from.Read(block, want);
    ok = got == want && to.Write(block, got) == got;
    left -= uint64_t(want);
  }
  to.Close();
  from.Rewind();
  return ok && to.OpenRead(kName, 1);
}

void CloseWholeLines(DataFile &to) {
  to.Close();
  DeleteMemFile(kWholeLines);
}

void KeepDamagedUserFile(const char *path, const char *what, const char *why, const char *then, char *kept,
                         size_t keptSize) {
  char disk[1100], copy[1200];
  OnDisk(path, disk, sizeof disk);
  const bool made = KeepDamagedCopy(disk, copy, sizeof copy);
  if (kept && keptSize) SafeCopy(kept, made ? copy : "", keptSize - 1);
  if (made)
    TRACE(1, "The %s %s cannot be read whole: %s; a copy of it is kept as %s; %s", what, path, why, copy, then);
  else
    TRACE(1, "The %s %s cannot be read whole: %s; no copy of it could be kept; %s", what, path, why, then);
}

}  // namespace ktrn

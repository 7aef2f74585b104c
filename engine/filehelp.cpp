#include "filehelp.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "str.h"

namespace {

const char *const kDeviceNames[] = {
    "CON",  "PRN",  "AUX",  "CLOCK$", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8",
    "COM9", "LPT1", "LPT2", "LPT3",   "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "NUL",
};

bool IsHex(char c) { return isxdigit((unsigned char)c) != 0; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (tolower((unsigned char)c) - 'a') + 10;
}

// Appends n bytes when they fit with the terminator; false (nothing written) otherwise.
bool Put(char *out, size_t size, size_t &len, const char *piece, size_t n) {
  if (len + n + 1 > size) return false;
  memcpy(out + len, piece, n);
  len += n;
  out[len] = 0;
  return true;
}

// The escaping itself; *complete tells whether every piece fitted.
bool Escape(const char *text, char *out, size_t size, bool *complete) {
  *complete = true;
  if (!text || !out || size == 0) return false;
  size_t len = 0;
  out[0] = 0;
  size_t i = 0;
  while (text[i]) {
    unsigned char c = (unsigned char)text[i];
    char piece[5];
    size_t n = 1;
    piece[0] = (char)c;
    if (IsReservedDeviceName(text + i) || (!IsPlainFileNameChar(c) && c != '+')) {
      snprintf(piece, sizeof piece, "%c%c%x%x", '+', '~', c >> 4, c & 15);
      n = 4;
    } else if (c == '+' && IsFileNameEscape(text + i)) {
      memcpy(piece, text + i, 4);
      n = 4;
    }
    if (!Put(out, size, len, piece, n)) *complete = false;
    // An escape copied from the text is consumed whole; an escape we made covers one byte.
    i += (c == '+' && n == 4) ? 4 : 1;
  }
  return true;
}

}  // namespace

bool IsPlainFileNameChar(int c) {
  c &= 0xff;
  if (c >= 128) return true;
  if (isalnum(c)) return true;
  return c != 0 && strchr(" @!#$%&'(),-./:;=[\\]^_`{}~", c) != nullptr;
}

bool IsFileNameEscape(const char *text) {
  return text && text[0] == '+' && text[1] == '~' && IsHex(text[2]) && IsHex(text[3]);
}

bool IsReservedDeviceName(const char *text) {
  if (!text) return false;
  char head[8];
  size_t n = 0;
  while (n < 7 && text[n] && !strchr("./:\\", text[n])) {
    head[n] = text[n];
    ++n;
  }
  head[n] = 0;
  for (const char *name : kDeviceNames)
    if (CompareNoCase(head, name) == 0) return true;
  return false;
}

bool EscapeFileName(const char *text, char *out, size_t size) {
  bool complete;
  return Escape(text, out, size, &complete);
}

bool UnescapeFileName(const char *text, char *out, size_t size) {
  if (!text || !out || size == 0) return false;
  size_t len = 0;
  out[0] = 0;
  for (size_t i = 0; text[i];) {
    char c = text[i];
    size_t used = 1;
    if (c == '+' && text[i + 1] == '~' && IsHex(text[i + 2]) && IsHex(text[i + 3])) {
      c = (char)(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
      used = 4;
    }
    if (len + 2 > size) return false;
    out[len++] = c;
    out[len] = 0;
    i += used;
  }
  return true;
}

void FlattenFileName(char *text) {
  if (!text) return;
  for (char *p = text; *p; ++p) {
    if (*p == '.' || *p == '/' || *p == '\\') *p = '_';
    else if (IsFileNameEscape(p)) *p = '-';
  }
}

bool EscapePathName(const char *path, char *out, size_t size) {
  if (!path || !out || size == 0) return false;
  size_t keep = 0;
  if (path[0] == '/') {
    // Folders of the program's own are kept as named; so is any folder outside them.
    char folder[1024];
    size_t n;
    if (Sys_CurrentFolder(folder, sizeof folder) && (n = strlen(folder)) > 1 && strncmp(path, folder, n) == 0 &&
        IsPathSeparator(path[n])) {
      keep = n + 1;
    } else {
      Sys_UserDataFolder(folder, sizeof folder);
      n = strlen(folder);
      if (n > 1 && strncmp(path, folder, n) == 0) keep = n;
      else keep = (size_t)(GetFileNamePart(path) - path);
    }
  }
  if (keep + 1 > size) return false;
  memcpy(out, path, keep);
  out[keep] = 0;
  bool complete;
  Escape(path + keep, out + keep, size - keep, &complete);
  return complete;
}

bool IsInsideWorkingFolder(const char *path) {
  char cwd[1024], full[1024];
  if (!path || !Sys_CurrentFolder(cwd, sizeof cwd) || !Sys_AbsolutePath(path, full, sizeof full)) return false;
  size_t n = strlen(cwd);
  if (n == 1) return true;  // working in "/": everything is below it
  return strncmp(full, cwd, n) == 0 && full[n] == '/' && full[n + 1] != 0;
}

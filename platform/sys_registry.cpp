#include "platform/sys_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// A store is a handful of lines; anything far larger is not one and is not read.
const long kStoreLimit = 1 << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimSeparators(std::string_view s) {
  while (!s.empty() && IsSeparator(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSeparator(s.back())) s.remove_suffix(1);
  return s;
}

// Key paths are equal when they name the same components in any case; "\" and "/" are one
// separator and a run of them counts once.
bool SamePath(std::string_view a, std::string_view b) {
  a = TrimSeparators(a);
  b = TrimSeparators(b);
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsSeparator(a[i]) && IsSeparator(b[j])) {
      while (i < a.size() && IsSeparator(a[i])) i++;
      while (j < b.size() && IsSeparator(b[j])) j++;
      continue;
    }
    if (Lower(a[i]) != Lower(b[j])) return false;
    i++;
    j++;
  }
  return i == a.size() && j == b.size();
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The root named at the start of a section's text, and the key path after it; -1 for a root
// the store does not know.
int SplitRoot(std::string_view section, std::string_view *keyPath) {
  static const struct {
    const char *name;
    int root;
  } kRoots[] = {{"HKEY_LOCAL_MACHINE", SYSREG_LOCAL_MACHINE},
                {"HKLM", SYSREG_LOCAL_MACHINE},
                {"HKEY_CURRENT_USER", SYSREG_CURRENT_USER},
                {"HKCU", SYSREG_CURRENT_USER}};
  size_t cut = 0;
  while (cut < section.size() && !IsSeparator(section[cut])) cut++;
  const std::string_view rootName = Trim(section.substr(0, cut));
  for (const auto &r : kRoots)
    if (SameName(rootName, r.name)) {
      *keyPath = section.substr(cut);
      return r.root;
    }
  return -1;
}

// Walks the store's lines. With a value name, finds that value in the first section of the
// key that has it; without one, only whether the key has a section.
bool Lookup(std::string_view text, int root, const char *keyPath, const char *valueName, std::string *value) {
  if (!keyPath) return false;
  bool inKey = false, keyFound = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.substr(0, 2) == "//" || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      inKey = false;
      if (line.back() != ']' || line.size() < 2) continue;  // a broken section line opens nothing
      std::string_view path;
      if (SplitRoot(line.substr(1, line.size() - 2), &path) == root && SamePath(path, keyPath)) {
        inKey = true;
        keyFound = true;
        if (!valueName) return true;
      }
      continue;
    }
    if (!inKey || !valueName) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || !SameName(Trim(line.substr(0, equals)), valueName)) continue;
    std::string_view v = Trim(line.substr(equals + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.find('\0') != std::string_view::npos) continue;  // a text the program could not hold
    value->assign(v);
    return true;
  }
  return keyFound && !valueName;
}

// Opens the store for reading: only a regular file no larger than the cap, opened without
// waiting so that a FIFO or a device in its place cannot hold the program up. -1 when there is
// none or it is refused; *why then says why it was refused ("" when there is simply none).
int OpenStore(const char *path, const char **why) {
  *why = "";
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR) *why = "it cannot be opened";
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "not a regular file";
  } else if (st.st_size > kStoreLimit) {
    *why = "larger than a store can be (1 MiB)";
  } else {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  close(fd);
  return -1;
}

bool ReadStore(std::string *text) {
  char path[4096];
  if (!Sys_RegistryStorePath(path, sizeof path)) return false;
  const char *why;
  const int fd = OpenStore(path, &why);
  FILE *f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (!f) {
    if (fd >= 0) close(fd);
    return false;
  }
  char block[4096];
  size_t n;
  bool ok = true;
  while ((n = fread(block, 1, sizeof block, f)) > 0) {
    text->append(block, n);
    if ((long)text->size() > kStoreLimit) {
      ok = false;
      break;
    }
  }
  if (ferror(f)) ok = false;
  fclose(f);
  return ok;
}

bool CopyOut(const std::string &value, char *out, size_t outSize) {
  if (value.size() + 1 > outSize) return false;
  memcpy(out, value.c_str(), value.size() + 1);
  return true;
}

}  // namespace

bool Sys_RegistryStorePath(char *out, size_t outSize) {
  if (!out || outSize == 0) return false;
  out[0] = 0;
  std::string base;
  if (const char *x = getenv("XDG_CONFIG_HOME"); x && *x == '/') base = x;
  else if (const char *h = getenv("HOME"); h && *h) base = std::string(h) + "/.config";
  else return false;
  base += "/ZEK/registry.txt";
  if (base.size() + 1 > outSize) return false;
  memcpy(out, base.c_str(), base.size() + 1);
  return true;
}

bool Sys_RegistryStoreRefused(char *why, size_t whySize) {
  if (why && whySize) why[0] = 0;
  char path[4096];
  if (!Sys_RegistryStorePath(path, sizeof path)) return false;
  const char *reason;
  const int fd = OpenStore(path, &reason);
  if (fd >= 0) close(fd);
  if (!*reason) return false;
  if (why && whySize) snprintf(why, whySize, "%s", reason);
  return true;
}

bool Sys_RegistryTextHasKey(const char *text, size_t size, int root, const char *keyPath) {
  return text && Lookup(std::string_view(text, size), root, keyPath, nullptr, nullptr);
}

bool Sys_ReadRegistryText(const char *text, size_t size, int root, const char *keyPath, const char *valueName,
                          char *out, size_t outSize) {
  if (!out || outSize == 0) return false;
  out[0] = 0;
  std::string value;
  if (!text || !valueName || !Lookup(std::string_view(text, size), root, keyPath, valueName, &value)) return false;
  return CopyOut(value, out, outSize);
}

bool Sys_RegistryKeyExists(int root, const char *keyPath) {
  std::string text;
  return ReadStore(&text) && Sys_RegistryTextHasKey(text.data(), text.size(), root, keyPath);
}

bool Sys_ReadRegistryValue(int root, const char *keyPath, const char *valueName, char *out, size_t outSize) {
  if (!out || outSize == 0) return false;
  out[0] = 0;
  std::string text;
  return ReadStore(&text) && Sys_ReadRegistryText(text.data(), text.size(), root, keyPath, valueName, out, outSize);
}

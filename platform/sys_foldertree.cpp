// Deleting a folder tree without following links, and the clipboard's text.
#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sys_files.h"

namespace {

// Removes what the open folder holds, then nothing else; the caller removes the folder.
bool EmptyFolderAt(int dirFd, int depth) {
  if (depth > 256) return false;
  // A successful fdopendir takes over dirFd, so the closedir at the end also closes it; when
  // fdopendir fails, the descriptor has to be closed by hand.
  DIR *d = fdopendir(dirFd);
  if (!d) {
    close(dirFd);
    return false;
  }
  bool ok = true;
  while (ok) {
    errno = 0;
    struct dirent *e = readdir(d);
    if (!e) break;
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    // AT_SYMLINK_NOFOLLOW describes a link itself, not its target, so a link to a folder fails
    // S_ISDIR and is unlinked below like a file.
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW makes the open fail if the entry has become a link since fstatat. The subfolder
      // has to be emptied before unlinkat, because AT_REMOVEDIR refuses a folder that still holds
      // entries.
      const int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (sub < 0 || !EmptyFolderAt(sub, depth + 1) || unlinkat(dirfd(d), e->d_name, AT_REMOVEDIR) != 0) ok = false;
    } else {
      // A read-only file is made writable first, as the folder removal always did.
      if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        fchmodat(dirfd(d), e->d_name, st.st_mode | S_IWUSR, 0);
      if (unlinkat(dirfd(d), e->d_name, 0) != 0) ok = false;
    }
  }
  closedir(d);
  return ok;
}

}  // namespace

// Checks the path as text, then the folder itself, and only then deletes from the inside out. A
// failure midway returns false with the entries already removed gone for good.
bool Sys_DeleteFolderTree(const char *folder) {
  if (!folder || !*folder) return false;
  const size_t n = strlen(folder);
  if (n >= 1024) return false;
  std::string path(folder, n);
  // Has to come before the component check, or "a\..\b" would pass as a single name.
  for (char &c : path)
    if (c == '\\') c = '/';
  // No "." or ".." component anywhere.
  size_t start = 0;
  // Whole components are compared, so "a/../b" is refused at its second part while a name such as
  // "..x" passes.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  // Trailing slashes are gone by now; with one left, lstat would follow a link instead of
  // reporting it.
  if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return false;
  if (!EmptyFolderAt(fd, 0)) return false;
  return rmdir(path.c_str()) == 0;
}

bool Sys_SetClipboardText(const char *text) {
  if (!text || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
  return SDL_SetClipboardText(text) == 0;
}

const char *Sys_GetClipboardText() {
  // Holds the returned text, so the pointer stays good only until a later call rewrites it.
  static std::string kept;
  if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return nullptr;
  char *text = SDL_GetClipboardText();
  if (!text) return nullptr;
  kept.clear();
  // UTF-8 to one byte a character; anything beyond 255 (or broken) becomes "?".
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  // The lead byte gives the first bits and the number of bytes to follow: C3 A9 starts with 3,
  // then (3 << 6) | 0x29 = 0xE9, which is kept as one byte.
  while (*p) {
    unsigned cp = 0;
    int extra = 0;
    if (*p < 0x80) {
      cp = *p;
    } else if ((*p & 0xE0) == 0xC0) {
      cp = *p & 0x1F;
      extra = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      cp = *p & 0x0F;
      extra = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      cp = *p & 0x07;
      extra = 3;
    } else {
      // One past the last Unicode code point, so it fails the 255 test and comes out as "?".
      cp = 0x110000;
    }
    p++;
    for (int i = 0; i < extra; i++) {
      // The offending byte is not consumed: C3 41 gives "?A", and a terminating zero still ends
      // the outer loop.
      if ((*p & 0xC0) != 0x80) {
        cp = 0x110000;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
      p++;
    }
    kept.push_back(cp <= 255 ? (char)cp : '?');
  }
  SDL_free(text);
  return kept.c_str();
}

#include "platform/sys_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

class SysLibrary {
public:
  std::string name;
  void *handle = nullptr;  // null: loading failed (and was reported)
  std::string failure;
};

namespace {

std::mutex libraryLock;
SysLibraryReport libraryReport = nullptr;

// Every library asked for, loaded or not: a failed one is not tried (nor reported) again. Like
// the libraries themselves the list lasts until the program has ended: never destroyed, so a
// late caller (an exit handler) still finds it.
std::vector<SysLibrary *> &KnownLibraries() {
  static std::vector<SysLibrary *> *known = new std::vector<SysLibrary *>;
  return *known;
}

void SayLibrary(char *why, size_t whySize, const std::string &text) {
  if (why && whySize) snprintf(why, whySize, "%s", text.c_str());
}

}  // namespace

SysLibrary *Sys_LibraryOpen(const char *fileName, char *why, size_t whySize) {
  if (!fileName || !*fileName || strchr(fileName, '/')) {
    // Only names the system resolves: never a path from elsewhere.
    SayLibrary(why, whySize, "not a library name");
    return nullptr;
  }
  SysLibraryReport report = nullptr;
  std::string text;
  SysLibrary *result = nullptr;
  {
    std::lock_guard<std::mutex> hold(libraryLock);
    for (SysLibrary *l : KnownLibraries())
      if (l->name == fileName) {
        if (!l->handle) SayLibrary(why, whySize, l->failure);
        return l->handle ? l : nullptr;
      }
    SysLibrary *l = new SysLibrary;
    l->name = fileName;
    // Local: its symbols do not stand in for anyone else's.
    l->handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!l->handle) {
      const char *error = dlerror();
      l->failure = std::string("cannot load ") + fileName + ": " + (error ? error : "unknown error");
      SayLibrary(why, whySize, l->failure);
      report = libraryReport;
      text = l->failure;
    } else {
      result = l;
    }
    KnownLibraries().push_back(l);
  }
  if (report) report(text.c_str());
  return result;
}

void *Sys_LibrarySymbol(SysLibrary *library, const char *name) {
  if (!library || !library->handle || !name) return nullptr;
  return dlsym(library->handle, name);
}

void Sys_SetLibraryReport(SysLibraryReport report) {
  std::lock_guard<std::mutex> hold(libraryLock);
  libraryReport = report;
}

/*
 * Hands the caller the names of a folder's regular files one by one, in the order readdir yields
 * them.
 */
#include "sys_folder.h"

#include <climits>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

#include "sys_public.h"

bool Sys_ForEachFile(const char *folder, void (*fn)(const char *name, void *user), void *user) {
  char real[PATH_MAX];
  if (!folder || !fn || !Sys_ResolvePath(*folder ? folder : ".", real, sizeof real)) return false;
  DIR *d = opendir(real);
  if (!d) return false;
  std::string base(real);
  if (!base.empty() && base.back() != '/') base += '/';
  while (struct dirent *e = readdir(d)) {
    const std::string full = base + e->d_name;
    struct stat st;
    // stat follows links, so a link to a regular file is reported under its own name.
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fn(e->d_name, user);
  }
  closedir(d);
  return true;
}

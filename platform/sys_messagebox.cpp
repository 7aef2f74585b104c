#include "platform/sys_messagebox.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void Sys_ShowMessageBox(const char *title, const char *text) {
  const char *t = title ? title : "";
  const char *m = text ? text : "";
  // Only a real display can show a box; the dummy and off-screen drivers cannot.
  const char *driver = getenv("SDL_VIDEODRIVER");
  const bool display = getenv("DISPLAY") && (!driver || (strcmp(driver, "dummy") != 0 && strcmp(driver, "offscreen") != 0));
  if (display && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, t, m, nullptr) == 0) return;
  fprintf(stderr, "%s: %s\n", t, m);
}

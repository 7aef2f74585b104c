// A message box for errors the player must see: SDL's simple message box on a display, the
// standard error stream without one (a server, a test run, the dummy video driver).
#pragma once

void Sys_ShowMessageBox(const char *title, const char *text);

// Shared libraries loaded at their first use. A library only some sessions need (the video
// decoders above all, with the hundred libraries they pull in) costs the program nothing at
// start when it is opened here instead of being linked: the dynamic loader maps and relocates
// it only once a session asks for it.
#pragma once
#include <cstddef>

class SysLibrary;

// Opens the library of that file name (a soname such as "libfoo.so.3", looked up where the
// system looks for libraries); null when it cannot be loaded, why (may be null) says so. A
// library stays loaded until the program ends; opening it again gives the same handle.
SysLibrary *Sys_LibraryOpen(const char *fileName, char *why, size_t whySize);
// The address of an exported function or variable; null when the library has none of that name.
void *Sys_LibrarySymbol(SysLibrary *library, const char *name);

// Where failures to load a library are told (the program's trace log); null: nowhere. The
// report is made once for each library that could not be loaded.
typedef void (*SysLibraryReport)(const char *text);
void Sys_SetLibraryReport(SysLibraryReport report);

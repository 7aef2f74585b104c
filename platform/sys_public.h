// The operating-system layer: everything the program asks of the machine goes through these
// functions, so no other folder includes a system header for files, processes or locale.
#pragma once
#include <cstddef>
#include <cstdint>

// Turns a program path ("UserData\Log\trace.txt", either separator, any case) into the Linux
// path of what exists on disk. Each component that exists in another case is found in its
// folder's listing; components that do not exist yet are kept as written, so the result can
// also name a file or folder about to be created. Returns false when the result does not fit.
bool Sys_ResolvePath(const char *path, char *out, size_t outSize);

// Forgets cached folder listings and resolved names (after the program itself creates or
// removes entries the caches notice by themselves; this is for tests that change folders
// behind them).
void Sys_FlushPathCache();
// How many names were resolved on the disk rather than from memory since the program started
// (a name is resolved once, and again only after a folder its answer was read from changed,
// or the working folder did); -1 when names are not kept (the system gives no notification of
// changes).
int64_t Sys_NameLookupsOnDisk();
// Makes `path` (spelt as the system spells it) the working folder; false when the system
// refuses. The program, its tools and its tests change the working folder only through here,
// so that no name resolved relative to the old one is answered again.
bool Sys_ChangeFolder(const char *path);

bool Sys_FileExists(const char *path);     // a regular file (program path form)
bool Sys_FolderExists(const char *path);   // a folder (program path form)
bool Sys_MakeFolder(const char *path);     // one level; true when it exists afterwards
bool Sys_RemoveFile(const char *path);
bool Sys_RenameFile(const char *from, const char *to);  // replaces an existing target
// Renames a file only when nothing is at the new name (never replaced, a link never followed);
// false when something is there or the rename fails.
bool Sys_RenameNoReplace(const char *from, const char *to);
bool Sys_IsFolderWritable(const char *path);

// The full Linux path of the running program; false when it cannot be read.
bool Sys_ProgramPath(char *out, size_t outSize);

// Starts the program at the Linux path with one argument, without a shell and without waiting
// for it; its environment is this process's, its working folder `folder` when one is given (else
// this process's). False when it cannot be started (missing, not executable, no such folder).
bool Sys_StartProgram(const char *path, const char *argument, const char *folder = nullptr);

// Opens a web address in the user's browser: the desktop's "xdg-open" found on PATH, started
// with the address as its one argument (no shell). Only "http://" and "https://" addresses
// without blanks or control characters are opened; false for anything else or when nothing
// could be started. The opener is not waited for.
bool Sys_OpenWebAddress(const char *address);

// The user's language as the four hexadecimal digits of its Windows language number
// ("0409" for English, "0407" for German), from LC_ALL, LC_MESSAGES or LANG.
void Sys_LocaleId(char out[5]);

// Switches the character classification (LC_CTYPE) to the named locale ("C", "de_DE", ...);
// false when the system has no such locale (the old one stays).
bool Sys_SetCharacterLocale(const char *name);

// The number of this process, as the system gives it.
int Sys_ProcessId();

// Raises the process priority as far as the user may; false when nothing changed.
bool Sys_RaisePriority();

// The per-user data folder ($XDG_DATA_HOME/ZEK/ or ~/.local/share/ZEK/), in Linux form with
// a trailing '/'; empty when neither variable gives a home.
void Sys_UserDataFolder(char *out, size_t outSize);

// SIGINT and SIGTERM become a stop request: the program finishes its session and writes its
// files instead of dying. Installed once by the program's entry.
void Sys_InstallStopRequest();
// True once a stop was asked for (by a signal or Sys_RequestStop).
bool Sys_StopRequested();
void Sys_RequestStop();
void Sys_ClearStopRequest();

// SIGHUP becomes a reload request (a server re-reads its settings file); installed by the
// server's loop. Taking the request clears it.
void Sys_InstallReloadRequest();
bool Sys_TakeReloadRequest();
void Sys_RequestReload();

// Reads what standard input holds, waiting at most `milliseconds`: the number of bytes read
// (at most size), 0 when nothing came in time, -1 at the end of the input or on an error.
int Sys_ReadStandardInput(char *out, size_t size, int milliseconds);

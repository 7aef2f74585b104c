// Shared pieces of the fuzz targets: a scratch folder of this process to put the input in as a
// file, and the memory back end of the data files for readers that take a name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Makes a folder of this process under $TMPDIR (or /tmp), makes it the working folder and
// removes it at exit. Relative paths among the fuzzer's arguments (corpus folders, inputs to
// run, artifact and dictionary paths) are made absolute first, so they keep naming what they
// named. Call once, from LLVMFuzzerInitialize with its arguments, before the reader caches
// anything about the working folder.
void Fuzz_EnterScratchFolder(int *argc, char ***argv);

// Writes the bytes as the file at the program path (relative to the scratch folder; folders
// along it are made). False when it cannot be written, which is the harness's own failure.
bool Fuzz_WriteFile(const char *path, const uint8_t *data, size_t size);

// Removes the file or the folder with all it holds at the program path, if there is one.
void Fuzz_RemoveFile(const char *path);

// The whole file at the program path ("" when it cannot be read; found false then).
std::string Fuzz_ReadFile(const char *path, bool *found = nullptr);

class DataFile;
// Everything the open stream still has, read with Read in blocks of the given size (the size
// decides where the reads cut the stream, which the enciphered reader cares about).
std::string Fuzz_ReadRest(DataFile &file, int blockSize);

// Replaces the memory file of that name ("?|..." as the program names it) with the bytes.
bool Fuzz_WriteMemFile(const char *name, const uint8_t *data, size_t size);

// Aborts with the message: the harness found a result the reader promised not to give.
[[noreturn]] void Fuzz_Fail(const char *what);

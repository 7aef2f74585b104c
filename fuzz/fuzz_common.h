// Shared pieces of the fuzz targets: the initialisation every target gets (fuzz_common.cpp
// defines LLVMFuzzerInitialize: the process works in a scratch folder of its own, where the input
// is put as a file), the memory back end of the data files for readers that take a name, and
// the round-trip check of readers whose output must read back to itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Makes a folder of this process under $TMPDIR (or /tmp), makes it the working folder and
// removes it at exit. Relative paths among the fuzzer's arguments (corpus folders, inputs to
// run, artifact and dictionary paths) are made absolute first, so they keep naming what they
// named. The shared LLVMFuzzerInitialize calls it once with the fuzzer's arguments, before the
// reader caches anything about the working folder.
void Fuzz_EnterScratchFolder(int *argc, char ***argv);

// What a target needs before its first input (files it reads beside the input, an engine): a
// target that needs something defines this, and the shared initialisation calls it once, in
// the scratch folder. Without a definition of the target's own it does nothing.
void Fuzz_Prepare();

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

// The round-trip check: what a reader's output gave when written again (second) must equal the
// output itself (first), else the run fails with the message and the first place they differ.
void Fuzz_CheckRoundTrip(const std::string &first, const std::string &second, const char *what);

// The whole memory file of that name ("?|..."), header and all, into out (emptied first; its
// room is kept, so a buffer used for every input allocates once). False when there is none.
bool Fuzz_ReadMemFile(const char *name, std::string &out);

// True when exactly this pair of texts (by a 64-bit fingerprint and their lengths) was given
// before, and from now on. A target whose round trip starts from its texts alone checks each
// pair once: the same texts read back the same way every time.
bool Fuzz_SeenBefore(std::string_view first, std::string_view second);

// The player's own files (profile, career record, statistics, progress) as their readers take
// them: nothing but a regular file of a sane size is opened, and a file that cannot be read
// whole is said by name and kept beside itself before the defaults that take its place are
// ever written over it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/filehelp.h"

class DataFile;

namespace ktrn {

// No file of the player's is anywhere near this large; a larger one is no file of ours and
// would only stall the start. It is the size above which a damaged file is moved aside rather
// than copied.
const uint64_t kUserFileCap = kKeepCopyLimit;

// Before a user file is read (what: "career record", "statistics", ...). True when it may be
// read: missing, or a regular file within the cap. Otherwise a line naming the file and why,
// and false: something that is not a file (a FIFO would hold the program up) is left alone; a
// file over the cap is moved aside (KeepDamagedCopy) so that the defaults written later do not
// take its place unseen.
// then: what the program does instead (null: "the defaults are used").
bool UserFileReadable(const char *path, const char *what, const char *then = nullptr);

// Reads the open file to its end and back to its start: false, with why, when its content
// cannot be read whole (damaged compressed data), is over the cap, holds bytes no writer of
// these text files puts in them (control characters: a damaged or foreign file), or does not
// end with the blank line its writer always ends it with (it was cut short).
bool KeyFileWhole(DataFile &file, char *why, size_t whySize);

// For a settings file that is read for whatever it holds (the profile): false, with why, when
// it holds settings but is not whole: it ends inside a line, it has sections but not the last
// one its writer always writes (lastSection, its line as written), or it holds control
// characters. A file holding no setting at all is not judged here. Rewound either way.
// wholeLength (may be null) gets the length of its data up to its last line feed.
bool SettingsFileWhole(DataFile &file, const char *lastSection, char *why, size_t whySize,
                       uint64_t *wholeLength = nullptr);
// The first length bytes of the open file's data (its whole lines) as a file held in memory,
// opened for reading in `to` (text): a file cut inside a line is read without the cut line.
bool OpenWholeLines(DataFile &from, uint64_t length, DataFile &to);
// Closes it and frees the memory it held.
void CloseWholeLines(DataFile &to);

// A user file that could not be read whole: the line naming it and why, and a copy of it kept
// beside it (KeepDamagedCopy), named in the line. then: what the program does instead ("the
// defaults are used"). Returns the copy's name in kept when one was made (may be null).
void KeepDamagedUserFile(const char *path, const char *what, const char *why, const char *then, char *kept = nullptr,
                         size_t keptSize = 0);

}  // namespace ktrn

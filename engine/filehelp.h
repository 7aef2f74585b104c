// File-name escaping, folder listings, forced delete, binary copy and content checksums.
#pragma once
#include <cstddef>
#include <cstdint>

// Escaped names: every character a file name may not hold becomes "+~" and two lower-case hex
// digits of its byte; so does the first letter of every reserved device name (CON, AUX, ...)
// that is followed by a separator or the end. Existing escapes are copied unchanged.
bool IsPlainFileNameChar(int c);
bool IsFileNameEscape(const char *text);      // "+~" and two hex digits of either case
bool IsReservedDeviceName(const char *text);  // the text up to ".", "/", ":" or "\" is one
// Escapes text into out (size bytes). Pieces that do not fit are left out. False for null.
bool EscapeFileName(const char *text, char *out, size_t size);
// Turns escapes back into bytes. False (with a cut result) when it does not fit, or for null.
bool UnescapeFileName(const char *text, char *out, size_t size);
// Makes one name component: ".", "/" and "\" become "_", and each escape's "+" becomes "-".
void FlattenFileName(char *text);
// The escaping the program uses for the paths it opens: names and relative paths are escaped
// whole; an absolute path keeps the part naming the working folder or the user-data folder
// (or, outside both, its whole folder) as it is and escapes the rest. False for null or when
// the escaped path would not fit: a cut name must never open another file.
bool EscapePathName(const char *path, char *out, size_t size);
// True when the path lies below the working folder (relative paths do, unless they climb out).
bool IsInsideWorkingFolder(const char *path);

// Unique names: random identifiers in their usual text form, for names that must not clash
// with anyone else's (a server's lobby account).
#pragma once
#include <cstddef>

// A new random identifier as 36 lower-case characters ("8-4-4-4-12" hexadecimal groups) and a
// terminator; false when out is smaller than 37 bytes.
bool Sys_UuidText(char *out, size_t outSize);

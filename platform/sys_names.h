// The platform's own side of name resolution: what the name cache knows of a name beyond its
// resolved spelling, for the file calls that would otherwise ask the disk again.
#pragma once
#include <cstddef>

// Sys_ResolvePath, and *absent set when a component of the name is missing from the listing of
// its folder: nothing of that name exists, and a stat or open of the result would fail.
bool Sys_ResolveName(const char *path, char *out, size_t outSize, bool *absent);

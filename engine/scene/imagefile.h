// Picture files the engine writes: 24-bit BMP and 8-bit RGB PNG, from A8R8G8B8 pixels whose
// rows run top-down (pitch in bytes). Alpha is not kept.
#pragma once
#include <cstdint>
#include <cstdio>

bool WriteBmpImage(FILE *file, const uint8_t *pixels, int pitch, int width, int height);
bool WritePngImage(FILE *file, const uint8_t *pixels, int pitch, int width, int height);
// True when the name ends in ".PNG", in any case.
bool IsPngName(const char *name);

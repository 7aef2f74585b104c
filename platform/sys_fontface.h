// System font faces: the program's one layer over fontconfig (finding a face by family name,
// weight and slant) and FreeType (measuring and rendering its characters, anti-aliased). The
// engine's fonts rasterise faces through it into glyph textures and bitmap font images.
#pragma once
#include <cstddef>
#include <cstdint>

class SysFontFace;

// Opens the installed face that best matches the family at a pixel height (the em size).
// weight: 100..900 as in 400 regular and 700 bold, 0 for regular. Null when fontconfig or
// FreeType cannot give a face; why (may be null) then says so.
SysFontFace *Sys_FontFaceOpen(const char *family, int pixelHeight, int weight, bool italic, char *why,
                              size_t whySize);
void Sys_FontFaceClose(SysFontFace *face);
// The file the face was loaded from.
const char *Sys_FontFacePath(const SysFontFace *face);

// The box one character takes on a line: its advance (cx) and the line height (cy). False for
// a character the face cannot render.
bool Sys_FontFaceExtent(SysFontFace *face, int ch, int *cx, int *cy);
// The spacing of a character: A the left bearing, B the width of its pixels, C the advance
// less A and B.
bool Sys_FontFaceSpacing(SysFontFace *face, int ch, float *a, float *b, float *c);
// Draws the character with the top-left of its line box at (x, y) into 32-bit pixels
// (0x00RRGGBB, `pitch` pixels a row, width x height): each pixel moves from what it holds
// towards `colour` by the character's coverage. Underline and strike-out are drawn as lines
// across the advance. Pixels outside the image are left alone.
void Sys_FontFaceDraw(SysFontFace *face, int ch, uint32_t *pixels, int pitch, int width, int height, int x, int y,
                      uint32_t colour, bool underline, bool strikeOut);

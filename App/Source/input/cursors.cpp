// The four cursor pictures of the program: an arrow, a pointing hand, an hourglass and a
// cross-hair, drawn here as text so that they need no file. '#' is the black outline, 'o' the
// white fill, '.' transparent.
#include <cstring>

#include "input/inputsource.h"

namespace ktrn {

namespace {

// Holds the pictures as sixteen text rows each, together with a resource number and a hot spot,
// and turns one of them into 32-bit pixels on request. CursorPicture finds the entry by its number
// and expands the characters into the caller's buffer. The table is constant and no state is kept
// between calls, so the call order does not matter.
struct CursorArt {
  int resource;
  int hotX, hotY;
  const char *rows[16];
};

// The hot spot is a column and row of the same 16 x 16 grid: the arrow's is its tip at (0, 0), the
// hand's its fingertip at (5, 0).
const CursorArt kCursors[] = {
    {105, 0, 0,
     {"#...............", "##..............", "#o#.............", "#oo#............", "#ooo#...........",
      "#oooo#..........", "#ooooo#.........", "#oooooo#........", "#ooooooo#.......", "#oooooooo#......",
      "#ooooo#####.....", "#oo#oo#.........", "#o#.#oo#........", "##..#oo#........", ".....#oo#.......",
      "......##........"}},
    {106, 5, 0,
     {"....##..........", "...#oo#.........", "...#oo#.........", "...#oo#.........", "...#oo###.......",
      "...#oo#oo###....", "...#oo#oo#oo##..", "##.#oo#oo#oo#o#.", "#o##oooooooo#o#.", "#oo#ooooooooooo#",
      ".#oooooooooooo#.", "..#ooooooooooo#.", "..#oooooooooo#..", "...#ooooooooo#..", "....#ooooooo#...",
      "....#########..."}},
    {107, 7, 7,
     {"################", "#oooooooooooooo#", ".#oooooooooooo#.", "..#oooooooooo#..", "...#oooooooo#...",
      "....#oooooo#....", ".....#oooo#.....", "......#oo#......", "......#oo#......", ".....#oooo#.....",
      "....#oooooo#....", "...#oooooooo#...", "..#oooooooooo#..", ".#oooooooooooo#.", "#oooooooooooooo#",
      "################"}},
    {108, 7, 7,
     {".......#........", ".......#........", ".......#........", ".......#........", ".......#........",
      "................", "................", "#####.....#####.", "................", "................",
      ".......#........", ".......#........", ".......#........", ".......#........", ".......#........",
      "................"}},
};

}  // namespace

// Returns false for an unknown resource and then leaves the buffer and both hot spot values
// untouched.
bool CursorPicture(int resource, uint32_t pixels[256], int *hotX, int *hotY) {
  for (const CursorArt &art : kCursors) {
    if (art.resource != resource) continue;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const char c = art.rows[y][x];
        // The top byte is the alpha, so the outline and fill are opaque and the rest is fully
        // clear. Column 2 of row 1 lands in pixel 18.
        pixels[y * 16 + x] = c == '#' ? 0xFF000000u : c == 'o' ? 0xFFFFFFFFu : 0u;
      }
    // Either hot spot pointer may be null.
    if (hotX) *hotX = art.hotX;
    if (hotY) *hotY = art.hotY;
    return true;
  }
  return false;
}

}  // namespace ktrn

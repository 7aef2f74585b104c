#include "shell/gameicon.h"

namespace ktrn {

void DrawGameIcon(uint8_t *rgba) {
  if (!rgba) return;
  // Distances are compared squared, in half pixels, from the centre of the square.
  const int centre = GAME_ICON_SIZE;  // 2 * (size / 2)
  const int outer = GAME_ICON_SIZE - 1, rim = GAME_ICON_SIZE - 5;
  for (int y = 0; y < GAME_ICON_SIZE; y++)
    for (int x = 0; x < GAME_ICON_SIZE; x++) {
      const int dx = 2 * x + 1 - centre, dy = 2 * y + 1 - centre;
      const int d2 = dx * dx + dy * dy;
      uint8_t *p = rgba + 4 * (y * GAME_ICON_SIZE + x);
      uint8_t r = 0, g = 0, b = 0, a = 0;
      if (d2 <= rim * rim) {
        // Squares of four pixels, the top-left one white.
        const bool white = ((x / 4) + (y / 4)) % 2 == 0;
        r = g = b = white ? 240 : 16;
        a = 255;
      } else if (d2 <= outer * outer) {
        r = 200, g = 24, b = 24, a = 255;
      }
      p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
}

}  // namespace ktrn

// The program's icon, drawn here rather than read from a file: a round badge with a red rim
// around a chequered flag, on a transparent square.
#pragma once
#include <cstdint>

namespace ktrn {

enum { GAME_ICON_SIZE = 32, GAME_ICON_BYTES = GAME_ICON_SIZE * GAME_ICON_SIZE * 4 };

// Fills GAME_ICON_BYTES bytes: R, G, B, A per pixel, rows from the top.
void DrawGameIcon(uint8_t *rgba);

}  // namespace ktrn

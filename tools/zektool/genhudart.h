// The HUD's drawn pictures: the start-light gantry, the dial panels with their faces and the
// panels behind the HUD's texts, the needle, and the warning and aid icons that stand in the
// cells of the HUD's number font. Everything is painted here from circles, boxes and lines.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/scene/imagefile.h"

namespace zekgen {

// The pixels (0xAARRGGBB, rows top down) of the named overlay picture at WIDTH x HEIGHT, or
// an empty vector when the picture is a plain one.
std::vector<uint32_t> HudPicture(const char *file, int width, int height);

// Lamps lit on the start gantry for START1.DDS to START4.DDS (the countdown shows START4 first):
// one more for each second, all four on START1.
int StartLampsLit(int startNumber);

// Paints the icons into their characters' cells of an exported bitmap font image (the HUD's
// number font): flags, engine temperature, fuel, the driving aids, the pit limiter and the
// shift light. False when the image is no font grid.
bool PaintHudIcons(ImageView &font);

// The characters of the number font that hold icons.
extern const char kHudIconChars[];

// Paints the TV overlays' glyphs into an exported bitmap font image: the grid places 1 to 25
// in the characters from '!' up, a rule in 'k' whose copies join into a line, a round marker
// in 'E' (tinted when drawn), the starting grid's divider in 'h', the winner's chequered flag
// in 'y', the gap's line with its arrowhead in the eight characters from 'z', and an
// eight-character banner from 'p' to 'w'. Each painted character advances by its whole cell.
// False when the image is no font grid.
bool PaintOverlayGlyphs(ImageView &font);
// The banner's letters, one per character from 'p'.
extern const char kOverlayBanner[];

}  // namespace zekgen

// Screen layout helpers shared by the HUD, the message list, the overlays and the GUI: the
// nine anchor codes that place a rectangle by a reference point, text measuring and anchored
// text drawing, a world point's place on the screen, material texture replacement, and the
// two colour blends. Screen coordinates are pixels unless a function says "relative" (x a
// fraction of the screen width, y of its height).
#pragma once
#include <cstdint>

struct Surface;
struct View;
struct Scene;
struct Material;

namespace ktrn {

// Anchor codes: 0 top-left, 1 top-right, 2 top centre, 3 bottom-left, 4 bottom-right,
// 5 bottom centre, 6 middle left, 7 middle right, 8 centre. The rectangle's top-left corner
// for a reference point (x, y) and a size (w, h); halves truncate toward zero. A code above 8
// gives false and leaves the outputs as they were.
bool AnchorPoint(int x, int y, int w, int h, int code, int *outX, int *outY);
bool AnchorPointF(int code, float x, float y, float w, float h, float *outX, float *outY);

// The screen's size in pixels (the engine's screen surface; 0 x 0 without one).
void ScreenSize(int *width, int *height);

// The text's extent in pixels with the font at that scale (the font's own scale comes back
// afterwards); 0 and 0 for a missing font or text.
void MeasureText(const char *fontName, const char *text, int *width, int *height, float scaleX, float scaleY);
// Draws a text whose reference point is at a relative position of the target (the screen when
// null), placed by the anchor code; the font's scale and colour hold for the call only.
// False when nothing could be drawn (no font, no text).
bool DrawTextAnchored(const char *fontName, const char *text, float relX, float relY, uint32_t colour, int anchor,
                      float scaleX, float scaleY, Surface *target);

// A world point on the screen: false when farther than the range from the view's position or
// not in front of the camera; else the pixel position (clamped to the viewport) with z 0 and
// the distance.
bool ProjectToScreen(const View *view, const float world[3], float screen[3], float *distance, float range);

// Replaces one stage's texture of a material by a file (its folder, the text before the last
// backslash, searched for the call only); with rename the material takes the file's title in
// upper case. An absolute path, a drive or a ".." component is refused: skin names can come
// from peers. 0, or 1 on failure.
int ReplaceMaterialTexture(Material *material, int stage, const char *path, bool rename);
// Tries tex0, tex1, tex2 and then the stage's current texture on the named material (of the
// scene, else of the track scene) and gives the index of the first that took (0 to 3); -1 when
// there is no name, scene or material, or when none took (said at trace level 1 outside the
// Run phase).
int ApplyMaterialTextures(const char *materialName, int stage, const char *tex0, const char *tex1, const char *tex2,
                          bool rename, Scene *scene);

// Per channel (alpha included) a x (1 - t) + b x t, t clamped to 0..1, truncated.
uint32_t LerpColour(uint32_t a, uint32_t b, float t);
uint32_t BlendColour(uint32_t a, uint32_t b, float t);

}  // namespace ktrn

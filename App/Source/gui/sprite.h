// A sprite: one textured screen quad showing a GUI surface, placed and sized in the 800 x 600
// menu space. Pages and gizmos own their sprites.
#pragma once
#include <cstdint>

struct Polygon;
struct Texture;

namespace ktrn {

struct GuiSurface;

enum { MENU_WIDTH = 800, MENU_HEIGHT = 600, SPRITE_NAME_SIZE = 63 };

class Sprite {
public:
  Polygon *polygon = nullptr;
  char *surfaceName = nullptr;
  uint8_t generatedName = 0;
  uint16_t cellWidth = 0, cellHeight = 0;
  char *baseName = nullptr;

  Sprite() = default;
  ~Sprite();
  Sprite(const Sprite &) = delete;
  Sprite &operator=(const Sprite &) = delete;

  // The quad (translucent: mode 48, else 16), texture coordinates of the whole texture, depth 1
  // and opaque white.
  bool Create(bool translucent);
  void Release();  // the quad goes, the name empties
  void SetSurfaceName(const char *name);
  void SetBaseName(const char *name);
  void SetPosition(int x, int y);  // the first corner, units
  void SetSize(int w, int h);      // units, the first corner kept
  void GetPosition(int *x, int *y) const;
  void GetSize(int *w, int *h) const;
  void SetUV(float u, float v);
  void SetColour(uint32_t argb);
  void ClearTexture();
  void SetCellSize(int w, int h);  // each rounded up to a power of two
  // The surface the sprite names; a generated name ("BASE_W_H") makes a blank surface of the
  // cell size when none exists.
  GuiSurface *FindSurface();
  // Binds the quad to its surface's current image (texture, size and extent).
  bool Bind();
  // Draws onto the screen; false without a quad or a surface.
  bool Draw();
};

}  // namespace ktrn

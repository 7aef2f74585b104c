// A screen box: a textured, coloured quad with a position, a size and a layer (the z of its
// vertices), and its text-box extension that draws text cut until it fits the box.
#pragma once
#include <cstdint>

struct Polygon;
struct Surface;
struct Texture;

namespace ktrn {

class ScreenBox {
public:
  Polygon *polygon = nullptr;  // the quad; null when not created
  Texture *texture = nullptr;  // the picture; null for a plain colour
  int x = 0, y = 0;            // top-left corner, pixels
  int layer = 0;
  int width = 0, height = 0;
  uint32_t colour = 0xFFFFFFFF;
  float uMax = 1.0f, vMax = 1.0f;

  ScreenBox() = default;
  virtual ~ScreenBox();
  ScreenBox(const ScreenBox &) = delete;
  ScreenBox &operator=(const ScreenBox &) = delete;

  // Builds the quad afresh (a picture when the name is not empty, opening the archive when
  // one is named) and places it by the anchor. 0; nonzero with nothing kept on failure.
  int Create(uint32_t argb, const char *picture, int px, int py, int z, int w, int h, int anchor, const char *archive);
  // The same with position and size as fractions of the screen (rounded).
  int CreateRelative(uint32_t argb, const char *picture, float relX, float relY, int z, float relW, float relH,
                     int anchor, const char *archive);
  void SetPosition(int px, int py, int z, int anchor);
  void SetPositionRelative(float relX, float relY, int z, int anchor);
  void SetSize(int w, int h);
  void SetSizeRelative(float relW, float relH);
  void SetColour(uint32_t argb);
  void GetSize(int *w, int *h) const;
  void GetPosition(int *px, int *py, int *z) const;
  // Into the target, or the screen when null; nothing without a quad.
  void Draw(Surface *target);
  void Release();

protected:
  void Rebuild();
};

enum { FITTED_TEXT_SIZE = 127 };

class ScreenTextBox : public ScreenBox {
public:
  char *fontName = nullptr;  // heap string; null reads as ""
  char *text = nullptr;      // a second text kept with the box
  float scaleX = 1.0f, scaleY = 1.0f;

  ~ScreenTextBox() override;
  // Release, an empty font name, scales and extents 1.
  void Reset();
  void SetFontName(const char *name);
  const char *GetFontName() const { return fontName ? fontName : ""; }
  void SetFontScale(float sx, float sy) {
    scaleX = sx;
    scaleY = sy;
  }
  int CreateWithFont(const char *font, uint32_t argb, const char *picture, float relX, float relY, int z, float relW,
                     float relH, int anchor, const char *archive);
  // Draws the text at an offset from the box's top-left, placed by the anchor, cut until it
  // fits: a text that overflows only on the left loses characters from its front, any other
  // from its end. A scale above 0 replaces the box's. False when nothing was drawn.
  bool DrawFittedText(const char *text, int px, int py, uint32_t argb, int anchor, float sx, float sy, const char *font,
                      bool vertical);
  // The offset as fractions of the box's size.
  bool DrawFittedTextRelative(const char *text, float relX, float relY, uint32_t argb, int anchor, float sx, float sy,
                              const char *font, bool vertical);
};

}  // namespace ktrn

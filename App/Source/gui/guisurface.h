// A GUI surface: one named picture, loaded on first use into a power-of-two texture of which
// it uses the top-left part (u, v). The GUI manager owns the list.
#pragma once
#include <cstdint>

struct Texture;

namespace ktrn {

enum { GUI_SURFACE_FORMAT = 8 };

struct GuiSurface {
  char *name = nullptr;  // the file as asked for, or its ".DDS" variant when that exists
  Texture *image = nullptr;
  float u = 0.0f, v = 0.0f;  // picture size / texture size
  int width = 0, height = 0;
  int releasable = 1;
  int format = GUI_SURFACE_FORMAT;
  uint8_t blank = 0;
  GuiSurface *next = nullptr;

  GuiSurface() = default;
  ~GuiSurface();
  GuiSurface(const GuiSurface &) = delete;
  GuiSurface &operator=(const GuiSurface &) = delete;

  // Names the record and reads the picture's size: the ".DDS" variant of the name when it
  // exists (the record then takes that name), else the file itself. False when neither exists.
  bool Query(const char *file);
  // Loads the picture from (x, y), less cutRight / cutBottom when they lie inside, into a
  // texture named after the record. False (nothing kept) on failure.
  bool Load(int x, int y, int cutRight, int cutBottom);
  // An empty texture of the power-of-two size not below (w, h).
  bool CreateBlank(const char *surfaceName, int w, int h);
  // The texture, loading the whole picture on first use; null when it cannot.
  Texture *GetImage();
  // Frees the image when forced or releasable.
  void ReleaseImage(bool force);
};

// {left, right, top, bottom} of a surface.
struct SurfaceRect {
  int left = 0, right = 0, top = 0, bottom = 0;
  GuiSurface *surface = nullptr;
  void SetFromSurface(GuiSurface *s);
};

// The smallest power of two not below n (1 for n below 2).
int PowerOfTwoAtLeast(int n);

}  // namespace ktrn

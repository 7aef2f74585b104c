// A GUI font: a named engine font with the colour and scale the GUI draws it with. The GUI
// manager owns the list.
#pragma once
#include <cstdint>

struct Font;

namespace ktrn {

enum { GUI_FONT_PATH_SIZE = 127 };

struct GuiFont {
  char *name = nullptr;
  char *file = nullptr;  // the image's file name without extension
  Font *font = nullptr;  // null until loaded
  uint32_t colour = 0xFFFFFFFF;
  float scaleX = 1.0f, scaleY = 1.0f;
  GuiFont *next = nullptr;

  GuiFont(const char *fontName, const char *fileName);
  ~GuiFont();
  GuiFont(const GuiFont &) = delete;
  GuiFont &operator=(const GuiFont &) = delete;

  // The file + ".TGA", else + ".BMP", as a hardware font; false when neither loads.
  bool Load();
  void Release();
  // The engine font's name (the file's title, upper case).
  void EngineName(char out[64]) const;
};

}  // namespace ktrn

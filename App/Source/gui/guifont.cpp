/*
 * Loads the engine font behind a GUI font from a picture file, trying .TGA before .BMP, and gives
 * it back on Release, on a new Load or on destruction.
 */
#include "gui/guifont.h"

#include <cstdlib>
#include <cstring>

#include "engine/scene/font.h"
#include "engine/str.h"

namespace ktrn {

namespace {

// Null becomes an empty string. The copy comes from malloc, so it must go to free, not delete.
char *CopyText(const char *text) {
  const size_t n = strlen(text ? text : "");
  char *copy = static_cast<char *>(malloc(n + 1));
  if (copy) memcpy(copy, text ? text : "", n + 1);
  return copy;
}

}  // namespace

GuiFont::GuiFont(const char *fontName, const char *fileName) : name(CopyText(fontName)), file(CopyText(fileName)) {}

GuiFont::~GuiFont() {
  Release();
  free(name);
  free(file);
}

void GuiFont::Release() {
  if (font) ReleaseFont(font);
  font = nullptr;
}

void GuiFont::EngineName(char out[64]) const { FontNameOf(file ? file : "", out); }

bool GuiFont::Load() {
  Release();
  static const char *const kinds[2] = {".TGA", ".BMP"};
  // A font may be named by its picture file ("X.BMP"): either kind of picture of X serves.
  char base[GUI_FONT_PATH_SIZE + 1];
  SafeCopy(base, file ? file : "");
  const size_t n = strlen(base);
  // "MENU.bmp" becomes "MENU", while a bare ".TGA" stays whole because something must be left
  // before the extension.
  if (n > 4 && (CompareNoCase(base + n - 4, ".TGA") == 0 || CompareNoCase(base + n - 4, ".BMP") == 0))
    base[n - 4] = 0;
  for (const char *kind : kinds) {
    char path[GUI_FONT_PATH_SIZE + 1];
    SafeFormat(path, sizeof path, "%s%s", base, kind);
    Font *loaded = nullptr;
    // A failed try moves on to the next extension; font stays null if both fail.
    if (LoadFont(path, 0, 0, 0xFFFFFF, 0, FONT_HARDWARE, &loaded) != 0 || !loaded) continue;
    font = loaded;
    font->SetAlphaLevel(font->alphaValue, 0);
    font->drawFlags = 32;
    font->stageFlags = 64;
    return true;
  }
  return false;
}

}  // namespace ktrn

// The GUI's sample assets: one table of entries packed once, in table order, into
// "UIData\UIASSETS.ZEK". Fonts are DejaVu faces exported as bitmap font images and written as
// TGA; plain pictures are single-colour BMPs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zekgen {

// An outlined font has a dark rim around its ink and is written run-length packed (its mostly
// empty cells cost little).
// A message panel is a dark box with a gold rim (TGA), on which a timed message is written.
// The HUD's icon font is an outlined font whose cells of the icon characters hold the warning
// and aid icons instead (genhudart.h).
// A setting row picture is one state of an option's line (SettingRowPicture, its kind in `size`).
// A map mark is the ring drawn at a corner of the track map (`size` 1: the one under the
// cursor, -1: a clear picture of the same size); a chooser frame the track chooser, clear but
// for a rim round the middle cell of its window and an arrow in each side zone (`size` the
// cell's width, `colour` the side zones' width).
enum UiAssetKind { UI_ASSET_FONT, UI_ASSET_PLAIN_BMP, UI_ASSET_MENU_BACKDROP, UI_ASSET_OUTLINED_FONT,
                   UI_ASSET_MESSAGE_PANEL, UI_ASSET_HUD_ICON_FONT, UI_ASSET_SETTING_ROW, UI_ASSET_MAP_MARK,
                   UI_ASSET_CHOOSER_FRAME, UI_ASSET_OVERLAY_GLYPH_FONT };

struct UiAsset {
  const char *file;  // the name in the archive
  UiAssetKind kind;
  const char *face;  // fonts: the system face
  int size;          // fonts: pixel height; setting rows: the picture's kind
  uint32_t colour;   // plain pictures: 0xRRGGBB; fonts: the ink (0 white)
  int width, height; // plain pictures and backdrops
};

// The table (later GUI content adds its rows here).
const std::vector<UiAsset> &UiAssets();

// One asset's file bytes; false with a message in `error`.
bool MakeUiAsset(const UiAsset &asset, const std::string &workDir, std::vector<unsigned char> &bytes,
                 std::string &error);
// The message panel's TGA: a 3-pixel gold rim around a dark blue box; empty for a size under 8.
std::vector<unsigned char> MessagePanel(int width, int height);
// The corner ring of the track map (TGA with alpha, `width` across): kind 0 a gold ring, 1 the
// ring lit and filled, -1 all clear.
std::vector<unsigned char> MapMark(int width, int kind);
// The track chooser (TGA with alpha): clear, with a 2-pixel gold rim round the middle cell
// `cell` pixels wide and a gold arrow in each side zone `arrows` wide; empty when they do not fit.
std::vector<unsigned char> ChooserFrame(int width, int height, int cell, int arrows);
// A plain 24-bit BMP of one colour.
std::vector<unsigned char> PlainBmp(int width, int height, uint32_t rgb);
// A BMP of the pixels (0xAARRGGBB, top row first); empty when it cannot be written.
std::vector<unsigned char> PixelsBmp(int width, int height, const std::vector<uint32_t> &pixels);

// Writes OUTDIR/UIData/UIASSETS.ZEK. False with a message on standard error.
bool GenerateUi(const std::string &outDir);

}  // namespace zekgen

namespace zekgen {

// A small menu of the generic gizmos: a main page (a blue background picture, two red
// buttons "Start" and "Quit", a text) and a second page the Start button goes to, in the GUI
// font of the assets archive when that is beside it.
std::string SampleMenuText();
// Writes DIR/sample.mnu with its two pictures (MenuBack.bmp 800 x 600 of 0x224466 and
// MenuButton.bmp 200 x 50 of 0xCC3333). False with a message on standard error.
bool WriteSampleMenu(const std::string &dir);

}  // namespace zekgen

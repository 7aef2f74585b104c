/*
 * Builds the interface's archive of fonts and pictures, and separately a small sample menu with
 * its two pictures. GenerateUi walks the table from UiAssets, has MakeUiAsset turn each row into
 * the bytes of one image file, and packs the results into UIData/UIASSETS.ZEK. Fonts take the
 * longest path: MakeFont runs a temporary engine on a recording device, exports the face to a
 * staging file in the work folder, reads it back, decorates it and encodes it as TGA. The painters
 * report failure by returning no bytes, which MakeUiAsset turns into an error text, and a single
 * failure stops the run before the archive is written.
 */
#include "tools/zektool/genui.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/font.h"
#include "engine/scene/imagefile.h"
#include "engine/scene/renderer.h"
#include "platform/sys_gfx.h"
#include "tools/zektool/genhudart.h"
#include "tools/zektool/genmenu.h"
#include "tools/zektool/gentext.h"

namespace zekgen {

// The columns are file, kind, face, size, colour, width and height, but their meaning depends on
// the kind. The size column is the font size for fonts, the row state for setting rows, the mark
// kind (-1, 0 or 1) for map marks and the cell width for the chooser frame, whose colour column
// holds the arrow zone's width. MakeUiAsset unpacks them in the same way, so both have to change
// together.
const std::vector<UiAsset> &UiAssets() {
  // Built on the first call and kept for the life of the program, so callers may hold the
  // reference and the file name pointers in it.
  static const std::vector<UiAsset> table = {
      {"FTIM14BLKOUTLINED.TGA", UI_ASSET_FONT, "DejaVu Sans", 14, 0, 0, 0},
      {"FTFRAMERATE.TGA", UI_ASSET_FONT, "DejaVu Sans Mono", 12, 0, 0, 0},
      {"df_LOD.bmp", UI_ASSET_PLAIN_BMP, nullptr, 0, 0x203040, 64, 48},
      // The TV overlays' fonts (the loader takes a TGA where the BMP is missing), outlined so
      // that they read over sky and track; the HUD's number font holds its icons.
      {"FTFU30WH.TGA", UI_ASSET_OUTLINED_FONT, "DejaVu Sans", 20, 0, 0, 0},
      {"FTim24hud.TGA", UI_ASSET_OUTLINED_FONT, "DejaVu Sans", 14, 0, 0, 0},
      {"FTim24wh.TGA", UI_ASSET_OUTLINED_FONT, "DejaVu Sans", 14, 0, 0, 0},
      {"fnthmots.TGA", UI_ASSET_OUTLINED_FONT, "DejaVu Sans Mono", 16, 0, 0, 0},
      {"fnthmotl.TGA", UI_ASSET_HUD_ICON_FONT, "DejaVu Sans Mono", 20, 0, 0, 0},
      {"fntpitbd.TGA", UI_ASSET_FONT, "DejaVu Sans Mono", 16, 0, 0, 0},
      {"fntpitmn.TGA", UI_ASSET_FONT, "DejaVu Sans", 14, 0, 0, 0},
      // The overlays' glyph font: grid places, a rule, a marker and the broadcast banner.
      {"FTingame01.TGA", UI_ASSET_OVERLAY_GLYPH_FONT, "DejaVu Sans", 16, 0, 0, 0},
      // The front end's menu: its three font styles, the button's state pictures (as large as any
      // button's own size, see genmenu.h) and a logo.
      {"FTFRONT14.TGA", UI_ASSET_FONT, "DejaVu Sans", 14, 0, 0, 0},
      {"FTFRONT18.TGA", UI_ASSET_FONT, "DejaVu Sans", 18, 0, 0, 0},
      {"FTFRONT24.TGA", UI_ASSET_FONT, "DejaVu Sans", 24, 0, 0, 0},
      {"FrontIdle.bmp", UI_ASSET_PLAIN_BMP, nullptr, 0, 0x2A4A6A, MENU_BUTTON_FACE_W, MENU_BUTTON_FACE_H},
      {"FrontHover.bmp", UI_ASSET_PLAIN_BMP, nullptr, 0, 0x4A8AC8, MENU_BUTTON_FACE_W, MENU_BUTTON_FACE_H},
      {"FrontPressed.bmp", UI_ASSET_PLAIN_BMP, nullptr, 0, 0x18304A, MENU_BUTTON_FACE_W, MENU_BUTTON_FACE_H},
      {"FrontDisabled.bmp", UI_ASSET_PLAIN_BMP, nullptr, 0, 0x505050, MENU_BUTTON_FACE_W, MENU_BUTTON_FACE_H},
      {"FrontLogo.bmp", UI_ASSET_PLAIN_BMP, nullptr, 0, 0xC8A028, 200, 60},
      // The option pages' setting rows: the names' font and each row state's picture.
      {"FTFRONT16.TGA", UI_ASSET_FONT, "DejaVu Sans", 16, 0, 0, 0},
      {"FrontSpinIdle.bmp", UI_ASSET_SETTING_ROW, nullptr, ROW_SPIN_IDLE, 0, 0, 0},
      {"FrontSpinDown.bmp", UI_ASSET_SETTING_ROW, nullptr, ROW_SPIN_DOWN_LIT, 0, 0, 0},
      {"FrontSpinUp.bmp", UI_ASSET_SETTING_ROW, nullptr, ROW_SPIN_UP_LIT, 0, 0, 0},
      {"FrontSpinOff.bmp", UI_ASSET_SETTING_ROW, nullptr, ROW_SPIN_DISABLED, 0, 0, 0},
      {"FrontCheckOn.bmp", UI_ASSET_SETTING_ROW, nullptr, ROW_CHECK_ON, 0, 0, 0},
      {"FrontCheckOff.bmp", UI_ASSET_SETTING_ROW, nullptr, ROW_CHECK_OFF, 0, 0, 0},
      {"FrontCheckOnLit.bmp", UI_ASSET_SETTING_ROW, nullptr, ROW_CHECK_ON_LIT, 0, 0, 0},
      {"FrontCheckOffLit.bmp", UI_ASSET_SETTING_ROW, nullptr, ROW_CHECK_OFF_LIT, 0, 0, 0},
      {"FrontCheckOnDis.bmp", UI_ASSET_SETTING_ROW, nullptr, ROW_CHECK_ON_DISABLED, 0, 0, 0},
      {"FrontCheckOffDis.bmp", UI_ASSET_SETTING_ROW, nullptr, ROW_CHECK_OFF_DISABLED, 0, 0, 0},
      {"FrontSlider.bmp", UI_ASSET_SETTING_ROW, nullptr, ROW_SLIDER, 0, 0, 0},
      {"FrontSliderBar.bmp", UI_ASSET_SETTING_ROW, nullptr, ROW_SLIDER_BAR, 0, 0, 0},
      {"FrontSliderKnob.bmp", UI_ASSET_SETTING_ROW, nullptr, ROW_SLIDER_KNOB, 0, 0, 0},
      {"FrontValueRow.bmp", UI_ASSET_SETTING_ROW, nullptr, ROW_VALUE, 0, 0, 0},
      // The menu pages' and popups' own backgrounds.
      {kMenuPageBack, UI_ASSET_MENU_BACKDROP, nullptr, 0, 0, 800, 600},
      {kMenuPopupBack, UI_ASSET_MENU_BACKDROP, nullptr, 0, 0, 500, 360},
      // The helmet of a profile without a picture of its own.
      {"ProfileIcon_DFT.bmp", UI_ASSET_PLAIN_BMP, nullptr, 0, 0x8C2A2A, 64, 64},
      // The picture of the official game database ("GameIcon" in its ".gdb").
      {"GameIcon_ZEK.bmp", UI_ASSET_PLAIN_BMP, nullptr, 0, 0x2868B0, 96, 48},
      // The game list's rows: red for a server behind a password, grey for the others (the list
      // names them by ".BMP"; the loader takes the TGA).
      {"FTIM14REDOUTLINED.TGA", UI_ASSET_OUTLINED_FONT, "DejaVu Sans", 14, 0xE03A3A, 0, 0},
      {"FTIM14GreyOutlined.TGA", UI_ASSET_OUTLINED_FONT, "DejaVu Sans", 14, 0xA8A8A8, 0, 0},
      // The panel of a timed message ("Default Loaded", "Please wait..."), drawn in the middle
      // of the menu space with the message on it.
      {"Savingreplay0000.tga", UI_ASSET_MESSAGE_PANEL, nullptr, 0, 0, 560, 90},
      // The circuit pages: the rings at the track map's corners and the track chooser's window.
      {kMapClearFile, UI_ASSET_MAP_MARK, nullptr, -1, 0, MAP_MARK_SIZE, MAP_MARK_SIZE},
      {kMapMarkFile, UI_ASSET_MAP_MARK, nullptr, 0, 0, MAP_MARK_SIZE, MAP_MARK_SIZE},
      {kMapMarkLitFile, UI_ASSET_MAP_MARK, nullptr, 1, 0, MAP_MARK_SIZE, MAP_MARK_SIZE},
      {kPositionGrooveFile, UI_ASSET_PLAIN_BMP, nullptr, 0, 0x10182A, POSITION_SLIDER_W, POSITION_SLIDER_H},
      {kChooserFrameFile, UI_ASSET_CHOOSER_FRAME, nullptr, CHOOSER_CELL_W, CHOOSER_ARROW_W, CHOOSER_W, CHOOSER_H},
  };
  return table;
}

// Paints a dark panel with a gold rim three pixels wide, so 560 by 90 leaves an inner field of 554
// by 84. Sides below 8 are refused, since at 8 only two pixels remain between the rims. An empty
// result means a refused size or a failed encoding.
std::vector<unsigned char> MessagePanel(int width, int height) {
  std::vector<unsigned char> bytes;
  if (width < 8 || height < 8) return bytes;
  std::vector<uint32_t> pixels((size_t)width * (size_t)height);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const bool rim = x < 3 || y < 3 || x >= width - 3 || y >= height - 3;
      pixels[(size_t)y * (size_t)width + (size_t)x] = 0xFF000000u | (rim ? 0xC8A028u : 0x142238u);
    }
  // The view only borrows the pixel vector, whose rows are packed without padding, hence the pitch
  // of width times four bytes.
  ImageView view = {reinterpret_cast<uint8_t *>(pixels.data()), width * 4, width, height, SYS_GFX_A8R8G8B8};
  std::vector<uint8_t> tga;
  // Written with 24 bits per pixel, because the panel is opaque all over and needs no alpha; the
  // marks and the chooser frame go through AlphaTga instead.
  if (!EncodeTgaImage(&tga, view, 24, true)) return bytes;
  bytes.assign(tga.begin(), tga.end());
  return bytes;
}

namespace {

// Encodes packed A8R8G8B8 pixels as a 32-bit TGA, so that clear parts stay clear. The vector must
// hold width times height entries, which is not checked here. It is taken as non-const because the
// view needs a writable pointer. Returns no bytes when the encoding fails.
std::vector<unsigned char> AlphaTga(int width, int height, std::vector<uint32_t> &pixels) {
  std::vector<unsigned char> bytes;
  ImageView view = {reinterpret_cast<uint8_t *>(pixels.data()), width * 4, width, height, SYS_GFX_A8R8G8B8};
  std::vector<uint8_t> tga;
  if (!EncodeTgaImage(&tga, view, 32, true)) return bytes;
  bytes.assign(tga.begin(), tga.end());
  return bytes;
}

}  // namespace

// Draws a square picture with a ring in it. A negative kind leaves it wholly clear, 0 gives a gold
// ring with a clear middle, and a positive kind gives a brighter ring with a partly transparent
// filling.
std::vector<unsigned char> MapMark(int width, int kind) {
  if (width < 6) return {};
  std::vector<uint32_t> pixels((size_t)width * (size_t)width, 0u);
  // The centre lies between pixels when the width is even. At width 16 it is 7.5, with radii 8 and
  // 5.5: pixel (0,7) is about 7.5 away and falls on the ring, while the corner (0,0) is about 10.6
  // away and stays clear. The least width, 6, still leaves an inner radius of 0.5.
  const double c = (width - 1) / 2.0, outer = width / 2.0, inner = outer - 2.5;
  for (int y = 0; y < width; y++)
    for (int x = 0; x < width; x++) {
      const double d = std::sqrt((x - c) * (x - c) + (y - c) * (y - c));
      const bool lit = kind > 0;
      uint32_t p = 0;
      if (kind < 0) p = 0;
      else if (d <= outer && d >= inner) p = lit ? 0xFFFFE890u : 0xFFC8A028u;
      else if (d < inner) p = lit ? 0xC0F0D060u : 0x00000000u;
      pixels[(size_t)y * (size_t)width + (size_t)x] = p;
    }
  return AlphaTga(width, width, pixels);
}

// Draws the chooser's window: a gold frame two pixels wide around a centred cell, with an arrow in
// the zone at either end. Everything else, the inside of the cell included, stays fully
// transparent.
std::vector<unsigned char> ChooserFrame(int width, int height, int cell, int arrows) {
  // The cell and both arrow zones must fit side by side, otherwise the arrows would run into the
  // frame. A width of 300 with a cell of 100 and arrows of 60 passes, as 220 is within 300.
  if (cell < 6 || arrows < 0 || cell + 2 * arrows > width || height < 6) return {};
  std::vector<uint32_t> pixels((size_t)width * (size_t)height, 0u);
  // Drops points outside the picture. The arrows are sized from the zone's width alone, so in a
  // low picture their tips and bases can reach past the top and bottom rows.
  const auto put = [&](int x, int y, uint32_t c) {
    if (x >= 0 && x < width && y >= 0 && y < height) pixels[(size_t)y * (size_t)width + (size_t)x] = c;
  };
  // With width 300 and cell 100 the cell covers columns 100 to 199; x1 is one past its last
  // column.
  const int x0 = (width - cell) / 2, x1 = x0 + cell;
  for (int y = 0; y < height; y++)
    for (int x = x0; x < x1; x++)
      if (y < 2 || y >= height - 2 || x < x0 + 2 || x >= x1 - 2) put(x, y, 0xFFC8A028u);
  // An arrow in the middle of each side zone: left steps back, right on.
  const int half = arrows / 3, cy = height / 2;
  // Column i of an arrow is 2i+1 pixels tall, so it widens from a tip at the outer end towards the
  // cell. With arrows of 60, half is 20: the left arrow runs from its tip at column 20 to column
  // 39, where it is 39 pixels tall, and the right one mirrors it from 279 to 260. Zones narrower
  // than 3 get no arrow, since half is then 0.
  for (int i = 0; i < half; i++)
    for (int dy = -i; dy <= i; dy++) {
      put(arrows / 2 - half / 2 + i, cy + dy, 0xFFC8A028u);
      put(width - 1 - (arrows / 2 - half / 2 + i), cy + dy, 0xFFC8A028u);
    }
  return AlphaTga(width, height, pixels);
}

// The colour comes as 0xRRGGBB and is made opaque here. A zero width or height yields no bytes,
// through the check in PixelsBmp.
std::vector<unsigned char> PlainBmp(int width, int height, uint32_t rgb) {
  return PixelsBmp(width, height, std::vector<uint32_t>((size_t)width * (size_t)height, 0xFF000000u | rgb));
}

// Returns the BMP file's bytes. The BMP writer works on a stream, so the picture goes through a
// temporary file that is read back into memory; a failure at any step gives an empty result.
std::vector<unsigned char> PixelsBmp(int width, int height, const std::vector<uint32_t> &pixels) {
  std::vector<unsigned char> out;
  // The count has to match exactly, because the writer is given only a pointer and the sizes and
  // could otherwise read past the end of the vector.
  if (width < 1 || height < 1 || pixels.size() != (size_t)width * (size_t)height) return out;
  FILE *f = tmpfile();
  if (!f) return out;
  if (WriteBmpImage(f, reinterpret_cast<const uint8_t *>(pixels.data()), width * 4, width, height)) {
    // The position after writing is taken as the file's length, so it must be read before the
    // rewind.
    const long n = ftell(f);
    if (n > 0) {
      out.resize((size_t)n);
      rewind(f);
      if (fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
    }
  }
  fclose(f);
  return out;
}

namespace {

// Kept at file scope because its address is registered with the recording device and stays
// registered after MakeExportEngine returns.
SysGfxRecordDesc exportDesc;

// The face export needs an engine whose surfaces hold pixels: one on a recording device.
Engine *MakeExportEngine() {
  // Emptied first, since this runs once per font and the adapters would otherwise pile up. On
  // success the caller owns the engine and must destroy it and then clear the recording
  // description, as MakeFont does; on failure both are undone here and null is returned.
  exportDesc.adapters.clear();
  SysGfxRecordAdapter a;
  snprintf(a.info.description, sizeof a.info.description, "zektool gen ui adapter");
  // The only mode the adapter offers; its 800 by 600 matches the size asked of SelectAdapterMode
  // below, so the two should be changed together.
  a.modes.push_back({800, 600, SYS_GFX_X8R8G8B8, 60});
  exportDesc.adapters.push_back(a);
  SetRecordingDescription(&exportDesc);
  // The factory is a global that engine creation consults, so it is set just for the CreateEngine
  // call and cleared straight after.
  engineDeviceRendererFactory = CreateRecordingRendererForEngine;
  EngineSettings settings;
  settings.flags = ENGINE_NO_SYSINFO;
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  engineDeviceRendererFactory = nullptr;
  // The order matters: the renderer's flags are read only once the engine and renderer exist, and
  // a mode is selected only on a renderer that has a device.
  if (!engine || !renderer || (renderer->flags & RENDERER_NO_DEVICE) ||
      engine->SelectAdapterMode(0, 800, 600, DISPLAY_FORMAT_A8R8G8B8, DISPLAY_WINDOWED, 0, 0) != 0) {
    if (engine) DestroyEngine(&engine);
    SetRecordingDescription(nullptr);
    return nullptr;
  }
  return engine;
}

// Reads a whole file into memory. An empty file counts as a failure, like one that cannot be
// opened or is cut short, so the contents of out are meaningful only when this returns true.
bool ReadWhole(const std::string &path, std::vector<unsigned char> &out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  fseek(f, 0, SEEK_END);
  const long n = ftell(f);
  rewind(f);
  out.resize(n > 0 ? (size_t)n : 0);
  const bool ok = n > 0 && fread(out.data(), 1, out.size(), f) == out.size();
  fclose(f);
  return ok;
}

const uint32_t kOutline = 0xFF1A1A1A;

// A dark rim on every clear pixel beside a glyph's pixels (its ink and its soft edge). The grid
// and the markers keep their own colours, and the cells are a grid line apart, so no rim
// reaches another cell or covers the grid.
void AddOutline(ImageView &view) {
  // Pixels are read by memcpy at four bytes each, stepping rows by the view's pitch, which need
  // not equal the width times four.
  auto at = [&](int x, int y) -> uint32_t {
    uint32_t p;
    memcpy(&p, view.pixels + (size_t)y * (size_t)view.pitch + (size_t)x * 4, 4);
    return p;
  };
  // The grid and marker colours are read from the last row but one, at the last column and two
  // columns before it, so a smaller picture would be read out of bounds.
  if (view.width < 3 || view.height < 2) return;
  // The grid and marker colours stand where the font loader reads them.
  const uint32_t grid = at(view.width - 1, view.height - 2) & 0xFFFFFF;
  const uint32_t marker = at(view.width - 3, view.height - 2) & 0xFFFFFF;
  // Tells whether a pixel belongs to a glyph: inside the picture, not fully clear, and in neither
  // the grid's nor the marker's colour. Points outside count as no glyph, which lets the neighbour
  // search below run over the edges.
  auto glyph = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= view.width || y >= view.height) return false;
    const uint32_t p = at(x, y), rgb = p & 0xFFFFFF;
    return p >> 24 != 0 && rgb != grid && rgb != marker;
  };
  // The rim is collected first and painted afterwards. Painted at once, a rim pixel would itself
  // pass as glyph: around a lone ink pixel at (5,5), painting (6,4) would make (7,4) look
  // adjacent, and the rim would run on along the row.
  std::vector<std::pair<int, int>> rim;
  for (int y = 0; y < view.height; y++)
    for (int x = 0; x < view.width; x++) {
      if (at(x, y) >> 24 != 0) continue;
      bool beside = false;
      for (int dy = -1; dy <= 1 && !beside; dy++)
        for (int dx = -1; dx <= 1 && !beside; dx++) beside = glyph(x + dx, y + dy);
      if (beside) rim.emplace_back(x, y);
    }
  for (const auto &p : rim)
    memcpy(view.pixels + (size_t)p.second * (size_t)view.pitch + (size_t)p.first * 4, &kOutline, 4);
}

// The face exported as a bitmap font image (DDS), then written again as 32-bit TGA.
bool MakeFont(const UiAsset &asset, const std::string &workDir, std::vector<unsigned char> &bytes, std::string &error) {
  // The staging file is named after the face alone, so fonts of the same face in different sizes
  // share the name and must be made one after another. The work folder has to exist already.
  const std::string staging = workDir + "/" + asset.face + ".export.dds";
  Engine *engine = MakeExportEngine();
  if (!engine) {
    error = "no engine for the font export";
    return false;
  }
  Font *f = nullptr;
  ClearEngineError();
  // A font's colour is its ink; without one it is white, tinted when drawn.
  const uint32_t ink = asset.colour ? asset.colour : 0xFFFFFF;
  // A colour of 0 in the table stands for white, so pure black ink cannot be asked for. The font
  // is released before its engine is destroyed, and the recording description is cleared last.
  const bool exported = LoadFont(staging.c_str(), asset.size, 0, ink, 0, FONT_EXPORT, &f) == 0;
  if (exported && f) ReleaseFont(f);
  DestroyEngine(&engine);
  SetRecordingDescription(nullptr);
  std::vector<unsigned char> dds;
  const bool read = exported && ReadWhole(staging, dds);
  // Removed whether or not the export and the reading worked, so no staging file is packed or left
  // beside the archive.
  remove(staging.c_str());
  std::vector<uint8_t> storage;
  ImageView view;
  if (!read || ReadImageLevel(dds.data(), dds.size(), 0, 0, &storage, &view) != IMAGE_OK) {
    error = std::string("cannot export the face ") + asset.face;
    return false;
  }
  const bool outlined = asset.kind == UI_ASSET_OUTLINED_FONT || asset.kind == UI_ASSET_HUD_ICON_FONT;
  // The rim comes before the HUD icons are painted, so the icons get none from this step. Overlay
  // glyph fonts are not outlined here at all.
  if (outlined) AddOutline(view);
  if ((asset.kind == UI_ASSET_HUD_ICON_FONT && !PaintHudIcons(view)) ||
      (asset.kind == UI_ASSET_OVERLAY_GLYPH_FONT && !PaintOverlayGlyphs(view))) {
    error = std::string("no font grid for the icons of ") + asset.file;
    return false;
  }
  FILE *out = tmpfile();
  if (!out) {
    error = "no temporary file";
    return false;
  }
  // The write's result is kept while the length is taken and the bytes are read back, so the
  // stream is closed on every path before an error is reported.
  bool ok = WriteTgaImage(out, view, 32, outlined);
  const long n = ftell(out);
  bytes.resize(n > 0 ? (size_t)n : 0);
  rewind(out);
  ok = ok && n > 0 && fread(bytes.data(), 1, bytes.size(), out) == bytes.size();
  fclose(out);
  if (!ok) error = std::string("cannot write ") + asset.file;
  return ok;
}

}  // namespace

// Chooses the painter by the asset's kind. Only fonts use the work folder; the other kinds are
// made without it. On failure the error text names the file or the step that failed.
bool MakeUiAsset(const UiAsset &asset, const std::string &workDir, std::vector<unsigned char> &bytes,
                 std::string &error) {
  if (asset.kind == UI_ASSET_FONT || asset.kind == UI_ASSET_OUTLINED_FONT || asset.kind == UI_ASSET_HUD_ICON_FONT ||
      asset.kind == UI_ASSET_OVERLAY_GLYPH_FONT)
    return MakeFont(asset, workDir, bytes, error);
  if (asset.kind == UI_ASSET_MENU_BACKDROP || asset.kind == UI_ASSET_MESSAGE_PANEL) {
    bytes = asset.kind == UI_ASSET_MENU_BACKDROP ? MenuBackdrop(asset.width, asset.height)
                                                 : MessagePanel(asset.width, asset.height);
    if (bytes.empty()) error = std::string("cannot write ") + asset.file;
    return !bytes.empty();
  }
  // Any kind not named here or above ends up as a plain BMP in the asset's colour. The chooser
  // frame takes its cell width from the size column and its arrow width from the colour column.
  bytes = asset.kind == UI_ASSET_SETTING_ROW      ? SettingRowPicture(asset.size)
          : asset.kind == UI_ASSET_MAP_MARK       ? MapMark(asset.width, asset.size)
          : asset.kind == UI_ASSET_CHOOSER_FRAME  ? ChooserFrame(asset.width, asset.height, asset.size, (int)asset.colour)
                                                  : PlainBmp(asset.width, asset.height, asset.colour);
  if (bytes.empty()) error = std::string("cannot write ") + asset.file;
  return !bytes.empty();
}

bool GenerateUi(const std::string &outDir) {
  // The folder is made first because MakeFont stages its exports in it, well before the archive
  // itself is written there.
  if (!MakeOutFolder(outDir, "UIData")) {
    fprintf(stderr, "zektool: cannot make %s\n", OutPath(outDir, "UIData").c_str());
    return false;
  }
  const std::string work = OutPath(outDir, "UIData");
  const std::vector<UiAsset> &table = UiAssets();
  // Owns the bytes that the pack items point to. It must outlive the WriteMasFile call, and a
  // buffer must not be resized once its item has been added.
  std::vector<std::vector<unsigned char>> files(table.size());
  std::vector<MasPackItem> items;
  for (size_t i = 0; i < table.size(); i++) {
    std::string error;
    if (!MakeUiAsset(table[i], work, files[i], error)) {
      fprintf(stderr, "zektool: %s\n", error.c_str());
      return false;
    }
    items.push_back({table[i].file, files[i].data(), (uint32_t)files[i].size()});
  }
  // Compressed like the car and track archives: the fonts' and the setting rows' pictures are
  // mostly blank, and the sample has a size to keep to.
  const std::string archive = OutPath(outDir, "UIData/UIASSETS.ZEK");
  if (WriteMasFile(archive.c_str(), items.data(), (int)items.size(), true) != 0) {
    fprintf(stderr, "zektool: cannot write %s\n", archive.c_str());
    return false;
  }
  return true;
}

}  // namespace zekgen

namespace zekgen {

std::string SampleMenuText() {
  return "// A sample menu of the generic gizmos.\n"
         "SOURCE_MAS=\"UIASSETS.ZEK\"\n"
         "OPTIONSFONT=\"Main\"\n"
         "{\n"
         "  FILE=\"FTIM14BLKOUTLINED\"\n"
         "}\n"
         "ATTRIBUTESET=\"Red Button\"\n"
         "{\n"
         "  SIZE=(200,50)\n"
         "  FONT1=\"Main\"\n"
         "  FONT2=\"Main\"\n"
         "  FONT3=\"Main\"\n"
         "  FRAME=0  // state 0\n"
         "  {\n"
         "    SURFACE=\"MenuButton.bmp\"\n"
         "    POS-W-H=(0,0,200,50)\n"
         "  }\n"
         "  FRAME=1  // state 1\n"
         "  {\n"
         "    SURFACE=\"MenuButton.bmp\"\n"
         "    POS-W-H=(0,0,200,50)\n"
         "  }\n"
         "  FRAME=2  // state 2\n"
         "  {\n"
         "    SURFACE=\"MenuButton.bmp\"\n"
         "    POS-W-H=(0,0,200,50)\n"
         "  }\n"
         "  FRAME=3  // state 3\n"
         "  {\n"
         "    SURFACE=\"MenuButton.bmp\"\n"
         "    POS-W-H=(0,0,200,50)\n"
         "  }\n"
         "}\n"
         "LAYER=\"NORMAL\"\n"
         "{\n"
         "  NAME=\"Base\"\n"
         "  PAGE\n"
         "  {\n"
         "    NAME=\"Main Menu\"\n"
         "    POS-W-H=(0,0,800,600)\n"
         "    SURFACE=\"MenuBack.bmp\"\n"
         "    ENTERTARGET=\"Start\"\n"
         "    ESCTARGET=\"Quit\"\n"
         "    GIZMO=\"Generic_Button_Normal\"\n"
         "    {\n"
         "      NAME=\"Start\"\n"
         "      POSITION=(300,250)\n"
         "      ATTRIBUTESET=\"Red Button\"\n"
         "      CAPTION1=\"Start\"\n"
         "      TOOLTIP=\"Begin a session\"\n"
         "      ACTIONS=\"RELEASE\"\n"
         "      {\n"
         "        DO_PAGE=\"Second\"\n"
         "      }\n"
         "    }\n"
         "    GIZMO=\"Generic_Button_Normal\"\n"
         "    {\n"
         "      NAME=\"Quit\"\n"
         "      POSITION=(300,350)\n"
         "      ATTRIBUTESET=\"Red Button\"\n"
         "      CAPTION1=\"Quit\"\n"
         "      ACTIONS=\"RELEASE\"\n"
         "      {\n"
         "        EXIT_GAME\n"
         "      }\n"
         "    }\n"
         "    GIZMO=\"Generic_Text_Align_Center\"\n"
         "    {\n"
         "      NAME=\"Title\"\n"
         "      POS-W-H=(200,100,400,40)\n"
         "      ATTRIBUTESET=\"Red Button\"\n"
         "      CAPTION1=\"Sample menu\"\n"
         "    }\n"
         "  }\n"
         "  PAGE\n"
         "  {\n"
         "    NAME=\"Second\"\n"
         "    POS-W-H=(0,0,800,600)\n"
         "    SURFACE=\"MenuBack.bmp\"\n"
         "    ESCTARGET=\"Back\"\n"
         "    GIZMO=\"Generic_Button_Normal\"\n"
         "    {\n"
         "      NAME=\"Back\"\n"
         "      POSITION=(300,450)\n"
         "      ATTRIBUTESET=\"Red Button\"\n"
         "      CAPTION1=\"Back\"\n"
         "      ACTIONS=\"RELEASE\"\n"
         "      {\n"
         "        DO_LAST_PAGE\n"
         "      }\n"
         "    }\n"
         "  }\n"
         "}\n"
         "SYSTEMFONT=\"Main\"\n"
         "DOPAGE\n";
}

// Writes the two pictures and then sample.mnu. An empty dir means the current folder; the folder
// is not created here, so it must exist. After a failure the files already written stay in place.
bool WriteSampleMenu(const std::string &dir) {
  const std::string base = dir.empty() ? std::string() : dir + "/";
  struct {
    std::string file;
    std::vector<unsigned char> bytes;
  } files[] = {{"MenuBack.bmp", PlainBmp(800, 600, 0x224466)}, {"MenuButton.bmp", PlainBmp(200, 50, 0xCC3333)}};
  const std::string menu = SampleMenuText();
  for (auto &f : files) {
    // A picture that could not be made is treated like a file that could not be opened, so no
    // empty file is created for it.
    FILE *out = f.bytes.empty() ? nullptr : fopen((base + f.file).c_str(), "wb");
    const bool ok = out && fwrite(f.bytes.data(), 1, f.bytes.size(), out) == f.bytes.size();
    // The file is closed even after a short write, because fclose is tested before ok. Its result
    // counts too, since buffered data may fail to reach the disk only at that point.
    if (!out || fclose(out) != 0 || !ok) {
      fprintf(stderr, "zektool: cannot write %s%s\n", base.c_str(), f.file.c_str());
      return false;
    }
  }
  // Opened in binary mode, so the text keeps its plain newlines on Windows as well.
  FILE *out = fopen((base + "sample.mnu").c_str(), "wb");
  const bool ok = out && fwrite(menu.data(), 1, menu.size(), out) == menu.size();
  if (!out || fclose(out) != 0 || !ok) {
    fprintf(stderr, "zektool: cannot write %ssample.mnu\n", base.c_str());
    return false;
  }
  return true;
}

}  // namespace zekgen

// The HUD's drawn pictures: the start gantry lights one lamp more each second and all four
// green at the start, the dial panel puts faces under the needles' hubs and panels behind the
// texts and leaves the road clear, and the number font's icon cells hold pictures (a warning
// in its own colour) while its digits stay letters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/imagefile.h"
#include "tools/zektool/genhudart.h"
#include "tools/zektool/genstex.h"
#include "tools/zektool/genui.h"

namespace {

struct HudArtRgba {
  int a, r, g, b;
};
HudArtRgba HudArtAt(const std::vector<uint32_t> &px, int w, int x, int y) {
  const uint32_t p = px[(size_t)y * w + x];
  return {(int)(p >> 24), (int)(p >> 16 & 255), (int)(p >> 8 & 255), (int)(p & 255)};
}

TEST(HudArt, StartGantryLampsByTheSecond) {
  const int side = 256;  // the picture covers 512 x 512 of the screen space: lamp k at (44 + 56k, 54)
  for (int n = 1; n <= 5; n++) {
    const std::string file = n == 5 ? "STARTGO.DDS" : "START" + std::to_string(n) + ".DDS";
    SCOPED_TRACE(file);
    const std::vector<uint32_t> px = zekgen::HudPicture(file.c_str(), side, side);
    ASSERT_EQ(px.size(), (size_t)side * side);
    const int lit = n == 5 ? 0 : zekgen::StartLampsLit(n);
    for (int k = 0; k < 4; k++) {
      const HudArtRgba lamp = HudArtAt(px, side, 44 + 56 * k + 8, 54 + 8);  // beside the highlight
      EXPECT_EQ(lamp.a, 255) << "lamp " << k;
      const bool red = lamp.r > 180 && lamp.g < 80, green = lamp.g > 150 && lamp.r < 80;
      EXPECT_EQ(red, k < lit) << "lamp " << k;
      EXPECT_EQ(green, n == 5) << "lamp " << k;
    }
    // Below the housing the race shows through.
    EXPECT_EQ(HudArtAt(px, side, 128, 200).a, 0);
  }
  EXPECT_EQ(zekgen::StartLampsLit(4), 1) << "the countdown's first picture";
  EXPECT_EQ(zekgen::StartLampsLit(1), 4);
  EXPECT_EQ(zekgen::StartLampsLit(0), 0);
}

TEST(HudArt, DialPanelFacesUnderTheHubsPanelsUnderTheTexts) {
  const int w = 512, h = 512;  // stretched over 1280 x 1024
  const std::vector<uint32_t> px = zekgen::HudPicture("DIALHUD.DDS", w, h);
  ASSERT_EQ(px.size(), (size_t)w * h);
  auto screen = [&](int x, int y) { return HudArtAt(px, w, x * w / 1280, y * h / 1024); };
  // A dark face a little way out from each hub of the full HUD's three needles.
  for (auto hub : {std::pair<int, int>{132, 894}, {1118, 865}, {318, 966}}) {
    const HudArtRgba face = screen(hub.first + 12, hub.second);
    EXPECT_GT(face.a, 200) << hub.first;
    EXPECT_LT(face.r + face.g + face.b, 200) << hub.first;
  }
  // Light panels under the position and the lap times (the texts are dark blue).
  for (auto text : {std::pair<int, int>{60, 45}, {1180, 50}}) {
    const HudArtRgba panel = screen(text.first, text.second);
    EXPECT_GT(panel.a, 180) << text.first;
    EXPECT_GT(panel.r + panel.g + panel.b, 600) << text.first;
  }
  EXPECT_EQ(screen(640, 512).a, 0) << "the middle of the screen stays clear";
  // The needle points from the hub: its tip half is red, its tail half clear.
  const std::vector<uint32_t> needle = zekgen::HudPicture("HUDNEED.DDS", 8, 64);
  ASSERT_EQ(needle.size(), 8u * 64u);
  EXPECT_GT(HudArtAt(needle, 8, 4, 10).r, 200);
  EXPECT_EQ(HudArtAt(needle, 8, 4, 56).a, 0);
  EXPECT_TRUE(zekgen::HudPicture("PITBOARD.DDS", 32, 64).empty()) << "a plain picture stays the table's";
}

// The icon cells of the exported number font; the font image read back from the generated TGA.
TEST(HudArt, NumberFontCellsHoldIcons) {
  const zekgen::UiAsset *font = nullptr;
  for (const zekgen::UiAsset &a : zekgen::UiAssets())
    if (std::string(a.file) == "fnthmotl.TGA") font = &a;
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->kind, zekgen::UI_ASSET_HUD_ICON_FONT);
  std::vector<unsigned char> bytes;
  std::string error;
  ASSERT_TRUE(zekgen::MakeUiAsset(*font, testing::TempDir(), bytes, error)) << error;
  std::vector<uint8_t> storage;
  ImageView v;
  ASSERT_EQ(ReadImageLevel(bytes.data(), bytes.size(), 0, 0, &storage, &v), IMAGE_OK);
  ASSERT_EQ(v.width, v.height);
  const int m = (v.width - 11) / 10;
  ASSERT_EQ(v.width, 10 * m + 11);
  auto pixel = [&](int x, int y) {
    uint32_t p;
    memcpy(&p, v.pixels + (size_t)y * (size_t)v.pitch + (size_t)x * 4, 4);
    return p;
  };
  const uint32_t back = pixel(v.width - 2, v.height - 2);
  // Counts of a cell's ink pixels: all, red ones (a warning) and middling grey ones.
  struct Ink {
    int all = 0, red = 0;
  };
  auto cell = [&](char c) {
    Ink ink;
    const int i = (unsigned char)c - 32, x0 = 1 + (i % 10) * (m + 1), y0 = 1 + (i / 10) * (m + 1);
    for (int y = 0; y < m; y++)
      for (int x = 0; x < m; x++) {
        const uint32_t p = pixel(x0 + x, y0 + y);
        if (p == back || (p >> 24) < 128) continue;
        ink.all++;
        if ((p >> 16 & 255) > 200 && (p >> 8 & 255) < 90) ink.red++;
      }
    return ink;
  };
  for (const char *c = zekgen::kHudIconChars; *c; c++) EXPECT_GT(cell(*c).all, m) << "icon " << *c;
  // Overheating and the lit shift light are red; their quiet pictures are not.
  EXPECT_GT(cell('J').red, m / 2);
  EXPECT_EQ(cell('H').red, 0);
  EXPECT_GT(cell('E').red, m / 2);
  EXPECT_EQ(cell('D').red, 0);
  // The digits stay the face's letters: white ink, no colour.
  EXPECT_GT(cell('0').all, m / 2);
  EXPECT_EQ(cell('0').red, 0);
}

}  // namespace

// The spray's puff: the colour everywhere, opaque as the colour says at the middle, fading
// outwards without a step to nothing at the rim and beyond it in the corners, so overlapping
// puffs blend into a mist instead of showing squares.
TEST(SprayPuff, SoftRoundAlphaOfOneColour) {
  const int side = 32;
  const std::vector<uint32_t> px = zekgen::SoftPuff(0x90D0D8E0u, side, side);
  ASSERT_EQ(px.size(), (size_t)side * side);
  for (uint32_t p : px) ASSERT_EQ(p & 0xFFFFFFu, 0xD0D8E0u);
  EXPECT_GE(HudArtAt(px, side, 15, 15).a, 0x88);
  for (int c : {0, side - 1}) {
    EXPECT_EQ(HudArtAt(px, side, c, c).a, 0) << "corner";
    EXPECT_EQ(HudArtAt(px, side, c, side - 1 - c).a, 0) << "corner";
  }
  EXPECT_LE(HudArtAt(px, side, 0, 15).a, 2) << "the rim's middle";
  // Along a radius the alpha only falls, and never by much from one pixel to the next.
  for (int x = 16; x < side; x++) {
    const int before = HudArtAt(px, side, x - 1, 16).a, here = HudArtAt(px, side, x, 16).a;
    EXPECT_LE(here, before) << x;
    EXPECT_LE(before - here, 0x90 / 6) << x;
  }
  // Round, not square: a point on the diagonal is fainter than one as far out on an axis.
  EXPECT_LT(HudArtAt(px, side, 16 + 10, 16 + 10).a, HudArtAt(px, side, 16 + 14, 16).a);
  EXPECT_TRUE(zekgen::SoftPuff(0x90D0D8E0u, 0, 8).empty());
}

// The overlays' glyph font (the caption's grid place, the title's rule, the gap's markers and
// the broadcast banner): its painted cells hold those pictures and advance by the whole cell,
// where the face's own characters carry a width marker.
TEST(HudArt, OverlayGlyphFontHoldsPlacesRuleMarkerAndBanner) {
  const zekgen::UiAsset *font = nullptr;
  for (const zekgen::UiAsset &a : zekgen::UiAssets())
    if (std::string(a.file) == "FTingame01.TGA") font = &a;
  ASSERT_NE(font, nullptr);
  std::vector<unsigned char> bytes;
  std::string error;
  ASSERT_TRUE(zekgen::MakeUiAsset(*font, testing::TempDir(), bytes, error)) << error;
  std::vector<uint8_t> storage;
  ImageView v;
  ASSERT_EQ(ReadImageLevel(bytes.data(), bytes.size(), 0, 0, &storage, &v), IMAGE_OK);
  const int m = (v.width - 11) / 10;
  ASSERT_EQ(v.width, 10 * m + 11);
  auto pixel = [&](int x, int y) {
    uint32_t p;
    memcpy(&p, v.pixels + (size_t)y * (size_t)v.pitch + (size_t)x * 4, 4);
    return p;
  };
  const uint32_t grid = pixel(v.width - 1, v.height - 2), back = pixel(v.width - 2, v.height - 2),
                 marker = pixel(v.width - 3, v.height - 2);
  auto at = [&](char c, int x, int y) {
    const int i = (unsigned char)c - 32;
    return pixel(1 + (i % 10) * (m + 1) + x, 1 + (i / 10) * (m + 1) + y);
  };
  auto isInk = [&](uint32_t p) { return p != grid && p != back && p != marker; };
  struct Cell {
    int ink = 0, markers = 0, gold = 0, first = -1, last = -1;
  };
  auto cell = [&](char c) {
    Cell k;
    for (int y = 0; y < m; y++)
      for (int x = 0; x < m; x++) {
        const uint32_t p = at(c, x, y);
        if (p == marker) k.markers++;
        if (!isInk(p)) continue;
        k.ink++;
        if (k.first < 0 || x < k.first) k.first = x;
        if (x > k.last) k.last = x;
        if ((p >> 16 & 255) > 180 && (p >> 8 & 255) > 130 && (p & 255) < 80) k.gold++;
      }
    return k;
  };
  EXPECT_GT(cell('A').markers, 0) << "a letter of the face keeps its width";
  for (int place = 1; place <= 25; place++) {
    const Cell k = cell((char)('!' + place - 1));
    EXPECT_GT(k.ink, m / 2) << place;
    EXPECT_EQ(k.markers, 0) << place;
  }
  const Cell one = cell('!'), twelve = cell(','), twentyFive = cell('9');
  EXPECT_GT(twelve.last - twelve.first, one.last - one.first) << "two digits are wider than one";
  EXPECT_LT(twentyFive.last, m) << "squeezed into the cell";
  // The rule runs from edge to edge; the marker is round.
  for (int x = 0; x < m; x++) EXPECT_TRUE(isInk(at('k', x, m / 2))) << x;
  EXPECT_EQ(cell('k').markers, 0);
  EXPECT_TRUE(isInk(at('E', m / 2, m / 2)));
  EXPECT_FALSE(isInk(at('E', 0, 0)));
  EXPECT_FALSE(isInk(at('E', m - 1, m - 1)));
  // The divider runs from top to bottom; the flag is a chequer; the gap's line runs through
  // its eight cells.
  for (int y = 0; y < m; y++) EXPECT_TRUE(isInk(at('h', m / 2, y))) << y;
  int light = 0, dark = 0;
  for (int y = 0; y < m; y++)
    for (int x = 0; x < m; x++) {
      const uint32_t p = at('y', x, y);
      if (!isInk(p)) continue;
      ((p & 255) > 200 ? light : dark)++;
    }
  EXPECT_GT(light, m);
  EXPECT_GT(dark, m);
  for (int c = 'z'; c < 'z' + 8; c++) {
    EXPECT_TRUE(isInk(at((char)c, 0, m / 2))) << c;
    EXPECT_EQ(cell((char)c).markers, 0) << c;
  }
  // The banner: gold through every cell, letters on it but for its space.
  for (int i = 0; zekgen::kOverlayBanner[i]; i++) {
    const Cell k = cell((char)('p' + i));
    EXPECT_GT(k.gold, m * m / 3) << i;
    EXPECT_EQ(k.markers, 0) << i;
    if (zekgen::kOverlayBanner[i] != ' ') {
      EXPECT_LT(k.gold, k.ink) << "letters on the band " << i;
    }
  }
}

// The lens flare's rings: a soft ring, brightest on its circle, clear at the centre and corners.
TEST(FlareRing, SoftRingOfOneColour) {
  const int side = 64;
  const std::vector<uint32_t> px = zekgen::SoftRing(0x60FFD080u, side, side);
  ASSERT_EQ(px.size(), (size_t)side * side);
  for (uint32_t p : px) ASSERT_EQ(p & 0xFFFFFFu, 0xFFD080u);
  EXPECT_EQ(HudArtAt(px, side, 32, 32).a, 0) << "the centre";
  EXPECT_EQ(HudArtAt(px, side, 0, 0).a, 0) << "a corner";
  // On the circle (three quarters of the half side out) the alpha is the colour's own.
  EXPECT_GE(HudArtAt(px, side, 32 + 24, 32).a, 0x58);
  EXPECT_GE(HudArtAt(px, side, 32, 32 - 24).a, 0x58);
  // Halfway between centre and circle it is clear, and clear again at the rim.
  EXPECT_EQ(HudArtAt(px, side, 32 + 8, 32).a, 0);
  EXPECT_LE(HudArtAt(px, side, side - 1, 32).a, 0x10);
  EXPECT_TRUE(zekgen::SoftRing(0x60FFD080u, 0, 8).empty());
}

// The particles of smoke, dust and spray are soft round puffs: opaque-ish in the middle, fading
// to nothing before the picture's edge, so a particle never shows its square.
namespace {
TEST(StexPuff, SmokeDustAndSprayAreRoundPuffs) {
  for (const char *file : {"SMOKE.TGA", "BLACKSMOKE.TGA", "DUST.TGA", "SPRAY.TGA"}) {
    SCOPED_TRACE(file);
    const zekgen::StexAsset *asset = nullptr;
    for (const zekgen::StexAsset &a : zekgen::StexAssets())
      if (std::string(a.file) == file) asset = &a;
    ASSERT_NE(asset, nullptr);
    const std::vector<unsigned char> bytes = zekgen::MakeStexAsset(*asset);
    std::vector<uint8_t> storage;
    ImageView v;
    ASSERT_EQ(ReadImageLevel(bytes.data(), bytes.size(), 0, 0, &storage, &v), IMAGE_OK);
    auto alpha = [&](int x, int y) { return (int)v.pixels[(size_t)y * (size_t)v.pitch + (size_t)x * 4 + 3]; };
    const int cx = v.width / 2, cy = v.height / 2;
    EXPECT_GE(alpha(cx, cy), 100) << "the middle is thick";
    for (int corner = 0; corner < 4; corner++) {
      const int x = corner & 1 ? v.width - 1 : 0, y = corner & 2 ? v.height - 1 : 0;
      EXPECT_EQ(alpha(x, y), 0) << "corner " << corner;
    }
    EXPECT_LE(alpha(0, cy), 2) << "the rim";
    EXPECT_GT(alpha(cx / 2, cy), 0);
    EXPECT_LT(alpha(cx / 2, cy), alpha(cx, cy)) << "it thins towards the rim";
  }
}
}  // namespace

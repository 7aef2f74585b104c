/*
 * Builds the sample's two texture archives from one table of small pictures. GenerateStex walks
 * the table once per archive, turns each matching row into file bytes with MakeStexAsset and hands
 * the collected items to WriteMasFile. MakeStexAsset first picks the pixels (a soft puff, a soft
 * ring, a drawn HUD picture or a flat bordered rectangle) and then the encoder, both by the row's
 * kind. Pixels travel as 0xAARRGGBB words, and an empty byte vector is how a failed picture
 * reaches GenerateStex, which stops at the first one.
 */
#include "tools/zektool/genstex.h"

#include <cmath>
#include <cstdio>

#include "engine/masfile.h"
#include "engine/scene/imageconvert.h"
#include "engine/scene/imagefile.h"
#include "platform/sys_gfx.h"
#include "tools/zektool/genhudart.h"
#include "tools/zektool/gentext.h"
#include "tools/zektool/genui.h"

namespace zekgen {

const char kStexTeamsPath[] = "GameData/Teams/STEX.ZEK";
const char kStexSeasonPath[] = "GameData/stex.ZEK";

// The table is built at the first call and kept for the whole run, so references to it stay valid.
// A row's name does more than label the archive item: MakeStexAsset passes it to HudPicture, whose
// answer decides whether a DDS or plain TGA row falls back to its flat colour.
const std::vector<StexAsset> &StexAssets() {
  static const std::vector<StexAsset> table = {
      // The TV overlays and the dial panels. The start lights, the dial panels and the needle
      // are drawn pictures (genhudart); the full-screen frames are clear (border too), so the
      // race shows through them as through the real frames' open middles.
      {STEX_TEAMS, "START1.DDS", STEX_DDS, 0xFFE02020, 256, 256},
      {STEX_TEAMS, "START2.DDS", STEX_DDS, 0xFFE08020, 256, 256},
      {STEX_TEAMS, "START3.DDS", STEX_DDS, 0xFFE0E020, 256, 256},
      {STEX_TEAMS, "START4.DDS", STEX_DDS, 0xFF2060E0, 256, 256},
      {STEX_TEAMS, "STARTGO.DDS", STEX_DDS, 0xFF20C040, 256, 256},
      {STEX_TEAMS, "POSTRACE.DDS", STEX_DDS, 0xFF8040C0, 64, 32},
      {STEX_TEAMS, "MOTECHUD.DDS", STEX_DDS, 0x00000000, 64, 64},
      {STEX_TEAMS, "DIALHUD.DDS", STEX_DDS, 0x00000000, 512, 512},
      {STEX_TEAMS, "DIALHUDMIN.DDS", STEX_DDS, 0x00000000, 256, 256},
      {STEX_TEAMS, "PITMENU.DDS", STEX_DDS, 0x00000000, 64, 64},
      {STEX_TEAMS, "PITBOARD.DDS", STEX_DDS, 0xFF101010, 32, 64},
      {STEX_TEAMS, "ESCMENU.DDS", STEX_DDS, 0x00000000, 64, 64},
      {STEX_TEAMS, "REPLAY.DDS", STEX_DDS, 0xC0200000, 64, 16},
      {STEX_TEAMS, "HUDNEED.DDS", STEX_DDS, 0xFFFF3030, 8, 64},
      // The corner-warning and pit-exit signs.
      {STEX_TEAMS, "CORNER_L1.TGA", STEX_TGA, 0xFFF0F0F0, 32, 32},
      {STEX_TEAMS, "CORNER_L2.TGA", STEX_TGA, 0xFFF0E0E0, 32, 32},
      {STEX_TEAMS, "CORNER_L3.TGA", STEX_TGA, 0xFFF0D0D0, 32, 32},
      {STEX_TEAMS, "CORNER_L4.TGA", STEX_TGA, 0xFFF0C0C0, 32, 32},
      {STEX_TEAMS, "CORNER_L5.TGA", STEX_TGA, 0xFFF0B0B0, 32, 32},
      {STEX_TEAMS, "CORNER_L6.TGA", STEX_TGA, 0xFFF0A0A0, 32, 32},
      {STEX_TEAMS, "CORNER_R1.TGA", STEX_TGA, 0xFFE0E0F0, 32, 32},
      {STEX_TEAMS, "CORNER_R2.TGA", STEX_TGA, 0xFFD0D0F0, 32, 32},
      {STEX_TEAMS, "CORNER_R3.TGA", STEX_TGA, 0xFFC0C0F0, 32, 32},
      {STEX_TEAMS, "CORNER_R4.TGA", STEX_TGA, 0xFFB0B0F0, 32, 32},
      {STEX_TEAMS, "CORNER_R5.TGA", STEX_TGA, 0xFFA0A0F0, 32, 32},
      {STEX_TEAMS, "CORNER_R6.TGA", STEX_TGA, 0xFF9090F0, 32, 32},
      {STEX_TEAMS, "CORNER_LR1.TGA", STEX_TGA, 0xFFE0F0E0, 32, 32},
      {STEX_TEAMS, "CORNER_LR2.TGA", STEX_TGA, 0xFFD0F0D0, 32, 32},
      {STEX_TEAMS, "CORNER_LR3.TGA", STEX_TGA, 0xFFC0F0C0, 32, 32},
      {STEX_TEAMS, "CORNER_RL1.TGA", STEX_TGA, 0xFFF0F0E0, 32, 32},
      {STEX_TEAMS, "CORNER_RL2.TGA", STEX_TGA, 0xFFF0F0D0, 32, 32},
      {STEX_TEAMS, "CORNER_RL3.TGA", STEX_TGA, 0xFFF0F0C0, 32, 32},
      {STEX_TEAMS, "PITEXIT_LEFT.TGA", STEX_TGA, 0xFF00A0A0, 32, 32},
      {STEX_TEAMS, "PITEXIT_RIGHT.TGA", STEX_TGA, 0xFFA000A0, 32, 32},
      // The particle effects' textures.
      {STEX_TEAMS, "SMOKE.TGA", STEX_TGA_PUFF, 0x90E0E0E0, 32, 32},
      {STEX_TEAMS, "BLACKSMOKE.TGA", STEX_TGA_PUFF, 0x90202020, 32, 32},
      {STEX_TEAMS, "DUST.TGA", STEX_TGA_PUFF, 0x90A08050, 32, 32},
      {STEX_TEAMS, "SPRAY.TGA", STEX_TGA_PUFF, 0x90D0D8E0, 32, 32},
      {STEX_TEAMS, "SKIDMARK.TGA", STEX_TGA, 0xC0101010, 16, 16},
      {STEX_TEAMS, "WALLSKID.TGA", STEX_TGA, 0xC0303030, 16, 16},
      {STEX_TEAMS, "SPARK.TGA", STEX_TGA, 0xFFFFC040, 8, 8},
      {STEX_TEAMS, "FLAME.TGA", STEX_TGA, 0xFFFF8020, 16, 16},
      {STEX_TEAMS, "RAIN.TGA", STEX_TGA, 0x80C0D0FF, 8, 8},
      {STEX_TEAMS, "SHARD.TGA", STEX_TGA, 0xC0B0E0F0, 8, 8},
      {STEX_TEAMS, "RACELINE.TGA", STEX_TGA, 0xFFFFFFFF, 8, 8},
      // The sun's lens flare: a warm glow and three rings.
      {STEX_TEAMS, "FLAREGLOW.TGA", STEX_TGA_PUFF, 0xC0FFF0C0, 64, 64},
      {STEX_TEAMS, "FLARERING1.TGA", STEX_TGA_RING, 0x60FFD080, 64, 64},
      {STEX_TEAMS, "FLARERING2.TGA", STEX_TGA_RING, 0x4080C0FF, 64, 64},
      {STEX_TEAMS, "FLARERING3.TGA", STEX_TGA_PUFF, 0x50C0FFA0, 64, 64},
      // The HUD's icons.
      {STEX_SEASON, "VehicleDisplay.bmp", STEX_BMP, 0xFF404040, 32, 32},
      {STEX_SEASON, "NetProblem.bmp", STEX_BMP, 0xFFC02020, 32, 32},
      {STEX_SEASON, "NextTrack.bmp", STEX_BMP, 0xFF20C020, 32, 32},
      {STEX_SEASON, "NextSession.bmp", STEX_BMP, 0xFF2020C0, 32, 32},
  };
  return table;
}

// Every pixel starts as the colour with zero alpha, so the loop can OR its own alpha into the
// cleared top byte. The clear corners keep the colour too, which leaves filtering at the rim no
// other colour to mix in. A width or height of zero or less gives an empty vector.
std::vector<uint32_t> SoftPuff(uint32_t colour, int width, int height) {
  std::vector<uint32_t> px((size_t)(width > 0 ? width : 0) * (size_t)(height > 0 ? height : 0), colour & 0x00FFFFFFu);
  const double peak = (double)(colour >> 24);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      // Pixel centres against the circle that touches the picture's edges; the square of the
      // falloff keeps the rim soft.
      const double dx = (x + 0.5) / width * 2.0 - 1.0, dy = (y + 0.5) / height * 2.0 - 1.0;
      const double r2 = dx * dx + dy * dy;
      // Where r2 is 0.5, f is 0.25 and a peak of 0x90 (144) gives alpha 36. In a 32 x 32 picture
      // the four middle pixels have r2 near 0.002 and get 143, since no pixel centre lies exactly
      // in the middle of an even size.
      const double f = r2 < 1.0 ? (1.0 - r2) * (1.0 - r2) : 0.0;
      const uint32_t a = (uint32_t)(peak * f + 0.5);
      px[(size_t)y * width + x] |= a << 24;
    }
  return px;
}

// Works as SoftPuff does, but the falloff runs from a circle of radius 0.75 instead of from the
// centre. With a half-thickness of 0.2, alpha can rise above zero only between 0.55 and 0.95 of
// the way to the rim.
std::vector<uint32_t> SoftRing(uint32_t colour, int width, int height) {
  std::vector<uint32_t> px((size_t)(width > 0 ? width : 0) * (size_t)(height > 0 ? height : 0), colour & 0x00FFFFFFu);
  const double peak = (double)(colour >> 24);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const double dx = (x + 0.5) / width * 2.0 - 1.0, dy = (y + 0.5) / height * 2.0 - 1.0;
      // Distance from the ring's circle in parts of its half-thickness.
      const double d = (std::sqrt(dx * dx + dy * dy) - 0.75) / 0.2;
      // Squaring d makes the inner and outer sides fade alike. At distance 0.85, d is 0.5 and f is
      // 0.5625, so a peak of 0x60 (96) gives alpha 54.
      const double f = d * d < 1.0 ? (1.0 - d * d) * (1.0 - d * d) : 0.0;
      px[(size_t)y * width + x] |= (uint32_t)(peak * f + 0.5) << 24;
    }
  return px;
}

std::vector<unsigned char> MakeStexAsset(const StexAsset &asset) {
  const int w = asset.width, h = asset.height;
  // The XOR leaves the alpha byte alone: 0xFFE02020 gets the border 0xFF1FDFDF, while a fully
  // clear colour gets a border that is just as clear.
  const uint32_t border = asset.colour ^ 0x00FFFFFFu;
  std::vector<uint32_t> px = asset.kind == STEX_TGA_PUFF   ? SoftPuff(asset.colour, w, h)
                            : asset.kind == STEX_TGA_RING ? SoftRing(asset.colour, w, h)
                                                          : HudPicture(asset.file, w, h);
  // An empty result from HudPicture means there is no drawing for this name, so the flat picture
  // is made instead.
  const bool drawn = !px.empty();
  if (!drawn) {
    px.assign((size_t)w * (size_t)h, asset.colour);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (x == 0 || y == 0 || x == w - 1 || y == h - 1) px[(size_t)y * w + x] = border;
  }
  // A BMP comes from the colour alone, without its alpha; the pixels above don't enter it.
  if (asset.kind == STEX_BMP) return PlainBmp(w, h, asset.colour & 0xFFFFFFu);
  // The view only points into px, so px must stay alive and unresized until the encoding is done.
  ImageView view = {reinterpret_cast<uint8_t *>(px.data()), w * 4, w, h, SYS_GFX_A8R8G8B8};
  std::vector<uint8_t> bytes;
  // DXT5 stores blocks of 4 x 4 pixels, hence the test on both sizes; other sizes go on to the
  // uncompressed path. A 256 x 256 picture takes 65536 bytes this way instead of 262144.
  if (drawn && asset.kind == STEX_DDS && w % 4 == 0 && h % 4 == 0) {
    // The drawn pictures are large: kept as DXT5 blocks (soft alpha edges survive them).
    std::vector<uint8_t> blocks((size_t)DeviceRowBytes(SYS_GFX_DXT5, w) * (size_t)DeviceRowCount(SYS_GFX_DXT5, h));
    const ImageView packed = {blocks.data(), DeviceRowBytes(SYS_GFX_DXT5, w), w, h, SYS_GFX_DXT5};
    if (ConvertImage(view, nullptr, packed, nullptr, IMAGE_FILTER_POINT, 0) != 0 || !EncodeDdsImage(&bytes, &packed, 1, false))
      bytes.clear();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
  }
  const bool ok = asset.kind == STEX_DDS ? EncodeDdsImage(&bytes, &view, 1, false) : EncodeTgaImage(&bytes, view, 32, false);
  if (!ok) bytes.clear();
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// Making "GameData/Teams" also makes its parent "GameData", where the second archive goes. A
// failure on the second archive leaves the first one already written.
bool GenerateStex(const std::string &outDir) {
  if (!MakeOutFolder(outDir, "GameData/Teams")) {
    fprintf(stderr, "zektool: cannot make %s\n", OutPath(outDir, "GameData/Teams").c_str());
    return false;
  }
  const std::vector<StexAsset> &table = StexAssets();
  // Sized once and never grown: the archive items hold raw pointers into these vectors, which must
  // stay put until WriteMasFile has run.
  std::vector<std::vector<unsigned char>> files(table.size());
  // The loop relies on the enum values being consecutive. Another archive would need a new upper
  // bound here and its own path in the choice below.
  for (int archive = STEX_TEAMS; archive <= STEX_SEASON; archive++) {
    std::vector<MasPackItem> items;
    for (size_t i = 0; i < table.size(); i++) {
      if (table[i].archive != archive) continue;
      files[i] = MakeStexAsset(table[i]);
      // All pictures of an archive are made before it is written, so one that fails stops the run
      // before that archive is touched.
      if (files[i].empty()) {
        fprintf(stderr, "zektool: cannot make %s\n", table[i].file);
        return false;
      }
      items.push_back({table[i].file, files[i].data(), (uint32_t)files[i].size()});
    }
    const std::string path = OutPath(outDir, archive == STEX_TEAMS ? kStexTeamsPath : kStexSeasonPath);
    if (WriteMasFile(path.c_str(), items.data(), (int)items.size(), false) != 0) {
      fprintf(stderr, "zektool: cannot write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace zekgen

// The GUI's sample assets: one table of entries packed once, in table order, into
// "UIData\UIASSETS.ZEK". Fonts are DejaVu faces exported as bitmap font images and written as
// TGA; plain pictures are single-colour BMPs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zekgen {

enum UiAssetKind { UI_ASSET_FONT, UI_ASSET_PLAIN_BMP };

struct UiAsset {
  const char *file;  // the name in the archive
  UiAssetKind kind;
  const char *face;  // fonts: the system face
  int size;          // fonts: pixel height
  uint32_t colour;   // plain pictures: 0xRRGGBB
  int width, height; // plain pictures
};

// The table (later GUI content adds its rows here).
const std::vector<UiAsset> &UiAssets();

// One asset's file bytes; false with a message in `error`.
bool MakeUiAsset(const UiAsset &asset, const std::string &workDir, std::vector<unsigned char> &bytes,
                 std::string &error);
// A plain 24-bit BMP of one colour.
std::vector<unsigned char> PlainBmp(int width, int height, uint32_t rgb);

// Writes OUTDIR/UIData/UIASSETS.ZEK. False with a message on standard error.
bool GenerateUi(const std::string &outDir);

}  // namespace zekgen

// The sample's two texture archives: "GameData\Teams\STEX.ZEK" (overlay pictures, corner and
// pit-exit signs, and the effects' textures as they come) and "GameData\stex.ZEK" (the HUD's
// four icons). One table; each archive takes its rows in table order. The start lights, the dial
// panels and the needle are drawn (genhudart.h); a soft particle is a round puff; every other
// picture is a flat colour with a one-pixel border, so a picture that shows is told from its
// neighbours.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zekgen {

enum StexArchive { STEX_TEAMS = 0, STEX_SEASON = 1 };
// STEX_TGA_PUFF: a TGA of a round puff of the colour whose alpha falls from the colour's own at
// the centre to nothing at the rim, so overlapping particles blend into a mist, not a stack of
// squares. STEX_TGA_RING: a soft ring of the colour (the lens flare's rings).
enum StexKind { STEX_DDS, STEX_TGA, STEX_BMP, STEX_TGA_PUFF, STEX_TGA_RING };

struct StexAsset {
  StexArchive archive;
  const char *file;
  StexKind kind;
  uint32_t colour;  // 0xAARRGGBB of a flat picture's inside; the border is its inverse
  int width, height;
};

const std::vector<StexAsset> &StexAssets();
// The pixels of a soft puff of COLOUR (0xAARRGGBB), WIDTH x HEIGHT, rows top down.
std::vector<uint32_t> SoftPuff(uint32_t colour, int width, int height);
// The pixels of a soft ring of COLOUR: the colour's own alpha on a circle at three quarters of
// the way to the rim, falling to nothing inside and outside it.
std::vector<uint32_t> SoftRing(uint32_t colour, int width, int height);
// The file bytes of one row.
std::vector<unsigned char> MakeStexAsset(const StexAsset &asset);
// The archive paths below OUTDIR.
extern const char kStexTeamsPath[];
extern const char kStexSeasonPath[];
// Writes both archives. False with a message on standard error.
bool GenerateStex(const std::string &outDir);

}  // namespace zekgen

// Image files: the DDS, BMP and TGA readers (headers checked against the data before any pixel
// is touched), the DDS and TGA writers, and the BMP and PNG writers of screen grabs. Pixels are
// described by ImageView (engine/scene/imageconvert.h). Files are outside input: a reader never
// trusts a field the data does not bear out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/scene/imageconvert.h"

// Largest side of an image a reader accepts.
enum { IMAGE_MAX_SIDE = 16384 };

enum {
  IMAGE_TYPE_NONE = 0,
  IMAGE_TYPE_DDS = 1,
  IMAGE_TYPE_BMP = 2,
  IMAGE_TYPE_TGA = 3,
};

// Results of the readers.
enum {
  IMAGE_OK = 0,
  IMAGE_ERROR_READ = -1,      // unknown type, a field out of range, pixels past the end of the data
  IMAGE_ERROR_DDS_SIZE = -2,  // a DDS file longer than its header and levels add up to
};

// The messages the renderer records for the two errors.
extern const char kImageReadError[];  // "Error reading image file info"
extern const char kDdsSizeError[];    // "DDS file size error for file"

// What an image file holds.
struct ImageInfo {
  int type;        // IMAGE_TYPE_*
  int width, height;
  // Engine pixel format: DDS 3 (A4R4G4B4), 5 (A1R5G5B5 and X1R5G5B5), 6 (R5G6B5), 7 (R8G8B8),
  // 8 (A8R8G8B8), 9 to 13 (DXT1 to DXT5), 14 (X8R8G8B8); BMP 8 (palettised), 7 (24-bit), 14
  // (32-bit); TGA 8 (colour-mapped, and 32-bit with alpha bits), 5 (16-bit), 7 (24-bit), 14
  // (32-bit without alpha bits).
  int format;
  int dataFormat;  // device format of the views ReadImageLevel gives: the DDS's own format;
                   // A8R8G8B8 for BMP and TGA (decoded)
  int levels;      // mip levels (1 for BMP and TGA)
  int faces;       // 6 for a cube map, else 1
  int cube;        // 1 for a cube map
  int dds;         // 1 for a DDS file
  uint32_t bytes;  // ImageChainBytes(format, width, height, levels): one face's texture memory
};

// Reads and checks the header of an image file held in memory. IMAGE_OK with `info` filled
// (info may be null), or an error with `info` cleared. For DDS the data must be exactly the
// 128 header bytes plus every face's levels; BMP and TGA pixels (run-length packets, palette
// indices) are checked to lie within the data and the palette.
int ReadImageInfo(const void *data, size_t size, ImageInfo *info);
// True when the data reads as a DDS header (the size need not match).
bool IsDdsImageData(const void *data, size_t size);

// One level of one face of an image file in memory. DDS levels are views into `data` in the
// file's format (no copy); BMP and TGA images (level 0, face 0 only) are decoded into `storage`
// as A8R8G8B8 rows top-down, opaque where the file has no alpha. IMAGE_OK or an error (the
// header errors above, or IMAGE_ERROR_READ for a face or level the file does not have).
int ReadImageLevel(const void *data, size_t size, int face, int level, std::vector<uint8_t> *storage,
                   ImageView *out);

// A DDS file of `levels` levels (and six faces when `cube`): `images` holds faces x levels views
// face by face (+X, -X, +Y, -Y, +Z, -Z), each level's sides those of MipLevelSide, all in one
// format that the DDS reader accepts; the pixels are stored as they are. Appends to `out`.
bool EncodeDdsImage(std::vector<uint8_t> *out, const ImageView *images, int levels, bool cube);
bool WriteDdsImage(FILE *file, const ImageView *images, int levels, bool cube);
// A TGA file of one image in any convertible format, written with `bits` per pixel: 32 (with
// alpha bits), 24, 16 (A1R5G5B5) or 8 (colour-mapped with a 32-bit palette; false when the
// image has more than 256 colours); rows top-down; `runLength` packs the pixels in runs.
// Appends to `out`.
bool EncodeTgaImage(std::vector<uint8_t> *out, const ImageView &image, int bits, bool runLength);
bool WriteTgaImage(FILE *file, const ImageView &image, int bits, bool runLength);

// Picture files the engine writes: 24-bit BMP and 8-bit RGB PNG, from A8R8G8B8 pixels whose
// rows run top-down (pitch in bytes). Alpha is not kept.
bool WriteBmpImage(FILE *file, const uint8_t *pixels, int pitch, int width, int height);
bool WritePngImage(FILE *file, const uint8_t *pixels, int pitch, int width, int height);
// True when the name ends in ".PNG", in any case.
bool IsPngName(const char *name);

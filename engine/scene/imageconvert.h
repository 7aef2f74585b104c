// Pixel conversion without a device: the engine's pixel formats against the device's, the
// byte sizes of levels, copies between any two formats with a source and a destination
// rectangle (clipped, stretched by nearest pixel or by averaging, with a colour key), the DXT
// block decoder and encoder, and mip levels made by halving.
//
// Pixel data is described by an ImageView in a device format (SysGfxFormat, platform/sys_gfx.h):
// rows top-down at `pitch` bytes; 32-bit pixels are little-endian 0xAARRGGBB words (bytes B, G,
// R, A), R8G8B8 is the bytes B, G, R, 16-bit formats are little-endian words; DXT formats hold
// 4x4 blocks, `pitch` bytes per row of blocks. Colours handed in and out are 0xAARRGGBB.
#pragma once
#include <cstddef>
#include <cstdint>

struct ImageView {
  uint8_t *pixels;  // the first row (read only when the view is a source)
  int pitch;        // bytes per row, or per row of 4x4 blocks for DXT formats
  int width, height;
  int format;       // device format
};

struct ImageRect {
  int x, y, width, height;
};

// Filters of ConvertImage.
enum {
  IMAGE_FILTER_POINT = 1,  // the nearest source pixel
  IMAGE_FILTER_BOX = 4,    // the average of the source pixels a destination pixel covers
};

// ---------------------------------------------------------------------------------------------
// Formats

// The engine pixel format (DISPLAY_FORMAT_*) of a device format and its bits field (1 for DXT);
// X1R5G5B5 reads as 5 and A8P8 as 4; an unknown format gives 255 and 0 bits. bitsOut may be null.
int PixelFormatFromDevice(int deviceFormat, int *bitsOut);
// The device format of an engine pixel format: with bits 0 any known format (5 gives
// A1R5G5B5), with bits 8, 16, 24 or 32 only a format of that depth, DXT formats at any depth.
// 0 (SYS_GFX_FORMAT_UNKNOWN) when there is none.
int PixelFormatToDevice(int pixelFormat, int bits);

// True for DXT1 to DXT5 (device formats).
bool IsDxtFormat(int deviceFormat);
// True when ConvertImage reads and writes the device format: A8R8G8B8, X8R8G8B8, R8G8B8,
// R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4 and DXT1 to DXT5 (not palettes, not depth formats).
bool IsConvertibleFormat(int deviceFormat);

// Side of mip level `level` of a side: halved per level, at least 1.
int MipLevelSide(int side, int level);
// Number of levels of a full chain down to 1 x 1 (1 for a 1 x 1 image); 0 for a side below 1.
int FullMipCount(int width, int height);

// Bytes of one row of a device-format level (one row of blocks for DXT, blocks per row being
// the width divided by 4 and rounded up), and the number of such rows; 0 for an unknown
// format or a side below 1.
int DeviceRowBytes(int deviceFormat, int width);
int DeviceRowCount(int deviceFormat, int height);
// Bytes of one tightly packed level of a device format (DeviceRowBytes x DeviceRowCount).
size_t DeviceLevelBytes(int deviceFormat, int width, int height);

// Bytes of one level in an engine pixel format as the texture memory counts it: DXT1 8 bytes
// and DXT2 to DXT5 16 bytes per 4x4 block (rounded up, at least one); otherwise width x height
// x bytes per pixel (2 for formats 3, 5 and 6, 1 for 4, 3 for 7, 4 for 8 and 14, 0 otherwise).
uint32_t ImageLevelBytes(int pixelFormat, int width, int height);
// The sum over `levels` levels starting at width x height, halving both sides down to 1.
uint32_t ImageChainBytes(int pixelFormat, int width, int height, int levels);

// ---------------------------------------------------------------------------------------------
// Single pixels

// Reads pixel (x, y) of a view in any convertible format as 0xAARRGGBB (formats without alpha
// read as opaque; DXT pixels are decoded from their block). 0 outside the view.
uint32_t ReadImagePixel(const ImageView &view, int x, int y);
// Writes one 0xAARRGGBB colour into (x, y) of an uncompressed view (narrowed with rounding);
// false outside the view or for DXT formats.
bool WriteImagePixel(const ImageView &view, int x, int y, uint32_t colour);

// ---------------------------------------------------------------------------------------------
// Conversion

// Copies the source rectangle of `src` into the destination rectangle of `dst`, converting the
// format and stretching when the two sizes differ (null rectangles mean the whole image). The
// source rectangle is first cut to the source image (a negative x or y cuts as much from the
// width or height); the destination rectangle keeps its size for the stretch but only pixels
// inside the destination image are written. Filter IMAGE_FILTER_POINT takes the nearest source
// pixel; any other filter averages the source pixels each destination pixel covers (a 2:1
// reduction averages 2 x 2 pixels). A nonzero colour key turns source pixels of exactly that
// 0xAARRGGBB colour (as read) into transparent black 0x00000000 before filtering. A DXT
// destination has the blocks the rectangle touches decoded, written and encoded again.
// Returns 0 (also when nothing is left to copy), -1 for a null or unconvertible view or a
// rectangle of negative size.
int ConvertImage(const ImageView &src, const ImageRect *srcRect, const ImageView &dst, const ImageRect *dstRect,
                 int filter, uint32_t colourKey);

// Fills a rectangle of `dst` (null: the whole; cut to the image) with one 0xAARRGGBB colour,
// in any convertible format. 0, or -1 for a bad view.
int FillImage(const ImageView &dst, const ImageRect *rect, uint32_t colour);

// Makes each level from the one before it by halving (ConvertImage with IMAGE_FILTER_BOX):
// levels[0] is read, levels[1] .. levels[count - 1] are written. Each view may have its own
// format. 0, or -1 when a conversion fails.
int GenerateMipLevels(const ImageView *levels, int count);

// ---------------------------------------------------------------------------------------------
// DXT blocks

// Bytes of one block: 8 for DXT1, 16 for DXT2 to DXT5, 0 for any other format.
int DxtBlockBytes(int deviceFormat);
// Decodes one block into 16 colours 0xAARRGGBB, row by row. DXT1 blocks whose first end point
// is not above the second have three colours and transparent black; DXT2 and DXT3 carry 4-bit
// alpha, DXT4 and DXT5 interpolated alpha; their colours always use four-colour mode.
void DecodeDxtBlock(int deviceFormat, const uint8_t *block, uint32_t colours[16]);
// Encodes 16 colours 0xAARRGGBB (row by row) into one block. The colour end points come from
// the block's range (its colour box along the main diagonal the colours follow); DXT1 uses
// three colours and transparent black when any alpha is below 128; DXT2 and DXT4 are written
// as DXT3 and DXT5 blocks. Returns the block's size, 0 for a format that is not DXT.
int EncodeDxtBlock(int deviceFormat, const uint32_t colours[16], uint8_t *block);

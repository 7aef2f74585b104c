// Fonts: a table of glyph records that point into one font image. A hardware font draws a text
// as textured screen quads through the renderer (six vertices a character, one draw call); a
// software font copies each glyph's rectangle of its image into the target surface. Images
// come from bitmap font files (a grid with marker colours) or from a system font face
// rasterised at load time (fontimage.cpp). Fonts are shared by name and reference counted; the
// engine's `fonts` list (engine/scene/enginelists.h) owns them.
#pragma once
#include <cstdint>
#include <vector>

struct Surface;
struct Texture;
struct Shader;
struct VertexBuffer;
struct ScreenVertex;

enum { FONT_NAME_SIZE = 64, FONT_GLYPHS = 256, FONT_FIRST_CHAR = 32, FONT_FACE_NAME_MAX = 31 };

// Load options (ORed into Font::flags).
enum : uint32_t {
  FONT_HARDWARE = 0x1,
  FONT_PROPORTIONAL = 0x2,
  FONT_STAGE_ALPHA = 0x8,        // face: stage flag 0x40
  FONT_ALPHA_COLOUR = 0x10,      // face: blend by the colour's alpha, stage flag 0x80; bitmap: colour-keyed
  FONT_VIDEO_SURFACE = 0x20,     // bitmap: the image surface also gets a video-memory object
  FONT_ITALIC = 0x100,
  FONT_UNDERLINE = 0x200,
  FONT_STRIKEOUT = 0x400,
  FONT_ALPHAREF_191 = 0x1000,
  FONT_ALPHAREF_127 = 0x2000,
  FONT_ALPHAREF_63 = 0x4000,
  FONT_WHITE_ON_CLEAR = 0x8000,  // face: text opaque white, background transparent black
  FONT_BLACK_ON_CLEAR = 0x10000, // face: text opaque black, background transparent white
  FONT_EXPORT = 0x40000,         // face: write a bitmap font image instead of a glyph texture
};

// Drawing options (DrawText, Font::GetTextExtent).
enum : uint32_t {
  TEXT_SCALE_ADVANCE = 0x40,  // positions unscaled, each advance scaled and rounded; extent unscaled
  TEXT_UNSCALED_QUAD = 0x80,  // quads unscaled; the extent's height unscaled
};

struct Glyph {
  int16_t x, y;  // top-left pixel in the font image
  uint8_t width, height;
  int8_t a, c;   // A and C spacing
  float uLeft, vTop, uRight, vBottom;
};
static_assert(sizeof(Glyph) == 24, "glyph record");

class SysFontFace;

struct Font {
  uint32_t flags;
  char name[FONT_NAME_SIZE];
  uint32_t colour;
  uint32_t gridColour;
  uint32_t background;
  uint32_t widthMarker;
  int32_t cellWidth, cellHeight;
  int32_t columns, rows;
  int32_t glyphLimit;
  int32_t pointSize;
  int32_t lastC;
  uint32_t drawFlags;
  uint32_t stageFlags;
  uint32_t alphaValue;
  int32_t alphaRef;
  float scaleX, scaleY;
  int32_t vertexCount;
  VertexBuffer *buffer;
  ScreenVertex *write;
  Surface *surface;
  Texture *texture;
  Shader *shader;
  Glyph glyphs[FONT_GLYPHS];
  int32_t refCount;
  // A hardware bitmap font's texture pixels, packed: the texture keeps no copy of its own in
  // memory and is refilled from these (see RefillImage).
  std::vector<uint32_t> packedImage;

  Font();
  ~Font();
  Font(const Font &) = delete;
  Font &operator=(const Font &) = delete;

  // Fills the font from a bitmap font file (".BMP" or ".TGA" in the path) or a face named by
  // the path's base name. 0 or -1 (the last error says why).
  int Load(const char *path, int size, int weight, uint32_t colour, uint32_t background, uint32_t options);
  // The bitmap parse of the loaded image surface (by its format).
  int SetupImage();
  int ParseImage32();
  int ParseImage16();
  // Packs the pixels of the texture's system copy into packedImage; false when it has none
  // of 32 bits a pixel.
  bool PackImage();
  // Writes the packed pixels into the system copy of `into` (the font's texture); false when
  // they do not fill it exactly.
  bool RefillImage(Surface *into);
  // The face's glyphs into a square texture, or the face written as a bitmap font image.
  int Rasterise(SysFontFace *face);
  int ExportImage(SysFontFace *face, const char *path);

  // Lets go of the image (texture or surface) and the vertex buffer.
  int ReleaseImages();
  int ReleaseBuffer();
  // Stores the value; the alpha reference becomes 191, 127, 63, 0 or 8 for types 0..4.
  int SetAlphaLevel(uint32_t value, int type);
  // A non-zero alpha byte makes the draw flags exactly 0x20; a zero one clears 0x20.
  void SetColour(uint32_t newColour);
  // Width and height of a text (either may be null).
  void GetTextExtent(const char *text, int *width, int *height, uint32_t options) const;
  // Places one character at (x, y) (see font.cpp); the advance.
  int DrawGlyph(int c, int x, int y, Surface *target, uint32_t options);
  // The glyph record of a character (c - 32), or null outside the table.
  const Glyph *GlyphOf(int c) const;
};

// Loads or shares a font. 0, or -1 (nothing returned).
int LoadFont(const char *path, int size, int weight, uint32_t colour, uint32_t background, uint32_t options, Font **out);
// LoadFont (path, 0, 0, 0xFFFFFF, 0, options, out).
int LoadFontFile(const char *path, uint32_t options, Font **out);
// The loaded font of that name (any case); null ("Invalid font name" for a null name).
Font *FindFont(const char *name);
// One reference fewer; the last frees the font.
void ReleaseFont(Font *font);
Font *SetFontScale(const char *name, float sx, float sy);
int SetFontColourAndStyle(const char *name, int ignored, uint32_t drawFlags, uint32_t stageFlags, uint32_t alphaValue,
                          int alphaType);
// -2 for an empty text, -1 for a target without a video-memory object or a failed buffer.
int DrawText(Font *font, const char *text, int x, int y, Surface *target, uint32_t options);
int DrawTextScaled(Font *font, const char *text, float fx, float fy, Surface *target, uint32_t options);
int DrawTextByFontName(const char *name, const char *text, int x, int y, Surface *target);

// The font name of a path: after its last folder separator, up to its first dot, at most 63
// characters, upper-cased.
void FontNameOf(const char *path, char out[FONT_NAME_SIZE]);

// Every font lets go of its vertex buffer (device reset and release).
void ReleaseAllFontBuffers();
// Gives `fonts` its destroy function and the purge its release step (Engine::Init).
void InstallFontList();

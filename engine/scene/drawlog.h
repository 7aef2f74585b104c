// The draw list: one text line for each 2D operation asked of the engine (textured quads,
// texts, rectangle fills and copies, screen lines, presents, gamma fades and screen grabs),
// written before the operation acts, whichever renderer runs. It shows what a frame drew
// without a GPU. None is attached by default, and then each hook costs one pointer test.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Polygon;
struct Font;
struct Surface;

class DrawLog {
public:
  std::vector<std::string> lines;

  void Clear() { lines.clear(); }
  // printf-style; one line without its line feed.
  void Add(const char *format, ...) __attribute__((format(printf, 2, 3)));
  // All lines joined, each followed by a line feed.
  std::string Text() const;
  // The lines that start with the word (e.g. "quad").
  int Count(const char *word) const;
};

// The attached list, null when none (Engine::SetDrawLog).
extern DrawLog *drawLog;

// The hooks; each does nothing without an attached list.
void DrawLogQuad(const Polygon *polygon);
void DrawLogText(const Font *font, const char *text, int x, int y);
void DrawLogFill(int x, int y, int w, int h, uint32_t colour);
void DrawLogCopy(const Surface *src, int sx, int sy, int w, int h, const Surface *dst, int dx, int dy, int dw, int dh);
void DrawLogLines(const float *records, int recordFloats, int count, uint32_t colour);
void DrawLogPresent(int kind);
void DrawLogGamma(const uint16_t *from, const uint16_t *to, float seconds, int wait);
void DrawLogGrab(const char *file);

// The name a surface is known by in the list: a texture's name, else "-".
const char *DrawLogSurfaceName(const Surface *surface);

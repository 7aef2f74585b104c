/*
 * Turns 2D operations into text lines held in memory. Each hook returns at once while the global
 * drawLog is null; otherwise it formats its arguments, through DrawLog::Add except for quads, and
 * appends one line, or one per record for screen lines. Surfaces appear by name, looked up in the
 * global texture list during the call, so a texture must still be listed then.
 */
#include "engine/scene/drawlog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/scene/enginelists.h"
#include "engine/scene/font.h"
#include "engine/scene/polygon.h"
#include "engine/scene/texture.h"

DrawLog *drawLog = nullptr;

void DrawLog::Add(const char *format, ...) {
  // vsnprintf cuts a longer line to 511 characters and its terminator.
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  lines.emplace_back(line);
}

std::string DrawLog::Text() const {
  std::string out;
  for (const std::string &l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

// The word must end the line or be followed by a space: "quad" counts "quad - 1.00" but not "quads
// 3".
int DrawLog::Count(const char *word) const {
  const size_t n = strlen(word);
  int count = 0;
  for (const std::string &l : lines)
    if (l.compare(0, n, word) == 0 && (l.size() == n || l[n] == ' ')) count++;
  return count;
}

const char *DrawLogSurfaceName(const Surface *surface) {
  if (!surface) return "-";
  // Only textures carry a name; a surface is one when it is a frame of a listed texture.
  for (PtrListNode *n = textures.head; n; n = n->next) {
    // The list holds the first frame of an array, so first + i is frame i; a frameCount of 0 still
    // means one frame.
    const Texture *first = static_cast<const Texture *>(n->item);
    const int frames = first->frameCount > 0 ? first->frameCount : 1;
    for (int i = 0; i < frames; i++)
      if (static_cast<const Surface *>(first + i) == surface) return first[i].name[0] ? first[i].name : "-";
  }
  return "-";
}

void DrawLogQuad(const Polygon *polygon) {
  if (!drawLog || !polygon || polygon->vertexType != POLYGON_SCREEN || polygon->count <= 0 || !polygon->vertices)
    return;
  const ScreenVertex *v = static_cast<const ScreenVertex *>(polygon->vertices);
  // Built without Add, whose 511-character limit would cut a polygon with many vertices.
  std::string line = "quad ";
  line += DrawLogSurfaceName(polygon->texture);
  char part[64];
  for (int i = 0; i < polygon->count; i++) {
    snprintf(part, sizeof part, " %.2f %.2f", v[i].x, v[i].y);
    line += part;
  }
  snprintf(part, sizeof part, " %08X", v[0].colour);
  line += part;
  drawLog->lines.push_back(line);
}

void DrawLogText(const Font *font, const char *text, int x, int y) {
  if (!drawLog || !font || !text) return;
  drawLog->Add("text %s %d %d %.3f %.3f %08X \"%.300s\"", font->name, x, y, font->scaleX, font->scaleY, font->colour,
               text);
}

void DrawLogFill(int x, int y, int w, int h, uint32_t colour) {
  if (drawLog) drawLog->Add("fill %d %d %d %d %08X", x, y, w, h, colour);
}

void DrawLogCopy(const Surface *src, int sx, int sy, int w, int h, const Surface *dst, int dx, int dy, int dw, int dh) {
  if (!drawLog) return;
  char from[TEXTURE_NAME_SIZE];
  snprintf(from, sizeof from, "%s", DrawLogSurfaceName(src));
  drawLog->Add("copy %s %d %d %d %d %s %d %d %d %d", from, sx, sy, w, h, DrawLogSurfaceName(dst), dx, dy, dw, dh);
}

void DrawLogLines(const float *records, int recordFloats, int count, uint32_t colour) {
  if (!drawLog || !records) return;
  for (int i = 0; i < count; i++) {
    // With recordFloats 7, record 2 starts at float 14. The end points are floats 0, 1 and 3, 4;
    // float 2 is skipped.
    const float *r = records + (size_t)i * recordFloats;
    drawLog->Add("line %.2f %.2f %.2f %.2f %08X", r[0], r[1], r[3], r[4], colour);
  }
}

void DrawLogPresent(int kind) {
  if (drawLog) drawLog->Add("present %d", kind);
}

void DrawLogGamma(const uint16_t *from, const uint16_t *to, float seconds, int wait) {
  // A ramp is represented by its entry 255 alone, and a null ramp by 0.
  if (drawLog) drawLog->Add("gamma %u %u %.2f %d", from ? from[255] : 0u, to ? to[255] : 0u, seconds, wait);
}

void DrawLogGrab(const char *file) {
  if (drawLog) drawLog->Add("grab %s", file ? file : "-");
}

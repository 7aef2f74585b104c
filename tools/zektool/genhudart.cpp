#include "tools/zektool/genhudart.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace zekgen {

const char kHudIconChars[] = "!\"$HJBCVW)*'(PQLMDE";
const char kOverlayBanner[] = "ZEK LIVE";

namespace {

// A picture painted in a design space of its own (the screen space the picture is stretched
// over), each shape a test of a design-space point, four samples a pixel for soft edges.
class HudCanvas {
public:
  HudCanvas(int width, int height, double designW, double designH)
      : w(width), h(height), sx(designW / width), sy(designH / height), px((size_t)width * (size_t)height, 0) {}

  // Lays COLOUR (0xAARRGGBB) over every pixel whose samples pass INSIDE, within the design box.
  void Shade(double x0, double y0, double x1, double y1, uint32_t colour, const std::function<bool(double, double)> &inside) {
    const int tx0 = Clamp((int)std::floor(x0 / sx) - 1, w), tx1 = Clamp((int)std::ceil(x1 / sx) + 1, w);
    const int ty0 = Clamp((int)std::floor(y0 / sy) - 1, h), ty1 = Clamp((int)std::ceil(y1 / sy) + 1, h);
    for (int ty = ty0; ty < ty1; ty++)
      for (int tx = tx0; tx < tx1; tx++) {
        int hits = 0;
        for (int s = 0; s < 4; s++) {
          const double dx = (tx + 0.25 + 0.5 * (s & 1)) * sx, dy = (ty + 0.25 + 0.5 * (s >> 1)) * sy;
          if (inside(dx, dy)) hits++;
        }
        if (hits) Over(px[(size_t)ty * (size_t)w + (size_t)tx], colour, hits / 4.0);
      }
  }
  void Disc(double cx, double cy, double r, uint32_t colour) {
    Shade(cx - r, cy - r, cx + r, cy + r, colour,
          [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; });
  }
  void Ring(double cx, double cy, double r0, double r1, uint32_t colour) {
    Shade(cx - r1, cy - r1, cx + r1, cy + r1, colour, [=](double x, double y) {
      const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      return d >= r0 * r0 && d <= r1 * r1;
    });
  }
  // A ring's part from angle A0 clockwise by SWEEP degrees (0 to the right, 90 up).
  void Arc(double cx, double cy, double r0, double r1, double a0, double sweep, uint32_t colour) {
    Shade(cx - r1, cy - r1, cx + r1, cy + r1, colour, [=](double x, double y) {
      const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      if (d < r0 * r0 || d > r1 * r1) return false;
      double a = std::atan2(cy - y, x - cx) * 180.0 / M_PI;
      double back = std::fmod(a0 - a, 360.0);  // how far clockwise from the start
      if (back < 0) back += 360.0;
      return back <= sweep;
    });
  }
  void Box(double x0, double y0, double x1, double y1, double radius, uint32_t colour) {
    Shade(x0, y0, x1, y1, colour, [=](double x, double y) {
      if (x < x0 || x > x1 || y < y0 || y > y1) return false;
      const double cx = x < x0 + radius ? x0 + radius : x > x1 - radius ? x1 - radius : x;
      const double cy = y < y0 + radius ? y0 + radius : y > y1 - radius ? y1 - radius : y;
      return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    });
  }
  // A framed box: the rim colour, then the inside THICK in from it.
  void Panel(double x0, double y0, double x1, double y1, double radius, double thick, uint32_t rim, uint32_t fill) {
    Box(x0, y0, x1, y1, radius, rim);
    Box(x0 + thick, y0 + thick, x1 - thick, y1 - thick, radius > thick ? radius - thick : 0, fill);
  }
  void Line(double x0, double y0, double x1, double y1, double width, uint32_t colour) {
    const double half = width / 2;
    Shade(std::min(x0, x1) - half, std::min(y0, y1) - half, std::max(x0, x1) + half, std::max(y0, y1) + half, colour,
          [=](double x, double y) {
            const double vx = x1 - x0, vy = y1 - y0, len2 = vx * vx + vy * vy;
            double t = len2 > 0 ? ((x - x0) * vx + (y - y0) * vy) / len2 : 0;
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            const double dx = x - (x0 + t * vx), dy = y - (y0 + t * vy);
            return dx * dx + dy * dy <= half * half;
          });
  }

  std::vector<uint32_t> Pixels() const { return px; }

private:
  int w, h;
  double sx, sy;  // design units per pixel
  std::vector<uint32_t> px;

  static int Clamp(int v, int limit) { return v < 0 ? 0 : v > limit ? limit : v; }
  static void Over(uint32_t &dst, uint32_t src, double coverage) {
    const double a = (src >> 24) / 255.0 * coverage, da = (dst >> 24) / 255.0;
    const double out = a + da * (1 - a);
    if (out <= 0) return;
    uint32_t result = (uint32_t)std::lround(out * 255.0) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
      const double s = (src >> shift & 0xFF), d = (dst >> shift & 0xFF);
      const double c = (s * a + d * da * (1 - a)) / out;
      result |= (uint32_t)std::lround(c) << shift;
    }
    dst = result;
  }
};

// A dial face at (CX, CY) of radius R whose needle sweeps clockwise from START by SWEEP degrees:
// a light rim, a dark face, ticks along the sweep and a red band over its last part when REDLINE.
void DialFace(HudCanvas &c, double cx, double cy, double r, double start, double sweep, int ticks, bool redline) {
  c.Disc(cx, cy, r, 0xFFB8C2CC);
  c.Disc(cx, cy, r - 3, 0xF0101820);
  if (redline) c.Arc(cx, cy, r - 9, r - 4, start - sweep * 0.85, sweep * 0.15, 0xFFD02020);
  for (int k = 0; k <= ticks; k++) {
    const double a = (start - sweep * k / ticks) * M_PI / 180.0;
    const bool major = k % 2 == 0;
    const double r0 = r - (major ? 12 : 9), r1 = r - 4;
    c.Line(cx + r0 * std::cos(a), cy - r0 * std::sin(a), cx + r1 * std::cos(a), cy - r1 * std::sin(a), major ? 2.5 : 1.5,
           0xFFF0F0F0);
  }
  c.Disc(cx, cy, 4, 0xFF808890);
}

// The HUD's dials as the game places them (1280 x 1024 screen space): the speedometer, the
// rev counter and the fuel gauge, with the sweeps of the default HUD gauges.
void FullHud(HudCanvas &c) {
  const uint32_t lightRim = 0xFF5A6E8C, light = 0xD8E8EEF4, darkRim = 0xFF56606C, dark = 0xB8101820;
  // Position and lap (top left) and the lap times (top right): the blue texts on light panels.
  c.Panel(14, 10, 262, 104, 12, 3, lightRim, light);
  c.Panel(1096, 2, 1266, 104, 12, 3, lightRim, light);
  // The left cluster: speedometer, the warning icons below its hub, the fuel gauge.
  c.Panel(60, 846, 352, 994, 14, 3, darkRim, dark);
  DialFace(c, 132, 894, 38, 223, 263, 10, false);
  DialFace(c, 318, 966, 22, 135, 92.5, 4, false);
  // The driving aids and the pit limiter.
  c.Panel(838, 832, 988, 980, 14, 3, darkRim, dark);
  // The rev counter with the gear and the shift light below it.
  c.Panel(1058, 812, 1178, 964, 14, 3, darkRim, dark);
  DialFace(c, 1118, 865, 44, 227, 273.5, 12, true);
}

void StartGantry(HudCanvas &c, int lit, bool go) {
  // Two struts the housing hangs from, the housing, four lamps. Its metal is tinted blue, so
  // that nothing of it reads as a shadow's grey over the sky.
  c.Box(120, 0, 142, 48, 0, 0xFF303C54);
  c.Box(370, 0, 392, 48, 0, 0xFF303C54);
  c.Panel(24, 40, 488, 176, 22, 5, 0xFF4C5A78, 0xFF0C1018);
  for (int k = 0; k < 4; k++) {
    const double cx = 88 + 112 * k, cy = 108;
    c.Disc(cx, cy, 46, 0xFF060606);
    if (go) {
      c.Disc(cx, cy, 40, 0xFF10B828);
      c.Disc(cx - 11, cy - 11, 14, 0xC0A0FFA0);
    } else if (k < lit) {
      c.Disc(cx, cy, 40, 0xFFE01818);
      c.Disc(cx - 11, cy - 11, 14, 0xC0FF9080);
    } else {
      c.Disc(cx, cy, 40, 0xFF3A0E0E);
    }
  }
}

void Needle(HudCanvas &c) {
  // The tip points up (the needle turns about the picture's middle); the lower half is clear.
  c.Shade(0, 0, 8, 32, 0xFFFF3030, [](double x, double y) { return std::fabs(x - 4) <= 1 + 2.5 * y / 32; });
  c.Disc(4, 32, 3.8, 0xFFC8C8C8);
}

// One icon in a 16 x 16 design square.
void Icon(HudCanvas &c, char which) {
  const uint32_t grey = 0xFF9098A0, on = 0xFF38E060;
  auto flag = [&](uint32_t fill, bool filled) {
    c.Line(3, 1.5, 3, 15, 1.6, 0xFFD8D8D8);
    if (filled) {
      c.Box(3.8, 2, 14, 9, 0.5, fill);
    } else {
      c.Line(3.8, 2.6, 13.4, 2.6, 1.2, fill);
      c.Line(13.4, 2.6, 13.4, 8.4, 1.2, fill);
      c.Line(13.4, 8.4, 3.8, 8.4, 1.2, fill);
    }
  };
  auto thermometer = [&](uint32_t colour) {
    c.Disc(7, 12, 3.3, colour);
    c.Box(5.6, 1.5, 8.4, 12, 1.4, colour);
    c.Line(10.5, 4, 13, 4, 1.2, colour);
    c.Line(10.5, 7, 13, 7, 1.2, colour);
  };
  auto pump = [&](uint32_t colour) {
    c.Box(2.5, 2.5, 9.5, 15, 1, colour);
    c.Box(4, 4, 8, 7.5, 0.5, 0xFF101010);
    c.Line(9.5, 5.5, 12.8, 7.5, 1.3, colour);
    c.Line(12.8, 7.5, 12.8, 13, 1.3, colour);
  };
  auto tyre = [&](uint32_t colour) {
    c.Ring(8, 6.5, 3, 5.8, colour);
    c.Line(3.5, 13, 6, 15.3, 1.4, colour);
    c.Line(8, 12.5, 8, 15.3, 1.4, colour);
    c.Line(12.5, 13, 10, 15.3, 1.4, colour);
  };
  auto brake = [&](uint32_t colour) {
    c.Ring(8, 8, 3, 5, colour);
    c.Arc(8, 8, 6.3, 7.6, 240, 120, colour);  // the left bracket
    c.Arc(8, 8, 6.3, 7.6, 60, 120, colour);   // the right one
  };
  auto stability = [&](uint32_t colour) {
    c.Box(5, 1.5, 11, 9.5, 1.8, colour);
    c.Line(6, 10.5, 4, 13, 1.3, colour);
    c.Line(4, 13, 6, 15.3, 1.3, colour);
    c.Line(10, 10.5, 12, 13, 1.3, colour);
    c.Line(12, 13, 10, 15.3, 1.3, colour);
  };
  auto shield = [&](uint32_t colour) {
    c.Shade(2, 1.5, 14, 15, colour, [](double x, double y) {
      if (y < 1.5 || y > 15) return false;
      const double half = y < 8.5 ? 6 : 6 * (15 - y) / 6.5;
      return std::fabs(x - 8) <= half;
    });
  };
  auto limiter = [&](uint32_t colour) {
    c.Ring(8, 8, 5, 6.8, colour);
    c.Box(4.2, 7, 11.8, 9, 0.5, colour);
  };
  auto lamp = [&](bool lit) {
    c.Disc(8, 8, 6.5, 0xFF202020);
    c.Disc(8, 8, 5.2, lit ? 0xFFFF2020 : 0xFF4A1010);
    if (lit) c.Disc(6.3, 6.3, 2, 0xC0FFB0A0);
  };
  switch (which) {
    case '!': flag(grey, false); break;
    case '"': flag(0xFFFFD020, true); break;
    case '$': flag(0xFF3070FF, true); break;
    case 'H': thermometer(0xFFD8D8D8); break;
    case 'J': thermometer(0xFFFF3020); break;
    case 'B': pump(0xFFD8D8D8); break;
    case 'C': pump(0xFFFFA020); break;
    case 'V': tyre(grey); break;
    case 'W': tyre(on); break;
    case ')': brake(grey); break;
    case '*': brake(on); break;
    case '\'': stability(grey); break;
    case '(': stability(on); break;
    case 'P': shield(grey); break;
    case 'Q': shield(0xFF40A0FF); break;
    case 'L': limiter(grey); break;
    case 'M': limiter(0xFFFFD020); break;
    case 'D': lamp(false); break;
    case 'E': lamp(true); break;
    default: break;
  }
}

uint32_t PixelAt(const ImageView &v, int x, int y) {
  uint32_t p;
  memcpy(&p, v.pixels + (size_t)y * (size_t)v.pitch + (size_t)x * 4, 4);
  return p;
}

void SetPixel(ImageView &v, int x, int y, uint32_t p) {
  memcpy(v.pixels + (size_t)y * (size_t)v.pitch + (size_t)x * 4, &p, 4);
}

}  // namespace

int StartLampsLit(int startNumber) { return startNumber >= 1 && startNumber <= 4 ? 5 - startNumber : 0; }

std::vector<uint32_t> HudPicture(const char *file, int width, int height) {
  if (width < 1 || height < 1) return {};
  const std::string name = file;
  if (name == "DIALHUD.DDS") {
    HudCanvas c(width, height, 1280, 1024);
    FullHud(c);
    return c.Pixels();
  }
  if (name == "DIALHUDMIN.DDS") {
    // The quad covers x 768 to 1280, y 512 to 1024 of the screen space: the rev counter alone.
    HudCanvas c(width, height, 512, 512);
    c.Panel(1058 - 768, 812 - 512, 1178 - 768, 964 - 512, 14, 3, 0xFF56606C, 0xB8101820);
    DialFace(c, 1118 - 768, 865 - 512, 44, 227, 273.5, 12, true);
    return c.Pixels();
  }
  if (name == "HUDNEED.DDS") {
    HudCanvas c(width, height, 8, 64);
    Needle(c);
    return c.Pixels();
  }
  if (name == "STARTGO.DDS" || (name.size() == 10 && name.compare(0, 5, "START") == 0 && name[5] >= '1' && name[5] <= '4')) {
    HudCanvas c(width, height, 512, 512);
    const bool go = name == "STARTGO.DDS";
    StartGantry(c, go ? 0 : StartLampsLit(name[5] - '0'), go);
    return c.Pixels();
  }
  return {};
}

bool PaintHudIcons(ImageView &font) {
  // The exported grid: ten by ten square cells of side m between one-pixel grid lines, the
  // characters from 32 up in row order; the grid, background and width-marker colours stand
  // in the second row from the bottom.
  const int m = (font.width - 11) / 10;
  if (m < 8 || font.width != font.height || font.width != 10 * m + 11) return false;
  const uint32_t grid = PixelAt(font, font.width - 1, font.height - 2);
  const uint32_t back = PixelAt(font, font.width - 2, font.height - 2);
  const uint32_t marker = PixelAt(font, font.width - 3, font.height - 2);
  // The icon fills a little over half the cell, in its middle: the HUD puts some of them close
  // together, and a cell's advance is the whole cell (no width marker).
  const int side = m / 2 + 2, inset = (m - side) / 2;
  for (const char *ch = kHudIconChars; *ch; ch++) {
    const int i = (unsigned char)*ch - 32;
    const int x0 = 1 + (i % 10) * (m + 1), y0 = 1 + (i / 10) * (m + 1);
    HudCanvas c(side, side, 16, 16);
    Icon(c, *ch);
    const std::vector<uint32_t> icon = c.Pixels();
    for (int y = 0; y < m; y++)
      for (int x = 0; x < m; x++) {
        const int ix = x - inset, iy = y - inset;
        uint32_t p = back;
        if (ix >= 0 && iy >= 0 && ix < side && iy < side && (icon[(size_t)iy * side + ix] >> 24) != 0) {
          p = icon[(size_t)iy * side + ix];
          // Never one of the grid's own colours, which the loader would clear.
          while (p == grid || p == back || p == marker) p ^= 1;
        }
        SetPixel(font, x0 + x, y0 + y, p);
      }
  }
  return true;
}

bool PaintOverlayGlyphs(ImageView &font) {
  // The grid as PaintHudIcons reads it: ten by ten cells of side m from character 32.
  const int m = (font.width - 11) / 10;
  if (m < 8 || font.width != font.height || font.width != 10 * m + 11) return false;
  const uint32_t grid = PixelAt(font, font.width - 1, font.height - 2);
  const uint32_t back = PixelAt(font, font.width - 2, font.height - 2);
  const uint32_t marker = PixelAt(font, font.width - 3, font.height - 2);
  auto origin = [&](int ch, int *x0, int *y0) {
    const int i = ch - 32;
    *x0 = 1 + (i % 10) * (m + 1);
    *y0 = 1 + (i / 10) * (m + 1);
  };
  auto ink = [&](uint32_t p) { return p != grid && p != back && p != marker; };
  // A character's ink cropped to the columns that hold any (m rows each).
  struct Glyph {
    int width = 0;
    std::vector<uint32_t> px;
  };
  auto glyphOf = [&](char ch) {
    Glyph g;
    int x0, y0, first = m, last = -1;
    origin((unsigned char)ch, &x0, &y0);
    for (int x = 0; x < m; x++)
      for (int y = 0; y < m; y++)
        if (ink(PixelAt(font, x0 + x, y0 + y))) {
          first = x < first ? x : first;
          last = x;
        }
    g.width = last >= first ? last - first + 1 : 0;
    g.px.assign((size_t)g.width * (size_t)m, back);
    for (int x = 0; x < g.width; x++)
      for (int y = 0; y < m; y++) g.px[(size_t)y * g.width + x] = PixelAt(font, x0 + first + x, y0 + y);
    return g;
  };
  // Clearing a cell also clears its width marker: the character then advances by the cell.
  auto clear = [&](int ch) {
    int x0, y0;
    origin(ch, &x0, &y0);
    for (int y = 0; y < m; y++)
      for (int x = 0; x < m; x++) SetPixel(font, x0 + x, y0 + y, back);
  };
  auto put = [&](int ch, int x, int y, uint32_t p) {
    if (x < 0 || y < 0 || x >= m || y >= m) return;
    int x0, y0;
    origin(ch, &x0, &y0);
    // Never one of the grid's own colours, which the loader would clear.
    while (p == grid || p == back || p == marker) p ^= 1;
    SetPixel(font, x0 + x, y0 + y, p);
  };
  // Glyphs copied before any cell is painted over: the digits' own cells hold places 16 to 25.
  Glyph digits[10];
  for (int d = 0; d < 10; d++) digits[d] = glyphOf((char)('0' + d));
  Glyph banner[sizeof kOverlayBanner - 1];
  for (size_t i = 0; i + 1 < sizeof kOverlayBanner; i++) banner[i] = glyphOf(kOverlayBanner[i]);

  // Grid places: the number's digits side by side, squeezed to the cell when wider.
  for (int place = 1; place <= 25; place++) {
    const int ch = '!' + place - 1;
    const std::string text = std::to_string(place);
    const int gap = m / 16 + 1;
    int total = 0;
    for (char c : text) total += digits[c - '0'].width;
    total += gap * (int)(text.size() - 1);
    clear(ch);
    if (total <= 0) continue;
    const double squeeze = total > m - 2 ? (double)(m - 2) / total : 1.0;
    const int shown = (int)(total * squeeze);
    int at = 0;
    for (char c : text) {
      const Glyph &g = digits[c - '0'];
      for (int x = 0; x < g.width; x++)
        for (int y = 0; y < m; y++) {
          const uint32_t p = g.px[(size_t)y * g.width + x];
          if (ink(p)) put(ch, (m - shown) / 2 + (int)((at + x) * squeeze), y, p);
        }
      at += g.width + gap;
    }
  }
  // The rule: a bar across the whole cell, so that a row of them is one line.
  clear('k');
  const int thick = m / 8 > 2 ? m / 8 : 2;
  for (int y = m / 2 - thick / 2; y < m / 2 - thick / 2 + thick; y++)
    for (int x = 0; x < m; x++) put('k', x, y, 0xFFFFFFFFu);
  // The marker: a white disc, coloured by the text colour it is drawn with.
  clear('E');
  const double r = m * 0.3, c = (m - 1) / 2.0;
  for (int y = 0; y < m; y++)
    for (int x = 0; x < m; x++)
      if ((x - c) * (x - c) + (y - c) * (y - c) <= r * r) put('E', x, y, 0xFFFFFFFFu);
  // The grid's divider: a bar down the middle of the whole cell.
  clear('h');
  for (int y = 0; y < m; y++)
    for (int x = m / 2 - thick / 2; x < m / 2 - thick / 2 + thick; x++) put('h', x, y, 0xFFFFFFFFu);
  // The winner's flag: a chequer of four by four squares on a pole.
  clear('y');
  const int flagLeft = m / 5, flagTop = m / 6, square = (m - flagLeft - 2) / 4 > 1 ? (m - flagLeft - 2) / 4 : 1;
  for (int y = flagTop; y < m - 1; y++)
    for (int x = flagLeft - 2; x < flagLeft; x++) put('y', x, y, 0xFFFFFFFFu);
  for (int row = 0; row < 4; row++)
    for (int col = 0; col < 4; col++)
      for (int y = 0; y < square; y++)
        for (int x = 0; x < square; x++)
          put('y', flagLeft + col * square + x, flagTop + row * square + y, ((row + col) & 1) ? 0xFF202020u : 0xFFFFFFFFu);
  // The gap's line under the car ahead: eight cells of a thin line ending in an arrowhead.
  for (int ch = 'z'; ch < 'z' + 8; ch++) {
    clear(ch);
    const int y0 = m / 2 - thick / 2;
    for (int y = y0; y < y0 + thick; y++)
      for (int x = 0; x < (ch == 'z' + 7 ? m / 2 : m); x++) put(ch, x, y, 0xFFFFFFFFu);
    if (ch != 'z' + 7) continue;
    // The head narrows from a quarter of the cell each side to its point at the cell's edge.
    for (int x = m / 2; x < m; x++) {
      const int half = (m - 1 - x) / 2;
      for (int y = m / 2 - half; y <= m / 2 + half; y++) put(ch, x, y, 0xFFFFFFFFu);
    }
  }
  // The banner: a gold band through its eight cells with the letters in dark blue on it.
  const uint32_t gold = 0xFFC8A028u, navy = 0xFF142238u;
  const int bandTop = m / 8, bandBottom = m - m / 8;
  for (size_t i = 0; i + 1 < sizeof kOverlayBanner; i++) {
    const int ch = 'p' + (int)i;
    const Glyph &g = banner[i];
    clear(ch);
    for (int y = bandTop; y < bandBottom; y++)
      for (int x = 0; x < m; x++) put(ch, x, y, gold);
    for (int x = 0; x < g.width; x++)
      for (int y = 0; y < m; y++) {
        const uint32_t p = g.px[(size_t)y * g.width + x];
        if (!ink(p)) continue;
        // The face's ink is white shaded to the background: its red level is its coverage.
        const double a = ((p >> 16) & 255) / 255.0;
        uint32_t out = 0xFF000000u;
        for (int s = 0; s < 24; s += 8) {
          const double v = ((gold >> s) & 255) * (1.0 - a) + ((navy >> s) & 255) * a;
          out |= (uint32_t)(v + 0.5) << s;
        }
        put(ch, (m - g.width) / 2 + x, y, out);
      }
  }
  return true;
}

}  // namespace zekgen

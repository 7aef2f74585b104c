// The screen layout helpers: anchors, screen boxes, fitted texts, measuring, projection,
// material texture paths and colour blends; and the GUI render adapter's image and fill paths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/scene/polygon.h"
#include "engine/scene/texture.h"
#include "engine/scene/view.h"
#include "gui/guirenderer.h"
#include "gui/screenbox.h"
#include "gui/screenlayout.h"
#include "tests/app/gui/gui_fixture.h"

using namespace ktrn;

namespace {

TEST(AnchorPoint, EveryCodeAndOneBeyond) {
  // The code is a horizontal part plus three times a vertical part. Part 0 leaves the coordinate,
  // 1 subtracts the whole size and 2 subtracts half of it. Code 5 is 2 + 3 * 1: x = 100 - 5 / 2 =
  // 98 with integer division, y = 50 - 3 = 47.
  const struct {
    int code, x, y;
  } cases[] = {{0, 100, 50}, {1, 95, 50}, {2, 98, 50}, {3, 100, 47}, {4, 95, 47},
               {5, 98, 47},  {6, 100, 49}, {7, 95, 49}, {8, 98, 49}};
  for (const auto &c : cases) {
    int x = -7, y = -7;
    EXPECT_TRUE(AnchorPoint(100, 50, 5, 3, c.code, &x, &y)) << c.code;
    EXPECT_EQ(x, c.x) << c.code;
    EXPECT_EQ(y, c.y) << c.code;
    float fx = 0, fy = 0;
    EXPECT_TRUE(AnchorPointF(c.code, 100.0f, 50.0f, 5.0f, 3.0f, &fx, &fy));
    // The float form halves without truncation.
    EXPECT_NEAR(fx, c.code == 2 || c.code == 5 || c.code == 8 ? 97.5f : (float)c.x, 1e-4) << c.code;
  }
  // The odd start value proves that a refused code leaves both outputs untouched.
  int x = -7, y = -7;
  EXPECT_FALSE(AnchorPoint(100, 50, 5, 3, 9, &x, &y));
  EXPECT_EQ(x, -7);
  EXPECT_EQ(y, -7);
}

TEST(Colours, LerpClampsAndBlendsEveryByte) {
  // The weight is that of the second colour: 0 returns the first one, and 2 is clamped to 1.
  EXPECT_EQ(LerpColour(0xFFFFFF, 0x080808, 0.0f), 0xFFFFFFu);
  EXPECT_EQ(LerpColour(0xFFFFFF, 0x080808, 2.0f), 0x080808u);
  // The top byte is blended like the others, and the result is truncated: 255 / 2 = 127.5 becomes
  // 0x7F.
  EXPECT_EQ(LerpColour(0xFF000000, 0x00000000, 0.5f), 0x7F000000u);
  EXPECT_EQ(BlendColour(0x0000FF, 0xFFFFFF, -1.0f), 0x0000FFu);
}

// Adds nothing to the base; it gives these tests their own suite name. Each test calls Up() before
// it touches a GUI object.
class LayoutTest : public guitest::GuiTest {};

TEST_F(LayoutTest, ScreenBoxQuadOrderAndRebuilds) {
  Up();
  ScreenBox box;
  // Anchor code 8 centres the box on (100, 50), so a 40 x 20 box has its top-left corner at (80,
  // 40).
  ASSERT_EQ(box.Create(0x80FF0000, "", 100, 50, 3, 40, 20, 8, nullptr), 0);
  int x = 0, y = 0, z = 0;
  box.GetPosition(&x, &y, &z);
  EXPECT_EQ(x, 80);
  EXPECT_EQ(y, 40);
  EXPECT_EQ(z, 3);
  // The corners go top-left, bottom-left, bottom-right, top-right. The logged quads further down
  // have the same order, so changing it breaks those expectations too.
  const float expect[4][4] = {{80, 40, 0, 0}, {80, 60, 0, 1}, {120, 60, 1, 1}, {120, 40, 1, 0}};
  for (int i = 0; i < 4; i++) {
    float vx, vy, vz, u, v;
    uint32_t c;
    ASSERT_EQ(box.polygon->GetVertex(i, &vx, &vy, &vz, &u, &v, &c), 0);
    EXPECT_EQ(vx, expect[i][0]) << i;
    EXPECT_EQ(vy, expect[i][1]) << i;
    EXPECT_EQ(u, expect[i][2]) << i;
    EXPECT_EQ(v, expect[i][3]) << i;
    EXPECT_EQ(vz, 3.0f);
    EXPECT_EQ(c, 0x80FF0000u);
  }
  // The colour changes on the existing quad, without another Create; the log line below shows it
  // at draw time.
  box.SetColour(0xFF00FF00);
  box.Draw(nullptr);
  EXPECT_EQ(log.Text(), "quad - 80.00 40.00 80.00 60.00 120.00 60.00 120.00 40.00 FF00FF00\n");
  // A missing picture keeps neither texture nor quad, and drawing does nothing.
  EXPECT_NE(box.Create(0xFFFFFFFF, "NOPE.TGA", 0, 0, 0, 10, 10, 0, nullptr), 0);
  EXPECT_EQ(box.polygon, nullptr);
  EXPECT_EQ(box.texture, nullptr);
  log.Clear();
  box.Draw(nullptr);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(LayoutTest, MeasureTextAtScalesAndWithoutFont) {
  Up();
  Font *f = FixtureFont();
  ASSERT_NE(f, nullptr);
  int w = -1, h = -1;
  // Fixture characters are 10 wide and 16 high, so four of them measure 40 x 16. The scales then
  // act on each axis separately: 40 * 2 = 80 and 16 * 0.5 = 8.
  MeasureText("FIXTURE", "ABCD", &w, &h, 1.0f, 1.0f);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 16);
  MeasureText("FIXTURE", "ABCD", &w, &h, 2.0f, 0.5f);
  EXPECT_EQ(w, 80);
  EXPECT_EQ(h, 8);
  // Measuring with a scale must not leak into later draws with the same font object.
  EXPECT_EQ(f->scaleX, 1.0f) << "the font's own scale comes back";
  // w and h still hold 80 and 8 from the previous call, so the zeros show that an unknown font
  // writes its outputs.
  MeasureText("NOSUCHFONT", "ABCD", &w, &h, 1.0f, 1.0f);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_FALSE(DrawTextAnchored("NOSUCHFONT", "A", 0.5f, 0.5f, 0xFFFFFFFF, 0, 1.0f, 1.0f, nullptr));
}

// Box 100 x 20 at (0, 0), characters 10 pixels wide.
TEST_F(LayoutTest, FittedTextIsCutAtTheRightEnd) {
  Up();
  ASSERT_NE(FixtureFont(), nullptr);
  ScreenTextBox box;
  box.SetFontName("FIXTURE");
  ASSERT_EQ(box.Create(0xFFFFFFFF, "", 0, 0, 0, 100, 20, 0, nullptr), 0);
  // Declared outside the table because a case keeps the pointer from c_str(), which is valid only
  // while this string lives unchanged.
  std::string long200;
  for (int i = 0; i < 200; i++) long200 += (char)('A' + i % 26);
  // Twelve characters are 120 wide. Right-anchored at 50 they start at -70, so seven go from the
  // front and "HIJKL" begins at 0. Left-anchored at 50 there is room for five. Centred, the ten
  // that fit are 100 wide and start at 50 - 50 = 0. In the long text, character 117 is letter 117
  // % 26 = 13, an N. The vertical case fails because 10 + 16 exceeds the box height of 20.
  const struct {
    const char *text;
    int x, y, anchor;
    bool vertical;
    const char *drawn;  // null: nothing drawn
  } cases[] = {
      {"ABCDEFGHIJKL", 50, 0, 1, false, "text FIXTURE 0 0 1.000 1.000 FFFFFFFF \"HIJKL\""},
      {"ABCDEFGHIJKL", 50, 0, 0, false, "text FIXTURE 50 0 1.000 1.000 FFFFFFFF \"ABCDE\""},
      {"ABCDEFGHIJKL", 50, 0, 2, false, "text FIXTURE 0 0 1.000 1.000 FFFFFFFF \"ABCDEFGHIJ\""},
      {"ABC", 0, 0, 0, false, "text FIXTURE 0 0 1.000 1.000 FFFFFFFF \"ABC\""},
      // Only the first 127 characters take part: cut at the front down to characters 117..126.
      {long200.c_str(), 100, 0, 1, false, "text FIXTURE 0 0 1.000 1.000 FFFFFFFF \"NOPQRSTUVW\""},
      // Lower than the box with the vertical test: nothing; without it the text is drawn.
      {"AB", 0, 10, 0, true, nullptr},
      {"AB", 0, 10, 0, false, "text FIXTURE 0 10 1.000 1.000 FFFFFFFF \"AB\""},
      // Left of the box by more than the whole text: nothing is left to draw.
      {"ABC", -200, 0, 0, false, nullptr},
  };
  for (const auto &c : cases) {
    log.Clear();
    const bool drawn = box.DrawFittedText(c.text, c.x, c.y, 0xFFFFFFFF, c.anchor, 1.0f, 1.0f, nullptr, c.vertical);
    // The return value must agree with the log: true exactly when a text was drawn.
    EXPECT_EQ(drawn, c.drawn != nullptr) << c.text << " anchor " << c.anchor;
    const std::vector<std::string> texts = Lines("text");
    if (c.drawn) {
      ASSERT_EQ(texts.size(), 1u) << log.Text();
      EXPECT_EQ(texts[0], c.drawn);
    } else {
      EXPECT_TRUE(texts.empty()) << log.Text();
    }
  }
  // A scale given is kept for later calls.
  log.Clear();
  EXPECT_TRUE(box.DrawFittedText("AB", 0, 0, 0xFF00FF00, 0, 2.0f, 2.0f, nullptr, false));
  // A scale of 0 means the one from the previous call, so the second text is drawn at 2.0 as well.
  EXPECT_TRUE(box.DrawFittedText("AB", 0, 0, 0xFF00FF00, 0, 0.0f, 0.0f, nullptr, false));
  ASSERT_EQ(Lines("text").size(), 2u);
  EXPECT_EQ(Lines("text")[1], "text FIXTURE 0 0 2.000 2.000 FF00FF00 \"AB\"");
}

TEST_F(LayoutTest, ProjectionRefusesPointsBehindOrOutOfRange) {
  Up();
  View view;
  ASSERT_TRUE(view.Reset("P", nullptr));
  view.SetViewport(0, 0, 800, 600, 0);
  view.SetPositionOrientation(0, 0, 0, 0, 0, 0);
  // The matrices are brought up to date after the viewport and the position are set, so the
  // projection below works from those values.
  view.UpdateMatrices(VIEW_UPDATE_ALL);
  // With the view at the origin and no rotation, positive z lies ahead of it.
  const float ahead[3] = {0.0f, 0.0f, 10.0f}, behind[3] = {0.0f, 0.0f, -0.5f};
  float screen[3] = {-1, -1, -1}, distance = 0;
  ASSERT_TRUE(ProjectToScreen(&view, ahead, screen, &distance, 100.0f));
  EXPECT_NEAR(distance, 10.0f, 1e-4);
  EXPECT_EQ(screen[2], 0.0f);
  EXPECT_GE(screen[0], 0.0f);
  EXPECT_LE(screen[0], 800.0f);
  EXPECT_FALSE(ProjectToScreen(&view, behind, screen, &distance, 100.0f));
  // The same point passed with a limit of 100; at distance 10 it is beyond a limit of 5.
  EXPECT_FALSE(ProjectToScreen(&view, ahead, screen, &distance, 5.0f));
}

TEST_F(LayoutTest, TexturePathsMustStayBelowTheGameFolders) {
  Up();
  // The list covers a path from the root, one with a drive letter, and steps to the parent folder
  // both at the start and in the middle. Each must give 1.
  for (const char *path : {"/etc\\skin.tga", "C:\\skins\\a.tga", "SKINS\\..\\..\\a.tga", "..\\a.tga"})
    EXPECT_EQ(ReplaceMaterialTexture(nullptr, 0, path, false), 1) << path;
  // The path is a plain file name here, so -1 stands for the material: no name given, or a name
  // that is not found.
  EXPECT_EQ(ApplyMaterialTextures(nullptr, 0, "a.tga", nullptr, nullptr, false, nullptr), -1);
  EXPECT_EQ(ApplyMaterialTextures("NOSUCHMATERIAL", 0, "a.tga", nullptr, nullptr, false, nullptr), -1);
}

class RendererAdapterTest : public guitest::GuiTest {};

TEST_F(RendererAdapterTest, DrawImageClampsTheRegionToTheStagingTexture) {
  Up();
  ASSERT_TRUE(guitest::WritePicture("WIDE.TGA", 1200, 8));
  Surface *wide = nullptr;
  ASSERT_EQ(GuiRenderer::LoadImageSurface(&wide, "WIDE.TGA", 0, SURFACE_SYSTEM), 0);
  // The source region is cut from 1200 to the 1024 of the staging texture, but the target keeps
  // its full size: x 10 to 310 and y 20 to 60.
  GuiRenderer::DrawImage(wide, 0, 0, 1200, 8, screenSurface, 10, 20, 300, 40, 1, 2, 3, 4);
  EXPECT_EQ(log.Text(), "copy - 0 0 1024 8 SBUF 0 0 1024 8\n"
                        "quad SBUF 10.00 20.00 10.00 60.00 310.00 60.00 310.00 20.00 00000001\n");
  float u = 0, v = 0;
  ASSERT_EQ(guiQuad->GetVertex(2, nullptr, nullptr, nullptr, &u, &v, nullptr), 0);
  // Vertex 2 is the bottom-right corner. Its coordinates stop half a texel inside the copied
  // region: 1024 - 0.5 across and 8 - 0.5 down, each divided by 1024.
  EXPECT_FLOAT_EQ(u, 1023.5f / 1024.0f);
  EXPECT_FLOAT_EQ(v, 7.5f / 1024.0f);
  // A negative region copies nothing; no source draws nothing.
  log.Clear();
  GuiRenderer::DrawImage(wide, 0, 0, -5, 8, screenSurface, 0, 0, 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(log.Count("copy"), 0);
  GuiRenderer::DrawImage(nullptr, 0, 0, 5, 5, screenSurface, 0, 0, 1, 1, 0, 0, 0, 0);
  // The one quad comes from the negative region, which still draws although nothing was copied.
  // The call without a source adds none.
  EXPECT_EQ(log.Count("quad"), 1);
  GuiRenderer::ReleaseImageSurface(wide);
}

TEST_F(RendererAdapterTest, ClippedFillsAgainstEachEdge) {
  Up(200, 100);
  // Clipping moves a corner along the rectangle's diagonal, so both axes shrink together. For the
  // left case, x = 0 lies halfway from -50 to 50, so y moves halfway from 10 to 20 and the fill
  // starts at 15. For the right case, 49 of 100 units remain, and 0.49 * 80 = 39.2 gives a height
  // of 39.
  const struct {
    float x1, y1, x2, y2;
    const char *fill;  // null: nothing
  } cases[] = {
      {10, 10, 50, 40, "fill 10 10 40 30 FF123456"},
      {-50, 10, 50, 20, "fill 0 15 50 5 FF123456"},   // left: the corner slides along the diagonal
      {150, 10, 250, 90, "fill 150 10 49 39 FF123456"},  // right edge 199
      {10, -10, 30, 10, "fill 20 0 10 10 FF123456"},  // top
      {10, 90, 30, 190, "fill 10 90 1 9 FF123456"},   // bottom edge 99
      {-80, 10, -20, 50, nullptr},                   // wholly left
      {10, 200, 50, 300, nullptr},                   // wholly below
      {10, 10, 10, 50, nullptr},                     // no width
  };
  for (const auto &c : cases) {
    log.Clear();
    GuiRenderer::FillRectClipped(c.x1, c.y1, c.x2, c.y2, 0xFF123456, screenSurface);
    EXPECT_EQ(log.Text(), c.fill ? std::string(c.fill) + "\n" : std::string()) << c.x1 << "," << c.y1;
  }
}

TEST_F(RendererAdapterTest, VideoQuadAndItsRestore) {
  Up(640, 480);
  // Reuses the shared GUI quad: it gets the video buffer as texture and different draw flags, and
  // keeps them until RestoreQuad.
  Texture *abuf = GuiRenderer::PrepareVideoQuad(320, 240);
  ASSERT_EQ(abuf, guiVideoBuffer);
  EXPECT_EQ(guiQuad->texture, static_cast<Surface *>(guiVideoBuffer));
  EXPECT_EQ(guiQuad->drawFlags, 16u);
  // The quad covers the whole 640 x 480 screen, while the texture coordinates cover just the frame
  // inside a 1024 texture: 320 / 1024 = 0.3125 and 240 / 1024 = 0.234375.
  const float expect[4][4] = {{0, 0, 0, 0}, {0, 480, 0, 0.234375f}, {640, 480, 0.3125f, 0.234375f}, {640, 0, 0.3125f, 0}};
  for (int i = 0; i < 4; i++) {
    float x, y, z, u, v;
    uint32_t c;
    ASSERT_EQ(guiQuad->GetVertex(i, &x, &y, &z, &u, &v, &c), 0);
    EXPECT_EQ(x, expect[i][0]);
    EXPECT_EQ(y, expect[i][1]);
    EXPECT_FLOAT_EQ(u, expect[i][2]);
    EXPECT_FLOAT_EQ(v, expect[i][3]);
    EXPECT_EQ(z, 1.0f);
    EXPECT_EQ(c, 0xFFFFFFu);
  }
  GuiRenderer::PresentVideoQuad();
  EXPECT_EQ(log.Text(), "quad ABUF 0.00 0.00 0.00 480.00 640.00 480.00 640.00 0.00 00FFFFFF\npresent 2\n");
  // Must follow the last video frame. Image drawing uses the same quad and expects the staging
  // texture on it.
  GuiRenderer::RestoreQuad();
  EXPECT_EQ(guiQuad->texture, static_cast<Surface *>(guiStagingBuffer));
  EXPECT_EQ(guiQuad->drawFlags, 48u);
}

}  // namespace

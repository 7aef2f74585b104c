// The draw list: one line for each 2D operation asked of the engine, before it acts, and
// nothing while no list is attached.
#include <gtest/gtest.h>

#include "engine/scene/drawlog.h"
#include "engine/scene/font.h"
#include "engine/scene/polygon.h"
#include "engine/scene/texture.h"
#include "tests/engine/scene/device_fixture.h"

namespace {

// Drives quads, fills, copies, lines, gamma fades, presents, grabs and text through a device, then
// compares the collected log with exact text. A test creates the device and its resources first
// and attaches the list afterwards, so the expected text covers just the calls that follow. The
// attachment is static on Engine, shared beyond one test, so tear-down has to undo it.
class DrawLogTest : public DeviceTest {
protected:
  DrawLog log;
  void TearDown() override {
    // The list is a member of this fixture, so the static pointer must be dropped before the
    // fixture dies, and before the base class tears the device down.
    Engine::SetDrawLog(nullptr);
    DeviceTest::TearDown();
  }
};

TEST_F(DrawLogTest, EachOperationWritesItsLine) {
  Create();
  ASSERT_EQ(Select(800, 600), 0);
  Texture *t = nullptr;
  ASSERT_EQ(CreateBlankTexture(&t, "pic.tga", 64, 32, 8, 1, 4, 0), 0);
  Polygon *p = nullptr;
  ASSERT_EQ(CreatePolygon(&p, POLYGON_SCREEN, t, 48, 3136), 0);
  p->SetVertex(0, 1.5f, 2.0f, 1, 0, 0, 0x80FF0000);
  p->SetVertex(1, 1.5f, 20.0f, 1, 0, 1, 0);
  p->SetVertex(2, 30.25f, 20.0f, 1, 1, 1, 0);
  p->SetVertex(3, 30.25f, 2.0f, 1, 1, 0, 0);
  Surface *blank = nullptr;
  ASSERT_EQ(CreateBlankSurface(&blank, 16, 16, 8), 0);
  const float line[8] = {1, 2, 0, 3, 4, 0, 0, 0};
  uint16_t from[768] = {}, to[768] = {};
  from[255] = 65280;

  // Detached: nothing is written.
  p->Draw(screenSurface, nullptr);
  EXPECT_TRUE(log.lines.empty());

  Engine::SetDrawLog(&log);
  p->Draw(screenSurface, nullptr);
  // The log shows the clipped rectangle: x from -10 to 40 becomes 0 to 40, and y from 590 to 640
  // stops at 600, giving "0 590 40 10".
  screenSurface->FillPixels(-10, 590, 50, 50, 0xFF00FF00);
  screenSurface->FillPixels(900, 0, 5, 5, 0xFF00FF00);  // wholly outside: no line
  blank->CopyPixels(0, 0, t, 4, 4, 8, 8, 0, 0, 0);
  renderer->DrawScreenLines(nullptr, line, 0xFFFFFFFF, 1);
  engine->FadeGamma(from, to, 0.25f, 1);
  engine->Present(6);
  screenSurface->SaveToFile(0, 0, 0, 0, "shot.bmp");
  EXPECT_EQ(log.Text(),
            "quad PIC.TGA 1.50 2.00 1.50 20.00 30.25 20.00 30.25 2.00 80FF0000\n"
            "fill 0 590 40 10 FF00FF00\n"
            "copy - 0 0 8 8 PIC.TGA 4 4 8 8\n"
            "line 1.00 2.00 3.00 4.00 FFFFFFFF\n"
            "gamma 65280 0 0.25 1\n"
            "present 6\n"
            "grab shot.bmp\n");
  EXPECT_EQ(log.Count("fill"), 1);
  ReleaseSurface(blank);
  DestroyPolygon(p);
  ReleaseTexture(t);
}

TEST_F(DrawLogTest, TextNamesItsFontScaleAndColour) {
  Create();
  ASSERT_EQ(Select(800, 600), 0);
  Font *f = nullptr;
  ASSERT_EQ(LoadFont("DejaVu Sans", 12, 400, 0xFFFFFF, 0, FONT_HARDWARE, &f), 0);
  f->scaleX = 2.0f;
  f->SetColour(0xFF102030);
  Engine::SetDrawLog(&log);
  DrawText(f, "Hi \"you\"", 7, 9, screenSurface, 0);
  DrawText(f, "", 7, 9, screenSurface, 0);  // empty: nothing asked
  // An unknown font name writes no line either, so the size check below expects one entry from
  // three calls.
  DrawTextByFontName("NOSUCH", "x", 0, 0, screenSurface);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], std::string("text ") + f->name + " 7 9 2.000 1.000 FF102030 \"Hi \"you\"\"");
  ReleaseFont(f);
}

}  // namespace

// Immediate drawing on the recording device: polygons (vertices, growth, reads, draws into the
// current target and into another surface, buffer release), the states DrawVertices sets for
// its flag bits, lines in batches, world lines, boxes and axes, filled rectangles, and the
// purge of polygons and fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/enginelists.h"
#include "engine/scene/font.h"
#include "engine/scene/polygon.h"
#include "engine/scene/shader.h"
#include "engine/scene/texture.h"
#include "engine/scene/vertexbuffer.h"
#include "engine/scene/videostream.h"
#include "engine/scene/view.h"
#include "platform/sys_movie.h"
#include "tests/engine/scene/device_fixture.h"
#include "tests/engine/scene/font_helpers.h"

namespace {

// The device under these tests writes calls down as lines of text. A test takes a mark, draws, and
// then looks only at the lines added after that mark.
class ImmediateTest : public DeviceTest {
protected:
  // An ASSERT that fails in here ends only this helper, not the test that called it. That is why
  // each caller checks HasFatalFailure right after Up and returns; without that it would go on
  // with no screen mode selected.
  void Up() {
    Create();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Select(800, 600), 0) << LastError();
  }
  bool Has(size_t mark, const std::string &line) {
    std::vector<std::string> l = CallsSince(mark);
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  // A textured quad polygon.
  Polygon *Quad(Surface *texture) {
    // The corners go round the edge, so the four vertices work as a fan. The texture corners
    // follow the same path: u is 1 for vertices 1 and 2, v is 1 for 2 and 3.
    Polygon *p = nullptr;
    EXPECT_EQ(CreatePolygon(&p, POLYGON_SCREEN, texture, 0, 0), 0);
    const float xy[4][2] = {{10, 10}, {50, 10}, {50, 50}, {10, 50}};
    for (int i = 0; i < 4; i++) p->SetVertex(i, xy[i][0], xy[i][1], 0.0f, (float)(i == 1 || i == 2), (float)(i >= 2), 0xFF00FF00);
    return p;
  }
};

TEST_F(ImmediateTest, PolygonVerticesGrowAndRead) {
  Create();
  if (HasFatalFailure()) return;
  Polygon *p = nullptr;
  EXPECT_EQ(CreatePolygon(nullptr, POLYGON_SCREEN, nullptr, 0, 0), -1);
  EXPECT_EQ(LastError(), "Invalid pointer address for CreatePolygon");
  ASSERT_EQ(CreatePolygon(&p, POLYGON_SCREEN, nullptr, 1, 2), 0);
  EXPECT_EQ(p->capacity, 4);
  EXPECT_EQ(p->count, 0);
  EXPECT_EQ(p->cullMode, 2);
  // Writing index 5 into a polygon with room for 4 grows it to exactly index + 1, so capacity and
  // count both become 6, even though vertices 0 to 4 were never written.
  ASSERT_EQ(p->SetVertex(5, 1, 2, 3, 0.25f, 0.75f, 0x80112233), 0);
  EXPECT_EQ(p->count, 6);
  EXPECT_EQ(p->capacity, 6);
  EXPECT_TRUE(p->flags & POLYGON_CHANGED);
  float x, y, z, u, v;
  uint32_t c;
  ASSERT_EQ(p->GetVertex(5, &x, &y, &z, &u, &v, &c), 0);
  EXPECT_EQ(std::vector<float>({x, y, z, u, v}), std::vector<float>({1, 2, 3, 0.25f, 0.75f}));
  EXPECT_EQ(c, 0x80112233u);
  EXPECT_EQ(static_cast<ScreenVertex *>(p->vertices)[5].rhw, 1.0f);
  ASSERT_EQ(p->GetVertex(4, &x, nullptr, nullptr, nullptr, nullptr, &c), 0);
  // Growing has to clear the skipped vertices; otherwise this would read whatever the memory held.
  EXPECT_EQ(x, 0.0f) << "vertex 4 was never set";
  EXPECT_EQ(p->GetVertex(3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  for (int bad : {6, -1}) {
    EXPECT_EQ(p->GetVertex(bad, &x, nullptr, nullptr, nullptr, nullptr, nullptr), -1) << bad;
    EXPECT_EQ(LastError(), "Polygon vertex index out of range");
  }
  EXPECT_EQ(p->SetVertex(-1, 0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(p->SetVertex(POLYGON_MAX_INDEX + 1, 0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(LastError(), "Polygon vertex index out of range");
  EXPECT_EQ(p->count, 6);
  Polygon *w = nullptr;
  ASSERT_EQ(CreatePolygon(&w, POLYGON_WORLD, nullptr, 0, 0), 0);
  EXPECT_NE(w->WorldVertices(), nullptr);
  // A world polygon holds vertices of another layout, so both SetVertex and GetVertex refuse it
  // instead of treating its memory as screen vertices.
  EXPECT_EQ(w->SetVertex(0, 0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(LastError(), "Wrong vertex type -  should be screen vertex");
  EXPECT_EQ(w->GetVertex(0, &x, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(polygons.Count(), 2);
  EXPECT_EQ(DestroyPolygon(nullptr), -1);
  EXPECT_EQ(LastError(), "Invalid pointer for DestroyPolygon");
  EXPECT_EQ(DestroyPolygon(p), 0);
  EXPECT_EQ(DestroyPolygon(w), 0);
  EXPECT_EQ(polygons.Count(), 0);
}

TEST_F(ImmediateTest, PolygonDrawsIntoTheCurrentTargetOrRedirects) {
  Up();
  if (HasFatalFailure()) return;
  Polygon *empty = nullptr;
  ASSERT_EQ(CreatePolygon(&empty, POLYGON_SCREEN, nullptr, 0, 0), 0);
  size_t mark = Mark();
  EXPECT_EQ(empty->Draw(screenSurface, nullptr), 0);
  EXPECT_TRUE(CallsSince(mark).empty()) << "no vertices: no renderer state touched";

  Texture *tex = nullptr;
  ASSERT_EQ(CreateBlankTexture(&tex, "QUADTEX", 16, 16, 8, 1, SURFACE_SYSTEM_TEXTURE, 0), 0);
  Polygon *p = Quad(tex);
  EXPECT_EQ(p->shader, renderer->FindShader("L0SCREENT0", 0));
  ASSERT_EQ(renderer->GetRenderTarget(), screenSurface);
  mark = Mark();
  ASSERT_EQ(p->Draw(screenSurface, nullptr), 0);
  EXPECT_TRUE(CallsLike(mark, "RenderTarget").empty()) << "the screen view stays on the back buffer";
  EXPECT_TRUE(Has(mark, "Draw 6 start 0 primitives 2")) << "a two-triangle fan";
  ASSERT_NE(p->buffer, nullptr);
  EXPECT_EQ(p->buffer->useCount, 1);
  EXPECT_TRUE(p->flags & POLYGON_BUFFERED);

  // Into another surface: the screen view points there for the draw and comes back.
  Texture *rt = nullptr;
  ASSERT_EQ(CreateBlankTexture(&rt, "POLYRT", 64, 64, 8, 1, SURFACE_VIDEO_TEXTURE | SURFACE_RENDER_TARGET, 0), 0);
  // Switches the same polygon from a fan to a triangle list. Setting vertex 5 raises the count
  // from 4 to 6, and 6 / 3 again gives 2 primitives, so it is the primitive type in the log, 4
  // instead of 6, that tells the two apart.
  p->flags |= POLYGON_FAN_NONE;
  p->SetVertex(5, 0, 0, 0, 0, 0, 0);
  mark = Mark();
  ASSERT_EQ(p->Draw(rt, nullptr), 0);
  // One change points the device at rt and the other puts the back buffer back, so there must be
  // exactly two and they must differ.
  std::vector<std::string> targets = CallsLike(mark, "RenderTarget");
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_NE(targets[0], targets[1]);
  EXPECT_EQ(renderer->GetRenderTarget(), screenSurface);
  EXPECT_TRUE(Has(mark, "Draw 4 start 0 primitives 2")) << "a list of six vertices";
  View *screen = ScreenView();
  ASSERT_NE(screen, nullptr);
  // A null target stands for the back buffer. The size is checked too, because a viewport left at
  // rt's 64 by 64 would crop later drawing.
  EXPECT_EQ(screen->target, nullptr);
  int l, t, w, h;
  screen->GetViewport(&l, &t, &w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);

  // The renderer's release lets every polygon go of its buffer.
  renderer->ReleasePolygonBuffers();
  EXPECT_EQ(p->buffer, nullptr);
  EXPECT_FALSE(p->flags & POLYGON_BUFFERED);
  // Marked as changed, just as after SetVertex, because no buffer holds the vertices any more.
  EXPECT_TRUE(p->flags & POLYGON_CHANGED);
  DestroyPolygon(p);
  DestroyPolygon(empty);
  ReleaseTexture(tex);
  ReleaseTexture(rt);
}

TEST_F(ImmediateTest, DrawVerticesStatesFollowFlagBits) {
  Up();
  if (HasFatalFailure()) return;
  Texture *tex = nullptr;
  ASSERT_EQ(CreateBlankTexture(&tex, "STATETEX", 16, 16, 8, 1, SURFACE_SYSTEM_TEXTURE, 0), 0);
  Polygon *p = Quad(tex);
  // This draw is here to give the polygon its vertex buffer. Without it p->buffer would still be
  // null and DrawVertices would record nothing, as the last check of this test shows.
  ASSERT_EQ(p->Draw(screenSurface, nullptr), 0);
  // Each row gives the flag bits for one draw and the log lines that must or must not follow. The
  // first and fourth rows differ only in the texture: with the same 0x20 the two blend factors
  // come out swapped, 5 and 6 against 6 and 5.
  const struct {
    bool textured;
    uint32_t drawFlags, stageFlags;
    std::vector<std::string> present, absent;
  } cases[] = {
      {true, 0x20, 0, {"RenderState BLENDENABLE 1", "RenderState SRCBLEND 5", "RenderState DESTBLEND 6"}, {}},
      {true, 0x80020, 0x80, {"RenderState DESTBLEND 2", "RenderState ALPHATEST 1"}, {}},
      {true, 0, 0xC00, {"RenderState BLENDENABLE 0", "SamplerState 0 ADDRESSU 3", "SamplerState 0 ADDRESSV 3"}, {}},
      {false, 0x20, 0, {"RenderState BLENDENABLE 1", "RenderState SRCBLEND 6", "RenderState DESTBLEND 5"}, {}},
      {false, 0x100, 0, {}, {"RenderState ZENABLE 0"}},
      {true, 0x40, 0, {"RenderState SPECULAR 1"}, {}},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    SCOPED_TRACE(i);
    const auto &c = cases[i];
    const size_t mark = Mark();
    renderer->DrawVertices(p->buffer, p->firstVertex, 6, p->shader, c.textured ? tex : nullptr, c.drawFlags,
                           c.stageFlags, 3, 0);
    for (const std::string &s : c.present) EXPECT_TRUE(Has(mark, s)) << s;
    for (const std::string &s : c.absent) EXPECT_FALSE(Has(mark, s)) << s;
    EXPECT_TRUE(Has(mark, "Draw 4 start 0 primitives 2"));
    // The default depth test (on) returns unless the draw kept it.
    if (!(c.drawFlags & 0x100)) {
      EXPECT_EQ(CallsLike(mark, "RenderState ZENABLE").size(), 2u);
    }
  }
  const size_t mark = Mark();
  // A null buffer has to be caught before any state is set, so the log stays empty.
  renderer->DrawVertices(nullptr, 0, 6, p->shader, tex, 0, 0, 3, 0);
  EXPECT_TRUE(CallsSince(mark).empty());
  DestroyPolygon(p);
  ReleaseTexture(tex);
}

TEST_F(ImmediateTest, LinesGoInBatchesAndShapesThroughTheWorldBuffer) {
  Up();
  if (HasFatalFailure()) return;
  std::vector<float> lines(600 * 8, 0.0f);
  for (int i = 0; i < 600; i++) lines[(size_t)i * 8 + 3] = (float)i;
  size_t mark = Mark();
  renderer->DrawScreenLines(nullptr, lines.data(), 0xFFFF0000, 40);
  std::vector<std::string> draws = CallsLike(mark, "Draw ");
  ASSERT_EQ(draws.size(), 2u);
  // Screen lines go out at most 32 at a time: 40 = 32 + 8. Both draws start at 0, so the second
  // batch reuses the front of the buffer.
  EXPECT_EQ(draws[0], "Draw 2 start 0 primitives 32");
  EXPECT_EQ(draws[1], "Draw 2 start 0 primitives 8");
  mark = Mark();
  renderer->DrawWorldLines(nullptr, nullptr, lines.data(), 0x18273645, 600);
  draws = CallsLike(mark, "Draw ");
  ASSERT_EQ(draws.size(), 2u);
  // World lines use a larger batch: 600 = 512 + 88.
  EXPECT_EQ(draws[0], "Draw 2 start 0 primitives 512");
  EXPECT_EQ(draws[1], "Draw 2 start 0 primitives 88");
  EXPECT_TRUE(Has(mark, "VertexFormat 0x42"));
  const float a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
  mark = Mark();
  renderer->DrawWorldLine(nullptr, nullptr, a, b, 0xFFFFFFFF);
  renderer->DrawScreenLine(nullptr, a, b, 0xFFFFFFFF);
  EXPECT_EQ(CallsLike(mark, "Draw 2 start 0 primitives 1").size(), 2u);
  float corners[24], axes[18];
  for (int i = 0; i < 24; i++) corners[i] = (float)i;
  for (int i = 0; i < 18; i++) axes[i] = (float)i;
  mark = Mark();
  renderer->DrawBox(nullptr, corners, 0xFF00FF00);
  // The twelve edges share the eight corners through the index buffer, so only 8 vertices are
  // needed for 12 lines.
  EXPECT_TRUE(Has(mark, "DrawIndexed 2 base 0 min 0 count 8 start 0 primitives 12"));
  renderer->DrawAxes(nullptr, axes, 0xFF00FF00);
  EXPECT_TRUE(Has(mark, "Draw 2 start 0 primitives 3"));
  // The buffers go with the device's default pool.
  R()->ReleaseImmediateBuffers();
  EXPECT_EQ(R()->screenLineBuffer, nullptr);
  EXPECT_EQ(R()->boxIndexBuffer, nullptr);
}

TEST_F(ImmediateTest, FilledRectsTruncateCornersToPixels) {
  Up();
  if (HasFatalFailure()) return;
  Surface *s = nullptr;
  ASSERT_EQ(CreateBlankSurface(&s, 16, 16, 8), 0);
  // Two rectangles as x0, y0, x1, y1. The first truncates to 1, 2, 4, 4 and fills x 1 to 3 and y 2
  // to 3. The second, 10, 12, 20, 30, runs past the 16 by 16 surface and ends at pixel 15.
  const float rects[] = {1.9f, 2.2f, 4.7f, 4.0f, 10.0f, 12.0f, 20.0f, 30.0f};
  EXPECT_EQ(DrawFilledRects(s, rects, 0xFFABCDEF, 2), 0);
  EXPECT_EQ(DrawFilledRects(nullptr, rects, 0, 1), -1);
  uint8_t *p = static_cast<uint8_t *>(s->Lock(0, 0, 0));
  ASSERT_NE(p, nullptr);
  auto at = [&](int x, int y) {
    uint32_t v;
    memcpy(&v, p + (size_t)y * s->pitch + (size_t)x * 4, 4);
    return v;
  };
  // Rounding to the nearest pixel would turn 1.9 into 2 and leave this pixel empty; it would also
  // turn 4.7 into 5 and fill (4, 3).
  EXPECT_EQ(at(1, 2), 0xFFABCDEFu);
  EXPECT_EQ(at(3, 3), 0xFFABCDEFu);
  EXPECT_EQ(at(4, 3), 0u) << "x1 = 4 is the first pixel outside";
  EXPECT_EQ(at(3, 4), 0u);
  EXPECT_EQ(at(0, 2), 0u);
  EXPECT_EQ(at(15, 15), 0xFFABCDEFu) << "clipped to the surface";
  EXPECT_EQ(at(9, 15), 0u);
  s->Unlock(0, 0, 0);
  ReleaseSurface(s);
}

TEST_F(ImmediateTest, PurgeEmptiesPolygonsAndFonts) {
  Up();
  if (HasFatalFailure()) return;
  Polygon *p = Quad(nullptr);
  ASSERT_EQ(p->Draw(screenSurface, nullptr), 0);
  Font *f = nullptr;
  ASSERT_EQ(LoadFont("DejaVu Sans", 10, 0, 0xFFFFFF, 0, 0, &f), 0);
  ASSERT_EQ(DrawText(f, "purge", 0, 0, screenSurface, 0), 0);
  ASSERT_TRUE(WriteFontImage((dir / "soft.tga").string(), FontImageSpec()));
  Font *soft = nullptr;
  ASSERT_EQ(LoadFont((dir / "soft.tga").string().c_str(), 0, 0, 0xFFFFFF, 0, 0, &soft), 0);
  ASSERT_TRUE(Sys_MovieWriteClip((dir / "purge.bik").string().c_str(), 16, 16, 2, 10, false, nullptr, nullptr, nullptr, 0));
  VideoStream *v = nullptr;
  ASSERT_EQ(OpenVideo(&v, "purge", 0, nullptr), 0) << LastError();
  EXPECT_EQ(polygons.Count(), 1);
  EXPECT_EQ(fonts.Count(), 2);
  // Cleared so that a message found after the purge can only come from the purge. The test
  // releases nothing itself, and p, f, soft and v must not be used once the purge has run.
  ClearEngineError();
  EXPECT_EQ(engine->PurgeResources(), 0);
  EXPECT_EQ(polygons.Count(), 0);
  EXPECT_EQ(fonts.Count(), 0);
  EXPECT_EQ(videos.Count(), 0);
  EXPECT_EQ(textures.Count(), 0);
  EXPECT_EQ(surfaces.Count(), 0);
  EXPECT_EQ(LastError(), "") << "nothing was released twice";
}

}  // namespace

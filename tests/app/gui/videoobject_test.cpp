// The video gizmos on scripted clips (the looping video with its pause, the video button's
// runs), and the 3D view's shared scene: loading, swapping, failures and its viewport.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/devicerenderer.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/scene/videostream.h"
#include "engine/scene/view.h"
#include "gui/binkanimationgizmo.h"
#include "gui/guilayer.h"
#include "gui/guisurface.h"
#include "gui/objectgizmo.h"
#include "gui/optionsoscreader.h"
#include "gui/sprite.h"
#include "platform/sys_gfx.h"
#include "platform/sys_movie.h"
#include "platform/sys_public.h"
#include "shell/trace.h"
#include "tests/app/gui/gizmo_fixture.h"

using namespace ktrn;

namespace {

// Takes the gizmo out of its page's chain; the caller deletes it.
Gizmo *Unlink(GuiPage *page, Gizmo *g) {
  // Walking the address of each link, not the gizmo itself, lets one assignment remove the first
  // gizmo of the page as well as a later one. A gizmo that is not in the chain gives null and
  // leaves the count alone, and deleting that null does nothing.
  for (Gizmo **at = &page->gizmos; *at; at = &(*at)->nextSibling)
    if (*at == g) {
      *at = g->nextSibling;
      g->nextSibling = nullptr;
      page->gizmoCount--;
      return g;
    }
  return nullptr;
}

// videoClock is a plain function pointer, so the time it reads has to live outside the fixture. It
// therefore outlasts a test, and SetUp sets it back to zero before installing ClipClock.
double clockNow = 0.0;
double ClipClock() { return clockNow; }

class VideoGizmos : public guitest::GizmoPageTest {
protected:
  double (*savedClock)() = nullptr;
  std::string savedAnim;

  void SetUp() override {
    GizmoPageTest::SetUp();
    savedClock = videoClock;
    clockNow = 0.0;
    videoClock = ClipClock;
    savedAnim = config.optionsAnim.Get();
    config.optionsAnim.Set("anim/");
  }
  void TearDown() override {
    videoClock = savedClock;
    config.optionsAnim.Set(savedAnim.c_str());
    GizmoPageTest::TearDown();
  }
  // A 64 x 32 clip of `frames` frames at 10 a second, frame i in Sys_MovieClipColour(i).
  void Clip(const char *path, int frames) {
    // The result is ignored because a second clip in the same test finds the folder already there.
    mkdir("anim", 0755);
    char why[128] = "";
    // A fatal assertion in a helper returns from the helper only, so after a failed write the test
    // itself still runs on.
    ASSERT_TRUE(Sys_MovieWriteClip(path, 64, 32, frames, 10, false, nullptr, nullptr, why, sizeof why)) << why;
    Sys_FlushPathCache();
  }
  // One frame of the front end: the clock and the manager's frame time move by dt, then the
  // gizmo draws its content. Whether it drew a quad.
  bool Frame(Gizmo *g, float dt) {
    // The clock and the frame time move by the same dt, so a gizmo sees one consistent time
    // whichever it reads. Clearing the log first makes the result speak for this draw alone.
    clockNow += dt;
    manager->frameTime = dt;
    log.Clear();
    int t = 0, b = 0, l = 0, r = 0;
    g->DrawContent(t, b, l, r);
    return !Lines("quad").empty();
  }
  // The pitch counts bytes and a pixel takes four, so x = 32, y = 20 lies at 20 * pitch + 128. The
  // tests mask the result with 0xFFFFFF, which leaves the top byte out of the comparison.
  static uint32_t Pixel(Surface *s, int x, int y) {
    uint8_t *p = static_cast<uint8_t *>(s->Lock(0, 0, 0));
    if (!p) return 0xDEADBEEF;
    uint32_t v;
    memcpy(&v, p + (size_t)y * s->pitch + (size_t)x * 4, 4);
    s->Unlock(0, 0, 0);
    return v;
  }
};

TEST_F(VideoGizmos, TheVideoTypesMakeTheirGizmos) {
  const struct {
    int index;
    bool (*is)(Gizmo *);
  } types[] = {
      {14, [](Gizmo *g) { return dynamic_cast<BinkAnimationGizmo *>(g) != nullptr; }},
      {15, [](Gizmo *g) { return dynamic_cast<BinkButtonGizmo *>(g) != nullptr; }},
      {16, [](Gizmo *g) { return dynamic_cast<ObjectGizmo *>(g) != nullptr; }},
  };
  for (const auto &t : types) {
    // The null check comes first in the expectation, so an index that makes nothing fails there
    // without reaching the cast.
    Gizmo *g = CreateGenericGizmo(t.index);
    EXPECT_TRUE(g && t.is(g)) << kGenericGizmoTypes[t.index];
    delete g;
  }
  BinkButtonGizmo button;
  EXPECT_EQ(button.alignment, 2);
  EXPECT_EQ(button.id, 0);
}

TEST_F(VideoGizmos, LoopingVideoPausesAfterEachRunAndReopensOnANewName) {
  Build();
  Clip("anim/LOOP.BIK", 4);
  BinkAnimationGizmo *g = Place(new BinkAnimationGizmo, 100, 100, 200, 100);
  g->captions[0] = "LOOP";
  g->captions[1] = " 2.5 seconds";
  EXPECT_FALSE(Frame(g, 0.1f)) << "the first draw opens the video";
  ASSERT_EQ(g->openResult, 0) << "found under the OPTIONSANIM folder";
  EXPECT_EQ(g->loadedName, "LOOP");
  // The delay is read from the second caption past its leading blank, and the word after the
  // number is ignored.
  EXPECT_FLOAT_EQ(g->loopDelay, 2.5f);
  ASSERT_EQ(g->GetSpriteCount(), 1);
  Sprite *s = g->GetSprite(0);
  int w = 0, h = 0;
  s->GetSize(&w, &h);
  // The sprite comes out one unit larger each way than the 200 by 100 gizmo.
  EXPECT_EQ(w, 201);
  EXPECT_EQ(h, 101);
  GuiSurface *surface = s->FindSurface();
  ASSERT_NE(surface, nullptr);
  EXPECT_STREQ(surface->name, "binkASurf_1024_1024");
  ASSERT_NE(surface->image, nullptr);
  EXPECT_EQ(surface->image->width, 1024);

  // The clip's four frames in order, each drawn over the rectangle; with the fourth the stream
  // reports it is back at its start.
  for (int frame : {0, 1, 2, 3}) {
    // At 10 frames a second a step of 0.1 s is exactly one clip frame, so each draw must show the
    // next colour. A different dt would break the match between the loop's number and the picture.
    EXPECT_TRUE(Frame(g, 0.1f)) << frame;
    EXPECT_EQ(Pixel(surface->image, 32, 20) & 0xFFFFFF, Sys_MovieClipColour(frame) & 0xFFFFFF) << frame;
  }
  EXPECT_FLOAT_EQ(g->waitTime, 2.5f) << "back at the first frame: the pause starts";
  // Each draw takes 0.25 s off the 2.5 s pause. Nine draws show nothing and are counted; the tenth
  // shows a quad and ends the loop uncounted. The limit of 40 stops the loop if the video never
  // resumes.
  int still = 0;
  while (!Frame(g, 0.25f) && still < 40) still++;
  EXPECT_EQ(still, 9) << "2.5 s of 0.25 s frames: the tenth plays again";

  // Another name at run time: the next draw reopens; a name that cannot be opened shows
  // nothing and is not tried again every frame.
  g->captions[0] = "NOSUCH";
  EXPECT_FALSE(Frame(g, 0.1f));
  EXPECT_NE(g->openResult, 0);
  EXPECT_EQ(g->GetSpriteCount(), 0);
  Clip("anim/NOSUCH.BIK", 4);
  // The file exists by now, but the caption has not changed since the failed open, so the draw
  // does not look for it again. Only a different name leads to another attempt.
  EXPECT_FALSE(Frame(g, 0.1f));
  EXPECT_EQ(g->video, nullptr) << "the remembered name is not reopened";
  g->captions[0] = "anim/LOOP.BIK";
  g->captions[1] = "";
  Frame(g, 0.1f);
  EXPECT_EQ(g->openResult, 0) << "a name that opens as it is";
  EXPECT_EQ(g->loopDelay, 0.0f) << "no number";
  // The gizmo leaves the chain before it is deleted, so the page holds no pointer to it when the
  // fixture is torn down.
  delete Unlink(page, g);
  EXPECT_EQ(FindVideo("anim/LOOP.BIK"), nullptr) << "destruction closes the video";
}

TEST_F(VideoGizmos, VideoButtonPlaysOnceAndASecondPressRewinds) {
  Build();
  Clip("anim/PRESS.BIK", 3);
  BinkButtonGizmo *b = Place(new BinkButtonGizmo, 300, 300, 100, 40);
  b->captions[0] = "Go";
  b->captions[1] = "PRESS";
  Frame(b, 0.1f);
  ASSERT_NE(b->video, nullptr);
  // The remembered name is the first caption, while the file comes from the second. The reopen
  // checks further down therefore turn on captions[0].
  EXPECT_EQ(b->loadedName, "Go");
  EXPECT_EQ(b->videoWidth, 64);
  EXPECT_EQ(b->videoHeight, 32);
  EXPECT_FALSE(b->playing);
  Frame(b, 0.1f);
  EXPECT_TRUE(Texts().empty()) << "no caption";
  EXPECT_EQ(b->video->frame, 0) << "nothing plays before a press";

  EXPECT_EQ(b->OnPressed(), 0);
  EXPECT_TRUE(b->playing);
  ASSERT_NE(b->videoSprite, nullptr);
  GuiSurface *surface = b->videoSprite->FindSurface();
  ASSERT_NE(surface, nullptr);
  EXPECT_STREQ(surface->name, "binkBSurf_64_32");
  // The clip has three frames. The first two draws leave the button playing; the third still draws
  // its picture but brings the stream back to its start, which ends the run.
  for (int frame : {0, 1}) {
    EXPECT_TRUE(Frame(b, 0.1f));
    EXPECT_TRUE(b->playing);
    EXPECT_EQ(Pixel(surface->image, 32, 20) & 0xFFFFFF, Sys_MovieClipColour(frame) & 0xFFFFFF) << frame;
  }
  const std::vector<std::string> quads = Lines("quad");
  ASSERT_EQ(quads.size(), 1u);
  // The pairs are the corners (0,0), (0,32), (64,32) and (64,0), so neither the button's position
  // of 300, 300 nor its size of 100 by 40 enters into them.
  EXPECT_NE(quads[0].find(" 0.00 0.00 0.00 32.00 64.00 32.00 64.00 0.00 "), std::string::npos)
      << quads[0] << ": at (videoX, videoY), the video's size";
  EXPECT_TRUE(Frame(b, 0.1f));
  EXPECT_FALSE(b->playing) << "back at the first frame: the run is over";
  EXPECT_FALSE(Frame(b, 0.1f)) << "nothing shows once it has stopped";
  EXPECT_EQ(b->video->frame, 0);

  // A press while it plays stops and rewinds it; CAPTION1 compared without case.
  b->OnPressed();
  Frame(b, 0.1f);
  EXPECT_EQ(b->video->frame, 1);
  b->OnPressed();
  EXPECT_FALSE(b->playing);
  EXPECT_EQ(b->video->frame, 0);
  b->captions[0] = "GO";
  Frame(b, 0.1f);
  EXPECT_EQ(b->video->frame, 0) << "same name: no reopen";
  b->captions[1] = "MISSING";
  b->captions[0] = "Stop";
  Frame(b, 0.1f);
  EXPECT_EQ(b->video, nullptr);
  EXPECT_EQ(b->Refresh(), 1);
  // A press sets playing even with no video open, so the draw has to cope with that pair of
  // states.
  b->OnPressed();
  EXPECT_TRUE(b->playing);
  EXPECT_FALSE(Frame(b, 0.1f)) << "nothing to play";
}

// ---------------------------------------------------------------------------------------------

class ObjectView : public guitest::GizmoPageTest {
protected:
  void TearDown() override {
    trace.Close();
    trace.level = 0;
    GizmoPageTest::TearDown();
    // This check has to follow the base TearDown, which is where the remaining views are
    // destroyed.
    EXPECT_EQ(currentScene, nullptr) << "the views took the scene with them";
    // The name is a global that outlives the test, and both tests load A.SCN, so each must start
    // without one.
    currentSceneName.clear();
  }
  void Scenes() {
    // The first views of the two files have different names, which lets a test tell from
    // GetView(0) which scene is loaded.
    ASSERT_TRUE(WriteFileText("A.SCN", "VIEW=Main\n{\n  CLEAR=TRUE\n  SIZE=(1,1)\n  CENTER=(0.5,0.5)\n}\n"));
    ASSERT_TRUE(WriteFileText("B.SCN", "VIEW=Other\n{\n  CLEAR=TRUE\n}\n"));
    Sys_FlushPathCache();
    trace.level = 1;
    trace.Open();
  }
  ObjectGizmo *View3D(const char *file, int x = 100, int y = 150) {
    ObjectGizmo *g = Place(new ObjectGizmo, x, y, 200, 100);
    g->captions[1] = file;
    g->Refresh();
    return g;
  }
  static std::string TraceText() {
    // The trace is still open for writing, so buffered text must be flushed before the file is
    // read back.
    if (trace.file) fflush(trace.file);
    return ReadFileText("trace.txt");
  }
};

TEST_F(ObjectView, SceneLoadsSwapsAndFailsOnce) {
  Build();
  Scenes();
  ObjectGizmo *a = View3D("A.SCN");
  // View3D has already refreshed the gizmo once; this second call must not add it to sceneGizmos
  // again.
  a->Refresh();
  EXPECT_EQ(manager->sceneGizmos.size(), 1u) << "registered once";
  a->Tick();
  ASSERT_NE(currentScene, nullptr);
  EXPECT_EQ(currentSceneName, "A.SCN");
  ASSERT_EQ(a->view, currentScene->GetView(0));
  EXPECT_FALSE(a->view->flags & VIEW_ACTIVE) << "the race's traversal leaves it alone";
  // Starting from ones proves that the zeros come from the view and are not left over from the
  // array.
  float p[6] = {1, 1, 1, 1, 1, 1};
  a->view->GetPositionOrientation(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
  for (float v : p) EXPECT_EQ(v, 0.0f);

  // "" keeps the scene; another file swaps it on the next tick.
  Scene *first = currentScene;
  a->captions[1] = "";
  a->Tick();
  EXPECT_EQ(currentScene, first);
  a->captions[1] = "B.SCN";
  a->Tick();
  ASSERT_NE(currentScene, nullptr);
  EXPECT_STREQ(currentScene->GetView(0)->name, "Other");
  EXPECT_EQ(a->view, currentScene->GetView(0));

  // Two views of different files reload every frame, each replacing the other's scene.
  ObjectGizmo *b = View3D("A.SCN", 400, 150);
  // Here a wants B.SCN and b wants A.SCN, so each tick finds the other's scene loaded and replaces
  // it. The gizmo that lost its scene must have its view cleared, or it would point into a deleted
  // scene.
  for (int i = 0; i < 2; i++) {
    b->Tick();
    EXPECT_EQ(currentSceneName, "A.SCN");
    EXPECT_EQ(a->view, nullptr) << "released by the other's load";
    a->Tick();
    EXPECT_EQ(currentSceneName, "B.SCN");
    EXPECT_EQ(b->view, nullptr);
  }
  b->captions[1] = "B.SCN";

  // A file that does not load: said once at level 1, not retried, nothing shown.
  a->captions[1] = "BAD.SCN";
  a->Tick();
  a->Tick();
  EXPECT_EQ(currentScene, nullptr);
  const std::string text = TraceText();
  // Equal first and last positions mean a single mention, but they are also equal when there is
  // none. The next expectation rules that case out.
  EXPECT_EQ(text.find("objectgizmo.cpp"), text.rfind("objectgizmo.cpp")) << text;
  EXPECT_NE(text.find("VOSK error loading scene file BAD.SCN: "), std::string::npos) << text;
  int t, bt, l, r;
  EXPECT_EQ(a->DrawContent(t, bt, l, r), 0);
  // The bounds are filled in even without a view: the right edge is 100 + 200.
  EXPECT_EQ(r, 300);

  // Destroying any view destroys the shared scene and leaves the others no view.
  b->Tick();
  ASSERT_NE(currentScene, nullptr);
  // The scene was loaded by b, yet deleting a takes it away too, and b's pointer must be cleared
  // with it.
  delete Unlink(page, a);
  EXPECT_EQ(currentScene, nullptr);
  EXPECT_EQ(b->view, nullptr);
  EXPECT_EQ(manager->sceneGizmos.size(), 1u);
  // Shown again, the view loads its file afresh.
  b->OnPageShow();
  b->Tick();
  EXPECT_NE(currentScene, nullptr);
}

TEST_F(ObjectView, DrawsIntoItsRectangleAndHandsTheViewBack) {
  Build();
  Scenes();
  ObjectGizmo *a = View3D("A.SCN");
  a->Tick();
  ASSERT_NE(a->view, nullptr);
  SysGfxRecorder *rec = static_cast<SysGfxRecorder *>(static_cast<DeviceRenderer *>(renderer)->api);
  // Marking the recorder's length first limits the search to calls made by this draw.
  const size_t mark = rec->calls.size();
  int t, b, l, r;
  EXPECT_EQ(a->DrawContent(t, b, l, r), 0);
  EXPECT_EQ(t, 150);
  EXPECT_EQ(l, 100);
  bool inRectangle = false;
  // The 21 characters compared cover x, y and width with the blank after them, so 200 cannot match
  // a longer number. The height is not checked.
  for (const std::string &line : rec->Lines(mark))
    if (line.compare(0, 21, "Viewport 100 150 200 ") == 0) inRectangle = true;
  EXPECT_TRUE(inRectangle) << "the view rendered in the gizmo's rectangle";
  int vx = -1, vy = -1, vw = -1, vh = -1;
  a->view->GetViewport(&vx, &vy, &vw, &vh);
  EXPECT_EQ(vx, 0);
  EXPECT_EQ(vy, 0);
  EXPECT_EQ(vw, 800) << "afterwards the whole target";
  EXPECT_EQ(vh, 600);
  EXPECT_FALSE(a->view->flags & VIEW_ACTIVE);
  EXPECT_FALSE(vidMan.inScene) << "the scene the view opened is closed";
}

}  // namespace

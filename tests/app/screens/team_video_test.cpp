// The car page's team videos on scripted clips: the main video starts again when the car
// changes; the full-screen one is tinted with the team's colour, covers the menu space, and
// without background animation stays on its first frame.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/scene/polygon.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/scene/videostream.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/guisurface.h"
#include "gui/sprite.h"
#include "platform/sys_movie.h"
#include "platform/sys_public.h"
#include "screens/carselectvideo.h"
#include "shell/config.h"
#include "tests/app/gui/gizmo_fixture.h"

using namespace ktrn;

namespace {

double teamClock = 0.0;
double TeamClock() { return teamClock; }

class TeamVideos : public guitest::GizmoPageTest {
protected:
  double (*savedClock)() = nullptr;
  std::string savedAnim, savedVehicle;
  int savedAnimation = 0, savedType = 0;

  void SetUp() override {
    GizmoPageTest::SetUp();
    savedClock = videoClock;
    teamClock = 0.0;
    videoClock = TeamClock;
    savedAnim = config.optionsAnim.Get();
    config.optionsAnim.Set("anim/");
    savedVehicle = playerFile.vehicleFile.Get();
    savedAnimation = playerFile.uiBackgroundAnimation.value;
    savedType = playerFile.settingsType.value;
    playerFile.settingsType.Set(GAMETYPE_QUICKRACE);
    vehicleDatabase.Clear();
    vehicleDatabase.count = 2;
    vehicleDatabase.entries[0].path.Assign("TEAMS\\A\\A.car");
    vehicleDatabase.entries[0].color = 0xFF112233u;
    vehicleDatabase.entries[1].path.Assign("TEAMS\\B\\B.car");
    vehicleDatabase.entries[1].color = 0xFF445566u;
    vehicleDatabase.currentIndex = 0;
    Build();
    mkdir("anim", 0755);
    char why[128] = "";
    ASSERT_TRUE(Sys_MovieWriteClip("anim/TEAM.BIK", 64, 32, 4, 10, false, nullptr, nullptr, why, sizeof why)) << why;
    Sys_FlushPathCache();
  }
  void TearDown() override {
    videoClock = savedClock;
    config.optionsAnim.Set(savedAnim.c_str());
    playerFile.vehicleFile.Set(savedVehicle.c_str());
    playerFile.uiBackgroundAnimation.Set(savedAnimation);
    playerFile.settingsType.Set(savedType);
    vehicleDatabase.Clear();
    GizmoPageTest::TearDown();
  }
  // One frame: the clock moves, the gizmo ticks and draws. The colour of the frame shown.
  uint32_t Frame(Gizmo *g, float dt) {
    teamClock += dt;
    manager->frameTime = dt;
    g->Tick();
    int t = 0, b = 0, l = 0, r = 0;
    g->DrawContent(t, b, l, r);
    Sprite *s = g->GetSprite(0);
    GuiSurface *surface = s ? s->FindSurface() : nullptr;
    Surface *image = surface ? surface->image : nullptr;
    if (!image) return 0;
    uint8_t *p = static_cast<uint8_t *>(image->Lock(0, 0, 0));
    if (!p) return 0;
    uint32_t v;
    memcpy(&v, p + (size_t)20 * image->pitch + (size_t)32 * 4, 4);
    image->Unlock(0, 0, 0);
    return v & 0xFFFFFF;
  }
  static uint32_t Colour(Gizmo *g) {
    Sprite *s = g->GetSprite(0);
    return s && s->polygon ? static_cast<ScreenVertex *>(s->polygon->vertices)[0].colour : 0;
  }
  static uint32_t Clip(int frame) { return Sys_MovieClipColour(frame) & 0xFFFFFF; }
};

TEST_F(TeamVideos, TheMainVideoStartsAgainWhenTheCarChanges) {
  playerFile.vehicleFile.Set("TEAMS\\A\\A.car");
  auto *g = Place(new TeamThemeMainBinkPicture, 100, 100, 200, 100);
  g->captions[0] = "TEAM";
  g->Tick();
  ASSERT_EQ(g->openResult, 0);
  EXPECT_EQ(Frame(g, 0.1f), Clip(0));
  EXPECT_EQ(Frame(g, 0.1f), Clip(1));
  EXPECT_EQ(Frame(g, 0.1f), Clip(2)) << "the same car: the video runs on";
  playerFile.vehicleFile.Set("TEAMS\\B\\B.car");
  EXPECT_EQ(Frame(g, 0.1f), Clip(0)) << "another car: from the start";
  EXPECT_EQ(g->keptVehicle, "TEAMS\\B\\B.car");
}

TEST_F(TeamVideos, TheColouredVideoIsTintedAndStillWithoutAnimation) {
  playerFile.vehicleFile.Set("TEAMS\\A\\A.car");
  auto *g = Place(new TeamColoredBinkPicture, 100, 100, 200, 100);
  g->captions[0] = "TEAM";
  playerFile.uiBackgroundAnimation.Set(0);
  g->OnPageShow();
  Frame(g, 0.0f);  // opens
  ASSERT_EQ(g->openResult, 0);
  const uint32_t first = Frame(g, 0.1f);
  EXPECT_EQ(first, Clip(0));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Frame(g, 0.1f), Clip(0)) << "animation off: the first frame stays";
  int w = 0, h = 0;
  g->GetSprite(0)->GetSize(&w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(Colour(g), 0xFF112233u);
  playerFile.vehicleFile.Set("TEAMS\\B\\B.car");
  Frame(g, 0.1f);
  EXPECT_EQ(Colour(g), 0xFF445566u) << "the tint follows the chosen team";
  playerFile.vehicleFile.Set("TEAMS\\C\\missing.car");
  Frame(g, 0.1f);
  EXPECT_EQ(Colour(g), 0xFFFFFFFFu) << "a car not installed: no tint";
  EXPECT_EQ(vehicleDatabase.currentIndex, 0) << "the car lists' current entry is theirs";

  const struct {
    int animation;
    const char *caption2;
    bool plays;
  } cases[] = {{1, "", true}, {1, "OFF", false}, {1, "No", false}, {0, "", false}, {1, "yes", true}};
  for (const auto &c : cases) {
    playerFile.uiBackgroundAnimation.Set(c.animation);
    g->captions[1] = c.caption2;
    EXPECT_EQ(g->Animating(), c.plays) << c.animation << " " << c.caption2;
  }
  playerFile.uiBackgroundAnimation.Set(1);
  g->captions[1] = "";
  bool moved = false;
  for (int i = 0; i < 4 && !moved; ++i) moved = Frame(g, 0.1f) != Clip(0);
  EXPECT_TRUE(moved) << "with animation the video plays";
}

// Both car-page videos on one page with the coloured one held on its first frame: each decodes
// into its own surface, so the still stays while the main video runs on beside it, a plain
// looping video keeps the shared surface, and an own surface goes with its gizmo.
TEST_F(TeamVideos, TheTwoVideosOfThePageKeepTheirOwnFrames) {
  playerFile.vehicleFile.Set("TEAMS\\A\\A.car");
  playerFile.uiBackgroundAnimation.Set(1);
  auto *still = Place(new TeamColoredBinkPicture, 0, 0, 800, 600);
  still->captions[0] = "TEAM";
  still->captions[1] = "off";
  // Held apart from the page, so the test can delete it.
  auto owned = std::make_unique<TeamThemeMainBinkPicture>();
  TeamThemeMainBinkPicture *main = owned.get();
  main->SetRect(470, 502, 100, 228);
  main->manager = manager;
  main->captions[0] = "TEAM";
  auto *plain = Place(new BinkAnimationGizmo, 300, 300, 64, 32);
  plain->captions[0] = "TEAM";
  Frame(still, 0.0f);
  main->Tick();
  Frame(plain, 0.0f);
  ASSERT_EQ(still->openResult, 0);
  ASSERT_EQ(main->openResult, 0);
  ASSERT_EQ(plain->openResult, 0);
  GuiSurface *stillSurface = still->GetSprite(0)->FindSurface();
  GuiSurface *mainSurface = main->GetSprite(0)->FindSurface();
  ASSERT_NE(stillSurface, nullptr);
  ASSERT_NE(mainSurface, nullptr);
  EXPECT_NE(stillSurface, mainSurface);
  EXPECT_STREQ(plain->GetSprite(0)->FindSurface()->name, "binkASurf_1024_1024") << "the shared surface";
  EXPECT_NE(stillSurface, plain->GetSprite(0)->FindSurface());
  EXPECT_NE(mainSurface, plain->GetSprite(0)->FindSurface());

  EXPECT_EQ(Frame(still, 0.1f), Clip(0));
  // The main video's frames follow one another (each differs from the last, and a frame other
  // than the first shows) while the still beside it stays.
  uint32_t last = 0xFFFFFFFFu;
  bool leftFirst = false;
  for (int step = 0; step < 4; ++step) {
    const uint32_t now = Frame(main, 0.1f);
    EXPECT_NE(now, last) << step;
    leftFirst |= now != Clip(0);
    last = now;
    Frame(plain, 0.0f);
    EXPECT_EQ(Frame(still, 0.0f), Clip(0)) << "the still stays beside the running video, " << step;
  }
  EXPECT_TRUE(leftFirst);

  const std::string name = mainSurface->name;
  const int surfaces = manager->surfaceCount;
  ASSERT_NE(manager->FindSurface(name.c_str()), nullptr);
  owned.reset();
  EXPECT_EQ(manager->FindSurface(name.c_str()), nullptr) << "the own surface goes with its gizmo";
  EXPECT_EQ(manager->surfaceCount, surfaces - 1);
  EXPECT_EQ(Frame(still, 0.1f), Clip(0));
}

}  // namespace

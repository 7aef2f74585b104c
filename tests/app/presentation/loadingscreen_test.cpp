// The video manager's pictures: gamma ramps and fades, the loading screen's pictures and bar,
// the frame-rate text's kinds, movies on a scripted video and still pictures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/scene/font.h"
#include "engine/scene/polygon.h"
#include "engine/scene/texture.h"
#include "engine/scene/videostream.h"
#include "engine/timer.h"
#include "engine/datatree.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "platform/sys_movie.h"
#include "presentation/frameratetext.h"
#include "presentation/render.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/config.h"
#include "sound/sound.h"
#include "tests/app/gui/gui_fixture.h"

using namespace ktrn;

namespace {

// Spot checks from each ramp's table. Several top out at a byte times 256, such as 65280 = 255 x
// 256 and 49152 = 192 x 256. Type 3 is zero up to entry 127 and starts at 32768 = 128 x 256; type
// 1 is flat.
TEST(GammaRamp, TypesByTable) {
  const struct {
    unsigned type;
    int index;
    uint16_t value;
  } cases[] = {{0, 200, 0},       {1, 0, 60000},     {1, 255, 60000},  {2, 255, 65280},   {3, 127, 0},
               {3, 128, 32768},   {4, 255, 49152},   {5, 127, 24576},  {6, 255, 61440},   {7, 1, 8704},
               {7, 64, 39424},    {7, 128, 50688},   {7, 255, 65280},  {8, 0, 0},         {10, 1, 18432},
               {10, 128, 55808}};
  for (const auto &c : cases) {
    uint16_t ramp[GAMMA_RAMP_ENTRIES] = {};
    // The ramp holds 768 entries, 256 each for red, green and blue in that order, hence the
    // offsets of 256 and 512 below.
    Render::BuildGammaRamp(c.type, ramp);
    EXPECT_EQ(ramp[c.index], c.value) << "type " << c.type << " entry " << c.index;
    EXPECT_EQ(ramp[256 + c.index], c.value) << "green like red";
    EXPECT_EQ(ramp[512 + c.index], c.value) << "blue like red";
  }
  // An unknown type must leave the caller's buffer alone; the fill of 7 would show a write at
  // either end.
  uint16_t kept[GAMMA_RAMP_ENTRIES];
  for (uint16_t &v : kept) v = 7;
  Render::BuildGammaRamp(11, kept);
  EXPECT_EQ(kept[0], 7);
  EXPECT_EQ(kept[767], 7);
}

class PictureTest : public guitest::GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    config.SetDefaults();
    // No track file, so a loading screen finds no picture unless the test provides one.
    playerFile.trackFile.Set("");
    // A fixed number of cars gives a fixed loading total (137 for 16), from which the bar's pixel
    // positions follow.
    vidMan.loadingCars = 16;
  }
  void TearDown() override {
    // Pictures and text are let go while the GUI of the base fixture is still up, in the reverse
    // order of setting up.
    vidMan.ReleaseLoadingImages();
    vidMan.loadingCars = -1;
    frameRateText.Release();
    GuiTest::TearDown();
  }
};

// The log shows the last entry of the ramps faded from and to: 65280 for type 2 and 0 for type 0,
// matching the table above.
TEST_F(PictureTest, FadesReachTheDrawList) {
  Up();
  Render::FadeGamma(2, 0, 0.25f, true);
  Render::FadeGamma(0, 2, 0.1f, false);
  EXPECT_EQ(log.Text(), "gamma 65280 0 0.25 1\ngamma 0 65280 0.10 0\n");
}

TEST_F(PictureTest, LoadingBarWithoutPictures) {
  Up();
  // The bar's edge fits a tenth of the width plus nine tenths of it times the progress over 1.37.
  // On 800 pixels, 0.5 gives 80 + 720 x 0.365 = 343, and the fill covers the remaining 457 to the
  // right. 0.505 gives 345, too small a step to draw.
  const struct {
    float progress;
    const char *drawn;
  } steps[] = {
      {0.5f, "fill 343 498 457 102 00000000\npresent 2\n"},
      {0.505f, ""},  // two pixels on: nothing
      {1.01f, "fill 611 498 189 102 00000000\npresent 2\n"},
      {1.37f, "present 2\n"},  // the total of 16 cars: the screen is finished
  };
  // True for the first call alone, which starts the screen; the later calls carry it on.
  bool first = true;
  for (const auto &s : steps) {
    log.Clear();
    vidMan.DrawLoadingScreen(first, s.progress);
    first = false;
    EXPECT_EQ(log.Text(), s.drawn) << s.progress;
  }
  // Sixteen cars add 24 to the base of 113. Progress is counted in hundredths of this total, so
  // 1.37 finishes with 16 cars and 1.13 with none.
  EXPECT_EQ(VidMan::LoadingTotal(16), 137);
  EXPECT_EQ(VidMan::LoadingTotal(0), 113);
}

TEST_F(PictureTest, LoadingPicturesByTrackName) {
  Up(640, 480);
  vidMan.loadingCars = 0;
  ASSERT_EQ(mkdir("TRACKS", 0755), 0);
  ASSERT_TRUE(guitest::WritePicture("df_LOD.bmp", 64, 48));
  // Overlay 320 x 40 over a 640-wide screen: a band of 80.
  ASSERT_TRUE(guitest::WritePicture("df_LOD2.bmp", 320, 40));
  // No picture exists yet for this title, so the df_LOD pair stands in.
  playerFile.trackFile.Set("TRACKS\\LONGNAME.TRK");
  vidMan.DrawLoadingScreen(true, 0.5f);
  ASSERT_NE(vidMan.loadingImage, nullptr);
  EXPECT_EQ(vidMan.loadingImage->width, 64);
  ASSERT_NE(vidMan.loadingOverlay, nullptr);
  // The overlay is stretched from 320 to the screen's 640, and its height of 40 doubles with it.
  // The bar's fill then starts at 480 - 80 = 400.
  EXPECT_EQ(vidMan.loadingBand, 80);
  EXPECT_EQ(log.Count("copy"), 1);
  // With no cars the total is 1.13, so the edge is 64 + 576 x 0.5 / 1.13, about 319.
  EXPECT_EQ(Lines("fill"), (std::vector<std::string>{"fill 319 400 321 80 00000000"}));
  // The name's own pictures win over the default: its title cut to four characters.
  ASSERT_TRUE(guitest::WritePicture("TRACKS/LONG_LOD.jpg", 32, 32));
  // File lookups are cached, so a picture written after an earlier search might go unseen without
  // this.
  Sys_FlushPathCache();
  vidMan.DrawLoadingScreen(true, 0.5f);
  ASSERT_NE(vidMan.loadingImage, nullptr);
  EXPECT_EQ(vidMan.loadingImage->width, 32);
  // A short title stays whole; the finishing call draws the overlay in the band and lets go.
  ASSERT_TRUE(guitest::WritePicture("TRACKS/AB_LOD.jpg", 16, 16));
  playerFile.trackFile.Set("TRACKS\\AB.TRK");
  Sys_FlushPathCache();
  vidMan.DrawLoadingScreen(true, 0.5f);
  ASSERT_NE(vidMan.loadingImage, nullptr);
  EXPECT_EQ(vidMan.loadingImage->width, 16);
  log.Clear();
  // 1.13 is the whole total for no cars, which makes this the finishing call.
  vidMan.DrawLoadingScreen(false, 1.13f);
  EXPECT_EQ(Lines("quad"), (std::vector<std::string>{"quad SBUF 0.00 401.00 0.00 480.00 640.00 480.00 640.00 401.00 FFFFFFFF"}));
  EXPECT_EQ(vidMan.loadingImage, nullptr);
  EXPECT_EQ(vidMan.loadingOverlay, nullptr);
}

// The session's start time of day (its kind's "Start" key of the race entry, else of the scene
// order) picks the track's picture of that time of day first; without one, or without that
// picture, the track's own picture shows.
TEST_F(PictureTest, LoadingPictureByTheSessionsTimeOfDay) {
  Up(640, 480);
  vidMan.loadingCars = 0;
  trackDatabase.Clear();
  gameDatabase.Clear();
  DataTreeNode *races = gameDatabase.AddNode("SeasonRaces", nullptr, nullptr, nullptr);
  DataTreeNode *race = gameDatabase.AddNode("TestRace", nullptr, nullptr, races);
  // The scenes with their times: a session's start is matched to one of these names, and the name
  // is then put into the picture's file name.
  DataTreeNode *scenes = gameDatabase.AddNode("TimeOfDayScene", nullptr, nullptr, race);
  gameDatabase.AddNode("Day", "12:00", nullptr, scenes);
  gameDatabase.AddNode("Night", "23:00", nullptr, scenes);
  DataTreeNode *order = gameDatabase.AddNode("SceneOrder", nullptr, nullptr, nullptr);
  DataTreeNode *ordered = gameDatabase.AddNode("TestRace", nullptr, nullptr, order);
  trackDatabase.count = 1;
  // The track's race name ties the current track to the two TestRace nodes, the race entry and its
  // entry in the scene order.
  SafeCopy(trackDatabase.entries[0].raceName, "TestRace");
  trackDatabase.SetCurrent(0);
  const int keptType = playerFile.settingsType.value;
  // In a quick race the session is chosen by the game itself, which the session check in the loop
  // relies on.
  playerFile.settingsType.value = GAMETYPE_QUICKRACE;
  ASSERT_EQ(mkdir("TRACKS", 0755), 0);
  // "TRACKS/AB" is nine characters long, so name[9] is D, N or the underscore. It gives each
  // picture its own width (20, 24 or 16), by which the test tells them apart.
  for (const char *name : {"TRACKS/AB_LOD.jpg", "TRACKS/ABDay_LOD.jpg", "TRACKS/ABNight_LOD.jpg"})
    ASSERT_TRUE(guitest::WritePicture(name, name[9] == 'D' ? 20 : name[9] == 'N' ? 24 : 16, 16)) << name;
  Sys_FlushPathCache();
  playerFile.trackFile.Set("TRACKS\\AB.TRK");
  DataTreeNode *raceKey = gameDatabase.AddNode("RaceStart", "22:00", nullptr, race);
  DataTreeNode *orderKey = gameDatabase.AddNode("RaceStart", "10:30:15", nullptr, ordered);
  const struct {
    const char *what;
    const char *raceValue, *orderValue;  // null: no key
    float start;
    int width;  // of the picture shown
  } cases[] = {
      {"a night race", "22:00", "10:30:15", 22 * 3600.0f, 24},
      {"the scene order's day start", nullptr, "10:30:15", 10 * 3600.0f + 30 * 60.0f + 15.0f, 20},
      {"a key that is no time", "late", nullptr, -1.0f, 16},
      {"no key", nullptr, nullptr, -1.0f, 16},
  };
  for (const auto &c : cases) {
    // Both keys stay in the tree for every case; a null in the table becomes an empty value, which
    // must count as having no start time.
    raceKey->SetValue(c.raceValue ? c.raceValue : "");
    orderKey->SetValue(c.orderValue ? c.orderValue : "");
    // Put back to practice each time, so that the read has to choose the race session itself
    // before it looks for the key.
    game.sessionKind = SESSION_PRACTICE1;
    EXPECT_FLOAT_EQ(steward.ReadSessionStartTime(true), c.start) << c.what;
    EXPECT_EQ(game.sessionKind, SESSION_RACE) << "the quick race's session, chosen first";
    // 22:00 is one hour from Night and ten from Day, so the night picture shows; 10:30:15 is an
    // hour and a half before Day and shows that one. A start of -1 leaves the track's own picture.
    vidMan.DrawLoadingScreen(true, 0.5f);
    ASSERT_NE(vidMan.loadingImage, nullptr) << c.what;
    EXPECT_EQ(vidMan.loadingImage->width, c.width) << c.what;
  }
  playerFile.settingsType.value = keptType;
  game.sessionKind = SESSION_PRACTICE1;
  trackDatabase.Clear();
  gameDatabase.Clear();
}

// The frame-rate font in "UIASSETS.ZEK" of the options folder.
void WriteFrameRateArchive() {
  ASSERT_TRUE(guitest::WriteFixtureFont("FTFRAMERATE.TGA"));
  const std::string bytes = ReadFileText("FTFRAMERATE.TGA");
  // The loose file is removed so that the font can be found in the archive alone.
  ASSERT_EQ(remove("FTFRAMERATE.TGA"), 0);
  ASSERT_EQ(mkdir("UIData", 0755), 0);
  // The item just points at the bytes, so the string has to live until the archive is written.
  MasPackItem item = {"FTFRAMERATE.TGA", bytes.data(), (uint32_t)bytes.size()};
  ASSERT_EQ(WriteMasFile("UIData/UIASSETS.ZEK", &item, 1, false), 0);
  Sys_FlushPathCache();
}

// A clock that stands still, so that only the test's own offsets pass a second, however slowly
// the machine runs the frames.
uint64_t FrameRateStillCount() { return 5000; }
// The count stays at 5000 whatever the frequency, so no time passes between two readings.
bool FrameRateStillFrequency(uint64_t *f) {
  *f = 1000;
  return true;
}
uint64_t FrameRateStillStamp() { return 0; }
const TimerCounterSource kFrameRateStillClock = {FrameRateStillCount, FrameRateStillFrequency, FrameRateStillStamp};
// Its destructor takes the still clock out even when a failed ASSERT leaves the test early.
struct FrameRateClockStandsStill {
  FrameRateClockStandsStill() { Timer_SetCounterSource(&kFrameRateStillClock); }
  ~FrameRateClockStandsStill() { Timer_SetCounterSource(nullptr); }
};

TEST_F(PictureTest, FrameRateKinds) {
  // Comes before Up and Create, so that the text's timer is started on the still clock.
  const FrameRateClockStandsStill stillClock;
  Up(2048, 1536);
  frameRateText.Create();
  EXPECT_EQ(frameRateText.state, 0) << "no archive, no text";
  // With state 0 an update doesn't even count the frame.
  frameRateText.Update();
  EXPECT_EQ(frameRateText.frames, 0);
  WriteFrameRateArchive();
  frameRateText.Create();
  ASSERT_EQ(frameRateText.state, 2);
  Font *font = FindFont("FTFRAMERATE");
  ASSERT_NE(font, nullptr);
  EXPECT_FLOAT_EQ(font->scaleX, 2.0f);
  playerFile.support.value = 0;
  // Kind 2: after a second the count is shown at x 992.
  frameRateText.frames = 0;
  // Nine frames with no time passing draw nothing. The offset of five seconds then lets the tenth
  // frame pass the one-second mark, and the text shows the ten frames counted.
  for (int i = 0; i < 9; i++) frameRateText.Update();
  EXPECT_EQ(log.Count("text"), 0);
  frameRateText.timer->baseOffset = 5.0;
  frameRateText.Update();
  EXPECT_EQ(Lines("text"), (std::vector<std::string>{"text FTFRAMERATE 992 2 2.000 2.000 00FFFFFF \"10\""}));
  EXPECT_EQ(frameRateText.frames, 0);
  EXPECT_EQ(frameRateText.highest, 10.0f);
  // The support bit moves the text 100 to the left and adds the memory figure.
  playerFile.support.value = 4;
  log.Clear();
  // Set anew because showing the count starts the timer over.
  frameRateText.timer->baseOffset = 5.0;
  frameRateText.Update();
  ASSERT_EQ(Lines("text").size(), 1u);
  EXPECT_EQ(Lines("text")[0].find("text FTFRAMERATE 892 2 "), 0u) << Lines("text")[0];
  EXPECT_NE(Lines("text")[0].find("fps, "), std::string::npos);
  playerFile.support.value = 0;
  // Kind 3: the overall rate every frame.
  frameRateText.kind = FRAMERATE_OVERALL;
  // The overall rate is frames over real time, 300 / 10 = 30, and doesn't wait for a second to
  // pass.
  frameClocks.frameCount = 300;
  frameClocks.realClock = 10.0;
  log.Clear();
  frameRateText.Update();
  EXPECT_EQ(Lines("text"), (std::vector<std::string>{"text FTFRAMERATE 900 2 2.000 2.000 00FFFFFF \"Ovr: 30\""}));
  // Kind 1 on even frames only; kind 0 counts and draws nothing.
  frameRateText.kind = FRAMERATE_INSTANT;
  // From 0 the first update makes the count 1, an odd frame without text, and the second makes it
  // 2.
  frameRateText.frames = 0;
  // Emptied so that the text of the kind before isn't drawn again on the odd frame.
  frameRateText.text[0] = 0;
  log.Clear();
  frameRateText.Update();
  EXPECT_EQ(log.Count("text"), 0);
  frameRateText.Update();
  ASSERT_EQ(Lines("text").size(), 1u);
  EXPECT_EQ(Lines("text")[0].find("text FTFRAMERATE 900 2 2.000 2.000 00FFFFFF \"Ins: "), 0u);
  frameRateText.Toggle();
  EXPECT_EQ(frameRateText.kind, FRAMERATE_SECOND);
  frameRateText.Toggle();
  EXPECT_EQ(frameRateText.kind, FRAMERATE_COUNT);
  log.Clear();
  // The count kind still starts over after a second, so frames returns to 0 although nothing is
  // drawn.
  frameRateText.timer->baseOffset = 5.0;
  frameRateText.Update();
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(frameRateText.frames, 0);
  frameRateText.Release();
  EXPECT_EQ(FindFont("FTFRAMERATE"), nullptr);
}

double movieNow = 0.0;
// Each reading moves the clock on by 0.05 s, so a movie plays to its end without real waiting.
double MovieClock() { return movieNow += 0.05; }

class MovieTest : public PictureTest {
protected:
  double (*savedClock)() = nullptr;
  // The clock is swapped after the base fixture is up and put back before it goes down, and it
  // starts at zero for each test.
  void SetUp() override {
    PictureTest::SetUp();
    savedClock = videoClock;
    movieNow = 0.0;
    videoClock = MovieClock;
  }
  void TearDown() override {
    videoClock = savedClock;
    PictureTest::TearDown();
  }
  void Clip(const char *name, int frames) {
    char why[128] = "";
    // A failed write prints the writer's own reason.
    ASSERT_TRUE(Sys_MovieWriteClip(name, 64, 32, frames, 10, false, nullptr, nullptr, why, sizeof why)) << why;
  }
};

TEST_F(MovieTest, PlaysToItsEndWithFadesAroundIt) {
  Up(640, 480);
  Clip("INTRO.BIK", 6);
  Script("100 end\n");
  EXPECT_EQ(vidMan.PlayMovie("INTRO.BIK", true), 0);
  const std::vector<std::string> gammas = Lines("gamma");
  // One fade out before the movie and one back in after it, each a quarter of a second.
  EXPECT_EQ(gammas, (std::vector<std::string>{"gamma 65280 0 0.25 1", "gamma 0 65280 0.25 1"}));
  // Six frames and at least two black ones make the minimum of 8.
  EXPECT_GE(log.Count("present"), 8) << "one per frame shown, and the black ones";
  // Playing borrows the GUI's quad for the picture; the quad must get its staging buffer back, or
  // the GUI would go on drawing the movie's texture.
  EXPECT_EQ(guiQuad->texture, static_cast<Surface *>(guiStagingBuffer)) << "the quad is given back";
  EXPECT_EQ(FindVideo("INTRO.BIK"), nullptr) << "closed";
}

TEST_F(MovieTest, SkipKeysAndAMissingFile) {
  Up(640, 480);
  Clip("INTRO.BIK", 60);
  Script("0 key down 0x01\n");
  // Three results are told apart: -1 for Escape, 1 for a movie that can't be found, and 0 for one
  // that ended or was skipped by another key.
  EXPECT_EQ(vidMan.PlayMovie("INTRO.BIK", true), -1) << "Escape";
  EXPECT_EQ(vidMan.PlayMovie("NOSUCH.BIK", true), 1);
}

TEST_F(MovieTest, AnyOtherKeySkipsWithZero) {
  Up(640, 480);
  Clip("INTRO.BIK", 60);
  Script("0 key down 0x1E\n");
  EXPECT_EQ(vidMan.PlayMovie("INTRO.BIK", true), 0);
  // Not skippable: the keys are read but the movie plays on to its end (at most its length
  // and two seconds of the clock).
  movieNow = 0.0;
  log.Clear();
  // The second argument turns skipping off, with the same clip.
  EXPECT_EQ(vidMan.PlayMovie("INTRO.BIK", false), 0);
  // At 0.05 s a reading this takes about a hundred readings of the clock; a movie cut short by the
  // key would end far sooner.
  EXPECT_GE(movieNow, 5.0);
}

TEST_F(PictureTest, StillPictureShownTwiceThenReleased) {
  Up(320, 240);
  ASSERT_TRUE(guitest::WritePicture("LEGAL.TGA", 40, 30));
  EXPECT_TRUE(vidMan.ShowImage("LEGAL.TGA", 0.0f, false));
  EXPECT_EQ(log.Count("quad"), 2);
  EXPECT_EQ(log.Count("present"), 2);
  // The picture is 40 x 30, but its quad spans the whole 320 x 240 screen.
  EXPECT_EQ(Lines("quad")[0], "quad SBUF 0.00 0.00 0.00 240.00 320.00 240.00 320.00 0.00 FFFFFFFF");
  EXPECT_FALSE(vidMan.ShowImage("NOSUCH.TGA", 0.0f, false));
  // Found in the options folder when not in the working folder.
  ASSERT_EQ(mkdir("UIData", 0755), 0);
  ASSERT_TRUE(guitest::WritePicture("UIData/SPLASH.TGA", 8, 8));
  // SPLASH.TGA was written into a folder made just now, which cached lookups may not know yet.
  Sys_FlushPathCache();
  EXPECT_TRUE(vidMan.ShowImage("SPLASH.TGA", 0.0f, false));
}

}  // namespace

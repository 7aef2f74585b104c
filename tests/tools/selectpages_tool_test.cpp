// The sample's pictures for the circuit and car pages, and the car page's showroom drawn on a
// private X server through `zektool frontend run --shot`.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/imagefile.h"
#include "tests/image_read.h"
#include "tests/test_files.h"
#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"

namespace {

class SelectPagesTool : public ToolRunTest {
protected:
  static std::string Data(const std::string &relative) { return std::string(ZEK_DATA_DIR) + "/" + relative; }
  // Width and height of a picture the engine's readers take, whatever its name says.
  static bool PictureSize(const std::string &path, int *w, int *h) {
    const std::string bytes = ReadFileText(path);
    ImageInfo info;
    if (bytes.empty() || ReadImageInfo(bytes.data(), bytes.size(), &info) != IMAGE_OK) return false;
    *w = info.width;
    *h = info.height;
    return true;
  }
};

TEST_F(SelectPagesTool, TheSampleHoldsTheTrackAndCarPictures) {
  const std::string track = "GameData/Locations/Nuerburgring/";
  const struct {
    std::string file;
    int w, h;
  } pictures[] = {{track + "GPNthmb.tga", 300, 225}, {track + "SPNthmb.tga", 300, 225},
                  {track + "GPNInfo.jpg", 300, 225}, {track + "SPNInfo.jpg", 300, 225},
                  {track + "GPNuICON.bmp", 96, 72},  {track + "SPNuICON.bmp", 96, 72},
                  {"_TSBIcon.bmp", 64, 48},          {"DFCarIcon.bmp", 64, 32},
                  {"DFMainBk.jpg", 800, 600}};
  for (const auto &p : pictures) {
    int w = 0, h = 0;
    ASSERT_TRUE(PictureSize(Data(p.file), &w, &h)) << p.file;
    EXPECT_EQ(w, p.w) << p.file;
    EXPECT_EQ(h, p.h) << p.file;
  }
  // The map is drawn from the centre line: a corner spot at each of the circuit's eight corners
  // (four bends and two pairs of kinks), each on the drawn track. The information picture is
  // the map's size, since both show the same spots.
  std::vector<uint8_t> storage;
  ImageView map;
  const std::string mapBytes = ReadFileText(Data(track + "GPNthmb.tga"));
  ASSERT_EQ(ReadImageLevel(mapBytes.data(), mapBytes.size(), 0, 0, &storage, &map), IMAGE_OK);
  const auto pixel = [&map](int x, int y) {
    uint32_t p;
    memcpy(&p, map.pixels + (size_t)y * (size_t)map.pitch + (size_t)x * 4, 4);
    return p;
  };
  const uint32_t ground = pixel(map.width / 2, map.height / 2);
  const std::string spots = ReadFileText(Data(track + "GPNhs.txt"));
  ASSERT_NE(spots.find("NumCoordinates=8\n"), std::string::npos) << spots;
  int count = 0;
  for (size_t at = spots.find("Coordinate=("); at != std::string::npos; at = spots.find("Coordinate=(", at + 1)) {
    int x = -1, y = -1;
    ASSERT_EQ(sscanf(spots.c_str() + at, "Coordinate=(%d,%d)", &x, &y), 2);
    ASSERT_TRUE(x >= 2 && x < 298 && y >= 2 && y < 223) << x << "," << y;
    bool onTrack = false;
    for (int dy = -2; dy <= 2; dy++)
      for (int dx = -2; dx <= 2; dx++) onTrack = onTrack || pixel(x + dx, y + dy) != ground;
    EXPECT_TRUE(onTrack) << "a corner away from the drawn track at " << x << "," << y;
    ++count;
  }
  EXPECT_EQ(count, 8);
  // The two layouts share the circuit; their icons draw it in colours of their own.
  EXPECT_NE(ReadFileText(Data(track + "GPNuICON.bmp")), ReadFileText(Data(track + "SPNuICON.bmp")));
  // Every car of the sample has its icon beside its file.
  ASSERT_EQ(RunShell("cd '" + Data("GameData/Teams") + "' && find . -iname '*.car' | { n=0; while IFS= read -r c; do "
                     "n=$((n+1)); test -f \"${c%.*}Icon.tga\" || exit 1; done; test $n -ge 2; }"),
            0);
  const std::string expo = ReadFileText(Data("GameData/Teams/expo.set"));
  EXPECT_NE(expo.find("VIEW=SHOWROOM"), std::string::npos);
  EXPECT_NE(expo.find("LIGHT="), std::string::npos);
}

class ShowroomOnX : public SelectPagesTool {
protected:
  static Xvfb server;
  static void SetUpTestSuite() {
    const std::string program = FindProgram("Xvfb");
    if (!program.empty()) server.Start(program, "1280x720x24");
  }
  static void TearDownTestSuite() { server.Stop(); }

  // The sample in the test's folder and the clicks from the main menu to the car page: quick
  // race, the circuit page, the car page, which shows at about 0.9 s.
  void ToTheCarPage(std::string *clicks) {
    ASSERT_EQ(RunShell("cp -r '" ZEK_DATA_DIR "/.' '" + folder + "/'"), 0);
    Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=UserData\\\n");
    double t = 0.2;
    for (const char *page_gizmo : {"'MAIN MENU' 'Quick Race'", "'RACE SETUP_QUICKRACE' 'Track Q'",
                                   "SELECTCIRCUITPAGE 'Venue Car'"}) {
      ASSERT_EQ(Tool("frontend locate " + folder + " " + page_gizmo), 0) << err;
      int x = 0, y = 0;
      ASSERT_EQ(sscanf(out.c_str(), "%d %d", &x, &y), 2) << out;
      char line[160];
      snprintf(line, sizeof line, "%.2f mouse move %d %d\n%.2f mouse button left down\n%.2f mouse button left up\n", t,
               x, y, t + 0.05, t + 0.1);
      *clicks += line;
      t += 0.3;
    }
    *clicks += "5.0 end\n";
  }
};
Xvfb ShowroomOnX::server;

// Quick race, the circuit page, the car page: the page's mask hides the showroom at first, then
// fades away; the showroom loads the sample car 0.2 s after the page shows and turns it by itself.
TEST_F(ShowroomOnX, TheSampleCarStandsAndTurnsInTheShowroom) {
  if (server.display < 0) {
    if (RunningInCI()) FAIL() << "no private X server (Xvfb)";
    GTEST_SKIP() << "no Xvfb";
  }
  std::string clicks;
  ASSERT_NO_FATAL_FAILURE(ToTheCarPage(&clicks));
  Write("nav.txt", clicks);
  // The car page shows at about 0.9 s, its car loads 0.2 s later under the mask, which is gone
  // some 1.4 s after the page showed; shots at 1.4 s, 2.8 s and 3.8 s (frames of 0.05 s).
  const std::string env = server.ProgramEnv(ZEK_FIXTURES);
  const int code = Run(ZEKTOOL_PATH,
                       "frontend run " + folder + " --data --input nav.txt --frames 78 --shot 28 " + P("m.png") +
                           " --shot 56 " + P("a.png") + " --shot 76 " + P("b.png") + " --show gizmo:Showroom",
                       env);
  if (code == 1 && err.find("no OpenGL device") != std::string::npos) {
    if (RunningInCI()) FAIL() << "no OpenGL on the X server";
    GTEST_SKIP() << "no OpenGL on the X server";
  }
  ASSERT_EQ(code, 0) << err << out;
  ASSERT_NE(out.find("\"TEAM_SELECT\""), std::string::npos) << out;
  int w = 0, h = 0, w2 = 0, h2 = 0;
  const std::vector<uint32_t> a = ReadPng(P("a.png"), &w, &h), b = ReadPng(P("b.png"), &w2, &h2);
  ASSERT_EQ(w, 800);
  ASSERT_EQ(w2, 800);
  // Inside the 3D view (240,60 540 x 360) the showroom's clear colour shows around the car;
  // the car is what is neither that nor the page behind. Between the shots the turning car
  // changes pixels there, while the screen outside the view stays as it was.
  const auto near = [](uint32_t p, uint32_t rgb) {
    for (int shift = 0; shift < 24; shift += 8)
      if (abs(int((p >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > 4) return false;
    return true;
  };
  const uint32_t page = a[(size_t)595 * w + 795] & 0xFFFFFF;
  // The team's theme video plays in its strip (100,470 128 x 32): a gold bar sweeping over blue.
  long clear = 0, car = 0, changed = 0, changedOutside = 0, gold = 0, stripChanged = 0;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      const uint32_t pa = a[(size_t)y * w + x] & 0xFFFFFF, pb = b[(size_t)y * w + x] & 0xFFFFFF;
      const bool inside = x >= 240 && x < 780 && y >= 60 && y < 420;
      const bool strip = x >= 100 && x < 228 && y >= 470 && y < 502;
      if (inside && near(pa, 0x181A20)) ++clear;
      else if (inside && !near(pa, page)) ++car;
      if (strip) {
        gold += near(pa, 0xC8A028);
        stripChanged += pa != pb;
      } else if (pa != pb) {
        ++(inside ? changed : changedOutside);
      }
    }
  EXPECT_GT(gold, 100) << "the theme video is drawn";
  EXPECT_GT(stripChanged, 100) << "and plays";
  EXPECT_GT(clear, 20000) << "the view is drawn";
  EXPECT_GT(car, 5000) << "the car is drawn in the view";
  EXPECT_GT(changed, 1000) << "the car turned";
  EXPECT_LT(changedOutside, changed / 10) << "only the view changes";
  // Behind the page the team-coloured clip holds its first frame over the menu space, from a
  // surface of its own while the theme video plays: its gold bar along the left edge, blue
  // elsewhere (the sample's cars carry no colour, so it is not tinted).
  for (const int shot : {0, 1}) {
    const std::vector<uint32_t> &s = shot ? b : a;
    EXPECT_TRUE(near(s[(size_t)300 * w + 10], 0xC8A028)) << shot << std::hex << " " << s[(size_t)300 * w + 10];
    EXPECT_TRUE(near(s[(size_t)300 * w + 790], 0x1C2C44)) << shot << std::hex << " " << s[(size_t)300 * w + 790];
  }

  // Under the mask the view's place shows the page's own background, as the mask's left edge
  // does: no stage, no car.
  int wm = 0, hm = 0;
  const std::vector<uint32_t> m = ReadPng(P("m.png"), &wm, &hm);
  ASSERT_EQ(wm, 800);
  long covered = 0, shown = 0;
  for (int y = 60; y < 420; ++y)
    for (int x = 240; x < 780; ++x) {
      const uint32_t pm = m[(size_t)y * wm + x] & 0xFFFFFF;
      ++(near(pm, 0x181A20) || !near(pm, m[(size_t)y * wm + 10] & 0xFFFFFF) ? shown : covered);
    }
  EXPECT_GT(covered, 540L * 360 * 9 / 10) << "the mask is in front of the showroom";
  EXPECT_LT(shown, 540L * 360 / 20);
}

// The livery the player chose ("Player Livery") paints the showroom car's body in its colour;
// without one the body keeps its own red. The runs share one clock, so the car stands at the
// same angle in each shot and only its paint differs: the pixels of the red body are the
// chosen livery's colour in the other runs.
TEST_F(ShowroomOnX, TheChosenLiveryPaintsTheShowroomCar) {
  if (server.display < 0) {
    if (RunningInCI()) FAIL() << "no private X server (Xvfb)";
    GTEST_SKIP() << "no Xvfb";
  }
  std::string clicks;
  ASSERT_NO_FATAL_FAILURE(ToTheCarPage(&clicks));
  Write("nav.txt", clicks);
  // A lit pixel of a colour keeps the colour's share of each channel (the stage's light is
  // near white); grey, dark and the stage's clear colour are nobody's paint.
  const auto tinted = [](uint32_t p, uint32_t rgb) {
    const int pc[3] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
    const int cc[3] = {int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)};
    const int ps = pc[0] + pc[1] + pc[2], cs = cc[0] + cc[1] + cc[2];
    if (ps < 90) return false;
    for (int k = 0; k < 3; ++k)
      if (std::abs(double(pc[k]) / ps - double(cc[k]) / cs) > 0.08) return false;
    return true;
  };
  const struct {
    const char *livery;
    uint32_t colour;
  } paints[] = {{"", 0xC81E1E}, {"Azure", 0x2050D0}, {"Lime", 0x40C030}};
  std::vector<std::vector<uint32_t>> shots;
  const std::string env = server.ProgramEnv(ZEK_FIXTURES);
  for (const auto &paint : paints) {
    const std::string shot = P(std::string("paint") + paint.livery + ".png");
    // The car loads at about 1.1 s and the mask is gone by 2.5 s: the shot at 2.8 s.
    const int code = Run(ZEKTOOL_PATH,
                         "frontend run " + folder + " --data --input nav.txt --frames 58 --shot 56 " + shot +
                             " --set 'Player Livery=" + paint.livery + "'",
                         env);
    if (code == 1 && err.find("no OpenGL device") != std::string::npos) {
      if (RunningInCI()) FAIL() << "no OpenGL on the X server";
      GTEST_SKIP() << "no OpenGL on the X server";
    }
    ASSERT_EQ(code, 0) << err << out;
    int w = 0, h = 0;
    shots.push_back(ReadPng(shot, &w, &h));
    ASSERT_EQ(w, 800) << paint.livery;
    ASSERT_EQ(h, 600) << paint.livery;
  }
  long body = 0;
  for (size_t run = 0; run < shots.size(); ++run) {
    long own = 0, others = 0, followed = 0;
    for (int y = 60; y < 420; ++y)
      for (int x = 240; x < 780; ++x) {
        const size_t at = (size_t)y * 800 + x;
        const uint32_t p = shots[run][at] & 0xFFFFFF;
        own += tinted(p, paints[run].colour);
        for (size_t other = 0; other < shots.size(); ++other)
          others += other != run && tinted(p, paints[other].colour);
        // Where the unpainted run shows the red body, this run shows its own paint.
        if (tinted(shots[0][at] & 0xFFFFFF, paints[0].colour)) {
          if (run == 0) ++body;
          followed += tinted(p, paints[run].colour);
        }
      }
    EXPECT_GT(own, 3000) << "the body wears \"" << paints[run].livery << "\"";
    EXPECT_LT(others, own / 50) << "and no other paint, \"" << paints[run].livery << "\"";
    EXPECT_GT(followed, body * 95 / 100) << "the same body, \"" << paints[run].livery << "\"";
  }
}

}  // namespace

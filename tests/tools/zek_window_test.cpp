// The game in a window: ZEK runs the sample race on the OpenGL device of a private X server
// for twelve frames, saves the screen after the tenth, and the picture shows the sky, the
// road, the grass and the red cars, lit by the session's hour.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"

namespace {

// A PNG of 8-bit RGB or RGBA rows, as the game writes them; false for anything else.
bool ReadPng(const std::string &bytes, int *width, int *height, std::vector<uint8_t> *rgb) {
  if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  size_t at = 8;
  int channels = 0;
  std::string packed;
  auto u32 = [&](size_t i) {
    return (uint32_t)(uint8_t)bytes[i] << 24 | (uint32_t)(uint8_t)bytes[i + 1] << 16 |
           (uint32_t)(uint8_t)bytes[i + 2] << 8 | (uint32_t)(uint8_t)bytes[i + 3];
  };
  while (at + 12 <= bytes.size()) {
    const uint32_t n = u32(at);
    const std::string type = bytes.substr(at + 4, 4);
    if (at + 12 + n > bytes.size()) return false;
    if (type == "IHDR") {
      *width = (int)u32(at + 8);
      *height = (int)u32(at + 12);
      const int depth = (uint8_t)bytes[at + 16], colour = (uint8_t)bytes[at + 17];
      if (depth != 8 || (colour != 2 && colour != 6)) return false;
      channels = colour == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      packed += bytes.substr(at + 8, n);
    }
    at += 12 + n;
  }
  if (channels == 0 || *width <= 0 || *height <= 0) return false;
  const size_t stride = (size_t)*width * channels;
  std::vector<uint8_t> raw((stride + 1) * (size_t)*height);
  uLongf size = (uLongf)raw.size();
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef *>(packed.data()), (uLong)packed.size()) != Z_OK ||
      size != raw.size())
    return false;
  std::vector<uint8_t> rows(stride * (size_t)*height), previous(stride, 0);
  for (int y = 0; y < *height; y++) {
    const uint8_t filter = raw[(size_t)y * (stride + 1)];
    const uint8_t *in = &raw[(size_t)y * (stride + 1) + 1];
    uint8_t *row = &rows[(size_t)y * stride];
    for (size_t x = 0; x < stride; x++) {
      const int a = x >= (size_t)channels ? row[x - channels] : 0, b = previous[x],
                c = x >= (size_t)channels ? previous[x - channels] : 0;
      int p = in[x];
      switch (filter) {
        case 0: break;
        case 1: p += a; break;
        case 2: p += b; break;
        case 3: p += (a + b) / 2; break;
        case 4: {
          const int e = a + b - c, pa = abs(e - a), pb = abs(e - b), pc = abs(e - c);
          p += (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
          break;
        }
        default: return false;
      }
      row[x] = (uint8_t)p;
    }
    memcpy(previous.data(), row, stride);
  }
  rgb->resize((size_t)*width * *height * 3);
  for (size_t i = 0; i < (size_t)*width * *height; i++)
    for (int k = 0; k < 3; k++) (*rgb)[i * 3 + k] = rows[i * channels + k];
  return true;
}

class ZekWindow : public ToolRunTest {
protected:
  static Xvfb server;
  static void SetUpTestSuite() {
    const std::string program = FindProgram("Xvfb");
    if (!program.empty()) server.Start(program, "1280x720x24");
  }
  static void TearDownTestSuite() { server.Stop(); }
};
Xvfb ZekWindow::server;

TEST_F(ZekWindow, ShowsTheSampleRace) {
  if (server.display < 0) {
    if (RunningInCI()) FAIL() << "no private X server (Xvfb)";
    GTEST_SKIP() << "no Xvfb";
  }
  ASSERT_EQ(RunShell("cp -r '" ZEK_DATA_DIR "/.' '" + folder + "/'"), 0);
  const std::string env = server.ProgramEnv(ZEK_FIXTURES) +
                          // One copy of the game per user: each run takes its lock in its own folder.
                          " XDG_RUNTIME_DIR='" + folder + "' XDG_DATA_HOME='" + folder + "/xdg'";
  const int code =
      Run(ZEK_PATH, "config=Windowed.ini skipoptions noPlayer seed=1 framestep=0.02 grab=10 frames=12 trace=2", env);
  const std::string trace = Read("UserData/Log/trace.txt");
  if (code == 1 && trace.find("Graphics device changed: configured 5A454B4F") != std::string::npos) {
    if (RunningInCI()) FAIL() << "no OpenGL context on the X server\n" << trace;
    GTEST_SKIP() << "no OpenGL on a private X server";
  }
  ASSERT_EQ(code, 0) << err << trace;
  EXPECT_NE(trace.find("Entered VidMan::Enter()"), std::string::npos);
  EXPECT_EQ(trace.find("VOSK error"), std::string::npos) << trace;

  int w = 0, h = 0;
  std::vector<uint8_t> px;
  ASSERT_TRUE(ReadPng(Read("UserData/Log/GRAB_000.PNG"), &w, &h, &px)) << trace;
  ASSERT_EQ(w, 1280);
  ASSERT_EQ(h, 720);
  auto at = [&](int x, int y, int k) { return (int)px[((size_t)y * w + x) * 3 + k]; };
  long sky = 0, road = 0, grass = 0, red = 0, redHigh = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const int r = at(x, y, 0), g = at(x, y, 1), b = at(x, y, 2);
      if (y < 80 && b >= r + 50 && b >= 180 && g > r) sky++;
      // The day's light is a little blue: the road's grey leans that way.
      const int lo = std::min(r, std::min(g, b)), hi = std::max(r, std::max(g, b));
      if (hi - lo <= 20 && lo >= 40 && hi <= 200) road++;
      if (g > r + 25 && g > b + 25) grass++;
      if (r > g + 60 && r > b + 60) {
        red++;
        if (y < 80) redHigh++;
      }
    }
  const long all = (long)w * h;
  EXPECT_GE(sky * 10, 9L * 80 * w) << "the top rows show the day's sky layer";
  EXPECT_GE(road * 100, 15 * all) << "road grey";
  EXPECT_GE(grass * 100, 3 * all) << "grass green";
  EXPECT_EQ(redHigh, 0);
  // The profile starts in the cockpit view: the dashboard fills the rows below the windscreen
  // and the steering wheel stands in front of it; no car stands ahead on the grid.
  long dashboard = 0, wheel = 0;
  for (int y = h * 4 / 5; y < h; y++)
    for (int x = 0; x < w; x++) {
      const int r = at(x, y, 0), g = at(x, y, 1), b = at(x, y, 2);
      if (b > r + 60 && b > g + 60) dashboard++;
      if (std::max(r, std::max(g, b)) < 60) wheel++;
    }
  const long lowRows = (long)w * (h - h * 4 / 5);
  EXPECT_GE(dashboard * 100, 30 * lowRows) << "the dashboard";
  EXPECT_GE(wheel * 100, 15 * lowRows) << "the steering wheel";
  EXPECT_LT(red, 600) << red;

  // The reference picture (checked by eye): close on average and nearly everywhere. The cars'
  // shadows fall outside the cockpit view, so shadows on or off give the same picture.
  int rw = 0, rh = 0;
  std::vector<uint8_t> ref;
  ASSERT_TRUE(ReadPng(ReadFileText(ZEK_FIXTURES "/render/sample_race.png"), &rw, &rh, &ref));
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  long sum[3] = {0, 0, 0}, near = 0, compared = 0;
  for (long i = 0; i < all; i++) {
    int worst = 0;
    for (int k = 0; k < 3; k++) {
      const int d = abs((int)px[i * 3 + k] - (int)ref[i * 3 + k]);
      sum[k] += d;
      worst = std::max(worst, d);
    }
    compared++;
    if (worst <= 24) near++;
  }
  for (int k = 0; k < 3; k++) EXPECT_LE(sum[k], 3 * compared) << "channel " << k;
  EXPECT_GE(near * 100, 98 * compared);
}

// With a profile that starts on the chase camera, the viewed car is seen from behind: its red
// body in the middle of the picture, with the HUD's dial panel over it.
TEST_F(ZekWindow, TheChaseCameraShowsTheViewedCarFromBehind) {
  if (server.display < 0) {
    if (RunningInCI()) FAIL() << "no private X server (Xvfb)";
    GTEST_SKIP() << "no Xvfb";
  }
  ASSERT_EQ(RunShell("cp -r '" ZEK_DATA_DIR "/.' '" + folder + "/'"), 0);
  const std::string profile = "UserData/Windowed/Windowed.PLR";
  std::string text = Read(profile);
  const size_t at = text.find("Starting View=\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, strlen("Starting View=\"1\""), "Starting View=\"3\"");
  Write(profile, text);
  const std::string env = server.ProgramEnv(ZEK_FIXTURES) +
                          // One copy of the game per user: each run takes its lock in its own folder.
                          " XDG_RUNTIME_DIR='" + folder + "' XDG_DATA_HOME='" + folder + "/xdg'";
  const int code = Run(ZEK_PATH, "config=Windowed.ini skipoptions noPlayer seed=1 framestep=0.02 grab=10 frames=12", env);
  const std::string trace = Read("UserData/Log/trace.txt");
  if (code == 1 && trace.find("Graphics device changed: configured 5A454B4F") != std::string::npos) {
    if (RunningInCI()) FAIL() << "no OpenGL context on the X server\n" << trace;
    GTEST_SKIP() << "no OpenGL on a private X server";
  }
  ASSERT_EQ(code, 0) << err << trace;
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  ASSERT_TRUE(ReadPng(Read("UserData/Log/GRAB_000.PNG"), &w, &h, &px)) << trace;
  long red = 0, sumX = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t *p = &px[((size_t)y * w + x) * 3];
      if (p[0] > p[1] + 60 && p[0] > p[2] + 60) {
        red++;
        sumX += x;
      }
    }
  ASSERT_GE(red, 2000) << "the car";
  EXPECT_LE(std::labs(sumX / red - w / 2), 160) << "the car in the middle";

  // Outside the cockpit the HUD's full dial panel is over the race: the place and lap counters
  // top left and the three times top right in the panel's dark blue against the sky, and the
  // two needles in red at the bottom corners.
  auto count = [&](int x0, int y0, int x1, int y1, bool wantRed) {
    long n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) {
        const uint8_t *p = &px[((size_t)y * w + x) * 3];
        n += wantRed ? (p[0] > 180 && p[1] < 90 && p[2] < 90) : (p[0] < 70 && p[2] > 100 && p[2] > p[0] + 50);
      }
    return n;
  };
  EXPECT_GE(count(40, 15, 130, 50, false), 40) << "place and laps";
  EXPECT_GE(count(1140, 0, 1230, 80, false), 30) << "lap, best and split times";
  EXPECT_EQ(count(400, 20, 900, 80, false), 0) << "nothing of the panel mid-sky";
  EXPECT_GE(count(100, 600, 160, 650, true), 40) << "the left needle";
  EXPECT_GE(count(1090, 580, 1150, 630, true), 40) << "the right needle";

  // The windowed profile casts shadows: beside and behind the car, road pixels at least a
  // quarter darker than the lit road (its most common grey in the lower half), none in the sky.
  std::map<int, long> greys;
  for (int y = h / 2; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t *p = &px[((size_t)y * w + x) * 3];
      const int lo = std::min(p[0], std::min(p[1], p[2])), hi = std::max(p[0], std::max(p[1], p[2]));
      if (hi - lo <= 12 && lo >= 40) greys[(p[0] << 16) | (p[1] << 8) | p[2]]++;
    }
  ASSERT_FALSE(greys.empty());
  int road = 0;
  long most = 0;
  for (const auto &g : greys)
    if (g.second > most) most = g.second, road = g.first;
  const int roadSum = (road >> 16) + ((road >> 8) & 255) + (road & 255);
  long shadowed = 0, shadowedHigh = 0;
  for (int y = 0; y < h; y++)
    for (int x = w * 3 / 20; x < w * 17 / 20; x++) {
      const uint8_t *p = &px[((size_t)y * w + x) * 3];
      const int lo = std::min(p[0], std::min(p[1], p[2])), hi = std::max(p[0], std::max(p[1], p[2]));
      if (hi - lo > 12 || lo < 20 || (p[0] + p[1] + p[2]) * 4 > roadSum * 3) continue;
      if (y >= h / 2) shadowed++;
      else if (y < h / 4 && x >= w * 21 / 100) shadowedHigh++;  // right of the HUD's top-left panel
    }
  EXPECT_GE(shadowed, 200) << "the car's shadow on the road";
  EXPECT_EQ(shadowedHigh, 0) << "no shadow in the sky";
}

// The display going away under a running session (its X server ends) ends the program as a
// stop request does: the session's files written and the profile whole, then exit 1 with a line
// saying why; never an end from inside the X library, which would save nothing.
TEST_F(ZekWindow, LosingTheDisplayEndsTheRunWithItsFilesWritten) {
  Xvfb own;  // a server of its own, to end under the game
  const std::string program = FindProgram("Xvfb");
  if (program.empty() || !own.Start(program, "640x360x24")) {
    if (RunningInCI()) FAIL() << "no private X server (Xvfb)";
    GTEST_SKIP() << "no Xvfb";
  }
  ASSERT_EQ(RunShell("cp -r '" ZEK_DATA_DIR "/.' '" + folder + "/'"), 0);
  const std::string profile = Read("UserData/Windowed/Windowed.PLR");
  // What the video system holds when its display is gone is left to the end of the process.
  // The software renderer draws on the calling thread: its own drawing threads were seen, about
  // one run in six on a loaded machine, reading freed memory inside the driver's compiled code
  // when the server ended under them, which is not what this test is about.
  const std::string env = own.ProgramEnv(ZEK_FIXTURES) + " LP_NUM_THREADS=0 ASAN_OPTIONS=detect_leaks=0 XDG_RUNTIME_DIR='" + folder +
                          "' XDG_DATA_HOME='" + folder + "/xdg'";
  ASSERT_EQ(RunShell("cd '" + folder + "' && ( " + env + " '" ZEK_PATH "' config=Windowed.ini skipoptions noPlayer " +
                     "seed=1 framestep=0.02 trace=2 >stdout.txt 2>stderr.txt; echo $? > rc.tmp; mv rc.tmp rc ) "
                     ">/dev/null 2>&1 &"),
            0);
  auto waitFor = [&](const std::string &file, const std::string &text, int seconds) {
    for (int i = 0; i < seconds * 10; i++) {
      if (Read(file).find(text) != std::string::npos) return true;
      usleep(100000);
    }
    return false;
  };
  const bool racing = waitFor("UserData/Log/trace.txt", ": Session Race: ", 240);
  own.Stop();
  ASSERT_TRUE(waitFor("rc", "\n", 240)) << "the game still runs with its display gone";
  const std::string trace = Read("UserData/Log/trace.txt");
  ASSERT_TRUE(racing) << trace;
  EXPECT_EQ(atoi(Read("rc").c_str()), 1) << Read("stderr.txt") << trace;
  EXPECT_NE(Read("stderr.txt").find("ZEK: the display went away (the connection to the X server broke): the program "
                                    "ended early, with its files written\n"),
            std::string::npos)
      << Read("stderr.txt");
  EXPECT_NE(trace.find(": Stop requested: the session ends"), std::string::npos) << trace;
  EXPECT_NE(trace.find(": Entered PlayerFile::Post()"), std::string::npos) << trace;
  EXPECT_TRUE(Exists("UserData/Log/Results/raceresults.txt")) << trace;
  EXPECT_NE(Read("UserData/Windowed/Windowed.PLR"), profile) << "saved as the session ended";
  EXPECT_EQ(Tool("profile check UserData/Windowed/Windowed.PLR"), 0) << err;
}

}  // namespace

// zektool pitcrew stop --shot on a private X server: the sample's crew drawn around the car
// from the fixed camera as the car comes in and as the work starts, each picture close to the
// kept one of the same moment, and the two moments telling apart.
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/image_read.h"
#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"

namespace {

bool CrewShotClose(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8)
    if (abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > tolerance) return false;
  return true;
}

// The crew's figures are the only near-white pixels of the picture.
int Figures(const std::vector<uint32_t> &px) {
  int n = 0;
  for (uint32_t v : px)
    if ((v >> 16 & 0xFF) > 200 && (v >> 8 & 0xFF) > 200 && (v & 0xFF) > 200) n++;
  return n;
}

class PitcrewShot : public ToolRunTest {
protected:
  static Xvfb server;
  static void SetUpTestSuite() {
    const std::string program = FindProgram("Xvfb");
    if (!program.empty()) server.Start(program, "1280x720x24");
  }
  static void TearDownTestSuite() { server.Stop(); }

  // The picture at that time of the stop; empty (and the test skipped) without OpenGL.
  std::vector<uint32_t> Shot(const char *time) {
    const std::string png = folder + "/crew.png";
    const int code = Run(ZEKTOOL_PATH,
                         std::string("pitcrew stop '" ZEK_DATA_DIR "/Scripts/PITCREW.ANI' --plan "
                                     "base=2,front,rear,L=4,R=5,work=20,extra=0.6,afterjack=1 --data '" ZEK_DATA_DIR
                                     "' --shot ") +
                             time + " '" + png + "'",
                         server.ProgramEnv(ZEK_FIXTURES));
    if (code == 1 && err.find("no OpenGL device") != std::string::npos) {
      if (RunningInCI()) ADD_FAILURE() << "no OpenGL context on the X server";
      return {};
    }
    EXPECT_EQ(code, 0) << err;
    int w = 0, h = 0;
    std::vector<uint32_t> px = ReadPng(png, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    return px;
  }
};
Xvfb PitcrewShot::server;

TEST_F(PitcrewShot, TheCrewIsDrawnAsTheCarComesInAndAsTheWorkStarts) {
  if (server.display < 0) {
    if (RunningInCI()) FAIL() << "no private X server (Xvfb)";
    GTEST_SKIP() << "no Xvfb";
  }
  const struct {
    const char *time, *reference;
  } moments[] = {{"0", ZEK_FIXTURES "/pit/crew_stop_0.png"}, {"0.3", ZEK_FIXTURES "/pit/crew_stop_work.png"}};
  std::vector<std::vector<uint32_t>> shots;
  for (const auto &m : moments) {
    std::vector<uint32_t> px = Shot(m.time);
    if (px.empty()) GTEST_SKIP() << "no OpenGL";
    EXPECT_NE(out.find(std::string("shot ") + (m.time[1] ? m.time : "0.0")), std::string::npos) << out;
    EXPECT_NE(out.find("event 0.3 WORK_START\n"), std::string::npos) << out;
    EXPECT_GT(Figures(px), 400) << m.time << ": the crew's figures are drawn";
    // The kept picture of the same moment (saved from this run on the generated sample): at
    // most 1 % of the pixels off by more than 16.
    int rw = 0, rh = 0;
    const std::vector<uint32_t> ref = ReadPng(m.reference, &rw, &rh);
    ASSERT_EQ(ref.size(), px.size()) << m.reference;
    long off = 0;
    for (size_t i = 0; i < ref.size(); i++)
      if (!CrewShotClose(ref[i], px[i], 16)) off++;
    EXPECT_LE(off, long(px.size()) / 100) << m.time << ": " << off << " pixels differ from " << m.reference;
    shots.push_back(px);
  }
  // The wheel men have walked out and the chief has turned to the car: the moments differ.
  long changed = 0;
  for (size_t i = 0; i < shots[0].size(); i++)
    if (!CrewShotClose(shots[0][i], shots[1][i], 16)) changed++;
  EXPECT_GT(changed, 500);
}

}  // namespace

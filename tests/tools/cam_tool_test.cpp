// Runs "zektool cam" on camera files written in a scratch folder.
#include <string>

#include "tests/tools/tool_run.h"

namespace {

// Checks the camera commands end to end: a scratch camera file goes in, and the exit code, output
// and errors of each run are compared. One shared text, kCams, feeds both the dump and follow
// tests, so a change to its numbers moves the expected output of both. The path test needs no
// file, since its points stand on the command line. Each Tool call replaces the output of the call
// before, so checks belong right after their run.
class CamTool : public ToolRunTest {};

// Mixed case (Cam1), a short number form (0.5) and left out fields are deliberate input: the dump
// must return upper case names, six decimals and filled in defaults.
const char kCams[] =
    "StaticCam=Cam1\n{\n  ClipPlanes=(0.5,1000)\n  Clear=false\n}\n"
    "TrackingCam=T1\n{\n  Fov=(60,45)\n  MovementPath\n  {\n    ControlPoint=(0,0,0)\n    ControlPoint=(1,0,0)\n"
    "    ControlPoint=(2,0,0)\n  }\n}\n"
    "LocalCam=SWINGMAN\n{\n  Fov=(60,45)\n  OrientationRate=(360,360,360)\n  PositionOffset=(0,1,0)\n"
    "  OrientationOffset=(-0.2,0.5,0)\n  Radius=(5)\n}\n"
    "TrackingCam=ZOOM\n{\n  Position=(0,5,0)\n  Flags1=(1)\n  Fov=(60,45)\n}\n";

}  // namespace

TEST_F(CamTool, DumpsOneSetAsItIsWritten) {
  Write("t.cam", kCams);
  ASSERT_EQ(Tool("cam dump t.cam --set static --draw-distance 0"), 0) << err;
  EXPECT_EQ(0u, out.find("StaticCam=CAM1\n{\n")) << out;
  // With draw distance 0 the far plane of 1000 is cut to 750, while the near plane stays at 0.5.
  EXPECT_NE(std::string::npos, out.find("\n  ClipPlanes=(0.500000, 750.000000)\n")) << out;
  EXPECT_NE(std::string::npos, out.find("\n  Clear=FALSE\n")) << out;
  EXPECT_NE(std::string::npos, out.find("\n  ActivationRadius=(25.000000)\n}\n")) << out;
  EXPECT_EQ(std::string::npos, out.find("TrackingCam")) << out;

  ASSERT_EQ(Tool("cam dump t.cam --set tracking"), 0) << err;
  EXPECT_EQ(0u, out.find("TrackingCam=T1\n")) << out;
  EXPECT_NE(std::string::npos, out.find("\n  ActivationRadius=(100.000000)\n")) << out;
  EXPECT_EQ(std::string::npos, out.find("MovementPath")) << out;  // three points are no path
  EXPECT_NE(std::string::npos, out.find("TrackingCam=ZOOM\n")) << out;

  // The car views: the four named cameras (SWINGMAN as read, the others made), no built-in
  // views; the far clip is the scene's main view's.
  ASSERT_EQ(Tool("cam dump t.cam --set car --lod-mult 0.5"), 0) << err;
  EXPECT_EQ(0u, out.find("LocalCam=NOSECAM\n")) << out;
  EXPECT_NE(std::string::npos, out.find("LocalCam=SWINGMAN\n{\n  Fov=(60.000000, 45.000000)\n")) << out;
  EXPECT_NE(std::string::npos, out.find("  LODMultiplier=(0.500000)\n  Size=(0.000000, 0.000000)")) << out;
  EXPECT_EQ(std::string::npos, out.find("2SEATER")) << out;

  Write("local.cam", "LocalCam=A\n{\n}\n");
  // A valid file with no camera of the wanted set gives exit code 1 and no output, not an empty
  // success.
  EXPECT_EQ(Tool("cam dump local.cam --set static"), 1);
  EXPECT_EQ("", out);
  EXPECT_NE(Tool("cam dump t.cam --set sideways"), 0);
}

TEST_F(CamTool, EvaluatesAPath) {
  ASSERT_EQ(Tool("cam path 0,0,0 1,0,0 3,0,0 6,0,0 10,0,0 --at -1 0.5 2 4"), 0) << err;
  // Parameter 0 lies on the second point and 3 on the last but one, as the outer points just shape
  // the curve; -1 and 4 are clamped to those ends. At 0.5 the curve is midway between x 1 and 3:
  // (-0 + 9*1 + 9*3 - 6) / 16 = 1.875.
  EXPECT_EQ(out,
            "at -1 point 1 0 0 parameter 0\n"
            "at 0.5 point 1.875 0 0 parameter 0.5\n"
            "at 2 point 4.375 0 0 parameter 2\n"
            "at 4 point 6 0 0 parameter 3\n");
  EXPECT_NE(Tool("cam path 0,0,0 1,0,0 3,0,0 --at 1"), 0);
}

TEST_F(CamTool, FollowsTheCar) {
  Write("t.cam", kCams);
  ASSERT_EQ(Tool("cam follow t.cam SWINGMAN --car 0,0,0"), 0) << err;
  // The yaw is pi - 0.5 = 2.641593. With radius 5, x is -5 cos 0.2 sin 0.5 = -2.349345, and y is
  // -1 - 5 sin 0.2 = -1.993347.
  EXPECT_EQ(out,
            "frame 1 pos -2.349345 -1.993347 -4.300447 angles -0.200000 2.641593 0.000000 fov 60.000000 45.000000\n");
  ASSERT_EQ(Tool("cam follow t.cam zoom --car -70,-5,0 --frames 2"), 0) << err;
  // At distance 70 the zoom is 35/70 = 0.5, which halves the field of view from 60 by 45 to 30 by
  // 22.5. The first frame still has zero angles; the quarter turn toward the car shows in the
  // second.
  EXPECT_EQ(out,
            "frame 1 pos 0.000000 5.000000 0.000000 angles 0.000000 0.000000 0.000000 fov 30.000000 22.500000\n"
            "frame 2 pos 0.000000 5.000000 0.000000 angles 0.000000 1.570796 0.000000 fov 30.000000 22.500000\n");
  // The car moves with its velocity: after a tenth of a second at 100 m/s it is 35 m away, so
  // the zoom heads from 35/45 toward 1 by 0.025.
  ASSERT_EQ(Tool("cam follow t.cam ZOOM --car -45,-5,0,0,0,0,100,0,0 --frames 2 --dt 0.1"), 0) << err;
  EXPECT_NE(std::string::npos, out.find("frame 1 pos 0.000000 5.000000 0.000000 angles 0.000000 0.000000 0.000000 "
                                        "fov 46.66")) << out;
  EXPECT_NE(std::string::npos, out.find("frame 2 pos 0.000000 5.000000 0.000000 angles 0.000000 1.570796 0.000000 "
                                        "fov 48.16")) << out;
  EXPECT_NE(Tool("cam follow t.cam NOBODY --car 0,0,0"), 0);
}

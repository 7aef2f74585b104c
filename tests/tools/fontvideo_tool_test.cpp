// Runs "zektool font" and "zektool video": a face's record and glyphs, a text's extent, an
// exported face read back as a bitmap font, and a test clip's info and decoded frames.
#include <cstdio>
#include <string>

#include "tests/image_read.h"
#include "tests/tools/tool_run.h"

namespace {

// Checks the tool's font and video commands through their exit codes, printed text and written
// files. Each Tool call replaces out and err, so a result is checked or parsed before the next
// call. Files stay in the test's folder between calls, which lets a later command or ReadPng use
// what an earlier one wrote.
class FontVideoTool : public ToolRunTest {};

TEST_F(FontVideoTool, FontInfoExtentAndExport) {
  ASSERT_EQ(Tool("font info 'DejaVu Sans' --size 20 --options 1000 --chars AB"), 0) << err;
  // rfind with position 0 matches only at the very start, so this record must be the first thing
  // printed.
  EXPECT_EQ(out.rfind("font DEJAVU SANS refs 1 flags 1003 cell ", 0), 0u) << out;
  EXPECT_NE(out.find(" limit 127 alpharef 191 drawflags 0 stageflags 0 image 256 256\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nglyph 65 x "), std::string::npos) << out;
  EXPECT_NE(out.find("\nglyph 66 x "), std::string::npos) << out;
  EXPECT_EQ(out.find("\nglyph 67 "), std::string::npos) << "only the characters asked for";
  EXPECT_NE(out.find("lasterror 0 \n"), std::string::npos) << out;

  ASSERT_EQ(Tool("font extent 'DejaVu Sans' 'Hello' --scale 2 2"), 0) << err;
  int w = 0, h = 0;
  ASSERT_EQ(sscanf(out.c_str(), "extent %d %d", &w, &h), 2) << out;
  ASSERT_EQ(Tool("font extent 'DejaVu Sans' 'Hello' --scale 2 2 --options 40"), 0) << err;
  int w1 = 0, h1 = 0;
  ASSERT_EQ(sscanf(out.c_str(), "extent %d %d", &w1, &h1), 2) << out;
  // The slack of 1 allows for rounding: an unscaled width of 50 accepts 99 to 101.
  EXPECT_NEAR(w, 2 * w1, 1) << "option 0x40 leaves the extent unscaled";

  ASSERT_EQ(Tool("font export 'DejaVu Sans' 18 face.dds"), 0) << err << out;
  ASSERT_TRUE(Exists("face.dds"));
  EXPECT_FALSE(Exists("DejaVu Sans.export.dds"));
  EXPECT_NE(Tool("font export 'Dejavu/Sans' 18 x.dds"), 0);
  EXPECT_NE(Tool("font info"), 0);
}

TEST_F(FontVideoTool, VideoClipInfoAndFrames) {
  // Must come first, as info and frames below both read this clip.
  ASSERT_EQ(Tool("video clip clip.bik --size 32 16 --frames 3 --rate 12 --audio"), 0) << err;
  ASSERT_EQ(Tool("video info clip.bik"), 0) << err;
  EXPECT_EQ(out, "video CLIP.BIK width 32 height 16 frames 3 rate 12 audio 1\n");
  ASSERT_EQ(Tool("video frames clip.bik 3 f --format 6"), 0) << err;
  for (const char *name : {"f000.png", "f001.png", "f002.png"}) {
    int fw = 0, fh = 0;
    const std::vector<uint32_t> px = ReadPng(P(name), &fw, &fh);
    ASSERT_EQ(fw, 32) << name;
    ASSERT_EQ(fh, 16) << name;
  }
  int fw = 0, fh = 0;
  const std::vector<uint32_t> second = ReadPng(P("f001.png"), &fw, &fh);
  // Guards the indexing below, which would otherwise read past an empty or short picture.
  ASSERT_EQ(second.size(), 32u * 16u);
  // Pixels are stored row by row, so this is x 20, y 10; the mask drops the top byte and compares
  // colour alone.
  EXPECT_EQ(second[10 * 32 + 20] & 0xFFFFFF, 0x00FF00u) << "frame 1 is green";
  EXPECT_EQ(second[2 * 32 + 2] & 0xFFFFFF, 0xFFFFFFu) << "bit 0 of frame 1";
  EXPECT_NE(Tool("video info nothing.bik"), 0);
  EXPECT_NE(err.find("Error locating BINK file NOTHING.BIK"), std::string::npos) << err;
  EXPECT_NE(Tool("video clip x.bik --frames 2"), 0);
}

}  // namespace

// The sample's pictures for the circuit and car pages and the showroom's scene header.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/scene/imagefile.h"
#include "tests/test_files.h"
#include "tests/tools/tool_run.h"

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
  } pictures[] = {{track + "GPNthmb.tga", 160, 120}, {track + "SPNthmb.tga", 160, 120},
                  {track + "GPNInfo.jpg", 320, 240}, {track + "GPNuICON.bmp", 64, 48},
                  {track + "SPNuICON.bmp", 64, 48},  {"_TSBIcon.bmp", 64, 48},
                  {"DFCarIcon.bmp", 64, 32},         {"DFMainBk.jpg", 256, 192}};
  for (const auto &p : pictures) {
    int w = 0, h = 0;
    ASSERT_TRUE(PictureSize(Data(p.file), &w, &h)) << p.file;
    EXPECT_EQ(w, p.w) << p.file;
    EXPECT_EQ(h, p.h) << p.file;
  }
  // Four corners, each on the drawn track inside the map.
  const std::string spots = ReadFileText(Data(track + "GPNhs.txt"));
  ASSERT_NE(spots.find("NumCoordinates=4\n"), std::string::npos) << spots;
  int count = 0;
  for (size_t at = spots.find("Coordinate=("); at != std::string::npos; at = spots.find("Coordinate=(", at + 1)) {
    int x = -1, y = -1;
    ASSERT_EQ(sscanf(spots.c_str() + at, "Coordinate=(%d,%d)", &x, &y), 2);
    EXPECT_TRUE(x >= 0 && x < 160 && y >= 0 && y < 120) << x << "," << y;
    ++count;
  }
  EXPECT_EQ(count, 4);
  // Every car of the sample has its icon beside its file.
  ASSERT_EQ(RunShell("cd '" + Data("GameData/Teams") + "' && find . -iname '*.car' | { n=0; while IFS= read -r c; do "
                     "n=$((n+1)); test -f \"${c%.*}Icon.tga\" || exit 1; done; test $n -ge 2; }"),
            0);
  const std::string expo = ReadFileText(Data("GameData/Teams/expo.set"));
  EXPECT_NE(expo.find("VIEW=SHOWROOM"), std::string::npos);
  EXPECT_NE(expo.find("LIGHT="), std::string::npos);
}

}  // namespace

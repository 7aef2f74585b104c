// Every generated page and popup names a background picture (the reader draws no page without
// one), and the generator's own backdrops read back at their size with their band and gradient.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/imagefile.h"
#include "tools/zektool/genmenu.h"
#include "tools/zektool/genui.h"

namespace {

// The SURFACE line of the page block named `page`, or "" when the block has none.
std::string PageSurface(const std::string &menu, const std::string &page) {
  const size_t at = menu.find("NAME=\"" + page + "\"");
  if (at == std::string::npos) return "missing page";
  const size_t end = menu.find("GIZMO=", at);
  const size_t s = menu.find("SURFACE=\"", at);
  if (s == std::string::npos || (end != std::string::npos && s > end)) return "";
  const size_t from = s + 9;
  return menu.substr(from, menu.find('"', from) - from);
}

TEST(MenuBackdrops, EveryPageAndPopupNamesABackground) {
  const std::string source = "page|MAIN MENU|esc=Exit\n"
                             "gizmo|APP_Button_ExitGame|Exit|place=280,520\n"
                             "page|THEMED|back=DFMainBk.jpg\n"
                             "gizmo|App_Button_PageFade|Back|caption=Back\n"
                             "popup|ASK\n"
                             "gizmo|App_Button_PageFade|Yes|caption=Yes\n"
                             "popup|ASK THEMED|back=Ask.tga|esc=No\n"
                             "gizmo|App_Button_PageFade|No|caption=No\n";
  std::string menu, error;
  ASSERT_TRUE(zekgen::MakeMenuText(source, menu, error)) << error;
  const struct {
    const char *page, *surface;
  } cases[] = {{"MAIN MENU", zekgen::kMenuPageBack},
               {"THEMED", "DFMainBk.jpg"},
               {"ASK", zekgen::kMenuPopupBack},
               {"ASK THEMED", "Ask.tga"}};
  for (const auto &c : cases) EXPECT_EQ(PageSurface(menu, c.page), c.surface) << c.page << "\n" << menu;
  // The page block's geometry comes before its picture: the reader centres the page on it.
  const size_t main = menu.find("NAME=\"MAIN MENU\"");
  EXPECT_LT(menu.find("POS-W-H=(0,0,800,600)", main), menu.find("SURFACE=", main));

  error.clear();
  EXPECT_FALSE(zekgen::MakeMenuText("page|MAIN MENU|back=\n", menu, error));
  EXPECT_EQ(error, "line 1: back needs a picture name");
}

// The default pictures are in the assets archive's table at the sizes the pages use.
TEST(MenuBackdrops, BackdropsAreInTheAssetTableAtThePageSizes) {
  int found = 0;
  for (const zekgen::UiAsset &a : zekgen::UiAssets()) {
    const std::string file = a.file;
    if (file == zekgen::kMenuPageBack) {
      EXPECT_EQ(a.width, 800);
      EXPECT_EQ(a.height, 600);
      found++;
    } else if (file == zekgen::kMenuPopupBack) {
      EXPECT_EQ(a.width, 500);
      EXPECT_EQ(a.height, 360);
      found++;
    }
  }
  EXPECT_EQ(found, 2);
}

TEST(MenuBackdrops, BackdropReadsBackWithBandAndGradient) {
  const struct {
    int w, h;
  } sizes[] = {{800, 600}, {500, 360}, {1, 1}};
  for (const auto &s : sizes) {
    const std::vector<unsigned char> bytes = zekgen::MenuBackdrop(s.w, s.h);
    ASSERT_FALSE(bytes.empty()) << s.w;
    EXPECT_EQ(bytes, zekgen::MenuBackdrop(s.w, s.h)) << "the same bytes every time";
    // Rows of one colour pack into runs: far below the 3 bytes a pixel of a plain file.
    EXPECT_LT(bytes.size(), (size_t)s.w * (size_t)s.h * 3 / 10 + 64) << s.w;
    std::vector<uint8_t> storage;
    ImageView view;
    ASSERT_EQ(ReadImageLevel(bytes.data(), bytes.size(), 0, 0, &storage, &view), IMAGE_OK) << s.w;
    ASSERT_EQ(view.width, s.w);
    ASSERT_EQ(view.height, s.h);
    if (s.h < 20) continue;
    const uint32_t top = ReadImagePixel(view, 0, 0) & 0xFFFFFF, band = ReadImagePixel(view, s.w / 2, s.h / 10) & 0xFFFFFF,
                   bottom = ReadImagePixel(view, s.w - 1, s.h - 1) & 0xFFFFFF;
    EXPECT_EQ(band, 0x1C2C44u) << s.w;
    EXPECT_NE(top, bottom) << "a gradient";
    EXPECT_GT(top & 0xFF, bottom & 0xFF) << "darker downwards";
    EXPECT_LT(bottom & 0xFF, 0x20u) << "dark";
    EXPECT_EQ(ReadImagePixel(view, 0, s.h / 2) & 0xFFFFFF, ReadImagePixel(view, s.w - 1, s.h / 2) & 0xFFFFFF)
        << "one colour a row";
  }
  EXPECT_TRUE(zekgen::MenuBackdrop(0, 10).empty());
}

}  // namespace

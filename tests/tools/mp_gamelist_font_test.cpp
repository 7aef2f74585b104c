// The game list's server rows drawn with the sample's own list fonts: the red outlined font for
// an open server behind a password, the grey one for every other server, found in the UI
// archive the sample ships under the names the list gives its rows; the fonts' inks and rims.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/scene/imagefile.h"
#include "gui/guirenderer.h"
#include "records/sessiondesc.h"
#include "screens/multiplayergamelist.h"
#include "tests/app/gui/gizmo_fixture.h"

using namespace ktrn;

namespace {

class MpGameListFonts : public guitest::GizmoPageTest {};

SessionDesc Server(const char *name, int players, bool password) {
  SessionDesc d;
  d.Clear();
  d.SetText(DESC_GAME_NAME, 32, name);
  d.SetU8(DESC_ENTRY_PLAYERS, players);
  d.SetU8(DESC_MAX_PLAYERS, 8);
  d.SetU16(DESC_ENTRY_PING, 40);
  d.SetFlag(DESC_FLAG_PASSWORD, password);
  return d;
}

TEST_F(MpGameListFonts, ServerRowsDrawnInTheSampleOutlinedFonts) {
  Build();
  MasFile *archive = nullptr;
  ASSERT_EQ(GuiRenderer::OpenArchive((std::string(ZEK_DATA_DIR) + "/UIData/UIASSETS.ZEK").c_str(), &archive), 0);
  MultiplayerGameList *list = Place(new MultiplayerGameList, 40, 90, 500, 280);
  const struct {
    const char *name;
    bool password, closed;
    const char *rowFont, *drawnFont;
  } cases[] = {
      {"Open", false, false, "FTIM14GreyOutlined.bmp", "FTIM14GREYOUTLINED"},
      {"Locked", true, false, "FTIM14REDOUTLINED.BMP", "FTIM14REDOUTLINED"},
      {"Playing", true, true, "FTIM14GreyOutlined.bmp", "FTIM14GREYOUTLINED"},
  };
  int index = 0;
  for (const auto &c : cases) list->AddServerRow(Server(c.name, 0x81, c.password), "Monza", c.closed, index++);
  for (int i = 0; i < 3; i++) {
    EXPECT_STREQ(list->GetRowFont(i), cases[i].rowFont);
    EXPECT_STREQ(list->GetRowText(i), (std::string(cases[i].name) + "\tMonza\t0/8\t40").c_str())
        << "a player count with its top bit set shows 0";
  }
  log.Clear();
  int t, b, l, r;
  list->DrawContent(t, b, l, r);
  GuiRenderer::CloseArchive(archive);
  // Each drawn column: its font by its text.
  std::map<std::string, std::string> fontOf;
  for (const std::string &line : Lines("text")) {
    char font[64], text[256] = "";
    if (sscanf(line.c_str(), "text %63s %*d %*d %*f %*f %*X \"%255[^\"]\"", font, text) == 2) fontOf[text] = font;
  }
  for (const auto &c : cases) EXPECT_EQ(fontOf[c.name], c.drawnFont) << c.name;
  EXPECT_EQ(fontOf["0/8"].rfind("FTIM14", 0), 0u) << "every column of a row in its font";
}

// The two pictures hold their glyphs in their own inks with a dark rim: every opaque pixel of
// the red font is red or rim, every one of the grey font a grey between rim and white or rim.
TEST_F(MpGameListFonts, SampleFontsAreRedAndGreyWithADarkRim) {
  MasFile *archive = nullptr;
  ASSERT_EQ(Engine::OpenMasFile(&archive, (std::string(ZEK_DATA_DIR) + "/UIData/UIASSETS.ZEK").c_str(), false), 0);
  for (const char *name : {"FTIM14REDOUTLINED.TGA", "FTIM14GREYOUTLINED.TGA"}) {
    std::unique_ptr<FileBlock> file(archive->ReadFile(name));
    ASSERT_NE(file, nullptr) << name;
    std::vector<uint8_t> storage;
    ImageView view;
    ASSERT_EQ(ReadImageLevel(file->data, file->size, 0, 0, &storage, &view), IMAGE_OK) << name;
    const bool red = name[6] == 'R';
    int ink = 0, rim = 0, wrong = 0;
    for (int y = 0; y < view.height; y++)
      for (int x = 0; x < view.width; x++) {
        uint32_t p;
        memcpy(&p, view.pixels + (size_t)y * (size_t)view.pitch + (size_t)x * 4, 4);
        if (p >> 24 != 0xFF) continue;  // glyph edges, the grid and the markers are not opaque
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (r == g && g == b && r < 0x40)
          rim++;
        else if (red ? r > g + 64 && g == b : r == g && g == b && r < 0xF0)
          ink++;
        else if (wrong++ == 0)
          ADD_FAILURE() << name << " " << std::hex << p;
      }
    EXPECT_GT(ink, 100) << name;
    EXPECT_GT(rim, ink) << name << ": the rim runs round every glyph";
    EXPECT_EQ(wrong, 0) << name;
  }
  Engine::CloseMasFile(archive, false);
}

}  // namespace

// The game database's picture: the icon its "GameIcon" value names, drawn at its own size, and
// nothing for a database without one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/datatree.h"
#include "gamesetup/plrfile.h"
#include "screens/gameiconpicture.h"
#include "tests/app/gui/gizmo_fixture.h"

using namespace ktrn;

namespace {

class GameIconPictureDraw : public guitest::GizmoPageTest {};

TEST_F(GameIconPictureDraw, DrawsTheIconTheDatabaseNames) {
  Build();
  ASSERT_TRUE(guitest::WritePicture("SERIES.TGA", 48, 24));
  const std::string keptGdb = playerFile.gdb.Get();
  DataTree *keptDb = playerFile.gameDatabase;
  const struct {
    const char *gdb;
    const char *icon;  // the database's "GameIcon"; null: no such key
    bool drawn;
  } cases[] = {{"ONE.gdb", "SERIES.TGA", true}, {"TWO.gdb", nullptr, false}, {"THREE.gdb", "MISSING.TGA", false}};
  GameIconDisplayPicture *picture = Place(new GameIconDisplayPicture, 100, 100, 200, 200);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.gdb);
    DataTree db;
    if (c.icon) db.AddNode("GameIcon", c.icon, nullptr, nullptr);
    playerFile.gameDatabase = &db;
    playerFile.gdb.Set(c.gdb);
    picture->Tick();
    EXPECT_EQ(picture->iconName, c.icon ? c.icon : "");
    log.Clear();
    int t = 0, b = 0, l = 0, r = 0;
    picture->DrawContent(t, b, l, r);
    const std::vector<std::string> quads = Lines("quad");
    if (c.drawn) {
      ASSERT_EQ(quads.size(), 1u);
      EXPECT_EQ(quads[0].rfind("quad SERIES.TGA ", 0), 0u) << quads[0];
      EXPECT_EQ(picture->right - picture->left, 48);
      EXPECT_EQ(picture->bottom - picture->top, 24);
    } else {
      EXPECT_TRUE(quads.empty());
    }
    // The same database again: nothing is read anew.
    db.AddNode("GameIcon", "OTHER.TGA", nullptr, nullptr);
    picture->Tick();
    EXPECT_EQ(picture->iconName, c.icon ? c.icon : "");
    EXPECT_EQ(picture->noPicture, !c.drawn);
    playerFile.gameDatabase = keptDb;
  }
  playerFile.gdb.Set(keptGdb.c_str());
}

}  // namespace

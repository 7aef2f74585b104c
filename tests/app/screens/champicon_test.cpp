// The class and championship pictures: their names from the season folder with the class filter
// or the game database, the gizmo's own ending in place of the extension, and the picture
// following the name as it changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gamesetup/plrfile.h"
#include "gamesetup/selectionlist.h"
#include "screens/infotextlist.h"
#include "shell/config.h"
#include "tests/app/gui/gui_fixture.h"

using namespace ktrn;

namespace {

// Both picture types take their names from process-wide settings, so this fixture copies the
// season folder, class filter and database name before a test changes them and writes them back in
// TearDown.
class ChampIconPictures : public guitest::GuiTest {
protected:
  std::string keptSeason, keptFilter, keptGdb;

  void SetUp() override {
    GuiTest::SetUp();
    // A failed ASSERT leaves only the base SetUp, so its result has to be asked for here.
    if (HasFatalFailure()) return;
    Up();
    // Get may return null here, and a std::string cannot be built from a null pointer, hence the
    // empty string in its place.
    keptSeason = config.seasonDir.Get() ? config.seasonDir.Get() : "";
    keptFilter = gameFilterList.filter.Get() ? gameFilterList.filter.Get() : "";
    keptGdb = playerFile.gdb.Get();
    config.seasonDir.Set("seasons\\");
    std::filesystem::create_directories("seasons");
  }
  void TearDown() override {
    config.seasonDir.Set(keptSeason.c_str());
    gameFilterList.filter.Assign(keptFilter.c_str());
    playerFile.gdb.value.Assign(keptGdb.c_str());
    GuiTest::TearDown();
  }
  // Follow needs both values first: the manager, and the caption that serves as the picture's
  // ending. With "_icon.tga" and the class "ZEK" the file is seasons/ZEK_icon.tga.
  template <class P> void Attach(P &p, const char *ending) {
    p.manager = manager;
    p.SetCaption(ending);
  }
};

TEST_F(ChampIconPictures, NamesComeFromTheFilterAndTheDatabase) {
  struct Case {
    const char *filter, *source;
  };
  const Case fields[] = {
      {"ZEK", "seasons\\ZEK.tga"},
      {"   ZEK GTX", "seasons\\ZEK GTX.tga"},          // leading blanks skipped
      {"ZEK OR: GTX NOT: 2ndCar", "seasons\\ZEK OR GTX NOT 2ndCar.tga"},  // every ":" removed
  };
  FieldIconPicture field;
  char out[256];
  for (const Case &c : fields) {
    gameFilterList.filter.Assign(c.filter);
    ASSERT_TRUE(field.GetSourcePath(out, sizeof out)) << c.filter;
    EXPECT_STREQ(out, c.source) << c.filter;
  }
  ChampIconPicture champ;
  // GetSourcePath keeps ".gdb"; the gizmo's ending takes its place only when Follow looks for the
  // picture.
  const Case champs[] = {{"SIM_OFFICIAL.gdb", "seasons\\SIM_OFFICIAL.gdb"}, {"  SIM_B.gdb", "seasons\\SIM_B.gdb"}};
  for (const Case &c : champs) {
    playerFile.gdb.value.Assign(c.filter);
    ASSERT_TRUE(champ.GetSourcePath(out, sizeof out)) << c.filter;
    EXPECT_STREQ(out, c.source) << c.filter;
  }
  playerFile.gdb.value.Assign("");
  EXPECT_FALSE(champ.GetSourcePath(out, sizeof out)) << "no database, no picture";
  char small[8];
  gameFilterList.filter.Assign("A long class filter");
  // The folder "seasons\" alone fills all 8 bytes and leaves no room for the terminator.
  EXPECT_FALSE(field.GetSourcePath(small, sizeof small)) << "a name too long for the buffer is no name";
}

TEST_F(ChampIconPictures, PicturesTakeTheirSizeAndFollowTheName) {
  ASSERT_TRUE(guitest::WritePicture("seasons/ZEK_icon.tga", 24, 12));
  ASSERT_TRUE(guitest::WritePicture("seasons/SIM_OFFICIAL_champ.tga", 40, 30));

  FieldIconPicture field;
  Attach(field, "_icon.tga");
  gameFilterList.filter.Assign(" ZEK");
  EXPECT_TRUE(field.Follow());
  EXPECT_EQ(field.state, 1);
  EXPECT_EQ(field.right - field.left, 24);
  EXPECT_EQ(field.bottom - field.top, 12);
  gameFilterList.filter.Assign("GTX");
  EXPECT_FALSE(field.Follow()) << "no picture for this class";
  // The ZEK picture loaded above must not stay on show: a failed Follow drops the state from 1 to
  // 0 and leaves no surface.
  EXPECT_EQ(field.state, 0);
  EXPECT_EQ(field.surface, nullptr);

  ChampIconPicture champ;
  Attach(champ, "_champ.tga");
  playerFile.gdb.value.Assign("SIM_OFFICIAL.gdb");
  EXPECT_TRUE(champ.Follow());
  EXPECT_EQ(champ.state, 1);
  EXPECT_EQ(champ.right - champ.left, 40);
  playerFile.gdb.value.Assign("SIM_OTHER.gdb");
  EXPECT_FALSE(champ.Follow());
  EXPECT_EQ(champ.state, 0);
  // The name differs in case from SIM_OFFICIAL_champ.tga on disk, and its ".GDB" is replaced just
  // like ".gdb".
  playerFile.gdb.value.Assign("sim_official.GDB");
  EXPECT_TRUE(champ.Follow()) << "found again, through the case-insensitive resolver";
}

}  // namespace

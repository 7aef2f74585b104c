// A car's skin: the material table, the per-car renaming, the order in which livery textures
// are tried, refused skin names, and that a skin load leaves no archive or search path behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/scene/imagefile.h"
#include "engine/scene/material.h"
#include "gamesetup/vehicleentry.h"
#include "presentation/vehgraphics.h"
#include "presentation/vehicleskin.h"
#include "tests/app/presentation/trace_lines.h"
#include "tests/engine/scene/scene_helpers.h"

using namespace ktrn;

namespace {

// Each test gets its own scene, registered as the car scene, and an entry for one car. Files are
// named from that entry: number and manufacturer give the default base "07_Acme", the driver gives
// "Bob" and the pit crew livery gives "Crew". A table suffix follows, as in "07_Acme" + "_Body1".
class CarSkin : public EngineSceneTest {
protected:
  Scene *scene = nullptr;
  VehicleEntry entry;

  void SetUp() override {
    EngineSceneTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so its failure has to be
    // asked for here before anything is built on it.
    if (HasFatalFailure()) return;
    scene = new Scene();
    SetCarScene(scene);
    std::filesystem::create_directories(dir / "Teams" / "SKINS");
    entry.path.Assign("Teams\\acme.car");
    entry.graphicsFile.Assign("Teams\\acme.cas");
    SafeCopy(entry.number, "07");
    SafeCopy(entry.manufacturer, "Acme");
    SafeCopy(entry.driver, "Bob");
    entry.pitcrewLivery.Assign("Crew");
    // One search path and one archive, so a skin load has something of both kinds to take back
    // afterwards.
    WriteText("Teams/acme.cas", "SEARCHPATH=<TEAMDIR>skins\nMASFILE=extra.zek\nINSTANCE=SLOT<ID>\n{\n}\n");
    ASSERT_EQ(WriteMasFile("EXTRA.ZEK", nullptr, 0, false), 0);
  }
  void TearDown() override {
    // Unregistered before it is deleted, so the car scene never points at freed memory. After an
    // early return from SetUp the pointer is still null and the delete does nothing.
    SetCarScene(nullptr);
    delete scene;
    EngineSceneTest::TearDown();
  }
  // The picture's content does not matter: the tests tell textures apart by file name. A failed
  // assertion here only leaves this helper, and the calling test runs on.
  void Bmp(const std::string &name) {
    const uint32_t pixels[4] = {0xFF102030u, 0xFF102030u, 0xFF102030u, 0xFF102030u};
    FILE *f = fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(WriteBmpImage(f, reinterpret_cast<const uint8_t *>(pixels), 8, 2, 2));
    fclose(f);
  }
  // A material of the global library with one texture stage showing OLD.BMP.
  Material *Textured(const char *name) {
    Bmp("OLD.BMP");
    Material *m = nullptr;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(materials.CreateMaterial(name, &m, 0, 0, "OLD.BMP"), 0);
    return m;
  }
  // A missing material or stage gives "(none)", so a comparison fails with a readable text instead
  // of a null access.
  static std::string StageName(Material *m) { return m && m->GetStage(0) ? m->GetStage(0)->name : "(none)"; }
};

}  // namespace

TEST_F(CarSkin, TableHoldsTheEightyOneMaterials) {
  const CarMaterialName *t = GetCarMaterialTable();
  // Samples on both sides of each change of suffix: 20 still has "_Body1" and 21 already "_Body2".
  // A row added or dropped in between shifts the later ones and shows up here. The comparison
  // heeds case, so "_Body1" and "_body" are different suffixes.
  const struct {
    int index;
    const char *name, *suffix;
  } cases[] = {{0, "WC_TEAM_BODY1_PA", "_Body1"},      {1, "WC_TEAM_BODY1_PA_A1", "_Body1"},
               {2, "WC_TEAM_BODY1_PA_A8", "_Body1"},   {20, "WC_TEAM_BODY1_CA_A8", "_Body1"},
               {21, "WC_TEAM_BODY2_PA", "_Body2"},     {41, "WC_TEAM_BODY2_CA_A8", "_Body2"},
               {42, "WC_TEAM_WINDOWS_PA", "_Windows"}, {48, "WC_TEAM_WINDOWS_CA", "_Windows"},
               {49, "WC_TEAM_WINDOWS_PA_A8", "_Windows"}, {55, "WC_TEAM_WINDOWS_CA_A8", "_Windows"},
               {56, "WC_TEAM_BODY_LOD", "_Body_LOD"},  {57, "WC_TEAM_BODY_MIP", "_Body1"},
               {58, "WC_DRIVER_BODY", "_body"},        {61, "WC_HELMET_A", "_helmet"},
               {62, "WC_CPIT_01a", "_CPIT01"},         {76, "WC_CPIT_03e", "_CPIT03"},
               {77, "wcpitbody", "pitbody"},           {80, "wcrefueler", "refueler"}};
  for (const auto &c : cases) {
    EXPECT_STREQ(t[c.index].name, c.name) << c.index;
    EXPECT_STREQ(t[c.index].suffix, c.suffix) << c.index;
  }
}

TEST_F(CarSkin, RenamingGivesTheSlotItsOwnMaterials) {
  Material *body = Textured("WC_TEAM_BODY1_PA");
  Material *crew = Textured("wcpitbody");
  // The slot is appended as three digits, 3 becoming "_003". The pit crew's name, given in small
  // letters, reads back in capitals.
  RenameCarMaterials(3);
  EXPECT_STREQ(body->name, "WC_TEAM_BODY1_PA_003");
  EXPECT_STREQ(crew->name, "WCPITBODY_003");
  // The next car loads its own, which takes its own number.
  Material *next = Textured("WC_TEAM_BODY1_PA");
  // The first car's material no longer bears the plain table name, so this second pass must leave
  // it at "_003".
  RenameCarMaterials(4);
  EXPECT_STREQ(next->name, "WC_TEAM_BODY1_PA_004");
  EXPECT_STREQ(body->name, "WC_TEAM_BODY1_PA_003");
}

TEST_F(CarSkin, CandidatesAreTriedInOrderAndTheFirstThatLoadsWins) {
  // The materials are created with the slot's ending already on them, so the "_003" passed to
  // ApplyVehicleSkin finds them without a renaming first.
  Material *body = Textured("WC_TEAM_BODY1_PA_003");
  Material *driver = Textured("WC_DRIVER_BODY_003");
  Material *crew = Textured("WCPITBODY_003");
  Bmp("Teams/07_Acme_Body1.bmp");
  Bmp("Teams/Bob_body.bmp");
  Bmp("Teams/Crewpitbody.bmp");
  Bmp("Teams/Blue_Body1.bmp");
  // Counted before the first load, to be compared after all three.
  const size_t archives = masFiles[0].Count(), paths = searchPaths[0].Count();

  DynString used;
  // No skin: the default base, "Number_Manufacturer"; the driver and pit crew their own.
  ASSERT_TRUE(ApplyVehicleSkin(entry, nullptr, &used, "_003", nullptr));
  EXPECT_EQ(StageName(body), "Teams\\07_Acme_Body1.bmp");
  EXPECT_EQ(StageName(driver), "Teams\\Bob_body.bmp");
  EXPECT_EQ(StageName(crew), "Teams\\Crewpitbody.bmp");
  EXPECT_STREQ(used.Get(), "07_Acme");
  // A skin with its files comes first; one without falls through to the next candidate.
  ASSERT_TRUE(ApplyVehicleSkin(entry, "Blue", &used, "_003", nullptr));
  EXPECT_EQ(StageName(body), "Teams\\Blue_Body1.bmp");
  // There is no "Blue_body.bmp", so the driver keeps his own texture: each material goes through
  // its candidates separately.
  EXPECT_EQ(StageName(driver), "Teams\\Bob_body.bmp");
  EXPECT_STREQ(used.Get(), "Blue");
  ASSERT_TRUE(ApplyVehicleSkin(entry, "Green.tga", &used, "_003", nullptr));
  EXPECT_EQ(StageName(body), "Teams\\07_Acme_Body1.bmp");
  // The name reported is the base that was really loaded, not the skin asked for.
  EXPECT_STREQ(used.Get(), "07_Acme");
  // Every archive and search path opened for the load is gone again.
  EXPECT_EQ(masFiles[0].Count(), archives);
  EXPECT_EQ(searchPaths[0].Count(), paths);
}

TEST_F(CarSkin, SkinNamesAreFileTitles) {
  Material *body = Textured("WC_TEAM_BODY1_PA_003");
  Bmp("Teams/07_Acme_Body1.bmp");
  // This file makes a wrongly accepted name visible: if "..\x" were cut down to "x", the body
  // would show x_Body1.bmp instead of the default.
  Bmp("Teams/x_Body1.bmp");
  char out[SKIN_NAME_SIZE];
  // A plain folder in front is dropped and only the part after the last backslash is kept.
  EXPECT_TRUE(CleanSkinName("Liveries\\x", out, sizeof out));
  EXPECT_STREQ(out, "x");
  TraceLines trace;
  const std::string tooLong(80, 'a');
  // A parent folder in front or behind, a drive letter, nothing after the backslash, and 80
  // letters, which is too long.
  for (const char *bad : {"..\\x", "C:x", "skins\\", "x\\..", tooLong.c_str()}) {
    DynString used;
    // A refused name does not fail the load; the car gets its default skin as if none had been
    // asked for.
    ASSERT_TRUE(ApplyVehicleSkin(entry, bad, &used, "_003", nullptr)) << bad;
    EXPECT_EQ(StageName(body), "Teams\\07_Acme_Body1.bmp") << bad;
    EXPECT_STREQ(used.Get(), "07_Acme");
  }
  const std::vector<std::string> lines = trace.Take();
  int refused = 0;
  // Each matching line adds one, so five refused names must leave exactly five lines.
  for (const std::string &l : lines) refused += l.find("refused") != std::string::npos;
  EXPECT_EQ(refused, 5);
}

TEST_F(CarSkin, MissingDescriptionOrTooManyArchives) {
  Material *body = Textured("WC_TEAM_BODY1_PA_003");
  Bmp("Teams/07_Acme_Body1.bmp");
  const size_t archives = masFiles[0].Count();
  TraceLines trace;
  entry.graphicsFile.Assign("Teams\\missing.cas");
  DynString used;
  EXPECT_FALSE(ApplyVehicleSkin(entry, nullptr, &used, "_003", nullptr));
  // The default texture is there to be loaded, yet the stage keeps its old one: without a
  // description no material is touched.
  EXPECT_EQ(StageName(body), "OLD.BMP");
  EXPECT_EQ(masFiles[0].Count(), archives);
  std::string cas;
  // Twelve archives where ten are taken: the last check expects two "ignored" lines, and the load
  // itself still succeeds.
  for (int k = 0; k < 12; ++k) cas += "MASFILE=extra.zek\n";
  WriteText("Teams/many.cas", cas);
  entry.graphicsFile.Assign("Teams\\many.cas");
  EXPECT_TRUE(ApplyVehicleSkin(entry, nullptr, &used, "_003", nullptr));
  EXPECT_EQ(masFiles[0].Count(), archives);
  int ignored = 0;
  bool missing = false;
  // Taken once after both loads, so these lines hold the first one's open error as well as the
  // second one's ignored archives.
  for (const std::string &l : trace.Take()) {
    ignored += l.find("ignored") != std::string::npos;
    missing |= l.find("Could not open Teams\\missing.cas") != std::string::npos;
  }
  EXPECT_TRUE(missing);
  EXPECT_EQ(ignored, 2);
}

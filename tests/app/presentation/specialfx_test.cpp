/*
 * Tests for reading the surface effects file into the global surfaceTable and specialFX, and for
 * the lookups, race tuning, path building and checksum built on that data. Tests that need a file
 * write small texts into a scratch folder, pass them through ReadFile and check the resulting
 * surfaces, indexes and messages. The table, the effects, the game database and the config are
 * globals shared by the tests, so teardown empties the first three, while tests that depend on
 * configured folders call SetDefaults themselves.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/datatree.h"
#include "presentation/specialfx.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tests/scratch_test.h"
#include "vehicle/htree.h"

using namespace ktrn;

namespace {

class SurfaceTableRead : public ScratchFolderTest {
protected:
  // Empties the globals a test may have filled, so the next one starts without its surfaces,
  // variables or race entries. The base class comes last.
  void TearDown() override {
    specialFX.Post();
    gameDatabase.Clear();
    ScratchFolderTest::TearDown();
  }
  std::string Path(const char *name) const { return (dir / name).string(); }
  // Writes the text as the effects file and reads it for the race.
  bool Read(const std::string &text, const char *race = "") {
    // The file name is the same on each call, so a second Read in one test overwrites the first
    // text, and a successful read replaces the surfaces of the one before.
    const std::string path = Path("specialfx.tec");
    EXPECT_TRUE(WriteFileText(path, text));
    return surfaceTable.ReadFile(path.c_str(), race);
  }
  std::string Messages() {
    // Joins the messages in list order, each closed by a newline, so an exact comparison must
    // include the final "\n".
    std::string all;
    for (DynString *m = surfaceTable.messages.FirstString(); m; m = surfaceTable.messages.NextString())
      all += std::string(m->Get()) + "\n";
    return all;
  }
  // Returns void because ASSERT_ macros need it. A failed assertion leaves only this helper, and
  // the calling test carries on.
  void LoadGameDatabase(const std::string &text) {
    const std::string path = Path("races.gdb");
    ASSERT_TRUE(WriteFileText(path, text));
    ASSERT_TRUE(gameDatabase.Load(path.c_str(), nullptr));
  }
};

// Mixes good lines with awkward ones: blanks around the equals sign, a line without one, empty and
// trailing entries in a materials list, values in parentheses and a variable that is not defined.
// The first test relies on the exact values and on the order of the lines, so a change here must
// be matched there.
const char kSample[] =
    "// surfaces of the sample circuit\n"
    "[TRACKVARS]\n"
    "ROADGRIP=1.05\n"
    "GRAVELSINK = 0.05\n"
    "THIS_VARIABLE_LINE_IS_FAR_TOO_LONG=1\n"
    "NOEQUALS\n"
    "\n"
    "[FEEDBACK]\n"
    "MATERIALS=\"road, asphalt,,PITLANE,\"\n"
    "LEGAL=true DRY=ROADGRIP WET=0.2 RESISTANCE=(0.015)\n"
    "BUMPAMP=0.04 BUMPWAVELEN=0.1 SPRING=(250000) DAMPER=4000 COLLFRICT=.6\n"
    "SPARKS=1 SCRAPING=(1) WALLSKIDS=0 SOUND=DRY\n"
    "REACTION=SKID COLOR=(1,1,1)\n"
    "REACTION=DUST\n"
    "\n"
    "[FEEDBACK]  // gravel\n"
    "MATERIALS=\"GRAVEL\" SOUND=GRAVEL\n"
    "WET=0.1 SINK=GRAVELSINK BUMPWAVELEN=2.0 BUMPAMP=NOSUCHVAR\n"
    "DRY=0.6\n"
    "SOUND=NOISE\n"
    "\n"
    "[LOOSE]\n"
    "REACTION=SPARK\n"
    "SEARCHPATH=GameData\\Effects\\ MASFILE=FX.ZEK\n"
    "\n"
    "[LENSFLARE]\n"
    "FLARE=(1,2,3)\n";

}  // namespace

// Every surface key lands in its field with the file's conversions; a variable is looked up by
// name, a missing one leaves the field and says so.
TEST_F(SurfaceTableRead, ReadsEveryKeyOfASection) {
  ASSERT_TRUE(Read(kSample));
  ASSERT_EQ(surfaceTable.surfaceCount, 2);
  const SurfaceEffect &road = surfaceTable.surfaces[0];
  EXPECT_STREQ(road.materials.Get(), "ROAD,ASPHALT,PITLANE");
  EXPECT_EQ(road.legal, 1);
  EXPECT_FLOAT_EQ(road.dryGrip, 1.05f);
  // WET is a loss taken off the dry grip, not a grip itself: 1.05 - 0.2 = 0.85.
  EXPECT_FLOAT_EQ(road.wetGrip, 0.85f) << "on one line DRY is read before WET";
  EXPECT_FLOAT_EQ(road.resistance, 0.015f);
  EXPECT_FLOAT_EQ(road.bumpAmplitude, 0.01f);
  // The field holds 2 pi / wavelength, here 2 pi / 0.4 = 15.708 and for the gravel's 2.0 below
  // 3.1416.
  EXPECT_FLOAT_EQ(road.bumpWaveNumber, 15.70796f) << "a wavelength below 0.4 is raised to 0.4";
  EXPECT_FLOAT_EQ(road.spring, 250000.0f);
  EXPECT_FLOAT_EQ(road.damper, 4000.0f);
  EXPECT_FLOAT_EQ(road.collisionFriction, 0.6f);
  EXPECT_EQ(road.sparks, 1);
  EXPECT_EQ(road.scraping, 1);
  EXPECT_EQ(road.wallSkids, 0);
  EXPECT_EQ(road.sounds[0], 18);
  EXPECT_EQ(road.sounds[1], 35);
  EXPECT_EQ(road.sounds[2], 41);
  EXPECT_EQ(road.reactionLines, 2);
  const SurfaceReactions *roadFx = specialFX.ReactionsOf(&road);
  ASSERT_NE(roadFx, nullptr);
  EXPECT_EQ(roadFx->count, 2);  // SKID and DUST, each its own system
  EXPECT_DOUBLE_EQ(road.sink, 0.0);

  const SurfaceEffect &gravel = surfaceTable.surfaces[1];
  EXPECT_EQ(gravel.legal, 0);
  EXPECT_FLOAT_EQ(gravel.dryGrip, 0.6f);
  // The gravel's WET=0.1 stands on an earlier line than DRY=0.6. Setting the dry grip also sets
  // the wet grip to the same value, so the earlier subtraction is lost.
  EXPECT_FLOAT_EQ(gravel.wetGrip, 0.6f) << "a later DRY resets the wet grip";
  EXPECT_NEAR(gravel.sink, 0.05, 1e-7);
  EXPECT_FLOAT_EQ(gravel.bumpWaveNumber, 3.1415927f);
  EXPECT_FLOAT_EQ(gravel.bumpAmplitude, 0.0f);
  EXPECT_EQ(gravel.sounds[0], 22) << "an unknown SOUND name changes nothing";
  EXPECT_EQ(gravel.sounds[2], 46);

  EXPECT_EQ(specialFX.reactionLineCount, 3) << "two of the road, one loose";
  EXPECT_STREQ(specialFX.searchPath.Get(), "GAMEDATA\\EFFECTS\\");
  EXPECT_STREQ(specialFX.masFile.Get(), "FX.ZEK");
  // Comparing the whole text also proves that the malformed TRACKVARS lines and the unknown sound
  // name give no message.
  EXPECT_EQ(Messages(),
            "Could not find track variable \"NOSUCHVAR\" referenced with keyword \"BUMPAMP\" in terrain.ini\n");
}

TEST_F(SurfaceTableRead, DefaultsOfAPlainSection) {
  // The default search path checked at the end is put together from the configured folders, so
  // they must be known before the read.
  config.SetDefaults();
  ASSERT_TRUE(Read("[FEEDBACK]\nWET=0.25\nMATERIALS=\"X\"\n"));
  ASSERT_EQ(surfaceTable.surfaceCount, 1);
  const SurfaceEffect &s = surfaceTable.surfaces[0];
  EXPECT_FLOAT_EQ(s.wetGrip, -0.25f) << "WET before DRY subtracts from a fresh dry grip of 0";
  // This is 2 pi / 0.1: the default wavelength is not raised to the 0.4 that applies to one read
  // from the file.
  EXPECT_FLOAT_EQ(s.bumpWaveNumber, 62.83185f);
  EXPECT_EQ(s.sounds[0], -1);
  EXPECT_EQ(s.legal, 0);
  EXPECT_EQ(s.unused, -1);
  EXPECT_STREQ(specialFX.masFile.Get(), "STEX.ZEK");
  EXPECT_EQ(std::string(specialFX.searchPath.Get()),
            std::string(config.seasonDir.Get()) + config.vehiclesDir.Get());
}

// Sections that leave the race out take no index; an empty race name occurs in no text.
TEST_F(SurfaceTableRead, IncludeAndExcludeTracks) {
  // A race must occur in each INCLUDETRACKS line of a section, in any case. D names SPRINT on one
  // line and OVAL on another, so neither race takes it, while B lists both on one line and is
  // taken by both. C shows that an exclusion still drops the section when it follows MATERIALS.
  const char text[] =
      "[FEEDBACK]\nMATERIALS=\"A\"\n\n"
      "[FEEDBACK]\nINCLUDETRACKS=OVAL|SPRINT\nMATERIALS=\"B\"\n\n"
      "[FEEDBACK]\nMATERIALS=\"C\"\nEXCLUDETRACKS=HILLCLIMB\n\n"
      "[FEEDBACK]\nINCLUDETRACKS=SPRINT\nINCLUDETRACKS=OVAL\nMATERIALS=\"D\"\n\n"
      "[FEEDBACK]\nMATERIALS=\"E\"\n";
  struct Case {
    const char *race;
    const char *surfaces;
  } cases[] = {
      {"Sprint", "A,B,C,E"},
      {"Oval", "A,B,C,E"},
      {"Hillclimb", "A,E"},
      {"", "A,C,E"},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(Read(text, c.race));
    std::string got;
    for (int i = 0; i < surfaceTable.surfaceCount; ++i)
      got += (i ? "," : "") + std::string(surfaceTable.surfaces[i].materials.Get());
    EXPECT_EQ(got, c.surfaces) << "race " << c.race;
  }
  // The "Hillclimb" read: E is the second surface.
  ASSERT_TRUE(Read(text, "Hillclimb"));
  // B, C and D are left out without leaving gaps, so E moves up to index 1. The name matches
  // because it begins with the prefix "E", whatever its case.
  EXPECT_EQ(surfaceTable.FindSurfaceIndex("e_kerb"), 1);
}

// A blank line ends a section: what follows is outside any section until the next name.
TEST_F(SurfaceTableRead, BlankLineEndsASection) {
  ASSERT_TRUE(Read("[FEEDBACK]\nMATERIALS=\"ROAD\"\n\nDRY=0.5\n   \n[FEEDBACK] DRY=0.7\nMATERIALS=\"GRASS\"\n"
                   "// only a comment does not end it\nDRY=0.3\n"));
  ASSERT_EQ(surfaceTable.surfaceCount, 2);
  EXPECT_FLOAT_EQ(surfaceTable.surfaces[0].dryGrip, 0.0f);
  EXPECT_FLOAT_EQ(surfaceTable.surfaces[1].dryGrip, 0.3f) << "keys on the name's own line are not read";
}

TEST_F(SurfaceTableRead, FindSurfaceIndexAndGetSurface) {
  ASSERT_TRUE(Read("[FEEDBACK]\nMATERIALS=\"ROAD,KERB\"\n\n[FEEDBACK]\nMATERIALS=\"ROADSIDE,GRASS\"\n\n"
                   "[FEEDBACK]\nDRY=1\n"));
  // A name matches when it begins with one of a surface's prefixes, and the first surface in table
  // order wins. "ROADSIDE_GRASS" therefore gives 0 through ROAD, although surface 1 has the longer
  // prefix ROADSIDE. "KER" is shorter than KERB and matches nothing.
  struct Case {
    const char *name;
    int index;
  } cases[] = {
      {"road01", 0},    {"ROADSIDE_GRASS", 0}, {"GrassVerge", 1}, {"kerb", 0}, {"KER", -1},
      {"", -1},         {"SAND", -1},
  };
  for (const Case &c : cases) EXPECT_EQ(surfaceTable.FindSurfaceIndex(c.name), c.index) << c.name;
  EXPECT_EQ(surfaceTable.FindSurfaceIndex(nullptr), -1);
  EXPECT_EQ(surfaceTable.GetSurface(2), &surfaceTable.surfaces[2]) << "an empty materials list still takes an index";
  EXPECT_EQ(surfaceTable.GetSurface(3), nullptr);
  EXPECT_EQ(surfaceTable.GetSurface(-1), nullptr);
  EXPECT_EQ(surfaceTable.IndexOfSurface(&surfaceTable.surfaces[1]), 1);

  // Only the first 63 characters of a name are compared.
  ASSERT_TRUE(Read("[FEEDBACK]\nMATERIALS=\"" + std::string(63, 'A') + "B\"\n\n[FEEDBACK]\nMATERIALS=\"" +
                   std::string(63, 'A') + "\"\n"));
  // The name is cut to 63 letters, so the 64-letter prefix of surface 0 can no longer match and
  // surface 1 is found.
  EXPECT_EQ(surfaceTable.FindSurfaceIndex((std::string(63, 'a') + "b").c_str()), 1);
}

TEST_F(SurfaceTableRead, MaterialsListsAreCutToWholePrefixes) {
  SurfaceEffect s;
  // Blanks around entries are trimmed, letters are raised to capitals and empty entries are
  // dropped. The result is true as long as nothing had to be left out.
  EXPECT_TRUE(s.SetMaterials(" grass ,\tTerrain,,SAND,"));
  EXPECT_STREQ(s.materials.Get(), "GRASS,TERRAIN,SAND");
  EXPECT_TRUE(s.SetMaterials(",,A"));
  EXPECT_STREQ(s.materials.Get(), "A") << "no empty prefix, which would match every name";
  std::string list;
  for (int i = 0; i < 30; ++i) list += "PREFIX" + std::to_string(100 + i) + ",";  // 10 characters each
  EXPECT_FALSE(s.SetMaterials(list.c_str()));
  // 25 entries of 9 letters with 24 commas take 249 characters, and a 26th would need 259. The
  // entries that fit are kept even though the call returns false, so PREFIX124 is the last one.
  EXPECT_EQ(std::string(s.materials.Get()), list.substr(0, 25 * 10 - 1)) << "25 whole prefixes fit in 255";
  EXPECT_TRUE(s.MatchesMaterial("PREFIX124X"));
  EXPECT_FALSE(s.MatchesMaterial("PREFIX125"));
  // A single prefix that does not fit is dropped whole. A shortened one would match names the full
  // one does not.
  EXPECT_FALSE(s.SetMaterials(std::string(300, 'Q').c_str()));
  EXPECT_STREQ(s.materials.Get(), "");
  EXPECT_FALSE(s.MatchesMaterial("QQQ"));
}

// Tracks tune the shared file through their database entries: a variable and the six values.
TEST_F(SurfaceTableRead, RaceEntriesOverrideVariablesAndTuning) {
  LoadGameDatabase(
      "SeasonRaces\n{\n  Sprint\n  {\n    ROADGRIP = 1.3\n    AIWetGrip = 0.5\n    PlayerFuelMult = 2.5\n  }\n}\n");
  ASSERT_TRUE(Read(kSample, "Sprint"));
  // The race's entry wins over the file's own ROADGRIP of 1.05. Oval has no entry and gets the
  // file's value again.
  EXPECT_FLOAT_EQ(surfaceTable.surfaces[0].dryGrip, 1.3f);
  ASSERT_TRUE(Read(kSample, "Oval"));
  EXPECT_FLOAT_EQ(surfaceTable.surfaces[0].dryGrip, 1.05f);

  // Values unlike the defaults make the difference visible: without a key AIDryGrip keeps what it
  // had, while AITireWear goes back to 1.
  surfaceTable.AIDryGrip = 0.9f;
  surfaceTable.AITireWear = 3.0f;
  surfaceTable.ApplyRaceTuning("Sprint");
  EXPECT_FLOAT_EQ(surfaceTable.AIDryGrip, 0.9f) << "no key: kept";
  EXPECT_FLOAT_EQ(surfaceTable.AIWetGrip, 0.5f);
  EXPECT_FLOAT_EQ(surfaceTable.AITireWear, 1.0f);
  EXPECT_FLOAT_EQ(surfaceTable.PlayerFuelMult, 2.5f);
  surfaceTable.ApplyRaceTuning("");
  EXPECT_FLOAT_EQ(surfaceTable.PlayerFuelMult, 1.0f);
}

// A missing file changes nothing; Post empties the table and the tree.
TEST_F(SurfaceTableRead, MissingFileAndPost) {
  ASSERT_TRUE(Read("[FEEDBACK]\nMATERIALS=\"A\"\n"));
  // The failed read must leave the surface from the read before in place.
  EXPECT_FALSE(surfaceTable.ReadFile(Path("absent.tec").c_str(), ""));
  EXPECT_EQ(surfaceTable.surfaceCount, 1);
  hTree.leafCount = 0;
  specialFX.Post();
  EXPECT_EQ(surfaceTable.surfaceCount, 0);
  EXPECT_EQ(surfaceTable.surfaces, nullptr);
  EXPECT_EQ(surfaceTable.FindSurfaceIndex("A"), -1);
}

// The height tree keeps the index in 16 bits: the table stops short of that.
TEST_F(SurfaceTableRead, AtMostThe16BitIndexOfSurfaces) {
  std::string text;
  // Two sections more than the table holds, then a named one, which gets no index and cannot be
  // found. The read still succeeds and reports the limit in a message.
  for (int i = 0; i < SurfaceTable::kMaxSurfaces + 2; ++i) text += "[FEEDBACK]\nDRY=1\n\n";
  text += "[FEEDBACK]\nMATERIALS=\"LAST\"\n";
  ASSERT_TRUE(Read(text));
  EXPECT_EQ(surfaceTable.surfaceCount, SurfaceTable::kMaxSurfaces);
  EXPECT_EQ(surfaceTable.FindSurfaceIndex("LAST"), -1);
  EXPECT_NE(Messages().find("more than 32767 surfaces"), std::string::npos) << Messages();
}

TEST_F(SurfaceTableRead, LongLinesAreSkippedWithAMessage) {
  ASSERT_TRUE(Read("[FEEDBACK]\nMATERIALS=\"A\"\nX=" + std::string(300, '1') + "\nDRY=0.5\n"));
  ASSERT_EQ(surfaceTable.surfaceCount, 1);
  EXPECT_FLOAT_EQ(surfaceTable.surfaces[0].dryGrip, 0.5f) << "the long line does not end the section";
  EXPECT_NE(Messages().find("longer than 255"), std::string::npos);
}

// Configured folders of any length: the path never passes its buffer.
TEST_F(SurfaceTableRead, FormatTecPath) {
  config.SetDefaults();
  char path[64];
  ASSERT_TRUE(SurfaceTable::FormatTecPath(path, sizeof path));
  EXPECT_STREQ(path, "GameData\\Locations\\specialfx.tec");
  config.tracksDir.Set("");
  ASSERT_TRUE(SurfaceTable::FormatTecPath(path, sizeof path));
  EXPECT_STREQ(path, "GameData\\specialfx.tec");
  // 60 characters of folder and 13 of file name do not fit in 64. The 'q' put into the buffer
  // shows that a failure empties it rather than leaving old text behind.
  config.seasonDir.Set(std::string(60, 'x').c_str());
  path[0] = 'q';
  EXPECT_FALSE(SurfaceTable::FormatTecPath(path, sizeof path));
  EXPECT_STREQ(path, "");
  EXPECT_FALSE(SurfaceTable::FormatTecPath(path, 0));
  config.SetDefaults();
}

// Peers compare this checksum: an accidental change of its parameters must show.
TEST_F(SurfaceTableRead, ChecksumOfAFixedFileIsPinned) {
  config.SetDefaults();
  // The folders and the file name are joined without a separator, so the scratch folder needs its
  // own trailing slash for Init to find the file.
  config.seasonDir.Set((dir.string() + "/").c_str());
  config.tracksDir.Set("");
  ASSERT_TRUE(WriteFileText(Path("specialfx.tec"), "[FEEDBACK]\nMATERIALS=\"ROAD\" DRY=1.0\nLEGAL=TRUE\n"));
  specialFX.Init();
  EXPECT_EQ(surfaceTable.surfaceCount, 1);
  // The number belongs to the exact text written above, so edit the two together.
  EXPECT_EQ((uint32_t)surfaceTable.checksum, 157559u);
  config.SetDefaults();
}


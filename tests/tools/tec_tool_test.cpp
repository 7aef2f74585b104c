// Runs "zektool tec dump" on effects files written in a scratch folder.
#include <string>

#include "tests/tools/tool_run.h"

namespace {

class TecTool : public ToolRunTest {};

// The first section applies to two named tracks, the second names none. DRY=GRIP and SINK=SINKING
// take their values from the variables above, while DAMPER names a variable that does not exist,
// to provoke a message.
const char kTec[] =
    "[TRACKVARS]\n"
    "GRIP=1.1\n"
    "SINKING=0.04\n"
    "\n"
    "[FEEDBACK]\n"
    "INCLUDETRACKS=OVAL|SPRINT\n"
    "MATERIALS=\"road,kerb\"\n"
    "DRY=GRIP WET=0.3 LEGAL=TRUE SOUND=RUMBLE\n"
    "REACTION=SKID\n"
    "\n"
    "[FEEDBACK]\n"
    "MATERIALS=\"SAND\"\n"
    "DRY=0.5 SINK=SINKING BUMPAMP=2 BUMPWAVELEN=0.2 SPARKS=1 DAMPER=MISSING\n";

}  // namespace

TEST_F(TecTool, DumpsVariablesSurfacesChecksumAndMessages) {
  Write("specialfx.tec", kTec);
  // The race's own GRIP of 1.25 must replace the 1.1 of the effects file.
  Write("races.gdb", "SeasonRaces\n{\n  Sprint\n  {\n    GRIP = 1.25\n  }\n}\n");
  ASSERT_EQ(Tool("tec dump specialfx.tec --race Sprint --gdb races.gdb"), 0) << err;
  // WET is taken off the dry grip: 1.25 - 0.3 gives 0.95, printed as the nearest float. Without a
  // WET the wet grip equals the dry one, as for SAND. The wave number is pi over the wavelength:
  // pi / 0.2 = 15.707963.
  const std::string expected =
      "trackvar GRIP 1.25\n"
      "trackvar SINKING 0.0399999991\n"
      "surface 0 materials ROAD,KERB dry 1.25 wet 0.949999988 resistance 0 bumpamp 0 wavenumber 62.8318481 spring 0 "
      "damper 0 collfrict 0 sparks 0 scraping 0 wallskids 0 sounds 23 35 41 legal 1 sink 0 reactions 1\n"
      "surface 1 materials SAND dry 0.5 wet 0.5 resistance 0 bumpamp 0.5 wavenumber 15.707963 spring 0 damper 0 "
      "collfrict 0 sparks 1 scraping 0 wallskids 0 sounds -1 -1 -1 legal 0 sink 0.0399999991 reactions 0\n";
  // The checksum and messages follow the surfaces, so the output must be longer than the part
  // compared exactly. The checksum's value is not pinned.
  ASSERT_GT(out.size(), expected.size());
  EXPECT_EQ(out.substr(0, expected.size()), expected);
  EXPECT_NE(out.find("\nchecksum "), std::string::npos);
  // The text says terrain.ini whatever the file is called. The unknown variable does not stop the
  // dump, and the surface above shows a damper of 0.
  EXPECT_NE(out.find("\nmessage Could not find track variable \"MISSING\" referenced with keyword \"DAMPER\" in "
                     "terrain.ini\n"),
            std::string::npos);

  // Without the race the first section is left out and the file's value stands.
  ASSERT_EQ(Tool("tec dump specialfx.tec"), 0) << err;
  // The 44 characters end just after "SINKING 0.", which leaves the remaining digits out of the
  // comparison.
  EXPECT_EQ(out.substr(0, 44), "trackvar GRIP 1.10000002\ntrackvar SINKING 0.");
  // A section left out takes no number, so SAND moves up from surface 1 to surface 0.
  EXPECT_NE(out.find("surface 0 materials SAND"), std::string::npos);
  EXPECT_EQ(out.find("surface 1"), std::string::npos);
}

// The particle systems: equal lines of two surfaces share one, an envelope sets the duration,
// "Special FX" 3 halves the pools and 0 makes none, the rain's neither; each surface lists its
// systems.
TEST_F(TecTool, DumpsSystemsAndReactions) {
  // Five reaction lines make four systems, since the SKID lines of ROAD and PIT are the same.
  // Those under [LOOSE] belong to no surface but still make systems.
  Write("specialfx.tec",
        "[FEEDBACK]\nMATERIALS=\"ROAD\"\n"
        "REACTION=SKID TEX=MARK MAX=64\n"
        "REACTION=DUST ASDENVELOPE=(1,2,3) DURATION=9 MAX=64 PARTICLE=BOX COLOR=0x40102030 SRCBLEND=SRCALPHA\n"
        "\n[FEEDBACK]\nMATERIALS=\"PIT\"\n"
        "REACTION=SKID TEX=MARK MAX=64\n"
        "\n[LOOSE]\nREACTION=RAIN MAX=64\nREACTION=WALLSKID MAX=64 MTS=WALLMARK\n");
  ASSERT_EQ(Tool("tec dump specialfx.tec --special-fx 3"), 0) << err;
  // The pool is MAX shifted right by the shift: 64 >> 1 = 32. This line gives no colour, blend or
  // duration, so those columns show the defaults.
  EXPECT_NE(out.find("system 0 type SKID pool 32 shift 1 tex MARK.BMP mts - flags 811 4030 0 colour 80FFFFFF blend "
                     "00040002 duration 10\n"),
            std::string::npos)
      << out;
  // The envelope's parts add up to 1 + 2 + 3 = 6, which wins over DURATION=9. SRCBLEND changes the
  // low half of the blend value from 2 to 5 and leaves the high half alone.
  EXPECT_NE(out.find("system 1 type DUST pool 32 shift 1 tex - mts - flags 2 4030 0 colour 40102030 blend 00040005 "
                     "duration 6\n"),
            std::string::npos)
      << out;
  // Rain keeps its full 64 at level 3, where SKID and DUST are halved, yet it is emptied at level
  // 0 below.
  EXPECT_NE(out.find("system 2 type RAIN pool 64 shift 0 "), std::string::npos) << out;
  EXPECT_NE(out.find("system 3 type WALLSKID pool 64 shift 0 tex - mts WALLMARK.VMH "), std::string::npos) << out;
  EXPECT_EQ(out.find("system 4 "), std::string::npos) << out;
  // The first number is the surface and the rest are its systems: surface 0 has 0 and 1, surface 1
  // shares 0.
  EXPECT_NE(out.find("\nreactions 0 0 1\nreactions 1 0\n"), std::string::npos) << out;
  ASSERT_EQ(Tool("tec dump specialfx.tec --special-fx 0"), 0) << err;
  // WALLSKID is the exception at level 0 and keeps its pool of 64.
  for (const char *line : {"system 0 type SKID pool 0 ", "system 1 type DUST pool 0 ", "system 2 type RAIN pool 0 ",
                           "system 3 type WALLSKID pool 64 "})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

// What the particle lines get wrong is in the dump's messages, and a surface's ninth and tenth
// lines, which it ignores, make no system of their own.
TEST_F(TecTool, ParticleMessagesAndIgnoredReactions) {
  std::string tec = "[FEEDBACK]\nMATERIALS=\"ROAD\"\nREACTION=SKID TEX=M1 MAX=8 SRCBLEND=HALF\n";
  // With the line above this makes ten reactions. Their textures differ, so none can share a
  // system and the limit of eight is reached.
  for (int k = 2; k <= 10; ++k) tec += "REACTION=SKID TEX=M" + std::to_string(k) + " MAX=8\n";
  tec += "\n[LOOSE]\nREACTION=SMOKE MAX=8\n";
  Write("specialfx.tec", tec);
  ASSERT_EQ(Tool("tec dump specialfx.tec"), 0) << err;
  for (const char *line : {"\nmessage Unknown blend mode HALF in terrain.ini\n", "\nmessage Unrecognized reaction \"SMOKE\"\n",
                           "\nmessage A surface of specialfx.tec has more than 8 reactions; the rest are ignored\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  // M8 is the eighth line and so system 7, the last one the surface gets. Its pool is 8 >> 3 = 1.
  EXPECT_NE(out.find("system 7 type SKID pool 1 shift 3 tex M8.BMP "), std::string::npos) << out;
  for (const char *absent : {"tex M9.BMP", "tex M10.BMP"}) EXPECT_EQ(out.find(absent), std::string::npos) << absent << out;
  EXPECT_NE(out.find("\nreactions 0 0 1 2 3 4 5 6 7\n"), std::string::npos) << out;
}

TEST_F(TecTool, Refusals) {
  EXPECT_EQ(Tool("tec dump absent.tec"), 1);
  EXPECT_EQ(err, "zektool: cannot read absent.tec\n");
  // The file now exists, so the refusals below come from the other arguments.
  Write("specialfx.tec", kTec);
  // A database that cannot be read is refused even when no race is asked for.
  EXPECT_EQ(Tool("tec dump specialfx.tec --gdb absent.gdb"), 1);
  EXPECT_NE(Tool("tec"), 0);
  EXPECT_NE(Tool("tec show specialfx.tec"), 0);
  EXPECT_NE(Tool("tec dump specialfx.tec --race"), 0);
  EXPECT_NE(Tool("tec dump specialfx.tec --special-fx 5"), 0);
}

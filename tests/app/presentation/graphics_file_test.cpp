// Expanding a car's graphics description: tags, detail levels, the simpler-wheels file, the
// messages for broken tags, and the temporary file a slot writes in the shared log folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/datatree.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/stateman.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "platform/sys_public.h"
#include "presentation/vehgraphics.h"
#include "race/steward.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "tests/app/presentation/trace_lines.h"
#include "vehicle/slot.h"
#include "tests/scratch_test.h"

using namespace ktrn;

namespace {

class GraphicsFile : public ScratchFolderTest {
protected:
  char previous[PATH_MAX] = "";
  VehicleEntry entry;

  void SetUp() override {
    ScratchFolderTest::SetUp();
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_TRUE(Sys_ChangeFolder(dir.c_str()));
    Sys_FlushPathCache();
    config.SetDefaults();
    playerFile.highDetailWheels.ResetToDefault();
    playerFile.playerDetail.ResetToDefault();
    playerFile.opponentDetail.ResetToDefault();
    game.phase = PHASE_ENTER;
    entry.path.Assign("Teams\\Alpha\\alpha.car");
    entry.graphicsFile.Assign("CAR.CAS");
  }
  void TearDown() override {
    playerFile.highDetailWheels.ResetToDefault();
    playerFile.playerDetail.ResetToDefault();
    playerFile.opponentDetail.ResetToDefault();
    // The vehicle entry a test filled goes with it: a later session must not find its car file.
    vehicleDatabase.entries[0].path.Assign("");
    vehicleDatabase.entries[0].graphicsFile.Assign("");
    vehicleDatabase.count = 0;
    if (previous[0]) {
      EXPECT_TRUE(Sys_ChangeFolder(previous));
    }
    ScratchFolderTest::TearDown();
  }

  void Write(const std::string &name, const std::string &text) {
    ASSERT_TRUE(WriteFileText((dir / name).string(), text));
    Sys_FlushPathCache();
  }
  std::string Read(const std::string &name) { return ReadFileText((dir / name).string(), "<missing>"); }

  // The expansion of the description text for a slot, control type and detail (-1: the profile's).
  std::string Expand(const std::string &text, int slot, int control, int detail = -1) {
    Write("CAR.CAS", text);
    GraphicsFileOptions o{control, detail, nullptr};
    EXPECT_TRUE(PreprocessGraphicsSpec("out.scn", &entry, slot, o));
    return Read("out.scn");
  }
};

TEST_F(GraphicsFile, TagsExpandPerSlotControlAndDetail) {
  struct Case {
    const char *line;
    int slot, control, detail;
    const char *expanded;
  } cases[] = {
      {"INSTANCE=SLOT<ID>", 3, CONTROL_AI, -1, "INSTANCE=SLOT003"},
      {"MESHFILE=<VEHDIR>body.vmh <LOW>lod=low", 3, CONTROL_AI, -1, "MESHFILE=GameData\\Teams\\BODY.VMH LOD=LOW"},
      {"<high>MESHFILE=hi.vmh", 3, CONTROL_AI, -1, "//MESHFILE=HI.VMH"},
      {"<DASHLOW>DASH=low <dashhigh>DASH=high", 3, CONTROL_AI, -1, "DASH=LOW //DASH=HIGH"},
      // The player's car: its own detail setting and the high dash.
      {"<DASHLOW>DASH=low <dashhigh>DASH=high", 0, CONTROL_PLAYER, -1, "//DASH=LOW DASH=HIGH"},
      {"<LOW>A <MED>B <HIGH>C <MAX>D", 0, CONTROL_PLAYER, 2, "//A //B C //D"},
      {"<MAX>A", 1, CONTROL_REMOTE, 3, "A"},
      // Quoted text keeps its case, so only there does a tag in lower case stay lower case.
      {"NAME=\"car<id>\" <low>X", 12, CONTROL_AI, 0, "NAME=\"car012\" X"},
      {"<NOTSPIN>N=1 <SPIN>S=1 <EXPO>E=1", 0, CONTROL_AI, 0, "N=1 //S=1 //E=1"},
      {"TEX=<TEAMDIR>livery.tga", 0, CONTROL_AI, 0, "TEX=Teams\\Alpha\\LIVERY.TGA"},
      {"  RIM=<RIMTYPE> TYRE=<TYRETYPE>", 0, CONTROL_AI, 0, "RIM=Forged TYRE=Slick"},
  };
  SafeCopy(entry.rimType, "Forged");
  SafeCopy(entry.tyreType, "Slick");
  for (const Case &c : cases) {
    EXPECT_EQ(Expand(std::string(c.line) + "\n", c.slot, c.control, c.detail), std::string(c.expanded) + "\n\n")
        << c.line;
  }
}

TEST_F(GraphicsFile, CommentAndEmptyLinesGoAndTheFileEndsWithOneEmptyLine) {
  EXPECT_EQ(Expand("// a comment\n\nINSTANCE=SLOT<ID> // trailing\n   \n{\n}\n", 7, CONTROL_AI),
            "INSTANCE=SLOT007\n{\n}\n\n");
}

TEST_F(GraphicsFile, OpponentDetailSettingChoosesTheLines) {
  playerFile.opponentDetail.value = 1;
  playerFile.playerDetail.value = 3;
  EXPECT_EQ(Expand("<LOW>L=1\n<MED>M=1\n<MAX>X=1\n", 2, CONTROL_AI), "//L=1\nM=1\n//X=1\n\n");
  EXPECT_EQ(Expand("<LOW>L=1\n<MED>M=1\n<MAX>X=1\n", 2, CONTROL_PLAYER), "//L=1\n//M=1\nX=1\n\n");
}

TEST_F(GraphicsFile, SimplerWheelFileIsTriedFirstUnlessHighDetailWheelsAreOn) {
  Write("CAR_AWS.CAS", "SIMPLE=1\n");
  Write("CAR.CAS", "FULL=1\n");
  GraphicsFileOptions o{CONTROL_AI, 0, nullptr};
  ASSERT_TRUE(PreprocessGraphicsSpec("out.scn", &entry, 0, o));
  EXPECT_EQ(Read("out.scn"), "SIMPLE=1\n\n");
  playerFile.highDetailWheels.value = 1;
  ASSERT_TRUE(PreprocessGraphicsSpec("out.scn", &entry, 0, o));
  EXPECT_EQ(Read("out.scn"), "FULL=1\n\n");
  playerFile.highDetailWheels.value = 0;
  ASSERT_EQ(unlink((dir / "CAR_AWS.CAS").c_str()), 0);
  Sys_FlushPathCache();
  ASSERT_TRUE(PreprocessGraphicsSpec("out.scn", &entry, 0, o));
  EXPECT_EQ(Read("out.scn"), "FULL=1\n\n");
}

TEST_F(GraphicsFile, VehiclePathWithoutBackslashHasNoTeamFolder) {
  entry.path.Assign("alpha.car");
  EXPECT_EQ(Expand("TEX=<TEAMDIR>x.tga\n", 0, CONTROL_AI, 0), "TEX=X.TGA\n\n");
}

TEST_F(GraphicsFile, BrokenAndUnknownTagsAreReportedAndHideTheRestOfTheLine) {
  TraceLines trace;
  EXPECT_EQ(Expand("A=1 <LOW B=2\n<FOO>C=3 <LOW>D=4\nE=5\n", 0, CONTROL_AI, 0), "A=1 \n//C=3 D=4\nE=5\n\n");
  EXPECT_EQ(trace.Take(),
            (std::vector<std::string>{"< does not have matching > in CAR.CAS", "Unknown tag <FOO> in CAR.CAS"}));
  // While a session runs the messages stay out of the log; the expansion is the same.
  game.phase = PHASE_RUN;
  EXPECT_EQ(Expand("A=1 <LOW B=2\n<FOO>C=3\n", 0, CONTROL_AI, 0), "A=1 \n//C=3\n\n");
  EXPECT_TRUE(trace.Take().empty());
}

TEST_F(GraphicsFile, MissingDescriptionWritesNothing) {
  TraceLines trace;
  entry.graphicsFile.Assign("NONE.CAS");
  GraphicsFileOptions o{CONTROL_AI, 0, nullptr};
  EXPECT_FALSE(PreprocessGraphicsSpec("out.scn", &entry, 0, o));
  EXPECT_EQ(Read("out.scn"), "<missing>");
  EXPECT_EQ(trace.Take(), std::vector<std::string>{"Could not open NONE.CAS"});
}

TEST_F(GraphicsFile, ViewerFileIsCopiedFirstAndSetsTheState) {
  ASSERT_TRUE(Sys_MakeFolder("View"));
  Write("View/expo.set", "// viewer\nLIGHT=on\n");
  Write("CAR.CAS", "<EXPO>E=1 <LOW>L=1 <DASHHIGH>D=1 <SPIN>S=1\n");
  GraphicsFileOptions o{CONTROL_PLAYER, 0, "View\\expo.set"};
  ASSERT_TRUE(PreprocessGraphicsSpec("out.scn", &entry, 0, o));
  EXPECT_EQ(Read("out.scn"), "LIGHT=ON\nE=1 //L=1 //D=1 //S=1\n\n");
}

// The temporary file lives in the log folder, which others may write to: a link planted under
// its name is replaced, never written through, and the file is gone once the slot is loaded.
class GraphicsFileSlot : public GraphicsFile {
protected:
  std::string keptLogDir;  // the tests move the log folder
  void SetUp() override {
    keptLogDir = config.logDir.Get();
    GraphicsFile::SetUp();
    SlotsFresh();
  }
  void TearDown() override {
    SlotsFresh();
    GraphicsFile::TearDown();
    config.logDir.Set(keptLogDir.c_str());
  }
  static void SlotsFresh() {
    for (int i = 0; i < SLOT_COUNT; ++i) {
      slots[i].~Slot();
      new (&slots[i]) Slot();
      slots[i].SetIndex(i);
    }
    vehicleDatabase.count = 0;
  }
};

TEST_F(GraphicsFileSlot, PlantedLinkIsReplacedAndTheFileRemoved) {
  ASSERT_TRUE(Sys_MakeFolder("Log"));
  config.logDir.Set("Log\\");
  Write("victim.txt", "keep me");
  ASSERT_EQ(symlink((dir / "victim.txt").c_str(), (dir / "Log" / "vehgen.scn").c_str()), 0);
  Sys_FlushPathCache();
  Write("CAR.CAS", "INSTANCE=SLOT<ID>\n{\n}\n");
  vehicleDatabase.count = 1;
  vehicleDatabase.entries[0].path.Assign("alpha.car");
  vehicleDatabase.entries[0].graphicsFile.Assign("CAR.CAS");
  Slot &slot = slots[5];
  slot.SetVehicle(0);
  slot.SetControl(CONTROL_AI);

  // Written on its own, the expansion lands in a new file in the link's place.
  ASSERT_TRUE(PreprocessGraphicsSpec("Log\\vehgen.scn", 0, 5, nullptr));
  struct stat st;
  ASSERT_EQ(lstat((dir / "Log" / "vehgen.scn").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(Read("Log/vehgen.scn"), "INSTANCE=SLOT005\n{\n}\n\n");
  EXPECT_EQ(Read("victim.txt"), "keep me");

  ASSERT_EQ(unlink((dir / "Log" / "vehgen.scn").c_str()), 0);
  ASSERT_EQ(symlink((dir / "victim.txt").c_str(), (dir / "Log" / "vehgen.scn").c_str()), 0);
  Sys_FlushPathCache();
  slot.Init(1, 0);
  EXPECT_EQ(Read("victim.txt"), "keep me");
  EXPECT_NE(lstat((dir / "Log" / "vehgen.scn").c_str(), &st), 0);
}

TEST_F(GraphicsFileSlot, FolderInTheFilesPlaceIsRefused) {
  TraceLines trace;
  ASSERT_TRUE(Sys_MakeFolder("out.scn"));
  Write("CAR.CAS", "A=1\n");
  GraphicsFileOptions o{CONTROL_AI, 0, nullptr};
  EXPECT_FALSE(PreprocessGraphicsSpec("out.scn", &entry, 0, o));
  EXPECT_EQ(trace.Take(), std::vector<std::string>{"Could not open out.scn"});
}


// The cars' textures for the time of day come from the archive of the track's scene for the
// session's start, or for the saved time of day while a saved session is being resumed; the
// archive is named on the first line only when it is there.
TEST_F(GraphicsFile, TimeOfDayArchiveIsNamedFirst) {
  trackDatabase.Clear();
  gameDatabase.Clear();
  DataTreeNode *races = gameDatabase.AddNode("SeasonRaces", nullptr, nullptr, nullptr);
  DataTreeNode *race = gameDatabase.AddNode("TestRace", nullptr, nullptr, races);
  DataTreeNode *scenes = gameDatabase.AddNode("TimeOfDayScene", nullptr, nullptr, race);
  gameDatabase.AddNode("Morning", "08:00", nullptr, scenes);
  gameDatabase.AddNode("Evening", "18:00", nullptr, scenes);
  trackDatabase.count = 1;
  SafeCopy(trackDatabase.entries[0].raceName, "TestRace");
  trackDatabase.SetCurrent(0);
  ASSERT_TRUE(Sys_MakeFolder("GameData"));
  ASSERT_TRUE(Sys_MakeFolder("GameData/Teams"));
  Write("GameData/Teams/OBJEvening.ZEK", "x");
  const float savedStart = steward.timeOfDayStart;

  struct Case {
    const char *what;
    float start;        // the session's start time of day
    bool restoring;     // a saved session is being resumed
    float saved;        // its saved time of day
    const char *first;  // the expansion's first line
  } cases[] = {
      {"session start before the evening scene", 9 * 3600.0f, false, 0.0f, "MASFILE=GameData\\Teams\\OBJEvening.ZEK"},
      {"session start after it: the morning's, not there", 20 * 3600.0f, false, 0.0f, "L=1"},
      {"resuming: the saved time, not the start", 20 * 3600.0f, true, 10 * 3600.0f,
       "MASFILE=GameData\\Teams\\OBJEvening.ZEK"},
      {"resuming at a time whose archive is not there", 9 * 3600.0f, true, 19 * 3600.0f, "L=1"},
      {"no time of day", -1.0f, false, 0.0f, "L=1"},
  };
  for (const Case &c : cases) {
    steward.timeOfDayStart = c.start;
    stateMan.pendingRestore = c.restoring ? 1 : 0;
    stateMan.state.timeOfDay = c.saved;
    const std::string out = Expand("L=1\n", 0, CONTROL_AI, 0);
    EXPECT_EQ(out.substr(0, out.find('\n')), c.first) << c.what;
  }
  stateMan.pendingRestore = 0;
  stateMan.state.timeOfDay = 0.0f;
  steward.timeOfDayStart = savedStart;
  trackDatabase.Clear();
  gameDatabase.Clear();
}

}  // namespace

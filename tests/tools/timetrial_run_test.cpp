// A time trial on the sample track through the program's phases inside the test process, the
// player's car driven by the computer: once a lap is done it drives along in slot 1 as the
// ghost, with the lap time of the player's best lap, and it takes its lap at the line again; its
// racing line lies in the sample's raceline system as strip pieces.
#include <gtest/gtest.h>

#include <string>

#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/options.h"
#include "multiplayer/hotlap.h"
#include "presentation/particlesystem.h"
#include "presentation/specialfx.h"
#include "presentation/vehgraphics.h"
#include "shell/game.h"
#include "shell/headlessrun.h"
#include "tests/tools/headless_session.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

struct TrialWatch {
  int frames = 0;
  int playerSlot = -1;
  int playerLapsWhenGhosted = -1;  // the player's laps when the ghost first drove
  int ghostLapsFirst = -1, ghostLapsLast = -1;
  float ghostBest = 0.0f;          // the ghost slot's best lap when first seen
  float playerBestWhenGhosted = 0.0f;
  int ghostControl = CONTROL_NONE;
  bool ghostMode = false;
  int racelinePieces = -1;         // live pieces of the raceline system when the ghost first drove
  size_t racelinePoints = 0;
  std::string faults;
};

void TimeTrial(void *) {
  playerFile.SetGameType(GAMETYPE_TIMETRIAL);
  playerFile.timeTrialVisibleRaceline.Set(1);
}

void TrialEveryFrame(void *user) {
  TrialWatch &w = *static_cast<TrialWatch *>(user);
  if (game.phase != PHASE_RUN) return;
  if (++w.frames > 4000) {
    w.faults += "the ghost did not take a lap in time; ";
    options.RequestEnd();
    return;
  }
  const Slot *player = dynMan.hasLocalPlayer ? dynMan.playerSlot : nullptr;
  if (!player) return;
  w.playerSlot = player->slotIndex;
  const Slot &ghost = slots[1];
  if (hotLap.mode != HOTLAP_GHOST || ghost.GetControl() != CONTROL_GHOST) return;
  if (w.ghostLapsFirst < 0) {
    w.ghostLapsFirst = ghost.scoring.laps;
    w.ghostControl = ghost.GetControl();
    w.ghostMode = hotLap.IsGhostFromSession();
    w.ghostBest = ghost.scoring.bestLap;
    w.playerBestWhenGhosted = player->scoring.bestLapTime2;
    w.playerLapsWhenGhosted = player->scoring.laps;
    const ParticleSystem *line = specialFX.FindSystem(REACTION_DSRACELINE);
    w.racelinePieces = line ? line->activeCount : -1;
    w.racelinePoints = hotLap.ghostTape.raceline.size();
  }
  w.ghostLapsLast = ghost.scoring.laps;
  if (w.ghostLapsLast > w.ghostLapsFirst) options.RequestEnd();
}

using TimeTrialRun = HeadlessSessionTest;

TEST_F(TimeTrialRun, TheComputersBestLapDrivesAsTheGhostAndTakesItsLap) {
  TrialWatch w;
  HeadlessRun run;
  run.dataFiles = &shippedDataFiles;
  run.beforeInit = TimeTrial;
  run.everyFrame = TrialEveryFrame;
  run.user = &w;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions aiplayer seed=1 framestep=0.5 trace=2"), 0);
  const std::string trace = ReadFileText((dir / "UserData/Log/trace.txt").string());
  const std::string tail = trace.substr(trace.size() > 4000 ? trace.size() - 4000 : 0);
  EXPECT_EQ(w.faults, "") << tail;
  ASSERT_EQ(w.playerSlot, 0) << tail;
  ASSERT_GE(w.ghostLapsFirst, 0) << "no ghost drove\n" << tail;
  EXPECT_EQ(w.ghostControl, CONTROL_GHOST);
  EXPECT_TRUE(w.ghostMode) << "the ghost is the session's own lap";
  EXPECT_GE(w.playerLapsWhenGhosted, 1);
  EXPECT_GT(w.playerBestWhenGhosted, 0.0f);
  EXPECT_FLOAT_EQ(w.ghostBest, w.playerBestWhenGhosted) << "the ghost carries the player's best lap";
  EXPECT_EQ(w.ghostLapsLast, w.ghostLapsFirst + 1) << "the ghost took its lap at the line";
  ASSERT_GT(w.racelinePoints, 10u);
  EXPECT_GE(w.racelinePieces, 10) << "the raceline's strip reaches the sample's raceline system";
  // The ghost's car went with its session's scene. A later session whose scene is made at the
  // old one's address, as the allocator often does, loads its next car into slot 1 and clears
  // what the slot held first: a car still pointing into the old scene would be destroyed again.
  VehGraphics &ghost = slots[1].vehicle.graphics;
  EXPECT_EQ(ghost.root.instance, nullptr) << "the ghost's car outlived its scene";
  EXPECT_EQ(ghost.scene, nullptr);
  SetCarScene(ghost.scene);
  ghost.Clear();
  SetCarScene(nullptr);
}

}  // namespace

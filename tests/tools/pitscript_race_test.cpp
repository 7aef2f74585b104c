// A whole race of the sample content with "Pitcrew Detail" 1 in which the player's car, driven by
// the computer, is called in once: the sample's "pitstop.grd" takes the camera as the car is held
// in its box, cuts between the car's views as the stop goes on, and gives the view back and ends
// before the car is let go.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "gamesetup/vehicledatabase.h"
#include "presentation/basecam.h"
#include "presentation/camman.h"
#include "presentation/cinematicdirector.h"
#include "presentation/vidman.h"
#include "race/pitaction.h"
#include "shell/game.h"
#include "shell/headlessrun.h"
#include "tests/tools/headless_session.h"
#include "tests/tools/program_run.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

struct ScriptWatch : CinematicObserver {
  PitAction *pit = nullptr;
  CinematicDirector *director = nullptr;
  bool requested = false;
  bool runningInBox = false;      // the director ran while the car stood in its box
  bool runningElsewhere = false;  // ... or while it did not
  bool stillRunningAfter = false;  // the pit model still held a running script once the car left
  bool tookTheView = false;        // the camera manager's view was the script's at some frame
  bool viewBackAfter = true;       // ... and no longer once the car was on its way again
  std::string log;                 // the script's actions and completed events, in order
  float endTime = -1.0f, endServiceEnd = 0.0f;
  int endPitState = -1;
  std::string original;    // the active camera's name as the script took the view
  std::string cameraSeen;  // the active camera's name at each change, while the script ran
  std::string cameraAfter;  // ... and once the car had left its box

  void EventDone(int, int type) override {
    log += std::string(" ") + CinematicTypeName(type);
    if (type == CINE_SCRIPT_END) {
      endTime = float(frameClocks.gameClock);
      endServiceEnd = pit->serviceEnd;
      endPitState = pit->state;
    }
  }
  void Action(const char *what, const char *text, int) override {
    if (strcmp(what, "acquire") == 0) {
      BaseCam *active = camMan.GetActiveCamera();
      original = active && active->Name() ? active->Name() : "-";
    }
    log += std::string(" ") + what;
    if (text) log += std::string(":") + text;
  }
};

void ScriptEveryFrame(void *user) {
  ScriptWatch &w = *static_cast<ScriptWatch *>(user);
  if (game.sessionKind != SESSION_RACE || !dynMan.playerSlot) return;
  Slot &car = *dynMan.playerSlot;
  PitAction &pit = car.vehicle.pitAction;
  w.pit = &pit;
  if (pit.script.director != w.director) {
    w.director = pit.script.director;
    w.director->observer = &w;
  }
  // Called in as the first lap is under way, as the strategy does for the computer's cars.
  if (!w.requested && car.scoring.laps >= 1 && pit.state == PIT_NONE) {
    pit.RequestStop();
    car.wantsPitLane = 1;
    w.requested = true;
  }
  const bool running = w.director->IsActive();
  if (running && pit.state == PIT_IN_BOX) w.runningInBox = true;
  if (running && pit.state != PIT_IN_BOX) w.runningElsewhere = true;
  if (running && camMan.temporaryView) w.tookTheView = true;
  if (running) {
    BaseCam *active = camMan.GetActiveCamera();
    const std::string name = active && active->Name() ? active->Name() : "-";
    if (w.cameraSeen.empty() || w.cameraSeen.substr(w.cameraSeen.rfind(' ') + 1) != name) w.cameraSeen += " " + name;
  }
  if (w.endTime >= 0.0f && pit.state != PIT_IN_BOX) {
    if (pit.scriptRunning) w.stillRunningAfter = true;
    if (camMan.temporaryView) w.viewBackAfter = false;
    if (w.cameraAfter.empty()) {
      BaseCam *active = camMan.GetActiveCamera();
      w.cameraAfter = active && active->Name() ? active->Name() : "-";
    }
  }
}

std::string ScriptReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using PitScriptRace = HeadlessSessionTest;

TEST_F(PitScriptRace, TheSampleScriptShowsThePlayersStopAndEndsWithIt) {
  ASSERT_TRUE(programrun::SetProfileValue(dir.string(), "Pitcrew Detail", "1"));
  ScriptWatch watch;
  HeadlessRun run;
  run.everyFrame = ScriptEveryFrame;
  run.user = &watch;
  run.dataFiles = &shippedDataFiles;
  run.carCount = 2;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions aiplayer seed=1 framestep=0.5 trace=3"), 0);
  const std::string trace = ScriptReadAll((dir / "UserData/Log/trace.txt").string());
  ASSERT_TRUE(watch.requested) << trace;
  EXPECT_TRUE(watch.runningInBox) << watch.log;
  EXPECT_FALSE(watch.runningElsewhere) << watch.log;
  // The sample script: the camera taken, the player's car, its views cut at the stop's times,
  // the view given back two seconds before the car is let go.
  EXPECT_EQ(watch.log,
            " acquire CAMERA_ACQUIRE_CONTROL target CAMERA_TARGET_SELECT select:SWINGMAN CAMERA_SELECT WAIT"
            " select:TVCOCKPIT CAMERA_SELECT WAIT select:NOSECAM CAMERA_SELECT WAIT select:SWINGMAN CAMERA_SELECT"
            " WAIT_TRIGGER select:" +
                watch.original + " CAMERA_SELECT release CAMERA_RELEASE_CONTROL SCRIPT_END")
      << watch.log;
  EXPECT_TRUE(watch.original != "" && watch.original != "-") << "the view the player had when the script began";
  EXPECT_TRUE(watch.tookTheView);
  // The cuts reached the view the game draws.
  EXPECT_NE(watch.cameraSeen.find("SWINGMAN TVCOCKPIT NOSECAM SWINGMAN"), std::string::npos) << watch.cameraSeen;
  // It ends while the car still stands in its box, within the stop's last two seconds.
  EXPECT_EQ(watch.endPitState, PIT_IN_BOX) << watch.log;
  EXPECT_GE(watch.endTime, watch.endServiceEnd - 2.0f);
  EXPECT_LT(watch.endTime, watch.endServiceEnd);
  EXPECT_FALSE(watch.stillRunningAfter);
  EXPECT_TRUE(watch.viewBackAfter);
  EXPECT_EQ(watch.cameraAfter, watch.original) << "the player's own view again";
  EXPECT_EQ(trace.find("pitstop.grd"), std::string::npos) << "no complaint about the script file";
}

}  // namespace

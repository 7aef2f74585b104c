// A player who drives himself down the pit lane and stops in his box, by the keys of the
// keyboard script source: the HUD's pit-stop screen opens, nothing is served until he confirms
// the stop on it, and then his crew takes the car in, serves it and sends it off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "characters/pitcrew.h"
#include "engine/vecmath.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/options.h"
#include "gui/onscreen.h"
#include "gui/overlayelement.h"
#include "gui/tvoverlayman.h"
#include "input/hwinput.h"
#include "input/inputscript.h"
#include "physics/hdvehicle.h"
#include "presentation/vidman.h"
#include "race/pitaction.h"
#include "race/pitcrew.h"
#include "race/waypoint.h"
#include "shell/game.h"
#include "shell/headlessrun.h"
#include "shell/osman.h"
#include "tests/tools/headless_session.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

enum { K_GAS = 0x1E, K_BRAKE = 0x1F, K_RETURN = 0x1C, K_UP = 0xC8 };

enum Phase { WAITING, DRIVING, ON_SCREEN, CONFIRMING, SERVED, DONE };

struct Drive {
  Phase phase = WAITING;
  int frames = 0;            // in the current phase
  std::vector<int> keys;     // held in the coming frame
  std::vector<int> events;   // the crew's stage milestones, in order
  std::string seen;          // pit states and crew events, for a failure's message
  PitCrew *crew = nullptr;
  bool screenOpened = false, selectionMiddle = false, entryConfirms = false;
  bool heldWithoutConfirming = true;  // the car stayed in state 2 while the screen waited
  int eventsBeforeConfirming = -1;
  bool stopped = false, served = false, screenClosed = false;
  float closest = 1e9f;  // the nearest the car came short of its spot (m along the lane)
};

void NoteEvent(void *user, int event, float) {
  Drive &d = *static_cast<Drive *>(user);
  if (event >= PE_WAIT_CAR && event <= PE_SEND_CAR) d.events.push_back(event);
  d.seen += std::string(" ") + PitEventName(event);
}

void Hold(const std::vector<int> &keys) {
  InputScript *in = hwInput.script;
  if (!in) return;
  memset(in->keys, 0, sizeof in->keys);
  for (int k : keys) in->keys[k] = 0x80;
  osMan.focus = true;
  hwInput.keyboard.active |= KEYS_DRIVING;
}

// How far the car stands past its pit spot along the spot's forward axis (negative: short of it).
float PastTheSpot(const Slot &car) {
  const PathSpot &spot = *car.pitSpot;
  Matrix3 m;
  EulerToMatrix(spot.orientation, m);
  const Vector3 p = car.vehicle.position;
  return -m.m[0][2] * (p.x - spot.position.x) - m.m[1][2] * (p.y - spot.position.y) -
         m.m[2][2] * (p.z - spot.position.z);
}

void Next(Drive &d, Phase p) {
  d.phase = p;
  d.frames = 0;
}

void EveryFrame(void *user) {
  Drive &d = *static_cast<Drive *>(user);
  Slot *car = dynMan.playerSlot;
  if (d.phase == DONE || !car) return;
  if (d.phase == WAITING) {
    if (game.sessionKind != SESSION_RACE || game.phase != PHASE_RUN || game.sessionPhase != SPHASE_GREEN ||
        !hdVehicle.IsBuilt() || !hwInput.script || !car->pitSpot || car->GetControl() != CONTROL_PLAYER)
      return;
    hwInput.SetBinding(hwInput.controls[CONTROL_ACCELERATE], Binding{BINDING_KEY, K_GAS}, 2);
    hwInput.SetBinding(hwInput.controls[CONTROL_BRAKE], Binding{BINDING_KEY, K_BRAKE}, 2);
    // He drives himself: no automatic pit-lane driving, no guidance into the box, the gears
    // changed for him.
    playerFile.autopit.Set(0);
    playerFile.pitBoxGuidance.Set(0);
    playerFile.shiftMode.Set(3);
    playerFile.autoReverse.Set(0);  // the brake held at a standstill keeps the car there
    hdVehicle.ApplyDrivingAids();
    // Twelve metres short of the box on the pit lane, facing down it, at rest.
    const PathSpot &spot = *car->pitSpot;
    Matrix3 m;
    EulerToMatrix(spot.orientation, m);
    const Vector3 at{spot.position.x + 12.0f * m.m[0][2], spot.position.y, spot.position.z + 12.0f * m.m[2][2]};
    car->vehicle.SetPose(at, spot.orientation);
    car->vehicle.PlaceOnGround();
    car->vehicle.StopMotion();
    car->vehicle.pitAction.EnterPitLane();
    Next(d, DRIVING);
  }
  PitAction &pit = car->vehicle.pitAction;
  if (PitCrew *crew = CurrentPitCrew(*car); crew && crew != d.crew) {
    d.crew = crew;
    crew->eventHook = NoteEvent;
    crew->eventUser = &d;
  }
  if (d.seen.empty() || d.seen.back() - '0' != pit.state) d.seen += " " + std::to_string(pit.state);
  ++d.frames;
  const float past = PastTheSpot(*car);
  if (past < 0.0f) d.closest = std::fmin(d.closest, -past);
  switch (d.phase) {
    case DRIVING:
      // At walking pace down the lane until three and a half metres short of the box, then on
      // the brake.
      if (past < -3.5f) {
        const float speed = car->vehicle.velocity.Length();
        d.keys = speed < 2.0f ? std::vector<int>{K_GAS} : speed > 3.0f ? std::vector<int>{K_BRAKE} : std::vector<int>{};
      } else {
        d.keys = {K_BRAKE};
      }
      if (onScreen.mode == HUD_MENU && tvOverlayMan.pitMenuShown) {
        d.screenOpened = true;
        int middle = -1;
        GetHudOrderValues(nullptr, nullptr, &middle);
        d.selectionMiddle = onScreen.menuSelection == middle;
        char text[64];
        PauseMenu::GetEntryText(text, sizeof text, 0);
        d.entryConfirms = std::string(text) == "PIT STOP";
        d.keys = {K_BRAKE};
        Next(d, ON_SCREEN);
      } else if (d.frames > 300) {
        Next(d, DONE);
      }
      break;
    case ON_SCREEN:
      // Standing in the box with the screen up: nothing is served. Then up twice to its first
      // entry and Return.
      if (pit.state != PIT_ON_PIT_LANE || pit.inUse) d.heldWithoutConfirming = false;
      if (d.frames < 20) d.keys = {K_BRAKE};
      else if (d.frames == 20 || d.frames == 22) d.keys = {K_BRAKE, K_UP};
      else if (d.frames == 24) {
        d.keys = {K_BRAKE, K_RETURN};
        d.eventsBeforeConfirming = int(d.events.size());
        Next(d, CONFIRMING);
      } else {
        d.keys = {K_BRAKE};
      }
      break;
    case CONFIRMING:
      d.seen += " [menu " + std::to_string(onScreen.lastSelection) + " at " + std::to_string(past) + "]";
      d.keys = {};
      if (pit.state == PIT_IN_BOX) {
        d.stopped = true;
        d.screenClosed = onScreen.mode == HUD_NONE && !tvOverlayMan.pitMenuShown && !game.paused;
        Next(d, SERVED);
      } else if (d.frames > 10) {
        Next(d, DONE);
      }
      break;
    case SERVED:
      if (pit.state == PIT_SERVICED) d.served = true;
      if ((d.served && !d.events.empty() && d.events.back() == PE_SEND_CAR) || d.frames > 1500) Next(d, DONE);
      break;
    default:
      break;
  }
  if (d.phase == DONE) {
    Hold({});
    options.RequestEnd();
    return;
  }
  Hold(d.keys);
}

using PitScreenConfirmation = HeadlessSessionTest;

TEST_F(PitScreenConfirmation, APlayerDrivingHimselfIsServedOnceHeConfirmsTheStop) {
  ASSERT_TRUE(WriteFileText((dir / "keys.txt").string(), "0 focus gained\n"));
  Drive d;
  HeadlessRun run;
  run.dataFiles = &shippedDataFiles;
  run.carCount = 2;
  run.everyFrame = EveryFrame;
  run.user = &d;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions framestep=0.1 seed=1 trace=2 inputscript=keys.txt"),
            0);
  const std::string trace = ReadFileText((dir / "UserData/Log/trace.txt").string());
  ASSERT_NE(d.phase, WAITING) << trace;
  ASSERT_TRUE(d.screenOpened) << "the car came to " << d.closest << " m short of its spot;" << d.seen;
  EXPECT_TRUE(d.selectionMiddle) << "the screen opens on the menu's middle entry";
  EXPECT_TRUE(d.entryConfirms) << "the first entry offers the stop";
  EXPECT_TRUE(d.heldWithoutConfirming) << d.seen;
  EXPECT_GE(d.eventsBeforeConfirming, 0);
  EXPECT_TRUE(d.stopped) << d.seen;
  EXPECT_TRUE(d.screenClosed) << "confirming leaves the menu and the pit screen";
  EXPECT_TRUE(d.served) << d.seen;
  ASSERT_TRUE(d.crew) << "the player's car had a crew";
  // The chief waved the car in before the confirmation; the car was stopped and worked on
  // only after it.
  const std::vector<int> before(d.events.begin(), d.events.begin() + std::max(0, d.eventsBeforeConfirming));
  EXPECT_EQ(before, (std::vector<int>{PE_WAIT_CAR, PE_DIRECT_CAR})) << d.seen;
  EXPECT_EQ(d.events, (std::vector<int>{PE_WAIT_CAR, PE_DIRECT_CAR, PE_STOP_CAR, PE_WORK_START, PE_SEND_CAR}))
      << d.seen;
}

}  // namespace

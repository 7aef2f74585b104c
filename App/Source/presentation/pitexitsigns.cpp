/*
 * Picks and draws one of two arrow pictures for the viewed car as it nears the end of the pit
 * lane. Draw runs Select on each call, so current and slot hold that call's choice and nothing
 * older. Init loads the two quads and Post releases them.
 */
#include "presentation/pitexitsigns.h"

#include "engine/scene/polygon.h"
#include "engine/scene/surface.h"
#include "gui/screenlayout.h"
#include "gui/tvoverlayman.h"
#include "presentation/camman.h"
#include "presentation/cornersigns.h"
#include "race/aidatabase.h"
#include "race/waypoint.h"
#include "shell/trace.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {
const char *const kPitExitFiles[2] = {"PITEXIT_LEFT.TGA", "PITEXIT_RIGHT.TGA"};
}

GRes PitExitSigns::Init() {
  TRACE(2, "Entered PitExitSigns::Init()");
  int w = 0, h = 0;
  ScreenSize(&w, &h);
  scaleX = (float)w / 1280.0f;
  scaleY = (float)h / 1280.0f;
  // Releasing first lets Init run again without overwriting the pointers of a set that is still
  // loaded.
  ReleaseSignSet(2, quads, textures);
  LoadSignSet(kPitExitFiles, 2, quads, textures, scaleX, scaleY);
  current = -1;
  slot = nullptr;
  return 0;
}

GRes PitExitSigns::Restart() {
  TRACE(2, "Entered PitExitSigns::Restart()");
  current = -1;
  slot = nullptr;
  return 0;
}

GRes PitExitSigns::Post() {
  TRACE(2, "Entered PitExitSigns::Post()");
  ReleaseSignSet(2, quads, textures);
  return 0;
}

bool InPitExitSection(const Slot &slot) {
  if (!slot.vehicle.pitAction.onPitLane) return false;
  const Waypoint *here = slot.vehicle.GetNearestWaypoint();
  if (!here || Vehicle::WaypointBranch(here) != 1) return false;
  // The lane's length: the farthest pit-lane distance of its branch.
  float length = 0.0f;
  for (int i = 0; i < aiDatabase.waypointCount; ++i) {
    const Waypoint &w = aiDatabase.waypoints[i];
    if (w.branch == here->branch && w.pitDistance > length) length = w.pitDistance;
  }
  // A lane of 400 m has its exit section from 280 m on. In a lane shorter than 120 m the limit is
  // negative, so every distance from zero up passes.
  return length > 0.0f && here->pitDistance >= length - float(PIT_EXIT_SECTION);
}

void PitExitSigns::Select() {
  Slot *viewed = CamViewedSlot();
  if (viewed && InPitExitSection(*viewed)) {
    slot = viewed;
    current = aiDatabase.leftHandedPits ? 1 : 0;
  } else {
    slot = nullptr;
    current = -1;
  }
}

void PitExitSigns::Draw() {
  // Cleared before the early returns, so a skipped sign reads as not drawn.
  drawn = false;
  Select();
  if (!slot || current < 0 || current > 1 || tvOverlayMan.pauseMenuShown) return;
  if (CamViewedSlot() != slot) return;
  if (quads[current] && screenSurface) {
    quads[current]->Draw(screenSurface, nullptr);
    drawn = true;
  }
}

}  // namespace ktrn

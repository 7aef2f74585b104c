/*
 * Drives the pre-race script and the swaying figures on the grid from the session's kind and
 * phase. Restart prepares both, and for a race the script is loaded first because
 * BuildGridAnimations reads its list from the director's tree. Update then sways the figures,
 * clears them near the end of the pit countdown, and begins and runs the script during gridding.
 * gridAnimations is set only in a race whose script has a list, so null means there is nothing to
 * sway or free.
 */
#include "presentation/preracepresentation.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/datatree.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/replay.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/gameclock.h"
#include "shell/trace.h"
#include "vehicle/simevents.h"

namespace ktrn {

void GridAnimations::Update(float dt, const float eye[3]) {
  for (int i = 0; i < count && i < ROOM; ++i) {
    GridAnimation &e = entries[i];
    if (!e.instance) continue;
    const float dx = e.x - eye[0], dy = e.y - eye[1], dz = e.z - eye[2];
    // Squares are compared, which saves the root. A figure out of range keeps its phase and goes
    // on from there when the camera returns.
    if (dx * dx + dy * dy + dz * dz >= 32.0f * 32.0f) continue;
    e.phase += dt;
    if (e.phase > e.period) e.phase -= e.period;
    // The swing is added to the stored yaw, not to the current one, so it can't drift: with a
    // period of 4 s, phase 1 gives yaw + 0.25 and phase 3 gives yaw - 0.25.
    const float swing = 0.25f * sinf(6.2831853f * e.phase / e.period);
    e.instance->SetPositionOrientation(e.x, e.y, e.z, e.pitch, e.yaw + swing, e.roll);
  }
}

void PreRacePresentation::Restart() {
  if (game.sessionKind == SESSION_RACE) {
    director.Reset();
    director.LoadTrackScript();
    director.SelectScript("PreRacePresentation");
  }
  // The grid's people come for the race and stay off the track in every other session.
  BuildGridAnimations(vidMan.scene);
}

void PreRacePresentation::Update() {
  if (gridAnimations) gridAnimations->Update(float(frameClocks.gameFrameTime), cameraInput.eye);
  // The sway above has already run, so it also goes on in replays and other sessions when there
  // are figures; the script and the clearing of the grid need a live race.
  if (game.replayMode == REPLAY_VIEWING || game.sessionKind != SESSION_RACE) return;
  const float now = steward.GetSessionTime();
  switch (game.sessionPhase) {
    case SPHASE_PITCOUNTDOWN: {
      // The grid is cleared 15 s before the pits close, unless the walk along it follows.
      const float left = steward.phaseEnd - now;
      // With a phase end of 300 s this holds from just after 285 s up to 300 s. Repeated calls do
      // no harm, as the first one leaves gridAnimations null.
      if (now < steward.phaseEnd && left < 15.0f && !playerFile.gridWalkthrough[GAMETYPE_CURRENT].value)
        DestroyGridAnimations();
      break;
    }
    case SPHASE_GRIDDING:
      // The script starts when it is ready and plays while the cars stand on the grid; without
      // one the grid simply waits for its time.
      if (director.state == CINE_STATE_SELECTED || director.state == CINE_STATE_READY) director.Begin();
      director.Update();
      steward.walkthroughRunning = director.IsActive();
      break;
    default:
      break;
  }
}

void PreRacePresentation::Stop() {
  if (director.state != CINE_STATE_RESET && director.state != CINE_STATE_CONSTRUCTED) director.Stop();
}

void LinkPreRacePresentation() {
  steward.stopPresentation = [] { preRacePresentation.Stop(); };
}

void PreRacePresentation::Post() {
  DestroyGridAnimations();
  director.Reset();
}

void PreRacePresentation::BuildGridAnimations(Scene *scene) {
  DestroyGridAnimations();
  if (!scene) return;
  // The race's script is loaded by now; any other session reads the track's script for the list
  // alone: its people stay off the track then.
  const bool race = game.sessionKind == SESSION_RACE;
  // Declared outside the loading block because list points into this tree and is used to the end
  // of the function.
  DataTree own;
  const DataTreeNode *list = race ? director.tree.Find("GridAnimations") : nullptr;
  if (!race) {
    char path[300];
    char *dot = nullptr;
    // Only the last extension is replaced, so "oval.abc" is read as "oval.grd"; a path that is
    // nothing but an extension is refused.
    if (SafeFormat(path, sizeof path, "%s", playerFile.trackFile.Get()) && (dot = strrchr(path, '.')) && dot != path) {
      *dot = 0;
      if (SafeAppend(path, sizeof path, ".grd") && own.Load(path, nullptr)) list = own.Find("GridAnimations");
    }
  }
  if (!list) return;
  if (race) gridAnimations = new GridAnimations;
  for (int i = 0; i < list->ChildCount(); ++i) {
    const DataTreeNode *entry = list->Child(i);
    if (!entry || CompareNoCase(entry->GetName(), "GridAnimation") != 0) continue;
    const DataTreeNode *name = entry->FindChild("Instance");
    const DataTreeNode *period = entry->FindChild("Period");
    Instance *instance = name && name->HasValue() ? scene->FindInstance(name->GetValue(), nullptr) : nullptr;
    if (!race) {
      if (instance) instance->Hide();
      continue;
    }
    const float p = period && period->HasValue() ? float(atof(period->GetValue())) : 0.0f;
    // The period divides the phase in Update, so it must be above 0. Text that is no number
    // becomes 0 through atof, and the negated comparison turns away NaN too.
    if (!instance || !(p > 0.0f) || p > 3600.0f) {
      TRACE(1, "Grid animation %d has no instance of the scene or no period above 0", i);
      continue;
    }
    if (gridAnimations->count >= GridAnimations::ROOM) {
      TRACE(1, "More than %d grid animations; the rest stand still", int(GridAnimations::ROOM));
      break;
    }
    GridAnimation &e = gridAnimations->entries[gridAnimations->count++];
    e.instance = instance;
    e.period = p;
    e.phase = 0.0f;
    instance->GetPositionOrientation(&e.x, &e.y, &e.z, &e.pitch, &e.yaw, &e.roll);
    instance->Show();
  }
  if (race) TRACE(2, "Grid animations: %d on the grid", gridAnimations->count);
}

void PreRacePresentation::DestroyGridAnimations() {
  if (!gridAnimations) return;
  for (int i = 0; i < gridAnimations->count && i < GridAnimations::ROOM; ++i) {
    GridAnimation &e = gridAnimations->entries[i];
    if (!e.instance) continue;
    // The resting pose goes back before hiding, because the next BuildGridAnimations reads it from
    // the instance and would otherwise take a half-swung yaw as the new rest. The instances must
    // still exist when this runs.
    e.instance->SetPositionOrientation(e.x, e.y, e.z, e.pitch, e.yaw, e.roll);
    e.instance->Hide();
  }
  delete gridAnimations;
  gridAnimations = nullptr;
}

}  // namespace ktrn

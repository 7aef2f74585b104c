/*
 * Moves a tracking camera along a path over the starting grid, row by row, while the overlay steps
 * along with it. The first Update calls Start, which builds the path and camera; later calls
 * advance a state machine through 0, 1, 2, 4 and 5. The states only choose row and pathIndex, and
 * CameraPart then drives the camera towards that path point and writes it to the active view.
 * Update returns 1 when the walk is over or could not start. Finish selects the start view again
 * and settles overlays and music.
 */
#include "presentation/gridwalk.h"

#include <cmath>

#include "engine/scene/view.h"
#include "gamesetup/plrfile.h"
#include "gui/tvoverlayman.h"
#include "presentation/basecam.h"
#include "presentation/camman.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "sound/sound.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {
// Turns degrees into radians: 90 becomes about 1.571.
constexpr float kFovDegrees = 0.01745433f;
Vector3 Negated(const Vector3 &v) { return Vector3{-v.x, -v.y, -v.z}; }
// a + (a - b): one step further along the line from b through a.
Vector3 Beyond(const Vector3 &a, const Vector3 &b) { return Vector3{2 * a.x - b.x, 2 * a.y - b.y, 2 * a.z - b.z}; }
}  // namespace

GridWalk::~GridWalk() { delete camera; }

// Row -1 and a zero rowTimer matter together: the first pass through the row step raises row to 0
// without waiting. The camera is owned here and is deleted before the pointer is cleared.
void GridWalk::Reset() {
  delete camera;
  camera = nullptr;
  started = false;
  firstFrame = true;
  finished = false;
  state = 0;
  targetFov = 90.0f;
  row = -1;
  targetSlot = 0;
  timer = 2.0f;
  pathIndex = 0;
  maxRate = 3.25f;
  rowTimer = 0.0f;
  overlayAdvances = 0;
  musicFadedOut = false;
}

int GridWalk::Cars() { return dynMan.usedCount < GRIDWALK_MAX_ROWS ? dynMan.usedCount : GRIDWALK_MAX_ROWS; }

// Fills points 3 to 17 with the midpoints between neighbouring grid spots, then extends the line
// by three points at each end. Returns how many points the walk uses, or 0 without a grid.
int GridWalk::BuildPath(Vector3 p[GRIDWALK_POINTS], int cars) {
  Vector3 spot[16], angles;
  // Without a grid there is nothing to walk along (and a path of one point has no length).
  if (!aiDatabase.GetGridSpot(0, spot[0], angles)) return 0;
  for (int i = 1; i < 16; ++i) aiDatabase.GetGridSpot(i, spot[i], angles);
  for (int i = 0; i < 15; ++i)
    p[3 + i] = Vector3{(spot[i].x + spot[i + 1].x) * 0.5f, (spot[i].y + spot[i + 1].y) * 0.5f,
                       (spot[i].z + spot[i + 1].z) * 0.5f};
  // Each point is extrapolated from the two before it, so the order must run outwards. With p[3]
  // at 10 and p[4] at 14 on one axis, p[2], p[1] and p[0] become 6, 2 and -2.
  p[2] = Beyond(p[3], p[4]);
  p[1] = Beyond(p[2], p[3]);
  p[0] = Beyond(p[1], p[2]);
  p[18] = Beyond(p[17], p[16]);
  p[19] = Beyond(p[18], p[17]);
  p[20] = Beyond(p[19], p[18]);
  for (int i = 0; i < GRIDWALK_POINTS; ++i) {
    // The path is kept in negated coordinates, and MoveCamera negates points again to get a focus.
    // As the 0.65 is subtracted after the negation, it adds to y in grid coordinates; swapping the
    // two steps would reverse the offset.
    p[i] = Negated(p[i]);
    p[i].y -= 0.65f;
  }
  // Together with the 0.65 above, the first three points are offset by 2.9, 1.4 and 0.9, so the
  // camera comes in on a slope that levels out at point 3.
  p[2].y -= 0.25f;
  p[1].y -= 0.75f;
  p[0].y -= 2.25f;
  // Ten cars use 15 points, indexes 0 to 14, while the last pathIndex the walk sets is 12.
  const int n = cars + 5;
  return n < GRIDWALK_POINTS ? n : GRIDWALK_POINTS;
}

// Returns 0 with a camera in place, or 1 with camera null when there are too few points or the
// path refuses them.
int GridWalk::CreateCamera() {
  delete camera;
  camera = nullptr;
  Vector3 points[GRIDWALK_POINTS];
  const int n = BuildPath(points, Cars());
  if (n < MOVEMENT_PATH_MIN) return 1;
  camera = new TrackingCam;
  if (camera->path.SetPoints(points, n) != 0) {
    delete camera;
    camera = nullptr;
    return 1;
  }
  camera->name.Assign("GRIDWALK_CAM");
  camera->flags1 = 0;
  camera->baseFov[0] = camera->fov[0] = targetFov;
  camera->baseFov[1] = camera->fov[1] = 62.5f;
  camera->position = camera->path.Evaluate(0.0f);
  camera->movementRate = maxRate;
  camera->trackingRate = 2.0f;
  camera->lodMultiplier = 1.25f;
  camera->SetVelocity(Vector3{0, 0, 0});
  camera->Reset();
  // Uses up firstFrame, so the view direction has settled before the first frame is shown.
  MoveCamera(false);
  return 0;
}

int GridWalk::Start() {
  Reset();
  sound.EnableMusic();
  sound.FadeMusicIn(2.0f);
  // On failure started stays false, so the next Update would try to start again.
  if (CreateCamera() != 0) return 1;
  camMan.SetCameraMode(CAMMODE_TRACKSIDE, true);
  started = true;
  return 0;
}

// The rate falls in proportion to the distance left before the target point. With lengths 6 and 10
// around the segment and the camera at 7, it is 3/4 of 3.25, about 2.44. Point 0 has no segment
// before it and gives 0.
float GridWalk::DesiredRate() const {
  if (!camera || !camera->path.HasPath()) return 0.0f;
  const MovementPath &path = camera->path;
  const int last = path.count - 1;
  const int ti = pathIndex < 0 ? 0 : (pathIndex > last ? last : pathIndex);
  const int pi = ti > 0 ? ti - 1 : 0;
  const float target = path.points[ti].length, previous = path.points[pi].length;
  const float span = target - previous;
  if (!(span > 0.0f)) return 0.0f;
  return (target - path.parameter) / span * maxRate;
}

void GridWalk::MoveCamera(bool moving) {
  if (!camera || !camera->path.HasPath()) return;
  MovementPath &path = camera->path;
  const float dt = float(frameClocks.gameFrameTime);
  const float desired = DesiredRate();
  const int cars = Cars();
  Vector3 focus, refAngles{0, 0, 0};
  // While a row is being shown the camera looks at the path point after its target. Before the
  // first row, and again in state 5, it looks at point 4 near the start of the path.
  if (row >= 0 && targetSlot < cars && state != 5) {
    const int next = pathIndex + 1 < path.count ? pathIndex + 1 : path.count - 1;
    focus = Negated(path.points[next].p);
    Vector3 spot;
    aiDatabase.GetGridSpot(row, spot, refAngles);
    if (camera->fov[0] < targetFov) {
      camera->fov[0] += 20.0f * dt;
      if (camera->fov[0] > targetFov) camera->fov[0] = targetFov;
    }
  } else if (path.count > 4) {
    focus = Negated(path.points[4].p);
  } else {
    aiDatabase.GetGridSpot(0, focus, refAngles);
  }
  camera->position = path.Evaluate(path.parameter);
  const Vector3 zero{0, 0, 0};
  if (firstFrame) {
    const float rate = camera->movementRate;
    // The huge time step lets the tracking settle at once on the focus. The movement rate is zero
    // meanwhile, because 1000 s of travel would carry the camera off along the path.
    camera->movementRate = 0.0f;
    camera->Update(focus, refAngles, zero, 1000.0f, 1000.0f);
    camera->movementRate = rate;
    firstFrame = false;
  }
  if (moving) {
    float r = camera->movementRate;
    // The rate rises by 1 per second and falls by 1.5 per second without passing the desired
    // value: in a 0.02 s frame, 2.0 becomes 2.02 or 1.97. The clamp matters because DesiredRate
    // exceeds maxRate when the camera is still behind the target's segment.
    if (r < desired) {
      r += dt;
      if (r > desired) r = desired;
    } else if (r > desired) {
      r -= 1.5f * dt;
      if (r < desired) r = desired;
    }
    camera->movementRate = r < 0.0f ? 0.0f : (r > maxRate ? maxRate : r);
  }
  camera->Update(focus, refAngles, zero, CamRealSeconds(), moving ? dt : 0.0f);
}

void GridWalk::CameraPart(bool moving) {
  if (!camera || !camera->path.HasPath()) return;
  const MovementPath &path = camera->path;
  const int index = pathIndex < path.count ? pathIndex : path.count - 1;
  // The camera moves only until it reaches the target point's length. With pathIndex 0 that holds
  // it at the start until state 2 raises the index; the view below is still written on each call.
  if (path.parameter < path.points[index].length) MoveCamera(moving);
  camMan.overrideCamera = camera;
  camMan.skipUpdate = true;
  if (View *view = camMan.GetActiveView()) {
    view->SetPositionOrientation(camera->position.x, camera->position.y, camera->position.z, camera->angles.x,
                                 camera->angles.y, camera->angles.z);
    view->SetFieldOfView(camera->fov[0] * kFovDegrees, camera->fov[1] * kFovDegrees, 0);
    view->SetClipPlanes(0.5f, 1500.0f);
    view->SetLodScale(camera->lodMultiplier);
  }
}

int GridWalk::Update() {
  if (!started) {
    const int result = Start();
    CameraPart(false);
    return result;
  }
  const float dt = float(frameClocks.gameFrameTime);
  // Taken before the switch, so a frame that changes the state still moves by the old one.
  const bool moving = state != 0 && state != 1;
  int result = 0;
  const int cars = Cars();
  switch (state) {
    case 0:
      camMan.SetCameraMode(CAMMODE_TRACKSIDE, true);
      tvOverlayMan.ShowOverlay(2, 1);
      state = 1;
      timer = 1.0f;
      break;
    // Holds the camera still for one second after the first overlay appears.
    case 1:
      if (timer > 0.0f) {
        timer -= dt;
      } else {
        state = 2;
        timer = 2.0f;
      }
      break;
    case 2:
      pathIndex = 1;
      state = 4;
      tvOverlayMan.ShowOverlay(0, 1);
      break;
    case 5:
      if (timer > 0.0f)
        timer -= dt;
      else
        result = 1;
      break;
    default:
      // Each row lasts two seconds, and state 4 arrives here too. Ten cars take rows 0 to 9 with
      // pathIndex 2 to 11, about 20 s in all.
      if (rowTimer > 0.0f) {
        rowTimer -= dt;
        break;
      }
      ++row;
      rowTimer = 2.0f;
      pathIndex = row + 2;
      if (row >= cars) {
        state = 5;
        // Row is put back to the last car, since it has just run past the end. The three seconds
        // in state 5 let the camera roll on to its final point.
        row = cars - 1;
        timer = 3.0f;
      } else {
        // Positions count from 1 and rows from 0, hence row + 1. If no car holds the position,
        // slot 0 stays the target.
        targetSlot = 0;
        for (int i = 0; i < dynMan.usedCount && i < 16; ++i)
          if (dynMan.order[i] && dynMan.order[i]->scoring.position == row + 1) targetSlot = i;
        // The starting-grid overlay steps to its next pair.
        ++overlayAdvances;
        tvOverlayMan.AdvanceOverlay();
      }
      break;
  }
  // Runs after the switch so that a pathIndex chosen in this frame already steers the camera.
  CameraPart(moving);
  return result;
}

void GridWalk::Finish() {
  // Makes repeated calls harmless until Reset clears the flag.
  if (finished) return;
  camMan.SelectStartView();
  tvOverlayMan.ShowOverlay(-1, 0);
  tvOverlayMan.ShowOverlay(1, 1);
  const int music =
      playerFile.arcadeMode.value == 1 ? playerFile.musicOnTrackArcade.value : playerFile.musicOnTrackSim.value;
  // A setting of 1 for the current mode, arcade or simulation, leaves the music playing; any other
  // value fades it out and is recorded in musicFadedOut.
  if (music != 1) {
    sound.FadeMusicOut(2.0f);
    sound.UpdateMusic(-1.0f);
    musicFadedOut = true;
  }
  finished = true;
}

}  // namespace ktrn

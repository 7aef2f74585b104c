/*
 * Keeps the cameras attached to the viewed car and turns the chosen one into the main view's pose
 * every frame. Load finds the view and builds the cameras; after that subView, which CameraOf maps
 * to a camera, steers everything. SetSubMode and SetCurrent change it together with the car's
 * graphics mode and the mirror. Update handles input through PreUpdate, moves the camera, writes
 * its pose and clip planes to the view and places the mirror view. Two pre-render callbacks switch
 * shadows and the car's own pieces between main view and mirror, each setting what the other
 * changed.
 */
#include "presentation/localcamset.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/datafile.h"
#include "engine/keyreader.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/scene/view.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gui/options.h"
#include "gui/tvoverlayman.h"
#include "input/hwinput.h"
#include "presentation/camman.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/slot.h"

namespace ktrn {

// Progress of the pit-side swing: 0 just selected, 1 after one Update, 2 once the sideways push
// was given.
int pitSideSwingState = 0;
// Starting angles for sub views 7 and 8, one row each, copied into the camera when it is selected.
float pitSideAngles[2][3] = {{0, 0, 0}, {0, 0, 0}};

static const uint32_t kMirrorClear = 0xff333333u;

LocalCamSet::LocalCamSet()
    : mirrorView(nullptr), mirrorTexture(nullptr), nose(nullptr), cockpit(nullptr), tvCockpit(nullptr),
      chase(nullptr), further(nullptr), furtherCount(0), furtherIndex(0), builtIn{nullptr, nullptr, nullptr, nullptr},
      subView(SUBVIEW_NONE), rearLook(0), headPitch(0), headYaw(0), headRoll(0), cockpitVariant(2) {}

// Only the cameras are owned. The views and the mirror texture were looked up elsewhere and are
// not deleted.
LocalCamSet::~LocalCamSet() {
  delete nose;
  delete cockpit;
  delete tvCockpit;
  delete chase;
  delete[] further;
  for (LocalCam *c : builtIn) delete c;
}

// Maps a cockpit variant to what is drawn of the car; variant 2 shows the whole exterior when
// shadows are wanted in the TV cockpit.
int LocalCamSet::VariantViewMode(int variant) {
  if (variant == 0) return VIEW_HIDDEN;
  if (variant == 1) return VIEW_COCKPIT;
  return playerFile.shadowsInTVCockpit.value != 0 ? VIEW_EXTERIOR : VIEW_COCKPIT_SHELL;
}

// Null is a normal result, before loading or for an unknown number, so callers check it.
LocalCam *LocalCamSet::CameraOf(int sub) {
  switch (sub) {
    case 0: return nose;
    case 1: return cockpit;
    case 2: return tvCockpit;
    case 3: return chase;
    // The count check also keeps the spare camera from CreateDefaults out of reach, as
    // furtherCount is still 0 then.
    case 4: return further && furtherIndex >= 0 && furtherIndex < furtherCount ? &further[furtherIndex] : nullptr;
    case 5: case 6: case 7: case 8: return builtIn[sub - 5];
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- files

void LocalCamSet::MakeBuiltInViews() {
  struct Def {
    const char *name;
    float nearClip;
    float rate[3], posOffset[3], oriOffset[3], limits[2], radius;
  };
  // The order is fixed: CameraOf reads entry sub - 5, and SetSubMode and Update treat sub views 7
  // and 8 as the pit-side pair.
  static const Def defs[4] = {
      {"2SEATER", 0.25f, {360, 360, 360}, {-0.000011f, 0.081772f, 0.394869f}, {-0.2f, 0, 0.000073f}, {0, 0}, 0},
      {"3SEATER", 0.2f, {360, 360, 360}, {-0.264906f, -0.003081f, 0.422003f}, {-0.082472f, -0.056764f, 0.000072f}, {0, 0}, 0},
      {"LEFT_OF_PITS", 0.2f, {2.0f, 0.4f, 2.0f}, {0, 0, 0}, {-0.542549f, 0.558251f, 0.009575f}, {0, 10}, 5},
      {"RIGHT_OF_PITS", 0.2f, {2.0f, 0.4f, 2.0f}, {0, 0, 0}, {-0.578722f, -0.569233f, -0.007931f}, {0, 10}, 5},
  };
  for (int i = 0; i < 4; ++i) {
    // Allows repeated calls, but pointers to the earlier built-in cameras become invalid.
    delete builtIn[i];
    LocalCam *c = new LocalCam;
    const Def &d = defs[i];
    c->name.Assign(d.name);
    c->clear = true;
    c->nearClip = d.nearClip;
    c->farClip = 500.0f;
    memcpy(c->orientationRate, d.rate, sizeof d.rate);
    memcpy(c->positionOffset, d.posOffset, sizeof d.posOffset);
    memcpy(c->orientationOffset, d.oriOffset, sizeof d.oriOffset);
    memcpy(c->radiusLimits, d.limits, sizeof d.limits);
    c->radius = d.radius;
    builtIn[i] = c;
  }
}

// If the file cannot be opened, the present cameras stay as they are. Otherwise all of them are
// replaced after the whole file has been read.
void LocalCamSet::ReadFile(const char *path, bool *opened) {
  *opened = false;
  DataFile file;
  if (!path || !file.OpenRead(path, 1)) return;
  *opened = true;
  static const char *const named[4] = {"NOSECAM", "COCKPIT", "TVCOCKPIT", "SWINGMAN"};
  // A named camera the file does not mention ends up with default values under its name rather
  // than keeping its old ones.
  LocalCam temps[4];
  for (int i = 0; i < 4; ++i) temps[i].name.Assign(named[i]);
  std::vector<LocalCam> extra;
  KeyReader kr;
  char name[64];
  for (;;) {
    const int r = kr.ReadLine(file);
    if (r == 0) break;
    if (r < 0) continue;
    if (kr.ParseLine() != KEYLINE_DATA) continue;
    if (!ReadCamHeader(kr, "LOCALCAM", name, sizeof name)) continue;
    int which = -1;
    for (int i = 0; i < 4; ++i)
      if (strcmp(name, named[i]) == 0) which = i;
    if (which >= 0) {
      temps[which].Read(file, name);
    } else if (extra.size() < size_t(CAR_VIEWS_FURTHER_MAX)) {
      extra.emplace_back();
      extra.back().Read(file, name);
    } else {
      // Beyond the limit a block is still read, into a throwaway camera, so that the search for
      // the next header resumes after it.
      LocalCam skipped;
      skipped.Read(file, name);
    }
  }
  file.Close();
  LocalCam **slots[4] = {&nose, &cockpit, &tvCockpit, &chase};
  for (int i = 0; i < 4; ++i) {
    // The old objects go away here, so camera pointers taken before a reload must not be used
    // afterwards.
    delete *slots[i];
    *slots[i] = new LocalCam(temps[i]);
  }
  delete[] further;
  further = nullptr;
  furtherCount = int(extra.size());
  furtherIndex = 0;
  if (furtherCount > 0) {
    further = new LocalCam[furtherCount];
    for (int i = 0; i < furtherCount; ++i) further[i] = extra[size_t(i)];
  }
}

// Returns 1 without a main view or a readable file. In the second case the view is already set and
// active, while the cameras are unchanged.
int LocalCamSet::Load(const char *path) {
  View *main = vidMan.scene ? vidMan.scene->FindView("MAINVIEW", nullptr) : nullptr;
  if (!main) return 1;
  main->SetActive(true);
  view = main;
  // The chase camera's keypad keys report a press in every frame while held.
  static const int keys[6] = {71, 72, 73, 75, 77, 80};
  for (int k : keys) hwInput.keyboard.usage[k] = 2;
  bool opened;
  ReadFile(path, &opened);
  if (!opened) return 1;
  // The built-in views must exist before the draw distance is applied below, or they would keep
  // their own far plane of 500.
  MakeBuiltInViews();
  if (View *mv = camMan.mainView) {
    float nearClip, farClip;
    mv->GetClipPlanes(&nearClip, &farClip);
    // Setting 1 leaves the distance alone: a far plane of 1000 becomes 750, 1000, 1250 or 1500 for
    // settings 0 to 3. The result goes into the cameras, because Update writes each camera's
    // planes to the view.
    switch (playerFile.trackDrawDistance.value) {
      case 0: farClip -= 250.0f; break;
      case 2: farClip += 250.0f; break;
      case 3: farClip += 500.0f; break;
      default: break;
    }
    LocalCam *all[8] = {nose, cockpit, tvCockpit, chase, builtIn[0], builtIn[1], builtIn[2], builtIn[3]};
    for (LocalCam *c : all)
      if (c) c->farClip = farClip;
    for (int i = 0; i < furtherCount; ++i) further[i].farClip = farClip;
  }
  return 0;
}

void LocalCamSet::CreateDefaults() {
  static const char *const named[4] = {"NOSECAM", "COCKPIT", "TVCOCKPIT", "SWINGMAN"};
  LocalCam **slots[4] = {&nose, &cockpit, &tvCockpit, &chase};
  for (int i = 0; i < 4; ++i) {
    // Cameras that are already there are kept, so this can follow a partly successful setup.
    if (*slots[i]) continue;
    LocalCam *c = new LocalCam;
    c->name.Assign(named[i]);
    c->orientationRate[0] = c->orientationRate[1] = c->orientationRate[2] = 360.0f;
    *slots[i] = c;
  }
  // One default camera stands behind the array, which still counts none.
  if (!further) further = new LocalCam[1];
}

// The built-in views are not written, since they come from the table in MakeBuiltInViews. Returns
// 1 if the file cannot be opened or no camera was written.
int LocalCamSet::Save(const char *path, bool create) {
  DataFile file;
  if (!OpenCamFileForWrite(file, path, create)) return 1;
  int written = 0;
  LocalCam *named[4] = {nose, cockpit, tvCockpit, chase};
  for (LocalCam *c : named)
    if (c) {
      c->Write(file, 0);
      ++written;
    }
  for (int i = 0; i < furtherCount; ++i) {
    further[i].Write(file, 0);
    ++written;
  }
  file.Close();
  return written > 0 ? 0 : 1;
}

// ---------------------------------------------------------------- choosing a camera

BaseCam *LocalCamSet::GetCurrent() { return CameraOf(subView); }

void LocalCamSet::ResetCurrent() {
  if (LocalCam *c = CameraOf(subView)) c->Reset();
}

// Ignores case, unlike the matching in ReadFile. With equal names the four named cameras win, then
// the built-in ones, then the further ones.
BaseCam *LocalCamSet::FindByName(const char *name) {
  if (!name) return nullptr;
  LocalCam *named[8] = {nose, cockpit, tvCockpit, chase, builtIn[0], builtIn[1], builtIn[2], builtIn[3]};
  for (LocalCam *c : named)
    if (c && CompareNoCase(c->Name(), name) == 0) return c;
  for (int i = 0; i < furtherCount; ++i)
    if (CompareNoCase(further[i].Name(), name) == 0) return &further[i];
  return nullptr;
}

// Compares addresses only and never reads through the pointer.
bool LocalCamSet::Owns(const BaseCam *camera) {
  if (!camera) return false;
  const LocalCam *named[8] = {nose, cockpit, tvCockpit, chase, builtIn[0], builtIn[1], builtIn[2], builtIn[3]};
  for (const LocalCam *c : named)
    if (c == camera) return true;
  for (int i = 0; i < furtherCount; ++i)
    if (&further[i] == camera) return true;
  return false;
}

void LocalCamSet::SetViewedGraphicsMode(int viewMode) {
  if (Slot *s = CamViewedSlot()) s->vehicle.graphics.SetViewMode(viewMode, true);
}

// A view that is switched off no longer draws into the texture, so it is filled with plain grey
// instead of keeping the last picture.
void LocalCamSet::MirrorOff() {
  if (mirrorView) mirrorView->SetActive(false);
  if (mirrorTexture) mirrorTexture->FillRect(0, 0, 1, 1, kMirrorClear);
}

// Reads subView, so callers set that first. With the textured mirror only sub view 1 has it
// switched on; the screen strip serves all cockpit views.
void LocalCamSet::ApplyCockpitMirror() {
  if (playerFile.arcadeMode.value || playerFile.virtualMirrors.value || subView == 1)
    EnableMirror(playerFile.rearview.value != 0);
  else
    MirrorOff();
}

void LocalCamSet::ApplyFov(int sub) {
  LocalCam *c = CameraOf(sub);
  if (!c || !view) return;
  view->SetFieldOfView(c->fov[0] * CAM_DEGREES, c->fov[1] * CAM_DEGREES, 0);
  subView = sub;
}

// Values 0 to 2 form one cockpit group. With direct the exact variant is taken; otherwise
// direction steps through the group. A negative value does nothing.
void LocalCamSet::SetSubMode(int wanted, int direction, bool direct) {
  // In the pit lane the chase camera gives way to the cockpit group: a direct request gets variant
  // 2, any other keeps the last variant, since the direction is now 0.
  if (!playerFile.allowSwingmanInPitlane.value && wanted == 3 && CamViewedInPitLane() && !CamViewingReplay()) {
    wanted = 2;
    direction = 0;
  }
  // Out of range: the camera stays and only its field of view is applied again.
  if (wanted > SUBVIEW_LAST) {
    ApplyFov(subView);
    return;
  }
  if (wanted >= 0 && wanted <= 2) {
    if (direct) {
      cockpitVariant = wanted;
    } else {
      const int s = direction == 0 ? 0 : direction > 0 ? 1 : -1;
      // Steps only when a cockpit view is already showing; coming from outside returns to the
      // variant used last. Stepping forward from 2 wraps to 0.
      if (subView >= 0 && subView <= 2) {
        cockpitVariant += s;
        if (cockpitVariant > 2) cockpitVariant = 0;
        else if (cockpitVariant < 0) cockpitVariant = 2;
      }
      // Another car's cockpit is never shown, its TV cockpit only with shadows there.
      if (playerFile.settingsType.value != GAMETYPE_DRIVINGSCHOOL && !CamViewedIsPlayer()) {
        // Stepping forward from 0 reaches 1, which becomes 2 with shadows and 0 without. The next
        // line catches a 2 reached by wrapping backwards.
        if (cockpitVariant == 1) cockpitVariant = (s > 0 && playerFile.shadowsInTVCockpit.value) ? 2 : 0;
        if (cockpitVariant == 2 && playerFile.shadowsInTVCockpit.value == 0) cockpitVariant = 0;
      }
    }
    subView = cockpitVariant;
    SetViewedGraphicsMode(VariantViewMode(cockpitVariant));
    ApplyCockpitMirror();
    ApplyFov(subView);
    return;
  }
  if (wanted == 3) {
    subView = 3;
    SetViewedGraphicsMode(VIEW_EXTERIOR);
    MirrorOff();
    ApplyFov(subView);
    return;
  }
  if (wanted == 4) {
    // Asking again while already here moves to the next camera, wrapping at both ends; arriving
    // from another view shows the one used last. Without further cameras the sub view does not
    // change.
    if (subView == 4 && direction != 0) {
      if (furtherCount > 0) {
        furtherIndex += direction == 1 ? 1 : -1;
        if (furtherIndex >= furtherCount) furtherIndex = 0;
        else if (furtherIndex < 0) furtherIndex = furtherCount - 1;
      }
    } else if (furtherCount > 0) {
      subView = 4;
      SetViewedGraphicsMode(VIEW_EXTERIOR);
    }
    MirrorOff();
    ApplyFov(subView);
    return;
  }
  if (wanted >= 5) {
    subView = wanted;
    if (wanted == 7 || wanted == 8) {
      if (LocalCam *c = builtIn[wanted - 5]) {
        // Angles and swing state are set before Reset, so each selection starts the swing anew.
        memcpy(c->currentAngles, pitSideAngles[wanted - 7], sizeof c->currentAngles);
        pitSideSwingState = 0;
        c->Reset();
      }
    }
    SetViewedGraphicsMode(VIEW_EXTERIOR);
    MirrorOff();
    ApplyFov(subView);
  }
}

// Takes one of this set's own cameras and returns false for a stranger or null. A chase request
// may still be redirected by SetSubMode in the pit lane, and the result is true all the same.
bool LocalCamSet::SetCurrent(BaseCam *camera, bool reset) {
  if (!camera) return false;
  if (camera == nose) {
    cockpitVariant = 0;
    subView = 0;
    SetViewedGraphicsMode(VIEW_HIDDEN);
    ApplyCockpitMirror();
    ApplyFov(0);
  } else if (camera == cockpit) {
    SetSubMode(1, 1, true);
  } else if (camera == tvCockpit) {
    SetSubMode(2, 1, true);
  } else if (camera == chase) {
    SetSubMode(3, 1, true);
  } else {
    int found = -1;
    for (int i = 0; i < 4; ++i)
      if (camera == builtIn[i]) found = i;
    if (found >= 0) {
      SetSubMode(5 + found, 1, true);
    } else {
      int index = -1;
      for (int i = 0; i < furtherCount; ++i)
        if (camera == &further[i]) index = i;
      if (index < 0) return false;
      // Only the index and sub view are set here; the next Update brings the view in line with the
      // camera.
      furtherIndex = index;
      subView = 4;
    }
  }
  if (reset) ResetCurrent();
  return true;
}

void LocalCamSet::AdjustCurrent(int radiusDir, int pitchDir, int yawDir) {
  LocalCam *c = CameraOf(subView);
  if (!c) return;
  const float t = CamRealSeconds();
  if (radiusDir != 0) c->SetRadius(c->radius + (radiusDir > 0 ? 6.0f : -6.0f) * t);
  if (pitchDir != 0) c->RotatePitch(pitchDir > 0, 0, t);
  if (yawDir != 0) c->RotateYaw(yawDir < 0, 1, t);
}

void LocalCamSet::ResetChaseOffset() {
  if (!chase) return;
  // The pitch must stay within the -2.95 to -0.05 that Update enforces.
  chase->orientationOffset[0] = -0.2f;
  chase->orientationOffset[1] = 0.0f;
  chase->orientationOffset[2] = 0.0f;
}

// ---------------------------------------------------------------- the frame

void LocalCamSet::PreUpdate() {
  // Runs before the camera moves, so that this frame's rear look, head angles and chase keys
  // already count.
  const ControlRecord *ctl = hwInput.controls;
  int look = ctl[CONTROL_LOOK_BEHIND].value ? 1 : 0;
  if (playerFile.alternateRearlookActivation.value && ctl[CONTROL_LOOK_LEFT].value && ctl[CONTROL_LOOK_RIGHT].value)
    look = 1;
  // The two extra seat views do not look back.
  if (subView == 5 || subView == 6) look = 0;
  Slot *viewed = CamViewedSlot();
  // Acts only on the change, so the camera is not reset in every frame the control is held.
  if (look != rearLook) {
    rearLook = look;
    ResetCurrent();
    if (viewed) {
      VehGraphics &g = viewed->vehicle.graphics;
      if (g.viewMode == VIEW_COCKPIT || g.viewMode == VIEW_COCKPIT_SHELL || (g.viewMode == VIEW_EXTERIOR && subView == 2)) {
        if (look) {
          // Looking back from inside: the car itself would fill the picture, and its shadow
          // would still darken the road behind.
          if (Instance *root = g.root.instance) {
            root->SetVisibility(0, 0, 1);
            root->SetShadowEnabled(false, true);
          }
        } else {
          // Setting the same mode again brings back the body and shadow that looking back had
          // hidden.
          g.SetViewMode(g.viewMode, true);
        }
      }
    }
  }

  const float t = CamRealSeconds();
  // Outside the cockpit views the targets stay 0, so a turned head swings back to the middle
  // instead of keeping its angle.
  float targetPitch = 0.0f, targetYaw = 0.0f, targetRoll = 0.0f;
  if (subView >= 0 && subView <= 2) {
    const float s = viewed ? viewed->vehicle.graphics.steering : 0.0f;
    targetPitch = (ctl[CONTROL_LOOK_UP].analog - ctl[CONTROL_LOOK_DOWN].analog) * playerFile.lookUpDownAngle.value;
    // Steering and glance add up: an apex setting of 10 at steering 0.5 plus a full right glance
    // of 45 gives 50.
    targetYaw = playerFile.lookToApex.value * s +
                playerFile.glanceAngle.value * (ctl[CONTROL_LOOK_RIGHT].analog - ctl[CONTROL_LOOK_LEFT].analog);
    targetRoll = playerFile.leanaheadAngle.value * s +
                 playerFile.lookRollAngle.value * (ctl[CONTROL_LOOK_ROLL_RIGHT].analog - ctl[CONTROL_LOOK_ROLL_LEFT].analog);
  }
  // The glance rate limits all three angles. Landing on the target within the last step prevents
  // jitter around it.
  const float maxStep = t * playerFile.glanceRate.value;
  auto approach = [maxStep](float &v, float target) {
    const float d = target - v;
    if (fabsf(d) <= maxStep) v = target;
    else v += d > 0.0f ? maxStep : -maxStep;
  };
  approach(headPitch, targetPitch);
  approach(headYaw, targetYaw);
  approach(headRoll, targetRoll);

  if (subView == 3 && chase) {
    const HWKeyboard &kb = hwInput.keyboard;
    // Each key pair takes its direction from one of its keys. With both keys queued, both events
    // therefore turn the same way.
    const bool down2 = CamKeyQueued(80), down6 = CamKeyQueued(77), down7 = CamKeyQueued(71);
    for (int i = 0; i < kb.eventCount; ++i) {
      switch (kb.events[i]) {
        case 72: case 80: chase->RotatePitch(down2, 0, t); break;
        case 75: case 77: chase->RotateYaw(!down6, 1, t); break;
        case 71: case 73: chase->ChangeRadius(down7, 1, t); break;
        case 76: ResetChaseOffset(); break;
        default: break;
      }
    }
  }

  // The same condition as in ApplyCockpitMirror, so the toggle works only where a mirror can be
  // shown.
  if (subView >= 0 && subView <= 2 && (playerFile.arcadeMode.value || playerFile.virtualMirrors.value || subView == 1)) {
    if (ctl[CONTROL_TOGGLE_MIRROR].value && !CamKeyQueued(29) && !CamMonitorShown() && mirrorView) {
      playerFile.rearview.Set(playerFile.rearview.value ? 0 : 1);
      if (playerFile.rearview.value) mirrorView->SetActive(true);
      else MirrorOff();
    }
  }
}

void LocalCamSet::Update() {
  if (!view) return;
  if (vidMan.scene) vidMan.scene->SetCameraKind(SCENE_CAR_CAMERA);
  PreUpdate();
  if (subView < 0 || subView > SUBVIEW_LAST) return;
  Slot *viewed = CamViewedSlot();
  // Without a viewed car the camera follows a resting point at the origin.
  Vector3 refPos{0, 0, 0}, refAng{0, 0, 0}, vel{0, 0, 0};
  if (viewed) {
    VehGraphics &g = viewed->vehicle.graphics;
    // The cockpit camera starts from the driver's eye; the others follow the car's common target
    // point.
    if (subView == 1) g.GetCockpitEyePose(Vector3{0, 0, 0}, refPos, refAng);
    else g.GetCameraTarget(refPos, refAng);
    vel = viewed->vehicle.velocity;
  }
  // Further and built-in cameras leave the panel as it was.
  if (subView <= 3 && (subView != 1 || playerFile.allowHUDInCockpit.value)) tvOverlayMan.EnableHudPanel(true);
  LocalCam *cam = CameraOf(subView);
  if (!cam) return;

  if (subView == 3) {
    float pitch = cam->orientationOffset[0], radius = cam->radius;
    // Limits the chase camera whether its values came from keys or from the file. Reset runs only
    // after a correction, so it does not disturb normal following.
    const float limitedPitch = pitch < -2.95f ? -2.95f : pitch > -0.05f ? -0.05f : pitch;
    const float limitedRadius = radius < 3.5f ? 3.5f : radius > 10.0f ? 10.0f : radius;
    if (limitedPitch != pitch || limitedRadius != radius) {
      cam->orientationOffset[0] = limitedPitch;
      cam->SetRadius(limitedRadius);
      cam->Reset();
    }
  }
  if (subView == 7 || subView == 8) {
    // The first Update after selection only arms the swing; the second pushes the angle by 2, in
    // opposite directions for the two sides, and the camera then moves from there undisturbed.
    if (pitSideSwingState == 0) {
      pitSideSwingState = 1;
    } else if (pitSideSwingState == 1) {
      cam->currentAngles[1] += subView == 7 ? 2.0f : -2.0f;
      pitSideSwingState = 2;
    }
  }
  // Half a turn about the vertical. Pitch and roll change sign because a nose-down car tilts the
  // backward view up.
  if (rearLook) refAng = Vector3{-refAng.x, refAng.y + CAM_PI, -refAng.z};
  cam->Update(refPos, refAng, vel, CamRealSeconds(), CamStepSeconds());

  // The yaw is mirrored for the matrix and mirrored back before the view gets it; the step is its
  // own inverse: 0.3 becomes 2.84 and then 0.3 again.
  Vector3 a{cam->angles.x, CAM_PI - cam->angles.y, cam->angles.z};
  Matrix3 m;
  EulerToMatrix(a, m);
  // Turns do not commute, so the order yaw, pitch, roll is part of the result. The view's angles
  // are taken from a afterwards.
  if (headYaw != 0.0f) m.RotateY(headYaw, a);
  if (headPitch != 0.0f) m.RotateX(headPitch, a);
  if (headRoll != 0.0f) m.RotateZ(headRoll, a);
  if (subView == 1 || subView == 3) {
    if (camMan.freeLookYaw != 0.0f) m.RotateY(camMan.freeLookYaw, a);
    if (camMan.freeLookPitch != 0.0f) m.RotateX(camMan.freeLookPitch, a);
  }
  a.y = CAM_PI - a.y;
  view->SetPositionOrientation(cam->position.x, cam->position.y, cam->position.z, a.x, a.y, a.z);
  // Applied every frame with the player's multiplier, so the plain angles set by ApplyFov last
  // only until the next Update.
  view->SetFieldOfView(0.0f, playerFile.fovMultiplier.value * cam->fov[1] * CAM_DEGREES, 0);
  view->SetClipPlanes(cam->nearClip, cam->farClip);
  view->SetLodScale(cam->lodMultiplier);
  PlaceMirrorView();
}

void LocalCamSet::PlaceMirrorView() {
  // The main view's first child is the mirror: it looks from where the viewed car's graphics put
  // the mirror, with the angles they report (given as the camera's, negated for the view).
  if (!view || !view->children.head) return;
  View *child = static_cast<View *>(view->children.head->item);
  Slot *viewed = CamViewedSlot();
  if (!child || !viewed) return;
  Vector3 position{0, 0, 0}, angles{0, 0, 0};
  float width = 0.0f, height = 0.0f;
  viewed->vehicle.graphics.GetRearviewCamera(position, angles, width, height);
  child->SetPositionOrientation(-position.x, -position.y, -position.z, -angles.x, -angles.y, -angles.z);
  child->SetFieldOfView(width, height, 0);
}

// ---------------------------------------------------------------- the mirror

MirrorStrip MirrorStripPlace(bool letterboxed) {
  // The letterboxed strip starts at 0.185, just under the top bar, which ends at 0.18 of the
  // screen height.
  return letterboxed ? MirrorStrip{0.35f, 0.185f, 0.3f, 0.1f} : MirrorStrip{0.35f, 0.02f, 0.3f, 0.12f};
}

bool MirrorStripShown() {
  return (playerFile.arcadeMode.value || playerFile.virtualMirrors.value) && playerFile.rearview.value != 0;
}

// Sets up one of two mirrors: a strip drawn straight onto the screen, without a texture, or a view
// rendered into the cockpit's mirror texture. The return value is 0 on every path, so mirrorView
// tells whether there is one.
int LocalCamSet::CreateMirror() {
  Scene *scene = vidMan.scene;
  if (playerFile.arcadeMode.value || playerFile.virtualMirrors.value) {
    mirrorTexture = nullptr;
    mirrorView = scene ? scene->FindView("REARVIEW", nullptr) : nullptr;
    if (mirrorView) {
      // The callback keeps this pointer, so the set must live as long as the view may render.
      if (view) view->SetPreRenderCallback(MainViewPreRender, this);
      mirrorView->SetRenderTarget(nullptr, 0, 0);
      const MirrorStrip strip = MirrorStripPlace(playerFile.letterboxMode.value != 0);
      mirrorView->SetViewport(strip.x, strip.y, strip.w, strip.h, VIEWPORT_FRACTIONS);
      mirrorView->SetMirrored(true);
      ConfigureMirrorView();
      // ConfigureMirrorView has just switched the view according to the rearview setting. It is
      // turned off again here and left to EnableMirror.
      mirrorView->SetActive(false);
    }
    // Nothing renders into the cockpit's mirror in this mode, so it gets a plain fill.
    if (Texture *tex = FindTexture("MIRROR.BMP", 1)) tex->FillRect(0, 0, 1, 1, kMirrorClear);
    return 0;
  }
  mirrorTexture = nullptr;
  Texture *tex = FindTexture("MIRROR.BMP", 1);
  if (!tex) return 0;
  View *mv = (tex->flags & SURFACE_RENDER_TARGET) && scene ? scene->FindView("REARVIEW", nullptr) : nullptr;
  if (!(tex->flags & SURFACE_RENDER_TARGET)) {
    mirrorView = nullptr;
    if (game.phase != PHASE_RUN) TRACE(1, "Error: INVALID MIRROR DETECTED");
    return 0;
  }
  mirrorView = mv;
  if (mirrorView) {
    mirrorTexture = tex;
    mirrorView->SetRenderTarget(tex, tex->width, tex->height);
    if (view) view->SetPreRenderCallback(MainViewPreRender, this);
    ConfigureMirrorView();
  }
  tex->FillRect(0, 0, 1, 1, kMirrorClear);
  return 0;
}

// The mirror is created on first use; switching off one that was never made does nothing.
void LocalCamSet::EnableMirror(bool on) {
  if (!mirrorView && on) CreateMirror();
  if (!mirrorView) return;
  // While the monitor is shown the strip stays off, even when on is requested.
  if (CamMonitorShown() && playerFile.virtualMirrors.value) {
    mirrorView->SetActive(false);
    if (!on && mirrorTexture) mirrorTexture->FillRect(0, 0, 1, 1, kMirrorClear);
    return;
  }
  if (on) mirrorView->SetActive(true);
  else MirrorOff();
}

void LocalCamSet::ConfigureMirrorView() {
  if (!mirrorView) return;
  mirrorView->SetFieldOfView(playerFile.rearviewWidth.value * CAM_DEGREES,
                             playerFile.rearviewHeight.value * CAM_DEGREES, 0);
  mirrorView->SetActive(playerFile.rearview.value != 0);
  mirrorView->SetPreRenderCallback(MirrorPreRender, this);
  static const float farClips[4] = {250.0f, 500.0f, 750.0f, 1000.0f};
  static const float lods[4] = {0.3f, 0.4f, 0.5f, 0.6f};
  int d = playerFile.trackDrawDistance.value;
  // An unknown draw distance counts as 1: far plane 500, detail scale 0.4.
  if (d < 0 || d > 3) d = 1;
  mirrorView->SetClipPlanes(0.5f, farClips[d]);
  mirrorView->SetLodScale(lods[d]);
  mirrorView->SetParticlesVisible(playerFile.rearviewParticles.value != 0);
  // The planes are read back so that each setting above 0 replaces only its own: a back clip of
  // 300 alone gives 0.5 to 300.
  float nearClip, farClip;
  mirrorView->GetClipPlanes(&nearClip, &farClip);
  if (playerFile.rearviewFrontClip.value > 0.0f) nearClip = playerFile.rearviewFrontClip.value;
  if (playerFile.rearviewBackClip.value > 0.0f) farClip = playerFile.rearviewBackClip.value;
  mirrorView->SetClipPlanes(nearClip, farClip);
}

// Shows or hides the viewed car's own pieces for a view, each without recursion.
static void SetOwnPieces(VehGraphics &g, bool body, bool cockpitOn) {
  if (g.root.instance) g.root.instance->SetVisibility(1, body ? 1 : 0, 0);
  if (g.suspensionInstance) g.suspensionInstance->SetVisibility(1, body ? 1 : 0, 0);
  if (g.cockpit) g.cockpit->SetVisibility(1, cockpitOn ? 1 : 0, 0);
}

static void SetShadowBits(Scene *scene, int shadows) {
  if (!scene) return;
  const uint32_t all = 0xf0000;
  switch (shadows) {
    case 0: scene->flags &= ~all; break;
    case 1:
    // Settings 1 to 3 touch only the lower two of the four bits; 0 and 4 clear or set them all.
    case 2: scene->flags = (scene->flags & ~0x10000u) | 0x20000u; break;
    case 3: scene->flags |= 0x30000u; break;
    case 4: scene->flags |= all; break;
    default: break;
  }
}

void MainViewPreRender(View *, void *user) {
  // Shows again the group that MirrorPreRender hides.
  SetVisibleGroups(0x20 | 0x800000, true);
  SetShadowBits(vidMan.scene, playerFile.shadows.value);
  LocalCamSet *set = static_cast<LocalCamSet *>(user);
  // While looking back PreUpdate has hidden the car, and setting its pieces here would bring it
  // back into the picture.
  if (set && camMan.currentSet == set && set->rearLook) return;
  Slot *viewed = CamViewedSlot();
  if (!viewed) return;
  VehGraphics &g = viewed->vehicle.graphics;
  // Outside views show the body and no cockpit, inside views the reverse; in other modes the
  // pieces stay as they are.
  if (g.viewMode == VIEW_EXTERIOR) SetOwnPieces(g, true, false);
  else if (g.viewMode == VIEW_COCKPIT || g.viewMode == VIEW_COCKPIT_SHELL) SetOwnPieces(g, false, true);
}

void MirrorPreRender(View *, void *) {
  // The mirror is drawn without one visible group and without shadows. Both are shared state,
  // which MainViewPreRender sets again for the main view.
  SetVisibleGroups(0x20, false);
  SetVisibleGroups(0x800000, true);
  if (vidMan.scene) vidMan.scene->flags &= ~0xf0000u;
  if (playerFile.virtualMirrors.value && screenSurface && renderer) {
    // A black frame two pixels wide around the mirror strip.
    const float sw = float(renderer->screenWidth), sh = float(renderer->screenHeight);
    const MirrorStrip strip = MirrorStripPlace(playerFile.letterboxMode.value != 0);
    const int x = int(strip.x * sw), w = int(strip.w * sw);
    const int y = int(strip.y * sh), h = int(strip.h * sh);
    // The top and bottom edges are four pixels wider than the strip, so they fill the corners too.
    screenSurface->FillPixels(x - 2, y - 2, w + 4, 2, 0);
    screenSurface->FillPixels(x - 2, y + h, w + 4, 2, 0);
    screenSurface->FillPixels(x - 2, y, 2, h, 0);
    screenSurface->FillPixels(x + w, y, 2, h, 0);
  }
  Slot *viewed = CamViewedSlot();
  if (!viewed) return;
  VehGraphics &g = viewed->vehicle.graphics;
  int s;
  if (g.viewMode == VIEW_COCKPIT) s = playerFile.selfInCockpitRearview.value;
  else if (g.viewMode == VIEW_EXTERIOR || g.viewMode == VIEW_COCKPIT_SHELL) s = playerFile.selfInTVRearview.value;
  else return;
  // Bit 2 shows the body and bit 4 the cockpit, so 6 shows both and 0 neither.
  SetOwnPieces(g, (s & 2) != 0, (s & 4) != 0);
}

}  // namespace ktrn

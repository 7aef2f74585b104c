/*
 * Picks the camera set that drives the main view and carries the result to the sound listener, the
 * texture bias and the simulation. Update runs a frame: it replaces a viewed car that is no longer
 * shown, lets the auto switch or the controls choose a mode, has the current set place its camera,
 * then reads the view back. Mode changes go through SetCameraMode, which turns a mode number into
 * a set and a sub view; GetCameraMode reads it back from them. The viewed slot in dynMan is shared
 * by the focus and mode code, and pendingMode remembers a view to return to. Init must have
 * created the sets before frames run.
 */
#include "presentation/camman.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/crand.h"
#include "engine/engine.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gui/options.h"
#include "gui/tvoverlayman.h"
#include "input/hwinput.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/replay.h"
#include "presentation/camset.h"
#include "presentation/letterbox.h"
#include "presentation/localcamset.h"
#include "presentation/specialfx.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "sound/audiodevice.h"
#include "vehicle/dynman.h"
#include "vehicle/simevents.h"
#include "vehicle/slot.h"

namespace ktrn {

// ---------------------------------------------------------------- what the cameras read

Slot *CamViewedSlot() { return dynMan.viewSlot; }

// No viewed car counts as the player's, so the restrictions on watching other cars do not apply
// then.
bool CamViewedIsPlayer() { return !dynMan.viewSlot || dynMan.viewSlot == dynMan.playerSlot; }

bool CamViewedInPitLane() { return dynMan.viewSlot && dynMan.viewSlot->vehicle.pitAction.onPitLane != 0; }

bool CamViewingReplay() { return game.replayMode == REPLAY_VIEWING; }

// The sign is dropped so that a negative game step, say -0.02, still takes 0.02 off the auto
// switch timer instead of lengthening it.
float CamStepSeconds() { return float(fabs(frameClocks.gameFrameTime)); }

float CamRealSeconds() { return float(frameClocks.frameTime); }

bool CamMonitorShown() { return options.inMenus; }

// Looks through the frame's queued events without removing the match, so several callers can ask
// about the same code in one frame.
bool CamKeyQueued(int code) {
  const HWKeyboard &kb = hwInput.keyboard;
  for (int i = 0; i < kb.eventCount; ++i)
    if (kb.events[i] == code) return true;
  return false;
}

static bool SlotInUse(const Slot &s) { return s.vehicle.control != CONTROL_NONE; }
// Being in use is not enough: a slot also needs the visible flag, and Update moves the view off a
// car that lacks either.
static bool SlotShown(const Slot &s) { return SlotInUse(s) && (s.flags & SLOT_VISIBLE) != 0; }
// A slot's place in the array (the slot's own index field is set only once a session binds it).
static int IndexOf(const Slot *s) { return s ? int(s - slots) : -1; }
// Gives -1 without a viewed car, which NextVehicleByPlace turns into slot 0 and ApplyFocusGraphics
// takes as no car to draw.
static int ViewedIndex() { return IndexOf(dynMan.viewSlot); }
static int PlayerIndex() { return IndexOf(dynMan.playerSlot); }

static void SetViewedGraphics(int viewMode) {
  if (Slot *s = dynMan.viewSlot) s->vehicle.graphics.SetViewMode(viewMode, true);
}

// ---------------------------------------------------------------- lifecycle

CamMan::CamMan()
    : mainView(nullptr), currentSet(nullptr), mode(2), savedMode(0), forcedSavedMode(0), forcedCockpit(false),
      pendingMode(-1), carSet(nullptr), staticSet(nullptr), trackingSet(nullptr), pitSet(nullptr),
      temporaryView(false), skipUpdate(false), overrideCamera(nullptr), cameraSelected(false), autoSwitch(false),
      autoSwitchMin(0), autoSwitchMax(0), autoSwitchTimer(0.0f), lastFocusSlot(-1), followEvents(false),
      freeLook(false), freeLookPitchRate(0), freeLookPitch(0), freeLookYawRate(0), freeLookYaw(0), lastMouseX(0),
      lastMouseY(0) {}

// The four sets are owned here. Post leaves the pointers null, so deleting again after it does
// nothing.
CamMan::~CamMan() {
  delete carSet;
  delete staticSet;
  delete trackingSet;
  delete pitSet;
}

void CamMan::ZeroFreeLook() { freeLookPitchRate = freeLookPitch = freeLookYawRate = freeLookYaw = 0.0f; }

void CamMan::ClearSceneCounters() {
  if (vidMan.scene) vidMan.scene->ClearCameraWords();
}

void CamMan::ResetLetterbox(bool takeDisplaySize) {
  letterbox.coverage = 0.0f;
  letterbox.targetCoverage = 0.0f;
  letterbox.rate = 1.0f;
  // The panel is switched back on just when the letterbox had hidden it, and the flag is cleared
  // so that a second reset does not repeat it.
  if (letterbox.overlaysHidden) {
    tvOverlayMan.EnableHudPanel(true);
    letterbox.overlaysHidden = false;
  }
  letterbox.screenWidth = takeDisplaySize ? float(vidMan.modeWidth) : 0.0f;
  letterbox.screenHeight = takeDisplaySize ? float(vidMan.modeHeight) : 0.0f;
}

// The track's camera file: the track entry's path with ".CAM" in place of any extension.
static void TrackCameraFile(char *out, size_t size) {
  // The callers pass the buffer on without asking whether there is a track, so it must be
  // terminated even on the early return.
  out[0] = 0;
  TrackEntry *entry = trackDatabase.GetCurrent();
  if (!entry) return;
  SafeCopy(out, entry->path, size - 1);
  char *slash = strrchr(out, '\\');
  char *slash2 = strrchr(out, '/');
  if (slash2 > slash) slash = slash2;
  char *dot = strrchr(out, '.');
  // A dot is an extension only after the last slash of either sort: "oval.trk" becomes "oval.CAM",
  // while "tracks.v2\oval" keeps its folder's dot and becomes "tracks.v2\oval.CAM".
  if (dot && (!slash || dot > slash)) *dot = 0;
  SafeAppend(out, size, ".CAM");
}

int CamMan::LoadStaticCams() {
  // An existing set is loaded again rather than replaced, which keeps currentSet and the other
  // set's partner pointer valid over a reload.
  if (!staticSet) staticSet = new StaticCamSet;
  char path[300];
  TrackCameraFile(path, sizeof path);
  return staticSet->Load(path);
}

int CamMan::LoadTrackingCams() {
  if (!trackingSet) trackingSet = new TrackingCamSet;
  // The tracking cameras come from the same file as the static ones; the two sets read it
  // separately.
  char path[300];
  TrackCameraFile(path, sizeof path);
  return trackingSet->Load(path);
}

int CamMan::LoadCarViews() {
  if (!carSet) carSet = new LocalCamSet;
  char path[512];
  path[0] = 0;
  playerFile.GetProfileFolder(path, sizeof path);
  SafeAppend(path, sizeof path, "carviews.cam");
  // Tried in order: the profile's own views, the default views in the save folder, then views
  // built in code. The car set thus gets a fallback for a missing file, and the result is 0
  // whichever was used.
  if (carSet->Load(path) != 0) {
    snprintf(path, sizeof path, "%sdefviews.cam", config.saveDir.text ? config.saveDir.text : "");
    if (carSet->Load(path) != 0) carSet->CreateDefaults();
  }
  // Has to follow the loading, since it selects sub views in the car set.
  SelectStartView();
  return 0;
}

int CamMan::LoadPitViews() {
  if (!pitSet) pitSet = new LocalCamSet;
  const char *season = config.seasonDir.text ? config.seasonDir.text : "";
  const char *pits = config.pitsDir.text ? config.pitsDir.text : "";
  const size_t n = strlen(pits);
  // A backslash is added for a non-empty folder that lacks one: "Pits" gives "Pits\pitviews.cam".
  // With an empty folder the name directly follows the season folder, which must bring its own
  // separator.
  const char *sep = n > 0 && pits[n - 1] != '\\' ? "\\" : "";
  char path[512];
  snprintf(path, sizeof path, "%s%s%spitviews.cam", season, pits, sep);
  return pitSet->Load(path);
}

GRes CamMan::Init() {
  TRACE(2, "Entered CamMan::Init()");
  mainView = vidMan.scene ? vidMan.scene->FindView("MAINVIEW", nullptr) : nullptr;
  if (mainView) mainView->flags |= VIEW_CHILDREN_AFTER;
  memset(pitSideAngles, 0, sizeof pitSideAngles);
  LoadStaticCams();
  LoadTrackingCams();
  // Both sets exist by now even if their file failed to load, because the load methods create them
  // first. The links let either set reach the other.
  staticSet->partner = trackingSet;
  trackingSet->partner = staticSet;
  if (LoadCarViews() == 0) currentSet = carSet;
  LoadPitViews();
  SetVisibleGroups(0x20, true);
  return 0;
}

GRes CamMan::Restart() {
  TRACE(2, "Entered CamMan::Restart()");
  ResetLetterbox(true);
  autoSwitch = false;
  freeLook = false;
  cameraInput.freeLook = false;
  hwInput.mouse.relative = false;
  // With -1 the next ApplyFocusGraphics that finds a viewed car starts afresh: the session's cars
  // go back to the exterior and the viewed one is set up from the starting view.
  lastFocusSlot = -1;
  ZeroFreeLook();
  lastMouseX = lastMouseY = 0;
  EndForcedCockpitView();
  return 0;
}

GRes CamMan::Post() {
  TRACE(2, "Entered CamMan::Post()");
  // currentSet borrows one of the sets deleted below, so it is dropped before they go.
  currentSet = nullptr;
  ResetLetterbox(false);
  delete carSet;
  delete staticSet;
  delete trackingSet;
  delete pitSet;
  carSet = pitSet = nullptr;
  staticSet = nullptr;
  trackingSet = nullptr;
  autoSwitch = false;
  mainView = nullptr;
  overrideCamera = nullptr;
  return 0;
}

// ---------------------------------------------------------------- the frame

void CamMan::Update() {
  // Whichever way the frame's camera work ends, the simulation reads its outcome.
  struct AtEnd {
    CamMan *cameras;
    // Runs after the set has moved its camera, and also on the early return without an audio
    // device, so the eye written is this frame's.
    ~AtEnd() { cameras->WriteCameraInput(); }
  } atEnd{this};
  // A viewed car that left the race is replaced by the next one by place.
  if (!netComm.IsMultiplayer()) {
    Slot *viewed = dynMan.viewSlot;
    if (viewed && !SlotShown(*viewed)) {
      const int start = IndexOf(viewed);
      int cur = start;
      // Goes down the order until a shown car turns up or the walk is back at its start. The step
      // limit ends it when the places form a loop that misses the start. The calls repeat those of
      // SetFocusVehicle, in the same order.
      for (int step = 0; step < SLOT_COUNT; ++step) {
        const int next = NextVehicleByPlace(cur, 1);
        dynMan.SetViewSlot(next);
        ApplyFocusGraphics();
        OnFocusChanged(next);
        if (currentSet) currentSet->ResetCurrent();
        ClearSceneCounters();
        tvOverlayMan.ShowOverlay(1, 0);
        if (SlotShown(slots[next]) || next == start) break;
        cur = next;
      }
    }
  }
  // Costs next to nothing on most frames, as it returns at once while the viewed slot is the one
  // it last handled.
  ApplyFocusGraphics();
  // ReleaseMirror leaves the view pointer null, and this is where the mirror is made again.
  if (carSet && !carSet->mirrorView) carSet->CreateMirror();

  Vector3 previousListener{0, 0, 0};
  if (mainView) {
    // Read before the set moves the view, as the rain is later carried from this old eye to the
    // new one. The view stores the negated eye, hence the change of sign.
    mainView->GetPosition(&previousListener.x, &previousListener.y, &previousListener.z);
    previousListener = Vector3{-previousListener.x, -previousListener.y, -previousListener.z};
  }
  tvOverlayMan.EnableHudPanel(false);

  int changed = 0;
  // Holds the view for one frame: controls and set update are passed over and the override camera
  // stays, while the listener below is still set as for an unchanged view.
  if (skipUpdate) {
    skipUpdate = false;
  } else {
    // An override lasts until the next ordinary frame, so whoever wants to keep one must set it
    // again after this.
    overrideCamera = nullptr;
    changed = autoSwitch ? UpdateAutoSwitch() : HandleControls();
    // Comes after the controls because they may just have picked an onboard view that is not shown
    // for other cars.
    CheckViewedCarModes();
    // A result of 1 means the view jumped. The look offsets are dropped and the camera is reset
    // before its update, so that it does not carry on from where the previous view was.
    if (changed == 1) {
      ZeroFreeLook();
      for (int i = 0; i < SLOT_COUNT; ++i)
        if (SlotInUse(slots[i])) slots[i].vehicle.UpdateGarageDetail();
      if (currentSet) currentSet->ResetCurrent();
    }
    if (currentSet) currentSet->Update();
  }

  AudioDevice *device = AudioDeviceInstance();
  if (!device || !mainView) return;
  float pos[3], ang[3];
  mainView->GetPosition(&pos[0], &pos[1], &pos[2]);
  mainView->GetAngles(&ang[0], &ang[1], &ang[2]);
  for (float &v : pos) v = -v;
  if (changed == 0) {
    Vector3 vel{0, 0, 0};
    // A camera riding with the car moves at the car's velocity; for the other sets the camera's
    // own velocity is used.
    if (currentSet && currentSet == carSet) {
      if (Slot *s = dynMan.viewSlot) vel = s->vehicle.velocity;
    } else if (currentSet) {
      if (BaseCam *c = currentSet->GetCurrent()) vel = c->velocity;
    }
    const float speed = vel.Length();
    float bias = 0.0f;
    if (!game.paused) {
      // The bias grows with speed up to the configured value. With mipmapLODSpeed at 100 the full
      // bias comes at 44.704, so a speed of 22.352 gets half of it. The upper limit is applied
      // last and wins if the two cross. While paused, just the camera's own bias below counts.
      bias = speed / (playerFile.mipmapLODSpeed.value * 0.44704f) * playerFile.mipmapLODBias.value;
      if (bias < playerFile.mipmapLODBias.min) bias = playerFile.mipmapLODBias.min;
      if (bias > playerFile.mipmapLODBias.value) bias = playerFile.mipmapLODBias.value;
    }
    if (BaseCam *active = GetActiveCamera()) bias += active->mipmapLodBias;
    if (vidMan.engine) vidMan.engine->SetMipLodBias(bias);
    const float v[3] = {vel.x, vel.y, vel.z};
    device->SetListenerMoving(pos, ang, v);
  } else {
    // After a jump the listener is placed without a velocity, since the change of place was not
    // motion.
    device->SetListener(pos, ang);
    // The view jumped: the rain goes with it.
    ParticleSystem *rain = specialFX.Shortcut(REACTION_RAIN);
    if (changed == 1 && rain) {
      const float from[3] = {previousListener.x, previousListener.y, previousListener.z};
      rain->MoveRain(from, pos);
    }
  }
}

// ---------------------------------------------------------------- modes

int CamMan::SetCameraMode(int newMode, bool cycle) {
  // Accepts 0 to 5 and 7 to 10. Anything else, 6 included, returns 1 and changes nothing; a mode
  // that is taken returns 0.
  if (newMode < 0 || newMode > 10 || newMode == 6) return 1;
  // Before the car views exist the number is just recorded, without choosing a set.
  if (!carSet) {
    mode = newMode;
    return 0;
  }
  const bool allowSwing = playerFile.allowSwingmanInPitlane.value != 0;
  switch (newMode) {
    case 0:
    case 1:
    case 2:
      currentSet = carSet;
      carSet->SetSubMode(newMode, 1, !cycle);
      mode = newMode;
      return 0;
    case 3:
      currentSet = carSet;
      SetViewedGraphics(VIEW_EXTERIOR);
      if (!allowSwing && CamViewedInPitLane() && !CamViewingReplay()) carSet->SetSubMode(2, 0, false);
      else carSet->SetSubMode(3, 1, true);
      carSet->ApplyFov(carSet->subView);
      // With mode 3 barred in the pit lane, sub view 2 stands in for it and the mode becomes 2.
      // The 3 kept in pendingMode lets RestorePendingSwingman ask for it again later.
      if (CamViewedInPitLane() && !allowSwing) {
        SetViewedGraphics(VIEW_EXTERIOR);
        carSet->SetSubMode(2, 0, cycle);
        pendingMode = 3;
        mode = 2;
      } else {
        mode = 3;
      }
      return 0;
    case 4:
      // Mode 4 belongs to two sets: if the pit set is current it stays so, otherwise the car set
      // takes over.
      if (pitSet && currentSet == pitSet) {
        carSet->MirrorOff();
        SetViewedGraphics(VIEW_EXTERIOR);
        pitSet->SetSubMode(4, 0, true);
        pitSet->MirrorOff();
        pitSet->ApplyFov(pitSet->subView);
      } else {
        // Must be worked out before currentSet is assigned on the next line; after that the
        // comparison would hold every time.
        const bool again = cycle && currentSet == carSet;
        currentSet = carSet;
        SetViewedGraphics(VIEW_EXTERIOR);
        if (carSet->subView == SUBVIEW_FURTHER && again) carSet->SetSubMode(4, 1, false);
        else carSet->SetSubMode(4, 0, true);
        carSet->MirrorOff();
        carSet->ApplyFov(carSet->subView);
      }
      mode = 4;
      return 0;
    case 5:
      // A static set that is already current is kept, otherwise tracking comes first. If neither
      // set has a camera the current set remains, and GetCameraMode will read the mode back from
      // that one.
      if ((trackingSet && trackingSet->count > 0) || (staticSet && staticSet->count > 0)) {
        if (currentSet != staticSet) {
          carSet->MirrorOff();
          currentSet = trackingSet;
        }
        currentSet->ResetCurrent();
      }
      SetViewedGraphics(VIEW_EXTERIOR);
      mode = 5;
      return 0;
    default:  // 7 to 10
      currentSet = carSet;
      SetViewedGraphics(VIEW_EXTERIOR);
      // Modes 7 to 10 become sub modes 5 to 8, so mode 8 asks for 6.
      carSet->SetSubMode(newMode - 2, 0, true);
      carSet->MirrorOff();
      carSet->ApplyFov(carSet->subView);
      mode = newMode;
      return 0;
  }
}

int CamMan::GetCameraMode() {
  if (currentSet && currentSet == carSet) {
    const int sub = carSet->subView;
    // The stored mode is brought into line with the set, so this getter also writes. A sub view
    // outside 0 to 4 leaves it alone, which lets modes 7 to 10, passed on as 5 to 8, come back
    // unchanged.
    if (sub >= 0 && sub <= 4) mode = sub;
  } else if (currentSet && currentSet == pitSet) {
    mode = 4;
  } else if (currentSet) {
    mode = 5;
  }
  return mode;
}

void CamMan::SelectStartView() {
  if (netComm.IsDedicatedServer() || !carSet) return;
  const bool allowSwing = playerFile.allowSwingmanInPitlane.value != 0;
  auto chaseOrCockpit = [&]() {
    if (!allowSwing && CamViewedInPitLane() && !CamViewingReplay()) carSet->SetSubMode(2, 0, true);
    else carSet->SetSubMode(3, 1, true);
  };
  // The setting is not a mode number: 1 gives mode 1, 2 gives 0, 3 gives 3, 4 gives 5 and other
  // values give 2.
  switch (playerFile.startingView.value) {
    case 1:
      carSet->SetSubMode(1, 1, true);
      SetCameraMode(1, false);
      break;
    case 2:
      carSet->SetSubMode(0, 1, true);
      SetCameraMode(0, false);
      break;
    case 3:
      chaseOrCockpit();
      SetCameraMode(3, false);
      break;
    case 4:
      // The car set gets a sub view before mode 5 is asked for, so one is ready if the track turns
      // out to have no trackside cameras.
      chaseOrCockpit();
      SetCameraMode(5, false);
      break;
    default:
      carSet->SetSubMode(2, 1, true);
      SetCameraMode(2, false);
      break;
  }
}

bool CamMan::ActivateCamera(BaseCam *camera, bool reset) {
  if (!camera) return false;
  CamSet *owner = nullptr;
  // The sets are asked in turn, and the first to accept the camera as its own is the owner.
  if (carSet && carSet->SetCurrent(camera, false)) owner = carSet;
  else if (staticSet && staticSet->SetCurrent(camera, false)) owner = staticSet;
  else if (trackingSet && trackingSet->SetCurrent(camera, false)) owner = trackingSet;
  else if (pitSet && pitSet->SetCurrent(camera, false)) owner = pitSet;
  if (!owner) return false;
  currentSet = owner;
  // Makes the next HandleControls report a change, so that Update treats the selection as a jump.
  cameraSelected = true;
  // Works because currentSet is already the owner: a static camera reads back as mode 5, and mode
  // 5 leaves a current static set in place.
  SetCameraMode(GetCameraMode(), false);
  if (reset) owner->ResetCurrent();
  return true;
}

BaseCam *CamMan::FindCamera(const char *name) {
  if (!name) return nullptr;
  // The order decides between equal names: a car view hides a trackside or pit camera of the same
  // name.
  CamSet *sets[4] = {carSet, staticSet, trackingSet, pitSet};
  for (CamSet *s : sets)
    if (s)
      if (BaseCam *c = s->FindByName(name)) return c;
  return nullptr;
}

bool CamMan::SelectCameraByName(const char *name, bool reset) {
  BaseCam *c = FindCamera(name);
  return c ? ActivateCamera(c, reset) : false;
}

BaseCam *CamMan::GetActiveCamera() {
  if (overrideCamera) return overrideCamera;
  return currentSet ? currentSet->GetCurrent() : nullptr;
}

View *CamMan::GetActiveView() { return currentSet ? currentSet->view : nullptr; }

BaseCam *CamMan::GetStartViewCamera() {
  if (!carSet) return nullptr;
  switch (playerFile.startingView.value) {
    case 1: return carSet->cockpit;
    case 2: return carSet->nose;
    case 3: return carSet->chase;
    // Setting 4, the trackside start, has no fixed camera to return and shares this one with the
    // remaining values.
    default: return carSet->tvCockpit;
  }
}

void CamMan::ResetCurrentCamera() {
  if (currentSet) currentSet->ResetCurrent();
  ClearSceneCounters();
}

bool CamMan::IsRearLookActive() const { return carSet && currentSet == carSet && carSet->rearLook; }

int CamMan::GetViewedCarViewMode() {
  const int sub = carSet ? carSet->subView : SUBVIEW_NONE;
  if (mode == 0 && sub == 0) return VIEW_HIDDEN;
  if (mode == 1 || (mode == 0 && sub == 1)) return VIEW_COCKPIT;
  // Sub view 2 draws the car as a cockpit when its shadows are switched off, and as an exterior
  // otherwise.
  if (mode == 2 || (mode == 0 && sub == 2)) return playerFile.shadowsInTVCockpit.value == 0 ? VIEW_COCKPIT : VIEW_EXTERIOR;
  return VIEW_EXTERIOR;
}

// ---------------------------------------------------------------- focus

int CamMan::SetFocusVehicle(int slotIndex) {
  // The slot changes first because the next two calls read it. The camera is reset after them,
  // since OnFocusChanged may have changed the set.
  dynMan.SetViewSlot(slotIndex);
  ApplyFocusGraphics();
  OnFocusChanged(slotIndex);
  if (currentSet) currentSet->ResetCurrent();
  ClearSceneCounters();
  return tvOverlayMan.ShowOverlay(1, 0);
}

void CamMan::FocusNextVehicle(bool forward) { SetFocusVehicle(NextVehicleByPlace(ViewedIndex(), forward ? 1 : -1)); }

void CamMan::FocusPlayerVehicle() { SetFocusVehicle(PlayerIndex()); }

void CamMan::FollowEventVehicle(int slotIndex, bool force) {
  if (game.sessionKind == SESSION_RACE || !CamMonitorShown() || !followEvents) return;
  if (slotIndex < 0 || slotIndex >= SLOT_COUNT) return;
  Slot *viewed = dynMan.viewSlot;
  if (!viewed) return;
  // A viewed car in the pit lane gives way at once, whatever state the event's car is in.
  if (viewed->vehicle.pitAction.onPitLane) {
    SetFocusVehicle(slotIndex);
    return;
  }
  const Slot &event = slots[slotIndex];
  if (event.scoring.lapState != 2 || event.vehicle.pitAction.state == 1) return;
  // Without force, a viewed car that passes the same two tests as the event's car is kept, so the
  // view does not hop between equally good cars.
  if (force || viewed->scoring.lapState != 2 || viewed->vehicle.pitAction.state == 1) SetFocusVehicle(slotIndex);
}

int CamMan::NextVehicleByPlace(int slotIndex, int direction) {
  // Steps through the places as a ring, ghosts not counted: with 5 places, forward from 5 gives 6
  // and wraps to 1, and back from 1 gives 0 and wraps to 5. Failure returns slot 0, so the result
  // can be used as an index without a test.
  int places = 0;
  for (int i = 0; i < SLOT_COUNT; ++i)
    if (SlotInUse(slots[i]) && slots[i].vehicle.control != CONTROL_GHOST) ++places;
  if (places <= 0 || slotIndex < 0 || slotIndex >= SLOT_COUNT) return 0;
  int want = slots[slotIndex].scoring.position + (direction >= 0 ? 1 : -1);
  if (want > places) want = 1;
  else if (want < 1) want = places;
  for (int i = 0; i < SLOT_COUNT; ++i)
    if (SlotInUse(slots[i]) && slots[i].scoring.position == want) return i;
  return 0;
}

// ---------------------------------------------------------------- temporary views

void CamMan::EnterPitView(int viewMode) {
  if (playerFile.lockedPitCam.value != 0 || viewMode < 7 || viewMode > 10) return;
  const int m = GetCameraMode();
  // Going from one pit view to another, say 7 to 9, leaves savedMode alone, so the way back still
  // leads to the view before the first.
  if (m >= 0 && m <= 5) savedMode = m;
  SetCameraMode(viewMode, false);
  temporaryView = true;
}

int CamMan::RestorePreviousMode() {
  const int m = GetCameraMode();
  temporaryView = false;
  // The two returns differ in kind: here it is SetCameraMode's result, 0 for success, below it is
  // the mode itself.
  if (m >= 7 && m <= 10) return SetCameraMode(savedMode, false);
  return m;
}

void CamMan::ForceCockpitView() {
  forcedCockpit = true;
  // Must be read before the switch. It has its own field so that a pit view's savedMode is not
  // overwritten.
  forcedSavedMode = GetCameraMode();
  SetCameraMode(1, false);
  temporaryView = true;
}

void CamMan::EndForcedCockpitView() {
  // Does nothing when no cockpit was forced, which lets Restart call it unconditionally.
  if (forcedCockpit) {
    SetCameraMode(forcedSavedMode, false);
    temporaryView = false;
    ZeroFreeLook();
    if (currentSet) currentSet->ResetCurrent();
  }
  forcedCockpit = false;
}

void CamMan::RestorePendingSwingman() {
  if (pendingMode != 3) return;
  // Cleared before the call because SetCameraMode sets it to 3 again if the car is still in the
  // pit lane and may not use the view there.
  pendingMode = -1;
  SetCameraMode(3, false);
}

// ---------------------------------------------------------------- switching and free look

void CamMan::StartAutoSwitch(int minSeconds, int maxSeconds) {
  autoSwitch = true;
  autoSwitchMin = minSeconds > 0 ? minSeconds : 0;
  autoSwitchMax = (maxSeconds > 0 && maxSeconds > minSeconds) ? maxSeconds : minSeconds + 5;
  int span = autoSwitchMax - autoSwitchMin;
  if (span < 1) span = 1;  // callers keep it at 1 or more; a bad caller gets no division by zero
  // The timer gets whole seconds from the minimum up to just below the maximum: 10 and 20 give 10
  // to 19. A maximum of 5 with a minimum of 10 is replaced by 15, giving 10 to 14.
  autoSwitchTimer = float(autoSwitchMin + CRand() % span);
}

void CamMan::SetFreeLook(bool on) {
  freeLook = on;
  hwInput.mouse.relative = on;
  ZeroFreeLook();
  cameraInput.freeLook = on;
}

void CamMan::WriteCameraInput() {
  cameraInput.freeLook = freeLook;
  const BaseCam *camera = GetActiveCamera();
  cameraInput.eye[0] = camera ? -camera->position.x : 0.0f;
  cameraInput.eye[1] = camera ? -camera->position.y : 0.0f;
  cameraInput.eye[2] = camera ? -camera->position.z : 0.0f;
}

void CamMan::ReleaseMirror() {
  if (!carSet) return;
  if (carSet->mirrorView) carSet->mirrorView->SetActive(false);
  // The view is switched off and let go rather than deleted here; the null pointer makes Update
  // call CreateMirror.
  carSet->mirrorView = nullptr;
  carSet->mirrorTexture = nullptr;
}

int CamMan::UpdateAutoSwitch() {
  // The timer stands still during a temporary view, so the remaining wait resumes afterwards.
  if (temporaryView) return 0;
  autoSwitchTimer -= CamStepSeconds();
  if (autoSwitchTimer > 0.0f) return 0;
  const int old = GetCameraMode();
  const int r = CRand() % 4;
  const int next = r == 0 ? 0 : r == 1 ? 3 : r == 2 ? 4 : 5;
  SetCameraMode(next, true);
  // A mode just entered is asked for twice: mode 4, for one, moves on only from its further sub
  // view, which the first call may have just brought up.
  if (next != old) SetCameraMode(next, true);
  StartAutoSwitch(autoSwitchMin, autoSwitchMax);
  return 1;
}

bool CamMan::CanSelectMode(int wanted) {
  // Asking has a side effect: for another car, an allowed choice drops the pending mode, since the
  // user has now picked something else. Ask only when about to switch. For the player's car
  // pendingMode is left alone.
  if (CamViewedIsPlayer()) return true;
  if (wanted == 3 && !playerFile.allowSwingmanInPitlane.value && CamViewedInPitLane()) return false;
  pendingMode = -1;
  return true;
}

int CamMan::HandleControls() {
  int changed = 0;
  if (!temporaryView) {
    const bool allowSwing = playerFile.allowSwingmanInPitlane.value != 0;
    // With the cockpit enforced in multiplayer the camera keys are not read; the mode is put back
    // to 1 unless the driver is looking behind.
    if (playerFile.settingsType.value == GAMETYPE_MULTIPLAYER && playerFile.forceCockpitView.value == 1 &&
        !CamMonitorShown()) {
      if (GetCameraMode() != 1 && !IsRearLookActive() && CanSelectMode(1))
        if (SetCameraMode(1, false) == 0) changed = 1;
    } else {
      const HWKeyboard &kb = hwInput.keyboard;
      // Events are handled in queue order, so two presses of a stepping key in one frame move the
      // view two cars on.
      for (int i = 0; i < kb.eventCount; ++i) {
        switch (kb.events[i]) {
          case 74:
            SetFocusVehicle(NextVehicleByPlace(ViewedIndex(), 1));
            changed = 1;
            break;
          case 78:
            SetFocusVehicle(NextVehicleByPlace(ViewedIndex(), -1));
            changed = 1;
            break;
          case 156:
            FocusPlayerVehicle();
            changed = 1;
            break;
          case 199:
            if (CanSelectMode(4) && SetCameraMode(4, true) == 0) changed = 1;
            break;
          case 201:
            if (CamViewedInPitLane() && !CanSelectMode(3)) {
              if (allowSwing) changed = 1;
            } else if (SetCameraMode(3, true) == 0) {
              changed = 1;
            }
            break;
          case 209:
            if (CanSelectMode(5) && SetCameraMode(5, true) == 0) changed = 1;
            break;
          case 210:
            if (!IsRearLookActive() && CanSelectMode(0) && SetCameraMode(0, true) == 0) changed = 1;
            break;
          default:
            break;
        }
      }
    }
    if (hwInput.controls[CONTROL_DRIVING_VIEW].value && !CamMonitorShown() && !IsRearLookActive()) {
      int r = -1;
      // The button walks 2, 0, 3, 1 and back to 2, and other modes enter at 2. When the player's
      // car is in the pit lane with mode 3 barred, the step to 3 lands on 2 again.
      switch (GetCameraMode()) {
        case 0:
          if (carSet) carSet->ResetChaseOffset();
          if (CanSelectMode(3)) r = SetCameraMode(3, true);
          break;
        case 3:
          if (CanSelectMode(1)) r = SetCameraMode(1, false);
          break;
        case 2:
          if (CanSelectMode(0)) r = SetCameraMode(0, false);
          break;
        default:
          if (CanSelectMode(2)) r = SetCameraMode(2, false);
          break;
      }
      if (r == 0) changed = 1;
    }
    if (hwInput.controls[CONTROL_TOGGLE_MOUSE_LOOK].value) {
      const bool replayViewed = CamViewingReplay();
      // Free look starts only in the run phase, outside the monitor or in a replay. A press at
      // other times goes to the branch that ends it, so it can be switched off anywhere.
      if (game.phase == PHASE_RUN && (!CamMonitorShown() || replayViewed) && !freeLook) {
        freeLook = true;
        hwInput.mouse.relative = true;
        ZeroFreeLook();
        if (replayViewed) hwInput.HideCursor();
      } else {
        freeLook = false;
        hwInput.mouse.relative = false;
        ZeroFreeLook();
        if (replayViewed) hwInput.ShowCursor();
      }
    }
    UpdateFreeLook();
    // Stored after use, and also while free look is off, so the next difference is one frame's
    // movement and switching it on does not swing the view.
    lastMouseX = hwInput.mouse.x;
    lastMouseY = hwInput.mouse.y;
  }
  // Outside the test above, so a camera selected during a temporary view is reported too. The flag
  // is used up by one frame.
  if (cameraSelected) {
    cameraSelected = false;
    return 1;
  }
  return changed;
}

void CamMan::UpdateFreeLook() {
  const HWMouse &mouse = hwInput.mouse;
  if (hwInput.controls[CONTROL_ZERO_MOUSE_LOOK].value || mouse.middleButton) {
    ZeroFreeLook();
    return;
  }
  // Movement with a button held is discarded rather than saved up, as the caller still records the
  // mouse position.
  if (!freeLook || mouse.leftButton || mouse.rightButton) return;
  const int dx = mouse.x - lastMouseX, dy = mouse.y - lastMouseY;
  float fovV = 1.309f;
  if (mainView) mainView->GetFieldOfView(nullptr, &fovV);
  // Scales the turn to the zoom: the default 1.309 gives a factor of about 1, and a view half as
  // tall, 0.6545, turns half as fast for the same mouse movement.
  const float k = fovV * 0.7639419f;
  if (dx != 0) freeLookYaw += playerFile.freelookMouseYawSpeed.value * k * float(dx);
  if (dy != 0) freeLookPitch -= playerFile.freelookMousePitchSpeed.value * k * float(dy);

  const bool chaseShown = carSet && currentSet == carSet && carSet->subView == SUBVIEW_CHASE;
  if (!chaseShown) {
    const float t = CamRealSeconds();
    float pitchIn = 0.0f, yawIn = 0.0f;
    const HWKeyboard &kb = hwInput.keyboard;
    for (int i = 0; i < kb.eventCount; ++i) {
      switch (kb.events[i]) {
        case 72: pitchIn += t * playerFile.freelookKeyboardPitchAccel.value; break;
        case 80: pitchIn -= t * playerFile.freelookKeyboardPitchAccel.value; break;
        case 77: yawIn += t * playerFile.freelookKeyboardYawAccel.value; break;
        case 75: yawIn -= t * playerFile.freelookKeyboardYawAccel.value; break;
        case 76: ZeroFreeLook(); break;
        default: break;
      }
    }
    // Input speeds the rate up to the limit in either direction. Without input it slows by t times
    // decel and stops at exactly 0 instead of swinging past: with a step of 0.2, a rate of 0.3
    // goes to 0.1, then to 0.
    auto rate = [t](float &r, float input, float limit, float decel) {
      if (input != 0.0f) {
        r += input;
        if (r > limit) r = limit;
        else if (r < -limit) r = -limit;
      } else {
        const float step = t * decel;
        if (fabsf(r) <= step) r = 0.0f;
        else r += r > 0.0f ? -step : step;
      }
    };
    rate(freeLookPitchRate, pitchIn, playerFile.freelookKeyboardPitchSpeed.value,
         playerFile.freelookKeyboardPitchDecel.value);
    rate(freeLookYawRate, yawIn, playerFile.freelookKeyboardYawSpeed.value, playerFile.freelookKeyboardYawDecel.value);
    freeLookPitch += t * freeLookPitchRate;
    freeLookYaw += t * freeLookYawRate;
  }
  const bool cockpitView = dynMan.playerSlot && dynMan.playerSlot->vehicle.graphics.viewMode == VIEW_COCKPIT;
  if (cockpitView) {
    // In the cockpit the head turns at most 45 degrees to either side. The pitch limits are signed
    // fractions of pi, so 0.25 means 45 degrees.
    if (freeLookYaw < -0.7853982f) freeLookYaw = -0.7853982f;
    if (freeLookYaw > 0.7853982f) freeLookYaw = 0.7853982f;
    const float lo = playerFile.freelookDownLimit.value * CAM_PI, hi = playerFile.freelookUpLimit.value * CAM_PI;
    if (freeLookPitch < lo) freeLookPitch = lo;
    if (freeLookPitch > hi) freeLookPitch = hi;
  } else {
    // Elsewhere yaw may go right round and is kept within one turn: 6.5 becomes about 0.217. One
    // correction is enough as long as a frame adds less than a full turn. Pitch stops at straight
    // up and down.
    if (freeLookYaw > CAM_TWO_PI) freeLookYaw -= CAM_TWO_PI;
    else if (freeLookYaw < 0.0f) freeLookYaw += CAM_TWO_PI;
    if (freeLookPitch < -1.5707964f) freeLookPitch = -1.5707964f;
    if (freeLookPitch > 1.5707964f) freeLookPitch = 1.5707964f;
  }
}

void CamMan::CheckViewedCarModes() {
  if (CamViewedIsPlayer()) return;
  const int m = mode;
  if (m == -1 || m == 1 || (m == 2 && playerFile.shadowsInTVCockpit.value == 0)) {
    // Remembered so that OnFocusChanged can bring the view back when the player's car is viewed
    // again; until then mode 5 is shown.
    pendingMode = m;
    SetCameraMode(5, false);
  }
}

void CamMan::OnFocusChanged(int slotIndex) {
  const bool tvShadows = playerFile.shadowsInTVCockpit.value != 0;
  auto replaceCockpit = [&]() {
    // The result says whether the mode was an onboard one, not whether it changed, and true keeps
    // pendingMode. Mode 1 becomes 2 if TV cockpit shadows are on; if they are off, 1 and 2 become
    // 0.
    if (mode < 0 || mode > 2) return false;
    if (tvShadows) {
      if (mode == 1) {
        pendingMode = 1;
        SetCameraMode(2, false);
      }
    } else if (mode == 1 || mode == 2) {
      pendingMode = mode;
      SetCameraMode(0, false);
    }
    return true;
  };
  if (CamViewedIsPlayer()) {
    if (pendingMode >= 0) {
      const int p = pendingMode;
      // Cleared first, because SetCameraMode may set a new pending mode that must survive.
      pendingMode = -1;
      SetCameraMode(p, false);
    }
  } else if (!replaceCockpit()) {
    pendingMode = -1;
  }
  Slot *viewed = dynMan.viewSlot;
  if (mode == 3 && viewed && CamViewedInPitLane() && viewed->vehicle.control < 3) {
    SetCameraMode(slotIndex == PlayerIndex() ? 2 : 5, false);
    // Set after the switch so that mode 3 is what RestorePendingSwingman finds.
    pendingMode = 3;
  }
  if (slotIndex != PlayerIndex()) replaceCockpit();
}

void CamMan::ApplyFocusGraphics() {
  const int viewed = ViewedIndex();
  if (viewed == lastFocusSlot) return;
  int m;
  if (lastFocusSlot >= 0) {
    // The new car takes over the drawing mode that suits the current view, and the car left behind
    // returns to its exterior.
    m = GetViewedCarViewMode();
    if (lastFocusSlot < SLOT_COUNT && SlotInUse(slots[lastFocusSlot]))
      slots[lastFocusSlot].vehicle.graphics.SetViewMode(VIEW_EXTERIOR, true);
  } else {
    // Only the cars of this session: a slot left out of it (a driving-school session runs one
    // car) may still name the pieces of a scene that is gone.
    for (int i = 0; i < FIELD_SLOT_COUNT; ++i)
      if (SlotInUse(slots[i])) slots[i].vehicle.graphics.SetViewMode(VIEW_EXTERIOR, true);
    switch (playerFile.startingView.value) {
      case 0: m = playerFile.shadowsInTVCockpit.value ? 0 : 2; break;
      case 1: m = 1; break;
      case 2: m = 3; break;
      default: m = 0; break;
    }
  }
  if (viewed >= 0) slots[viewed].vehicle.graphics.SetViewMode(m, true);
  // Recorded even when it is -1, so losing the viewed car is reported once and the next one starts
  // afresh.
  lastFocusSlot = viewed;
  netComm.SetViewedSlot(viewed);
}

}  // namespace ktrn

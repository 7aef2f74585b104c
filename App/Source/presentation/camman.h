// The camera manager: which camera set and camera drive the main view "MAINVIEW", which car
// the cameras follow, the player's camera keys, the attract mode's automatic cuts, the pit-stop
// and forced cockpit views, free mouse look, and the listener and texture bias that follow the
// camera.
#pragma once
#include "engine/vecmath.h"
#include "shell/gametypes.h"

struct View;

namespace ktrn {

class BaseCam;
class CamSet;
class LocalCamSet;
class StaticCamSet;
class TrackingCamSet;
class Slot;

// Camera modes: 0 nose, 1 cockpit, 2 TV cockpit, 3 chase, 4 further car views or pit views,
// 5 trackside TV, 7 to 10 the built-in pit-stop views (6 is no mode).
enum {
  CAMMODE_NOSE = 0,
  CAMMODE_COCKPIT = 1,
  CAMMODE_TV_COCKPIT = 2,
  CAMMODE_CHASE = 3,
  CAMMODE_FURTHER = 4,
  CAMMODE_TRACKSIDE = 5,
  CAMMODE_2SEATER = 7,
  CAMMODE_3SEATER = 8,
  CAMMODE_LEFT_OF_PITS = 9,
  CAMMODE_RIGHT_OF_PITS = 10,
};

class CamMan {
public:
  View *mainView;
  CamSet *currentSet;
  int mode;
  int savedMode;
  int forcedSavedMode;
  bool forcedCockpit;
  int pendingMode;
  LocalCamSet *carSet;
  StaticCamSet *staticSet;
  TrackingCamSet *trackingSet;
  LocalCamSet *pitSet;
  bool temporaryView;
  bool skipUpdate;
  BaseCam *overrideCamera;
  bool cameraSelected;
  bool autoSwitch;
  int autoSwitchMin, autoSwitchMax;
  float autoSwitchTimer;
  int lastFocusSlot;
  bool followEvents;  // the qualifying camera: the monitor pages follow what happens on track
  bool freeLook;
  float freeLookPitchRate, freeLookPitch, freeLookYawRate, freeLookYaw;
  int lastMouseX, lastMouseY;

  CamMan();
  ~CamMan();
  CamMan(const CamMan &) = delete;
  CamMan &operator=(const CamMan &) = delete;

  GRes Init();
  GRes Restart();
  void Update();
  // Hands the simulation what it reads of the view: free look and the active camera's eye.
  void WriteCameraInput();
  GRes Post();

  // Camera choice.
  int SetCameraMode(int newMode, bool cycle);  // 0 applied, 1 refused (6, outside 0..10)
  int GetCameraMode();
  void SelectStartView();
  bool ActivateCamera(BaseCam *camera, bool reset);
  bool SelectCameraByName(const char *name, bool reset);
  BaseCam *FindCamera(const char *name);
  BaseCam *GetActiveCamera();
  View *GetActiveView();
  BaseCam *GetStartViewCamera();
  void ResetCurrentCamera();
  bool IsRearLookActive() const;
  int GetViewedCarViewMode();

  // Focus vehicle.
  int SetFocusVehicle(int slotIndex);
  void FocusNextVehicle(bool forward);
  void FocusPlayerVehicle();
  void FollowEventVehicle(int slotIndex, bool force);
  int NextVehicleByPlace(int slotIndex, int direction);

  // Temporary views.
  void EnterPitView(int viewMode);
  int RestorePreviousMode();
  void ForceCockpitView();
  void EndForcedCockpitView();
  void RestorePendingSwingman();

  // Automatic switching and free look.
  void StartAutoSwitch(int minSeconds, int maxSeconds);
  void SetFreeLook(bool on);

  // The mirror of the car set is forgotten (a slot was unloaded); the next Update makes it again.
  void ReleaseMirror();

  // Steps of Update, callable on their own.
  int HandleControls();
  int UpdateAutoSwitch();
  void CheckViewedCarModes();
  void OnFocusChanged(int slotIndex);
  void ApplyFocusGraphics();
  bool CanSelectMode(int wanted);
  void UpdateFreeLook();

  // Loading.
  int LoadStaticCams();
  int LoadTrackingCams();
  int LoadCarViews();
  int LoadPitViews();

private:
  void ResetLetterbox(bool takeDisplaySize);
  void ZeroFreeLook();
  void ClearSceneCounters();
};

extern CamMan camMan;  // defined in globals.cpp (build order of the globals)

// What the cameras read of the session, in one place.
Slot *CamViewedSlot();                 // the viewed car's slot, or null
bool CamViewedIsPlayer();              // the viewed car is the local player's (or none is viewed)
bool CamViewedInPitLane();             // the viewed car is in the pit lane
bool CamViewingReplay();               // a recording is being viewed
float CamStepSeconds();                // the replay step while viewing, else the game frame time
float CamRealSeconds();                // the real frame time
bool CamMonitorShown();                // the monitor pages are up over the session
// Whether the key made an event this frame (the frame's key queue, modifiers included).
bool CamKeyQueued(int code);

}  // namespace ktrn

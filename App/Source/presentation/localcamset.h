// The car view set: the cameras that ride with the viewed car (nose, cockpit, TV cockpit, chase,
// the further views of the file and four built-in pit-stop views), the driver's head look, the
// chase camera's keypad moves and the rear-view mirror.
#pragma once
#include "presentation/camset.h"

struct Texture;

namespace ktrn {

enum { CAR_VIEWS_FURTHER_MAX = 32 };

// Sub-views: 0 nose, 1 cockpit, 2 TV cockpit, 3 chase, 4 the further camera shown, 5 to 8 the
// built-in views 2SEATER, 3SEATER, LEFT_OF_PITS, RIGHT_OF_PITS.
enum { SUBVIEW_NONE = -1, SUBVIEW_CHASE = 3, SUBVIEW_FURTHER = 4, SUBVIEW_LAST = 8 };

class LocalCamSet : public CamSet {
public:
  View *mirrorView;
  Texture *mirrorTexture;
  LocalCam *nose, *cockpit, *tvCockpit, *chase;
  LocalCam *further;  // owned array of furtherCount
  int furtherCount;
  int furtherIndex;
  LocalCam *builtIn[4];  // 2SEATER, 3SEATER, LEFT_OF_PITS, RIGHT_OF_PITS
  int subView;
  int rearLook;
  float headPitch, headYaw, headRoll;
  int cockpitVariant;

  LocalCamSet();
  ~LocalCamSet() override;

  int Load(const char *path) override;
  int Save(const char *path, bool create) override;
  void Update() override;
  void ResetCurrent() override;
  void PreUpdate() override;
  BaseCam *GetCurrent() override;
  BaseCam *FindByName(const char *name) override;
  bool HasCamera(const char *name) override { return FindByName(name) != nullptr; }
  bool Owns(const BaseCam *camera) override;

  void SetSubMode(int wanted, int direction, bool direct);
  bool SetCurrent(BaseCam *camera, bool reset);
  void ApplyFov(int sub);
  void AdjustCurrent(int radiusDir, int pitchDir, int yawDir);
  void ResetChaseOffset();
  int CreateMirror();
  // Places the main view's first child (the mirror) from the viewed car's mirror camera.
  void PlaceMirrorView();
  void EnableMirror(bool on);
  void ConfigureMirrorView();
  // The mirror view off and its texture cleared.
  void MirrorOff();
  // The built-in cameras of the defaults when no file could be read.
  void CreateDefaults();
  void MakeBuiltInViews();
  LocalCam *CameraOf(int sub);
  // The view mode the viewed car's graphics take for a cockpit variant.
  static int VariantViewMode(int variant);

  // The read-time temporaries of Load, kept for the reader's helpers.
private:
  void ReadFile(const char *path, bool *opened);
  void SetViewedGraphicsMode(int viewMode);
  void ApplyCockpitMirror();
};

// The pit-side views' swing state (0 just entered, 1 first frame done, 2 swung) and the angles
// they start from, shared by both sides.
extern int pitSideSwingState;
extern float pitSideAngles[2][3];

// The strip the mirror is drawn in over the picture (arcade mode or virtual mirrors), as
// fractions of the screen: left, top, width and height (lower down under a letterbox).
struct MirrorStrip {
  float x, y, w, h;
};
MirrorStrip MirrorStripPlace(bool letterboxed);
// Whether the profile draws the mirror as that strip (and shows the mirror at all).
bool MirrorStripShown();

// Pre-render callbacks of the main view and the mirror view.
void MainViewPreRender(View *view, void *user);
void MirrorPreRender(View *view, void *user);

}  // namespace ktrn

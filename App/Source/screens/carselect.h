// The car pages: the description and car lists that choose the vehicle, the next and previous
// buttons behind the showroom's fade mask, the texts and pictures themed after the chosen car,
// and the 3D showroom in which the car turns and can be tilted, zoomed and moved with the mouse.
// The choice is the profile's "Vehicle File" with the vehicle database's current index; every
// gizmo compares it with the copy it took at its last build.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "gui/buttongizmo.h"
#include "gui/objectgizmo.h"
#include "gui/picturegizmo.h"
#include "gui/selectboxgizmo.h"
#include "gui/textgizmo.h"
#include "screens/trackselect.h"

struct Instance;

namespace ktrn {

struct VehicleEntry;
class SelectionList;

enum { TYPE_UNIQUE_MANUFACTURER_LIST = 63, TYPE_UNIQUE_CAR_LIST = 64, TYPE_UNIQUE_SHOWROOM_MASK = 61,
       TYPE_NEXT_DRIVER = 720, TYPE_PREV_DRIVER = 721 };

// Makes the vehicle the choice: "Vehicle File", "Profile Vehicle File", "Driver Name" and
// (outside championships and the driving school) "Reserved Vehicle File"; the filter list is
// rebuilt and the vehicle database's current index follows it.
void ChooseVehicle(const VehicleEntry *entry);
// The 1-based row Next (+1) or Prev (-1) leads to from a 0-based selected row, wrapping.
int CycleTargetRow(int selectedIndex, int rowCount, bool next);
// Every distinct "Description" of the list (any case, first occurrence), two to a row.
std::vector<std::string> PairedDescriptionRows(SelectionList &list);

class ManufacturerSelectList : public SelectBoxGizmo {
public:
  std::string keptVehicle;
  bool building = false;
  void OnPageShow() override;
  void OnRowSelected(const char *text, const char *columnSpec, const char *font, const char *data) override;
  int Tick() override;
  void Build();
  // Selects the chosen vehicle's description when "Vehicle File" changed since the last build.
  void Reselect();
};

class CarSelectList : public SelectBoxGizmo {
public:
  std::string keptVehicle;
  bool building = false;
  void OnPageShow() override;
  int Tick() override;
  void OnRowSelected(const char *text, const char *columnSpec, const char *font, const char *data) override;
  void Build();
};

// The full-screen fade in front of the showroom while the car changes.
class ShowroomMaskPicture : public PictureGizmo {
public:
  int alpha = 255;
  bool fadingIn = false;
  float stepInterval = 0.1f;
  float hold = 0.6f;
  void OnPageShow() override;
  void OnPageHide() override;
  int OnPictureTick() override;
  // One frame of the fade.
  void Advance(float dt);
};

class DriverCycleButton : public ButtonGizmo {
public:
  bool next;
  bool pending = false;
  int targetRow = 0;
  ManufacturerSelectList *descriptions = nullptr;
  CarSelectList *cars = nullptr;
  ShowroomMaskPicture *mask = nullptr;
  explicit DriverCycleButton(int typeIndex) : ButtonGizmo(0), next(typeIndex == TYPE_NEXT_DRIVER) {}
  int Refresh() override;
  int OnPressed() override;
  int OnFrame() override;
};

class LastSelectedCarButton : public ButtonGizmo {
public:
  std::string kept;
  LastSelectedCarButton() : ButtonGizmo(0) {}
  void OnPageShow() override;
  int OnReleased() override;
};

class TeamDriverButton : public ButtonGizmo {
public:
  TeamDriverButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

// All allowed descriptions, two to a row, scrolling by itself.
class FilteredVehiclesList : public SelectBoxGizmo {
public:
  std::string keptGdb;
  bool gdbKept = false;
  bool scrollingDown = true;
  float scrollTimer = 2.0f;
  int Refresh() override;
  int Tick() override;
};

class ManufacturerText : public TextGizmo {
public:
  ManufacturerText() : TextGizmo(0, 0) { translate = false; }
  int Tick() override;
};

// The car's icon: "Vehicle File" with "Icon.tga" in place of ".car", else "DFCarIcon.bmp".
class DriverDisplayPicture : public PictureGizmo {
public:
  GuiSurface *surface = nullptr;
  std::string keptGdb, keptVehicle, keptDriver;
  int Refresh() override;
  int OnPictureTick() override;
  int DrawContent(int &top, int &bottom, int &left, int &right) override;
};

// The team's icon beside the car's physics file, else "DFCarIcon.bmp".
class TeamIconDisplayPicture : public DriverDisplayPicture {
public:
  int Refresh() override;
};

// The game and the ticked vehicle classes ("Mixed" for two or more).
class ClassText : public TextGizmo {
public:
  ClassText() : TextGizmo(0, 0) { translate = false; }
  int Tick() override;
};

// A background themed after the chosen car: the menu's own picture, shown only while there is
// one; the main background loads "<physics folder><texture prefix>MainBK.jpg", else
// "DFMainBk.jpg", and keeps its old picture when both are missing.
class TeamThemeBackgroundPicture : public DriverDisplayPicture {
public:
  int Refresh() override;
  int OnPictureTick() override;
};
class TeamThemeMainBackgroundPicture : public TeamThemeBackgroundPicture {
public:
  int Refresh() override;
};

class TeamThemedDisplayPicture : public FileDependentPicture {
public:
  bool GetSourcePath(char *out, size_t size) override;
};
class TeamParentDirectoryDependentPicture : public FileDependentPicture {
public:
  bool GetSourcePath(char *out, size_t size) override;
};

// What every showroom shares: the car's turn and the camera's tilt.
struct ShowroomShared {
  float yaw = 0.0f, yawVelocity = 1.0f, elevation = -0.2f, idle = 0.0f;
  float offsetX = 0.0f, offsetZ = 0.0f;  // the car moved with both buttons
  Instance *car = nullptr;
};
extern ShowroomShared showroomShared;

// The mouse of one frame over a showroom.
struct ShowroomInput {
  int dx = 0, dy = 0;
  bool leftDrag = false, rightDrag = false;
  float dt = 0.0f;
};

enum { SHOWROOM_LIMIT_COUNT = 4 };
extern const float kShowroomMinRadius, kShowroomMaxRadius, kShowroomMinElevation, kShowroomMaxElevation;

// One frame of the showroom's mouse control and turntable.
void StepShowroom(float &radius, ShowroomShared &shared, const ShowroomInput &in);

// The countdown that loads the car only once the choice has settled.
struct ShowroomLoadTimer {
  float countdown = -1.0f;
  int lastIndex = -2, lastWheels = -1;
  // Notes the frame's vehicle and wheel setting; a change starts the countdown anew.
  void Note(int vehicleIndex, int wheels, float delay);
  // True on the frame the countdown passes 0.
  bool Advance(float dt);
};

class VehicleDisplayPicture : public ObjectGizmo {
public:
  float radius = 5.0f;
  bool leftDrag = false, rightDrag = false;
  ShowroomLoadTimer timer;
  int lastMouseX = 0, lastMouseY = 0;
  int loads = 0;  // cars loaded by this showroom
  float loadDelay = 0.2f;
  const VehicleEntry *loadingEntry = nullptr;  // the car whose scene is loading
  int cursorShape = 0;  // the pointer shape this showroom asked for last (MOUSE_SHAPE_)

  ~VehicleDisplayPicture() override;
  int Tick() override;
  int Refresh() override;
  bool ReleaseScene() override;
  void OnSceneLoaded() override;
  void OnPageHide() override;
  int OnPress() override;
  int OnRightPress() override;
  // Writes the temporary scene of the car and loads it; true when a car was loaded.
  bool LoadCar(int vehicleIndex);
  // Places the camera and the car as the shared state says.
  void ApplyView();
  // The pointer's shape while the showroom wants one; a shape asked for already is not asked again.
  void ShowCursorShape(int shape);
  // The pointer over this showroom: the hand while it hovers, the closed hand while it drags.
  void UpdateCursorShape();
};

class MainPageVehicleDisplayPicture : public VehicleDisplayPicture {
public:
  MainPageVehicleDisplayPicture() { loadDelay = 0.5f; }
  void OnPageShow() override;
};

}  // namespace ktrn

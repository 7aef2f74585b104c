// The garage's setting controls: one spin box per setting of the car and of each wheel, the
// symmetric-editing box, the four basic sliders and five-step boxes, the performance, setup
// name and telemetry texts, the car's information list, the gear chart and the phase gates.
// Every control edits the one global `garage` in place and keeps no copy of a value.
#pragma once
#include <cstdint>
#include <string>

#include "engine/str.h"
#include "gui/buttongizmo.h"
#include "gui/checkboxgizmo.h"
#include "gui/picturegizmo.h"
#include "gui/selectboxgizmo.h"
#include "gui/slidergizmo.h"
#include "gui/spinboxgizmo.h"
#include "gui/textgizmo.h"

namespace ktrn {

struct SetupRange;
struct GizmoTypeEntry;

// The factory's type indices of the setting boxes: car setting n is 315 + n, wheel setting
// (wheel w, kind k) is 377 + k * 4 + w.
enum { GARAGE_FIRST_CAR_BOX = 315, GARAGE_LAST_CAR_BOX = 375, GARAGE_FIRST_WHEEL_BOX = 377,
       GARAGE_LAST_WHEEL_BOX = 420 };

// Makes sure the garage holds the player's chosen car ("Vehicle File") before a garage page
// shows it: the car is read at its own default setup when it is not the one the garage last
// read. During a session the garage is the session's and is left alone.
void PrepareGarageCar();

class GarageSettingSpinBox : public SpinBoxGizmo {
public:
  SetupRange *range = nullptr;
  int typeIndex = 0;
  int setting = 61;  // car setting 0..60; 61 for a wheel setting
  int kind = 11;     // wheel kind 0..10; 11 for a car setting
  int wheel = 4;     // 0 FL, 1 FR, 2 RL, 3 RR; 4 for a car setting

  // From the factory index (315..375 car settings, 377..420 wheel settings).
  explicit GarageSettingSpinBox(int index);
  void OnPageShow() override;
  int Refresh() override;
  int UpdateValueText() override;
  void Step(bool up) override;
  // A press takes the keyboard: the left and right arrow keys then step the value, as the mouse
  // wheel does over the box.
  int OnPress() override;
  bool OnChars(const uint16_t *codes, int count) override;
  int OnWheelUp() override;
  int OnWheelDown() override;
};

class GarageSymmetricCheckBox : public CheckBoxGizmo {
public:
  int32_t value = 0;
  uint8_t shownFlag = 1;

  GarageSymmetricCheckBox() = default;
  void OnPageShow() override;
  int OnPressed() override;

private:
  void Show();
};

class GarageBasicSlider : public ValueSliderGizmo {
public:
  int basicIndex;
  float value = 0.5f;
  uint8_t dragging = 0;

  explicit GarageBasicSlider(int basic);
  void *GetValuePointer() override { return &value; }
  int OnPress() override;
  int OnReleased() override;
  int OnRelease() override;
  bool OnChars(const uint16_t *codes, int count) override;
  int OnWheelUp() override;
  int OnWheelDown() override;
  int UpdateValueText() override;
  int Refresh() override;
};

class GarageBasicSpinBox : public SpinBoxGizmo {
public:
  int basicIndex;
  uint16_t position = 2;

  explicit GarageBasicSpinBox(int basic);
  void OnPageShow() override;
  int Refresh() override;
  int UpdateValueText() override { return 0; }
  void Step(bool up) override;
  // Keys and the wheel as the setting boxes.
  int OnPress() override;
  bool OnChars(const uint16_t *codes, int count) override;
  int OnWheelUp() override;
  int OnWheelDown() override;
};

// The six value texts of a basic box (positions 0..4 and "CUSTOM"), null outside.
const char *GarageBasicText(int basicIndex, int position);

// The acceleration, top-speed and cornering values (header: their titles).
class GaragePerformanceText : public TextGizmo {
public:
  int perfIndex;
  bool header;

  GaragePerformanceText(int index, bool isHeader);
  void OnPageShow() override;
  int Tick() override;
};

class GaragePerformanceHeaderText : public GaragePerformanceText {
public:
  explicit GaragePerformanceHeaderText(int index) : GaragePerformanceText(index, true) {}
};

class GarageKphOrMphText : public TextGizmo {
public:
  GarageKphOrMphText();
  int Tick() override;
};

// The display name of the current track's default setup.
class FavoriteGarageSetupText : public TextGizmo {
public:
  FavoriteGarageSetupText();
  int Tick() override;
};

// "setup: <name>" of the loaded setup, with "*" while it has unsaved changes.
class CurrentVehicleSetupText : public TextGizmo {
public:
  CurrentVehicleSetupText();
  int DrawContent(int &top, int &bottom, int &left, int &right) override;
  // Kept current every frame as well, for pages that draw no gizmos (no background).
  int Tick() override;
  // The caption as it is drawn.
  void BuildCaption();
};

// The car's readouts after a run: one row (or a column of rows) per text.
class GarageTelemetryText : public SelectBoxGizmo {
public:
  int typeIndex;
  int wheel;

  GarageTelemetryText(int index, int wheelIndex);
  int Tick() override;
};

// Weight, balance, top speed, power, torque, rev limit, class, engine and tyres of the car.
class CarInfoText : public SelectBoxGizmo {
public:
  DynString shownVehicle;

  CarInfoText() = default;
  int Refresh() override;
  int Tick() override;
  void Build();
};

// The gear chart between the picture's anchors 0 (no speed, no revs) and 1 (100 speed units,
// 10000 rpm).
class GearRatiosPicture : public PictureGizmo {
public:
  GearRatiosPicture() = default;
  int DrawContent(int &top, int &bottom, int &left, int &right) override;
};

// Shown and enabled only in one game phase: 5 (a session runs) or 2 (the front end).
class PhaseGateButton : public ButtonGizmo {
public:
  int phase;
  explicit PhaseGateButton(int gamePhase) : ButtonGizmo(0), phase(gamePhase) {}
  void OnPageShow() override;
};
class PhaseGatePicture : public PictureGizmo {
public:
  int phase;
  explicit PhaseGatePicture(int gamePhase) : phase(gamePhase) {}
  void OnPageShow() override;
};

class OnlyDynPhaseButton : public PhaseGateButton {
public:
  OnlyDynPhaseButton() : PhaseGateButton(5) {}
};
class OnlySetupPhaseButton : public PhaseGateButton {
public:
  OnlySetupPhaseButton() : PhaseGateButton(2) {}
};
class OnlyDynPhasePicture : public PhaseGatePicture {
public:
  OnlyDynPhasePicture() : PhaseGatePicture(5) {}
};
class OnlySetupPhasePicture : public PhaseGatePicture {
public:
  OnlySetupPhasePicture() : PhaseGatePicture(2) {}
};

// Leaves the garage for the game mode's monitor page instead of the menu's own actions.
class GarageExitButton : public ButtonGizmo {
public:
  GarageExitButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

// The garage's and the setup pages' classes for the factory table; null for another class.
Gizmo *MakeGarageGizmo(int index, const GizmoTypeEntry &e);

}  // namespace ktrn

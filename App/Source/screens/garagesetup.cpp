/*
 * Lets the player view and change the car setup through gizmos that all work on the shared garage
 * object. Showing a setting box or the car information first makes sure the garage holds the
 * player's car; edits then go to the garage, and the gizmos read back its formatted text instead
 * of keeping their own version. Basic sliders and advanced settings meet in the garage's custom
 * flag, which decides whether a slider position still describes the setup. The texts compare
 * before replacing a caption or row, since they are polled through Tick.
 */
#include "screens/garagesetup.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamesetup/carsetup.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/setupmanager.h"
#include "gamesetup/vehicleentry.h"
#include "gui/attributeset.h"
#include "gui/guimanager.h"
#include "gui/guirenderer.h"
#include "gui/options.h"
#include "screens/gizmotypetable.h"
#include "shell/game.h"
#include "vehicle/vehicledesc.h"

namespace ktrn {

namespace {

// A null key is looked up as an empty string, so callers may pass on the result of a failed text
// lookup.
const char *Tr(const char *key) { return dictionary.Translate(key ? key : ""); }

bool Custom() { return garage.custom != 0; }

// Text rows are replaced only when they change, so a list keeps its scroll position.
void ShowRows(SelectBoxGizmo *box, const char *const *rows, int count) {
  // A different row count settles the question first, so GetRowText is not asked for rows the box
  // lacks; the loop then ends at the first difference.
  bool same = box->RowCount() == count;
  for (int i = 0; same && i < count; i++) same = strcmp(box->GetRowText(i), rows[i]) == 0;
  if (same) return;
  box->ClearRows();
  for (int i = 0; i < count; i++) box->AddPlainRow(rows[i], nullptr, nullptr, nullptr, false);
}

enum { GARAGE_KEY_LEFT = 203, GARAGE_KEY_RIGHT = 205 };

// A garage box pressed keeps the keyboard, so that the arrow keys go on stepping it; the other
// keys are left to the page (Escape, Return) and nothing is typed into the value.
int PressGarageBox(SpinBoxGizmo *box) {
  // The qualified call is needed: the garage boxes override OnPress to come here, so a virtual
  // call would recurse without end.
  const int result = box->SpinBoxGizmo::OnPress();
  if (result == 0 && box->manager && !box->disabled) box->manager->SetKeyboardFocus(box);
  return result;
}

bool StepGarageBoxByKeys(SpinBoxGizmo *box, const uint16_t *codes, int count) {
  bool used = false;
  for (int i = 0; i < count && codes; i++) {
    const int code = codes[i] & 0xFF;
    if (code != GARAGE_KEY_LEFT && code != GARAGE_KEY_RIGHT) continue;
    // An arrow key counts as used even when the box is disabled, so the caller is told it was
    // taken though nothing steps. One call may carry several codes, and each arrow among them
    // makes its own step.
    used = true;
    if (!box->disabled) box->Step(code == GARAGE_KEY_RIGHT);
  }
  return used;
}

int WheelGarageBox(SpinBoxGizmo *box, bool up) {
  if (box->disabled) return 0;
  box->Step(up);
  return 0;
}

}  // namespace

// The vehicle file whose car the garage last read for the front end.
static DynString garageCarFile;

// Loads the default setup only when the player's car has really changed. A running session with a
// loaded car is left alone, and a repeated call for the same vehicle file returns early, which
// lets several gizmos call this on one page without undoing edits.
void PrepareGarageCar() {
  if (game.phase == PHASE_RUN && garage.description) return;
  const char *car = playerFile.vehicleFile.Get();
  if (garage.description && CompareNoCase(garageCarFile.Get(), car) == 0) return;
  // A garage that already holds this car (a setup loaded for it, a session's) keeps its setup.
  char physics[1024];
  const bool sameCar = garage.description && setupManager.PlayerCarPhysicsFile(physics, sizeof physics) &&
                       CompareNoCase(physics, setupManager.playerCarFile.Get()) == 0;
  // Remembered on both paths, so a car that was found to be loaded already also takes the early
  // return next time.
  garageCarFile.Assign(car);
  if (!sameCar) setupManager.LoadDefault();
}

// ---------------------------------------------------------------------------------------------
// Setting boxes

GarageSettingSpinBox::GarageSettingSpinBox(int index) : SpinBoxGizmo(0, false), typeIndex(index) {
  // The index alone decides what the box edits. Wheel boxes come in groups of four, one group per
  // kind: the seventh wheel box has offset 6, giving kind 6 / 4 = 1 and wheel 6 % 4 = 2. An index
  // outside both spans gets no range here.
  if (index >= GARAGE_FIRST_CAR_BOX && index <= GARAGE_LAST_CAR_BOX) {
    setting = index - GARAGE_FIRST_CAR_BOX;
    range = &garage.general[setting];
    translateValue = false;  // numbers and units, drawn as they are
  } else if (index >= GARAGE_FIRST_WHEEL_BOX && index <= GARAGE_LAST_WHEEL_BOX) {
    kind = (index - GARAGE_FIRST_WHEEL_BOX) / 4;
    wheel = (index - GARAGE_FIRST_WHEEL_BOX) % 4;
    range = &garage.wheel[wheel][kind];
  }
}

void GarageSettingSpinBox::OnPageShow() {
  PrepareGarageCar();
  SpinBoxGizmo::OnPageShow();
  UpdateValueText();
}

int GarageSettingSpinBox::Refresh() {
  refreshPending = false;
  SpinBoxGizmo::Refresh();
  UpdateValueText();
  return 0;
}

int GarageSettingSpinBox::UpdateValueText() {
  if (!range) return 0;
  // Wheel 4 stands for "no wheel" and marks a general setting, here and in Step. The format call
  // must come first, because it refreshes the range text that is compared and copied below.
  if (wheel == 4) garage.FormatGeneral(setting);
  else garage.FormatWheel(wheel, kind);
  if (strcmp(buffer, range->text) != 0) SafeCopy(buffer, range->text, (size_t)capacity - 1);
  // A setting with one value or none (a fixed gear, a gear the box lacks) is shown, not offered.
  const bool none = range->count <= 1 || !range->enabled;
  if (disabled != none) SetDisabled(none);
  return 0;
}

void GarageSettingSpinBox::Step(bool up) {
  if (!range) return;
  // The garage receives the neighbouring index as it is, so index 0 stepped down passes -1. The
  // text is then formatted again from the range rather than assumed from the step.
  const int index = range->index + (up ? 1 : -1);
  if (wheel == 4) garage.SetGeneralSetting(setting, index);
  else garage.SetWheelSetting(wheel, kind, index);
  UpdateValueText();
}

int GarageSettingSpinBox::OnPress() { return PressGarageBox(this); }
bool GarageSettingSpinBox::OnChars(const uint16_t *codes, int count) { return StepGarageBoxByKeys(this, codes, count); }
int GarageSettingSpinBox::OnWheelUp() { return WheelGarageBox(this, true); }
int GarageSettingSpinBox::OnWheelDown() { return WheelGarageBox(this, false); }

// ---------------------------------------------------------------------------------------------
// Symmetric editing

void GarageSymmetricCheckBox::Show() {
  // The box state is the inverse of the flag: symmetric editing on gives state 0, off gives state
  // 1.
  value = shownFlag ? 0 : 1;
  checkState = value;
  SetState(checkState);
}

void GarageSymmetricCheckBox::OnPageShow() {
  shownFlag = garage.symmetric;
  Show();
}

int GarageSymmetricCheckBox::OnPressed() {
  // The garage's flag is changed first and then copied, so the box shows what the garage holds;
  // OnPageShow copies it again in case it changed elsewhere.
  garage.symmetric = garage.symmetric ? 0 : 1;
  shownFlag = garage.symmetric;
  Show();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Basic controls

namespace {

const char *const kBasicTexts[SLIDER_COUNT][6] = {
    {"MAXIMUM SPEED", "SPEED", "BALANCED", "GRIP", "MAXIMUM GRIP", "CUSTOM"},
    {"MAXIMUM UNDERSTEER", "UNDERSTEER", "BALANCED", "OVERSTEER", "MAXIMUM OVERSTEER", "CUSTOM"},
    {"VERY SOFT", "SOFT", "BALANCED", "STIFF", "VERY STIFF", "CUSTOM"},
    {"MAXIMUM ACCELERATION", "ACCELERATION", "BALANCED", "SPEED", "MAXIMUM SPEED", "CUSTOM"},
};

int ClampBasic(int b) { return b < 0 ? 0 : b >= SLIDER_COUNT ? SLIDER_COUNT - 1 : b; }

}  // namespace

const char *GarageBasicText(int basicIndex, int position) {
  if (basicIndex < 0 || basicIndex >= SLIDER_COUNT || position < 0 || position > 5) return nullptr;
  return kBasicTexts[basicIndex][position];
}

GarageBasicSlider::GarageBasicSlider(int basic) : ValueSliderGizmo(0.0f, 1.0f), basicIndex(ClampBasic(basic)) {}

int GarageBasicSlider::OnPress() {
  garage.SetSlider(basicIndex, value);
  SetInputEnabled(true);
  // While this is set, UpdateValueText takes the value from the knob instead of the garage, which
  // would otherwise pull the knob back to the stored setting. OnReleased clears it.
  dragging = 1;
  return ValueSliderGizmo::OnPress();
}

int GarageBasicSlider::OnReleased() {
  // The setup is written before the performance text is built, so the estimates include the final
  // position.
  garage.SetSlider(basicIndex, value);
  garage.BuildPerformanceText();
  dragging = 0;
  return 0;
}

int GarageBasicSlider::OnRelease() {
  // The knob's last place is the value the setup takes.
  if (TrackLength() > 0) value = GetFraction();
  return ValueSliderGizmo::OnRelease();
}

bool GarageBasicSlider::OnChars(const uint16_t *codes, int count) {
  bool used = false;
  for (int i = 0; i < count && codes; i++) {
    const int code = codes[i] & 0xFF;
    // The same codes as GARAGE_KEY_LEFT and GARAGE_KEY_RIGHT. Each one moves the value by a
    // hundredth, held within 0 to 1, and the garage is told once after the loop: three right
    // arrows from 0.50 make a single change to 0.53.
    if (code != 203 && code != 205) continue;
    used = true;
    value += code == 205 ? 0.01f : -0.01f;
    if (value < 0.0f) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
  }
  if (used) garage.SetSlider(basicIndex, value);
  return used;
}

int GarageBasicSlider::OnWheelUp() {
  // The wheel does nothing on a custom setup, so scrolling past cannot replace the player's own
  // settings with a slider's.
  if (Custom()) return 0;
  return ValueSliderGizmo::OnWheelUp();
}

int GarageBasicSlider::OnWheelDown() {
  if (Custom()) return 0;
  return ValueSliderGizmo::OnWheelDown();
}

// Keeps knob and garage in step: a drag supplies the value, otherwise the garage does. A custom
// setup has no slider position, so the knob is parked at the middle with the "Custom" caption and
// its input off.
int GarageBasicSlider::UpdateValueText() {
  if (dragging && TrackLength() > 0) value = GetFraction();
  if (Custom()) {
    captions[0] = Tr(GetValueText(0));
    SetInputEnabled(false);
    value = 0.5f;
  } else {
    captions[0].clear();
    SetInputEnabled(true);
    if (!dragging) value = garage.sliders[basicIndex];
  }
  return 0;
}

int GarageBasicSlider::Refresh() {
  ValueSliderGizmo::Refresh();
  value = garage.sliders[basicIndex];
  captions[0].clear();
  if (!Custom()) garage.BuildPerformanceText();
  // Leaves "Custom" as text 0, the entry UpdateValueText asks for.
  valueTexts.clear();
  valueTexts.push_back("Custom");
  return 0;
}

GarageBasicSpinBox::GarageBasicSpinBox(int basic) : SpinBoxGizmo(0, false), basicIndex(ClampBasic(basic)) {
  translateValue = false;  // the text is translated when it is set
}

void GarageBasicSpinBox::OnPageShow() {
  SpinBoxGizmo::OnPageShow();
  // Custom has no position of its own, so the next step starts from the middle: one step up gives
  // position 3 and slider value 0.75.
  if (Custom()) position = 2;
  const char *text = GetValueText(Custom() ? 5 : position);
  SafeCopy(buffer, Tr(text ? text : GarageBasicText(basicIndex, Custom() ? 5 : position)), (size_t)capacity - 1);
}

int GarageBasicSpinBox::Refresh() {
  SpinBoxGizmo::Refresh();
  // Five positions cover the slider range and the fraction is dropped: 0.70 * 4 = 2.8 becomes
  // position 2. Values written by Step are exact quarters, so they come back as the same position.
  position = (uint16_t)(int)(garage.sliders[basicIndex] * 4.0f);
  if (position > 4) position = 4;
  if (!Custom()) garage.BuildPerformanceText();
  valueTexts.clear();
  for (int i = 0; i < 6; i++) valueTexts.push_back(GarageBasicText(basicIndex, i));
  return 0;
}

void GarageBasicSpinBox::Step(bool up) {
  int p = position + (up ? 1 : -1);
  if (p < 0) p = 0;
  if (p > 4) p = 4;
  position = (uint16_t)p;
  playerFile.basicRules.Set(0);
  garage.SetSlider(basicIndex, position * 0.25f);
  // Called after SetSlider so that the text is chosen by the custom flag as it stands after the
  // change.
  OnPageShow();
  garage.BuildPerformanceText();
}

int GarageBasicSpinBox::OnPress() { return PressGarageBox(this); }
bool GarageBasicSpinBox::OnChars(const uint16_t *codes, int count) { return StepGarageBoxByKeys(this, codes, count); }
int GarageBasicSpinBox::OnWheelUp() { return WheelGarageBox(this, true); }
int GarageBasicSpinBox::OnWheelDown() { return WheelGarageBox(this, false); }

// ---------------------------------------------------------------------------------------------
// Texts

GaragePerformanceText::GaragePerformanceText(int index, bool isHeader)
    : TextGizmo(1, -1), perfIndex(index < 0 ? 0 : index > 2 ? 2 : index), header(isHeader) {
  translate = false;  // the garage's texts are translated already
}

// Only the value texts need the estimates rebuilt; a header shows a label. Calling Tick at once
// sets the caption without waiting for the next one.
void GaragePerformanceText::OnPageShow() {
  if (!header) garage.BuildPerformanceText();
  Tick();
}

int GaragePerformanceText::Tick() {
  const char *text = header ? garage.perfLabel[perfIndex] : garage.perfValue[perfIndex];
  if (captions[0] != text) SetCaption(text);
  return 0;
}

GarageKphOrMphText::GarageKphOrMphText() : TextGizmo(1, -1) { translate = false; }

int GarageKphOrMphText::Tick() {
  // The unit of speeds follows the speed setting (1 kph); the garage's estimates use it too.
  const char *text = Tr(playerFile.speedUnits.value ? "kph" : "mph");
  if (captions[0] != text) SetCaption(text);
  return 0;
}

FavoriteGarageSetupText::FavoriteGarageSetupText() : TextGizmo(1, -1) { translate = false; }

int FavoriteGarageSetupText::Tick() {
  char path[1024], name[128];
  // Find reports success with 0; only then does path hold a file to make a display name from.
  if (setupManager.autoLoad.Find(path, sizeof path) == 0)
    SetupDisplayName(path, setupManager.fileList.baseFolder.Get(), name, sizeof name);
  else
    SafeCopy(name, " - ");
  if (captions[0] != name) SetCaption(name);
  return 0;
}

CurrentVehicleSetupText::CurrentVehicleSetupText() : TextGizmo(1, -1) { translate = false; }

void CurrentVehicleSetupText::BuildCaption() {
  char name[128];
  bool changed = false;
  setupManager.CurrentName(name, sizeof name, &changed);
  std::string text = Tr("setup:");
  text += ' ';
  text += name;
  if (captions[0] != text) SetCaption(text.c_str());
}

int CurrentVehicleSetupText::Tick() {
  BuildCaption();
  return 0;
}

int CurrentVehicleSetupText::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  // Built again here as well as in Tick, so a setup name that changed in between is already right
  // when drawn.
  BuildCaption();
  if (manager) manager->SetFont(GetFont1Name());
  return TextGizmo::DrawContent(top_, bottom_, left_, right_);
}

// ---------------------------------------------------------------------------------------------
// Telemetry

GarageTelemetryText::GarageTelemetryText(int index, int wheelIndex)
    : typeIndex(index), wheel(wheelIndex < 0 || wheelIndex > 4 ? 4 : wheelIndex) {
  selectable = false;
}

// The type index picks the quantity and the separate wheel number picks the wheel. An unknown type
// returns before ShowRows, leaving the list as it is.
int GarageTelemetryText::Tick() {
  char row[4][96] = {};
  int rows = 1;
  // Wheel 4 means none was given; 0 takes its place so that the per-wheel reads stay within four
  // wheels.
  const int w = wheel < 4 ? wheel : 0;
  if (typeIndex == 513) {
    garage.FormatTemperature(garage.waterTemp, row[0], sizeof row[0]);
  } else if (typeIndex == 514) {
    garage.FormatTemperature(garage.oilTemp, row[0], sizeof row[0]);
  } else if (typeIndex >= 515 && typeIndex <= 518) {
    // The horizontal layout passes 3 in place of a zone from 0 to 2 and fills one row. The column
    // layout uses a row per zone, from 2 down to 0; with the unit on top, wheel 1 fills all four
    // rows of the buffer.
    if (playerFile.horizontalTireTemps.value) {
      garage.FormatTireTemps(w, row[0], sizeof row[0], 3);
    } else {
      // A column: the front-right wheel heads it with the unit.
      rows = 0;
      if (w == 1) {
        const char *unit = Tr(garage.unitSystem == 1 ? "F." : "C.");
        snprintf(row[rows++], sizeof row[0], " %s", unit);
      }
      for (int zone = 2; zone >= 0; zone--) garage.FormatTireTemps(w, row[rows++], sizeof row[0], zone);
    }
  } else if (typeIndex >= 519 && typeIndex <= 522) {
    garage.FormatTirePressure(w, row[0], sizeof row[0]);
  } else if (typeIndex >= 523 && typeIndex <= 526) {
    garage.FormatTemperature(garage.brakeTemp[w], row[0], sizeof row[0]);
  } else if (typeIndex >= 527 && typeIndex <= 530) {
    garage.FormatBrakeWear(w, row[0], sizeof row[0]);
  } else {
    return 0;
  }
  const char *texts[4] = {row[0], row[1], row[2], row[3]};
  ShowRows(this, texts, rows);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Car information

int CarInfoText::Refresh() {
  SelectBoxGizmo::Refresh();
  valueTexts.clear();
  for (const char *label : {"WEIGHT:", "BALANCE (F:R):", "ESTIMATED TOP SPEED:", "PEAK POWER:", "PEAK TORQUE:",
                            "MAXIMUM RPM:", "CLASS:", "ENGINE:", "TIRES:"})
    valueTexts.push_back(Tr(label));
  Build();
  return 0;
}

int CarInfoText::Tick() {
  // Rebuilds only when the vehicle file changes, since Build sweeps the whole torque curve.
  if (CompareNoCase(shownVehicle.Get(), playerFile.vehicleFile.Get()) != 0) Build();
  return 0;
}

void CarInfoText::Build() {
  // Recorded before the early return below, so a car without a description does not make Tick
  // rebuild each time. The size check there covers a Tick that arrives before Refresh has filled
  // the labels.
  shownVehicle.Assign(playerFile.vehicleFile.Get());
  ClearRows();
  PrepareGarageCar();
  const VehicleDesc *desc = garage.description;
  if (!desc || valueTexts.size() < 9) return;
  // Must run before perfValue[1] is copied into the top speed row.
  garage.BuildPerformanceText();
  const bool imperial = garage.unitSystem == 1;
  // Kilowatts appear only when speeds are in kph and the unit system is not imperial.
  const bool hp = playerFile.speedUnits.value == 0 || imperial;
  // Power and torque from a sweep of the full-throttle curve.
  double bestPower = 0.0, powerRpm = 0.0, bestTorque = 0.0, torqueRpm = 0.0;
  // Engine speeds are in radians per second here. A limit of 100 or less is replaced by 1200,
  // about 11,459 rpm, so the sweep always has a range to cover.
  double top = desc->revLimitLogic > 100.0 ? desc->revLimitLogic : 1200.0;
  for (double speed = 100.0; speed <= top; speed += 5.0) {
    double off = 0.0, full = 0.0;
    desc->GetEngineTorque(speed, &off, &full);
    const double power = speed * full / 550.0;
    if (power > bestPower) bestPower = power, powerRpm = speed * 60.0 / (2.0 * M_PI);
    if (full > bestTorque) bestTorque = full, torqueRpm = speed * 60.0 / (2.0 * M_PI);
  }
  // Turns newton metres into pound-feet, which the division by 550 needs to give horsepower. A
  // constant factor does not move the peak, so it can wait until after the sweep. For 300 Nm at
  // 600 rad/s: 180000 / 550 = 327.3, times 0.7376 is 241 HP, times 0.746 is 180 kW.
  bestPower *= 0.7376;
  if (!hp) bestPower *= 0.746;
  const SetupRange &rev = garage.general[SET_REVLIMIT];
  const int rpm = (int)((rev.count > 0 ? rev.Value() : top) * 9.549296585513721);
  // Owned here and freed below once the class and engine texts are copied; a return added in
  // between would have to free it too.
  VehicleEntry *entry = new VehicleEntry;
  const bool known = setupManager.FindPlayerCar(*entry);
  char values[9][96];
  const double kg = desc->mass;
  snprintf(values[0], sizeof values[0], "%d %s", (int)(imperial ? kg * 2.2 : kg), imperial ? "lbs" : "kg");
  SafeCopy(values[1], garage.general[SET_CGREAR].text);
  SafeCopy(values[2], garage.perfValue[1]);
  // The engine speed is cut down to whole hundreds and the two zeros are printed as text: 5730 rpm
  // gives 57 and shows as "5700".
  snprintf(values[3], sizeof values[3], "%d %s@%d00 %s", (int)bestPower, hp ? "HP" : "kW", (int)(powerRpm / 100.0),
           "RPM");
  // Newton metres: "Nm" (the unit's own symbol; "nm" reads as nanometres).
  snprintf(values[4], sizeof values[4], "%d %s@%d00 %s", (int)bestTorque, "Nm", (int)(torqueRpm / 100.0), "RPM");
  // The padding keeps zeros inside the number: 12050 splits into 12 and 050, and would read "1250"
  // without it.
  snprintf(values[5], sizeof values[5], "%d%03d", rpm / 1000, rpm % 1000);
  // The class is the car's first class word.
  char category[64] = "class";
  if (known && entry->classes[0]) {
    SafeCopy(category, entry->classes);
    // Cuts at the first blank, so "GT3 Sprint" becomes "GT3"; a car that is unknown or has no
    // classes keeps the word "class".
    if (char *blank = strchr(category, ' ')) *blank = 0;
  }
  SafeCopy(values[6], category);
  SafeCopy(values[7], known ? entry->engine : "");
  delete entry;
  SafeCopy(values[8], garage.tireBrand);
  for (int i = 0; i < 9; i++) {
    std::string row = valueTexts[i] + "\t" + values[i] + "\t";
    AddPlainRow(row.c_str(), nullptr, nullptr, nullptr, false);
  }
}

// ---------------------------------------------------------------------------------------------
// Gear chart

int GearRatiosPicture::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  PictureGizmo::DrawContent(top_, bottom_, left_, right_);
  int x0, y0, x1, y1;
  // The two anchors give the chart's origin and scale. Without both, only the picture is drawn.
  if (!GetAnchor(0, &x0, &y0) || !GetAnchor(1, &x1, &y1)) return 0;
  const double revRpm = garage.general[SET_REVLIMIT].Value() * 9.549296585513721;
  // The second anchor's height stands for 10,000 rpm. With y0 = 400, y1 = 100 and a limit of 7500
  // rpm, the limit line lies at 400 - 225 = 175.
  const int yLimit = (int)(y0 + (y1 - y0) * revRpm * 0.0001);
  // Gear speeds are in metres per second; the factor gives kph or mph to match the speed setting.
  const double toUnit = playerFile.speedUnits.value ? 3.6 : 2.236936292054402;
  double previous = -1.0;
  for (int gear = 0; gear < SETUP_GEARS; gear++) {
    // Gears are used from the first upwards, so the first one that is not enabled ends the chart.
    if (!garage.general[SET_GEAR1 + gear].enabled) break;
    const double speed = garage.GetGearTopSpeed(gear) * toUnit;
    // The second anchor lies at 100 of the chosen speed unit, and higher speeds are drawn beyond
    // it in proportion.
    const int x = (int)(x0 + (x1 - x0) * speed * 0.01);
    if (previous < 0.0) {
      GuiRenderer::DrawMenuLine(x0, y0, x, yLimit, 0xFFFFFF);
    } else {
      const int xp = (int)(x0 + (x1 - x0) * previous * 0.01);
      int dropX = 10, dropY = 10;
      if (speed != previous && speed > 0.0) {
        dropX = xp;
        // At the shift the road speed stays the same, so the revs fall by the ratio of the two top
        // speeds. From a gear topping out at 100 to one at 125, the line drops to 100 / 125 = 0.8
        // of the limit height, then climbs back to the limit at 125.
        dropY = (int)(y0 + (yLimit - y0) * (previous / speed));
      }
      GuiRenderer::DrawMenuLine(xp, yLimit, dropX, dropY, 0xFFFFFF);
      GuiRenderer::DrawMenuLine(dropX, dropY, x, yLimit, 0xFFFFFF);
    }
    previous = speed;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Phase gates and the exit

void PhaseGateButton::OnPageShow() {
  // The phase is compared when the page is shown, and the button is both hidden and disabled
  // outside its own phase.
  const bool on = game.phase == phase;
  SetVisible(on);
  SetDisabled(!on);
}

void PhaseGatePicture::OnPageShow() {
  const bool on = game.phase == phase;
  SetVisible(on);
  SetDisabled(!on);
}

int GarageExitButton::OnReleased() {
  // The options object chooses the page to go back to, so this button holds no page name of its
  // own.
  options.ShowReturnPage();
  return -1;
}

}  // namespace ktrn

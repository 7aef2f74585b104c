/*
 * Builds and runs the controls pages: device presets, the list of bindings with its capture popup,
 * response sliders, the input test bars and the seat controls. Gizmos edit the global playerFile,
 * and handlers that need a change to act at once then call hwInput to apply axis settings and load
 * bindings, in that order. The list and the popup text find each other through the manager's
 * CONTROL_LIST_SINGLETON: the list starts a capture, and the popup text's Tick drives it to the
 * end. MakeControlsGizmo turns a row of the gizmo type table into one of these objects.
 */
#include "screens/controlconfiglist.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/guimanager.h"
#include "gui/guilayer.h"
#include "gui/guirenderer.h"
#include "input/hwinput.h"
#include "multiplayer/netcomm.h"
#include "presentation/camman.h"
#include "presentation/vidman.h"
#include "screens/appguimanager.h"
#include "screens/gizmotypetable.h"
#include "screens/optionfactory.h"

namespace ktrn {

// For a name of 28 characters or more the search for a blank starts 28 characters from the end, so
// the result has at most 27. With 40 characters it starts at index 12. A long name without a blank
// in that tail gives the fallback, not a cut name.
std::string ControllerDisplayName(const char *name, const char *fallback) {
  if (!name || !*name) return fallback ? fallback : "";
  const size_t n = strlen(name);
  if (n <= 27) return name;
  const char *tail = name + n - 28;
  const char *blank = strchr(tail, ' ');
  if (!blank) return fallback ? fallback : "";
  return blank + 1;
}

const char *ControllerName(int n) {
  // controllerCount may be smaller or larger than the array this code indexes, so n is held under
  // both limits.
  if (n < 0 || n >= INPUT_CONTROLLERS || n >= hwInput.controllerCount) return nullptr;
  return hwInput.controllers[n].GetName();
}

namespace {

// Tries the part at each position of the text. strncasecmp stops at the terminator, so positions
// near the end do not read past it; an empty text never matches.
bool ContainsNoCase(const char *text, const char *part) {
  const size_t m = strlen(part);
  for (const char *p = text; *p; p++)
    if (strncasecmp(p, part, m) == 0) return true;
  return false;
}

}  // namespace

// Starts with a guess from words inside the name, then lets a full-name match overrule it.
// "RumblePad Stick" is kind 3 because PAD and RUMBLE are tested before STICK; "g25" is 9, as the
// first two full names ignore case while the later ones do not. A null name counts as empty and
// gives kind 0.
int DetectDeviceKind(const char *name, int *variant, bool *ffbDefaults) {
  const char *t = name ? name : "";
  int d = ContainsNoCase(t, "PAD") || ContainsNoCase(t, "RUMBLE") ? 3 : ContainsNoCase(t, "STICK") ? 2 : 0;
  int v = 0;
  bool defaults = true;
  if (strcasecmp(t, "THRUSTMASTER RGT") == 0) d = 8;
  else if (strcasecmp(t, "G25") == 0) d = 9;
  else if (strcmp(t, "Logitech MOMO Force USB") == 0) d = 4, v = 1;
  else if (strcmp(t, "Logi") == 0) d = 5;
  else if (strcmp(t, "Act Labs Force RS") == 0) d = 6;
  else if (strcmp(t, "Microsoft") == 0) d = 7;
  else if (strcmp(t, "TSW") == 0) v = 2, defaults = false;
  // Kind 0 means no device was recognised, so the caller must not load force-feedback defaults for
  // it.
  if (d == 0) defaults = false;
  if (variant) *variant = v;
  if (ffbDefaults) *ffbDefaults = defaults;
  return d;
}

// ---------------------------------------------------------------------------------------------

int GameOptBasicControlsSpinBox::Refresh() {
  SettingSpinBox::Refresh();
  // The position in this list is the preset number: 0 Custom, 1 Keyboard, and controller i at 2 +
  // i. ButtonDeviceTexts undoes the same offset, so the order must stay in step with it.
  valueTexts.clear();
  valueTexts.push_back("Custom");
  valueTexts.push_back("Keyboard");
  static const char *const kFallbacks[] = {"Controller 1", "Controller 2", "Controller 3"};
  for (int i = 0; i < 3; i++) valueTexts.push_back(ControllerDisplayName(ControllerName(i), kFallbacks[i]));
  return 0;
}

// ShowValue also applies the preset to the player file, so it runs only when the value differs
// from the one last shown. The starting -1 makes the first valid value count as a change.
int GameOptBasicControlsSpinBox::UpdateValueText() {
  if (settingValue && *settingValue != shownPreset) {
    shownPreset = *settingValue;
    ShowValue();
  }
  return 0;
}

void GameOptBasicControlsSpinBox::ShowValue() {
  if (!settingValue) return;
  // Five texts are the full set, so fewer means the list has not been filled yet.
  if (valueTexts.size() < 5) Refresh();
  shownSettingsType = playerFile.settingsType.value;
  playerFile.ApplyBasicControls(*settingValue, 0);
  const int v = *settingValue;
  // A preset number outside the list shows as blank instead of indexing past its end.
  SetText(v >= 0 && v < (int)valueTexts.size() ? valueTexts[v].c_str() : "");
}

namespace {

// Leaves exactly one text in the gizmo, which lets callers read valueTexts[0]. Preset 1 joins the
// first controller's name straight onto "KEYBOARD", so DetectDeviceKind can still find words such
// as PAD in it, but its full-name matches do not apply. Preset 2 reads controller 0, preset 3
// controller 1.
void ButtonDeviceTexts(Gizmo *g, int presetId, const char *fallback) {
  g->valueTexts.clear();
  if (presetId == 1) {
    const char *c = ControllerName(0);
    g->valueTexts.push_back(std::string("KEYBOARD") + (c ? c : ""));
  } else {
    const char *c = ControllerName(presetId - 2);
    g->valueTexts.push_back(c && *c ? c : fallback);
  }
}

}  // namespace

int BasicControlButton::Refresh() {
  ButtonGizmo::Refresh();
  ButtonDeviceTexts(this, presetId, "");
  return 0;
}

int BasicControlButton::OnFrame() {
  SetDisabled(playerFile.basicControls.value == presetId);
  return 0;
}

// The device text is classified first, because its variant is an argument of ApplyBasicControls.
// The player file gets its new controls before hwInput is asked to apply them, and driving aids
// and AI difficulty are worked out last.
int BasicControlButton::OnPressed() {
  // A press may come before Refresh has filled the text that is read below.
  if (valueTexts.empty()) ButtonDeviceTexts(this, presetId, "");
  int variant = 0;
  bool defaults = false;
  const int d = DetectDeviceKind(valueTexts[0].c_str(), &variant, &defaults);
  // Without defaults the player's force-feedback settings stay as they are; this covers
  // unrecognised devices and "TSW".
  if (defaults) {
    playerFile.ffbDeviceType.Set(d);
    playerFile.ApplyForceFeedbackPreset();
  }
  playerFile.ApplyBasicControls(presetId, variant);
  hwInput.ApplyAxisSettings();
  hwInput.LoadBindings();
  playerFile.ComputeDrivingAids();
  playerFile.ApplyDifficultyAI();
  return 0;
}

int BasicControlConfirmButton::Refresh() {
  ButtonGizmo::Refresh();
  // The translated fallback is the text for a missing controller; for preset 1 it is not used,
  // since that text begins with "KEYBOARD" in any case.
  ButtonDeviceTexts(this, presetId, TranslateOption("No Controller Detected"));
  captions[0] = TranslateOption(valueTexts[0].c_str());
  return 0;
}

int BasicControlConfirmButton::OnFrame() {
  SetDisabled(playerFile.basicControls.value == presetId);
  return 0;
}

namespace {

// Gives null without a manager, and also when the gizmo registered under that number is absent or
// of another class, so callers test the result.
ControlConfigList *TheControlList(GuiManager *manager) {
  return manager ? dynamic_cast<ControlConfigList *>(manager->GetUniqueGizmo(CONTROL_LIST_SINGLETON)) : nullptr;
}

}  // namespace

int ControlPageButton::OnPressed() {
  if (ControlConfigList *list = TheControlList(manager)) list->SetPage(pageId);
  return 0;
}

int ControlPageButton::OnFrame() {
  ControlConfigList *list = TheControlList(manager);
  // The button of the page already shown is disabled; without a list it stays enabled.
  SetDisabled(list && list->page == pageId);
  return 0;
}

// ---------------------------------------------------------------------------------------------

void ControlConfigList::SetPage(int n) {
  // A number outside 1 to 4 is stored, but the range of controls stays that of the previous page.
  page = n;
  // Both tables are indexed by page number, with entry 0 unused. Ranges are half open: page 2
  // shows controls 8 to 13. Page 4 starts at 25 and takes its end from the player file, so its 0
  // here is not read.
  static const int kFirst[] = {0, 0, 8, 14, 25};
  static const int kEnd[] = {0, 8, 14, 25, 0};
  if (n >= 1 && n <= 4) {
    firstControl = kFirst[n];
    endControl = n == 4 ? playerFile.optionsNumControls.value : kEnd[n];
  }
  // The end of page 4 comes from a setting, while playerFile.controls is indexed by control number
  // and must not be passed beyond CONTROL_COUNT.
  if (endControl > CONTROL_COUNT) endControl = CONTROL_COUNT;
  RebuildRows();
  firstVisibleRow = 0;
  UpdateLayout();
}

int ControlConfigList::Refresh() {
  SetPage(1);
  return 0;
}

// Row i stands for control firstControl + i, and valueTexts holds the untranslated name at the
// same index. Tick and RunQuery depend on this match, so no control may be skipped, even one
// without a name.
void ControlConfigList::RebuildRows() {
  ClearRows();
  valueTexts.clear();
  for (int c = firstControl; c < endControl; c++) {
    valueTexts.push_back(hwInput.GetControlName(c) ? hwInput.GetControlName(c) : "");
    BuildRow(c, true);
  }
}

// Makes "name, tab, binding" in the current language. With add false the list is untouched, which
// lets Tick compare the fresh text with the row on display. An unnamed binding leaves the part
// after the tab empty.
std::string ControlConfigList::BuildRow(int control, bool add) {
  const char *name = hwInput.GetControlName(control);
  std::string text = TranslateOption(name ? name : "");
  text += '\t';
  if (control >= 0 && control < CONTROL_COUNT) {
    const PointSetting &b = playerFile.controls[control];
    const char *bound = HWInput::BindingName(Binding{b.x, b.y});
    if (bound) text += TranslateOption(bound);
  }
  // The box's own column layout (its second caption) places the name and the key.
  if (add) AddPlainRow(text.c_str(), nullptr, nullptr, nullptr, false, nullptr, 255, 255, 255, -1);
  return text;
}

// Compares the rows with the player file on each tick, so a new binding, a cleared duplicate or an
// applied preset shows up without any notice to the list.
int ControlConfigList::Tick() {
  for (int c = firstControl; c < endControl; c++) {
    const char *shown = GetRowText(c - firstControl);
    if (!shown || BuildRow(c, false) != shown) {
      // One difference rebuilds all the rows, so there is nothing left to compare.
      RebuildRows();
      break;
    }
  }
  return 0;
}

int ControlConfigList::OnPressed() {
  // Hand-edited controls no longer belong to a preset; 0 is the entry that the preset box names
  // Custom.
  playerFile.basicControls.Set(0);
  int x = 0;
  if (manager) manager->GetMousePos(&x, nullptr);
  // A capture starts only for a press to the left of both anchors. Without a manager x stays 0.
  if (x < GetAnchorX(0) && x < GetAnchorX(1)) RunQuery(true);
  return 0;
}

// The steps of a capture. A start passes through QUERY_START to QUERY_WAITING in the same call;
// later calls with false poll for input, and the call after a success stores it and goes back. The
// result is false only when no capture is running or none could begin.
bool ControlConfigList::RunQuery(bool start) {
  if (start) queryState = QUERY_START;
  if (queryState == QUERY_IDLE) return false;
  if (queryState == QUERY_START) {
    // The selection is tested by itself because the sum can hide a missing one: on page 2 an index
    // of -1 would give control 7, a valid number from another page.
    const int control = GetSelectedIndex() + firstControl;
    const char *name = control >= 0 && control < playerFile.optionsNumControls.value && GetSelectedIndex() >= 0
                           ? hwInput.GetControlName(control)
                           : nullptr;
    if (!name || !*name) {
      queryState = QUERY_IDLE;
      return false;
    }
    queryControl = control;
    // Must be read before GoToPage changes the current page. It is kept as a string because it is
    // needed again several calls later.
    returnPage = manager && manager->GetCurrentPageName() ? manager->GetCurrentPageName() : "";
    if (manager) manager->GoToPage("POPUP_CONTROL_SET", false);
    snprintf(queryText, sizeof queryText, " %s", TranslateOption(name));
    // Tells DetectBinding which poll is the first of this capture; the flag is dropped after one
    // call.
    firstPoll = 1;
    queryState = QUERY_WAITING;
    return true;
  }
  if (queryState == QUERY_WAITING) {
    char text[64];
    Binding b{BINDING_KEY, UNBOUND_CODE};
    const bool got = hwInput.DetectBinding(text, sizeof text, &b, firstPoll != 0);
    firstPoll = 0;
    // Nothing pressed yet: the state stays at QUERY_WAITING and the next tick polls again.
    if (!got) return true;
    if (b.kind == BINDING_INPUT) {
      pendingKind = 1, pendingCode = b.code;
    } else {
      const int code = HWInput::FilterBindKey(b.code);
      // A negative code marks a key that may not be bound. The message is shown and the capture
      // goes on waiting, so the player can press another key.
      if (code < 0) {
        pendingKind = 0, pendingCode = UNBOUND_CODE;
        if (manager) manager->AddMessageLine(TranslateOption("Reserved Key"));
        return true;
      }
      pendingKind = 0, pendingCode = code;
    }
    queryState = QUERY_RECEIVED;
    return true;
  }
  if (queryState == QUERY_RECEIVED) {
    // The binding is stored before the page changes, and the state returns to idle so that further
    // ticks of the popup text do nothing.
    ApplyBinding();
    if (manager && !returnPage.empty()) manager->GoToPage(returnPage.c_str(), false);
    queryState = QUERY_IDLE;
    playerFile.ComputeDrivingAids();
  }
  return true;
}

void ClearDuplicateBindings(int kind, int code) {
  for (PointSetting &c : playerFile.controls)
    if (c.x == kind && c.y == code) c.x = 0, c.y = UNBOUND_CODE;
}

namespace {

// The controller (0 or 1) and axis of an axis-half input code, and the code of its other half;
// false for other codes.
bool AxisHalf(int code, int *controller, int *axis, int *other) {
  // Each range holds whole pairs, two codes per axis, beginning with the lower half. The ranges
  // list only the first two controllers, and axes 6 and 7 have codes apart from axes 0 to 5.
  struct Range { int first, last, controller, firstAxis; };
  static const Range kRanges[] = {{1, 12, 0, 0}, {132, 135, 0, 6}, {40, 51, 1, 0}, {136, 139, 1, 6}};
  for (const Range &r : kRanges) {
    if (code < r.first || code > r.last) continue;
    // Code 134 lies in the range from 132, so k is 2, the axis is 6 + 1 = 7 and the other half is
    // 135. For code 6, k is 5, the axis 2 and the other half 5.
    const int k = code - r.first;
    *controller = r.controller;
    *axis = r.firstAxis + k / 2;
    *other = k % 2 == 0 ? code + 1 : code - 1;
    return true;
  }
  return false;
}

// Also the third controller's codes: which axis setting a response slider edits.
bool AnyAxisHalf(int code, int *controller, int *axis) {
  int other = 0;
  if (AxisHalf(code, controller, axis, &other)) return true;
  // Code 143 gives axis (143 - 140) / 2 = 1 of the third controller; code 198 below gives 6 + 1 =
  // 7.
  if (code >= 140 && code <= 151) return *controller = 2, *axis = (code - 140) / 2, true;
  if (code >= 196 && code <= 199) return *controller = 2, *axis = 6 + (code - 196) / 2, true;
  return false;
}

// Looks the setting up by its name, built with two-digit numbers, as in "Axis [01, 06]
// Sensitivity". The spelling must match the option's name exactly; callers handle a null result.
FloatSetting *AxisSetting(const char *what, int controller, int axis) {
  char key[64];
  snprintf(key, sizeof key, "Axis [%2.2d, %2.2d] %s", controller, axis, what);
  return FindFloatOption(key);
}

}  // namespace

// Duplicates are cleared before the pair is stored. The other way round, the control just bound
// would be cleared with them. It also means that binding a control to the input it already has
// leaves it bound.
void ControlConfigList::ApplyBinding() {
  ClearDuplicateBindings(pendingKind, pendingCode);
  if (queryControl < 0 || queryControl >= CONTROL_COUNT) return;
  playerFile.controls[queryControl].x = pendingKind;
  playerFile.controls[queryControl].y = pendingCode;
  int controller = 0, axis = 0, other = 0;
  // Only an axis half needs more work; keys and other input codes are finished here.
  if (pendingKind != 1 || !AxisHalf(pendingCode, &controller, &axis, &other)) return;
  // When some control already uses the other half, the axis is shared by two controls and its
  // centre is set to 0.5. Binding code 2 while code 1 is in use sets "Axis [00, 00] Center".
  for (const PointSetting &c : playerFile.controls)
    if (c.x == 1 && c.y == other)
      if (FloatSetting *centre = AxisSetting("Center", controller, axis)) centre->Set(0.5f);
}

int ControlConfigQueryText::Tick() {
  alignment = 2;
  ControlConfigList *list = TheControlList(manager);
  if (!list) return 0;
  // This call carries the capture forward: the list itself only starts it, so without this text on
  // the popup page the query would stay at QUERY_WAITING.
  list->RunQuery(false);
  if (captions[0] != list->queryText) captions[0] = list->queryText;
  return 0;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Ties a slider type to the control whose binding decides which setting it edits. The control is
// an index into playerFile.controls.
struct ResponseSpec {
  const char *typeName;
  int control;
  bool deadZone;
  const char *keyboardKey;  // the ramp rate a key-bound sensitivity edits; null: hidden
};

const ResponseSpec kResponses[] = {
    {"App_Input_SteeringSensitivity", 2, false, "Keyboard Steering"},
    {"App_Input_SteeringDeadzone", 2, true, nullptr},
    {"App_Input_ThrottleSensitivity", 0, false, "Keyboard Throttle"},
    {"App_Input_ThrottleDeadzone", 0, true, nullptr},
    {"App_Input_BrakeSensitivity", 1, false, "Keyboard Brake"},
    {"App_Input_BrakeDeadzone", 1, true, nullptr},
    {"App_Input_ClutchSensitivity", 7, false, "Keyboard Clutch"},
    {"App_Input_ClutchDeadzone", 7, true, nullptr},
    {"App_Input_HandbrakeSensitivity", 36, false, nullptr},
    {"App_Input_HandbrakeDeadzone", 36, true, nullptr},
};

// Goes from table index to type name to row, so the rows do not depend on the order of
// gizmoTypeTable. An index out of range or an unlisted name gives null.
const ResponseSpec *ResponseOf(int index) {
  const char *name = index >= 0 && index < GIZMO_TYPE_COUNT ? gizmoTypeTable[index].name : nullptr;
  for (const ResponseSpec &r : kResponses)
    if (name && strcmp(name, r.typeName) == 0) return &r;
  return nullptr;
}

}  // namespace

InputResponseSlider::InputResponseSlider(int index) : ValueSliderGizmo(0.0f, 1.0f), typeIndex(index) {
  if (const ResponseSpec *r = ResponseOf(index)) control = r->control, deadZone = r->deadZone;
}

// Finds the float to edit from the control's present binding, so the target follows a rebinding.
// It also sets minValue and the visibility, and callers that use minValue must call it first.
void *InputResponseSlider::GetValuePointer() {
  const ResponseSpec *r = ResponseOf(typeIndex);
  if (!r) return nullptr;
  const PointSetting &b = playerFile.controls[control];
  int controller = 0, axis = 0;
  // A controller button has a kind other than 0 but is no axis half, so it takes the keyboard
  // branch below, like a key.
  if (b.x != 0 && AnyAxisHalf(b.y, &controller, &axis)) {
    minValue = 0.0f;
    SetVisible(true);
    FloatSetting *s = AxisSetting(deadZone ? "Dead Zone" : "Sensitivity", controller, axis);
    return s ? &s->value : nullptr;
  }
  // The keyboard rate cannot be dragged below 0.1, whereas an axis setting may go down to 0.
  minValue = 0.1f;
  FloatSetting *s = r->keyboardKey ? FindFloatOption(r->keyboardKey) : nullptr;
  // Dead zones and the handbrake have no keyboard setting and disappear while bound to a key; the
  // axis branch above makes them visible again.
  if (!s) SetVisible(false);
  return s ? &s->value : nullptr;
}

void InputResponseSlider::OnPositionChanged() {
  void *p = GetValuePointer();
  const int length = TrackLength();
  // With limits 0.1 and 1.0, position 50 on a track of 100 stores 0.1 + 0.9 * 0.5 = 0.55. A track
  // of 5 or less is ignored, which also rules out a division by zero.
  if (p && length > 5) *static_cast<float *>(p) = minValue + (maxValue - minValue) * (float)position / (float)length;
}

// Dragging writes the setting's float and nothing more; the input manager is told here, while the
// slider is still held.
int InputResponseSlider::OnHold() {
  hwInput.ApplyAxisSettings();
  hwInput.LoadBindings();
  return 0;
}

int InputResponseSlider::OnPressed() {
  held = true;
  return 0;
}

int InputResponseSlider::OnReleased() {
  held = false;
  return 0;
}

int InputResponseSlider::Refresh() {
  ValueSliderGizmo::Refresh();
  dragging = false;
  valueTexts.assign(1, "DIGITAL");
  return 0;
}

int InputResponseSlider::UpdateValueText() {
  void *p = GetValuePointer();
  if (!p) return 0;
  char text[16];
  // Adding 0.5 before the cast rounds to the nearest percent: 0.256 gives 26.1 and shows 26%.
  snprintf(text, sizeof text, "%d%%", (int)(*static_cast<float *>(p) * 100.0f + 0.5f));
  captions[1] = text;
  return 0;
}

// The pointer goes straight to the value in the global playerFile, so a step changes the setting
// itself without passing through Set.
ControlSteeringLockSpinBox::ControlSteeringLockSpinBox()
    : SpinBoxGizmo(0, false), lockValue(&playerFile.steeringLock.value) {}

int ControlSteeringLockSpinBox::Refresh() {
  SpinBoxGizmo::Refresh();
  lockedInRace = false;
  return 0;
}

int ControlSteeringLockSpinBox::UpdateValueText() {
  char text[16];
  snprintf(text, sizeof text, "%d", (int)*lockValue);
  SetText(text);
  return 0;
}

// Stops at 5 and 37 without wrapping round. A stored value outside the range is pulled to the
// nearer limit by the first step in either direction.
void ControlSteeringLockSpinBox::Step(bool up) {
  const int v = *lockValue + (up ? 1 : -1);
  *lockValue = v < 5 ? 5 : v > 37 ? 37 : v;
}

// Entering the test loads the player's bindings into the input manager; leaving it gives the menus
// their control preset back.
int InputTestButton::OnReleased() {
  if (entering) {
    hwInput.ApplyAxisSettings();
    hwInput.LoadBindings();
    hwInput.RebuildKeyUsage();
  } else if (manager) {
    manager->ApplyControlPreset(playerFile.keyRepeatRate.value);
  }
  return 0;
}

// Menu space is 800 by 600. On a 1920 by 1080 screen the point (400, 300) becomes (960, 540). The
// anchors may be given in any order, since the edges are sorted after scaling.
InputBarRect InputTestRect(int x1, int y1, int x2, int y2, int screenWidth, int screenHeight) {
  if (screenWidth > 0 && screenHeight > 0) {
    x1 = (int)lround((double)x1 * screenWidth / 800.0);
    x2 = (int)lround((double)x2 * screenWidth / 800.0);
    y1 = (int)lround((double)y1 * screenHeight / 600.0);
    y2 = (int)lround((double)y2 * screenHeight / 600.0);
  }
  InputBarRect r;
  r.left = x1 < x2 ? x1 : x2;
  r.right = x1 < x2 ? x2 : x1;
  r.top = y1 < y2 ? y1 : y2;
  r.bottom = y1 < y2 ? y2 : y1;
  return r;
}

bool InputTestSpan(int id, float value, const InputBarRect &r, int *from, int *to) {
  // NaN fails both comparisons of a clamp and would pass through, so it is replaced first.
  // Infinity also reads as 0, not as a full bar.
  if (!std::isfinite(value)) value = 0.0f;
  if (id == 0) {
    if (value > 1.0f) value = 1.0f;
    if (value < -1.0f) value = -1.0f;
    // Steering grows outward from the centre. Between 100 and 200 the centre is 150: a value of
    // 0.5 fills 151 to 176, and -0.5 fills 125 to 150.
    const int centre = (r.left + r.right) / 2;
    if (value >= 0.0f) {
      *from = centre + 1;
      *to = centre + 1 + (int)lround((double)(r.right - centre - 1) * value);
    } else {
      *from = centre - (int)lround((double)(r.left - centre + 1) * value);
      *to = centre;
    }
  } else {
    // The other bars grow from the left, inside the frame. Between 100 and 200 a value of 0.5
    // fills 101 to 150, while 0 ends at 100, before its start, and so counts as empty.
    if (value > 1.0f) value = 1.0f;
    if (value < 0.0f) value = 0.0f;
    *from = r.left + 1;
    *to = r.left + (int)lround((double)value * (r.right - r.left - 1));
  }
  return *to >= *from;
}

// NaN equals nothing, itself included, so the first comparison in SampleControls always leads to a
// sample.
double InputTestPicture::sampleClock = NAN;
float InputTestPicture::sampled[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// An id outside 0 to 3 becomes 0, which keeps sampled[inputId] within the array. Making a picture
// also discards the shared sample.
InputTestPicture::InputTestPicture(int id) : inputId(id < 0 || id > 3 ? 0 : id) { sampleClock = NAN; }

void InputTestPicture::SampleControls() {
  if (sampleClock == frameClocks.realClock) return;
  sampleClock = frameClocks.realClock;
  hwInput.UpdateControls();
  float handbrake = 0.0f;
  int gear = 0;
  // The clutch goes to index 3 to match the picture ids; handbrake and gear are read because the
  // call supplies them, then dropped.
  hwInput.GetDriverControls((float)frameClocks.frameTime, &sampled[0], &sampled[1], &sampled[2], &handbrake, &sampled[3],
                            &gear);
}

void InputTestPicture::OnPageShow() {
  PictureGizmo::OnPageShow();
  // The bars show the bindings as the pages have left them.
  hwInput.ApplyAxisSettings();
  hwInput.LoadBindings();
  hwInput.RebuildKeyUsage();
}

// Undoes the driving setup of OnPageShow by giving the menus their control preset again.
void InputTestPicture::OnPageHide() {
  PictureGizmo::OnPageHide();
  if (appGui) appGui->ApplyControlPreset(playerFile.keyRepeatRate.value);
}

int InputTestPicture::DrawContent(int &top, int &bottom, int &left, int &right) {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!GetAnchor(0, &x1, &y1) || !GetAnchor(1, &x2, &y2)) return 0;
  Surface *screen = GuiRenderer::GetScreen();
  int width = 0, height = 0;
  GuiRenderer::GetScreenSize(&width, &height);
  const InputBarRect r = InputTestRect(x1, y1, x2, y2, width, height);  // the anchors lie in menu space
  (void)top, (void)bottom, (void)left, (void)right;
  // Sampling comes before the test for a surface, so the controls are updated even when nothing
  // can be drawn.
  SampleControls();
  if (!screen) return 0;
  const uint32_t black = 0xFF000000u, blue = 0xFF0000FFu, red = 0xFFFF0000u, green = 0xFF00FF00u;
  const int w = r.right - r.left + 1, h = r.bottom - r.top + 1;
  GuiRenderer::FillRect(screen, r.left, r.top, w, 1, black);
  GuiRenderer::FillRect(screen, r.left, r.bottom, w, 1, black);
  GuiRenderer::FillRect(screen, r.left, r.top, 1, h, black);
  GuiRenderer::FillRect(screen, r.right, r.top, 1, h, black);
  // The rows between the two frame lines; a rectangle too flat to have any shows only its frame.
  const int rows = r.bottom - r.top - 1;
  if (rows <= 0) return 0;
  uint32_t colour = inputId == 2 ? red : blue;
  if (inputId == 0) {
    GuiRenderer::FillRect(screen, (r.left + r.right) / 2, r.top + 1, 1, rows, blue);
    colour = green;
  }
  int from = 0, to = 0;
  if (InputTestSpan(inputId, sampled[inputId], r, &from, &to))
    GuiRenderer::FillRect(screen, from, r.top + 1, to - from + 1, rows, colour);
  return 0;
}

namespace {

// v within the two limits, whichever way round they are given.
float WithinLimits(float v, float a, float b) {
  const float lo = a < b ? a : b, hi = a < b ? b : a;
  return v < lo ? lo : v > hi ? hi : v;
}

// Null when the database has no entry for the player's vehicle file; the seat code then skips the
// car's limits.
const VehicleEntry *SeatVehicle() { return vehicleDatabase.FindByFile(playerFile.vehicleFile.Get()); }

void ShowPlayerCockpit() {
  camMan.FocusPlayerVehicle();
  camMan.SelectCameraByName("COCKPIT", true);
}

}  // namespace

// Reads "up aft" from the third caption: "0.05 -0.1" raises the seat by 0.05 and sets aft to -0.1.
// A number that is missing, unreadable or not finite counts as 0.
int SeatPosButton::OnReleased() {
  float up = 0.0f, aft = 0.0f;
  const char *text = GetCaption(2);
  char *end = nullptr;
  up = strtof(text, &end);
  if (end == text || !std::isfinite(up)) up = 0.0f;
  // The second number is sought only where the first one ended, so "abc 0.1" gives 0 for both.
  if (end && end != text) {
    const char *rest = end;
    aft = strtof(rest, &end);
    if (end == rest || !std::isfinite(aft)) aft = 0.0f;
  }
  if (const VehicleEntry *e = SeatVehicle()) {
    up = WithinLimits(up, e->maxSeatDown, e->maxSeatUp);
    aft = WithinLimits(aft, e->maxSeatFront, e->maxSeatRear);
  }
  playerFile.seatAdjustmentUp.Set(up);
  playerFile.seatAdjustmentAft.Set(aft);
  ShowPlayerCockpit();
  return 0;
}

// The limits of -1 and 1 hold until UpdateValueText finds the car's own travel.
SeatPosSlider::SeatPosSlider(int index) : SettingSlider(index) {
  minValue = -1.0f;
  maxValue = 1.0f;
  setting = &playerFile.seatAdjustmentAft;
  integerValue = false;
}

int SeatPosSlider::OnPressed() {
  ShowPlayerCockpit();
  return 0;
}

int SeatPosSlider::UpdateValueText() {
  // The slider spans the car's own fore-aft travel.
  if (const VehicleEntry *e = SeatVehicle()) {
    minValue = e->maxSeatFront < e->maxSeatRear ? e->maxSeatFront : e->maxSeatRear;
    maxValue = e->maxSeatFront < e->maxSeatRear ? e->maxSeatRear : e->maxSeatFront;
  }
  captions[1].clear();
  return 0;
}

const char *BasicControlNavButton::MonitorPage() {
  switch (playerFile.settingsType.value) {
    case GAMETYPE_MULTIPLAYER: return netComm.IsHost() ? "MONITOR_MPHOST" : "MONITOR_MPCLIENT";
    case GAMETYPE_TIMETRIAL: return "MONITOR_TIMETRIAL";
    case GAMETYPE_DRIVINGSCHOOL: return "MONITOR_SCHOOL";
    default: return "MONITOR_SINGLE";
  }
}

// Outside a session nothing is touched. In a session the page changes first, then the input
// manager is restarted through its four steps, and the menu preset is applied last, after that
// restart.
int BasicControlNavButton::OnReleased() {
  if (!InSessionPhase()) return 0;
  if (manager) manager->GoToPage(MonitorPage(), false);
  hwInput.Post();
  hwInput.Setup();
  hwInput.Init();
  hwInput.Restart();
  if (manager) manager->ApplyControlPreset(playerFile.keyRepeatRate.value);
  return -1;
}

// Compares the class name of the table row. Classes that take i use it as their type index, the
// buttons and pictures take their id from args[0]. Null means an unknown class or a failed
// allocation, so the caller must test for it.
Gizmo *MakeControlsGizmo(int i, const GizmoTypeEntry &e) {
  const char *c = e.className;
  auto is = [c](const char *name) { return strcmp(c, name) == 0; };
  if (is("GameOptBasicControlsSpinBox")) return new (std::nothrow) GameOptBasicControlsSpinBox(i);
  if (is("BasicControlButton")) return new (std::nothrow) BasicControlButton(e.args[0]);
  if (is("BasicControlConfirmButton")) return new (std::nothrow) BasicControlConfirmButton(e.args[0]);
  if (is("ControlPageButton")) return new (std::nothrow) ControlPageButton(e.args[0]);
  if (is("ControlConfigList")) return new (std::nothrow) ControlConfigList();
  if (is("ControlConfigQueryText")) return new (std::nothrow) ControlConfigQueryText();
  if (is("InputResponseSlider")) return new (std::nothrow) InputResponseSlider(i);
  if (is("ControlSteeringLockSpinBox")) return new (std::nothrow) ControlSteeringLockSpinBox();
  if (is("InputTestButton")) return new (std::nothrow) InputTestButton(e.args[0]);
  if (is("BasicControlNavButton")) return new (std::nothrow) BasicControlNavButton();
  if (is("InputTestPicture")) return new (std::nothrow) InputTestPicture(e.args[0]);
  if (is("SeatPosButton")) return new (std::nothrow) SeatPosButton();
  if (is("SeatPosSlider")) return new (std::nothrow) SeatPosSlider(i);
  return nullptr;
}

}  // namespace ktrn

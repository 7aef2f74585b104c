// The in-race commands of the player's car: the countdown and completion of a hand-over
// between the player and the AI, the driving-aid keys, reset, ignition and starter, the
// force-feedback rebuild, and the seat and field of view adjusted by keys and mouse.
#include <cfloat>

#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "gui/messagelist.h"
#include "gui/options.h"
#include "input/hwinput.h"
#include "physics/hdvehicle.h"
#include "shell/gameclock.h"
#include "shell/sessionrole.h"
#include "vehicle/dynman.h"
#include "vehicle/simevents.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// DirectInput key codes of the keys read here.
enum {
  KEY_F = 0x21,
  KEY_LEFT_CTRL = 0x1D,
  KEY_LEFT_SHIFT = 0x2A,
  KEY_LEFT_ALT = 0x38,
  KEY_F1 = 0x3B,
  KEY_F2 = 0x3C,
  KEY_F3 = 0x3D,
  KEY_F4 = 0x3E,
  KEY_F5 = 0x3F,
  KEY_F6 = 0x40
};

const uint32_t kMessageColour = 0x01020304u;
const float kMessageSeconds = 5.0f;
const float kSeatKeyStep = 0.01f, kMouseSeatAftStep = 0.0025f, kMouseSeatUpStep = 0.001f, kMouseFovStep = 0.0025f;

// The dictionary answers in one buffer of its own: a translation kept beside another is copied.
struct Translated {
  char text[MESSAGE_LINE_CHARS + 1];
  explicit Translated(const char *key) { SafeCopy(text, dictionary.Translate(key)); }
};

bool KeyboardAvailable() { return hwInput.keyboard.foundMarker == KEYBOARD_FOUND; }
bool KeyHeld(int code) { return (hwInput.keyboard.state[code] & KEY_DOWN) != 0; }
bool KeyPressed(int code) { return (hwInput.keyboard.state[code] & KEY_EVENT) != 0; }
bool ControlOn(int id) { return hwInput.controls[id].value != 0; }

float Clamped(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The player's vehicle entry, whose seat limits bound the seat settings; null when the
// database does not know the car.
const VehicleEntry *PlayerEntry() { return vehicleDatabase.FindByFile(playerFile.vehicleFile.value.Get()); }

void SetSeatAft(const VehicleEntry &e, float v) {
  playerFile.seatAdjustmentAft.Set(Clamped(v, e.maxSeatFront, e.maxSeatRear));
}
void SetSeatUp(const VehicleEntry &e, float v) { playerFile.seatAdjustmentUp.Set(Clamped(v, e.maxSeatDown, e.maxSeatUp)); }

// -1 when the pointer is above where it started, 1 below, 0 level with it.
int MouseDirection(float anchor, float now) { return now < anchor ? -1 : now > anchor ? 1 : 0; }

}  // namespace

void DynMan::HandleDriverCommands() {
  // 1. A pending hand-over is re-armed below while its countdown runs.
  const float handOver = handOverTime;
  handOverTime = FLT_MAX;
  if (!hasLocalPlayer || options.inMenus) return;
  const bool keyboard = KeyboardAvailable();
  Slot *player = playerSlot;

  // 2. The visible racing line.
  if (playerFile.timeTrialVisibleRaceline.value && keyboard && KeyPressed(KEY_F6) && simEvents)
    simEvents->ToggleRacingLine();

  // 3. The driving aids, in the order the keys came.
  if (keyboard) {
    const HWKeyboard &k = hwInput.keyboard;
    for (int i = 0; i < k.eventCount && i < KEY_EVENTS; ++i) {
      switch (k.events[i] & 0xFF) {
        case KEY_F1: CycleDrivingAid(AID_TRACTION, playerFile.throttleControl, 2, "TC:"); break;
        case KEY_F2: CycleDrivingAid(AID_ANTILOCK, playerFile.antilockBrakes, 1, "ABS:"); break;
        case KEY_F3: CycleDrivingAid(AID_STABILITY, playerFile.stabilityControl, 1, "DSC:"); break;
        case KEY_F4: CycleDrivingAid(AID_SHIFTMODE, playerFile.shiftMode, 1, "Automatic Gearbox:"); break;
        case KEY_F5: CycleDrivingAid(AID_INVULNERABLE, playerFile.invulnerability, 1, "Damage:"); break;
        default: break;
      }
    }
  }

  // 4-6. Reset, ignition and starter of the player's car.
  if (player && ControlOn(CONTROL_RESET_CAR) && !sessionRole.IsMultiplayer() && player->GetControl() == CONTROL_PLAYER)
    player->vehicle.ResetToTrack();
  if (ControlOn(CONTROL_IGNITION) && hdVehicle.IsBuilt()) hdVehicle.ignition = hdVehicle.ignition ? 0 : 1;
  if (ControlOn(CONTROL_STARTER) && hdVehicle.IsBuilt() && hdVehicle.CanCrank()) hdVehicle.Crank(false);

  // 7. Left Alt with F builds the force-feedback effects again.
  if (keyboard && KeyHeld(KEY_LEFT_ALT) && KeyPressed(KEY_F) && playerFile.ffbEffectsLevel.value != 0)
    hwInput.forceFeedback.Build();

  // 8. The seat keys, while the car is seen from its cockpit.
  if (viewSlot && viewSlot->vehicle.graphics.viewMode == VIEW_COCKPIT) {
    const VehicleEntry *e = PlayerEntry();
    if (e) {
      const float aft = playerFile.seatAdjustmentAft.value, up = playerFile.seatAdjustmentUp.value;
      if (ControlOn(CONTROL_ADJUST_SEAT_FORE)) SetSeatAft(*e, aft - kSeatKeyStep);
      if (ControlOn(CONTROL_ADJUST_SEAT_AFT)) SetSeatAft(*e, aft + kSeatKeyStep);
      if (ControlOn(CONTROL_ADJUST_SEAT_UP)) SetSeatUp(*e, up + kSeatKeyStep);
      if (ControlOn(CONTROL_ADJUST_SEAT_DOWN)) SetSeatUp(*e, up - kSeatKeyStep);
    }
  }

  // 9-10. The mouse adjustments, unless the mouse looks around.
  if (playerFile.allowMouseFOVAdjustment.value == 1 && keyboard && (KeyHeld(KEY_LEFT_CTRL) || KeyHeld(KEY_LEFT_SHIFT)) &&
      !cameraInput.freeLook)
    UpdateMouseFov();
  if (playerFile.allowMouseSeatAdjustment.value == 1 && !cameraInput.freeLook) UpdateMouseSeat();

  // 11. The hand-over's countdown, and the car handed over once it has run out.
  if (handOver == FLT_MAX || !player) return;
  const Translated aiText("AI Control:"), playerText("Player Control:");
  // The lines carry the count after the text: any line containing it goes.
  messageList.Remove(aiText.text, true);
  messageList.Remove(playerText.text, true);
  const float now = float(frameClocks.gameClock);
  if (now > handOver) {
    player->ToggleAIControl();
    return;
  }
  const int control = player->GetControl();
  if (control != CONTROL_PLAYER && control != CONTROL_AI) return;
  handOverTime = handOver;
  const int left = int(handOver + 0.5f - now);
  char text[MESSAGE_LINE_CHARS + 1];
  const Translated unit(left > 1 ? "seconds" : "second");
  SafeFormat(text, sizeof text, "%s %d %s", control == CONTROL_PLAYER ? aiText.text : playerText.text, left,
             unit.text);
  messageList.Add(text, 3, kMessageColour, kMessageSeconds);
}

void DynMan::CycleDrivingAid(int aid, IntSetting &setting, int maximum, const char *label) {
  char text[MESSAGE_LINE_CHARS + 1];
  if (!playerFile.IsDrivingAidOn(aid)) {
    const Translated name(label);
    SafeFormat(text, sizeof text, "%s %s", name.text, dictionary.Translate("Disallowed"));
    messageList.Add(text, 3, kMessageColour, kMessageSeconds);
    return;
  }
  // The stored levels of antilock brakes (2) and the automatic gearbox (3) show as "On".
  int level = setting.value;
  if (aid == AID_ANTILOCK && level == 2) level = 1;
  if (aid == AID_SHIFTMODE && level == 3) level = 1;
  int next = level + 1;
  if (next > maximum) next = 0;
  const char *shown;
  if (aid == AID_INVULNERABLE)
    shown = next == 0 ? "On" : "Off";  // damage on: not invulnerable
  else if (next == 0)
    shown = "Off";
  else if (next == 1)
    shown = maximum == 1 ? "On" : "Level 1";
  else
    shown = "Level 2";
  int stored = next;
  if (aid == AID_SHIFTMODE && next == 1) stored = 3;
  if (aid == AID_ANTILOCK && next == 1) stored = 2;
  setting.Set(stored);
  const Translated name(label);
  SafeFormat(text, sizeof text, "%s %s", name.text, dictionary.Translate(shown));
  messageList.Clear();
  messageList.Add(text, 3, kMessageColour, kMessageSeconds);
  if (hdVehicle.IsBuilt()) hdVehicle.ApplyDrivingAids();
}

void DynMan::ClampSeatSettings() {
  const VehicleEntry *e = PlayerEntry();
  if (!e) return;
  SetSeatAft(*e, playerFile.seatAdjustmentAft.value);
  SetSeatAft(*e, playerFile.seatAdjustmentAft.value);
  SetSeatUp(*e, playerFile.seatAdjustmentUp.value + kSeatKeyStep);
  SetSeatUp(*e, playerFile.seatAdjustmentUp.value - kSeatKeyStep);
}

void DynMan::UpdateMouseFov() {
  const HWMouse &mouse = hwInput.mouse;
  if (!mouse.leftButton || !KeyboardAvailable()) {
    mouseTracking[0] = 0;
    return;
  }
  if (KeyHeld(KEY_LEFT_CTRL)) {
    mouseY = float(mouse.y);
    if (!mouseTracking[0]) {
      mouseAnchorY = mouseY;
      mouseTracking[0] = 1;
      return;
    }
    // The anchor stays where it was: the value keeps moving while the pointer is away from it.
    const int d = MouseDirection(mouseAnchorY, mouseY);
    if (d != 0) playerFile.fovMultiplier.Set(playerFile.fovMultiplier.value + float(d) * kMouseFovStep);
  } else if (KeyHeld(KEY_LEFT_SHIFT)) {
    playerFile.fovMultiplier.Set(1.0f);
  } else {
    mouseTracking[0] = 0;
  }
}

void DynMan::UpdateMouseSeat() {
  const HWMouse &mouse = hwInput.mouse;
  if (KeyHeld(KEY_LEFT_CTRL) || KeyHeld(KEY_LEFT_SHIFT) || playerFile.mouseThrottle.value || playerFile.mouseBrakes.value)
    return;
  const bool left = mouse.leftButton != 0, right = mouse.rightButton != 0;
  if (!left && !right) {
    mouseTracking[1] = 0;
    return;
  }
  mouseY = float(mouse.y);
  if (!mouseTracking[1]) {
    mouseAnchorY = mouseY;
    mouseTracking[1] = 1;
    return;
  }
  const VehicleEntry *e = PlayerEntry();
  const int d = MouseDirection(mouseAnchorY, mouseY);
  if (!e || d == 0) return;
  if (left) SetSeatAft(*e, playerFile.seatAdjustmentAft.value + float(d) * kMouseSeatAftStep);
  if (right) SetSeatUp(*e, playerFile.seatAdjustmentUp.value - float(d) * kMouseSeatUpStep);
}

}  // namespace ktrn

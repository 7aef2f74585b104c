// The vehicle's frame: the simulation runs in fixed steps, the screen and the sound in frames,
// so once per frame each car brings what is seen and heard up to the frame's time.
#include <cmath>

#include "input/hwinput.h"
#include "multiplayer/hotlap.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/records.h"
#include "multiplayer/replay.h"
#include "physics/hdvehicle.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "race/steward.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

// A wheel turned past eight turns is brought back to one, so the angle keeps its precision.
const float kWheelAngleLimit = 50.265484f;
const double kTurn = 6.2831854820251465;

const float kNightFrom = 66600.0f;  // 18:30
const float kNightUntil = 18000.0f;  // 05:00

}  // namespace

// The car's sounds are played by the sound object once samples are loaded.
void Vehicle::UpdateSounds(bool) {}

void Vehicle::UpdateFrame(float t) {
  const float frameTime = float(vidMan.gameFrameTime);
  pitAction.UpdateCrews(frameTime, double(t));
  const bool viewed = owner && owner == dynMan.viewSlot;

  // The display pose: the last step carried forward to the frame's time. The car's own state
  // stays where the step left it.
  const auto showPose = [&](Vector3 &p, Matrix3 &m) {
    UpdateGraphicsAt(t);
    p = graphics.position;
    m = graphics.orientation;
  };
  const auto eventSamples = [&]() {
    if (horn) sound.Trigger(SOUND_HORN, 1, 1.0f, 1.0f);
    if (tcSoundLevel != 0.0f) sound.Trigger(SOUND_TRACTION_CONTROL, 1, tcSoundLevel, 1.0f);
  };

  switch (control) {
    case CONTROL_PLAYER: {
      Vector3 p;
      Matrix3 m;
      showPose(p, m);
      sound.SetCarState(p, m, velocity, fuel > 0.0f ? engineSpeed : 0.0f, throttle);
      horn = hwInput.controls[CONTROL_HORN].value == 1 ? 1 : 0;
      if (horn) sound.Trigger(SOUND_HORN, 1, 1.0f, 1.0f);
      sound.SetTransmission(std::fabs(hdFrame.drivenWheelSpeed), hdFrame.drivetrainLoad);
      tcSoundLevel = 4.0f * hdFrame.tractionControl;
      if (tcSoundLevel > 0.0f) {
        if (tcSoundLevel > 1.0f) tcSoundLevel = 1.0f;
        sound.Trigger(SOUND_TRACTION_CONTROL, 1, tcSoundLevel, 1.0f);
      }
      graphics.pitLimiterRecorded = (hdVehicle.speedLimiter && hdVehicle.limiterEngaged) ? 1 : 0;
      graphics.brakeLight = brake > 0.01f ? 1 : 0;
      graphics.reverseLight = gear == -1 ? 1 : 0;
      graphics.SetSteering(hdFrame.steering);
      graphics.SetCockpitValueA(hdFrame.cockpitA);
      graphics.SetCockpitValueB(hdFrame.cockpitB);
      graphics.SetGear(hdFrame.gear);
      SetGraphicsVectors(hdFrame.headOffset, hdFrame.headRotation);
      for (int i = 0; i < VEHICLE_WHEELS; ++i) {
        if (!graphics.wheels[i].tyre.attached) continue;
        graphics.SetWheelFromModel(i, hdFrame.wheelPosition[i], hdFrame.tyreMatrix[i], hdFrame.spindleMatrix[i]);
        graphics.SetTreadBlur(i, wheels[i].spin);
        wheelDisplay[i] = hdFrame.wheelPosition[i];
      }
      hdFrame.peak = 0.0f;
      UpdateSounds(viewed);
      break;
    }
    case CONTROL_AI:
    case CONTROL_REMOTE: {
      if (control == CONTROL_REMOTE && owner) {
        // A remote car is shown where its received states put it at the frame's time.
        PackedRecord record;
        if (netComm.GetRemoteState(slotIndex, record, t)) {
          owner->ApplyState(record, t);
          time = t;
        }
      }
      if (control == CONTROL_AI) {
        graphics.pitLimiterRecorded = IsPitLimiterOn() ? 1 : 0;
        graphics.brakeLight = brake > 0.01f ? 1 : 0;
        graphics.reverseLight = gear == -1 ? 1 : 0;
      }
      Vector3 p;
      Matrix3 m;
      showPose(p, m);
      graphics.SetSteering(steering);
      graphics.SetGear(gear);
      sound.SetCarState(p, m, velocity, engineSpeed, throttle);
      eventSamples();
      if (control == CONTROL_REMOTE) {
        wheels[0].steerAngle = wheels[1].steerAngle = steering * steeringLock;
        for (VehicleWheel &w : wheels) {
          w.angle += frameTime * w.spin;
          if (std::fabs(w.angle) > kWheelAngleLimit) w.angle = float(std::fmod(double(w.angle), kTurn));
        }
      }
      for (int i = 0; i < VEHICLE_WHEELS; ++i) {
        if (!graphics.wheels[i].tyre.attached) continue;
        const VehicleWheel &w = wheels[i];
        graphics.SetWheelState(i, w.centreHeight, w.angle, w.steerAngle);
        graphics.SetTreadBlur(i, w.spin);
        wheelDisplay[i] = Vector3{w.mountX, w.centreHeight, w.mountZ};
      }
      UpdateSounds(viewed);
      break;
    }
    case CONTROL_REPLAY:
    case CONTROL_GHOST: {
      PackedRecord record;
      float tapeTime = 0.0f;
      const bool found = owner && (control == CONTROL_REPLAY ? replay.GetVehicleRecord(slotIndex, record, &tapeTime)
                                                             : hotLap.GetVehicleRecord(slotIndex, record, &tapeTime));
      // Without a record at this time the car keeps its last pose and flags.
      if (found) {
        owner->ApplyState(record, tapeTime);
        eventSamples();
      }
      break;
    }
    default:
      break;
  }

  UpdateViewShake();

  if (control < CONTROL_PLAYER || control > CONTROL_GHOST) return;
  graphics.Update();
  ++frameCounter;
  if (frameCounter % 16 != 0) return;
  UpdateGarageDetail();
  if (control == CONTROL_AI) {
    if (IsInGarage()) {
      graphics.headlight = 0;
    } else {
      const float tod = steward.GetTimeOfDay();
      const bool dark = 0.45f - 0.9f * graphics.wetThreshold > weather.lightLevel;
      graphics.headlight = (dark || tod > kNightFrom || tod < kNightUntil) ? 1 : 0;
    }
  }
}

}  // namespace ktrn

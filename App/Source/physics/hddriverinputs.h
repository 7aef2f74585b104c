// What the high-detail car's step is handed from outside the simulation: the driver's inputs,
// through the seat that gives them, and the session's state the step acts on. The step asks for
// nothing else: the input devices, the menus and the session's rules stay on their side.
#pragma once
#include <cstdint>

namespace ktrn {

// The six driver inputs a controls update takes.
struct HDDriverInputs {
  double steering, throttle, brake, handbrake, clutch;
  int32_t gearRequest;  // -2 none
};

// Where a step takes the driver's inputs from. A step asks at most once, and only when its
// controls take the driver's inputs, so whatever the seat keeps between steps (the keyboard's
// ramps) moves on the step's own clock.
class HDDriverSeat {
public:
  // The six inputs of one step of the given length.
  virtual void TakeDriverInputs(double stepSize, HDDriverInputs *inputs) = 0;
  // The sequential shift of this step (+1 up, -1 down, 0 none) and whether neutral is asked for.
  virtual void TakeShiftRequests(int32_t *shift, bool *neutral) = 0;
  // A jolt of the car the driver feels in the wheel (world force and torque).
  virtual void FeelJolt(const double force[3], const double torque[3]) = 0;

protected:
  ~HDDriverSeat() = default;
};

// What the session hands the step, renewed before every step of a session.
struct HDStepContext {
  HDDriverSeat *seat = nullptr;  // null: nobody sits in the car (released inputs, no request)
  bool inMenus = false;          // the menus cover the race
  int32_t sessionPhase = 0;      // SPHASE_ of the session
  bool starterBound = false;     // a control starts the engine: a stall waits for the driver
  bool neutralBound = false;     // a control selects neutral: shifting down stops at first gear
};

}  // namespace ktrn

// The input manager as the driver's seat of a scripted run of the high-detail car outside a
// session: fed from a script of input events in place of the machine's devices, it runs one
// input frame at the start of every step, and the step takes the driver's inputs from it as a
// session's step does.
#pragma once
#include <cstddef>

#include "physics/hdscenario.h"

namespace ktrn {

class InputScript;

class InputScenarioSeat final : public HDScenarioSeat {
public:
  InputScenarioSeat() = default;
  ~InputScenarioSeat();
  InputScenarioSeat(const InputScenarioSeat &) = delete;
  InputScenarioSeat &operator=(const InputScenarioSeat &) = delete;

  // Loads the script of input events and hands it to the input manager, set up afresh. -1 with
  // the reason in message (a script in use stays in use).
  int Load(const char *path, char *message, size_t messageSize);
  // The input manager goes back to the machine's devices; the script let go.
  void Release();

  void BeginStep(double clock, double stepSize, HDStepContext *context) override;
  void TakeDriverInputs(double stepSize, HDDriverInputs *inputs) override;
  void TakeShiftRequests(int32_t *shift, bool *neutral) override;
  void FeelJolt(const double force[3], const double torque[3]) override;

private:
  InputScript *events = nullptr;  // owned while the input manager reads it
};

}  // namespace ktrn

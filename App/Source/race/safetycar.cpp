#include "race/safetycar.h"

namespace ktrn {

// The safety car does not drive yet; parking and deploying it change nothing.
void SafetyCar::Park(bool) {}
void SafetyCar::Deploy(bool) {}
void SafetyCar::OnTimingLine(int) {}
void SafetyCar::SetDeployedFlag(bool) {}
void SafetyCar::CompleteLap() {}

}  // namespace ktrn

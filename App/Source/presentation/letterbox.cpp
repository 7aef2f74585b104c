#include "presentation/letterbox.h"

#include <cfloat>

namespace ktrn {

void Letterbox::Show(float seconds) {
  targetCoverage = 1.0f;
  rate = seconds > 0.0f ? 1.0f / seconds : FLT_MAX;
}

}  // namespace ktrn

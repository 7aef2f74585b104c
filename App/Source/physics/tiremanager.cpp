#include "physics/tiremanager.h"

#include "shell/trace.h"

namespace ktrn {

GRes TireManager::LoadBrands() {
  TRACE(2, "Entered TireManager::LoadBrands()");
  return 0;
}

GRes TireManager::Free() {
  TRACE(2, "Entered TireManager::Free()");
  return 0;
}

}  // namespace ktrn

/*
 * Gives both queue operations empty bodies, so calling either has no effect.
 */
#include "multiplayer/records.h"

namespace ktrn {

void RecordQueue::DispatchAll() {}

void RecordQueue::CollectVehicleStates() {}

}  // namespace ktrn

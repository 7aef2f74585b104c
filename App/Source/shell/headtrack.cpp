// Head-tracker client. On this platform no client library is looked up or loaded: the
// location would come from a user-writable setting, and running code found there unchecked
// is not acceptable. The client therefore answers every call as "not available", the same
// path a machine without the tracker software takes.
#include "shell/headtrack.h"

#include "shell/trace.h"

namespace ktrn {

int HeadTracker::RegisterWindowHandle(void *window) {
  return entries && entries->registerWindowHandle ? entries->registerWindowHandle(window) : HEADTRACK_NOT_AVAILABLE;
}

int HeadTracker::UnregisterWindowHandle() {
  return entries && entries->unregisterWindowHandle ? entries->unregisterWindowHandle() : HEADTRACK_NOT_AVAILABLE;
}

int HeadTracker::RegisterProgramProfileId(uint16_t id) {
  return entries && entries->registerProgramProfileId ? entries->registerProgramProfileId(id)
                                                      : HEADTRACK_NOT_AVAILABLE;
}

int HeadTracker::QueryVersion(uint16_t *version) {
  return entries && entries->queryVersion ? entries->queryVersion(version) : HEADTRACK_NOT_AVAILABLE;
}

int HeadTracker::RequestData(uint16_t mask) {
  return entries && entries->requestData ? entries->requestData(mask) : HEADTRACK_NOT_AVAILABLE;
}

int HeadTracker::StartDataTransmission() {
  return entries && entries->startDataTransmission ? entries->startDataTransmission() : HEADTRACK_NOT_AVAILABLE;
}

int HeadTracker::StopDataTransmission() {
  return entries && entries->stopDataTransmission ? entries->stopDataTransmission() : HEADTRACK_NOT_AVAILABLE;
}

void HeadTracker::Start(void *window) {
  // Without a client there is nothing to start and nothing to report.
  if (!entries) return;
  if (RegisterWindowHandle(window) != 0) return;
  if (RegisterProgramProfileId(HEADTRACK_PROFILE_ID) != 0) return;
  uint16_t version = 0;
  if (QueryVersion(&version) != 0) return;
  if (RequestData(HEADTRACK_DATA_MASK) != 0) return;
  StartDataTransmission();
  TRACE(2, "Head tracker started (client version %u)", unsigned(version));
}

void HeadTracker::Stop() {
  StopDataTransmission();
  UnregisterWindowHandle();
}

}  // namespace ktrn

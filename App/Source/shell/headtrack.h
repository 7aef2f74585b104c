// The head-tracker client: opens a session with an installed head-tracking client when there
// is one. The program reads no tracking data; it only registers its window and starts and
// stops the transmission.
#pragma once
#include <cstdint>

namespace ktrn {

// The client's entry points; a null entry is one the client does not offer.
struct HeadTrackerEntries {
  int (*registerWindowHandle)(void *window);
  int (*unregisterWindowHandle)();
  int (*registerProgramProfileId)(uint16_t id);
  int (*queryVersion)(uint16_t *version);
  int (*requestData)(uint16_t mask);
  int (*startDataTransmission)();
  int (*stopDataTransmission)();
};

enum {
  HEADTRACK_NOT_AVAILABLE = 4,   // what every call answers without the entry point
  HEADTRACK_PROFILE_ID = 3903,
  HEADTRACK_DATA_MASK = 0x77,    // roll, pitch, yaw, x, y, z
};

class HeadTracker {
public:
  // Registers `window` and starts the transmission; stops silently at the first refusal.
  void Start(void *window);
  // Stops the transmission and unregisters the window; harmless without a session.
  void Stop();

  // The client bound to (null: none). No client library is loaded on this platform, so
  // this stays null in the program; tests bind an in-process client to check the calls.
  const HeadTrackerEntries *entries = nullptr;

  // One stub per entry point: the client's result, or HEADTRACK_NOT_AVAILABLE.
  int RegisterWindowHandle(void *window);
  int UnregisterWindowHandle();
  int RegisterProgramProfileId(uint16_t id);
  int QueryVersion(uint16_t *version);
  int RequestData(uint16_t mask);
  int StartDataTransmission();
  int StopDataTransmission();
};

extern HeadTracker headTracker;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn

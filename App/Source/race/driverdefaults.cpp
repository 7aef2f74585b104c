// What the driver's later work answers until it is built. Each operation gives the answer the
// tick expects when there is nothing yet: no race events, no planned stops, requests that change nothing and the car's own tyre compound.
// The race scripts replace these operation by operation; the AI driving has its own files.
#include "race/driver.h"

#include "race/waypoint.h"

namespace ktrn {

// ---- Race scripts, pit strategy and requests ----

void Driver::ReadRaceScript() {
  for (RaceEvent &e : raceEvents) e = RaceEvent{-1, RACE_EVENT_NONE};
}
void Driver::BuildPitStrategy() {
  plannedStops = 0;
  stopIndex = 0;
}
void Driver::DecidePitStop() {}
void Driver::RequestPit() {}
void Driver::CancelPit() { wantsPitLane = 0; }
void Driver::AdvanceStop() {}
bool Driver::SetUpPitStop() { return false; }
void Driver::CheckFuel() {}
int Driver::LapsOfFuel() { return 0; }
bool Driver::CanFinishOnFuel() { return true; }
int Driver::ChooseCompound(int) { return vehicle.compound; }
bool Driver::IsOffFlyingLap() { return false; }
bool Driver::IsStopDue() { return false; }
bool Driver::CheckDidNotStart() { return false; }

// The list is kept (a kind at most once) so the restarts' session-start entry is there for
// the request handling to come; entering one changes nothing else yet.
void Driver::AddRequest(int kind, void *object) {
  if (!requests || requestCapacity <= 0) return;
  for (int i = 0; i <= requestCount; ++i)
    if (requests[i].kind == kind) return;
  if (requestCount + 1 >= requestCapacity) return;
  ++requestCount;
  requests[requestCount] = DriverRequest{kind, object};
  HandleRequests();
}
void Driver::HandleRequests() {}

}  // namespace ktrn

// The safety car, which drives in slot 16 under its own computer driver. This object decides
// when it goes out, follows it while it waits for and leads the field, and sees it back into
// the pits when the caution ends. Every peer and the replay learn of it through event records:
// 34 out, 35 in, 36 out for a caution that waits for the leader, and the timing record of its
// slot for each line it crosses.
#pragma once
#include <cstdint>

namespace ktrn {

class Slot;

enum {
  SAFETY_CAR_CROSSING_RECORD = 8,  // the timing-line record, for the safety car's slot
  SAFETY_CAR_OUT_RECORD = 34,
  SAFETY_CAR_IN_RECORD = 35,
  SAFETY_CAR_CAUTION_RECORD = 36
};

class SafetyCar {
public:
  bool deployed = false;        // out on the track
  bool awaitingLeader = false;  // out ahead of the leader, waiting for it to close up
  int lastLine = 0;             // the last timing line crossed: 0 finish, 1 and 2 the sectors
  int onPitLane = 1;            // the driver was on the pit-lane branch at the last update
  int lapsLed = 0;              // laps completed since the deployment
  float deployDistance = 0.0f;  // its lap distance at the deployment
  float deployTime = 0.0f;      // session time of the deployment

  void Park(bool visible);       // back to its start location, stopped
  void Deploy(bool awaitLeader); // out on the track
  // The timing line the safety car crossed; true when it differs from the last one (the
  // steward then replicates the crossing).
  bool OnTimingLine(int line);
  void SetDeployed(bool on);     // changes the state and records it (34 or 35)
  void SetDeployedFlag(bool on); // received 34 and 35: the state only
  void ApplyCautionRecord();     // received 36: waits for the leader and counts a lap
  void CompleteLap();            // one lap led: the field's race-distance laps fall by one
  float GetLapDistance() const;
  float GetPathDistance() const; // with its sector taken from the last line crossed
  float GetTimeBase() const;     // the session time (a client's: the car's last state time)
  // The queue laps a car starts with when it leaves the pits under a caution after a served
  // stop: -1 when the safety car is behind it on the lap, so the car's next crossing does not
  // count it a lap up on the queue; 0 otherwise.
  int PitExitQueueLaps(const Slot &car, bool serviced) const;
  void CopyFrom(const SafetyCar &other);
  void Update();                 // every frame on the authority, from the steward
  // Whether the safety car takes part in the session: it has its slot and a garage spot.
  bool TakesPart() const;

private:
  void QueueRecord(int type);
};

extern SafetyCar safetyCar;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn

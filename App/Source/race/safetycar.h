// The safety car, which drives in slot 16. Its driving comes with the safety-car issue.
#pragma once

namespace ktrn {

class SafetyCar {
public:
  void Park(bool visible);       // back to its start location
  void Deploy(bool awaitLeader); // out on the track
  void OnTimingLine(int word);   // a timing record of slot 16
  void SetDeployedFlag(bool on); // received safety-car out and in records
  void CompleteLap();            // a received caution-lap record
};

extern SafetyCar safetyCar;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn

// The queues of packed records exchanged with other nodes and kept in replays.
#pragma once

namespace ktrn {

class RecordQueue {
public:
  void DispatchAll();           // applies every queued record, then empties the queue
  void CollectVehicleStates();  // queues the state records of the cars this node drives
};

extern RecordQueue incomingRecords;  // defined in globals.cpp (build order of the globals)
extern RecordQueue outgoingRecords;

}  // namespace ktrn

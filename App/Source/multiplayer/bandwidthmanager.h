// The host's send-bandwidth manager. A throttling host does not relay every record to every
// client at once: it keeps the latest state of every peer's car, measures how long each client
// has gone without each other car's state, and builds for each client, once per frame, a send
// list that fits the client's share of the host's upstream: urgent records first, then the
// states of the nearest cars alternating with the other records, states past a quota in the
// reduced form. All storage is kept from frame to frame: once its peers exist a frame
// allocates nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/perftimer.h"
#include "records/records.h"

namespace ktrn {

enum {
  BANDWIDTH_NODES = 120,         // the nearest-nodes table
  BANDWIDTH_QUEUE_RECORDS = 1024,  // per queue and frame; more are dropped
  BANDWIDTH_FULL_STATE_COST = 48,  // a full state on the wire with its header
};

// Bytes per second of a connection type (0 to 4; any other is the slowest).
int ConnectionRate(int connectionType);

class BandwidthPeer;

// A peer in the candidate list with its squared distance to the client being scheduled.
struct DistanceEntry {
  BandwidthPeer *peer;
  float distance;
  DistanceEntry *next;
};

class BandwidthPeer {
public:
  uint32_t node;
  std::map<uint32_t, uint8_t> ages;  // other node -> 5 ms steps since its state went here (bit 7 kept)
  float timer;                       // towards the next send period
  bool active;
  PackedRecord state;                // the latest full state; time -1.0e38 while none
  int rate;                          // bytes per second; 0 until the connection is known
  uint16_t carry;                    // budget carried to the next frame
  uint8_t interval;                  // steps between other cars' states sent to this peer
  DistanceEntry entry;

  explicit BandwidthPeer(uint32_t node);
  bool HasState() const;
  void SetRate(int bytesPerSecond);
  // A received full (type 0) or reduced (type 7) state of this peer's car; false when kept
  // against a newer stored one.
  bool TakeState(const PackedRecord &record);
  uint8_t Age(uint32_t other) const;  // 0 when no entry
};

class BandwidthManager {
public:
  int connectionType;
  PerfTimer updateClock;
  int upstreamOverride;  // bytes/s; -1 none
  int secondRate;        // bytes/s; -1 none (kept, never read)
  float frameTime;
  float scale;
  float stepRemainder;
  std::map<uint32_t, BandwidthPeer *> peers;
  int activeCount;
  int32_t nearestNodes[BANDWIDTH_NODES];
  int dropped;  // records a full queue could not take

  // What the last Schedule computed (tools and tests).
  int lastBudget;
  float lastPeriod;
  int lastFrameBytes;  // before the carry and the urgent records
  int lastQuota;       // -1 when no state went out

  BandwidthManager();
  ~BandwidthManager();
  BandwidthManager(const BandwidthManager &) = delete;
  BandwidthManager &operator=(const BandwidthManager &) = delete;

  void Reset(int hostConnectionType);
  void SetRates(int upstreamKbit, int secondKbit);
  // The start of a host's frame: the time since the last update from the clock.
  void Update(const uint32_t *sessionNodes, int count);
  // The same with the elapsed time given (seconds; clamped to 0.001..1).
  void Advance(const uint32_t *sessionNodes, int count, double elapsed);
  void AddPeer(uint32_t node);
  void SetPeerConnection(uint32_t node, int connectionType);
  void Enqueue(const PackedRecord &record);
  void Schedule(int slot, uint32_t node);
  bool PopNext(PackedRecord &out);

  BandwidthPeer *FindPeer(uint32_t node) const;
  int UrgentCount() const { return int(urgent.size()); }
  int NormalCount() const { return int(normal.size()); }
  int PeerCount() const { return int(peers.size()); }
  // Whether record a goes before record b in the normal queue's order, by the nearest-nodes
  // table of the last schedule.
  bool Before(const PackedRecord &a, const PackedRecord &b) const;

private:
  struct OrderNode {
    const PackedRecord *record;
    OrderNode *next;
  };
  std::vector<PackedRecord> urgent, normal;       // queues A and B, capacity kept
  std::vector<OrderNode> others;                  // the other records of one schedule
  std::vector<PackedRecord> reduced;              // reduced states built for one schedule
  std::vector<const PackedRecord *> sendList;
  size_t sendCursor;

  void Reserve();
  void RemovePeer(std::map<uint32_t, BandwidthPeer *>::iterator at);
};

// The one manager of the program.
BandwidthManager &GetBandwidthManager();

}  // namespace ktrn

// The lag table: per node of the session, how old its records are when they arrive (the
// one-way lag, from the sender's session time in every record) and how long it has been
// silent, with the received byte and message rates.
#pragma once
#include <cstdint>

namespace ktrn {

struct PackedRecord;
class NetSession;

enum {
  NET_PLAYER_ROOM = 120,  // player records of a session
  LAG_SAMPLES = 16,       // the window of lag samples per node
};

class NetLag {
public:
  NetSession *session;  // back pointer: the node map and the slot tables
  float rateTimer;
  uint32_t bytes, messages;
  float bytesPerSecond, messagesPerSecond;
  float threshold;  // T, seconds
  float silence[NET_PLAYER_ROOM];
  float sampleAge[NET_PLAYER_ROOM];
  uint8_t sampleCount[NET_PLAYER_ROOM];
  uint8_t ringIndex[NET_PLAYER_ROOM];
  uint16_t samples[NET_PLAYER_ROOM][LAG_SAMPLES];  // milliseconds
  float lag[NET_PLAYER_ROOM];                      // cached seconds; -1 to compute again
  uint16_t excess[NET_PLAYER_ROOM];                // milliseconds the lag passes T; 0 none

  explicit NetLag(NetSession *owner);

  void Reset(bool clearRates);
  void ResetEntry(int index);
  // T := max(collision threshold, acceptable latency).
  void SetThreshold(float collisionThreshold, float acceptableLatency);
  void Advance(float dt);
  // A received record at game time now: at most two samples a second per node; the record's
  // time is then kept within [now - (T + 1), now].
  void AddSample(PackedRecord &record, double now);
  // The node's lag in seconds; 9.999 and false when unknown (or, when asked for a full window
  // only, while fewer than 16 samples exist).
  bool GetLag(uint32_t node, float *out, bool fullWindowOnly);
  bool GetExcess(uint32_t node, float *out) const;  // 0 and false for an unknown node
  float GetSilence(uint32_t node) const;            // 0 for an unknown node

  // The lag report's payload: the lag clamped to +-5 s in units of 1/4000 s.
  static int16_t EncodeReport(float lagSeconds);
};

}  // namespace ktrn

/*
 * Estimates how late the records of each node arrive. Advance ages the timers, AddSample stores
 * delays of received records in a ring per node, and GetLag turns that ring into one figure when
 * asked and caches it. Apart from resets, GetLag alone updates the excess that AddSample and
 * GetExcess read, so that value stands still while nobody asks for the lag.
 */
#include "multiplayer/netlag.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "multiplayer/netsession.h"
#include "records/records.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

const float kUnknownLag = 9.999f;

}  // namespace

// NetSession passes itself here while still under construction, so the pointer is only stored:
// Reset must not read through it.
NetLag::NetLag(NetSession *owner) : session(owner), threshold(0.35f) { Reset(true); }

void NetLag::Reset(bool clearRates) {
  rateTimer = 0.0f;
  if (clearRates) {
    bytes = messages = 0;
    bytesPerSecond = messagesPerSecond = 0.0f;
  }
  for (int i = 0; i < NET_PLAYER_ROOM; ++i) ResetEntry(i);
}

void NetLag::ResetEntry(int index) {
  if (index < 0 || index >= NET_PLAYER_ROOM) return;
  silence[index] = 0.0f;
  // Starting from 0, the entry needs more than half a second of Advance before AddSample stores
  // its first delay.
  sampleAge[index] = 0.0f;
  sampleCount[index] = 0;
  ringIndex[index] = 0;
  memset(samples[index], 0, sizeof samples[index]);
  lag[index] = -1.0f;
  excess[index] = 0;
}

// An excess already worked out keeps to the old threshold until GetLag next averages a full
// window.
void NetLag::SetThreshold(float collisionThreshold, float acceptableLatency) {
  threshold = std::max(collisionThreshold, acceptableLatency);
}

void NetLag::Advance(float dt) {
  rateTimer += dt;
  if (rateTimer > 1.0f) {
    // Divided by the time really elapsed: 3000 bytes in 1.25 s give 2400 a second.
    bytesPerSecond = float(bytes) / rateTimer;
    messagesPerSecond = float(messages) / rateTimer;
    bytes = messages = 0;
    rateTimer = 0.0f;
  }
  for (int i = 0; i < NET_PLAYER_ROOM; ++i) {
    silence[i] += dt;
    sampleAge[i] += dt;
  }
}

void NetLag::AddSample(PackedRecord &record, double now) {
  const int i = session ? session->FindPlayer(record.nodeId) : -1;
  if (i < 0) return;
  silence[i] = 0.0f;
  if (sampleAge[i] > 0.5f) {
    lag[i] = -1.0f;
    // Milliseconds in 16 bits: a record from the future counts as no delay, and anything
    // older than a minute is as late as the sample can say.
    const double ms = (now - double(record.value)) * 1000.0 + 0.5;
    // std::max and std::min let a NaN through, and converting one to uint16_t is undefined, hence
    // the test for finite values.
    const double clamped = std::isfinite(ms) ? std::min(std::max(ms, 0.0), 65535.0) : 65535.0;
    samples[i][ringIndex[i]] = uint16_t(clamped);
    if (sampleCount[i] < LAG_SAMPLES) sampleCount[i]++;
    ringIndex[i] = uint8_t((ringIndex[i] + 1) % LAG_SAMPLES);
    sampleAge[i] = 0.0f;
  }
  if (excess[i]) record.value -= float(excess[i]) * 0.001f;
  const double lowest = now - double(threshold + 1.0f);
  if (!(double(record.value) >= lowest)) record.value = float(lowest);  // NaN too
  if (double(record.value) > now) record.value = float(now);
  bytes += uint32_t(record.GetLength() + 8);
  messages += 1;
}

bool NetLag::GetLag(uint32_t node, float *out, bool fullWindowOnly) {
  *out = kUnknownLag;
  if (!session) return false;
  if (session->transport && node == uint32_t(session->transport->GetLocalNodeId())) {
    *out = 0.0f;
    return true;
  }
  const int slot = session->SlotOfNode(node);
  if (slot >= 0 && slots[slot].GetControl() != CONTROL_REMOTE) {
    *out = 0.0f;
    return true;
  }
  const int i = session->FindPlayer(node);
  if (i < 0 || sampleCount[i] == 0) return false;
  if (lag[i] > 0.0f) {
    *out = lag[i];
    return true;
  }
  const int count = sampleCount[i];
  if (fullWindowOnly && count < LAG_SAMPLES) return false;
  uint16_t sorted[LAG_SAMPLES];
  // Sorting a copy keeps the ring's order. Before the ring wraps, its samples lie in the first
  // count entries.
  memcpy(sorted, samples[i], sizeof(uint16_t) * size_t(count));
  std::sort(sorted, sorted + count);
  // The mean of the middle third leaves out lone spikes: 16 samples give m = 5 and start = 5, so
  // sorted[5] to sorted[9] count; one sample gives m = 1.
  const int m = std::max(1, int(float(count) * 0.334f));
  const int start = (count - m) / 2;
  uint32_t sum = 0;
  for (int k = start; k < start + m; ++k) sum += sorted[k];
  const float value = float(sum) / float(m) * 0.001f;
  *out = value;
  // A partial window is neither cached nor allowed to change the excess. With a full one, a lag of
  // 0.5 s against a threshold of 0.35 s stores 150.
  if (count == LAG_SAMPLES) {
    lag[i] = value;
    const float over = value - threshold;
    excess[i] = over > 0.0f ? uint16_t(std::min(over * 1000.0f + 0.5f, 65535.0f)) : 0;
  }
  return true;
}

bool NetLag::GetExcess(uint32_t node, float *out) const {
  *out = 0.0f;
  const int i = session ? session->FindPlayer(node) : -1;
  if (i < 0 || !excess[i]) return false;
  *out = float(excess[i]) * 0.001f;
  return true;
}

float NetLag::GetSilence(uint32_t node) const {
  const int i = session ? session->FindPlayer(node) : -1;
  return i < 0 ? 0.0f : silence[i];
}

int16_t NetLag::EncodeReport(float lagSeconds) {
  if (!(lagSeconds == lagSeconds)) lagSeconds = 0.0f;
  const float clamped = std::min(std::max(lagSeconds, -5.0f), 5.0f);
  return int16_t(clamped * 3999.9998f + 0.5f);
}

}  // namespace ktrn

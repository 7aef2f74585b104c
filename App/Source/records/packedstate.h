// The packed forms of a car's state that travel in records: fixed-point positions, rotations,
// velocities, wheels, controls and status, the sound payload and the pose of characters.
// All words are little-endian; a signed field of n bits is two's complement in n bits.
// Every quantisation rounds to nearest after its clamp tests.
#pragma once
#include <cstdint>

#include "engine/vecmath.h"

namespace ktrn {

struct PackedRecord;

enum {
  STATE_PAYLOAD_BYTES = 52,       // the full vehicle-state payload
  COMPRESSED_STATE_BYTES = 40,    // what the network carries of it
  REDUCED_STATE_BYTES = 14,       // the state of a distant car
  SOUND_PAYLOAD_BYTES = 3,
  POSE_BYTES = 8,
  // Offsets into the vehicle-state payload.
  STATE_CONTROLS = 0,
  STATE_STATUS = 4,
  STATE_WHEELS = 8,
  STATE_VELOCITY = 16,  // 9 bytes: velocity and rotation rate
  STATE_PLANAR = 25,    // 3 bytes
  STATE_POSITION = 28,  // three floats
  STATE_ANGLES = 40     // three floats, Euler angles
};

// Little-endian access to record bytes.
uint32_t ReadWord(const uint8_t *bytes);
void WriteWord(uint8_t *bytes, uint32_t word);
float ReadFloat(const uint8_t *bytes);
void WriteFloat(uint8_t *bytes, float value);

// A position in two words: x and z in 1/64 m (22 bits), y in 1/128 m (20 bits split over the
// top ten bits of both words).
struct PackedPosition {
  uint32_t w0, w1;

  void Pack(float x, float y, float z);
  void Unpack(float &x, float &y, float &z) const;
  float GetY() const;
  void Read(const uint8_t *bytes);   // 8 bytes
  void Write(uint8_t *bytes) const;
};

// A unit quaternion in one word: the index of its largest component and the other three in
// ten bits each. q is in packed component order (x, y, z, w).
struct PackedRotation {
  static uint32_t PackComponents(int index, float a, float b, float c);
  static uint32_t Pack(const float q[4]);
  static void Unpack(uint32_t word, float q[4]);
};

// Payload bytes 16-24 (the pointer is to byte 16): the velocity in 1/32 m/s and the rotation
// rate in 1/32 rad/s (x, z) and 1/128 rad/s (y).
struct PackedVelocity {
  static void Pack(uint8_t *bytes, const Vector3 &velocity);
  static void PackRate(uint8_t *bytes, const Vector3 &rate);
  static void UnpackRate(const uint8_t *bytes, Vector3 &rate);
};

struct PackedVector {
  static void Unpack(const uint8_t *bytes, Vector3 &velocity);  // the velocity of bytes 16-24
};

// Payload bytes 25-27: x and z in 1/32, twelve bits each.
struct PackedPlanar {
  static void Pack(uint8_t *bytes, float x, float z);
  static void Unpack(const uint8_t *bytes, float &x, float &z);
};

// One 16-bit word per wheel: a small signed wheel offset and the wheel's rotation speed.
struct WheelWord {
  static uint16_t Encode(float offset, float spin);
  static void Decode(uint16_t word, float &offset, float &spin);
  static void Pack(uint8_t *payload, int wheel, float offset, float spin);  // wheel 0..3
  static void Unpack(const uint8_t *payload, int wheel, float &offset, float &spin);
};

// Status bits of the second payload word that the vehicle sets.
enum {
  STATUS_VIEWED_SHIFT = 15,
  STATUS_HORN = 24,
  STATUS_HEADLIGHT = 25,
  STATUS_BRAKE = 26,
  STATUS_RETIRED = 27,
  STATUS_NOT_VISIBLE = 29,
  STATUS_WARNING = 30,
  STATUS_PIT_IN_USE = 31,
  CONTROLS_PIT_LIMITER = 7,
  CONTROLS_DRIVER = 17
};

// The controls word (payload word 0) and the status word (payload word 1).
struct PackedControls {
  uint32_t controls;
  uint32_t status;

  void SetSteering(float s);   // -1..1
  float GetSteering() const;
  void SetGear(int gear);      // -1..14
  int GetGear() const;
  void SetThrottle(float t);   // 0..1
  float GetThrottle() const;
  void SetDriver(int driver);  // 0 or 1
  int GetDriver() const;
  void SetEngineSpeed(float speed);  // rad/s
  float GetEngineSpeed() const;
  void SetControlBit(int bit, bool on);
  bool GetControlBit(int bit) const { return (controls >> bit) & 1u; }

  void SetPartFlags(uint32_t flags);  // 14 bits
  uint32_t GetPartFlags() const { return status & 0x3FFFu; }
  void SetViewedSlot(int slot);       // 7 bits
  int GetViewedSlot() const { return int((status >> STATUS_VIEWED_SHIFT) & 0x7Fu); }
  void SetLevel(float value);         // 0..1 in thirds
  float GetLevel() const;
  void SetStatusBit(int bit, bool on);
  bool GetStatusBit(int bit) const { return (status >> bit) & 1u; }
  int GetRemoteStatus() const { return int((status >> 28) & 7u); }

  void Read(const uint8_t *payload);
  void Write(uint8_t *payload) const;
};

// The state of a distant car in 14 bytes: position, a coarse velocity, heading, throttle level
// and engine speed.
struct ReducedState {
  static void Pack(const uint8_t *fullPayload, uint8_t *reduced);
  // The position a reduced state holds.
  static void Position(const uint8_t *reduced, float &x, float &y, float &z);
  // A full vehicle-state record for slot from a reduced state, at a time, the car stood square
  // to `ground` (the unit normal of the ground under its position).
  static void ExpandUpright(const uint8_t *reduced, int slot, float time, const Vector3 &ground,
                            PackedRecord &record);
  // The same on the track's ground under it (world up where the track has no surface). It
  // reads the track, so the network session defines it (multiplayer/reducedstate.cpp).
  static void Expand(const uint8_t *reduced, int slot, float time, PackedRecord &record);
};

// The sound payload: pitch, volume, a two-bit priority and the sample.
struct PackedSound {
  static void Pack(uint8_t *bytes, float pitch, float volume, int priority, int sample);
  static void Unpack(const uint8_t *bytes, float &pitch, float &volume, int &priority, int &sample);
};

// The pose of an animated character: position in centimetres and a packed rotation.
struct PackedPose {
  static void Pack(uint8_t *bytes, const float position[3], const float q[4]);
  static void Unpack(const uint8_t *bytes, float position[3], float q[4]);
};

}  // namespace ktrn

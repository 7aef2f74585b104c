// Force feedback on a controller through the kernel's event-device interface: effects are
// uploaded in the kernel's own units, played, stopped and removed by the id the device gave
// them. A recording device with chosen capabilities stands in for a real one in the tests and
// the tool; it keeps every call and refuses what it lacks, as the kernel does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Capabilities, and the kind of one effect (exactly one of the effect bits).
enum : unsigned {
  SYS_FF_CONSTANT = 1u << 0,
  SYS_FF_PERIODIC = 1u << 1,
  SYS_FF_RUMBLE = 1u << 2,
  SYS_FF_SPRING = 1u << 3,
  SYS_FF_DAMPER = 1u << 4,
  SYS_FF_FRICTION = 1u << 5,
  SYS_FF_GAIN = 1u << 6,
  SYS_FF_AUTOCENTER = 1u << 7,
  SYS_FF_ALL = 0xFFu
};
// A controller counts as having force feedback with any of these.
const unsigned SYS_FF_FORCES = SYS_FF_CONSTANT | SYS_FF_PERIODIC | SYS_FF_RUMBLE;

enum SysFFWave { SYS_FF_SINE = 0, SYS_FF_SQUARE, SYS_FF_TRIANGLE, SYS_FF_SAW_UP, SYS_FF_SAW_DOWN };

struct SysFFEnvelope {
  uint16_t attackLength, attackLevel, fadeLength, fadeLevel;  // ms and 0..32767
};
struct SysFFCondition {
  uint16_t rightSaturation, leftSaturation;  // 0..65535
  int16_t rightCoeff, leftCoeff;             // -32767..32767
  uint16_t deadBand;
  int16_t centre;
};
// One effect in kernel units: forces -32767..32767, times in milliseconds, length 0 = until
// stopped, direction 0x0000 down, 0x4000 left, 0x8000 up, 0xC000 right.
struct SysFFEffect {
  unsigned kind;
  uint16_t direction;
  uint16_t length, delay;
  SysFFEnvelope envelope;  // constant and periodic
  int16_t level;           // constant
  int wave;                // periodic: SysFFWave
  uint16_t period, phase;
  int16_t magnitude, offset;
  SysFFCondition condition[2];  // spring, damper, friction: one per axis
  uint16_t strong, weak;        // rumble motors
};

class SysFFDevice {
public:
  virtual ~SysFFDevice() {}
  virtual unsigned Kinds() const = 0;
  // Uploads a new effect (id -1) or new parameters for an uploaded one; the effect's id, or -1
  // when the device refuses it.
  virtual int Upload(const SysFFEffect &effect, int id) = 0;
  virtual bool Play(int id, int count) = 0;
  virtual bool Stop(int id) = 0;
  virtual bool Remove(int id) = 0;
  virtual bool SetGain(int gain) = 0;        // 0..65535
  virtual bool SetAutocenter(int level) = 0;  // 0..65535, 0 off
};

// The event device at the path (SDL's path of a joystick), opened read-write; null when it
// cannot be opened or has no force feedback, with the reason in `why`.
SysFFDevice *Sys_FFOpen(const char *path, char *why, size_t whySize);
// The capabilities of the device at the path without keeping it open; 0 when it cannot be read.
unsigned Sys_FFProbe(const char *path);

// What a recording device was asked to do.
enum SysFFOp { SYS_FFOP_UPLOAD, SYS_FFOP_PLAY, SYS_FFOP_STOP, SYS_FFOP_REMOVE, SYS_FFOP_GAIN, SYS_FFOP_AUTOCENTER };
struct SysFFCall {
  int op;     // SysFFOp
  int id;     // effect id (upload: the id given, or -1 when refused)
  int value;  // play count, gain or auto-centre level
  bool ok;
  SysFFEffect effect;  // upload only
};

class SysFFRecorder : public SysFFDevice {
public:
  unsigned kinds;
  int maxEffects;
  std::vector<SysFFCall> calls;
  bool uploaded[64];

  explicit SysFFRecorder(unsigned deviceKinds, int effects = 16);
  unsigned Kinds() const override { return kinds; }
  int Upload(const SysFFEffect &effect, int id) override;
  bool Play(int id, int count) override;
  bool Stop(int id) override;
  bool Remove(int id) override;
  bool SetGain(int gain) override;
  bool SetAutocenter(int level) override;
  // The last upload of the effect with that id; null when none.
  const SysFFEffect *LastUpload(int id) const;
  int Count(int op) const;

private:
  bool Known(int id) const { return id >= 0 && id < maxEffects && uploaded[id]; }
  bool Record(int op, int id, int value, bool ok);
};

// The capability names of the tool and tests ("constant", "periodic", "rumble", "spring",
// "damper", "friction", "gain", "autocenter"), comma separated, as bits; false on an unknown name.
bool Sys_FFParseKinds(const char *text, unsigned *out);
// The capability names of the bits, comma separated ("none" for 0).
void Sys_FFDescribeKinds(unsigned kinds, char *out, size_t size);
// The kernel's name of an effect kind ("FF_PERIODIC"); "?" for anything else.
const char *Sys_FFKindName(unsigned kind);

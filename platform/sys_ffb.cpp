// The kernel's force-feedback interface on an event device, and the recording device.
#include "platform/sys_ffb.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Turns effect descriptions into the kernel's force-feedback calls on an event device, and offers
// a second device that only records what it is asked. Sys_FFOpen queries a descriptor's effect
// bits once and hands both to an EventDevice, which checks later requests against them. Effects
// are uploaded first, and the id that returns is what playing, stopping and removing take. One
// name table serves the parsing and printing of kinds. The bit array needs one bit per code from 0
// to FF_MAX, rounded up to whole bytes: (127 + 8) / 8 = 16.
const int kBits = (FF_MAX + 8) / 8;

bool TestBit(const unsigned char *bits, int n) { return (bits[n / 8] >> (n % 8)) & 1; }

// A failed query gives 0, the same answer as a device without any listed effect.
unsigned KindsOf(int fd) {
  unsigned char bits[kBits] = {};
  if (ioctl(fd, EVIOCGBIT(EV_FF, sizeof bits), bits) < 0) return 0;
  static const struct {
    int code;
    unsigned kind;
  } kMap[] = {{FF_CONSTANT, SYS_FF_CONSTANT}, {FF_PERIODIC, SYS_FF_PERIODIC}, {FF_RUMBLE, SYS_FF_RUMBLE},
              {FF_SPRING, SYS_FF_SPRING},     {FF_DAMPER, SYS_FF_DAMPER},     {FF_FRICTION, SYS_FF_FRICTION},
              {FF_GAIN, SYS_FF_GAIN},         {FF_AUTOCENTER, SYS_FF_AUTOCENTER}};
  unsigned kinds = 0;
  for (const auto &m : kMap)
    if (TestBit(bits, m.code)) kinds |= m.kind;
  return kinds;
}

// A wave that matches no case plays as a sine.
uint16_t WaveCode(int wave) {
  switch (wave) {
    case SYS_FF_SQUARE: return FF_SQUARE;
    case SYS_FF_TRIANGLE: return FF_TRIANGLE;
    case SYS_FF_SAW_UP: return FF_SAW_UP;
    case SYS_FF_SAW_DOWN: return FF_SAW_DOWN;
    default: return FF_SINE;
  }
}

void CopyEnvelope(const SysFFEnvelope &from, ff_envelope *to) {
  to->attack_length = from.attackLength;
  to->attack_level = from.attackLevel;
  to->fade_length = from.fadeLength;
  to->fade_level = from.fadeLevel;
}

// Owns the descriptor: closing it in the destructor also makes the kernel drop the effects
// uploaded through it.
class EventDevice : public SysFFDevice {
public:
  EventDevice(int descriptor, unsigned deviceKinds) : fd(descriptor), kinds(deviceKinds) {}
  ~EventDevice() override { close(fd); }

  unsigned Kinds() const override { return kinds; }

  // With id -1 the kernel picks a free slot; with an id it gave earlier, that effect is replaced
  // in place. Returns the id, or -1 when refused.
  int Upload(const SysFFEffect &e, int id) override {
    if (!(kinds & e.kind)) return -1;
    ff_effect k;
    // Fields not set below, such as the trigger button, must reach the kernel as zero.
    memset(&k, 0, sizeof k);
    k.id = int16_t(id);
    k.direction = e.direction;
    k.replay.length = e.length;
    k.replay.delay = e.delay;
    switch (e.kind) {
      case SYS_FF_CONSTANT:
        k.type = FF_CONSTANT;
        k.u.constant.level = e.level;
        CopyEnvelope(e.envelope, &k.u.constant.envelope);
        break;
      case SYS_FF_PERIODIC:
        k.type = FF_PERIODIC;
        k.u.periodic.waveform = WaveCode(e.wave);
        k.u.periodic.period = e.period;
        k.u.periodic.magnitude = e.magnitude;
        k.u.periodic.offset = e.offset;
        k.u.periodic.phase = e.phase;
        CopyEnvelope(e.envelope, &k.u.periodic.envelope);
        break;
      case SYS_FF_RUMBLE:
        k.type = FF_RUMBLE;
        k.u.rumble.strong_magnitude = e.strong;
        k.u.rumble.weak_magnitude = e.weak;
        break;
      case SYS_FF_SPRING:
      case SYS_FF_DAMPER:
      case SYS_FF_FRICTION:
        k.type = e.kind == SYS_FF_SPRING ? FF_SPRING : e.kind == SYS_FF_DAMPER ? FF_DAMPER : FF_FRICTION;
        // The kernel takes one condition for each of two axes.
        for (int a = 0; a < 2; ++a) {
          const SysFFCondition &c = e.condition[a];
          k.u.condition[a].right_saturation = c.rightSaturation;
          k.u.condition[a].left_saturation = c.leftSaturation;
          k.u.condition[a].right_coeff = c.rightCoeff;
          k.u.condition[a].left_coeff = c.leftCoeff;
          k.u.condition[a].deadband = c.deadBand;
          k.u.condition[a].center = c.centre;
        }
        break;
      // Reached by gain and autocenter, which are settings and not effects, and by several kinds
      // joined in one value.
      default: return -1;
    }
    if (ioctl(fd, EVIOCSFF, &k) < 0) return -1;
    // The kernel has written the chosen slot into k.id by now.
    return k.id;
  }

  // The event's code is the effect's id and its value the number of repeats, so Stop is the same
  // event with 0.
  bool Play(int id, int count) override { return Send(uint16_t(id), count); }
  bool Stop(int id) override { return Send(uint16_t(id), 0); }
  bool Remove(int id) override { return ioctl(fd, EVIOCRMFF, id) >= 0; }
  bool SetGain(int gain) override { return (kinds & SYS_FF_GAIN) && Send(FF_GAIN, gain); }
  bool SetAutocenter(int level) override { return (kinds & SYS_FF_AUTOCENTER) && Send(FF_AUTOCENTER, level); }

private:
  int fd;
  unsigned kinds;

  // True says only that the whole event was written, not that an effect moved anything.
  bool Send(uint16_t code, int value) {
    input_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = EV_FF;
    ev.code = code;
    ev.value = value;
    return write(fd, &ev, sizeof ev) == ssize_t(sizeof ev);
  }
};

}  // namespace

SysFFDevice *Sys_FFOpen(const char *path, char *why, size_t whySize) {
  if (!path || !path[0]) {
    if (why && whySize) snprintf(why, whySize, "the controller has no event device");
    return nullptr;
  }
  // Uploads and events need write access, hence O_RDWR where Sys_FFProbe makes do with reading.
  const int fd = open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (why && whySize) snprintf(why, whySize, "%s cannot be opened for writing: %s", path, strerror(errno));
    return nullptr;
  }
  const unsigned kinds = KindsOf(fd);
  // Also catches a failed query, since KindsOf then returns 0. The descriptor is still ours here
  // and must be closed.
  if (!(kinds & SYS_FF_FORCES)) {
    close(fd);
    if (why && whySize) snprintf(why, whySize, "%s has no constant, periodic or rumble effect", path);
    return nullptr;
  }
  return new EventDevice(fd, kinds);
}

// Can report kinds for a device the user may not write to, so Sys_FFOpen may still fail on the
// same path.
unsigned Sys_FFProbe(const char *path) {
  if (!path || !path[0]) return 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  const unsigned kinds = KindsOf(fd);
  close(fd);
  return kinds;
}

// --- The recording device ---

SysFFRecorder::SysFFRecorder(unsigned deviceKinds, int effects) : kinds(deviceKinds), maxEffects(effects), uploaded{} {
  if (maxEffects > 64) maxEffects = 64;
  if (maxEffects < 0) maxEffects = 0;
}

// Refused calls are recorded too; ok is passed through so that callers can record and return in
// one expression.
bool SysFFRecorder::Record(int op, int id, int value, bool ok) {
  SysFFCall c;
  memset(&c, 0, sizeof c);
  c.op = op;
  c.id = id;
  c.value = value;
  c.ok = ok;
  calls.push_back(c);
  return ok;
}

// Imitates the kernel's slots: a negative id takes the lowest free one, so after uploads 0 and 1
// and removal of 0 the next gets 0. Returns -1 when all are taken.
int SysFFRecorder::Upload(const SysFFEffect &effect, int id) {
  int given = -1;
  // Clearing the lowest set bit leaves 0 only for a single kind: 4 & 3 is 0, but 6 & 5 is 4.
  const bool single = effect.kind && !(effect.kind & (effect.kind - 1));
  if (single && (kinds & effect.kind) && !(effect.kind & (SYS_FF_GAIN | SYS_FF_AUTOCENTER))) {
    if (id < 0) {
      for (int i = 0; i < maxEffects; ++i)
        if (!uploaded[i]) {
          given = i;
          break;
        }
    } else if (Known(id)) {
      given = id;
    }
  }
  if (given >= 0) uploaded[given] = true;
  Record(SYS_FFOP_UPLOAD, given, 0, given >= 0);
  // Record clears the effect, so it is filled in afterwards, for refused uploads as well.
  calls.back().effect = effect;
  return given;
}

bool SysFFRecorder::Play(int id, int count) { return Record(SYS_FFOP_PLAY, id, count, Known(id)); }
bool SysFFRecorder::Stop(int id) { return Record(SYS_FFOP_STOP, id, 0, Known(id)); }

bool SysFFRecorder::Remove(int id) {
  // Asked before the slot is freed, so the record tells whether the id was known when the call
  // came.
  const bool ok = Known(id);
  if (ok) uploaded[id] = false;
  return Record(SYS_FFOP_REMOVE, id, 0, ok);
}

// Gain and autocenter belong to no effect, so their id is recorded as -1.
bool SysFFRecorder::SetGain(int gain) { return Record(SYS_FFOP_GAIN, -1, gain, (kinds & SYS_FF_GAIN) != 0); }
bool SysFFRecorder::SetAutocenter(int level) {
  return Record(SYS_FFOP_AUTOCENTER, -1, level, (kinds & SYS_FF_AUTOCENTER) != 0);
}

// Searches from the newest call back. Removal does not hide an upload, and id -1 finds the last
// refused one. The pointer leads into calls and lives no longer than that record.
const SysFFEffect *SysFFRecorder::LastUpload(int id) const {
  for (size_t i = calls.size(); i-- > 0;)
    if (calls[i].op == SYS_FFOP_UPLOAD && calls[i].id == id) return &calls[i].effect;
  return nullptr;
}

int SysFFRecorder::Count(int op) const {
  int n = 0;
  for (const SysFFCall &c : calls) n += c.op == op ? 1 : 0;
  return n;
}

namespace {
// The order here is the order in which Sys_FFDescribeKinds lists kinds.
const struct {
  const char *name;
  unsigned kind;
  const char *kernel;
} kNames[] = {{"constant", SYS_FF_CONSTANT, "FF_CONSTANT"}, {"periodic", SYS_FF_PERIODIC, "FF_PERIODIC"},
              {"rumble", SYS_FF_RUMBLE, "FF_RUMBLE"},       {"spring", SYS_FF_SPRING, "FF_SPRING"},
              {"damper", SYS_FF_DAMPER, "FF_DAMPER"},       {"friction", SYS_FF_FRICTION, "FF_FRICTION"},
              {"gain", SYS_FF_GAIN, "FF_GAIN"},             {"autocenter", SYS_FF_AUTOCENTER, "FF_AUTOCENTER"}};
}  // namespace

// Takes names separated by commas, without spaces. Empty text is valid and gives 0; on failure
// *out is left alone.
bool Sys_FFParseKinds(const char *text, unsigned *out) {
  if (!text || !out) return false;
  unsigned kinds = 0;
  const char *p = text;
  while (*p) {
    const char *end = strchr(p, ',');
    const size_t n = end ? size_t(end - p) : strlen(p);
    bool found = false;
    // Lengths are compared first, as strncmp over n characters alone would let "gai" pass for
    // "gain".
    for (const auto &k : kNames)
      if (strlen(k.name) == n && strncmp(k.name, p, n) == 0) {
        kinds |= k.kind;
        found = true;
      }
    if (!found) return false;
    p += n;
    if (*p == ',' && !*++p) return false;  // a trailing comma names nothing
  }
  *out = kinds;
  return true;
}

// Expects exactly one kind; a combination gives "?".
const char *Sys_FFKindName(unsigned kind) {
  for (const auto &k : kNames)
    if (k.kind == kind) return k.kernel;
  return "?";
}

void Sys_FFDescribeKinds(unsigned kinds, char *out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  size_t used = 0;
  for (const auto &k : kNames) {
    if (!(kinds & k.kind)) continue;
    const int n = snprintf(out + used, size - used, "%s%s", used ? "," : "", k.name);
    // snprintf returns the length it wanted, so a result that reaches the room left means the text
    // was cut.
    if (n < 0 || size_t(n) >= size - used) break;
    used += size_t(n);
  }
  if (!used) snprintf(out, size, "none");
}

// zektool record: packs one value as the records carry it and unpacks it again, so a packed
// form can be checked by hand: the stored bytes in hex, then the decoded values.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "presentation/weather.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

namespace {

// Finds the form by name in a table, checks the number of values against it and reads them all as
// doubles, from which a float and an integer copy are made. One branch per form then picks the
// copy each field needs, packs into a shared byte buffer, unpacks again and hands both results to
// Print. The table and the chain of branches have to agree: the last branch takes whatever no
// earlier one matched, so a new row without its own branch would be packed as a pose.
struct Form {
  const char *name;
  int count;          // values after the form's name
  const char *usage;  // the values' names
};

// The counts size the work arrays in VerbRecord, which hold 8 values; the longest form here has 7.
const Form kForms[] = {
    {"header", 6, "CLASS TYPE LENGTH OWNER KIND DELIVERY"},
    {"position", 3, "X Y Z"},
    {"rotation", 4, "Q0 Q1 Q2 Q3"},
    {"velocity", 6, "VX VY VZ WX WY WZ"},
    {"planar", 2, "X Z"},
    {"wheel", 2, "V W"},
    {"controls", 5, "STEER GEAR THROTTLE DRIVER ENGINE"},
    {"sound", 4, "PITCH VOLUME COUNT SAMPLE"},
    {"pose", 7, "X Y Z Q0 Q1 Q2 Q3"},
    {"weather", 6, "CLOUD RAIN ON OFF AMBIENT TRACK"},
};

// The whole text must be a number, and an empty text fails because end stays at its start. No
// range is applied, and "nan" and "inf" pass, so they can be tried on a packer. out is overwritten
// even on failure.
bool ParseNumber(const char *text, double &out) {
  char *end = nullptr;
  errno = 0;
  out = strtod(text, &end);
  return end != text && *end == 0 && errno != ERANGE;
}

// The bytes are printed in memory order. Nine significant digits are enough to tell any two
// different floats apart.
void Print(const uint8_t *bytes, int byteCount, const double *values, int valueCount) {
  printf("packed=");
  for (int i = 0; i < byteCount; ++i) printf("%02x", bytes[i]);
  printf("\nunpacked=");
  for (int i = 0; i < valueCount; ++i) printf("%s%.9g", i ? "," : "", values[i]);
  printf("\n");
}

// Returns 1, so that a caller can pass it straight on as the verb's failure.
int Usage() {
  fprintf(stderr, "usage: zektool record FORM VALUES...; forms:\n");
  for (const Form &f : kForms) fprintf(stderr, "  %s %s\n", f.name, f.usage);
  return 1;
}

}  // namespace

int VerbRecord(int argc, char **argv) {
  if (argc < 2) return Usage();
  const Form *form = nullptr;
  for (const Form &f : kForms)
    if (!strcmp(argv[1], f.name)) form = &f;
  if (!form) {
    // The result of ZekFail is dropped here because Usage supplies the exit code after listing the
    // forms.
    ZekFail("unknown record form \"%s\"", argv[1]);
    return Usage();
  }
  // argv[0] and argv[1] are the verb and the form, so "planar 1 2" has argc 4 and 4 - 2 = 2
  // values.
  if (argc - 2 != form->count) return ZekFail("usage: zektool record %s %s", form->name, form->usage);
  double in[8];
  for (int i = 0; i < form->count; ++i)
    if (!ParseNumber(argv[2 + i], in[i])) return ZekFail("not a number: %s", argv[2 + i]);
  // Both copies are made for every value because forms mix them: controls takes the steering from
  // f[0] but the gear from n[1].
  float f[8];
  for (int i = 0; i < form->count; ++i) f[i] = float(in[i]);
  // Whole numbers are taken as the integer fields take them: cut toward zero, kept in range.
  int n[8];
  // NaN is the one value unequal to itself and becomes 0. The limits come before the cast, as
  // casting a double beyond the range of int is undefined. So -2.7 gives -2 and 5e12 gives
  // 1000000000.
  for (int i = 0; i < form->count; ++i)
    n[i] = in[i] != in[i] ? 0 : in[i] > 1e9 ? 1000000000 : in[i] < -1e9 ? -1000000000 : int(in[i]);

  // Zeroed, so a byte that a packer leaves alone prints as 00.
  uint8_t bytes[16] = {};
  double out[8];
  const char *name = form->name;
  if (!strcmp(name, "header")) {
    PackedRecord record;
    record.header = PackedRecord::MakeHeader(n[0], n[1], n[2], n[3], n[4], n[5]);
    WriteWord(bytes, record.header);
    // Read back through the record's getters rather than from n, so a value that did not survive
    // packing shows up as different.
    const double fields[6] = {double(record.GetClass()),  double(record.GetType()),        double(record.GetLength()),
                              double(record.GetOwner()),  double(record.GetSessionKind()), double(record.GetDelivery())};
    Print(bytes, 4, fields, 6);
  } else if (!strcmp(name, "position")) {
    PackedPosition p;
    p.Pack(f[0], f[1], f[2]);
    p.Write(bytes);
    float x, y, z;
    p.Unpack(x, y, z);
    out[0] = x, out[1] = y, out[2] = z;
    Print(bytes, 8, out, 3);
  } else if (!strcmp(name, "rotation")) {
    WriteWord(bytes, PackedRotation::Pack(f));
    float q[4];
    // Decodes the word read back from the buffer, so the storing and loading of the bytes are
    // checked as well.
    PackedRotation::Unpack(ReadWord(bytes), q);
    for (int i = 0; i < 4; ++i) out[i] = q[i];
    Print(bytes, 4, out, 4);
  } else if (!strcmp(name, "velocity")) {
    PackedVelocity::Pack(bytes, Vector3{f[0], f[1], f[2]});
    // Velocity and spin share the one 9-byte buffer; each has its own pack and unpack call on the
    // same start address.
    PackedVelocity::PackRate(bytes, Vector3{f[3], f[4], f[5]});
    Vector3 v, w;
    PackedVector::Unpack(bytes, v);
    PackedVelocity::UnpackRate(bytes, w);
    const double values[6] = {v.x, v.y, v.z, w.x, w.y, w.z};
    Print(bytes, 9, values, 6);
  } else if (!strcmp(name, "planar")) {
    PackedPlanar::Pack(bytes, f[0], f[1]);
    float x, z;
    PackedPlanar::Unpack(bytes, x, z);
    out[0] = x, out[1] = z;
    Print(bytes, 3, out, 2);
  } else if (!strcmp(name, "wheel")) {
    const uint16_t word = WheelWord::Encode(f[0], f[1]);
    // The low byte goes first: a word of 0x1234 prints as 3412.
    bytes[0] = uint8_t(word);
    bytes[1] = uint8_t(word >> 8);
    float v, w;
    WheelWord::Decode(word, v, w);
    out[0] = v, out[1] = w;
    Print(bytes, 2, out, 2);
  } else if (!strcmp(name, "controls")) {
    PackedControls c{0, 0};
    c.SetSteering(f[0]);
    c.SetGear(n[1]);
    c.SetThrottle(f[2]);
    c.SetDriver(n[3]);
    c.SetEngineSpeed(f[4]);
    WriteWord(bytes, c.controls);
    const double values[5] = {c.GetSteering(), double(c.GetGear()), c.GetThrottle(), double(c.GetDriver()),
                              c.GetEngineSpeed()};
    Print(bytes, 4, values, 5);
  } else if (!strcmp(name, "weather")) {
    WeatherConditions w;
    w.cloudCover = f[0], w.rainIntensity = f[1], w.onPathWetness = f[2], w.offPathWetness = f[3];
    w.ambientTemperature = f[4], w.trackTemperature = f[5];
    w.Pack(bytes);
    // A second object, so the values shown come from the bytes and not from the input.
    WeatherConditions back;
    back.Unpack(bytes);
    const double values[6] = {back.cloudCover,     back.rainIntensity,      back.onPathWetness,
                              back.offPathWetness, back.ambientTemperature, back.trackTemperature};
    Print(bytes, WEATHER_RECORD_BYTES, values, 6);
  } else if (!strcmp(name, "sound")) {
    PackedSound::Pack(bytes, f[0], f[1], n[2], n[3]);
    float pitch, volume;
    int count, sample;
    PackedSound::Unpack(bytes, pitch, volume, count, sample);
    const double values[4] = {pitch, volume, double(count), double(sample)};
    Print(bytes, 3, values, 4);
  } else {  // pose
    // The position is f[0] to f[2] and the rotation f[3] to f[6].
    PackedPose::Pack(bytes, f, f + 3);
    float position[3], q[4];
    PackedPose::Unpack(bytes, position, q);
    const double values[7] = {position[0], position[1], position[2], q[0], q[1], q[2], q[3]};
    Print(bytes, 8, values, 7);
  }
  // Output is buffered, so a failed write, as on a full disk, may show only when it is flushed.
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

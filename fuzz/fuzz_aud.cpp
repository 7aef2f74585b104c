// Car sound files as a car reads them over the shared defaults: sample names, engine blocks,
// transmission, load blends, volumes, brakes and distances. Every name must end inside its
// field, every value kept must be a number the mixer can use, and a second read of the same
// text over the same start must give the same result.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/datafile.h"
#include "fuzz/fuzz_common.h"
#include "vehicle/vehiclesound.h"

using namespace ktrn;

namespace {

void CheckBand(const SoundBand &b, const char *what) {
  if (!std::isfinite(b.low) || !std::isfinite(b.high) || !std::isfinite(b.inverse) || b.inverse < 0.0f) Fuzz_Fail(what);
}

void Check(const VehicleSoundFile &f) {
  for (const auto &set : f.names)
    for (const char *name : set)
      if (!memchr(name, 0, SOUND_NAME_CHARS)) Fuzz_Fail("a sample name runs past its field");
  const VehicleSoundValues &v = f.values;
  for (const EngineSoundSet &s : v.sets) {
    CheckBand(s.load, "a load band that is no number");
    if (!(s.load.low < s.load.high)) Fuzz_Fail("a load band that does not rise");
    CheckBand(s.trannyCoast, "a transmission band that is no number");
    CheckBand(s.trannyPower, "a transmission band that is no number");
    for (const EngineSoundGroup *g : {&s.coast, &s.power})
      for (const EngineSoundEntry &e : g->entries)
        if (!std::isfinite(e.minSpeed) || !std::isfinite(e.maxSpeed) || !std::isfinite(e.inverseNatural))
          Fuzz_Fail("an engine entry that is no number");
    for (const TrannyPoint &p : s.points)
      if (!std::isfinite(p.inverseSpeed) || !std::isfinite(p.inverseTorque)) Fuzz_Fail("a transmission point that is no number");
  }
  CheckBand(v.brakeBlend, "a brake band that is no number");
  CheckBand(v.brakeFade, "a brake band that is no number");
  if (!(v.brakeBlend.low < v.brakeBlend.high) || !(v.brakeFade.low < v.brakeFade.high)) Fuzz_Fail("a brake band that does not rise");
  if (!std::isfinite(v.initialRamp) || !(v.initialRamp > 0.0f)) Fuzz_Fail("a transmission ramp that is no speed");
  if (!std::isfinite(v.inverseBrakePressure) || !(v.inverseBrakePressure > 0.0f)) Fuzz_Fail("a brake pressure that is no pressure");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536) return 0;
  static VehicleSoundFile first, second;
  ResetVehicleSoundDistances();
  first.Defaults();
  ReadVehicleSoundText(reinterpret_cast<const char *>(data), int(size), first, "FUZZ.AUD");
  Check(first);
  const SoundDistance distances[3] = {vehicleSoundDistances[0], vehicleSoundDistances[1], vehicleSoundDistances[2]};
  // The file as the car reads it: from disk.
  if (!Fuzz_WriteFile("FUZZ.AUD", data, size)) Fuzz_Fail("cannot store the input on disk");
  ResetVehicleSoundDistances();
  second.Defaults();
  if (!ReadVehicleSoundFile("FUZZ.AUD", second)) Fuzz_Fail("a file on disk was not read");
  Check(second);
  // A file that opens with the data-file header is read from disk without it, and one that
  // opens with the gzip magic is unpacked first: only plain text reads the same both ways.
  if (size >= 6 && memcmp(data, kDataFileMagic, 6) == 0) return 0;
  if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) return 0;
  if (memcmp(&first.names, &second.names, sizeof first.names) != 0) Fuzz_Fail("two reads of one file name other samples");
  if (memcmp(&first.values, &second.values, sizeof first.values) != 0) Fuzz_Fail("two reads of one file differ");
  if (memcmp(distances, vehicleSoundDistances, sizeof distances) != 0) Fuzz_Fail("two reads set other distances");
  return 0;
}

/*
 * Reads the limits on body deformation from a keyed text file and finds which file belongs to a
 * vehicle. ReadFile goes through the file twice, first to size the two sphere blocks and then to
 * fill them. Lengths are stored squared, and values that cannot be squared within the float range
 * are counted and skipped.
 */
#include "presentation/damagedescription.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/datafile.h"
#include "engine/keyreader.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "shell/trace.h"
#include "vehicle/vehicledesc.h"

namespace ktrn {

namespace {

bool DamagedescriptionFinite(const float *v, int n) {
  for (int k = 0; k < n; ++k)
    if (!std::isfinite(v[k])) return false;
  return true;
}

// A length from the file, squared; a value that is no number or squares past the float range
// gives nothing.
bool Squared(float value, float *out) {
  // The product is formed in double so that it cannot overflow before the test: 1e19 passes as
  // 1e38, while 2e19 gives 4e38 and is refused. On refusal out is untouched, so the caller's
  // earlier limit stands.
  const double d = double(value) * double(value);
  if (!std::isfinite(value) || !(d <= 3.0e38)) return false;
  *out = float(d);
  return true;
}

// x, y, z and a radius, kept with the centre and the squared radius.
bool ReadSphere(KeyReader &kr, const char *key, DamageSphere &s) {
  float v[4] = {};
  if (!kr.GetFloats(key, &v[0], &v[1], &v[2], &v[3])) return false;
  if (!DamagedescriptionFinite(v, 4) || !Squared(v[3], &s.radius2)) return false;
  // The size is that of centre, so only x, y and z are copied and the radius in v[3] is left out.
  memcpy(s.centre, v, sizeof s.centre);
  return true;
}

}  // namespace

// The pointers are nulled after freeing because ReadFile, its failure path and the destructor all
// call this, possibly in succession.
void DamageDescription::Clear() {
  free(restrictions);
  free(forceFields);
  restrictions = forceFields = nullptr;
  restrictionCount = forceFieldCount = 0;
  defaultLimit2 = 1.0f;
}

int DamageDescription::ReadFile(const char *fileName) {
  Clear();
  // First the spheres are counted, so that each kind is held in one block of its own size.
  int restrictionLines = 0, forceFieldLines = 0;
  {
    DataFile file;
    if (!fileName || !fileName[0] || !file.OpenRead(fileName, 1)) return -1;
    KeyReader kr;
    for (int r; (r = kr.ReadLine(file)) != 0;) {
      if (r < 0 || kr.ParseLine() != KEYLINE_DATA) continue;
      // Malformed spheres are counted too, so the count is an upper bound: three lines with one
      // bad give room for three and a restrictionCount of 2.
      if (kr.FindKey("RestrictionSphere")) ++restrictionLines;
      if (kr.FindKey("ForceFieldSphere")) ++forceFieldLines;
    }
  }
  if (restrictionLines > kMaxSpheres || forceFieldLines > kMaxSpheres)
    TRACE(1, "%s: only the first %d restriction and force-field spheres are used", fileName, kMaxSpheres);
  const int restrictionRoom = restrictionLines < kMaxSpheres ? restrictionLines : kMaxSpheres;
  const int forceFieldRoom = forceFieldLines < kMaxSpheres ? forceFieldLines : kMaxSpheres;
  if (restrictionRoom > 0)
    restrictions = static_cast<DamageSphere *>(calloc(size_t(restrictionRoom), sizeof(DamageSphere)));
  if (forceFieldRoom > 0)
    forceFields = static_cast<DamageSphere *>(calloc(size_t(forceFieldRoom), sizeof(DamageSphere)));

  DataFile file;
  // The blocks already exist here, so a failed second opening must free them to return with plain
  // defaults.
  if (!file.OpenRead(fileName, 1)) {
    Clear();
    return -1;
  }
  KeyReader kr;
  // The limit that the restriction spheres after it take; each line changes it for those below.
  float restrictionLimit2 = 1.0f;
  int bad = 0;
  for (int r; (r = kr.ReadLine(file)) != 0;) {
    if (r < 0 || kr.ParseLine() != KEYLINE_DATA) continue;
    float value;
    // An absent key is not an error; only a value that was read and then refused counts as bad.
    // The last usable DefaultLimit in the file wins, and it does not alter restrictionLimit2.
    if (kr.GetFloats("DefaultLimit", &value) && !Squared(value, &defaultLimit2)) ++bad;
    if (kr.GetFloats("RestrictionLimit", &value) && !Squared(value, &restrictionLimit2)) ++bad;
    DamageSphere s = {};
    if (kr.FindKey("RestrictionSphere")) {
      if (!ReadSphere(kr, "RestrictionSphere", s)) {
        ++bad;
      } else if (restrictions && restrictionCount < restrictionRoom) {
        // The sphere takes the limit in force at its line, so the order of lines in the file
        // matters. The test above covers both a failed allocation and a full block.
        s.limit2 = restrictionLimit2;
        restrictions[restrictionCount++] = s;
      }
    }
    if (kr.FindKey("ForceFieldSphere")) {
      if (!ReadSphere(kr, "ForceFieldSphere", s)) {
        ++bad;
      } else if (forceFields && forceFieldCount < forceFieldRoom) {
        // A line holding both keys reuses s, so the restriction's limit has to be cleared here.
        s.limit2 = 0.0f;
        forceFields[forceFieldCount++] = s;
      }
    }
  }
  if (bad) TRACE(1, "%s: %d deformation value(s) that are not numbers were ignored", fileName, bad);
  return 0;
}

bool DamageDescription::FindForVehicle(int vehicleIndex, DynString &path) {
  path.Assign("");
  const VehicleEntry *entry = vehicleDatabase.GetEntry(vehicleIndex);
  if (!entry || entry->physicsFile.IsEmpty()) return false;
  VehicleDesc desc;
  CarSetup setup;
  const int read = desc.ReadFile(entry->physicsFile.Get(), setup, VEHICLE_READ_LOCATE);
  // The path is copied before Destroy is called on the description that holds it. Destroy runs
  // whether or not the read succeeded.
  if (read == 0) path.Assign(desc.damageFilePath.Get());
  desc.Destroy();
  if (path.IsEmpty()) return false;
  // The last extension is cut off before the new ending is added: CAR.DMG becomes CAR_LOW.DMG.
  if (playerFile.lowDamageFile.value) {
    if (char *dot = strrchr(path.text, '.')) *dot = 0;
    path.Append("_LOW.DMG");
  }
  return true;
}

}  // namespace ktrn

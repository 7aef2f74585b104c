/*
 * Fills a DamageDesc from a keyed text file. The constructor sets the defaults, then ReadFile
 * walks the file line by line and, inside a [PHYSICAL] section, offers each data line to all the
 * known keys, with small helpers for the keys that share a shape. Nothing is reset before reading,
 * so a key absent from the file leaves its field as it was. One KeyReader serves the whole file,
 * and its count of refused values decides the result at the end.
 */
#include "vehicle/damagedesc.h"

#include <cfloat>
#include <cstring>

#include "engine/datafile.h"
#include "engine/keyreader.h"
#include "engine/str.h"

namespace ktrn {

namespace {

// The prefix selects the piece: "Wheel2" makes the keys "Wheel2MassInertia" and
// "Wheel2CollParams".
void ReadPiece(KeyReader &kr, const char *prefix, PartPhysicsDesc &piece) {
  char key[48];
  SafeFormat(key, sizeof key, "%sMassInertia", prefix);
  // A part that breaks off is moved by its mass and inertia: none of them may be nothing.
  float m[4];
  // The four numbers land in m first, so a refused set leaves the piece's old mass and inertia
  // whole. m has no initial values and is read only after a return of 1.
  if (kr.GetFloats(key, &m[0], &m[1], &m[2], &m[3]) == 1) {
    if (m[0] > 0.0f && m[1] > 0.0f && m[2] > 0.0f && m[3] > 0.0f) {
      piece.mass = m[0];
      memcpy(piece.inertia, m + 1, sizeof piece.inertia);
    } else {
      kr.Refuse(key);
    }
  }
  SafeFormat(key, sizeof key, "%sCollParams", prefix);
  kr.GetFloats(key, &piece.collParams[0], &piece.collParams[1], &piece.collParams[2]);
}

void ReadF3(KeyReader &kr, const char *key, float *v) { kr.GetFloats(key, &v[0], &v[1], &v[2]); }

// An instance name: the value up to its first comma, upper-cased; a name too long for its
// field is refused whole.
void ReadInstance(KeyReader &kr, const char *key, char *dest) {
  kr.GetNames(key, dest, DAMAGE_INSTANCE_NAME_SIZE, nullptr, 0);
}

}  // namespace

PartPhysicsDesc::PartPhysicsDesc() : mass(10.0f), inertia{1.0f, 1.0f, 1.0f}, collParams{2500.0f, 60.0f, 0.7f} {}

DamageDesc::DamageDesc()
    : radiusAdd(0), radiusMult(0), radiusMax(0), engine(0), aeroDiv(0), aeroMin(0), vertMult(0), frontWingDetach(0),
      frontWingRandom(0), frontWingPos{0, 0, 0}, rearWingDetach(0), rearWingRandom(0), rearWingPos{0, 0, 0},
      tireCutDull{8000.0f, 0.3f}, tireCutSharp{1000.0f, 0.6f}, wheelBend(0), wheelDetach(0), wheelRandom(0),
      wallSkidThresh(FLT_MAX) {
  // The arrays are cleared here; the wings, wheels and parts get their values from
  // PartPhysicsDesc's own constructor.
  memset(partDetach, 0, sizeof partDetach);
  memset(partRandom, 0, sizeof partRandom);
  memset(partPos, 0, sizeof partPos);
  radiatorCoverInstance[0] = deactivateInstance[0] = activateInstance[0] = 0;
}

int DamageDesc::ReadFile(const char *fileName, char *refusedKey, size_t refusedKeySize) {
  DataFile file;
  if (!fileName || !file.OpenRead(fileName, 1)) return -1;
  KeyReader kr;
  bool inPhysical = false;
  for (;;) {
    const int r = kr.ReadLine(file);
    if (r == 0) break;
    if (r < 0) continue;  // a line too long for the reader holds nothing we take
    const int kind = kr.ParseLine();
    if (!inPhysical) {
      // The marker may stand anywhere in a data line, in exactly this case. Its line only opens
      // the section and is not searched for values.
      inPhysical = kind == KEYLINE_DATA && strstr(kr.line, "[PHYSICAL]") != nullptr;
      continue;
    }
    // The section ends here, but the loop goes on to look for a later one. Comment lines and
    // overlong lines leave it open.
    if (kind == KEYLINE_EMPTY || kind == KEYLINE_NO_TOKEN) {
      inPhysical = false;
      continue;
    }
    if (kind == KEYLINE_COMMENT) continue;
    // The table holds addresses of this object's own members, so a new single-number key needs
    // just one more row.
    const struct {
      const char *key;
      float *field;
    } singles[] = {
        {"RadiusAdd", &radiusAdd},       {"RadiusMult", &radiusMult},     {"RadiusMax", &radiusMax},
        {"Engine", &engine},             {"AeroDiv", &aeroDiv},           {"AeroMin", &aeroMin},
        {"VertMult", &vertMult},         {"FrontWingDetach", &frontWingDetach},
        {"FrontWingRandom", &frontWingRandom}, {"RearWingDetach", &rearWingDetach},
        {"RearWingRandom", &rearWingRandom},   {"WheelBend", &wheelBend},
        {"WheelDetach", &wheelDetach},   {"WheelRandom", &wheelRandom},   {"WallSkidThresh", &wallSkidThresh},
    };
    for (const auto &s : singles) kr.GetFloats(s.key, s.field);
    ReadF3(kr, "FrontWingPos", frontWingPos);
    ReadF3(kr, "RearWingPos", rearWingPos);
    ReadPiece(kr, "FrontWing", frontWing);
    ReadPiece(kr, "RearWing", rearWing);
    kr.GetFloats("TireCutDull", &tireCutDull[0], &tireCutDull[1]);
    kr.GetFloats("TireCutSharp", &tireCutSharp[0], &tireCutSharp[1]);
    char key[32];
    for (int w = 0; w < DAMAGE_WHEELS; ++w) {
      SafeFormat(key, sizeof key, "Wheel%d", w);
      ReadPiece(kr, key, wheels[w]);
    }
    for (int p = 0; p < DAMAGE_PARTS; ++p) {
      SafeFormat(key, sizeof key, "Part%dDetach", p);
      kr.GetFloats(key, &partDetach[p]);
      SafeFormat(key, sizeof key, "Part%dRandom", p);
      kr.GetFloats(key, &partRandom[p]);
      SafeFormat(key, sizeof key, "Part%dPos", p);
      ReadF3(kr, key, partPos[p]);
      SafeFormat(key, sizeof key, "Part%d", p);
      ReadPiece(kr, key, parts[p]);
    }
    ReadInstance(kr, "RadiatorCoverInstance", radiatorCoverInstance);
    ReadInstance(kr, "DeactivateInstance", deactivateInstance);
    ReadInstance(kr, "ActivateInstance", activateInstance);
  }
  file.Close();
  if (kr.refusedCount == 0) return 0;
  // The size check also keeps size - 1 from wrapping round at 0. Values accepted before or after a
  // refused one stay in the object.
  if (refusedKey && refusedKeySize) SafeCopy(refusedKey, kr.refusedKey, refusedKeySize - 1);
  return DAMAGE_READ_REFUSED;
}

}  // namespace ktrn

// How a car simulated here takes damage from a contact, how received damage events change it,
// and how the pit crew's repairs undo it. A hit becomes a severity; the car's damage
// description decides how far it reaches, how much of the body's downforce it costs, and which
// pieces come off. What comes off flies as a loose part and the pit menu learns what needs
// repairing; the local player's high-detail model takes the same damage.
#include <cmath>
#include <cstring>

#include "gamesetup/plrfile.h"
#include "physics/hdvehicle.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "shell/game.h"
#include "shell/gameclock.h"
#include "shell/random.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/piecelaunchqueue.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

enum {
  PIECE_FRONT_WING = 4,
  PIECE_REAR_WING = 5,
  PIECE_FIRST_BODY = 6,
  PIECE_LAST = 13,
  PIT_TASK_BODYWORK = 5,
  PIT_TASK_FRONT_WING = 6,
  PIT_TASK_REAR_WING = 7,
  IMPACT_RECORD_BYTES = 14,
  RETIRE_ACCIDENT = 6
};

// Drive layouts of the simplified model: which wheels a lost wheel takes the drive from.
enum { DRIVE_REAR = 0, DRIVE_ALL = 1, DRIVE_FRONT = 2 };

// The part of the aero damage one unit of hit amount adds, and the steps above the base at
// which the downforce suffers: degraded from the first, lost from the second, capped at the third.
const float kAeroPerAmount = 0.225f;
const float kAeroHalfStep = 0.15f;
const float kAeroFullStep = 0.3f;
const float kAeroCap = 0.45f;
// How far a detached piece may start from where it hung, per axis, and the share of the car's
// velocity a body part or wheel keeps.
const float kLaunchScatter = 0.2f;
const float kPartVelocityShare = 0.3f;
// The deformation record's point is scaled into the unit box the receiver expands again.
const Vector3 kImpactPointScale{0.5f, 0.6666667f, 0.2857143f};

Vector3 Add(const Vector3 &a, const Vector3 &b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Sub(const Vector3 &a, const Vector3 &b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Scale(const Vector3 &a, float s) { return Vector3{a.x * s, a.y * s, a.z * s}; }
Vector3 FromArray(const float v[3]) { return Vector3{v[0], v[1], v[2]}; }

// The view keeps one bit per detachable piece (set while it hangs on the car), whether or not
// the car's scene has the piece; a loaded piece comes off or goes back on through the
// graphics' own piece operation.
void DropPiece(VehGraphics &g, int part) {
  g.SetPieceDetached(part, true);
  uint16_t &flags = g.view.partFlags;
  flags = uint16_t(flags & ~(1u << part));
}

void RestorePiece(VehGraphics &g, int part) {
  g.SetPieceDetached(part, false);
  uint16_t &flags = g.view.partFlags;
  flags = uint16_t(flags | (1u << part));
}

bool IsDrivenWheel(int layout, int wheel) {
  const bool rear = wheel >= 2;
  if (layout == DRIVE_ALL) return true;
  return layout == DRIVE_REAR ? rear : !rear;
}

}  // namespace

int DamageBodyThird(float z) {
  if (z < -1.0f) return 0;
  return z < 1.0f ? 1 : 2;
}

bool Vehicle::IsPieceAttached(int part) const {
  if (part < 0 || part > PIECE_LAST) return false;
  return (view.partFlags >> part) & 1u;
}

void Vehicle::ApplyImpactDamage(const Vector3 &p, const Vector3 &impulse, const Vector3 &normal, int contactType) {
  if (control != CONTROL_PLAYER && control != CONTROL_AI) return;
  const bool localHighDetail = control == CONTROL_PLAYER && IsLocalPlayerCar() && hdVehicle.owner == owner;
  if (localHighDetail && hdVehicle.aidLevels[AID_INVULNERABLE] != 0) return;
  // Cars that the computer lines up or leads round on the formation lap are kept whole.
  if (control == CONTROL_AI && (game.sessionPhase == SPHASE_PITCOUNTDOWN || game.sessionPhase == SPHASE_FORMATION))
    return;

  const float j = impulse.Length();
  const float e = float(playerFile.damageMultiplier.value) * j * 0.01f;
  // Without severity a hit changes nothing at all: no failure, no dent, no repair to do.
  if (!(e > 0.0f)) return;
  const DamageDesc &d = damage;
  float reach = e * d.radiusMult + d.radiusAdd;
  if (reach > d.radiusMax) reach = d.radiusMax;
  const float r2 = reach * reach;

  if (e > d.engine) ForceEngineFailure();

  if (j > d.aeroMin) {
    float amount = e * d.aeroDiv;
    if (amount > 1.0f) amount = 1.0f;
    const int third = DamageBodyThird(p.z);
    if (third == 0)
      AddAeroDamageFront(amount);
    else if (third == 1)
      AddAeroDamageMiddle(amount);
    else
      AddAeroDamageRear(amount);
    if (playerFile.vertexDamage.value != 0) {
      PackedRecord *r = outgoingRecords.Alloc();
      r->SetHeader(RECORD_EFFECT, 7, IMPACT_RECORD_BYTES, slotIndex, float(frameClocks.gameClock), DELIVERY_NORMAL);
      int8_t packed[3];
      PackNormal(Vector3{p.x * kImpactPointScale.x, p.y * kImpactPointScale.y, p.z * kImpactPointScale.z}, packed);
      memcpy(r->payload, packed, 3);
      float dent = amount * d.vertMult;
      if (dent > 1.0f) dent = 1.0f;
      Vector3 dir = impulse;
      dir.NormalizeSafe();
      PackNormal(Scale(dir, std::sqrt(dent)), packed);
      memcpy(r->payload + 3, packed, 3);
      WriteFloat(r->payload + 6, time);
      PackNormal(normal, packed);
      memcpy(r->payload + 10, packed, 3);
      r->payload[13] = uint8_t(int8_t(contactType));
    }
    pitAction.SetTaskNeeded(true, PIT_TASK_BODYWORK);
  }

  // Launches a piece from a point of the car (car coordinates) with the car's share of velocity.
  const auto launch = [&](int part, int kind, const Vector3 &local, const PartPhysicsDesc &physics, float share) {
    PieceLaunch l;
    l.slotIndex = slotIndex;
    l.part = part;
    l.kind = kind;
    Vector3 world;
    orientation.TransformPoint(position, local, world);
    const float ox = randomSource.Signed(), oy = randomSource.Signed(), oz = randomSource.Signed();
    l.position = Add(world, Vector3{kLaunchScatter * ox, kLaunchScatter * oy, kLaunchScatter * oz});
    const float u1 = randomSource.Uniform(), u2 = randomSource.Uniform(), u3 = randomSource.Uniform();
    l.velocity = Add(Scale(velocity, share), Vector3{2.0f * u1, 2.0f * u2 + 5.0f, 2.0f * u3});
    l.physics = physics;
    pieceLaunches.Add(l);
  };

  // A wing is hit by the distance across its span only: its reach in the side view.
  const auto wing = [&](int part, const float pos[3], float detach, float chance, const PartPhysicsDesc &physics) {
    if (!IsPieceAttached(part)) return;
    const float dz = p.z - pos[2], dy = p.y - pos[1];
    const float d2 = dz * dz + dy * dy;
    if (!(d2 < r2) || !((1.0f - d2 / r2) * e > detach) || !(randomSource.Uniform() < chance)) return;
    DetachPart(part);
    launch(part, PIECE_KIND_WING, FromArray(pos), physics, 0.0f);
  };
  wing(PIECE_FRONT_WING, d.frontWingPos, d.frontWingDetach, d.frontWingRandom, d.frontWing);
  wing(PIECE_REAR_WING, d.rearWingPos, d.rearWingDetach, d.rearWingRandom, d.rearWing);

  for (int k = 0; k < DAMAGE_PARTS; ++k) {
    const int part = PIECE_FIRST_BODY + k;
    if (!IsPieceAttached(part)) continue;
    const Vector3 at = FromArray(d.partPos[k]);
    const float d2 = Sub(p, at).LengthSquared();
    if (!(d2 < r2) || !((1.0f - d2 / r2) * e > d.partDetach[k]) || !(randomSource.Uniform() < d.partRandom[k])) continue;
    DetachPart(part);
    launch(part, PIECE_KIND_PART, at, d.parts[k], kPartVelocityShare);
  }

  for (int w = 0; w < VEHICLE_WHEELS; ++w) {
    if (!IsPieceAttached(w)) continue;
    const Vector3 centre{wheels[w].mountX, wheels[w].centreHeight, wheels[w].mountZ};
    const float d2 = Sub(p, centre).LengthSquared();
    if (!(d2 < r2)) continue;
    const float power = (1.0f - d2 / r2) * e;
    if (power > d.wheelBend) {
      if (power > d.wheelDetach && randomSource.Uniform() < d.wheelRandom) {
        DetachPart(w);
        launch(w, PIECE_KIND_WHEEL, centre, d.wheels[w], kPartVelocityShare);
        if (IsDrivenWheel(wheelDrive, w)) ForceEngineFailure();
      } else if (localHighDetail) {
        const float range = d.wheelDetach - d.wheelBend;
        if (range > 0.0f) {
          float bend = (power - d.wheelBend) / range;
          if (bend > 1.0f) bend = 1.0f;
          hdVehicle.DamageSuspension(w, bend);
        }
      }
    }
    // A sharp edge (the kinds of loose debris) cuts a tyre more easily than a blunt one. Only
    // the player's tyres are cut by contacts; the computer's cars keep theirs.
    if (!localHighDetail || !IsPieceAttached(w)) continue;
    const float *cut = (contactType == 4 || contactType == 5) ? d.tireCutSharp : d.tireCutDull;
    if (power > cut[0] && randomSource.Uniform() < cut[1]) PunctureHighDetail(w);
  }
}

void Vehicle::AddAeroDamage(float amount) {
  aeroDamage += amount * kAeroPerAmount;
  if (aeroDamage > aeroDamageBase + kAeroCap) aeroDamage = aeroDamageBase + kAeroCap;
  const float damaged = downforceFactors[1];
  if (aeroDamage > aeroDamageBase + kAeroHalfStep) {
    if (failureState == FAILURE_NONE) failureState = FAILURE_DEGRADED;
    const float halfway = 0.5f * (downforceFactor + damaged);
    if (halfway < downforceFactor) downforceFactor = halfway;
  }
  if (aeroDamage > aeroDamageBase + kAeroFullStep) downforceFactor = damaged;
  if (HasModel()) UpdatePerformanceTables(true);
}

void Vehicle::AddAeroDamageFront(float amount) {
  AddAeroDamage(amount);
  if (IsLocalPlayerCar() && hdVehicle.owner == owner) hdVehicle.DamageFront(amount);
}

void Vehicle::AddAeroDamageMiddle(float amount) {
  AddAeroDamage(amount);
  if (IsLocalPlayerCar() && hdVehicle.owner == owner) hdVehicle.DamageSide(amount);
}

void Vehicle::AddAeroDamageRear(float amount) {
  AddAeroDamage(amount);
  if (IsLocalPlayerCar() && hdVehicle.owner == owner) hdVehicle.DamageRear(amount);
}

void Vehicle::DetachPart(int part) {
  if (part < 0 || part > PIECE_LAST) return;
  if (part < VEHICLE_WHEELS) {
    if (owner && owner->scoring.retireReason == 0) owner->scoring.retireReason = RETIRE_ACCIDENT;
    DropPiece(graphics, part);
    failureState = FAILURE_FAILED;
    if (IsLocalPlayerCar() && hdVehicle.owner == owner) hdVehicle.DetachWheel(part);
    return;
  }
  if (part == PIECE_FRONT_WING || part == PIECE_REAR_WING) {
    DropPiece(graphics, part);
    pitAction.SetTaskNeeded(true, part == PIECE_FRONT_WING ? PIT_TASK_FRONT_WING : PIT_TASK_REAR_WING);
    if (failureState == FAILURE_NONE) failureState = FAILURE_DEGRADED;
    downforceFactor = downforceFactors[1];
    if (HasModel()) UpdatePerformanceTables(true);
    return;
  }
  DropPiece(graphics, part);
}

namespace {

// After a repair the downforce is whole again unless a wing is still missing.
void SettleDownforce(Vehicle &v) {
  const bool wingMissing = !v.IsPieceAttached(PIECE_FRONT_WING) || !v.IsPieceAttached(PIECE_REAR_WING);
  v.downforceFactor = wingMissing ? v.downforceFactors[1] : v.downforceFactors[0];
  if (v.HasModel()) v.UpdatePerformanceTables(true);
}

// A piece put back on the car: the graphics show it again and its loose copy, wherever it
// lies or flies, leaves the world (its instance is the car's once more).
void PutPieceBack(Vehicle &v, int part) { RestorePiece(v.graphics, part); }

}  // namespace

void Vehicle::RepairBodywork() {
  pitAction.SetTaskNeeded(false, PIT_TASK_BODYWORK);
  if (failureState == FAILURE_DEGRADED) failureState = FAILURE_NONE;
  aeroDamage = aeroDamageBase + 0.5f * (aeroDamage - aeroDamageBase);
  for (int k = 0; k < DAMAGE_PARTS; ++k) PutPieceBack(*this, PIECE_FIRST_BODY + k);
  SettleDownforce(*this);
  if (IsLocalPlayerCar() && hdVehicle.owner == owner) hdVehicle.RepairBody();
}

void Vehicle::RepairFrontWing() {
  PutPieceBack(*this, PIECE_FRONT_WING);
  pitAction.SetTaskNeeded(false, PIT_TASK_FRONT_WING);
  if (failureState == FAILURE_DEGRADED) failureState = FAILURE_NONE;
  SettleDownforce(*this);
  if (IsLocalPlayerCar() && hdVehicle.owner == owner) hdVehicle.RepairFrontWing();
}

void Vehicle::RepairRearWing() {
  PutPieceBack(*this, PIECE_REAR_WING);
  pitAction.SetTaskNeeded(false, PIT_TASK_REAR_WING);
  if (failureState == FAILURE_DEGRADED) failureState = FAILURE_NONE;
  SettleDownforce(*this);
  if (IsLocalPlayerCar() && hdVehicle.owner == owner) hdVehicle.RepairRearWing();
}

// A cut tyre gives way as a worn-out one does, once.
void Vehicle::PunctureHighDetail(int wheel) {
  if (wheel < 0 || wheel >= HDW_COUNT || hdVehicle.owner != owner || !owner) return;
  hdVehicle.wheels[wheel].Deflate();
}

}  // namespace ktrn

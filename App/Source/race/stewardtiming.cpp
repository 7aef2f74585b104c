// The timing polygons of the track and what happens when a car touches one: the finish and
// sector lines time the laps, the pit-lane ends put the car on and off the pit lane, and the
// corner triggers show the player the corner signs. The scene calls the responses from its
// trigger dispatch; every 40 Hz step the way each car's nose went since the step before is
// tested against the lines.
#include "race/steward.h"

#include <cmath>

#include "engine/scene/collision.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "gui/options.h"
#include "race/driverstrategy.h"
#include "race/safetycar.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/scenenames.h"
#include "vehicle/simevents.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

struct PolygonName {
  const char *name;
  int id;
  const char *missing;
};

const PolygonName kLines[TIMING_POLYGONS] = {
    {"XPITIN", POLY_PIT_IN, "No pit-in poly found"},
    {"XPITOUT", POLY_PIT_OUT, "No pit-out poly found"},
    {"XFINISH", LINE_FINISH, "No finish poly found"},
    {"XSECTOR1", LINE_SECTOR1, "No sector 1 poly found"},
    {"XSECTOR2", LINE_SECTOR2, "No sector 2 poly found"},
};

const char *const kCorners[CORNER_POLYGONS] = {
    "XCORNERL1",  "XCORNERL2",  "XCORNERL3",  "XCORNERL4",  "XCORNERL5",  "XCORNERL6",
    "XCORNERR1",  "XCORNERR2",  "XCORNERR3",  "XCORNERR4",  "XCORNERR5",  "XCORNERR6",
    "XCORNERLR1", "XCORNERLR2", "XCORNERLR3", "XCORNERRL1", "XCORNERRL2", "XCORNERRL3",
};

// The slot of the car and the id of the polygon a contact joins; false when either is untagged.
bool ContactIds(const CollisionContact *contact, int &slotIndex, int &polygonId) {
  if (!contact || !contact->instance || !contact->other) return false;
  return contact->instance->GetUserTag(&slotIndex, INSTANCE_TAG1) &&
         contact->other->GetUserTag(&polygonId, INSTANCE_TAG1);
}

// Every response lets go of the contact, so the car's own contact step never sees a line as a
// wall it ran into.
void ReleaseContact(CollisionContact *contact) {
  if (contact && contact->instance) contact->instance->ClearCollisionContact(contact->pointIndex);
}

// A sphere holding every mesh of a polygon that stays where it was loaded, widened by a metre
// so that no rounding of the finer test behind it can tell otherwise; a radius of -1 when the
// polygon has no meshes or may move, and only the finer test can tell.
void BoundPolygon(Instance *polygon, float out[4]) {
  out[0] = out[1] = out[2] = 0.0f;
  out[3] = -1.0f;
  if (!polygon || !polygon->meshes.head || (polygon->flags & INSTANCE_MOVABLE)) return;
  double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
  for (PtrListNode *n = polygon->meshes.head; n; n = n->next) {
    const Mesh *mesh = static_cast<const Mesh *>(n->item);
    for (int k = 0; k < 3; ++k) {
      lo[k] = fmin(lo[k], double(mesh->worldCentre[k]) - mesh->radius);
      hi[k] = fmax(hi[k], double(mesh->worldCentre[k]) + mesh->radius);
    }
  }
  double r2 = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double c = (lo[k] + hi[k]) * 0.5, half = (hi[k] - lo[k]) * 0.5;
    out[k] = float(c);
    r2 += half * half;
  }
  if (!std::isfinite(r2)) return;
  out[3] = float(std::sqrt(r2) + 1.0);
}

// The bounds of the polygons the lines were last found as (the timing lines, then the
// corners), made when they are found: the scene's trigger polygons stay where they were loaded.
struct PolygonBounds {
  const Instance *polygon;
  float bounds[4];
};
PolygonBounds polygonBounds[TIMING_POLYGONS + CORNER_POLYGONS];

void KeepBounds(int k, Instance *polygon) {
  polygonBounds[k].polygon = polygon;
  BoundPolygon(polygon, polygonBounds[k].bounds);
}

// Whether the car's reach (centre and radius) may meet polygon k, by its bounds; true when
// they are not the bounds of this polygon or there are none to go by.
bool MayReachBounds(const float centre[3], float reach, int k, const Instance *polygon) {
  const float *bounds = polygonBounds[k].bounds;
  if (polygonBounds[k].polygon != polygon || bounds[3] < 0.0f) return true;
  const double dx = double(centre[0]) - bounds[0], dy = double(centre[1]) - bounds[1], dz = double(centre[2]) - bounds[2];
  const double sum = double(reach) + bounds[3];
  return dx * dx + dy * dy + dz * dz < sum * sum;
}

// The way of one car under test, for the timing response: the crossing is timed by where on
// it the line lay. No car while no way is tested.
struct SweptWay {
  const Vehicle *car;
  float fromTime, toTime, length;
};
SweptWay sweptWay;

// Tests the way from `from` to `to` against one polygon as a trigger of the car's instance:
// the mesh is a collision target only for the test.
void SweepTrigger(Instance *carInstance, Instance *polygon, const float from[3], const float to[3]) {
  if (!polygon->meshes.head) return;
  const int wasTarget = polygon->GetMeshFlag(0);
  polygon->SetMeshFlag(true, 0);
  carInstance->CollideSegment(polygon, 0, from, to);
  polygon->SetMeshFlag(wasTarget != 0, 0);
}

}  // namespace

void Steward::FindTimingPolygons(Scene *scene) {
  ForgetTimingPolygons();
  if (!scene) return;
  for (int k = 0; k < TIMING_POLYGONS; ++k) {
    Instance *polygon = scene->FindInstance(kLines[k].name, nullptr);
    if (!polygon) {
      TRACE(1, "%s", kLines[k].missing);
      continue;
    }
    polygon->SetUserTag(kLines[k].id, INSTANCE_TAG1);
    timingPolygons[k] = polygon;
    KeepBounds(k, polygon);
  }
  // A track without corner triggers simply shows no corner signs.
  for (int k = 0; k < CORNER_POLYGONS; ++k) {
    Instance *polygon = scene->FindInstance(kCorners[k], nullptr);
    if (!polygon) continue;
    polygon->SetUserTag(POLY_CORNER_FIRST + k, INSTANCE_TAG1);
    cornerPolygons[k] = polygon;
    KeepBounds(TIMING_POLYGONS + k, polygon);
  }
}

void Steward::ForgetTimingPolygons() {
  for (Instance *&p : timingPolygons) p = nullptr;
  for (Instance *&p : cornerPolygons) p = nullptr;
  for (int k = 0; k < TIMING_POLYGONS + CORNER_POLYGONS; ++k) KeepBounds(k, nullptr);
}

void Steward::TestTrigger(Instance *carInstance, Instance *polygon) {
  if (!carInstance || !polygon || !polygon->meshes.head) return;
  // The polygon is a wall only for this one test; the car drives through it otherwise.
  const int wasTarget = polygon->GetMeshFlag(0);
  polygon->SetMeshFlag(true, 0);
  carInstance->CheckCollision(polygon, COLLISION_TEST_SEGMENTS);
  polygon->SetMeshFlag(wasTarget != 0, 0);
}

void Steward::TestTimingLines(Vehicle &car) {
  // Remote and replayed cars are timed by the records of the node that drives them.
  if (car.control != CONTROL_PLAYER && car.control != CONTROL_AI) {
    car.timingLookSet = false;
    return;
  }
  Instance *root = car.graphics.root.instance;
  if (!root) return;
  // A car that never needed the trackside test has no segments yet: they are made here once.
  if (!root->collision) car.UpdateSceneCollisionPoints(nullptr);
  if (!root->collision) return;
  // The looks are where the car's nose stood at each step: a look at the car's body alone
  // misses a line that lies between two of them (a fast car, a long step), and sees one it
  // straddles again at the next. The way between two looks crosses a line once.
  Vector3 nose;
  car.orientation.TransformPoint(car.position, car.feelers[FEELER_FRONT], nose);
  const bool looked = car.timingLookSet;
  const Vector3 was = car.timingLook;
  const float wasTime = car.timingLookTime;
  car.timingLook = nose;
  car.timingLookTime = car.time;
  car.timingLookSet = true;
  if (!looked) return;
  const float from[3] = {was.x, was.y, was.z}, to[3] = {nose.x, nose.y, nose.z};
  const float centre[3] = {0.5f * (from[0] + to[0]), 0.5f * (from[1] + to[1]), 0.5f * (from[2] + to[2])};
  const float dx = to[0] - from[0], dy = to[1] - from[1], dz = to[2] - from[2];
  const float length = sqrtf(dx * dx + dy * dy + dz * dz);
  if (!(length > 0.0f)) return;  // standing still crosses nothing
  // Most lines are far from the car: their bounds against the way's sphere rule them out
  // before the line's mesh is tested.
  const float reach = 0.5f * length;
  sweptWay = SweptWay{&car, wasTime, car.time, length};
  for (int k = 0; k < TIMING_POLYGONS; ++k) {
    Instance *polygon = timingPolygons[k];
    if (polygon && MayReachBounds(centre, reach, k, polygon)) SweepTrigger(root, polygon, from, to);
  }
  if (playerFile.cornerMarkers.value)
    for (int k = 0; k < CORNER_POLYGONS; ++k) {
      Instance *polygon = cornerPolygons[k];
      if (polygon && MayReachBounds(centre, reach, TIMING_POLYGONS + k, polygon)) SweepTrigger(root, polygon, from, to);
    }
  sweptWay = SweptWay{};
}

void Steward::OnTimingTrigger(CollisionContact *contact) {
  int slotIndex = -1, line = -1;
  if (ContactIds(contact, slotIndex, line) && slotIndex >= 0 && slotIndex <= SAFETY_CAR_SLOT && line >= LINE_FINISH &&
      line <= LINE_SECTOR2) {
    Slot &slot = slots[slotIndex];
    if (slotIndex < FIELD_SLOT_COUNT) slot.AddRequest(DRIVER_REQUEST_FINISH_LINE + line, nullptr);
    float t;
    if (sweptWay.car == &slot.vehicle) {
      // Where on the way since the last look the line lay: the contact's depth is what was
      // left of the way behind it.
      float left = contact->depth / sweptWay.length;
      left = left < 0.0f ? 0.0f : left > 1.0f ? 1.0f : left;
      t = sweptWay.toTime - left * (sweptWay.toTime - sweptWay.fromTime);
    } else {
      // A car carried across the lines (sent to its garage) touches them with its instance.
      TimingPlane plane;
      plane.normal = Vector3{contact->normal[0], contact->normal[1], contact->normal[2]};
      plane.point = Vector3{contact->position[0], contact->position[1], contact->position[2]};
      plane.bodyPoint = contact->pointIndex;
      t = slot.vehicle.GetLineCrossingTime(plane);
    }
    if (slotIndex == SAFETY_CAR_SLOT) {
      // The safety car keeps no lap times: the line it crossed is all the other nodes need.
      if (safetyCar.OnTimingLine(line)) QueueSafetyCarCrossing(line, t);
    } else {
      const int lapsBefore = slot.scoring.laps;
      const int statusBefore = slot.scoring.finishStatus;
      slot.scoring.OnTimingTrigger(line, t);
      if (slot.scoring.finishStatus == FINISH_FINISHED && statusBefore != FINISH_FINISHED) {
        TRACE(2, "Slot %d finished: %d laps at %.3f s", slotIndex, slot.scoring.laps, double(t));
        options.OnCarFinished(slot);
      }
      if (line == LINE_FINISH && slot.scoring.laps != lapsBefore) {
        if (slot.scoring.finishStatus != FINISH_FINISHED || statusBefore == FINISH_FINISHED)
          TRACE(3, "Slot %d completed lap %d at %.3f s", slotIndex, slot.scoring.laps, double(t));
        options.OnLapCompleted(slot);
      }
    }
  }
  ReleaseContact(contact);
}

void Steward::QueueSafetyCarCrossing(int line, float t) {
  PackedRecord *r = outgoingRecords.Alloc();
  r->SetHeader(RECORD_EVENT, SAFETY_CAR_CROSSING_RECORD, 8, SAFETY_CAR_SLOT, t,
               line == LINE_FINISH ? DELIVERY_ALL : DELIVERY_NORMAL);
  WriteFloat(r->payload, -1.0f);
  r->payload[4] = uint8_t(line & 0xFF);
  r->payload[5] = uint8_t((line >> 8) & 0xFF);
  const int laps = safetyCar.lapsLed;
  r->payload[6] = uint8_t(laps & 0xFF);
  r->payload[7] = uint8_t((laps >> 8) & 0xFF);
}

void Steward::OnPitStopTrigger(CollisionContact *contact) {
  int slotIndex = -1, id = 0;
  if (ContactIds(contact, slotIndex, id) && slotIndex >= 0 && slotIndex < FIELD_SLOT_COUNT) {
    Slot &slot = slots[slotIndex];
    if (id == POLY_PIT_IN) {
      slot.AddRequest(DRIVER_REQUEST_PIT_ENTRY, nullptr);
      slot.vehicle.pitAction.EnterPitLane();
      // The pit-entry sound plays once for a car that lingers across the line.
      const float now = steward.GetSessionTime();
      if (fabsf(now - steward.lastPitEntrySound) > 3.0f) {
        PackedRecord *r = outgoingRecords.Alloc();
        r->SetHeader(RECORD_SOUND, 2, 0, slotIndex, now, DELIVERY_NORMAL);
        steward.lastPitEntrySound = now;
      }
    } else {
      slot.AddRequest(DRIVER_REQUEST_PIT_EXIT, nullptr);
      slot.vehicle.pitAction.ExitPitLane();
    }
  }
  ReleaseContact(contact);
}

void Steward::OnCornerTrigger(CollisionContact *contact) {
  // The corner signs are the player's: the signs decide which car and which phase show one.
  int slotIndex = -1, trigger = -1;
  if (ContactIds(contact, slotIndex, trigger) && simEvents) simEvents->CornerSign(slotIndex, trigger);
  ReleaseContact(contact);
}

}  // namespace ktrn

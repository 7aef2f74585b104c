// Marks a wheel leaves on a wall it scrapes along. The car that slides makes a wall-skid record
// (class 2, type 9) and every node that applies it, this one included, lays the same mark on
// the wall into the WALLSKID particle system, which keeps a fixed number of marks and reuses
// the oldest; a replay holds the records and so lays the marks again.
#pragma once

namespace ktrn {

class Vehicle;
struct VehicleContact;
struct PackedRecord;

enum { WALLSKID_RECORD_TYPE = 9, WALLSKID_RECORD_BYTES = 28 };

// After a contact of the 40 Hz step: a wheel (hull points 0..3) that met the scene on a surface
// that takes wall marks, harder than the car's wall-skid threshold, queues a wall-skid record.
// True when one was queued.
bool RecordWallSkid(const Vehicle &car, const VehicleContact &contact, float severity);
// A wall-skid record of a car in view lays its mark (when the WALLSKID system exists).
void ApplyWallSkidRecord(const PackedRecord &record);

}  // namespace ktrn

// Marks a wheel leaves on a wall it scrapes along: every node that applies a wall-skid record
// (records/wallskid.h), this one included, lays the same mark on the wall into the WALLSKID
// particle system, which keeps a fixed number of marks and reuses the oldest.
#pragma once

namespace ktrn {

struct PackedRecord;

// A wall-skid record of a car in view lays its mark (when the WALLSKID system exists).
void ApplyWallSkidRecord(const PackedRecord &record);

}  // namespace ktrn

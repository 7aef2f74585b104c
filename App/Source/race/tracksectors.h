// The timing sectors of the track and their marshal posts.
#pragma once

namespace ktrn {

// For each of the three timing sectors, the first and last marshal post inside it (by lap
// distance), so the steward can show a flag per sector. Sector 1 runs from the line to the
// first split, sector 2 to the second split, sector 0 from there to the line.
class TrackSectors {
public:
  int first[3];   // marshal post index, -1 when the sector has none
  int last[3];
  float start[3];  // lap distances in metres
  float end[3];

  void Compute();  // from the steward's flag marshals and the AI database's splits
  // The same from given values: distances[j] is marshal post j's lap distance.
  void Compute(float lapLength, float split1, float split2, const float *distances, int count);
  int GetFirst(int sector) const { return first[sector]; }
  int GetLast(int sector) const { return last[sector]; }
};

extern TrackSectors trackSectors;  // defined in globals.cpp

}  // namespace ktrn

/*
 * Sorts the marshal posts into the three timing sectors by lap distance: one Compute gathers the
 * distances and splits, the other scans every post for each sector and keeps the nearest and
 * farthest.
 */
#include "race/tracksectors.h"

#include <vector>

#include "race/marshalpost.h"
#include "race/aidatabase.h"
#include "race/steward.h"

namespace ktrn {

void TrackSectors::Compute() {
  // The steward keeps its marshals in lap-distance order: post j is its j-th marshal.
  const int count = steward.marshalCount;
  std::vector<float> distances(size_t(count > 0 ? count : 0));
  for (int j = 0; j < count; ++j) distances[size_t(j)] = steward.marshals[j]->lapDistance;
  Compute(aiDatabase.lapLength, aiDatabase.sector1End, aiDatabase.sector2End, distances.data(), count);
}

void TrackSectors::Compute(float lapLength, float split1, float split2, const float *distances, int count) {
  for (int i = 0; i < 3; ++i) first[i] = last[i] = -1;
  start[0] = split2;
  end[0] = lapLength;
  start[1] = 0.0f;
  end[1] = split1;
  start[2] = split1;
  end[2] = split2;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < count; ++j) {
      const float d = distances[j];
      // Both ends are inclusive, so a post exactly on a split belongs to the two sectors that meet
      // there.
      if (d < start[i] || d > end[i]) continue;
      if (first[i] == -1 || d < distances[first[i]]) first[i] = j;
      if (last[i] == -1 || d > distances[last[i]]) last[i] = j;
    }
  }
}

}  // namespace ktrn

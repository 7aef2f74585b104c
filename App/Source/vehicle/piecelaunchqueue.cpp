/*
 * Keeps launches oldest first in a fixed array, so making room moves each entry down.
 */
#include "vehicle/piecelaunchqueue.h"

namespace ktrn {

void PieceLaunchQueue::Add(const PieceLaunch &launch) {
  if (count == PIECE_LAUNCH_ROOM) {
    for (int k = 1; k < PIECE_LAUNCH_ROOM; ++k) launches[k - 1] = launches[k];
    --count;
  }
  launches[count++] = launch;
}

}  // namespace ktrn

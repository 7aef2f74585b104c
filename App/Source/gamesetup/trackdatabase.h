// The track table of the game database: where races are held.
#pragma once

namespace ktrn {

class TrackDatabase {
public:
  int LoadAll();  // fills the track table; the number of tracks
};

extern TrackDatabase trackDatabase;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn

// The track table of the game database: where races are held.
#pragma once

class DataTreeNode;

namespace ktrn {

class TrackDatabase {
public:
  int LoadAll();  // fills the track table; the number of tracks
  // The child of "SeasonRaces" named raceName, or the current track's race for null; null when
  // absent.
  DataTreeNode *GetRaceNode(const char *raceName);
  // Copies the value of key of the race node (the current race when raceName is null), at most
  // length - 1 characters and a terminator. 0 done, 1 race or key absent.
  int GetRaceValue(char *buffer, int length, const char *key, const char *raceName);
};

extern TrackDatabase trackDatabase;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn

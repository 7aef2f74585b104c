// The track table of the game database: where races are held.
#pragma once

class DataTreeNode;

namespace ktrn {

class TrackDatabase {
public:
  int LoadAll();  // fills the track table; the number of tracks

  // The race of that name under "SeasonRaces" of the game database; a null name asks for the
  // current track's race. Null when absent.
  DataTreeNode *GetRaceNode(const char *raceName);
  // Copies the value of a key of the race (null name: the current race) into the buffer, at
  // most length - 1 characters and a terminator. 0 done, 1 when the race or the key is absent.
  int GetRaceValue(char *buffer, int length, const char *key, const char *raceName);
};

extern TrackDatabase trackDatabase;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn

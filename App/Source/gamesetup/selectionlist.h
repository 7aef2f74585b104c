// Ordered selections over the vehicle table or the track table. A vehicle list is built from a
// filter of class words in AND, OR and NOT groups matched against each car's classes; a track
// list holds every track in the game database's "SceneOrder". The front end browses them, and
// the opponents of a session are drawn from `gameFilterList`.
//
//   SelectionList cars;
//   cars.BuildVehicleList("AND: FULL NOT: NotAI");   // the racing cars
//   for (int i = 0; i < cars.GetCount(); ++i) Use(cars.GetVehicle(i));
#pragma once

#include "engine/list.h"
#include "engine/str.h"

namespace ktrn {

struct VehicleEntry;
struct TrackEntry;

// One item of a track list.
struct TrackOrderItem {
  int trackIndex;    // into the track table
  DynString filter;  // the race's "Filter Properties" (at most 255 characters)
  int sortKey;       // the race's place in "SceneOrder"

  // The smaller sort key first; equal keys by race name (any case), or by filter text when
  // either index is outside the track table.
  static bool Less(const TrackOrderItem &a, const TrackOrderItem &b);
};

enum SelectionKind { SELECTION_VEHICLES = 0, SELECTION_TRACKS = 1 };
enum { FILTER_GROUP_WORDS = 49 };  // words a filter group keeps; more are ignored

class SelectionList {
public:
  DynString filter;  // what the list was last built from; empty for track lists
  PtrList items;     // owned: an int (vehicle index) or a TrackOrderItem per item
  int position;      // the position last asked for
  int kind;          // SelectionKind of the items held

  SelectionList();
  ~SelectionList();
  SelectionList(const SelectionList &) = delete;
  SelectionList &operator=(const SelectionList &) = delete;

  void Clear();
  // Rebuilds the list from a filter (null or empty: every vehicle, in table order); the count.
  int BuildVehicleList(const char *filterText);
  // Rebuilds the list with every track in scene order; the count.
  int BuildTrackList();

  int GetCount() const { return items.Count(); }
  bool Contains(int vehicleIndex) const;  // vehicle lists only
  // The entry at a position (which becomes current); null outside the list or the table.
  VehicleEntry *GetVehicle(int pos);
  TrackEntry *GetTrack(int pos);
  // The table index at a position (which becomes current); 0 outside the list.
  int GetIndexAt(int pos);
  // The table index at the current position; outside the list the first item's (and the
  // cursor goes to it); 0 for an empty list.
  int GetCurrentIndex();
  // The current position becomes that of the first vehicle with this ".car" path (any case),
  // else 0.
  void SelectVehicleByFile(const char *path);

  // The filter steps, over the vehicle table in table order.
  void AddMatchingAny(const char *const *words, int n);   // cars with any of the words
  void AddMatchingAll(const char *const *words, int n);   // cars with all of them (none: none)
  void KeepMatchingAny(const char *const *words, int n);  // drops cars with none (none: keeps all)
  void RemoveMatching(const char *const *words, int n);   // drops cars with any of them

private:
  int IndexOfItem(const void *item) const;
  void UseKind(int newKind);
};

// The list the opponents are drawn from; lives for the whole run.
extern SelectionList gameFilterList;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn

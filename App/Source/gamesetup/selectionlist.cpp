/*
 * Builds lists of table indices, either from a vehicle filter text or from the calendar order of
 * the tracks, and hands out table entries by list position. Both builders start by emptying the
 * list and setting its item kind, because the kind decides how an item is read and freed. A
 * vehicle filter first gathers cars, then narrows them, then removes the excluded ones. Tracks are
 * sorted in a plain array before the list takes them over. Lookups by position also set the
 * current position, which the current-index query reads later.
 */
#include "gamesetup/selectionlist.h"

#include <climits>
#include <cstring>

#include "engine/datatree.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "shell/game.h"

namespace ktrn {

namespace {

const char *ClassesOf(int vehicleIndex) {
  const VehicleEntry *e = vehicleDatabase.GetEntry(vehicleIndex);
  return e ? e->classes : "";
}

bool HasAny(const char *classes, const char *const *words, int n) {
  for (int i = 0; i < n; ++i)
    if (FindTextNoCase(classes, words[i])) return true;
  return false;
}

// With no words this is true for every car, where HasAny is false. That is why AddMatchingAll
// returns early on an empty group instead of adding the whole table.
bool HasAll(const char *classes, const char *const *words, int n) {
  for (int i = 0; i < n; ++i)
    if (!FindTextNoCase(classes, words[i])) return false;
  return true;
}

// The cast relies on the list's kind matching its items: a track list holds TrackOrderItem
// objects, a vehicle list plain ints.
int ItemIndex(int kind, const void *item) {
  return kind == SELECTION_TRACKS ? static_cast<const TrackOrderItem *>(item)->trackIndex : *static_cast<const int *>(item);
}

// Sorts items[0, n) by TrackOrderItem::Less, splitting in halves; on a tie the item of the
// second half goes first.
void MergeSort(TrackOrderItem **items, TrackOrderItem **scratch, int n) {
  if (n < 2) return;
  const int half = n / 2;
  // Both halves can share the same scratch space, because each call has copied its result back
  // into items before the merge below writes to scratch.
  MergeSort(items, scratch, half);
  MergeSort(items + half, scratch, n - half);
  int a = 0, b = half, out = 0;
  while (a < half && b < n) {
    if (TrackOrderItem::Less(*items[a], *items[b])) scratch[out++] = items[a++];
    else scratch[out++] = items[b++];
  }
  while (a < half) scratch[out++] = items[a++];
  while (b < n) scratch[out++] = items[b++];
  memcpy(items, scratch, sizeof *items * size_t(n));
}

}  // namespace

bool TrackOrderItem::Less(const TrackOrderItem &a, const TrackOrderItem &b) {
  // Without a "SceneOrder" every key is 0, so the whole list falls through to the race names.
  // Unlisted races share INT_MAX and are ordered among themselves the same way.
  if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
  const TrackEntry *ta = trackDatabase.GetEntry(a.trackIndex);
  const TrackEntry *tb = trackDatabase.GetEntry(b.trackIndex);
  if (!ta || !tb) return CompareNoCase(a.filter.Get(), b.filter.Get()) < 0;
  return CompareNoCase(ta->raceName, tb->raceName) < 0;
}

SelectionList::SelectionList() : items(PtrDelete<int>), position(0), kind(SELECTION_VEHICLES) {}

SelectionList::~SelectionList() { items.Clear(); }

void SelectionList::Clear() {
  filter.Assign("");
  items.Clear();
  position = 0;
}

// Each kind of item is freed its own way, so the kind changes only on an empty list.
void SelectionList::UseKind(int newKind) {
  Clear();
  kind = newKind;
  items.destroy = kind == SELECTION_TRACKS ? PtrDelete<TrackOrderItem> : PtrDelete<int>;
}

int SelectionList::IndexOfItem(const void *item) const { return ItemIndex(kind, item); }

bool SelectionList::Contains(int vehicleIndex) const {
  if (kind != SELECTION_VEHICLES) return false;
  for (const PtrListNode *n = items.head; n; n = n->next)
    if (*static_cast<const int *>(n->item) == vehicleIndex) return true;
  return false;
}

// Cars already held are skipped, so repeated steps never list a car twice. An empty word group
// adds nothing.
void SelectionList::AddMatchingAny(const char *const *words, int n) {
  for (int i = 0; i < vehicleDatabase.count; ++i)
    if (!Contains(i) && HasAny(ClassesOf(i), words, n)) items.Append(new int(i), true);
}

void SelectionList::AddMatchingAll(const char *const *words, int n) {
  if (n <= 0) return;
  for (int i = 0; i < vehicleDatabase.count; ++i)
    if (!Contains(i) && HasAll(ClassesOf(i), words, n)) items.Append(new int(i), true);
}

void SelectionList::KeepMatchingAny(const char *const *words, int n) {
  // An empty AND group must leave the cars gathered by the OR group alone; without this return
  // HasAny would fail for each of them and empty the list.
  if (n <= 0) return;
  for (PtrListNode *node = items.head; node;) {
    const int index = *static_cast<const int *>(node->item);
    if (HasAny(ClassesOf(index), words, n)) {
      node = node->next;
      continue;
    }
    items.Remove(node->item, true);
    // The removed node must not be read again, so the walk starts over at the head. It still ends,
    // because each restart has one item fewer.
    node = items.head;
  }
}

void SelectionList::RemoveMatching(const char *const *words, int n) {
  if (n <= 0) return;
  for (PtrListNode *node = items.head; node;) {
    const int index = *static_cast<const int *>(node->item);
    if (!HasAny(ClassesOf(index), words, n)) {
      node = node->next;
      continue;
    }
    items.Remove(node->item, true);
    node = items.head;
  }
}

int SelectionList::BuildVehicleList(const char *filterText) {
  UseKind(SELECTION_VEHICLES);
  if (!filterText || !filterText[0]) {
    for (int i = 0; i < vehicleDatabase.count; ++i) items.Append(new int(i), true);
    items.MoveFirst();
    return GetCount();
  }
  filter.Assign(filterText);

  // The words point into a working copy of the whole filter, so a filter of any length works.
  enum { GROUP_AND = 0, GROUP_OR, GROUP_NOT, GROUP_COUNT };
  // Words are cut out of this copy in place and the groups keep pointers into it, so it must live
  // until the last filter step has run.
  DynString work(filterText);
  const char *groups[GROUP_COUNT][FILTER_GROUP_WORDS] = {};
  int sizes[GROUP_COUNT] = {0, 0, 0};
  int group = GROUP_AND;
  static const char kSeparators[] = " ,\t\n";
  for (char *p = work.text; p && *p;) {
    p += strspn(p, kSeparators);
    if (!*p) break;
    char *word = p;
    p += strcspn(p, kSeparators);
    if (*p) *p++ = 0;
    // Words before any keyword belong to the AND group. A keyword counts when it stands alone:
    // "NOT: X" switches group, while "NOT:X" is taken as an ordinary word of the current group.
    if (!CompareNoCase(word, "AND:")) group = GROUP_AND;
    else if (!CompareNoCase(word, "OR:")) group = GROUP_OR;
    else if (!CompareNoCase(word, "NOT:")) group = GROUP_NOT;
    else if (sizes[group] < FILTER_GROUP_WORDS) groups[group][sizes[group]++] = word;
  }

  // For "OR: A B AND: C NOT: D" this gathers cars with A or B, keeps those with C and drops those
  // with D. Without OR words, the AND group does the gathering instead. A filter with just a NOT
  // group gives an empty list, as there is nothing to remove from.
  AddMatchingAny(groups[GROUP_OR], sizes[GROUP_OR]);
  if (sizes[GROUP_OR] > 0) KeepMatchingAny(groups[GROUP_AND], sizes[GROUP_AND]);
  else AddMatchingAll(groups[GROUP_AND], sizes[GROUP_AND]);
  RemoveMatching(groups[GROUP_NOT], sizes[GROUP_NOT]);
  items.MoveFirst();
  position = 0;
  return GetCount();
}

int SelectionList::BuildTrackList() {
  UseKind(SELECTION_TRACKS);
  const DataTreeNode *order = gameDatabase.Find("SceneOrder");
  const int n = trackDatabase.count;
  if (n <= 0) return 0;
  // One allocation serves twice: the first n pointers are the items, the second n the scratch
  // space of the sort.
  TrackOrderItem **sorted = new TrackOrderItem *[size_t(n) * 2];
  for (int i = 0; i < n; ++i) {
    TrackOrderItem *item = new TrackOrderItem;
    item->trackIndex = i;
    char value[256];
    trackDatabase.GetRaceValue(value, sizeof value, "Filter Properties", trackDatabase.entries[i].raceName);
    item->filter.Assign(value);
    item->sortKey = 0;
    if (order) {
      item->sortKey = INT_MAX;  // races the order does not list come last
      int place = 0;
      // The first matching child wins if a race is listed twice. If the order lists B then A, B
      // gets key 0, A gets 1 and an unlisted C gets INT_MAX, so the list reads B, A, C.
      for (const DataTreeNode *c = order->firstChild; c; c = c->nextSibling, ++place)
        if (!CompareNoCase(c->GetName(), trackDatabase.entries[i].raceName)) {
          item->sortKey = place;
          break;
        }
    }
    sorted[i] = item;
  }
  MergeSort(sorted, sorted + n, n);
  // Ownership of the items passes to the list here, so just the pointer array is freed afterwards.
  for (int i = 0; i < n; ++i) items.Append(sorted[i], true);
  delete[] sorted;
  items.MoveFirst();
  position = 0;
  return GetCount();
}

VehicleEntry *SelectionList::GetVehicle(int pos) {
  // A refused position leaves the current position as it was.
  if (kind != SELECTION_VEHICLES || pos < 0 || pos >= GetCount()) return nullptr;
  position = pos;
  return vehicleDatabase.GetEntry(IndexOfItem(items.MoveTo(pos)));
}

TrackEntry *SelectionList::GetTrack(int pos) {
  if (kind != SELECTION_TRACKS || pos < 0 || pos >= GetCount()) return nullptr;
  position = pos;
  return trackDatabase.GetEntry(IndexOfItem(items.MoveTo(pos)));
}

int SelectionList::GetIndexAt(int pos) {
  // 0 is also a valid table index, so callers that must tell the two apart have to check the
  // position against the count first.
  if (pos < 0 || pos >= GetCount()) return 0;
  position = pos;
  return IndexOfItem(items.MoveTo(pos));
}

int SelectionList::GetCurrentIndex() {
  if (GetCount() == 0) return 0;
  // The filter steps can shorten the list without touching position, so it may point past the end
  // here.
  if (position < 0 || position >= GetCount()) return IndexOfItem(items.MoveFirst());
  return IndexOfItem(items.ItemAt(position));
}

void SelectionList::SelectVehicleByFile(const char *path) {
  position = 0;
  if (kind != SELECTION_VEHICLES || !path) return;
  int pos = 0;
  for (const PtrListNode *n = items.head; n; n = n->next, ++pos) {
    const VehicleEntry *e = vehicleDatabase.GetEntry(*static_cast<const int *>(n->item));
    if (e && !CompareNoCase(e->path.Get(), path)) {
      position = pos;
      return;
    }
  }
}

}  // namespace ktrn

/*
 * Gives a car entry its default gauge scales, keeps its track liveries and works out its category.
 * The constructor fills the gauges from a constant table, so a car file need only override what
 * differs. The livery list is a singly linked list that owns its nodes: adding puts a node in
 * front, lookup walks from there, and copying clones the nodes in order. The category lookup
 * changes nothing in the entry and reads the global game database, which must be filled first.
 */
#include "gamesetup/vehicleentry.h"

#include <cstring>

#include "engine/datatree.h"
#include "shell/game.h"

namespace ktrn {

namespace {

// Cockpit, then HUD, of each gauge: range 1 to 4 and the two needle numbers.
struct GaugeDefaults {
  float cockpitRange[4], cockpitNeedle[2], hudRange[4], hudNeedle[2];
};
// Rows are picked by GaugeKind value, so they must stay in the order of that enum; a row left out
// at the end would give zeros.
const GaugeDefaults kGaugeDefaults[GAUGE_COUNT] = {
    {{0, 400, 302, 85}, {1, 1}, {0, 255, 223, 320}, {0.8f, 0.8f}},               // speedometer
    {{0, 10000, 302, 85}, {1, 1}, {0, 10000, 227, 313.5f}, {1, 1}},              // tachometer
    {{120, 280, 210, 330}, {0.5f, 0.5f}, {125, 250, 135, 402.5f}, {0.45f, 0.45f}},  // water temperature
    {{120, 280, 210, 330}, {0.5f, 0.5f}, {120, 280, 210, 330}, {0.45f, 0.45f}},     // oil temperature
    {{-3, 100, 210, 330}, {0.5f, 0.5f}, {0, 56.78f, 135, 402.5f}, {0.45f, 0.45f}},  // oil pressure
    {{0, 12, 210, 330}, {0.5f, 0.5f}, {0, 12, 210, 330}, {0.45f, 0.45f}},           // fuel pressure
    {{0, 100, 210, 330}, {0.5f, 0.5f}, {0, 100, 135, 402.5f}, {0.45f, 0.45f}},      // fuel volume
};

// Fields are set by name because GaugeSpec stores the needle numbers between range2 and range3,
// unlike the table.
GaugeSpec MakeGauge(const float range[4], const float needle[2]) {
  GaugeSpec g;
  g.range1 = range[0];
  g.range2 = range[1];
  g.range3 = range[2];
  g.range4 = range[3];
  g.needle1 = needle[0];
  g.needle2 = needle[1];
  return g;
}

}  // namespace

// GaugeSpec has no initialisers of its own, so without this loop the gauges would hold
// indeterminate values.
VehicleEntry::VehicleEntry() {
  for (int i = 0; i < GAUGE_COUNT; ++i) {
    const GaugeDefaults &d = kGaugeDefaults[i];
    gauges[i].cockpit = MakeGauge(d.cockpitRange, d.cockpitNeedle);
    gauges[i].hud = MakeGauge(d.hudRange, d.hudNeedle);
  }
}

TrackLiveryList::TrackLiveryList(const TrackLiveryList &other) { *this = other; }

TrackLiveryList &TrackLiveryList::operator=(const TrackLiveryList &other) {
  // Clearing first would delete the very nodes to be copied.
  if (this == &other) return *this;
  Clear();
  // The copy keeps the order: each entry goes behind the one copied before it.
  TrackLiveryEntry **tail = &head;
  for (const TrackLiveryEntry *e = other.head; e; e = e->next) {
    TrackLiveryEntry *copy = new TrackLiveryEntry;
    copy->trackName = e->trackName;
    copy->liveryName = e->liveryName;
    copy->next = nullptr;
    *tail = copy;
    tail = &copy->next;
  }
  return *this;
}

// A second livery for the same track hides the earlier one from Find, but Count includes both.
void TrackLiveryList::Add(const char *trackName, const char *liveryName) {
  TrackLiveryEntry *e = new TrackLiveryEntry;
  e->trackName.Assign(trackName ? trackName : "");
  e->liveryName.Assign(liveryName ? liveryName : "");
  e->next = head;
  head = e;
}

void TrackLiveryList::Clear() {
  while (head) {
    // The link is read before its node is deleted.
    TrackLiveryEntry *next = head->next;
    delete head;
    head = next;
  }
}

const char *TrackLiveryList::Find(const char *trackName) const {
  for (const TrackLiveryEntry *e = head; e; e = e->next)
    if (!CompareNoCase(e->trackName.Get(), trackName)) return e->liveryName.Get();
  return nullptr;
}

int TrackLiveryList::Count() const {
  int n = 0;
  for (const TrackLiveryEntry *e = head; e; e = e->next) ++n;
  return n;
}

int VehicleEntry::GetCategory(char *name, int nameLength, char *text, int textLength, bool comparative) const {
  // Room for a comparative category's text in front of the whole classes text.
  char classText[sizeof classes + 320];
  SafeCopy(classText, classes);
  if (comparative) {
    if (const DataTreeNode *list = gameDatabase.Find("ComparativeCategory")) {
      for (const DataTreeNode *c = list->firstChild; c; c = c->nextSibling) {
        if (!FindTextNoCase(classText, c->GetName())) continue;
        char joined[sizeof classText];
        SafeFormat(joined, sizeof joined, "%s, %s", c->GetValue(), classes);
        SafeCopy(classText, joined);
        break;
      }
    }
  }
  // Set before the early return, so both outputs are defined even without a "Category" node.
  if (name && nameLength > 0) name[0] = 0;
  if (text && textLength > 0) SafeCopy(text, "-", size_t(textLength) - 1);
  const DataTreeNode *categories = gameDatabase.Find("Category");
  if (!categories) return 0;
  int position = 1;
  for (const DataTreeNode *c = categories->firstChild; c; c = c->nextSibling, ++position) {
    // Database order decides, not the order in the classes text: with children GT and GT3, classes
    // "GT3" gives position 1, because "GT" occurs in it.
    if (!FindTextNoCase(classText, c->GetName())) continue;
    if (name && nameLength > 0) SafeCopy(name, c->GetName(), size_t(nameLength) - 1);
    if (text && textLength > 0) SafeCopy(text, c->GetValue(), size_t(textLength) - 1);
    return position;
  }
  return position;  // the child count + 1
}

}  // namespace ktrn

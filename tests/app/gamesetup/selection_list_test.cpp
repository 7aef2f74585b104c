// Vehicle lists from class filters, track lists in scene order, and the class filter of the
// player's ticked special classes.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "gamesetup/classfilter.h"
#include "multiplayer/netcomm.h"
#include "tests/app/gamesetup/catalogue_fixture.h"

using namespace ktrn;

namespace {

// Fixture for vehicle lists, track lists and the class filter. It lays six cars over the shared
// catalogue, and their class strings overlap on purpose: all six carry ZEK, two carry FULL, two
// XRAY and two BRAVO, so a filter that joins its groups wrongly yields a different set of indices.
class Selections : public CatalogueTest {
protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    const char *classes[] = {"ZEK FULL Q9", "ZEK FULL Q9 GTS", "ZEK NotAI SafetyCar",
                             "ZEK ALPHA XRAY", "ZEK BRAVO", "ZEK BRAVO XRAY YANKEE"};
    vehicleDatabase.count = 6;
    for (int i = 0; i < 6; ++i) {
      SafeCopy(vehicleDatabase.entries[i].classes, classes[i]);
      vehicleDatabase.entries[i].path.Assign(("Cars\\Car" + std::to_string(i) + ".car").c_str());
    }
  }
  // Reads the list back as vehicle table indices in list order, so a comparison checks the order
  // as well as the selection.
  static std::vector<int> Indices(SelectionList &list) {
    std::vector<int> out;
    for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetIndexAt(i));
    return out;
  }
};

// Words before any keyword count as AND words, an OR group needs one match, and NOT only takes
// cars away. In "OR: ALPHA BRAVO AND: XRAY" the OR group admits cars 3, 4 and 5, then AND drops
// car 4, which has no XRAY. "NOT: NotAI" alone selects nothing, because no group has admitted a
// car first.
TEST_F(Selections, FilterGroupsSelectTheCars) {
  // NOMATCH occurs in no class string, so this filter can select all six cars only if the fiftieth
  // word is ignored and the 49 before it are kept.
  std::string fifty;
  for (int i = 0; i < 49; ++i) fifty += "ZEK ";
  fifty += "NOMATCH";  // the fiftieth AND word
  // The one matching word stands behind 400 characters of misses, so cutting the text short would
  // leave the list empty instead of giving cars 4 and 5.
  std::string long400 = "OR:";
  for (int i = 0; i < 40; ++i) long400 += " NOSUCHCAR";
  long400 += " BRAVO";
  ASSERT_GT(long400.size(), 400u);
  struct Case {
    std::string filter;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {"", {0, 1, 2, 3, 4, 5}},
      {"AND: FULL NOT: NotAI", {0, 1}},
      {"ZEK NOT: NotAI", {0, 1, 3, 4, 5}},
      {"OR: ALPHA BRAVO AND: XRAY", {3, 5}},
      {"XRAY YANKEE", {5}},
      {"OR: XRAY YANKEE", {3, 5}},
      {"NOT: NotAI", {}},
      {"GT", {1}},  // a word matches the classes that contain it
      {"zek, full\tq9\n", {0, 1}},
      {"or: bravo and: xray", {5}},
      {"OR: BRAVO AND:", {4, 5}},  // an empty AND group removes nothing
      {"AND:", {}},
      {fifty, {0, 1, 2, 3, 4, 5}},
      {long400, {4, 5}},
  };
  for (const Case &c : cases) {
    SelectionList list;
    EXPECT_EQ(list.BuildVehicleList(c.filter.c_str()), int(c.expected.size())) << c.filter;
    EXPECT_EQ(Indices(list), c.expected) << c.filter;
    EXPECT_STREQ(list.filter.Get(), c.filter.c_str());
  }
  SelectionList all;
  EXPECT_EQ(all.BuildVehicleList(nullptr), 6);
}

TEST_F(Selections, PositionsAndLookUps) {
  SelectionList list;
  ASSERT_EQ(list.BuildVehicleList("OR: BRAVO XRAY"), 3);  // cars 3, 4, 5
  EXPECT_TRUE(list.Contains(4));
  EXPECT_FALSE(list.Contains(0));
  EXPECT_EQ(list.GetCurrentIndex(), 3);
  // A successful GetVehicle also moves the current position, which is why position reads 2
  // afterwards and GetCurrentIndex later gives 5, the third item of {3, 4, 5}.
  EXPECT_EQ(list.GetVehicle(2), &vehicleDatabase.entries[5]);
  EXPECT_EQ(list.position, 2);
  EXPECT_EQ(list.GetVehicle(3), nullptr);
  EXPECT_EQ(list.GetVehicle(-1), nullptr);
  // Outside the list the result is 0, which is also a valid table index, so a caller cannot tell a
  // miss from the first car by the value alone.
  EXPECT_EQ(list.GetIndexAt(7), 0);
  EXPECT_EQ(list.position, 2) << "positions outside the list change nothing";
  EXPECT_EQ(list.GetCurrentIndex(), 5);
  EXPECT_EQ(list.GetTrack(0), nullptr) << "a vehicle list holds no tracks";
  // The path is compared without regard to case. Car 4 is the second item of {3, 4, 5}, hence
  // position 1.
  list.SelectVehicleByFile("cars\\CAR4.CAR");
  EXPECT_EQ(list.position, 1);
  list.SelectVehicleByFile("Cars\\Car0.car");
  EXPECT_EQ(list.position, 0) << "not in the list";
  vehicleDatabase.count = 5;  // an item past the table gives no entry
  EXPECT_EQ(list.GetVehicle(2), nullptr);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCurrentIndex(), 0);
}

TEST_F(Selections, TrackListsFollowTheSceneOrder) {
  trackDatabase.count = 2;
  SafeCopy(trackDatabase.entries[0].raceName, "GPNuerburgring");
  SafeCopy(trackDatabase.entries[1].raceName, "SPNuerburgring");
  DataTreeNode *races = gameDatabase.AddNode("SeasonRaces", nullptr, nullptr, nullptr);
  DataTreeNode *sp = gameDatabase.AddNode("SPNuerburgring", nullptr, nullptr, races);
  gameDatabase.AddNode("Filter Properties", "ZEK GT", nullptr, sp);

  SelectionList list;
  ASSERT_EQ(list.BuildTrackList(), 2);
  EXPECT_EQ(list.GetIndexAt(0), 0) << "no scene order: by race name";
  EXPECT_EQ(list.GetIndexAt(1), 1);

  // The sort key is a track's place among the SceneOrder children, matched without regard to case.
  // "Other" names no track here but still takes place 0, so the SP track gets key 1.
  DataTreeNode *order = gameDatabase.AddNode("SceneOrder", nullptr, nullptr, nullptr);
  gameDatabase.AddNode("Other", nullptr, nullptr, order);
  gameDatabase.AddNode("spnuerburgring", nullptr, nullptr, order);
  ASSERT_EQ(list.BuildTrackList(), 2);
  EXPECT_EQ(list.GetTrack(0), &trackDatabase.entries[1]);
  EXPECT_EQ(list.GetTrack(1), &trackDatabase.entries[0]) << "not listed: last";
  const TrackOrderItem *first = static_cast<const TrackOrderItem *>(list.items.ItemAt(0));
  EXPECT_EQ(first->sortKey, 1);
  EXPECT_STREQ(first->filter.Get(), "ZEK GT");
  EXPECT_EQ(static_cast<const TrackOrderItem *>(list.items.ItemAt(1))->sortKey, INT_MAX);
  EXPECT_EQ(list.GetVehicle(0), nullptr) << "a track list holds no vehicles";

  // Items outside the table order by their filter text.
  TrackOrderItem a{5, DynString("B"), 0}, b{6, DynString("A"), 0};
  // Both sort keys are 0, so the key cannot decide and the comparison falls through to the text.
  EXPECT_TRUE(TrackOrderItem::Less(b, a));
  EXPECT_FALSE(TrackOrderItem::Less(a, b));
  list.BuildVehicleList("ZEK");  // the same list holds vehicles again
  EXPECT_EQ(list.GetCount(), 6);
}

// The ticked classes are a bit mask over the SpecialClasses children, bit 0 being the first child.
// The game type or the dedicated flag decides which profile setting holds the mask.
TEST_F(Selections, TheClassFilterKeepsTheTickedClasses) {
  DataTreeNode *classes = gameDatabase.AddNode("SpecialClasses", nullptr, nullptr, nullptr);
  gameDatabase.AddNode("FULL", "Racing cars", nullptr, classes);
  gameDatabase.AddNode("GTS", "Grand tourers", nullptr, classes);
  gameDatabase.AddNode("NotAI", "Course cars", nullptr, classes);
  playerFile.settingsType.value = GAMETYPE_MULTIPLAYER;
  const uint32_t savedMask = playerFile.carFilterIndex.value;
  playerFile.carFilterIndex.value = 5;

  EXPECT_EQ(classFilter.GetSpecialClassCount(), 3);
  // With three classes, index 4 gives the second one (4 - 3 = 1), whereas 6 and -1 give null. The
  // name shown is the node's value; the filter text below uses the node's own name.
  EXPECT_STREQ(classFilter.GetSpecialClassName(4), "Grand tourers");
  EXPECT_STREQ(classFilter.GetSpecialClassName(0), "Racing cars");
  EXPECT_EQ(classFilter.GetSpecialClassName(6), nullptr);
  EXPECT_EQ(classFilter.GetSpecialClassName(-1), nullptr);
  char text[64];
  EXPECT_TRUE(classFilter.BuildFilterText(text, sizeof text));
  EXPECT_STREQ(text, " OR: FULL OR: NotAI");
  EXPECT_TRUE(classFilter.IsSelected(32)) << "bits wrap at 32";
  char small[12];
  EXPECT_TRUE(classFilter.BuildFilterText(small, sizeof small));
  EXPECT_STREQ(small, " OR: FULL") << "a word that does not fit is left out whole";

  EXPECT_EQ(classFilter.SetSelected(0, false), 4u);
  // Unticking the only class left returns 0 and leaves the stored mask at 4, so the result must
  // not be taken for the new setting.
  EXPECT_EQ(classFilter.SetSelected(2, false), 0u) << "the last ticked class stays";
  EXPECT_EQ(playerFile.carFilterIndex.value, 4u);
  EXPECT_EQ(classFilter.SetSelected(1, true), 6u);

  SelectionList cars;
  classFilter.BuildFilterText(text, sizeof text);
  EXPECT_EQ(cars.BuildVehicleList(text), 2);  // GTS or NotAI
  EXPECT_EQ(Indices(cars), (std::vector<int>{1, 2}));

  // Single player: its own setting, whose range keeps only the first class.
  playerFile.settingsType.value = GAMETYPE_QUICKRACE;
  // The returned mask still has bit 2 set although the stored setting is held at its maximum, so
  // here too result and setting differ.
  EXPECT_EQ(classFilter.SetSelected(2, true), playerFile.gameClassFilterIndex.value | 4u);
  EXPECT_EQ(playerFile.gameClassFilterIndex.value, playerFile.gameClassFilterIndex.max);
  // The game type is still quick race, so bit 1 can only come from the multiplayer mask, which was
  // left at 6.
  netComm.dedicated = true;  // the server uses the multiplayer one whatever the game type
  EXPECT_TRUE(classFilter.IsSelected(1));
  netComm.dedicated = false;

  EXPECT_EQ(classFilter.ApplyDefaultClass(), 0u);
  gameDatabase.AddNode("DefaultClassIndex", "6", nullptr, nullptr);
  playerFile.settingsType.value = GAMETYPE_MULTIPLAYER;
  playerFile.carFilterIndex.value = 1;
  // DefaultClassIndex is a mask despite its name: 6 ticks the second and third classes. It
  // replaces the old mask of 1; merging the two would give 7.
  EXPECT_EQ(classFilter.ApplyDefaultClass(), 6u);
  EXPECT_EQ(playerFile.carFilterIndex.value, 6u);

  gameDatabase.Clear();
  gameDatabase.AddNode("Game Filter", "ZEK NOT: NotAI", nullptr, nullptr);
  // Without special classes the text comes from the "Game Filter" node. False tells the caller
  // that it was not built from ticked classes, though the buffer is filled.
  EXPECT_FALSE(classFilter.BuildFilterText(text, sizeof text));
  EXPECT_STREQ(text, "ZEK NOT: NotAI");
  playerFile.carFilterIndex.value = savedMask;
}

}  // namespace

// The slipstream: the wake table from the game database and the drafting vectors of the cars.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/datatree.h"
#include "tests/app/vehicle/slots_fixture.h"

using namespace ktrn;

namespace {

class Drafting : public SlotsTest {
protected:
  // Cars in slots 0.. with (control, position, velocity); the table from the defaults.
  struct Car {
    int control;
    Vector3 position, velocity;
  };
  void Place(std::initializer_list<Car> cars) {
    int k = 0;
    for (const Car &c : cars) {
      slots[k].SetControl(c.control);
      slots[k].vehicle.position = c.position;
      slots[k].vehicle.velocity = c.velocity;
      ++k;
    }
    dynMan.usedCount = k;
    dynMan.SortSlots();
  }
  static const Vector3 &DraftOf(int slot) { return slots[slot].vehicle.drafting; }
  static float Length(const Vector3 &v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
};

const float kSpeed = 30.0f;
const Vector3 kForward{0.0f, 0.0f, kSpeed};

TEST_F(Drafting, DefaultTableWithoutADraftingNode) {
  dynMan.LoadDraftingTable();
  // Row 25, column 0: the wake right at the source, 0.195 x (1 - 0.0025 x 0.039996)^2.
  const float base = 1.0f - (25.0025f - 25.0f) * 0.039996f;
  EXPECT_NEAR(dynMan.draftingTable[25][0], 0.195f * base * base, 1e-7);
  // Row 100 follows its own exponent 2 behind the car.
  const float behind = 1.0f - (100.0f - 25.0025f) * 0.008928771f;
  EXPECT_NEAR(dynMan.draftingTable[100][0], 0.195f * behind * behind, 1e-7);
  for (int c = 0; c < DRAFT_COLUMNS; ++c) EXPECT_EQ(dynMan.draftingTable[136][c], 0.0f);
  for (int r = 0; r < DRAFT_ROWS; ++r) EXPECT_EQ(dynMan.draftingTable[r][15], 0.0f);
  // Beside the core (w = 1 + 25 x 0.06666667 = 2.67 columns) the flow turns against the wake.
  EXPECT_LT(dynMan.draftingTable[25][3], 0.0f);
  EXPECT_EQ(dynMan.draftingTable[25][8], 0.0f);  // past w + 5
}

TEST_F(Drafting, TheGameDatabaseSetsTheTableAndBrokenValuesKeepTheirDefaults) {
  DataTreeNode *node = gameDatabase.AddNode("Drafting", nullptr, nullptr, nullptr);
  gameDatabase.AddNode("BaseDropoff", "0.5", nullptr, node);
  gameDatabase.AddNode("LeadingExponent", "1.5", nullptr, node);
  gameDatabase.AddNode("FollowingExponent", "not a number", nullptr, node);
  dynMan.LoadDraftingTable();
  for (int r = 0; r < DRAFT_ROWS; ++r)
    for (int c = 0; c < DRAFT_COLUMNS; ++c) ASSERT_TRUE(std::isfinite(dynMan.draftingTable[r][c])) << r << " " << c;
  const float ahead = 1.0f - (25.0025f - 10.0f) * 0.039996f;
  EXPECT_NEAR(dynMan.draftingTable[10][0], 0.5f * std::pow(ahead, 1.5f), 1e-6);
  const float behind = 1.0f - (100.0f - 25.0025f) * 0.008928771f;
  EXPECT_NEAR(dynMan.draftingTable[100][0], 0.5f * behind * behind, 1e-6);
}

TEST_F(Drafting, TwoCarsAtOneSpotGiveThePeakOfTheWake) {
  dynMan.LoadDraftingTable();
  Place({{CONTROL_AI, {5, 0, 100}, kForward}, {CONTROL_PLAYER, {5, 0, 100}, kForward}});
  dynMan.UpdateDrafting();
  // Row 25.0025 between rows 25 and 26, column 0.
  const float expected = 0.99976f * 0.195f * kSpeed;
  EXPECT_NEAR(DraftOf(1).z, expected, 0.0005f);
  EXPECT_NEAR(DraftOf(1).x, 0.0f, 1e-4f);
  EXPECT_EQ(DraftOf(1).y, 0.0f);
  EXPECT_NEAR(DraftOf(0).z, expected, 0.0005f);
}

TEST_F(Drafting, AFollowingCarDraftsAndACarBesideTheWakeMeetsTheWeakerSideFlow) {
  dynMan.LoadDraftingTable();
  // 20 m behind a car doing 30 m/s (its wake reaches 41.7 m), then 2.5 m to its side.
  Place({{CONTROL_AI, {0, 0, 100}, kForward}, {CONTROL_AI, {0, 0, 80}, kForward}, {CONTROL_AI, {-2.5f, 0, 80}, kForward}});
  dynMan.UpdateDrafting();
  EXPECT_GT(DraftOf(1).z, 0.0f);
  EXPECT_LT(DraftOf(1).z, 0.195f * kSpeed);
  EXPECT_LT(DraftOf(2).z, 0.0f);
}

TEST_F(Drafting, NoWakeFromAStandingCarAGhostOrNobody) {
  dynMan.LoadDraftingTable();
  const Vector3 stale{1.0f, 0.0f, 2.0f};

  Place({{CONTROL_AI, {0, 0, 0}, kForward}});  // alone
  slots[0].vehicle.drafting = Vector3{0, 0, 0};
  dynMan.UpdateDrafting();
  EXPECT_EQ(Length(DraftOf(0)), 0.0f);

  Fresh();
  dynMan.LoadDraftingTable();
  Place({{CONTROL_AI, {0, 0, 0}, {0, 0, 0}}, {CONTROL_AI, {0, 0, -2}, kForward}});  // the source stands
  slots[1].vehicle.drafting = stale;
  dynMan.UpdateDrafting();
  EXPECT_EQ(DraftOf(1).x, stale.x);  // in no wake the vector keeps its value
  EXPECT_EQ(DraftOf(1).z, stale.z);

  Fresh();
  dynMan.LoadDraftingTable();
  Place({{CONTROL_GHOST, {0, 0, 0}, kForward}, {CONTROL_AI, {0, 0, 0}, kForward}});
  slots[0].vehicle.drafting = stale;
  dynMan.UpdateDrafting();
  EXPECT_EQ(Length(DraftOf(1)), 0.0f);  // the ghost makes none
  EXPECT_EQ(DraftOf(0).z, stale.z);     // and receives none
}

TEST_F(Drafting, TwoEqualWakesGiveTheSquareRootOfTwoTimesOne) {
  dynMan.LoadDraftingTable();
  Place({{CONTROL_AI, {0, 0, 0}, kForward}, {CONTROL_AI, {0, 0, 0}, kForward}});
  dynMan.UpdateDrafting();
  const float one = Length(DraftOf(1));
  Fresh();
  dynMan.LoadDraftingTable();
  Place({{CONTROL_AI, {0, 0, 0}, kForward}, {CONTROL_AI, {0, 0, 0}, kForward}, {CONTROL_AI, {0, 0, 0}, kForward}});
  dynMan.UpdateDrafting();
  EXPECT_NEAR(Length(DraftOf(2)), std::sqrt(2.0f) * one, 1e-3f);
}

TEST_F(Drafting, ATurningSourceBendsItsWakeAlongItsCircle) {
  dynMan.LoadDraftingTable();
  // The source turns left (acceleration towards -x while driving +z) on a 100 m circle;
  // the follower sits on that circle 30 m behind, 4.5 m to the side of a straight wake's reach.
  const float radius = 100.0f;
  const float a = kSpeed * kSpeed / radius * 4.0f;  // the model takes a quarter of the lateral term
  const float angle = 30.0f / radius;
  Place({{CONTROL_AI, {0, 0, 0}, kForward},
         {CONTROL_AI, {-radius + radius * std::cos(angle), 0, -radius * std::sin(angle)}, kForward}});
  slots[0].vehicle.acceleration = Vector3{-a, 0, 0};
  dynMan.UpdateDrafting();
  EXPECT_GT(DraftOf(1).z, 0.01f * 0.195f * kSpeed);  // along the source's travel
  EXPECT_FALSE(std::isnan(DraftOf(1).x));
}

}  // namespace

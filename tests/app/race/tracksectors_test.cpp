#include <gtest/gtest.h>

#include "characters/flagmarshal.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "race/tracksectors.h"

using namespace ktrn;

namespace {

TEST(TrackSectors, FollowTheSplits) {
  TrackSectors s;
  // Lap 3000 m, splits at 1000 and 2000; post 2 lies exactly on the first split.
  const float posts[] = {2500.0f, 100.0f, 1000.0f, 1500.0f, 1200.0f, 2900.0f};
  s.Compute(3000.0f, 1000.0f, 2000.0f, posts, 6);
  EXPECT_EQ(s.GetFirst(1), 1);
  EXPECT_EQ(s.GetLast(1), 2);
  EXPECT_EQ(s.GetFirst(2), 2);
  EXPECT_EQ(s.GetLast(2), 3);
  EXPECT_EQ(s.GetFirst(0), 0);
  EXPECT_EQ(s.GetLast(0), 5);
  s.Compute(3000.0f, 1000.0f, 2000.0f, posts, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.GetFirst(i), -1);
    EXPECT_EQ(s.GetLast(i), -1);
  }
}

}  // namespace

// The same from the steward's marshals and the AI database's splits, with the steward's
// sector flag read through it.
TEST(TrackSectors, FromTheStewardsMarshals) {
  using namespace ktrn;
  const float lapLength = aiDatabase.lapLength, s1 = aiDatabase.sector1End, s2 = aiDatabase.sector2End;
  aiDatabase.lapLength = 3000.0f;
  aiDatabase.sector1End = 1000.0f;
  aiDatabase.sector2End = 2000.0f;
  {
    // Joined out of order: the steward keeps them by lap distance.
    FlagMarshal late(2500.0f), onSplit(1000.0f), early(300.0f);
    ASSERT_EQ(steward.marshalCount, 3);
    EXPECT_EQ(steward.marshals[0], &early);
    EXPECT_EQ(steward.marshals[1], &onSplit);
    TrackSectors t;
    t.Compute();
    EXPECT_EQ(t.GetFirst(1), 0);
    EXPECT_EQ(t.GetLast(1), 1);
    EXPECT_EQ(t.GetFirst(2), 1);  // the marshal on the split belongs to both sectors
    EXPECT_EQ(t.GetLast(2), 1);
    EXPECT_EQ(t.GetFirst(0), 2);
    trackSectors = t;
    onSplit.SetShown(MFLAG_YELLOW);
    late.SetShown(MFLAG_BLUE);
    EXPECT_EQ(steward.GetSectorFlag(1), MFLAG_YELLOW);
    EXPECT_EQ(steward.GetSectorFlag(2), MFLAG_YELLOW);
    EXPECT_EQ(steward.GetSectorFlag(0), MFLAG_NONE);  // blue flags are for one car only
    early.SetShown(MFLAG_CHEQUERED);
    EXPECT_EQ(steward.GetSectorFlag(1), MFLAG_CHEQUERED);
    onSplit.SetShown(MFLAG_RED);
    EXPECT_EQ(steward.GetSectorFlag(1), MFLAG_RED);
    EXPECT_EQ(steward.GetFlagAt(100.0f), MFLAG_CHEQUERED);  // before all: the first marshal
    EXPECT_EQ(steward.GetFlagAt(2000.0f), MFLAG_RED);
    EXPECT_EQ(steward.GetFlagAhead(2000.0f), MFLAG_BLUE);
    EXPECT_EQ(steward.GetFlagAhead(2900.0f), MFLAG_CHEQUERED);  // none beyond: round to the first
  }
  EXPECT_EQ(steward.marshalCount, 0);
  {
    FlagMarshal only(2500.0f);
    TrackSectors t;
    t.Compute();
    EXPECT_EQ(t.GetFirst(1), -1);  // a sector without marshals
    EXPECT_EQ(t.GetLast(2), -1);
    EXPECT_EQ(t.GetFirst(0), 0);
    trackSectors = t;
    EXPECT_EQ(steward.GetSectorFlag(1), MFLAG_NONE);
  }
  aiDatabase.lapLength = lapLength;
  aiDatabase.sector1End = s1;
  aiDatabase.sector2End = s2;
}

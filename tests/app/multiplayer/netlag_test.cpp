// The lag table: samples, the middle third of the window, the excess and the record times.
#include <gtest/gtest.h>

#include <cstring>

#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "records/records.h"
#include "tests/app/vehicle/slots_fixture.h"

using namespace ktrn;

namespace {

class LagTest : public SlotsTest {
protected:
  NetComm net;  // offline; its table is filled by hand
  NetLag &lag = net.session->lag;

  void SetUp() override {
    SlotsTest::SetUp();
    NetSession &s = *net.session;
    // Node 7 is player record 0 and drives no slot.
    s.mapNodes[0] = 7;
    s.mapIndex[0] = 0;
    s.mapCount = 1;
    s.playerCount = 1;
    lag.Reset(true);
    lag.SetThreshold(0.3f, 0.5f);
  }

  static PackedRecord At(float time) {
    PackedRecord r;
    memset(static_cast<void *>(&r), 0, sizeof r);
    r.header = PackedRecord::MakeHeader(RECORD_EVENT, 20, 4, RECORD_NO_OWNER, 0, DELIVERY_NORMAL);
    r.value = time;
    r.nodeId = 7;
    return r;
  }
  // One sample of `ms` milliseconds, as a record received after the half-second gap.
  void Sample(int ms, double now = 100.0) {
    lag.Advance(0.6f);
    PackedRecord r = At(float(now - ms * 0.001));
    lag.AddSample(r, now);
  }
};

TEST_F(LagTest, MiddleThirdOfTheSortedWindow) {
  const int samples[16] = {900, 10, 80, 70, 60, 50, 40, 30, 20, 100, 110, 120, 130, 140, 150, 5};
  float out;
  EXPECT_FALSE(lag.GetLag(7, &out, false));
  EXPECT_FLOAT_EQ(out, 9.999f);
  Sample(200);
  Sample(120);
  ASSERT_TRUE(lag.GetLag(7, &out, false));
  EXPECT_NEAR(out, 0.120f, 1e-5) << "two samples: the smaller";
  EXPECT_FALSE(lag.GetLag(7, &out, true)) << "not a full window";
  EXPECT_FLOAT_EQ(out, 9.999f);

  lag.Reset(false);
  for (int ms : samples) Sample(ms);
  ASSERT_TRUE(lag.GetLag(7, &out, true));
  // Sorted: 5 10 20 30 40 [50 60 70 80 100] 110 ...: the mean of samples 5..9.
  EXPECT_NEAR(out, 0.072f, 1e-5);
  float excess;
  EXPECT_FALSE(lag.GetExcess(7, &excess)) << "0.072 s is below T = 0.5 s";
  EXPECT_FALSE(lag.GetExcess(99, &excess)) << "an unknown node has none";
  EXPECT_EQ(excess, 0.0f);
}

TEST_F(LagTest, LagAboveTheThresholdLeavesAnExcess) {
  for (int k = 0; k < LAG_SAMPLES; ++k) Sample(800);
  float out, excess;
  ASSERT_TRUE(lag.GetLag(7, &out, true));
  EXPECT_NEAR(out, 0.8f, 1e-5);
  ASSERT_TRUE(lag.GetExcess(7, &excess));
  EXPECT_NEAR(excess, 0.3f, 1e-3);
  // Received times move back by the excess and stay within [now - (T + 1), now].
  const struct {
    float stamped;
    float after;
  } cases[] = {{99.9f, 99.6f}, {105.0f, 100.0f}, {50.0f, 98.5f}};
  for (const auto &c : cases) {
    PackedRecord r = At(c.stamped);
    lag.AddSample(r, 100.0);
    EXPECT_NEAR(r.value, c.after, 1e-4) << c.stamped;
  }
}

TEST_F(LagTest, AtMostTwoSamplesASecondAndSilence) {
  PackedRecord r = At(99.9f);
  lag.Advance(0.6f);
  for (int k = 0; k < 10; ++k) lag.AddSample(r, 100.0);
  EXPECT_EQ(lag.sampleCount[0], 1);
  EXPECT_EQ(lag.silence[0], 0.0f);
  lag.Advance(0.25f);
  EXPECT_FLOAT_EQ(lag.GetSilence(7), 0.25f);
  EXPECT_EQ(lag.GetSilence(99), 0.0f);
  // A record stamped in the future is a sample of no delay and arrives at now.
  lag.Reset(false);
  lag.Advance(0.6f);
  PackedRecord future = At(130.0f);
  lag.AddSample(future, 100.0);
  EXPECT_EQ(lag.samples[0][0], 0);
  EXPECT_FLOAT_EQ(future.value, 100.0f);
}

TEST_F(LagTest, ReportsInQuarterMilliseconds) {
  EXPECT_EQ(NetLag::EncodeReport(0.1f), 400);
  EXPECT_EQ(NetLag::EncodeReport(9.0f), 20000);
  EXPECT_EQ(NetLag::EncodeReport(-9.0f), -19999);
  EXPECT_EQ(NetLag::EncodeReport(0.0f), 0);
}

TEST_F(LagTest, NodesOfCarsNotRemoteHaveNoLag) {
  for (int k = 0; k < LAG_SAMPLES; ++k) Sample(300);
  net.session->slotNode[4] = 7;
  slots[4].SetControl(CONTROL_AI);
  float out;
  ASSERT_TRUE(lag.GetLag(7, &out, true));
  EXPECT_EQ(out, 0.0f);
  slots[4].SetControl(CONTROL_REMOTE);
  ASSERT_TRUE(lag.GetLag(7, &out, true));
  EXPECT_NEAR(out, 0.3f, 1e-5);
}

}  // namespace

// The head-tracker client's calls.
#include <gtest/gtest.h>

#include <string>

#include "shell/headtrack.h"

namespace {

using namespace ktrn;

std::string calls;
int failAt = -1;  // which call answers an error (0 register .. 6 stop)
int callIndex;
void *seenWindow;
uint16_t seenProfile, seenMask;

// Logs the tag before answering, so a refused call still appears in the list. The index counts
// from 0, so failAt 1 refuses the second call and -1 refuses none.
int Answer(char tag) {
  calls += tag;
  return callIndex++ == failAt ? 7 : 0;
}
int Register(void *w) { seenWindow = w; return Answer('W'); }
int Unregister() { return Answer('U'); }
int Profile(uint16_t id) { seenProfile = id; return Answer('P'); }
int Version(uint16_t *v) { *v = 0x500; return Answer('V'); }
int Request(uint16_t m) { seenMask = m; return Answer('R'); }
int StartTx() { return Answer('S'); }
int StopTx() { return Answer('X'); }

// Filled by position, so the order must match the fields of HeadTrackerEntries.
const HeadTrackerEntries fullClient = {Register, Unregister, Profile, Version, Request, StartTx, StopTx};

class HeadTrackerTest : public ::testing::Test {
protected:
  void SetUp() override {
    calls.clear();
    failAt = -1;
    callIndex = 0;
  }
  // The shared tracker must not keep a pointer to a table local to a test.
  void TearDown() override { headTracker.entries = nullptr; }
};

TEST_F(HeadTrackerTest, WithoutAClientEveryCallAnswersNotAvailable) {
  headTracker.Start(&calls);
  headTracker.Stop();
  EXPECT_EQ(headTracker.StopDataTransmission(), HEADTRACK_NOT_AVAILABLE);
  EXPECT_EQ(headTracker.UnregisterWindowHandle(), HEADTRACK_NOT_AVAILABLE);
  uint16_t v = 0;
  EXPECT_EQ(headTracker.QueryVersion(&v), HEADTRACK_NOT_AVAILABLE);
  EXPECT_TRUE(calls.empty());
}

// Start makes five calls in a fixed order, and Stop ends the transmission before it unregisters
// the window.
TEST_F(HeadTrackerTest, StartRegistersThenStartsAndStopUndoes) {
  headTracker.entries = &fullClient;
  int window = 0;
  headTracker.Start(&window);
  EXPECT_EQ(calls, "WPVRS");
  EXPECT_EQ(seenWindow, &window);
  EXPECT_EQ(seenProfile, 3903);
  EXPECT_EQ(seenMask, 0x77);
  calls.clear();
  headTracker.Stop();
  EXPECT_EQ(calls, "XU");
}

// After the refused profile call nothing more is asked of the client, not even to unregister the
// window.
TEST_F(HeadTrackerTest, StartStopsAtTheFirstRefusal) {
  headTracker.entries = &fullClient;
  failAt = 1;  // the profile registration
  headTracker.Start(nullptr);
  EXPECT_EQ(calls, "WP");

  // A client lacking an entry point answers 4 there, which also stops the start.
  HeadTrackerEntries noVersion = fullClient;
  // The empty entry leaves no letter in the log, so the list ends at "P" as with a refusal.
  noVersion.queryVersion = nullptr;
  headTracker.entries = &noVersion;
  calls.clear();
  failAt = -1;
  headTracker.Start(nullptr);
  EXPECT_EQ(calls, "WP");
}

}  // namespace

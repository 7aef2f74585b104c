// A stop request (SIGINT, SIGTERM) ends the session at the next frame and the program at the
// next set-up, so the session's files are written on the way out.
#include <gtest/gtest.h>

#include <csignal>

#include "gui/options.h"
#include "platform/sys_public.h"
#include "shell/game.h"

using namespace ktrn;

namespace {

TEST(StopRequest, SignalEndsTheFrameThenTheSetup) {
  Sys_InstallStopRequest();
  Sys_ClearStopRequest();
  const int savedPhase = game.phase;
  const int savedMode = options.frontEndMode, savedCount = options.setupCount;
  game.phase = PHASE_RUN;
  options.frontEndMode = 0;
  EXPECT_EQ(options.PollState(), FRONTEND_CONTINUE);
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_TRUE(Sys_StopRequested());
  EXPECT_EQ(options.PollState(), FRONTEND_END);
  options.frontEndMode = 2;  // even the first set-up of a run without menus quits now
  options.setupCount = 0;
  EXPECT_EQ(options.Setup(), 1);
  Sys_ClearStopRequest();
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_TRUE(Sys_StopRequested());
  Sys_ClearStopRequest();
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  game.phase = savedPhase;
  options.frontEndMode = savedMode;
  options.setupCount = savedCount;
}

}  // namespace

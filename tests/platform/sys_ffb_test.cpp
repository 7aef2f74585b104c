// The force-feedback device layer: a missing or unsuitable event device is refused with a
// reason, and the recording device behaves as the kernel does with what it lacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/sys_ffb.h"

TEST(SysFFBTest, MissingOrUnsuitableDevicesAreRefusedWithAReason) {
  const struct {
    const char *path;
    const char *reason;  // part of the text that says why
  } cases[] = {
      {"/nonexistent/input/event99", "cannot be opened"},
      {"/dev/null", "no constant, periodic or rumble effect"},  // opens, but is no event device
      {"", "no event device"},
      {nullptr, "no event device"},
  };
  for (const auto &c : cases) {
    char why[320] = "unchanged";
    SysFFDevice *d = Sys_FFOpen(c.path, why, sizeof why);
    EXPECT_EQ(d, nullptr) << (c.path ? c.path : "null");
    delete d;
    EXPECT_NE(strstr(why, c.reason), nullptr) << why;
    EXPECT_EQ(Sys_FFProbe(c.path), 0u);
  }
  // No room for the reason is no reason to fail.
  EXPECT_EQ(Sys_FFOpen("/nonexistent/input/event99", nullptr, 0), nullptr);
}

TEST(SysFFBTest, RecorderRefusesKindsItLacksAndUnknownIds) {
  SysFFRecorder r(SYS_FF_PERIODIC | SYS_FF_SPRING, 2);
  SysFFEffect e;
  memset(&e, 0, sizeof e);
  e.kind = SYS_FF_CONSTANT;
  EXPECT_EQ(r.Upload(e, -1), -1) << "no constant effects on this device";
  e.kind = SYS_FF_PERIODIC;
  const int a = r.Upload(e, -1);
  e.kind = SYS_FF_SPRING;
  const int b = r.Upload(e, -1);
  EXPECT_GE(a, 0);
  EXPECT_GE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(r.Upload(e, -1), -1) << "room for two effects only";
  e.kind = SYS_FF_PERIODIC;
  e.magnitude = 1234;
  EXPECT_EQ(r.Upload(e, a), a) << "new parameters under the same id";
  ASSERT_NE(r.LastUpload(a), nullptr);
  EXPECT_EQ(r.LastUpload(a)->magnitude, 1234);
  EXPECT_TRUE(r.Play(a, 1));
  EXPECT_FALSE(r.Play(7, 1));
  EXPECT_FALSE(r.SetGain(100)) << "no gain control";
  EXPECT_FALSE(r.SetAutocenter(0));
  EXPECT_TRUE(r.Remove(a));
  EXPECT_FALSE(r.Stop(a)) << "removed";
  EXPECT_EQ(r.Upload(e, -1), a) << "its place is free again";
  EXPECT_EQ(r.Count(SYS_FFOP_UPLOAD), 6);
}

TEST(SysFFBTest, KindNamesParse) {
  unsigned k = 0;
  EXPECT_TRUE(Sys_FFParseKinds("periodic,constant,spring,gain,autocenter", &k));
  EXPECT_EQ(k, unsigned(SYS_FF_PERIODIC | SYS_FF_CONSTANT | SYS_FF_SPRING | SYS_FF_GAIN | SYS_FF_AUTOCENTER));
  EXPECT_TRUE(Sys_FFParseKinds("rumble", &k));
  EXPECT_EQ(k, unsigned(SYS_FF_RUMBLE));
  for (const char *bad : {"periodic,,spring", "sine", "Periodic", "rumble,"}) EXPECT_FALSE(Sys_FFParseKinds(bad, &k)) << bad;
  EXPECT_STREQ(Sys_FFKindName(SYS_FF_FRICTION), "FF_FRICTION");
  EXPECT_STREQ(Sys_FFKindName(SYS_FF_PERIODIC | SYS_FF_SPRING), "?");
}

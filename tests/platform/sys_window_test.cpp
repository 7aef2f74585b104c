// The window layer on the off-screen drivers (no display needed).
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sys_window.h"

namespace {

int hookCalls;
void CountingHook(const void *, void *ctx) { ++*static_cast<int *>(ctx); }

TEST(SysWindow, VideoStartsWithoutADisplayAndMakesWindows) {
  ASSERT_TRUE(Sys_VideoInit());
  ASSERT_TRUE(Sys_VideoInit());  // counted
  EXPECT_STRNE(Sys_VideoDriverName(), "");
  EXPECT_GE(Sys_DisplayCount(), 1);
  EXPECT_EQ(Sys_DisplayModeCount(-1), 0);
  SysDisplayMode m;
  EXPECT_FALSE(Sys_DisplayModeAt(99, 0, &m));

  SysWindowDesc desc = {"Window Test", 10, 20, 320, 200, true, false};
  SysWindow *w = Sys_CreateWindow(&desc);
  ASSERT_NE(w, nullptr);
  EXPECT_NE(Sys_WindowId(w), 0u);
  EXPECT_NE(Sys_WindowHandle(w), nullptr);
  char title[64];
  ASSERT_TRUE(Sys_WindowTitle(w, title, sizeof(title)));
  EXPECT_STREQ(title, "Window Test");
  EXPECT_FALSE(Sys_WindowVisible(w));  // windows are made hidden
  Sys_ShowWindow(w, SYS_SHOW_SHOW);
  EXPECT_TRUE(Sys_WindowVisible(w));
  SysRect r;
  ASSERT_TRUE(Sys_WindowRect(w, &r));
  EXPECT_EQ(r.right - r.left, 320);
  EXPECT_EQ(r.bottom - r.top, 200);

  SysWindowDesc bad = {"", 0, 0, 0, 200, true, false};
  EXPECT_EQ(Sys_CreateWindow(&bad), nullptr);

  // Hooks see each event taken.
  hookCalls = 0;
  ASSERT_TRUE(Sys_AddEventHook(CountingHook, &hookCalls));
  SysEvent ev;
  int taken = 0;
  while (Sys_PollEvent(&ev)) taken++;
  EXPECT_EQ(hookCalls, taken);
  Sys_RemoveEventHook(CountingHook, &hookCalls);

  // The screen saver setting follows what was asked.
  const bool before = Sys_ScreenSaverActive();
  Sys_SetScreenSaverActive(false);
  EXPECT_FALSE(Sys_ScreenSaverActive());
  Sys_SetScreenSaverActive(true);
  EXPECT_TRUE(Sys_ScreenSaverActive());
  Sys_SetScreenSaverActive(before);

  // The icon: a picture of sane size is taken, anything else refused and the last one kept.
  static uint8_t pixels[64 * 64 * 4];
  int iw = 0, ih = 0;
  EXPECT_FALSE(Sys_WindowIconSize(w, &iw, &ih)) << "no icon yet";
  const struct {
    SysWindow *window;
    const uint8_t *rgba;
    int width, height;
    bool taken;
  } icons[] = {{w, pixels, 32, 16, true},    {w, pixels, 0, 16, false},   {w, nullptr, 32, 32, false},
               {nullptr, pixels, 8, 8, false}, {w, pixels, 2048, 1, false}, {w, pixels, 64, 64, true}};
  int lastW = 0, lastH = 0;
  for (const auto &i : icons) {
    EXPECT_EQ(Sys_SetWindowIcon(i.window, i.rgba, i.width, i.height), i.taken) << i.width << "x" << i.height;
    if (i.taken) lastW = i.width, lastH = i.height;
    ASSERT_TRUE(Sys_WindowIconSize(w, &iw, &ih));
    EXPECT_EQ(iw, lastW);
    EXPECT_EQ(ih, lastH);
  }

  Sys_DestroyWindow(w);
  Sys_DestroyWindow(nullptr);
  Sys_VideoShutdown();
  Sys_VideoShutdown();
  EXPECT_STREQ(Sys_VideoDriverName(), "");
  EXPECT_FALSE(Sys_PollEvent(&ev));  // video down: nothing, no crash
  Sys_VideoShutdown();               // one too many is ignored
}

}  // namespace

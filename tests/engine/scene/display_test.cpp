// Display adapters and mode lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "engine/scene/display.h"

namespace {

// A renderer stand-in that records what it was asked and answers as told.
struct FakeRenderer {
  // What FakeCreate returns: 0 means the mode was set, and a nonzero value makes SelectMode fail
  // and report an error.
  int answer = 0;
  std::vector<DisplayModeRequest> requests;
  std::vector<std::string> errors;
};

int FakeCreate(void *ctx, const DisplayModeRequest *req) {
  FakeRenderer *r = static_cast<FakeRenderer *>(ctx);
  // Stores a copy, so the tests can read the request after the caller's structure is gone.
  r->requests.push_back(*req);
  return r->answer;
}
void FakeError(void *ctx, int code, const char *msg) {
  // Checked inside the callback, so each reported error in these tests must carry the code -1.
  EXPECT_EQ(code, -1);
  static_cast<FakeRenderer *>(ctx)->errors.push_back(msg);
}

TEST(DisplayMode, BitDepthFromFormatCode) {
  // Rows are a format code and the expected depth. The last two get the code itself back: 22 gives
  // 22 and 0 gives 0.
  const int table[][2] = {{5, 16}, {6, 16}, {7, 24}, {8, 32}, {14, 32}, {22, 22}, {0, 0}};
  for (const auto &row : table) EXPECT_EQ(DisplayBitDepth(row[0]), row[1]) << row[0];
}

TEST(DisplayAdapter, AddingTheSameModeTwiceKeepsOne) {
  DisplayAdapter a;
  EXPECT_EQ(a.CurrentModeIndex(), -1);
  EXPECT_EQ(a.AddMode(1024, 768, 8, 60), 0);
  // Size, format and refresh all match a listed mode, so -3 is returned and the list does not
  // grow.
  EXPECT_EQ(a.AddMode(1024, 768, 8, 60), -3);
  ASSERT_EQ(a.ModeCount(0), 1);
  // The depth is derived from format code 8; the caller passes no depth of its own.
  EXPECT_EQ(a.Mode(0)->bitDepth, 32);
  EXPECT_EQ(a.Mode(0)->flags, 0);
  // Another refresh or format is another mode, with the next id.
  EXPECT_EQ(a.AddMode(1024, 768, 8, 75), 0);
  EXPECT_EQ(a.AddMode(1024, 768, 5, 60), 0);
  EXPECT_EQ(a.Mode(2)->id, 2);
  EXPECT_EQ(a.Mode(2)->bitDepth, 16);
  EXPECT_EQ(a.Mode(3), nullptr);
  EXPECT_EQ(a.Mode(-1), nullptr);
}

TEST(DisplayAdapter, FindModeMatchesRefreshOrAny) {
  DisplayAdapter a;
  a.AddMode(800, 600, 8, 60);
  a.AddMode(1024, 768, 8, 60);
  // Refresh 0 accepts any rate, while a nonzero rate must match exactly. The format must match
  // too, so code 5 finds nothing below.
  EXPECT_EQ(a.FindMode(1024, 768, 8, 0), 1);
  EXPECT_EQ(a.CurrentModeIndex(), 1);
  EXPECT_EQ(a.FindMode(1024, 768, 8, 60), 1);
  EXPECT_EQ(a.FindMode(1024, 768, 8, 75), 0);  // none: 0, like the first mode
  EXPECT_EQ(a.FindMode(1024, 768, 5, 0), 0);
}

TEST(DisplayAdapter, DistinctCountIgnoresRefreshRates) {
  DisplayAdapter a;
  EXPECT_EQ(a.ModeCount(DISPLAY_COUNT_DISTINCT), 0);
  a.AddMode(800, 600, 8, 60);
  a.AddMode(800, 600, 8, 75);
  a.AddMode(1024, 768, 8, 60);
  // The two 800 x 600 modes differ only in refresh and sit side by side, so they count once: three
  // modes, two distinct.
  EXPECT_EQ(a.ModeCount(DISPLAY_COUNT_DISTINCT), 2);
  EXPECT_EQ(a.ModeCount(0), 3);
  EXPECT_EQ(a.ModeCount(16), 3);
  // Only neighbours are compared: the same size again after another one counts again.
  a.AddMode(800, 600, 5, 60);
  a.AddMode(800, 600, 8, 85);
  // Five modes with one pair of equal neighbours give 5 - 1 = 4. A change of format alone, from
  // code 5 to 8, also starts a new entry.
  EXPECT_EQ(a.ModeCount(DISPLAY_COUNT_DISTINCT), 4);
  // Adding a mode makes it the current one, so the index is that of the fifth.
  EXPECT_EQ(a.CurrentModeIndex(), 4);
  a.ClearModes();
  EXPECT_EQ(a.CurrentModeIndex(), -1);
}

TEST(DisplayAdapter, SelectModeAddsWindowedSizesOnly) {
  FakeRenderer r;
  DisplayDevice dev = {FakeCreate, FakeError, &r};
  DisplayAdapter a;
  a.adapterIndex = 2;
  a.AddMode(1024, 768, 8, 60);

  // An unlisted full screen size fails before the renderer is asked, and the adapter reports no
  // error itself; only the return value tells.
  EXPECT_EQ(a.SelectMode(1000, 700, 8, DISPLAY_FULLSCREEN, 0, 0, &dev), -1);
  EXPECT_TRUE(r.requests.empty());
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(a.ModeCount(0), 1);

  // A windowed size need not be listed: it is added as a mode, becomes current, and goes to the
  // renderer with the adapter's index, the flags and the antialias value.
  EXPECT_EQ(a.SelectMode(1000, 700, 8, DISPLAY_WINDOWED | DISPLAY_VSYNC, 3, 0, &dev), 0);
  ASSERT_EQ(r.requests.size(), 1u);
  EXPECT_EQ(r.requests[0].adapterIndex, 2);
  EXPECT_EQ(r.requests[0].width, 1000);
  EXPECT_EQ(r.requests[0].height, 700);
  EXPECT_EQ(r.requests[0].windowed, 1);
  EXPECT_EQ(r.requests[0].flags, DISPLAY_WINDOWED | DISPLAY_VSYNC);
  EXPECT_EQ(r.requests[0].antialiasFlags, 3);
  EXPECT_EQ(a.ModeCount(0), 2);
  EXPECT_EQ(a.CurrentModeIndex(), 1);
  // Selected again with a refresh: the added mode (refresh 0) is reused, not listed twice.
  EXPECT_EQ(a.SelectMode(1000, 700, 8, DISPLAY_WINDOWED, 0, 60, &dev), 0);
  EXPECT_EQ(a.ModeCount(0), 2);

  // Full screen on a listed mode picks it.
  EXPECT_EQ(a.SelectMode(1024, 768, 8, DISPLAY_FULLSCREEN, 0, 60, &dev), 0);
  EXPECT_EQ(a.CurrentModeIndex(), 0);
  EXPECT_EQ(r.requests.back().windowed, 0);

  // The mode is listed, so the request now reaches the renderer, whose refusal becomes -1 and one
  // error message. The last number in that message is the format code 8, not the depth of 32.
  r.answer = 5;
  EXPECT_EQ(a.SelectMode(1024, 768, 8, DISPLAY_FULLSCREEN, 0, 0, &dev), -1);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0], "Error setting 1024 x 768 x 8 video mode");
}

TEST(DisplayAdapter, InfoIsCopiedWithinTheCallersBuffer) {
  DisplayAdapter a;
  a.SetDescription(std::string(400, 'x').c_str());
  // The description is cut to 259 characters, which leaves room for the terminator in 260.
  EXPECT_EQ(std::string(a.description).size(), 259u);
  a.reported[0] = 4;
  a.reported[1] = 9;
  char small[8];
  int first = 0, second = 0;
  a.GetInfo(small, sizeof(small), &first, &second);
  // Eight bytes hold seven characters and the terminator.
  EXPECT_STREQ(small, "xxxxxxx");
  EXPECT_EQ(first, 4);
  EXPECT_EQ(second, 9);
  // Null outputs with size 0 must be accepted, for callers that want none of the values.
  a.GetInfo(nullptr, 0, nullptr, nullptr);
}

TEST(DisplayAdapterList, SelectAdapterModeSetsCurrentOrReportsError) {
  FakeRenderer r;
  DisplayDevice dev = {FakeCreate, FakeError, &r};
  DisplayAdapterList list;
  // This pointer is read after the second Append, so adding an adapter must not move the earlier
  // ones.
  DisplayAdapter *first = list.Append("first");
  DisplayAdapter *second = list.Append("second");
  EXPECT_EQ(first->adapterIndex, 0);
  EXPECT_EQ(second->adapterIndex, 1);
  second->AddMode(800, 600, 8, 60);

  EXPECT_EQ(list.SelectAdapterMode(1, 800, 600, 8, DISPLAY_FULLSCREEN, 0, 0, &dev), 0);
  EXPECT_EQ(list.current, second);
  EXPECT_EQ(r.requests.back().adapterIndex, 1);

  // Index 2 is past the two adapters, and the next call asks adapter 0, which has no modes, for a
  // full screen size. Both are reported by the list, since the adapter is silent about an unlisted
  // mode.
  EXPECT_EQ(list.SelectAdapterMode(2, 800, 600, 8, DISPLAY_WINDOWED, 0, 0, &dev), -1);
  EXPECT_EQ(list.SelectAdapterMode(0, 640, 480, 8, DISPLAY_FULLSCREEN, 0, 0, &dev), -1);
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[0], "Error setting video mode 800 x 600 x 8");
  EXPECT_EQ(r.errors[1], "Error setting video mode 640 x 480 x 8");
  // A failed selection leaves the earlier adapter current.
  EXPECT_EQ(list.current, second);

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.current, nullptr);
}

TEST(DisplayAdapterList, SystemDisplaysGiveUsableModeLists) {
  DisplayAdapterList list;
  // The result depends on the machine running the test, so the checks below are rules for any
  // list, not fixed modes.
  const int n = EnumerateSystemAdapters(&list);
  EXPECT_EQ(n, list.Count());
  if (n == 0) GTEST_SKIP() << "no display driver at all";
  for (int i = 0; i < n; i++) {
    DisplayAdapter *a = list.At(i);
    EXPECT_EQ(a->adapterIndex, i);
    EXPECT_NE(a->description[0], 0);
    for (int m = 0; m < a->ModeCount(0); m++) {
      const DisplayMode *mode = a->Mode(m);
      EXPECT_GT(mode->width, 0);
      EXPECT_GT(mode->height, 0);
      EXPECT_TRUE(mode->bitDepth == 16 || mode->bitDepth == 24 || mode->bitDepth == 32) << mode->bitDepth;
      // 15- and 16-bit modes are A1R5G5B5 and R5G6B5, 24 bits R8G8B8, 32 bits A8R8G8B8.
      const int formats[] = {DISPLAY_FORMAT_A1R5G5B5, DISPLAY_FORMAT_R5G6B5, DISPLAY_FORMAT_R8G8B8,
                             DISPLAY_FORMAT_A8R8G8B8};
      EXPECT_NE(std::find(std::begin(formats), std::end(formats), mode->format), std::end(formats)) << mode->format;
      EXPECT_EQ(mode->bitDepth, DisplayBitDepth(mode->format));
      // Enumerated modes carry this flag, unlike a mode added by hand, whose flags are 0.
      EXPECT_EQ(mode->flags & DISPLAY_MODE_CHECKED, DISPLAY_MODE_CHECKED);
      // Adding the mode again must be refused as a duplicate, which also keeps the list from
      // growing while the loop walks it.
      EXPECT_EQ(a->AddMode(mode->width, mode->height, mode->format, mode->refresh), -3);
    }
  }
}

}  // namespace

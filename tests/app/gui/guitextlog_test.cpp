// The list of drawn texts: its listing read back, and the checker's verdict on small frames.
#include <gtest/gtest.h>

#include <cstring>

#include "gui/guitextlog.h"

using namespace ktrn;

namespace {

// Checks the log of drawn texts from three sides: that a listing survives being written and
// parsed, that the checker reports the right faults for a frame, and that a listing is written
// only once it stands still. The helpers build entries by hand, so no GUI or font is needed. Plain
// entries carry neither a box nor the value mark, boxed ones can break out of their box, and value
// entries must have a name near them. The checker looks at the entries of one frame together, so a
// case holds the whole frame.
GuiTextEntry Text(const char *text, int x, int y, int w, int h) {
  GuiTextEntry e;
  e.page = "PAGE";
  e.gizmo = "G";
  e.text = text;
  e.x = x, e.y = y, e.w = w, e.h = h;
  return e;
}

// A text of a gizmo that shows values (a list when `gizmo` draws on several lines).
GuiTextEntry Value(const char *text, int x, int y, const char *gizmo = "V") {
  GuiTextEntry e = Text(text, x, y, 8 * (int)strlen(text), 16);
  e.gizmo = gizmo;
  e.hasBox = true;
  e.boxLeft = 0, e.boxTop = 0, e.boxRight = 800, e.boxBottom = 600;
  e.value = true;
  return e;
}

// The box is given as left, top, right, bottom, unlike the width and height of the text before it.
GuiTextEntry Boxed(const char *text, int x, int y, int w, int h, int l, int t, int r, int b) {
  GuiTextEntry e = Text(text, x, y, w, h);
  e.hasBox = true;
  e.boxLeft = l, e.boxTop = t, e.boxRight = r, e.boxBottom = b;
  return e;
}

TEST(GuiTextLog, ListingLinesReadBackWithTheirPrefix) {
  GuiTextLog log;
  log.entries.push_back(Boxed("Wheel\tB", 10, 20, 50, 16, 5, 15, 300, 40));
  log.entries.push_back(Text("Loading", -3, 590, 70, 16));
  log.entries.back().page.clear();
  log.entries.back().gizmo.clear();
  log.entries.back().shortened = true;
  log.entries.push_back(Value("20 C.", 100, 100));
  log.entries.back().shortened = true;
  const std::string lines = log.Lines();
  std::vector<GuiTextEntry> back;
  size_t at = 0;
  while (at < lines.size()) {
    // Each entry must end in a newline, the last one too: the next search starts at end + 1.
    const size_t end = lines.find('\n', at);
    GuiTextEntry e;
    // As a trace log carries it: its source and line first.
    ASSERT_TRUE(ParseGuiTextLine(("appguimanag  212: " + lines.substr(at, end - at)).c_str(), &e));
    back.push_back(e);
    at = end + 1;
  }
  ASSERT_EQ(back.size(), 3u);
  EXPECT_FALSE(back[0].value);
  EXPECT_TRUE(back[2].value);
  EXPECT_TRUE(back[2].shortened);
  EXPECT_EQ(back[0].text, "Wheel B");  // a tab cannot split the line
  EXPECT_EQ(back[0].page, "PAGE");
  EXPECT_TRUE(back[0].hasBox);
  EXPECT_EQ(back[0].boxRight, 300);
  EXPECT_FALSE(back[0].shortened);
  EXPECT_EQ(back[1].x, -3);
  EXPECT_FALSE(back[1].hasBox);
  EXPECT_TRUE(back[1].shortened);
  EXPECT_EQ(back[1].page, "");
  GuiTextEntry e;
  // This tag only begins like that of an entry and must not be read as one. The line after it has
  // three numbers where a place and size need four.
  EXPECT_FALSE(ParseGuiTextLine("guitexts\t3\tMAIN\t4", &e));
  EXPECT_FALSE(ParseGuiTextLine("guitext\tP\tG\t1 2 3\t-\t-\tx", &e));
  EXPECT_FALSE(ParseGuiTextLine("guitext\tP\tG\t1 2 3 4\t-\tcut\tx", &e));
}

TEST(GuiTextLog, CheckerNamesOverlapsEdgesBoxesAndBareCuts) {
  // The numbers sit close to the limits. "A" ends at 50 and 26, so "B" at 49, 25 shares one unit
  // and passes, while "Team" at 30 lies 20 units into "Name" and is an overlap. "10" ends at 25 +
  // 24 = 49, exactly where the name starts, and counts as run together; a start at 55 leaves 6
  // units and passes.
  const struct {
    const char *what;
    std::vector<GuiTextEntry> entries;
    std::vector<const char *> faults;  // the start of each fault, in order
  } cases[] = {
      {"rows one under the other", {Text("A", 10, 10, 40, 16), Text("B", 10, 26, 40, 16)}, {}},
      {"a unit of rounding", {Text("A", 10, 10, 40, 16), Text("B", 49, 25, 40, 16)}, {}},
      {"two columns at one place", {Text("Name", 10, 10, 40, 16), Text("Team", 30, 12, 40, 16)}, {"overlap"}},
      {"one text drawn twice", {Text("A", 10, 10, 40, 16), Text("A", 10, 10, 40, 16)}, {}},
      {"past the top", {Text("30 s", 10, -8, 40, 16)}, {"cut by the screen's edge"}},
      {"past the right", {Text("Team", 780, 10, 40, 16)}, {"cut by the screen's edge"}},
      {"inside its box", {Boxed("A", 10, 10, 40, 16, 10, 10, 50, 26)}, {}},
      {"wider than its box", {Boxed("Accelerate", 10, 10, 100, 16, 10, 10, 50, 26)}, {"outside its box"}},
      {"shortened bare", {Text("Alder Ra", 10, 10, 100, 16)}, {"cut short without an ellipsis"}},
      {"a name shortened with an ellipsis", {Text("Alder...", 10, 10, 100, 16)}, {}},
      {"a time shortened with an ellipsis", {Text("0:02:...", 10, 10, 100, 16)}, {"a value cut short"}},
      {"a number run into a name", {Text("10", 25, 408, 24, 22), Text("Nora Falk", 49, 408, 91, 22)}, {"run together"}},
      {"a number apart from a name", {Text("10", 25, 408, 24, 22), Text("Nora Falk", 55, 408, 91, 22)}, {}},
      // Values: a weather word alone, then with its name before it or over it; a number that
      // names itself; list cells under a heading of their list or without one.
      {"a value alone", {Value("Dry", 540, 320)}, {"a value without a name"}},
      {"a value after its name", {Text("Weather:", 400, 320, 100, 16), Value("Dry", 540, 320)}, {}},
      {"a value under its name", {Text("Weather", 540, 300, 60, 16), Value("Dry", 540, 318)}, {}},
      {"a name after the value", {Value("Dry", 540, 320), Text("Weather", 600, 320, 60, 16)}, {"a value without a name"}},
      {"a value naming itself", {Value("10 laps", 280, 26)}, {}},
      {"a value after its label in one text", {Value("setup: GT", 20, 434)}, {}},
      {"a label and no value", {Value("setup:  ", 20, 434)}, {"a value without a name"}},
      {"a message", {Value("No Games Available", 40, 380)}, {}},
      {"a state with its own ellipsis", {Value("Searching...", 40, 380)}, {}},
      {"a temperature alone", {Value("20 C.", 540, 410)}, {"a value without a name"}},
      {"list cells under a heading",
       {Value("Pos", 20, 100, "L"), Value("Time", 100, 100, "L"), Value("1", 20, 120, "L"), Value("2:45.708", 100, 120, "L"),
        Value("Ann", 40, 120, "L")},
       {}},
      {"list values after their labels",
       {Value("WEIGHT:", 20, 120, "L"), Value("700 kg", 200, 120, "L"), Value("ENGINE:", 20, 140, "L"),
        Value("2.4 litre V8", 200, 140, "L")},
       {}},
      {"list cells without a heading",
       {Value("1", 20, 120, "L"), Value("Ann", 40, 120, "L"), Value("2", 20, 140, "L")},
       {"a value without a name", "a value without a name"}},
      {"empty texts take no place", {Text("", 10, 10, 0, 0), Text("B", 10, 10, 40, 16)}, {}},
  };
  // Taken by copy because the loop marks entries and the table is const. The mark goes to plain
  // texts holding " Ra" or an ellipsis; "Searching..." is a value entry and stays unmarked, so its
  // dots count as its own.
  for (auto c : cases) {
    for (GuiTextEntry &e : c.entries)
      if (!e.value && (e.text.find(" Ra") != std::string::npos || e.text.find("...") != std::string::npos))
        e.shortened = true;
    const std::vector<std::string> got = CheckGuiTexts(c.entries);
    ASSERT_EQ(got.size(), c.faults.size()) << c.what << ": " << (got.empty() ? "" : got[0]);
    // rfind() from position 0 can match only at the start, so this tests the beginning of the
    // fault and leaves its details free.
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i].rfind(c.faults[i], 0), 0u) << c.what << ": " << got[i];
  }
}

TEST(GuiTextLog, WatchWritesAListingOnceItStandsStill) {
  GuiTextWatch w;
  int written = 0;
  // The runs are one "a", five "b", three "c" and three "b". A single frame is too short to
  // settle, and the longer first run of "b" still counts once.
  const char *frames[] = {"a", "b", "b", "b", "b", "b", "c", "c", "c", "b", "b", "b"};
  for (const char *f : frames) written += w.Settled(f) ? 1 : 0;
  // "b" once settled, "c" once settled, "b" again after "c".
  EXPECT_EQ(written, 3);
}

}  // namespace

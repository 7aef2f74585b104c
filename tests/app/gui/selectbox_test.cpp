// The select box: rows, the row cap, selection, presses on rows and the scroll column, column
// layout texts, logo and plain rows, sorting, wrapped text and the thumb.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/selectboxgizmo.h"
#include "tests/app/gui/gizmo_fixture.h"

using namespace ktrn;

namespace {

// Records each selection report as "text|data", so a test can check how often and with what the
// box reports. Both strings must be non-null, also for rows added with null data, because they are
// joined into a std::string.
class Reporting : public SelectBoxGizmo {
public:
  std::vector<std::string> reports;
  void OnRowSelected(const char *text, const char *, const char *, const char *data) override {
    reports.push_back(std::string(text) + "|" + data);
  }
};

class Select : public guitest::GizmoPageTest {
protected:
  // A box at (100, 100), 300 x 160 (ten rows of 16), the scroll column right of x 380.
  Reporting *Box() {
    Reporting *b = Place(new Reporting, 100, 100, 300, 160);
    b->AddAnchor(280, 20);   // the scroll column's arrows end at y 120 and begin at y 240
    b->AddAnchor(300, 140);
    b->UpdateLayout();
    return b;
  }
  // Copies the texts in row order, so the result can still be compared after rows are removed or
  // sorted.
  static std::vector<std::string> Rows(SelectBoxGizmo *b) {
    std::vector<std::string> out;
    for (int i = 0; i < b->RowCount(); i++) out.push_back(b->GetRowText(i));
    return out;
  }
};

TEST_F(Select, RowsCapAndSelection) {
  Build();
  Reporting *b = Box();
  EXPECT_EQ(b->AddRow(nullptr, nullptr, nullptr, nullptr, false), -1);
  b->maxRows = 3;
  for (const char *t : {"a\t1", "b\t2", "c\t3", "d\t4"}) b->AddRow(t, nullptr, nullptr, "data", false);
  EXPECT_EQ(Rows(b), (std::vector<std::string>{"b\t2", "c\t3", "d\t4"})) << "the oldest row goes";
  // In a full list the new front row is itself the first to be dropped, so the rows stay as they
  // were.
  b->AddRow("front", nullptr, nullptr, nullptr, true);
  EXPECT_EQ(Rows(b), (std::vector<std::string>{"b\t2", "c\t3", "d\t4"})) << "the cap drops from the front";
  // A cap of -1 means no limit; the front row now stays.
  b->maxRows = -1;
  b->AddRow("front", nullptr, nullptr, nullptr, true);
  b->RemoveRowByText("d\t4");
  // Drops reports from the calls above, so that the check below sees just the one from
  // SelectRow(2).
  b->reports.clear();
  // SelectRow counts from 1, while GetSelectedIndex and GetRowText count from 0. With three rows,
  // 0 and 4 are refused and 2 picks "b".
  EXPECT_EQ(b->SelectRow(0, false), -1);
  EXPECT_EQ(b->GetSelectedIndex(), -1);
  EXPECT_EQ(b->SelectRow(4, false), -1);
  EXPECT_EQ(b->SelectRow(2, false), 0);
  EXPECT_STREQ(b->GetSelectedText(), "b\t2");
  EXPECT_STREQ(b->GetSelectedData(), "data");
  // Columns are the tab-separated parts of the text, counted from 0; a column the row lacks gives
  // null.
  EXPECT_STREQ(b->GetSelectedColumnText(1), "2");
  EXPECT_EQ(b->GetSelectedColumnText(2), nullptr);
  EXPECT_EQ(b->reports, (std::vector<std::string>{"b\t2|data"}));
  EXPECT_EQ(b->SelectRowByText("C\t3", false), 0) << "without regard to case";
  EXPECT_EQ(b->SelectRowByText("zz", false), -1);
  int index = -1;
  EXPECT_TRUE(b->FindRowByKey("c", &index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(b->FindRowByKey("fro", &index)) << "a key is followed by a tab";
  // The row keeps its place and only its text changes.
  b->ReplaceRowTextByKey("b", "b\tnew");
  EXPECT_STREQ(b->GetRowText(1), "b\tnew");
  EXPECT_EQ(b->RemoveRowByKey("b"), 0);
  EXPECT_EQ(Rows(b), (std::vector<std::string>{"front", "c\t3"}));
  EXPECT_EQ(b->GetSelectedIndex(), 0) << "the first row is selected after a removal";
  EXPECT_EQ(b->RemoveRowByText("FRONT"), 0);
  EXPECT_EQ(b->RemoveRowByKey(nullptr), -1);
  // One row is left, so 5 is out of range: the text is null, the font an empty string, and setting
  // a font fails.
  EXPECT_EQ(b->GetRowText(5), nullptr);
  EXPECT_STREQ(b->GetRowFont(5), "");
  EXPECT_FALSE(b->SetRowFont(5, "x"));
  b->ClearRows();
  EXPECT_EQ(b->RowCount(), 0);
  EXPECT_EQ(b->GetSelectedIndex(), -1);
}

TEST_F(Select, PressesOnRowsAndScrollColumn) {
  Build();
  Reporting *b = Box();
  for (int i = 0; i < 25; i++) b->AddRow(("row" + std::to_string(i)).c_str(), nullptr, nullptr, nullptr, false);
  b->UpdateLayout();
  EXPECT_EQ(b->rowHeight, 16);
  EXPECT_EQ(b->visibleRows, 10);
  // 25 rows with ten visible: the first visible row can be at most 25 - 10 = 15.
  EXPECT_EQ(b->maxFirstRow, 15);
  // The top edge itself belongs to no row. One unit lower is row 0, and y 259 gives (259 - 100) /
  // 16 = 9.
  Mouse(200, 100);  // the top edge
  b->OnPress();
  EXPECT_EQ(b->GetSelectedIndex(), -1);
  EXPECT_TRUE(b->reports.empty());
  Mouse(200, 101);
  b->OnPress();
  EXPECT_EQ(b->GetSelectedIndex(), 0);
  Mouse(200, 259);
  b->OnPress();
  EXPECT_EQ(b->GetSelectedIndex(), 9) << "the last visible row";
  // Arrows, with hold scrolling after 0.25 s.
  Mouse(390, 250);
  b->OnPress();
  EXPECT_TRUE(b->downPressed);
  EXPECT_EQ(b->state, 2);
  EXPECT_EQ(b->firstVisibleRow, 1);
  // The held time is set by hand, so the delay can be tested without waiting. The press itself
  // already scrolled one row; past 0.25 s each OnHeld call adds another.
  manager->heldTime = 0.2f;
  b->OnHeld();
  EXPECT_EQ(b->firstVisibleRow, 1);
  manager->heldTime = 0.3f;
  b->OnHeld();
  b->OnHeld();
  EXPECT_EQ(b->firstVisibleRow, 3);
  b->OnRelease();
  EXPECT_EQ(b->state, 0);
  Mouse(390, 110);
  b->OnPress();
  EXPECT_EQ(b->firstVisibleRow, 2);
  b->OnRelease();
  b->OnWheelDown();
  EXPECT_EQ(b->firstVisibleRow, 3);
  b->OnWheelUp();
  // The wheel left row 2 on top, so a page of ten gives 12. The next page stops at 15, and one
  // page up gives 5.
  b->PageDown();
  EXPECT_EQ(b->firstVisibleRow, 12);
  b->PageDown();
  EXPECT_EQ(b->firstVisibleRow, 15);
  b->PageUp();
  EXPECT_EQ(b->firstVisibleRow, 5);
  // Selecting a row out of sight scrolls to it.
  b->SelectRow(20, true);
  EXPECT_EQ(b->firstVisibleRow, 15);
  b->selectable = false;
  Mouse(200, 150);
  EXPECT_EQ(b->OnPress(), -1);
}

TEST_F(Select, ThumbDragged) {
  Build();
  ASSERT_TRUE(guitest::WritePicture("THUMB.TGA", 20, 20));
  AnimFrame *frames[5] = {};
  for (int i = 0; i < 5; i++) {
    // The frames are linked by hand, so frameCount has to be set to match the chain. The one with
    // a picture is index 3, which the box uses as its thumb.
    frames[i] = new AnimFrame;
    frames[i]->right = 20;
    frames[i]->bottom = 20;
  }
  frames[3]->surface = manager->LoadSurface("THUMB.TGA", false, true, true, 0, 0, 0, 0);
  for (int i = 4; i > 0; i--) frames[i - 1]->next = frames[i];
  set->frames = frames[0];
  set->frameCount = 5;
  // Made after the frames are in the set, so that the layout can take the thumb's height from its
  // picture.
  Reporting *b = Box();
  for (int i = 0; i < 25; i++) b->AddRow(("row" + std::to_string(i)).c_str(), nullptr, nullptr, nullptr, false);
  b->UpdateLayout();
  EXPECT_EQ(b->thumbHeight, 20);
  // The arrows leave y 120 to 240, and the thumb takes 20 of those 120 units.
  EXPECT_EQ(b->trackLength, 100);
  Mouse(390, 130);  // on the thumb at the top of the track
  b->OnPress();
  EXPECT_TRUE(b->thumbDragged);
  // 170 units below the press, more than the track has, so the thumb stops at 100.
  Mouse(390, 300);
  b->OnHeld();
  EXPECT_EQ(b->thumbPos, 100);
  EXPECT_EQ(b->firstVisibleRow, 15) << "the end of the track shows the last rows";
  b->OnRelease();
  // The thumb now covers y 220 to 240. This press is above it and moves one page of ten: 15 - 10 =
  // 5.
  Mouse(390, 150);
  b->OnPress();
  EXPECT_EQ(b->firstVisibleRow, 5) << "above the thumb pages up";
  log.Clear();
  int t, bt, l, r;
  b->DrawContent(t, bt, l, r);
  EXPECT_FALSE(Lines("quad").empty()) << "the thumb";
}

TEST_F(Select, ColumnsSortingAndWrapping) {
  Build();
  int offsets[SELECT_COLUMNS], aligns[SELECT_COLUMNS], gaps[SELECT_COLUMNS];
  // Each column is an offset, an optional letter for the alignment and an optional gap. R parses
  // to 3 and C to 2.
  ASSERT_EQ(SelectBoxRow::ParseColumns("0 200R10 300C", offsets, aligns, gaps), 3);
  EXPECT_EQ(offsets[1], 200);
  EXPECT_EQ(aligns[1], 3);
  EXPECT_EQ(gaps[1], 10);
  EXPECT_EQ(aligns[2], 2);
  Reporting *b = Place(new Reporting, 0, 100, 600, 160);
  b->AddRow("ab\tcd\tef", "0 200R10 300C", nullptr, nullptr, false);
  b->AddRow("\t\tgh", "0 100", nullptr, nullptr, false);  // empty columns are skipped
  log.Clear();
  int t, bt, l, r;
  b->DrawContent(t, bt, l, r);
  // Rows run from left + 5 to right - 5: 5..595. The second column ends 10 before 305 and is
  // right-aligned; the third is centred between 305 and 595.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"5 100 ab", "275 100 cd", "440 100 ef", "5 116 gh"}));

  b->ClearRows();
  for (const char *t2 : {"x\t10", "y\t9", "z\t100", "w\t9"}) b->AddRow(t2, nullptr, nullptr, nullptr, false);
  b->SelectRow(2, false);  // "y"
  b->reports.clear();
  // Equal keys keep their order in the descending sorts too: "y" stays ahead of "w". As text, "10"
  // comes before "100" and both before "9", since characters are compared, not values.
  const struct {
    int type;
    std::vector<std::string> order;
  } sorts[] = {
      {0, {"y\t9", "w\t9", "x\t10", "z\t100"}},  // numbers up, equal keys kept in order
      {1, {"z\t100", "x\t10", "y\t9", "w\t9"}},
      {2, {"x\t10", "z\t100", "y\t9", "w\t9"}},  // text
      {3, {"y\t9", "w\t9", "z\t100", "x\t10"}},
  };
  for (const auto &s : sorts) {
    b->SortRows(s.type, 1);
    EXPECT_EQ(Rows(b), s.order) << s.type;
    EXPECT_STREQ(b->GetSelectedText(), "y\t9") << "the selection follows its row";
  }
  // Each sort reports the selection once, even where the selected row stays in place.
  EXPECT_EQ(b->reports.size(), 4u);
  const std::vector<std::string> before = Rows(b);
  b->SortRows(7, 1);
  EXPECT_EQ(Rows(b), before) << "an unknown type keeps the order";
  // Text orders ignore case; a row without the column never moves ahead of the candidate, and
  // as the first candidate it counts as an empty key (number 0).
  const struct {
    // With "r" first, its key counts as 0: -1 is smaller and goes ahead, but 5 is not, which gives
    // s, r, q. With "q" first, "r" cannot overtake it and ends last. Column -1 compares the full
    // text, tabs included.
    std::vector<const char *> rows;
    int type, column;
    std::vector<std::string> order;
  } edges[] = {
      {{"x\tb", "x\tB", "x\ta", "x\tC"}, 2, 1, {"x\ta", "x\tb", "x\tB", "x\tC"}},
      {{"x\tb", "x\tB", "x\ta", "x\tC"}, 3, 1, {"x\tC", "x\tb", "x\tB", "x\ta"}},
      {{"q\t5", "r", "s\t-1"}, 0, 1, {"s\t-1", "q\t5", "r"}},
      {{"r", "q\t5", "s\t-1"}, 0, 1, {"s\t-1", "r", "q\t5"}},
      {{"r", "q\t5", "s\t-1"}, 1, 1, {"q\t5", "r", "s\t-1"}},
      {{"b\t1", "A\t2", "a\t0"}, 2, -1, {"a\t0", "A\t2", "b\t1"}},  // the whole row
  };
  for (const auto &e : edges) {
    b->ClearRows();
    for (const char *row : e.rows) b->AddRow(row, nullptr, nullptr, nullptr, false);
    b->SortRows(e.type, e.column);
    EXPECT_EQ(Rows(b), e.order) << e.type << " " << e.rows[0];
  }
  b->ClearRows();
  b->SortRows(0, 0);
  EXPECT_EQ(b->GetSelectedIndex(), -1);

  // Wrapped text: rows of at most 20 characters (200 units) cut at blanks.
  Reporting *w = Place(new Reporting, 0, 300, 400, 160);
  w->AddAnchor(210, 0);
  EXPECT_EQ(w->AddWrappedText(nullptr, nullptr), -1);
  // The first two rows hold 19 characters, and the blank at each cut is dropped. "dog" stands
  // alone because the next word does not fit behind it. That word has 31 characters, so it is cut
  // hard after 20.
  w->AddWrappedText("the quick brown fox jumps over the lazy dog andaverylongwordwithoutanyblank", nullptr);
  EXPECT_EQ(Rows(w), (std::vector<std::string>{"the quick brown fox", "jumps over the lazy", "dog",
                                                "andaverylongwordwith", "outanyblank"}));
}

TEST_F(Select, LogoAndPlainRows) {
  Build();
  Reporting *b = Place(new Reporting, 100, 100, 300, 160);
  b->AddRow("<LOGO>flag.tga", nullptr, nullptr, nullptr, false);
  b->AddRow("x<LOGO>a.tga<LOGO_CENTER>c.tga<LOGO_RIGHT>r.tga", nullptr, nullptr, nullptr, false);
  b->AddRow("<LOGO_CENTER>../secret", nullptr, nullptr, nullptr, false);
  b->AddPlainRow("<LOGO>chat", nullptr, nullptr, nullptr, false);
  std::string name;
  // The result gives the place of the logo: 0 for LOGO, 1 for LOGO_RIGHT, 2 for LOGO_CENTER and -1
  // for none. The name is the text behind the tag that was chosen.
  EXPECT_EQ(b->GetRow(0)->LogoTag(&name), 0);
  EXPECT_EQ(name, "flag.tga");
  EXPECT_EQ(b->GetRow(1)->LogoTag(&name), 1) << "LOGO_RIGHT wins";
  EXPECT_EQ(name, "r.tga");
  EXPECT_EQ(b->GetRow(2)->LogoTag(&name), 2);
  EXPECT_EQ(b->GetRow(3)->LogoTag(&name), -1) << "a plain row is text";
  // The list-asset archive is missing: logo rows draw nothing, a path never loads, the plain
  // row shows its text.
  log.Clear();
  int t, bt, l, r;
  b->DrawContent(t, bt, l, r);
  // The plain row is the fourth, so its y is 100 + 3 * 16 = 148: rows whose logo is not drawn
  // still take up their height.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"105 148 <LOGO>chat"}));
  EXPECT_EQ(manager->FindSurface("../secret"), nullptr);
  char path[20];
  EXPECT_STREQ(b->GetAssetArchivePath(path, sizeof path), "ListAssets.ZEK");
  // A short buffer gets a cut text with its terminator: four characters in five bytes.
  EXPECT_STREQ(b->GetAssetArchivePath(path, 5), "List");
}

}  // namespace

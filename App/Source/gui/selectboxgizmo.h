// The list box of the menus. Each row is a child gizmo whose text holds tab-separated columns
// laid out by a column layout text ("0 200R10 300C": offsets from the left, an alignment
// letter and the gap before the next column); a row may instead show a picture named after a
// "<LOGO>", "<LOGO_RIGHT>" or "<LOGO_CENTER>" tag, loaded from the list-asset archive. Rows
// made from other players' text are plain: their tags are text. The box scrolls by wheel,
// arrow areas, paging and a draggable thumb, selects rows, sorts them by a column and can cap
// their count. A heading row may name the columns above the rows.
#pragma once
#include <cstdint>
#include <string>

#include "gui/gizmo.h"

namespace ktrn {

struct GuiSurface;

enum { SELECT_COLUMNS = 15, SELECT_ROW_TEXT = 255, SELECT_SPEC = 63 };

class SelectBoxRow : public Gizmo {
public:
  bool translate = true;
  std::string font, font2, data;
  int8_t columnFonts[4] = {-1, -1, -1, -1};
  bool plain = false;  // logo tags are text

  SelectBoxRow() = default;
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  // A row changes only through its list, which draws it: whether the list rests is its own
  // kind's say (a list of restful kind on a still page lets the menus rest).
  bool Still() override { return true; }
  /* 33 */ int OnPress() override { return 0; }
  /* 34 */ int OnRelease() override { return 0; }
  /* 35 */ int OnHeld() override { return 0; }
  /* 36 */ int OnPressed() override { return 0; }
  /* 37 */ int OnReleased() override { return 0; }
  /* 38 */ int Refresh() override { return 0; }
  /* 39 */ int Tick() override { return 0; }

  // A column of the layout text: offset from the left, alignment (1 left, 2 centre, 3 right)
  // and the gap kept before the next column. The entry count.
  static int ParseColumns(const char *spec, int offsets[SELECT_COLUMNS], int aligns[SELECT_COLUMNS],
                          int gaps[SELECT_COLUMNS]);
  // The logo tag (0 "<LOGO>", 1 "<LOGO_RIGHT>", 2 "<LOGO_CENTER>") and the picture name after
  // it; -1 for a plain row or a text without a tag.
  int LogoTag(std::string *name) const;
};

class SelectBoxGizmo : public Gizmo {
public:
  bool selectable = true;
  char columnText[256] = {};
  bool rowTranslate = true;
  GuiSurface *logoSurface = nullptr;
  int32_t rowsTop = 0;
  int32_t rowCharEstimate = 0;
  int32_t rowSpacing = 0;
  int32_t textMargin = 5;
  bool upPressed = false, downPressed = false, thumbDragged = false;
  float holdTime = 0.0f;
  int32_t firstVisibleRow = 0, thumbPos = 0, trackLength = 0;
  int32_t rowHeight = 0, thumbHeight = 0;
  int32_t maxFirstRow = 0, visibleRows = 0;
  int32_t selectedRow = -1;
  int32_t rowsAreaHeight = 0;
  int32_t maxRows = -1;
  // Column names (tab-separated, one per column of the layout text), drawn in the fourth font
  // above the rows, which move down one row to make room; empty: no heading.
  std::string heading;

  SelectBoxGizmo() = default;
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  /* 25 */ int OnWheelUp() override {
    ScrollUp();
    return 0;
  }
  /* 26 */ int OnWheelDown() override {
    ScrollDown();
    return 0;
  }
  /* 33 */ int OnPress() override;
  /* 34 */ int OnRelease() override;
  /* 35 */ int OnHeld() override;
  /* 36 */ int OnPressed() override { return 0; }
  /* 37 */ int OnReleased() override { return 0; }
  /* 38 */ int Refresh() override {
    UpdateLayout();
    return 0;
  }
  /* 39 */ int Tick() override { return 0; }
  /* 40 */ virtual int DrawRows(int &top, int &bottom, int &left, int &right);
  /* 41 */ virtual int DrawList(int &top, int &bottom, int &left, int &right);
  /* 42 */ virtual int DrawScrolledLogos(int &top, int &bottom, int &left, int &right);
  /* 43 */ virtual void OnRowSelected(const char *text, const char *columnSpec, const char *font, const char *data) {
    (void)text, (void)columnSpec, (void)font, (void)data;
  }
  /* 44 */ virtual void OnRowAdded(const char *text) { (void)text; }
  /* 45 */ virtual const char *GetAssetArchivePath(char *buffer, int size);

  int AddRow(const char *text, const char *columnSpec, const char *font, const char *data, bool atFront,
             const char *font2 = nullptr, int f0 = -1, int f1 = -1, int f2 = -1, int f3 = -1);
  // The same for text from outside (chat, lobby names, file details): never read as markup.
  int AddPlainRow(const char *text, const char *columnSpec, const char *font, const char *data, bool atFront,
                  const char *font2 = nullptr, int f0 = -1, int f1 = -1, int f2 = -1, int f3 = -1);
  // plain: the rows are made as AddPlainRow makes them (text from outside).
  int AddWrappedText(const char *text, const char *font, bool plain = false);
  void ClearRows();
  void TrimRows();
  int RemoveRowByText(const char *text);
  int RemoveRowByKey(const char *key);
  void ReplaceRowTextByKey(const char *key, const char *text);
  int RowCount() const { return childCount; }
  SelectBoxRow *GetRow(int n) const;
  const char *GetRowText(int n) const;
  const char *GetRowFont(int n) const;
  bool SetRowFont(int n, const char *name);
  bool FindRowByText(const char *text, int *index) const;
  bool FindRowByKey(const char *key, int *index) const;
  // n counts from 1.
  int SelectRow(int n, bool scrollIntoView);
  int SelectRowByText(const char *text, bool scrollIntoView);
  int GetSelectedIndex() const { return selectedRow; }
  const char *GetSelectedText() const;
  const char *GetSelectedData() const;
  const char *GetSelectedColumnText(int column);
  void SortRows(int type, int column);
  void ScrollUp();
  void ScrollDown();
  void PageUp();
  void PageDown();
  int RowAtY(int y) const;
  void UpdateLayout();
  // Sets the heading; the rows' layout follows at once.
  void SetHeading(const std::string &names);
  void ThumbFromRows();
  void RowsFromThumb();

private:
  void ReportRow(int index);
  // A picture name usable as a logo: a bare file title.
  static bool IsBareTitle(const std::string &name);
  GuiSurface *LoadLogo(const std::string &name, int cutTop, int cutBottom);
  int LogoX(int tag, int width) const;
};

// The tab-separated piece (empty pieces skipped) of a text into out; false without it.
bool SelectColumnText(const char *text, int column, char *out, int size);

}  // namespace ktrn

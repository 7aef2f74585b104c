// A hierarchical navigation bar: a tree of tabs, each naming the page it shows, drawn as rows
// of labelled boxes (the selected tab's siblings, its ancestors' siblings and its children).
// The tree and the look come from the gizmo's CUSTOMDATA block, which it can write back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gui/gizmo.h"
#include "gui/screenbox.h"

namespace ktrn {

struct TabNode {
  std::string name;
  std::string page;
  std::string autoSelectChild;
  TabNode *parent = nullptr;
  std::vector<TabNode *> children;  // owned
  bool unselected = true;
  ScreenTextBox box;
  int x = 0, y = 0;  // the box's top-left in menu units, from the layout

  TabNode() = default;
  ~TabNode();
  TabNode(const TabNode &) = delete;
  TabNode &operator=(const TabNode &) = delete;
};

class TabNavBarGizmo : public Gizmo {
public:
  TabNode *root = nullptr;
  std::vector<std::vector<TabNode *> *> rows;  // not owned; each list once
  std::string texture;
  int32_t tabWidth = 100, tabHeight = 40, tabSpaceHorizontal = 5, tabSpaceVertical = 5;
  uint32_t colourNotSelected = 0x80000000, colourSelected = 0x80FFFF00, colourRollover = 0x80000000;
  float rolloverPulseTime = 0.75f;
  float tabFontScale = 1.0f;
  uint32_t fontColourNotSelected = 0xFFFFFFFF, fontColourSelected = 0xFFFFFFFF, fontColourRollover = 0xFFFFFFFF;

  TabNavBarGizmo() = default;
  /*  0 */ ~TabNavBarGizmo() override;
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  /*  7 */ bool ReadCustomData(MenuReader *reader) override;
  /*  8 */ bool WriteInfo(MenuWriter *writer, int indent) override;
  /* 23 */ void OnPageShow() override;
  /* 31 */ void OnLoaded() override;
  /* 33 */ int OnPress() override;
  /* 34 */ int OnRelease() override { return 0; }
  /* 35 */ int OnHeld() override { return 0; }
  /* 36 */ int OnPressed() override { return 0; }
  /* 37 */ int OnReleased() override { return 0; }
  /* 38 */ int Refresh() override { return 0; }
  /* 39 */ int Tick() override { return 0; }

  TabNode *ReadTab(MenuReader *reader, const char *tabName);
  int Select(TabNode *tab, bool selectParents, bool autoSelect, bool showPage);
  static TabNode *FindTabByPage(TabNode *tab, const char *pageName);
  TabNode *TabAt(const std::vector<TabNode *> *row, int x, int y) const;
  // The first row start for a tab's children laid out at x (centred or not).
  int RowStart(int x, int count, bool centred) const;
  void LayoutChildren(TabNode *tab, int x, int y, bool centred);
  void ShowRow(std::vector<TabNode *> *row);
  // The tab of the selected path deepest in the tree, null without one.
  TabNode *GetSelectedTab() const;
  void DeleteTree();

private:
  void WriteTab(MenuWriter *writer, const TabNode *tab, int indent) const;
};

}  // namespace ktrn

/*
 * Builds a tree of tabs from a text block, lays it out as rows of boxes and turns presses into
 * page changes. ReadCustomData creates the tree, and OnLoaded must follow it, because drawing and
 * hit tests use the boxes made by the layout. The root is a container that is not drawn itself;
 * its children form the first row. The list of visible rows holds pointers to the nodes' own child
 * lists, so it has to be emptied before the tree is deleted. Select keeps the selection marks and
 * the visible rows in step for presses, page shows and the initial choice.
 */
#include "gui/tabnavbargizmo.h"

#include <algorithm>

#include "engine/str.h"
#include "gui/attributeset.h"
#include "gui/guifont.h"
#include "gui/guilayer.h"
#include "gui/guimanager.h"
#include "gui/guirenderer.h"
#include "gui/optionsoscreader.h"
#include "gui/sprite.h"

namespace ktrn {

namespace {

constexpr float kMenuW = (float)MENU_WIDTH, kMenuH = (float)MENU_HEIGHT;

// Components come in alpha, red, green, blue order and each is cut to a byte: {128, 255, 255, 0}
// packs to 0x80FFFF00.
uint32_t Pack(const int v[4]) {
  return ((uint32_t)v[0] & 0xFF) << 24 | ((uint32_t)v[1] & 0xFF) << 16 | ((uint32_t)v[2] & 0xFF) << 8 |
         ((uint32_t)v[3] & 0xFF);
}

void WriteColour(MenuWriter *w, const char *pad, const char *key, uint32_t c) {
  w->Print("  %s%s=(%d, %d, %d, %d)\n", pad, key, (int)(c >> 24), (int)(c >> 16 & 0xFF), (int)(c >> 8 & 0xFF),
           (int)(c & 0xFF));
}

// Reads up to the line that opens a block (which may be the current one); false at the end.
bool OpenBlock(MenuReader *reader) {
  // The brace may share the line with the key that led here; reading on at once would then lose
  // the block's first entry.
  if (reader->LineHas('{')) return true;
  while (reader->ReadLine()) {
    if (reader->LineHas('{')) return true;
    // Anything else before the brace is ignored.
  }
  return false;
}

}  // namespace

// Deletes the whole subtree but does not take the node out of its parent's list, so a single node
// must be unlinked before it is deleted.
TabNode::~TabNode() {
  for (TabNode *c : children) delete c;
}

TabNavBarGizmo::~TabNavBarGizmo() { DeleteTree(); }

void TabNavBarGizmo::DeleteTree() {
  // The rows point into the nodes, so they must go before the nodes do.
  rows.clear();
  delete root;
  root = nullptr;
}

// Reads one tab and, by recursion, its nested tabs; the caller owns the result. A tab without a
// block comes back with just its name.
TabNode *TabNavBarGizmo::ReadTab(MenuReader *reader, const char *tabName) {
  TabNode *tab = new TabNode;
  tab->name = tabName ? tabName : "";
  if (!OpenBlock(reader)) return tab;
  std::string value;
  while (reader->ReadLine() && !reader->LineHas('}')) {
    if (reader->Text("PAGE", value)) {
      tab->page = value;
    } else if (reader->Text("AUTOSELECTCHILD", value)) {
      tab->autoSelectChild = value;
    } else if (reader->Text("TAB", value)) {
      // The nested call stops on the child's closing brace, and the loop then reads a new line, so
      // that brace does not end this tab as well.
      TabNode *child = ReadTab(reader, value.c_str());
      child->parent = tab;
      tab->children.push_back(child);
    } else if (reader->LineHas('{')) {
      // Skipping the block as a whole keeps its closing brace from being taken for the end of this
      // tab.
      reader->SkipBlockFromHere();  // an unknown block inside a tab
    }
  }
  return tab;
}

// Replaces the current tree and sets only the fields the block names; the others keep their
// values. The result is true even without a reader or a block.
bool TabNavBarGizmo::ReadCustomData(MenuReader *reader) {
  DeleteTree();
  if (!reader || !OpenBlock(reader)) return true;
  int colour[4] = {255, 255, 255, 255};  // components a line leaves out keep the previous line's
  std::string value;
  float f = 0.0f;
  int n = 0;
  while (reader->ReadLine() && !reader->LineHas('}')) {
    struct Colour {
      const char *key;
      uint32_t *field;
    } const colours[] = {{"COLORNOTSELECTED_ARGB", &colourNotSelected},
                         {"COLORSELECTED_ARGB", &colourSelected},
                         {"COLORROLLOVER_ARGB", &colourRollover},
                         {"TABFONTCOLORNOTSELECTED", &fontColourNotSelected},
                         {"TABFONTCOLORSELECTED", &fontColourSelected},
                         {"TABFONTCOLORROLLOVER", &fontColourRollover}};
    bool done = false;
    for (const Colour &c : colours)
      if (reader->IsKey(c.key)) {
        reader->keys.GetInts(c.key, &colour[0], &colour[1], &colour[2], &colour[3]);
        *c.field = Pack(colour);
        done = true;
      }
    // A colour line has been used up here and must not be tried against the keys below.
    if (done) continue;
    if (reader->Ints("TABWIDTH", &n)) {
      tabWidth = n;
    } else if (reader->Ints("TABHEIGHT", &n)) {
      tabHeight = n;
    } else if (reader->Ints("TABSPACEHORIZONTAL", &n)) {
      tabSpaceHorizontal = n;
    } else if (reader->Ints("TABSPACEVERTICAL", &n)) {
      tabSpaceVertical = n;
    } else if (reader->Floats("ROLLOVERPULSETIME", &f)) {
      rolloverPulseTime = f;
    } else if (reader->Floats("TABFONTSCALE", &f)) {
      tabFontScale = f;
    } else if (reader->Text("TEXTURE", value)) {
      texture = value;
    } else if (reader->Text("TAB", value)) {
      TabNode *tab = ReadTab(reader, value.c_str());
      if (!root)
        root = tab;
      else
        delete tab;  // only the first Tab of the block counts
    } else if (reader->LineHas('{')) {
      reader->SkipBlockFromHere();
    }
  }
  return true;
}

// Writes a tab before its children, in list order, each level two blanks deeper, so that ReadTab
// can rebuild the same tree. Page is written even when empty, AutoSelectChild only when set.
void TabNavBarGizmo::WriteTab(MenuWriter *w, const TabNode *tab, int indent) const {
  const std::string pad((size_t)(indent > 0 ? indent : 0), ' ');
  const char *s = pad.c_str();
  w->Print("%s%s=\"%s\"\n", s, "Tab", tab->name.c_str());
  w->Print("%s{\n", s);
  w->Print("  %s%s=\"%s\"\n", s, "Page", tab->page.c_str());
  if (!tab->autoSelectChild.empty()) w->Print("  %s%s=\"%s\"\n", s, "AutoSelectChild", tab->autoSelectChild.c_str());
  for (const TabNode *c : tab->children) WriteTab(w, c, indent + 2);
  w->Print("%s}\n", s);
}

// The keys must stay the ones ReadCustomData looks for, apart from case, or the settings are lost
// on the next load.
bool TabNavBarGizmo::WriteInfo(MenuWriter *w, int indent) {
  if (!w) return false;
  const std::string pad((size_t)(indent > 0 ? indent : 0), ' ');
  const char *s = pad.c_str();
  w->Print("%s%s\n", s, "CUSTOMDATA");
  w->Print("%s{\n", s);
  w->Print("  %s%s=%d\n", s, "TabWidth", tabWidth);
  w->Print("  %s%s=%d\n", s, "TabHeight", tabHeight);
  w->Print("  %s%s=%d\n", s, "TabSpaceHorizontal", tabSpaceHorizontal);
  w->Print("  %s%s=%d\n", s, "TabSpaceVertical", tabSpaceVertical);
  WriteColour(w, s, "ColorNotSelected_ARGB", colourNotSelected);
  WriteColour(w, s, "ColorSelected_ARGB", colourSelected);
  WriteColour(w, s, "ColorRollover_ARGB", colourRollover);
  w->Print("  %s%s=%.3f\n", s, "RolloverPulseTime", rolloverPulseTime);
  w->Print("  %s%s=\"%s\"\n", s, "Texture", texture.c_str());
  w->Print("  %s%s=%.3f\n", s, "TabFontScale", tabFontScale);
  WriteColour(w, s, "TabFontColorNotSelected", fontColourNotSelected);
  WriteColour(w, s, "TabFontColorSelected", fontColourSelected);
  WriteColour(w, s, "TabFontColorRollover", fontColourRollover);
  if (root) WriteTab(w, root, indent + 2);
  w->Print("%s}\n", s);
  return true;
}

// Shifts the row by whole cells only, so its boxes stay in line with the columns of the row above.
// With cells of 105, three centred tabs at x 700 start at 700 - 105 = 595 and would end at 910;
// the overflow of 110 moves them 110 / 105 + 1 = 2 cells left, to 385.
int TabNavBarGizmo::RowStart(int x, int count, bool centred) const {
  const int cell = tabSpaceHorizontal + tabWidth;
  // Without this a cell width of zero would divide by zero below.
  if (cell <= 0) return x;
  int start = centred ? x - cell * ((count - 1) / 2) : x;
  if (start + count * cell > MENU_WIDTH) {
    const int overflow = start + count * cell - MENU_WIDTH;
    start -= (overflow / cell + 1) * cell;
  }
  // The left edge is checked last and wins, so a row too long for the menu runs out on the right.
  // The shift is at least one cell, as a gap smaller than a cell divides to 0.
  if (start < left) {
    int k = (left - start) / cell;
    k = std::max(1, std::min(99, k));
    start += k * cell;
  }
  return start;
}

// Places the children one row below y and then recurses, centring each deeper row on its parent.
// Boxes are made for hidden tabs too, so showing a row later needs no new layout.
void TabNavBarGizmo::LayoutChildren(TabNode *tab, int x, int y, bool centred) {
  const int count = (int)tab->children.size();
  if (count == 0) return;
  const int cell = tabSpaceHorizontal + tabWidth;
  const int start = RowStart(x, count, centred);
  const int rowY = y + tabSpaceVertical + tabHeight;
  const char *font = "";
  if (manager)
    if (GuiFont *f = manager->FindFont(GetFont1Name() ? GetFont1Name() : ""))
      if (f->file) font = f->file;
  for (int i = 0; i < count; i++) {
    TabNode *c = tab->children[(size_t)i];
    c->x = start + i * cell;
    c->y = rowY;
    // The box takes its place and size as fractions of the menu: x 200 becomes 200 / 800 = 0.25.
    c->box.CreateWithFont(font, colourNotSelected, texture.c_str(), (float)c->x / kMenuW, (float)c->y / kMenuH, 0,
                          (float)tabWidth / kMenuW, (float)tabHeight / kMenuH, 0, nullptr);
    LayoutChildren(c, c->x, c->y, true);
  }
}

void TabNavBarGizmo::ShowRow(std::vector<TabNode *> *row) {
  // The list's address identifies a row; a row entered twice would also be drawn twice.
  if (row && std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
}

void TabNavBarGizmo::OnLoaded() {
  if (!root) {
    // The layout and the row list below need a root, so a bar without tabs gets one with a single
    // child.
    root = new TabNode;
    root->name = "Root";
    TabNode *empty = new TabNode;
    empty->name = "Empty";
    empty->parent = root;
    root->children.push_back(empty);
  }
  LayoutChildren(root, left, top, false);
  // The gizmo covers every box.
  int maxRight = left, maxBottom = top;
  // The walk takes in the hidden rows as well, so the size does not change when rows open.
  std::vector<const TabNode *> stack(root->children.begin(), root->children.end());
  while (!stack.empty()) {
    const TabNode *t = stack.back();
    stack.pop_back();
    maxRight = std::max(maxRight, t->x + tabWidth);
    maxBottom = std::max(maxBottom, t->y + tabHeight);
    stack.insert(stack.end(), t->children.begin(), t->children.end());
  }
  SetSize(maxRight - left, maxBottom - top);
  ShowRow(&root->children);
  for (TabNode *c : root->children)
    if (c->name == root->autoSelectChild) {
      Select(c, false, true, true);
      break;
    }
}

// Marks the tab as the only selected one among its siblings and shows their row and its children's
// row. With selectParents the same is done up the tree, stopping below the root. The result is
// that of the tab's own page change, or 0 when none is asked for.
int TabNavBarGizmo::Select(TabNode *tab, bool selectParents, bool autoSelect, bool showPage) {
  if (!tab) return 0;
  std::vector<TabNode *> *siblings = tab->parent ? &tab->parent->children : nullptr;
  if (siblings) {
    for (TabNode *s : *siblings) s->unselected = true;
    ShowRow(siblings);
  }
  tab->unselected = false;
  // Ancestors are selected without autoSelect, otherwise their preset child could take the mark
  // from the tab just chosen. Their pages are requested before the tab's own.
  if (tab->parent && tab->parent != root && selectParents) Select(tab->parent, true, false, true);
  bool autoSelected = false;
  if (autoSelect && !tab->autoSelectChild.empty())
    for (TabNode *c : tab->children)
      if (c->name == tab->autoSelectChild) {
        Select(c, false, true, true);
        autoSelected = true;
        break;
      }
  // An automatically selected child has already shown this row as its sibling row.
  if (!autoSelected && !tab->children.empty()) ShowRow(&tab->children);
  if (showPage && !tab->page.empty() && manager) return manager->GoToPage(tab->page.c_str(), false);
  return 0;
}

// Tests a tab before its children and ignores case, so when several tabs name the same page, an
// ancestor is found before its descendants.
TabNode *TabNavBarGizmo::FindTabByPage(TabNode *tab, const char *pageName) {
  if (!tab || !pageName) return nullptr;
  if (!tab->page.empty() && CompareNoCase(tab->page.c_str(), pageName) == 0) return tab;
  for (TabNode *c : tab->children)
    if (TabNode *found = FindTabByPage(c, pageName)) return found;
  return nullptr;
}

TabNode *TabNavBarGizmo::TabAt(const std::vector<TabNode *> *row, int x, int y) const {
  if (!row) return nullptr;
  int sw = 0, sh = 0;
  GuiRenderer::GetScreenSize(&sw, &sh);
  // The boxes report pixels while the mouse is in menu units: on a screen 1600 wide, x 400 becomes
  // 800. Both edges count as inside, so where boxes touch, the earlier tab wins.
  const int px = x * sw / MENU_WIDTH, py = y * sh / MENU_HEIGHT;
  for (TabNode *t : *row) {
    int bx = 0, by = 0, bz = 0, bw = 0, bh = 0;
    t->box.GetPosition(&bx, &by, &bz);
    t->box.GetSize(&bw, &bh);
    if (px >= bx && px <= bx + bw && py >= by && py <= by + bh) return t;
  }
  return nullptr;
}

// Follows the selected child level by level and stops where none is marked, so a mark below an
// unselected tab has no effect.
TabNode *TabNavBarGizmo::GetSelectedTab() const {
  TabNode *t = root, *found = nullptr;
  while (t) {
    TabNode *next = nullptr;
    for (TabNode *c : t->children)
      if (!c->unselected) next = c;
    if (next) found = next;
    t = next;
  }
  return found;
}

int TabNavBarGizmo::OnPress() {
  int x = 0, y = 0;
  if (manager) manager->GetMousePos(&x, &y);
  for (std::vector<TabNode *> *row : rows) {
    TabNode *tab = TabAt(row, x, y);
    if (!tab) continue;
    // Clearing the list invalidates the loop over it, which is why the break below must stay. The
    // tab itself belongs to the tree and remains valid.
    rows.clear();
    // Marks left from an earlier visit would otherwise make GetSelectedTab go deeper than the
    // pressed tab.
    for (TabNode *c : tab->children) c->unselected = true;
    ShowRow(&tab->children);
    Select(tab, true, true, true);
    break;
  }
  return 0;
}

void TabNavBarGizmo::OnPageShow() {
  if (!root || !layer) return;
  GuiPage *current = layer->currentPage;
  if (!current) return;
  // A page that no tab names leaves the rows and the selection as they were.
  if (TabNode *tab = FindTabByPage(root, current->GetName())) {
    rows.clear();
    Select(tab, true, false, false);
  }
}

int TabNavBarGizmo::DrawContent(int &, int &, int &, int &) {
  if (!root) return 0;
  int sw = 0, sh = 0;
  GuiRenderer::GetScreenSize(&sw, &sh);
  int mx = 0, my = 0;
  if (manager) manager->GetMousePos(&mx, &my);
  const int px = mx * sw / MENU_WIDTH, py = my * sh / MENU_HEIGHT;
  for (std::vector<TabNode *> *row : rows)
    for (TabNode *t : *row) {
      int bx = 0, by = 0, bz = 0, bw = 0, bh = 0;
      t->box.GetPosition(&bx, &by, &bz);
      t->box.GetSize(&bw, &bh);
      const bool over = px >= bx && px <= bx + bw && py >= by && py <= by + bh;
      uint32_t box = colourSelected, text = fontColourSelected;
      // Only unselected tabs react to the mouse; a selected one keeps its colours under it.
      if (t->unselected) {
        box = over ? colourRollover : colourNotSelected;
        text = over ? fontColourRollover : fontColourNotSelected;
      }
      t->box.SetColour(box);
      t->box.Draw(nullptr);
      // The font scale follows the screen size, so the text grows along with its box.
      t->box.DrawFittedTextRelative(t->name.c_str(), 0.5f, 1.1f, text, 5, tabFontScale * (float)sw / kMenuW,
                                    tabFontScale * (float)sh / kMenuH, nullptr, false);
    }
  return 0;
}

}  // namespace ktrn

// zektool menu: reads a menu description with the tools' plain GUI manager and prints what it
// made, in creation order.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gui/attributeset.h"
#include "gui/gizmo.h"
#include "gui/guifont.h"
#include "gui/guilayer.h"
#include "gui/guimanager.h"
#include "gui/guisurface.h"
#include "gui/optionsoscreader.h"
#include "gui/tabnavbargizmo.h"
#include "tools/zektool/guiengine.h"
#include "tools/zektool/zektool.h"

namespace {

// Loads a menu through the GUI engine and manager, then walks the reader's list of made items and
// prints a text line or block for each, indenting gizmos by their level. Names pass through one
// quoting helper, so odd characters stay escaped in the output. The engine has to start before the
// manager exists and stop after it is gone, and the closing line with the current layer and page
// is taken before the manager is cleared.
const char *ActionName(int type) {
  switch (type) {
    case ktrn::ACTION_DO_PAGE: return "DO_PAGE";
    case ktrn::ACTION_DO_LAYER: return "DO_LAYER";
    case ktrn::ACTION_DROP_POPUPS: return "DROP_POPUPS";
    case ktrn::ACTION_EXIT_GAME: return "EXIT_GAME";
    case ktrn::ACTION_SIMULATE_CLICK: return "SIMULATECLICK";
    case ktrn::ACTION_DO_LAST_PAGE: return "DO_LAST_PAGE";
    default: return "UNKNOWN";
  }
}

// Null and empty text both come out as "", so a caller that must tell them apart checks for null
// first.
std::string Q(const char *text) {
  std::string q(1, '"');
  q.append(ZekEscaped(text ? text : ""));
  q.push_back('"');
  return q;
}

// One line per tab box in menu units, depth first.
void PrintTabs(ktrn::TabNavBarGizmo *bar, const char *, const std::string &pad) {
  if (!bar->root) return;
  // Children are pushed in reverse so that the first one is popped first. With A holding B and C,
  // followed by D, the stack starts as D, A and the output runs A, B, C, D. The root itself is not
  // printed.
  std::vector<const ktrn::TabNode *> stack(bar->root->children.rbegin(), bar->root->children.rend());
  while (!stack.empty()) {
    const ktrn::TabNode *t = stack.back();
    stack.pop_back();
    printf("%s  tab %s %d %d %d %d\n", pad.c_str(), Q(t->name.c_str()).c_str(), t->x, t->y, bar->tabWidth, bar->tabHeight);
    stack.insert(stack.end(), t->children.rbegin(), t->children.rend());
  }
}

void PrintGizmo(ktrn::Gizmo *g, const std::string &type, int level) {
  const std::string pad((size_t)level * 2, ' ');
  printf("%sgizmo %s %s %d %d %d %d\n", pad.c_str(), Q(g->GetName()).c_str(), type.c_str(), g->top, g->bottom,
         g->left, g->right);
  // anchorXs and anchorYs are parallel: index i in both makes one point, so they must have the
  // same length.
  for (size_t i = 0; i < g->anchorXs.size(); i++) printf("%s  anchor %d %d\n", pad.c_str(), g->anchorXs[i], g->anchorYs[i]);
  // Indexed by action list number, so the order must match the lists in Gizmo::actions and there
  // must be a name for each of the GIZMO_ACTION_LISTS.
  static const char *const kEvents[] = {"CLICK", "RELEASE", "FOCUS", "LOSTFOCUS"};
  for (int list = 0; list < ktrn::GIZMO_ACTION_LISTS; list++)
    for (const ktrn::GizmoAction *a = g->actions[list]; a; a = a->next)
      printf("%s  action %s %s %s\n", pad.c_str(), kEvents[list], ActionName(a->type), Q(a->target.c_str()).c_str());
  for (const std::string &f : g->friendNames) printf("%s  friend %s\n", pad.c_str(), Q(f.c_str()).c_str());
  // The gizmo type's own lines, as it writes them to the information log.
  ktrn::MenuWriter info;
  // The indent equals pad plus two spaces, which lines these up with the anchor, action and friend
  // lines: level 1 gives 4.
  if (g->WriteInfo(&info, level * 2 + 2)) fputs(info.text.c_str(), stdout);
  // The static_cast is unchecked; the type string alone vouches that the object is a
  // TabNavBarGizmo.
  if (type == "GENERIC_TAB_NAVBAR") PrintTabs(static_cast<ktrn::TabNavBarGizmo *>(g), g->GetName(), pad);
}

int Dump(int argc, char **argv) {
  if (argc != 3) return ZekFail("usage: zektool menu dump FILE.mnu");
  GuiToolEngine tool;
  if (!tool.Start(800, 600, false)) {
    tool.Stop();
    return 1;
  }
  int result = 0;
  {
    // The inner block ends the manager's life before tool.Stop() runs.
    ToolMenuManager manager;
    if (!ReadToolMenu(manager, argv[2])) {
      result = 1;
    } else {
      for (const ktrn::MenuItem &item : manager.reader->made) {
        // The kind decides which class item.object is cast to, so a new kind needs a case with the
        // matching type; without one it prints nothing.
        switch (item.kind) {
          case ktrn::MenuItem::FONT: {
            auto *f = static_cast<ktrn::GuiFont *>(item.object);
            printf("font %s %s\n", Q(f->name).c_str(), Q(f->file).c_str());
            break;
          }
          case ktrn::MenuItem::SET: {
            auto *s = static_cast<ktrn::AttributeSet *>(item.object);
            printf("set %s frames %d\n", Q(s->name).c_str(), s->frameCount);
            break;
          }
          case ktrn::MenuItem::LAYER: {
            auto *l = static_cast<ktrn::GuiLayer *>(item.object);
            printf("layer %s %s %d %d %d %d\n", Q(l->GetName()).c_str(), l->type == ktrn::LAYER_MODAL ? "MODAL" : "NORMAL",
                   l->top, l->bottom, l->left, l->right);
            break;
          }
          case ktrn::MenuItem::PAGE: {
            auto *p = static_cast<ktrn::GuiPage *>(item.object);
            printf("page %s %d %d %d %d\n", Q(p->GetName()).c_str(), p->top, p->bottom, p->left, p->right);
            if (p->background) printf("  background %s\n", ZekEscaped(p->background->name).c_str());
            if (!p->pagePointer.empty()) printf("  pointer %s\n", Q(p->pagePointer.c_str()).c_str());
            break;
          }
          case ktrn::MenuItem::GIZMO:
            PrintGizmo(static_cast<ktrn::Gizmo *>(item.object), item.type, item.level);
            break;
        }
      }
      // Read before Clear, while the manager still has its layers and pages. A null name prints as
      // a bare -, which differs from an empty name's "".
      const char *layer = manager.GetTopLayerName(), *page = manager.GetCurrentPageName();
      printf("current %s %s\n", layer ? Q(layer).c_str() : "-", page ? Q(page).c_str() : "-");
    }
    // Runs after a failed read too, so whatever was made before the failure is also cleared.
    manager.Clear();
  }
  tool.Stop();
  // Output is buffered, so a failed write may show only here, and it then replaces the result.
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result;
}

}  // namespace

int VerbMenu(int argc, char **argv) {
  if (argc >= 2 && strcmp(argv[1], "dump") == 0) return Dump(argc, argv);
  return ZekFail("usage: zektool menu dump FILE.mnu");
}

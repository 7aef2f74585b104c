// The menu-description reader: the input is the menu file, read into a plain GUI manager with
// the program's exit function replaced, so a reported error ends the input, not the process.
// Whatever was read must then stand: page pointers resolve, the stack and the history hold
// pages of the manager, and a frame of events, drawing and clearing runs on it.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_common.h"
#include "gui/gizmo.h"
#include "gui/guilayer.h"
#include "gui/guimanager.h"
#include "gui/optionsoscreader.h"
#include "shell/config.h"

namespace {

class FuzzManager : public ktrn::GuiManager {
public:
  void SetName(const char *) override {}
  const char *GetName() override { return "fuzz"; }
  const char *GetMenuFile() override { return "fuzz.mnu"; }
  const char *GetDictionaryFile() override { return "options.dic"; }
  const char *GetAssetArchive() override { return "uiassets.zek"; }
  ktrn::Gizmo *CreateGizmo(const char *) override { return nullptr; }
  ktrn::Gizmo *GetUniqueGizmo(int) override { return nullptr; }
  void OnKeys(int, const uint16_t *, uint8_t) override {}
  void ApplyControlPreset(int) override {}
};

void NoExit(int) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("fuzz.mnu", data, size)) Fuzz_Fail("cannot store the input on disk");
  ktrn::guiExit = NoExit;
  ktrn::guiIntroPending = false;
  ktrn::config.optionsDir.Set("");
  ktrn::config.logDir.Set("");
  FuzzManager *m = new FuzzManager;
  if (m->reader->Read(m, 0, 0) != 0) Fuzz_Fail("the menu file was not read");
  const int pages = m->CountPages();
  for (ktrn::GuiLayer *l : m->layers)
    for (ktrn::GuiPage *p = l->pages; p; p = p->next) {
      if (p->layer != l) Fuzz_Fail("a page outside its layer");
      ktrn::GuiPage *end = p->Resolve();
      if (!end || end->layer == nullptr) Fuzz_Fail("a pointer chain left the pages");
    }
  if (m->historyCount < 0 || m->historyCount > ktrn::GUI_HISTORY) Fuzz_Fail("history count out of range");
  int depth = 0;
  for (ktrn::GuiLayer *l = m->stackTop; l; l = l->stackPrev)
    if (++depth > (int)m->layers.size()) Fuzz_Fail("the draw stack loops");
  (void)pages;
  m->MarkLoaded();
  m->RefreshAll();
  m->frontEndState = 5;
  m->Update();
  m->TickAll();
  m->Clear();
  delete m;
  return 0;
}

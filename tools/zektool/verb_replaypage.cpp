// zektool replaypage: a page of the front end drawn while a replay file is viewed on the replay
// manager's tape, on the OpenGL device or the recording device, for the controls that follow the
// tape (the position slider and its bookmark marks, the status texts).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/scene/drawlog.h"
#include "engine/scene/renderer.h"
#include "engine/scene/surface.h"
#include "gamesetup/plrfile.h"
#include "gui/gizmo.h"
#include "gui/guilayer.h"
#include "gui/guirenderer.h"
#include "gui/optionsoscreader.h"
#include "input/hwinput.h"
#include "input/inputscript.h"
#include "multiplayer/replay.h"
#include "platform/sys_public.h"
#include "presentation/vidman.h"
#include "screens/appguimanager.h"
#include "shell/config.h"
#include "tools/zektool/guiengine.h"
#include "tools/zektool/zektool.h"

namespace {

const char kUsage[] = "usage: zektool replaypage DIR PAGE FILE.Vcr [--frames N] [--draw] [--shot OUT.png]";

// Prints the menu rectangle of every gizmo of the page whose type follows the tape.
void PrintPlaces(ktrn::GuiPage *page) {
  for (ktrn::Gizmo *g = page ? page->ResolveOnce()->gizmos : nullptr; g; g = g->nextSibling)
    printf("gizmo %s rect %d %d %d %d caption \"%s\"\n", ZekEscaped(g->GetName()).c_str(), g->left, g->top, g->right,
           g->bottom, ZekEscaped(g->captions[0].c_str()).c_str());
}

}  // namespace

int VerbReplayPage(int argc, char **argv) {
  if (argc < 4) return ZekFail("%s", kUsage);
  const char *dir = argv[1], *pageName = argv[2], *file = argv[3], *shot = nullptr;
  long frames = 2;
  bool draw = false;
  for (int i = 4; i < argc; i++) {
    bool ok;
    if (strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
      ok = ZekParseWhole(argv[++i], 1, 1000, frames);
    else if (strcmp(argv[i], "--shot") == 0 && i + 1 < argc)
      ok = true, shot = argv[++i];
    else if (strcmp(argv[i], "--draw") == 0)
      ok = true, draw = true;
    else
      ok = false;
    if (!ok) return ZekFail("bad option %s\n%s", argv[i], kUsage);
  }
  if (!Sys_ChangeFolder(dir)) return ZekFail("cannot enter %s", dir);
  Sys_FlushPathCache();
  ktrn::config.SetDefaults();
  ktrn::config.Read();
  ktrn::playerFile.UseConfiguration();
  ktrn::guiIntroPending = false;
  GuiToolEngine tool;
  if (!tool.Start(800, 600, shot != nullptr)) {
    tool.Stop();
    return 1;
  }
  ktrn::InputScript script;
  script.Parse("", 0, "none");
  ktrn::hwInput.UseSource(&script);
  ktrn::vidMan.modeWidth = 800;
  ktrn::vidMan.modeHeight = 600;
  ktrn::frameClocks.frameTime = 0.05f;
  ktrn::frameClocks.gameFrameTime = 0.05f;
  ktrn::hwInput.Enter();
  ktrn::hwInput.Setup();
  ktrn::hwInput.Init();
  ktrn::hwInput.Restart();
  int result = 0;
  ktrn::ReplayTape &tape = ktrn::replay.tape;
  if (!tape.OpenForViewing(file, "replaypage.tmp")) {
    result = ZekFail("cannot view %s", file);
  } else {
    tape.Command(ktrn::TRANSPORT_PAUSED);
    printf("tape %.3f %.3f bookmarks %d\n", (double)tape.GetStartTime(), (double)tape.GetEndTime(),
           tape.GetBookmarkCount());
    ktrn::appGui = new ktrn::AppGuiManager();
    if (ktrn::ReadFrontEndMenu(ktrn::appGui) != 0) {
      result = ZekFail("cannot read the menu %s", ktrn::appGui->GetMenuFile());
    } else if (!ktrn::appGui->FindPage(pageName)) {
      result = ZekFail("no page %s", pageName);
    } else {
      ktrn::appGui->MarkLoaded();
      ktrn::appGui->RefreshAll();
      ktrn::appGui->GoToPage(pageName, false);
      tool.log->Clear();
      for (long k = 0; k < frames; k++) {
        ktrn::frameClocks.realClock = ktrn::frameClocks.gameClock = double(k) * 0.05;
        ktrn::hwInput.Update();
        ktrn::appGui->frontEndState = ktrn::FRONTEND_OUTCOME_BUSY;
        ktrn::appGui->Update();
        // The sample pages have no background picture, over which alone a page draws its
        // gizmos: they are drawn here over the cleared screen.
        ktrn::appGui->Draw(false);
        if (ktrn::GuiPage *page = ktrn::appGui->FindPage(pageName))
          for (ktrn::Gizmo *g = page->ResolveOnce()->gizmos; g; g = g->nextSibling) g->Draw();
        ktrn::GuiRenderer::Present(false);
        if (draw) tool.PrintLog();
        else tool.log->Clear();
      }
      PrintPlaces(ktrn::appGui->FindPage(pageName));
      if (shot && renderer->SaveSurface(screenSurface, 0, 0, 0, 0, shot) != 0) result = ZekFail("cannot save %s", shot);
    }
    ktrn::DeleteAppGui();
  }
  tape.Close(false, nullptr);
  ktrn::hwInput.Post();
  ktrn::hwInput.Exit();
  ktrn::hwInput.UseSource(nullptr);
  tool.Stop();
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result;
}

// zektool frontend: the application's gizmo types as the front end's factory knows them, and the
// front end itself run on a data folder by scripted input, printing what each page did.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/drawlog.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/settings.h"
#include "gui/gizmo.h"
#include "gui/guilayer.h"
#include "gui/optionsoscreader.h"
#include "input/hwinput.h"
#include "input/inputscript.h"
#include "platform/sys_public.h"
#include "presentation/vidman.h"
#include "screens/appguimanager.h"
#include "screens/gizmotypetable.h"
#include "shell/config.h"
#include "tools/zektool/guiengine.h"
#include "tools/zektool/zektool.h"

namespace {

const char *KindName(int kind) {
  switch (kind) {
    case ktrn::GIZMO_TYPE_NEW:
      return "new";
    case ktrn::GIZMO_TYPE_UNIQUE:
      return "unique";
    default:
      return "none";
  }
}

// "A,B" of the entry's arguments, "-" when it takes none.
std::string ArgsText(const ktrn::GizmoTypeEntry &e) {
  std::string s;
  char part[32];
  for (int i = 0; i < e.argCount; i++) {
    snprintf(part, sizeof part, "%s%d", i ? "," : "", e.args[i]);
    s += part;
  }
  if (e.floatArg != 0.0f) {
    snprintf(part, sizeof part, "%s%.1f", s.empty() ? "" : ",", (double)e.floatArg);
    s += part;
  }
  return s.empty() ? "-" : s;
}

int Type(int argc, char **argv) {
  if (argc < 3) return ZekFail("usage: zektool frontend type NAME...");
  for (int i = 2; i < argc; i++) {
    const int index = ktrn::FindGizmoType(argv[i]);
    const std::string name = ZekEscaped(argv[i]);
    if (index < 0) {
      printf("%s unknown\n", name.c_str());
      continue;
    }
    const ktrn::GizmoTypeEntry &e = ktrn::gizmoTypeTable[index];
    printf("%s index %d %s %s args %s built %s\n", name.c_str(), index, KindName(e.kind),
           *e.className ? e.className : "-", ArgsText(e).c_str(), ktrn::IsGizmoTypeBuilt(index) ? "yes" : "no");
  }
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return 0;
}

const char kRunUsage[] =
    "usage: zektool frontend run DIR [--input SCRIPT] [--frame S] [--frames N] [--show ITEM]... [--draw]";

bool ParseSeconds(const char *text, float &out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  out = strtof(text, &end);
  return !*end && out > 0.0f && out <= 60.0f;
}

std::string Quoted(const char *text) {
  std::string q(1, '"');
  q += ZekEscaped(text ? text : "");
  q += '"';
  return q;
}

void ShowItem(const char *item) {
  if (strncmp(item, "gizmo:", 6) == 0) {
    const char *name = item + 6;
    const ktrn::Gizmo *g = ktrn::appGui ? ktrn::appGui->FindGizmo(name) : nullptr;
    if (!g) {
      printf("gizmo %s missing\n", ZekEscaped(name).c_str());
      return;
    }
    printf("gizmo %s state %d disabled %d visible %d caption %s\n", ZekEscaped(name).c_str(), g->state,
           g->disabled ? 1 : 0, g->visible ? 1 : 0, Quoted(g->captions[0].c_str()).c_str());
  } else if (strncmp(item, "setting:", 8) == 0) {
    const ktrn::Setting *s = ktrn::playerFile.FindSetting(item + 8);
    char line[ktrn::SETTING_TEXT_CHARS];
    if (!s || s->Format(line) <= 0) {
      printf("setting %s missing\n", ZekEscaped(item + 8).c_str());
      return;
    }
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    const char *eq = strchr(line, '=');
    printf("setting %s %s\n", ZekEscaped(item + 8).c_str(), ZekEscaped(eq ? eq + 1 : line).c_str());
  } else if (strncmp(item, "file:", 5) == 0) {
    printf("file %s %s\n", ZekEscaped(item + 5).c_str(), access(item + 5, F_OK) == 0 ? "exists" : "missing");
  } else {
    printf("%s unknown\n", ZekEscaped(item).c_str());
  }
}

// The front end's Setup frames on DIR's configuration and profiles, clocked k x S.
int Run(int argc, char **argv) {
  if (argc < 3) return ZekFail("%s", kRunUsage);
  const char *dir = argv[2], *input = nullptr;
  float frame = 0.05f;
  long frames = 600;
  bool draw = false;
  std::vector<const char *> shows;
  for (int i = 3; i < argc; i++) {
    const char *o = argv[i];
    bool ok;
    if (strcmp(o, "--input") == 0 && i + 1 < argc)
      ok = true, input = argv[++i];
    else if (strcmp(o, "--frame") == 0 && i + 1 < argc)
      ok = ParseSeconds(argv[++i], frame);
    else if (strcmp(o, "--frames") == 0 && i + 1 < argc)
      ok = ZekParseWhole(argv[++i], 1, 1000000, frames);
    else if (strcmp(o, "--show") == 0 && i + 1 < argc)
      ok = true, shows.push_back(argv[++i]);
    else if (strcmp(o, "--draw") == 0)
      ok = true, draw = true;
    else
      ok = false;
    if (!ok) return ZekFail("bad option %s\n%s", o, kRunUsage);
  }
  ktrn::InputScript *script = new ktrn::InputScript;
  if (input ? !script->Load(input) : !script->Parse("", 0, "none")) {
    ZekFail("%s", script->error);
    delete script;
    return 1;
  }
  if (chdir(dir) != 0) {
    delete script;
    return ZekFail("cannot enter %s", dir);
  }
  Sys_FlushPathCache();
  ktrn::config.SetDefaults();
  ktrn::config.Read();
  ktrn::playerFile.UseConfiguration();
  ktrn::guiIntroPending = false;
  GuiToolEngine tool;
  if (!tool.Start(800, 600, false)) {
    tool.Stop();
    delete script;
    return 1;
  }
  ktrn::hwInput.UseSource(script);
  ktrn::vidMan.modeWidth = 800;
  ktrn::vidMan.modeHeight = 600;
  ktrn::vidMan.frameTime = frame;
  ktrn::vidMan.gameFrameTime = frame;
  ktrn::hwInput.Enter();
  ktrn::hwInput.Setup();
  ktrn::hwInput.Init();
  ktrn::hwInput.Restart();
  tool.log->Clear();
  std::string layer, page, lastLine;
  int lastOutcome = 99;
  for (long k = 0; k < frames; ++k) {
    const double t = double(k) * frame;
    ktrn::vidMan.realClock = t;
    ktrn::vidMan.gameClock = t;
    ktrn::hwInput.Update();
    const bool close = script->HasEnd() && script->ended;
    const int outcome = ktrn::RunFrontEndFrame((int)k, close);
    if (ktrn::appGui) {
      const char *l = ktrn::appGui->GetTopLayerName(), *p = ktrn::appGui->GetCurrentPageName();
      layer = l ? l : "";
      page = p ? p : "";
    }
    char line[600];
    snprintf(line, sizeof line, "page %s %s outcome %d", Quoted(layer.c_str()).c_str(), Quoted(page.c_str()).c_str(),
             outcome);
    const bool over = outcome == ktrn::FRONTEND_OUTCOME_QUIT || outcome == ktrn::FRONTEND_OUTCOME_START ||
                      k + 1 == frames || (!input ? false : script->Finished() && !script->HasEnd());
    if (k == 0 || line != lastLine || outcome != lastOutcome || over) {
      printf("frame %.2f %s\n", t, line);
      if (draw) tool.PrintLog();
    }
    if (!draw) tool.log->Clear();
    lastLine = line;
    lastOutcome = outcome;
    if (over) break;
  }
  for (const char *item : shows) ShowItem(item);
  if (ktrn::appGui) {
    delete ktrn::appGui;
    ktrn::appGui = nullptr;
  }
  ktrn::hwInput.Post();
  ktrn::hwInput.Exit();
  ktrn::hwInput.UseSource(nullptr);
  tool.Stop();
  delete script;
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return 0;
}

}  // namespace

int VerbFrontend(int argc, char **argv) {
  if (argc >= 2 && strcmp(argv[1], "type") == 0) return Type(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "run") == 0) return Run(argc, argv);
  return ZekFail("usage: zektool frontend type|run ...");
}

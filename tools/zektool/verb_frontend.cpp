// zektool frontend: the application's gizmo types as the front end's factory knows them, and the
// front end itself run on a data folder by scripted input, printing what each page did.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/scene/drawlog.h"
#include "engine/scene/renderer.h"
#include "engine/scene/surface.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/settings.h"
#include "gui/gizmo.h"
#include "gui/guilayer.h"
#include "gui/guitextlog.h"
#include "gui/optionsoscreader.h"
#include "gui/selectboxgizmo.h"
#include "gui/slidergizmo.h"
#include "gui/spinboxgizmo.h"
#include "gui/textinputgizmo.h"
#include "input/hwinput.h"
#include "input/inputscript.h"
#include "multiplayer/lobbyclient.h"
#include "multiplayer/netcomm.h"
#include "platform/sys_public.h"
#include "platform/sys_window.h"
#include "presentation/vidman.h"
#include "screens/appguimanager.h"
#include "screens/gizmotypetable.h"
#include "screens/navbutton.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/random.h"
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
    "usage: zektool frontend run DIR [--input SCRIPT] [--frame S] [--frames N] [--set KEY=VALUE]... [--show ITEM]... "
    "[--draw] [--texts] [--seed N] [--data] [--shot K FILE.png]... [--lobby HOST:PORT]";
const char kLocateUsage[] = "usage: zektool frontend locate DIR PAGE GIZMO [up|down|row N|knob F]";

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
    // A text box shows its text as drawn, so a password stays masked.
    std::string text;
    if (const auto *box = dynamic_cast<const ktrn::TextInputGizmo *>(g)) {
      for (const char *c = box->GetText(); *c; c++) text += box->password ? '*' : *c;
    }
    printf("gizmo %s state %d disabled %d visible %d caption %s text %s\n", ZekEscaped(name).c_str(), g->state,
           g->disabled ? 1 : 0, g->visible ? 1 : 0, Quoted(g->captions[0].c_str()).c_str(),
           Quoted(text.c_str()).c_str());
    if (const auto *list = dynamic_cast<const ktrn::SelectBoxGizmo *>(g))
      for (int i = 0; i < list->RowCount(); i++) {
        const char *font = list->GetRowFont(i);
        printf("row %d font %s %s%s\n", i, font && *font ? ZekEscaped(font).c_str() : "-",
               Quoted(list->GetRowText(i)).c_str(), i == list->GetSelectedIndex() ? " selected" : "");
      }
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
  } else if (strcmp(item, "message") == 0) {
    // The timed message and the seconds it has left.
    const ktrn::GuiManager *m = ktrn::appGui;
    printf("message %s %.2f\n", Quoted(m && m->timedMessage ? m->timedMessage : "").c_str(),
           m ? (double)m->timedMessageTime : 0.0);
  } else if (strcmp(item, "failure") == 0) {
    // The failure page's text as the front end last set it.
    printf("failure %s\n", Quoted(ktrn::failureMessage.Get()).c_str());
  } else {
    printf("%s unknown\n", ZekEscaped(item).c_str());
  }
}

// One "--set KEY=VALUE": the profile setting and the value text its own reader takes.
struct SettingStore {
  ktrn::Setting *setting;
  std::string key, value;
};

bool WholeNumber(const char *text) {
  if (!*text) return false;
  char *end = nullptr;
  errno = 0;
  const long long v = strtoll(text, &end, 10);
  return !*end && errno == 0 && v >= INT32_MIN && v <= UINT32_MAX;
}

// Checks the store against the setting's kind before anything runs, so a typing error in a
// test's command line is reported rather than stored as 0.
bool ParseStore(const char *text, SettingStore &out) {
  const char *eq = strchr(text, '=');
  if (!eq || eq == text) {
    ZekFail("--set wants KEY=VALUE, not %s", text);
    return false;
  }
  out.key.assign(text, eq - text);
  out.value = eq + 1;
  out.setting = ktrn::playerFile.FindSetting(out.key.c_str());
  if (!out.setting || out.setting->kind == ktrn::SETTING_SECTION) {
    ZekFail("no setting %s", out.key.c_str());
    return false;
  }
  const char *v = out.value.c_str();
  bool ok = true;
  switch (out.setting->kind) {
    case ktrn::SETTING_BOOL:
      ok = strcmp(v, "0") == 0 || strcmp(v, "1") == 0;
      break;
    case ktrn::SETTING_INT:
    case ktrn::SETTING_UINT:
    case ktrn::SETTING_SHORT:
      ok = WholeNumber(v);
      break;
    case ktrn::SETTING_FLOAT: {
      char *end = nullptr;
      const double d = strtod(v, &end);
      ok = *v && !*end && std::isfinite(d);
      break;
    }
    case ktrn::SETTING_POINT: {
      int a = 0, b = 0;
      char tail = 0;
      ok = sscanf(v, "(%d, %d)%c", &a, &b, &tail) == 2;
      break;
    }
    default:
      ok = strlen(v) <= ktrn::SETTING_LINE_CHARS;
      break;
  }
  if (!ok) ZekFail("bad value \"%s\" for setting %s", v, out.key.c_str());
  return ok;
}

// A scripted front end on a data folder: the input engine and the script clock, the tool's
// recording device, DIR's configuration and profiles.
class FrontEndRun {
public:
  GuiToolEngine tool;
  ktrn::InputScript *script = nullptr;
  float frame = 0.05f;

  // False with a message printed; Stop undoes whatever was started either way. openGL draws on
  // a real device (for pictures of the screen); data loads DIR's track, car and game databases
  // as the program does before its front end.
  bool Start(const char *dir, const char *input, bool onDevice = false, bool data = false) {
    openGL = onDevice;
    script = new ktrn::InputScript;
    if (input ? !script->Load(input) : !script->Parse("", 0, "none")) {
      ZekFail("%s", script->error);
      return false;
    }
    if (!Sys_ChangeFolder(dir)) {
      ZekFail("cannot enter %s", dir);
      return false;
    }
    Sys_FlushPathCache();
    ktrn::config.SetDefaults();
    ktrn::config.Read();
    ktrn::playerFile.UseConfiguration();
    ktrn::guiIntroPending = false;
    if (data) {
      ktrn::trackDatabase.LoadAll();
      ktrn::vehicleDatabase.LoadAll();
      ktrn::game.LoadGameDatabase();
    }
    if (!tool.Start(800, 600, openGL, data ? "gfx.zek" : nullptr)) return false;
    // The video system knows the keyboard layout (the characters of typed keys); the
    // recording device does not start it (an OpenGL device has).
    video = !openGL && Sys_VideoInit();
    ktrn::hwInput.UseSource(script);
    inputOn = true;
    ktrn::vidMan.modeWidth = 800;
    ktrn::vidMan.modeHeight = 600;
    ktrn::frameClocks.frameTime = frame;
    ktrn::frameClocks.gameFrameTime = frame;
    ktrn::hwInput.Enter();
    ktrn::hwInput.Setup();
    ktrn::hwInput.Init();
    ktrn::hwInput.Restart();
    tool.log->Clear();
    return true;
  }

  // Frame k at k x S on the script's clock. The lobby's callbacks wait while a frame runs, as
  // in the game.
  int Frame(long k) {
    std::lock_guard<std::mutex> hold(ktrn::netComm.callbackMutex);
    const double t = double(k) * frame;
    ktrn::frameClocks.realClock = t;
    ktrn::frameClocks.gameClock = t;
    ktrn::hwInput.Update();
    const bool close = script->HasEnd() && script->ended;
    // On a real device the frame runs inside a scene as the program's menu loop runs it, so
    // that what the pages queue is drawn before the picture is shown.
    if (openGL) ktrn::vidMan.BeginScene();
    const int outcome = ktrn::RunFrontEndFrame((int)k, close);
    if (openGL) ktrn::vidMan.EndScene();
    return outcome;
  }

  void Stop() {
    ktrn::DeleteAppGui();
    if (inputOn) {
      ktrn::hwInput.Post();
      ktrn::hwInput.Exit();
      ktrn::hwInput.UseSource(nullptr);
    }
    inputOn = false;
    tool.Stop();
    if (video) Sys_VideoShutdown();
    video = false;
    delete script;
    script = nullptr;
  }

private:
  bool inputOn = false, video = false, openGL = false;
};

// The front end's Setup frames on DIR's configuration and profiles, clocked k x S.
int Run(int argc, char **argv) {
  if (argc < 3) return ZekFail("%s", kRunUsage);
  const char *dir = argv[2], *input = nullptr;
  float frame = 0.05f;
  long frames = 600;
  bool draw = false, data = false, texts = false;
  ktrn::GuiTextLog textLog;
  ktrn::GuiTextWatch textWatch;
  long seed = -1;
  const char *lobby = nullptr;
  std::vector<const char *> shows, sets;
  std::vector<std::pair<long, const char *>> shots;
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
    else if (strcmp(o, "--set") == 0 && i + 1 < argc)
      ok = true, sets.push_back(argv[++i]);
    else if (strcmp(o, "--draw") == 0)
      ok = true, draw = true;
    else if (strcmp(o, "--texts") == 0)
      ok = true, texts = true;
    else if (strcmp(o, "--seed") == 0 && i + 1 < argc)
      ok = ZekParseWhole(argv[++i], 0, 4294967295L, seed);
    else if (strcmp(o, "--data") == 0)
      ok = true, data = true;
    else if (strcmp(o, "--shot") == 0 && i + 2 < argc) {
      long at = 0;
      ok = ZekParseWhole(argv[i + 1], 0, 1000000, at);
      shots.emplace_back(at, argv[i + 2]);
      i += 2;
    } else if (strcmp(o, "--lobby") == 0 && i + 1 < argc)
      ok = true, lobby = argv[++i];
    else
      ok = false;
    if (!ok) return ZekFail("bad option %s\n%s", o, kRunUsage);
  }
  std::vector<SettingStore> stores(sets.size());
  for (size_t i = 0; i < sets.size(); i++)
    if (!ParseStore(sets[i], stores[i])) return 1;
  // As "seed=" does for the program: the generator starts from the seed, so random choices repeat.
  if (seed >= 0) {
    ktrn::randomSource.Seed(uint32_t(seed));
    ktrn::randomSource.Init();
  }
  FrontEndRun run;
  run.frame = frame;
  // The online pages talk to the lobby service named, as the game does to its configured one.
  if (lobby)
    ktrn::netComm.SetLobbyClient(
        new ktrn::LobbyClient(lobby, "ZEK Q9 Dozazevir", ktrn::netComm.GetLobbyCallbacks(), nullptr));
  if (!run.Start(dir, input, !shots.empty(), data)) {
    run.Stop();
    if (lobby) ktrn::netComm.DestroyOnlineObjects();
    return 1;
  }
  std::string layer, page, lastLine;
  int lastOutcome = 99;
  // With a lobby the frames keep to the wall clock, as the game's do: the service answers in real
  // time, and unpaced frames would run the script's seconds ahead of its answers.
  const auto started = std::chrono::steady_clock::now();
  for (long k = 0; k < frames; ++k) {
    if (lobby)
      std::this_thread::sleep_until(started + std::chrono::duration<double>(double(k) * frame));
    if (texts) {
      textLog.Clear();
      ktrn::guiTextLog = &textLog;
    }
    const int outcome = run.Frame(k);
    ktrn::guiTextLog = nullptr;
    if (ktrn::appGui) {
      const char *l = ktrn::appGui->GetTopLayerName(), *p = ktrn::appGui->GetCurrentPageName();
      layer = l ? l : "";
      page = p ? p : "";
    }
    if (texts) {
      const std::string lines = textLog.Lines();
      if (textWatch.Settled(lines))
        printf("guitexts\t%ld\t%s\t%d\n%s", k, page.empty() ? "-" : page.c_str(), (int)textLog.entries.size(),
               lines.c_str());
    }
    char line[600];
    snprintf(line, sizeof line, "page %s %s outcome %d", Quoted(layer.c_str()).c_str(), Quoted(page.c_str()).c_str(),
             outcome);
    const bool over = outcome == ktrn::FRONTEND_OUTCOME_QUIT || outcome == ktrn::FRONTEND_OUTCOME_START ||
                      k + 1 == frames || (!input ? false : run.script->Finished() && !run.script->HasEnd());
    if (k == 0 || line != lastLine || outcome != lastOutcome || over) {
      printf("frame %.2f %s\n", double(k) * frame, line);
      if (draw) run.tool.PrintLog();
    }
    if (!draw) run.tool.log->Clear();
    lastLine = line;
    lastOutcome = outcome;
    for (const auto &shot : shots)
      if (shot.first == k && renderer->SaveSurface(screenSurface, 0, 0, 0, 0, shot.second) != 0) {
        run.Stop();
        return ZekFail("cannot save %s", shot.second);
      }
    if (over) break;
    // The profile is loaded by the first frame; the stores go through the settings' own
    // clamped setters on top of it.
    if (k == 0)
      for (const SettingStore &s : stores) s.setting->Read(s.value.c_str());
  }
  for (const char *item : shows) ShowItem(item);
  run.Stop();
  if (lobby) ktrn::netComm.DestroyOnlineObjects();
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return 0;
}

// The gizmo a mouse at (x, y) acts on, as the manager finds it: the top layer's own gizmos
// first, then the page's, the last one hit winning.
ktrn::Gizmo *GizmoAt(ktrn::GuiLayer *layer, ktrn::GuiPage *page, int x, int y) {
  ktrn::Gizmo *hit = nullptr;
  for (ktrn::Gizmo *g = layer->gizmos; g; g = g->nextSibling)
    if (g->HitTest(x, y)) hit = g;
  if (hit) return hit;
  for (ktrn::Gizmo *g = page->ResolveOnce()->gizmos; g; g = g->nextSibling)
    if (g->HitTest(x, y)) hit = g;
  return hit;
}

// What part of the gizmo a click should reach, and the point the search starts from.
struct LocateGoal {
  enum { WHOLE, UP, DOWN, ROW, KNOB } part = WHOLE;
  long row = 0;
  float knob = 0.0f;
};

// The middle of the run of x on line y where the spin box's arrow under the mouse is `arrow`;
// false when no x gives it.
bool SpinArrowSpan(ktrn::SpinBoxGizmo *spin, int arrow, int y, int *mid) {
  int first = -1, last = -1;
  for (int x = spin->left; x <= spin->right; x++) {
    spin->manager->mouseX = x;
    spin->manager->mouseY = y;
    if (spin->GetArrowAtCursor() != arrow) {
      if (first >= 0) break;
      continue;
    }
    if (first < 0) first = x;
    last = x;
  }
  if (first < 0) return false;
  *mid = (first + last) / 2;
  return true;
}

// The menu point nearest the goal's own centre that hits the gizmo and reaches the part asked
// for; false with a message when there is none.
bool Locate(ktrn::GuiManager *m, ktrn::GuiLayer *layer, ktrn::GuiPage *page, ktrn::Gizmo *g, const LocateGoal &goal,
            int *outX, int *outY) {
  int px = (g->left + g->right) / 2, py = (g->top + g->bottom) / 2;
  auto *spin = dynamic_cast<ktrn::SpinBoxGizmo *>(g);
  auto *list = dynamic_cast<ktrn::SelectBoxGizmo *>(g);
  auto *slider = dynamic_cast<ktrn::SliderGizmo *>(g);
  const bool bar = list && list->GetAnchorX(1) >= 0;
  int knobX = 0;
  switch (goal.part) {
    case LocateGoal::UP:
    case LocateGoal::DOWN:
      if (spin) {
        if (!SpinArrowSpan(spin, goal.part == LocateGoal::UP ? 1 : 0, py, &px)) {
          ZekFail("%s has no %s arrow", g->GetName(), goal.part == LocateGoal::UP ? "up" : "down");
          return false;
        }
      } else if (bar) {
        px = (list->AnchorX() + 1 + list->right) / 2;
        py = goal.part == LocateGoal::UP ? (list->top + list->AnchorY() - 1) / 2
                                         : (list->Anchor2Y() + list->bottom) / 2;
      } else {
        ZekFail("%s has no up and down arrows", g->GetName());
        return false;
      }
      break;
    case LocateGoal::ROW: {
      const int span = list ? list->rowHeight + list->rowSpacing : 0;
      if (!list || span <= 0) {
        ZekFail("%s has no rows", g->GetName());
        return false;
      }
      if (goal.row < list->firstVisibleRow || goal.row >= list->firstVisibleRow + list->visibleRows ||
          goal.row >= list->RowCount()) {
        ZekFail("row %ld of %s is not shown (rows %d, shown from %d)", goal.row, g->GetName(), list->RowCount(),
                (int)list->firstVisibleRow);
        return false;
      }
      py = list->top + list->rowsTop + int(goal.row - list->firstVisibleRow) * span + list->rowHeight / 2;
      px = (list->left + (bar ? list->AnchorX() : list->right)) / 2;
      break;
    }
    case LocateGoal::KNOB: {
      if (!slider || slider->TrackLength() <= 0) {
        ZekFail("%s has no knob", g->GetName());
        return false;
      }
      // A press starts the drag only right of the track's start, so the knob's nearest place
      // to 0 is one unit in.
      knobX = slider->AnchorX() + (int)std::lround(goal.knob * (float)slider->TrackLength());
      if (knobX <= slider->AnchorX()) knobX = slider->AnchorX() + 1;
      px = knobX;
      py = (slider->AnchorY() + slider->Anchor2Y()) / 2;
      break;
    }
    default:
      break;
  }
  auto reaches = [&](int x, int y) {
    if (GizmoAt(layer, page, x, y) != g) return false;
    switch (goal.part) {
      case LocateGoal::UP:
      case LocateGoal::DOWN:
        if (spin) {
          m->mouseX = x, m->mouseY = y;
          return spin->GetArrowAtCursor() == (goal.part == LocateGoal::UP ? 1 : 0);
        }
        if (!(x > list->AnchorX() && x <= list->right)) return false;
        return goal.part == LocateGoal::UP ? y < list->AnchorY() : y >= list->Anchor2Y();
      case LocateGoal::ROW:
        return !(bar && x > list->AnchorX() && x <= list->right) && list->RowAtY(y) == goal.row;
      case LocateGoal::KNOB:
        return x == knobX && y >= slider->AnchorY() && y <= slider->Anchor2Y();
      default:
        return true;
    }
  };
  long best = -1;
  for (int y = g->top; y <= g->bottom; y++)
    for (int x = g->left; x <= g->right; x++) {
      const long d = long(x - px) * (x - px) + long(y - py) * (y - py);
      if ((best < 0 || d < best) && reaches(x, y)) best = d, *outX = x, *outY = y;
    }
  if (best < 0) ZekFail("no point of %s reaches it on page %s", g->GetName(), page->GetName());
  return best >= 0;
}

// The menu point a click must reach for the gizmo on the page, its lists filled as the page
// shows them. The profile is not loaded: the folder is left as it was.
int LocateVerb(int argc, char **argv) {
  if (argc < 5) return ZekFail("%s", kLocateUsage);
  const char *dir = argv[2], *pageName = argv[3], *gizmoName = argv[4];
  LocateGoal goal;
  if (argc == 6 && strcmp(argv[5], "up") == 0) {
    goal.part = LocateGoal::UP;
  } else if (argc == 6 && strcmp(argv[5], "down") == 0) {
    goal.part = LocateGoal::DOWN;
  } else if (argc == 7 && strcmp(argv[5], "row") == 0) {
    goal.part = LocateGoal::ROW;
    if (!ZekParseWhole(argv[6], 0, 100000, goal.row)) return ZekFail("bad row %s\n%s", argv[6], kLocateUsage);
  } else if (argc == 7 && strcmp(argv[5], "knob") == 0) {
    goal.part = LocateGoal::KNOB;
    char *end = nullptr;
    goal.knob = strtof(argv[6], &end);
    if (!*argv[6] || *end || !(goal.knob >= 0.0f && goal.knob <= 1.0f))
      return ZekFail("bad knob fraction %s (0 to 1)\n%s", argv[6], kLocateUsage);
  } else if (argc != 5) {
    return ZekFail("%s", kLocateUsage);
  }
  FrontEndRun run;
  if (!run.Start(dir, nullptr)) {
    run.Stop();
    return 1;
  }
  ktrn::appGui = new ktrn::AppGuiManager();
  int result = 1;
  int x = 0, y = 0;
  if (ktrn::ReadFrontEndMenu(ktrn::appGui) != 0) {
    ZekFail("cannot read the menu %s", ktrn::appGui->GetMenuFile());
  } else if (!ktrn::appGui->FindPage(pageName)) {
    ZekFail("no page %s", pageName);
  } else {
    ktrn::appGui->MarkLoaded();
    ktrn::appGui->RefreshAll();
    ktrn::appGui->GoToPage(pageName, false);
    run.Frame(0);
    ktrn::GuiPage *page = ktrn::appGui->FindPage(pageName);
    ktrn::GuiLayer *layer = ktrn::appGui->stackTop;
    ktrn::Gizmo *g = nullptr;
    if (page && layer) {
      for (ktrn::Gizmo *c = layer->gizmos; c && !g; c = c->nextSibling)
        if (CompareNoCase(c->GetName(), gizmoName) == 0) g = c;
      for (ktrn::Gizmo *c = page->ResolveOnce()->gizmos; c && !g; c = c->nextSibling)
        if (CompareNoCase(c->GetName(), gizmoName) == 0) g = c;
    }
    if (!g)
      ZekFail("no gizmo %s on page %s", gizmoName, pageName);
    else if (!g->visible)
      ZekFail("%s is hidden on page %s", gizmoName, pageName);
    else if (Locate(ktrn::appGui, layer, page, g, goal, &x, &y))
      result = 0;
  }
  run.Stop();
  if (result != 0) return result;
  printf("%d %d\n", x, y);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return 0;
}

}  // namespace

int VerbFrontend(int argc, char **argv) {
  if (argc >= 2 && strcmp(argv[1], "type") == 0) return Type(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "run") == 0) return Run(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "locate") == 0) return LocateVerb(argc, argv);
  return ZekFail("usage: zektool frontend type|run|locate ...");
}

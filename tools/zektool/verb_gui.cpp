// zektool gui: GUI pictures as the GUI manager loads them, and texts fitted into a text box with
// the draw list they make.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/drawlog.h"
#include "engine/scene/font.h"
#include "engine/scene/texture.h"
#include "engine/engine.h"
#include "engine/scene/renderer.h"
#include "engine/scene/surface.h"
#include "gui/gizmo.h"
#include "gui/guilayer.h"
#include "gui/guimanager.h"
#include "gui/guisurface.h"
#include "gui/guitextlog.h"
#include "gui/optionsoscreader.h"
#include "gui/screenbox.h"
#include "input/hwinput.h"
#include "input/inputscript.h"
#include "platform/sys_public.h"
#include "presentation/vidman.h"
#include "platform/sys_files.h"
#include "platform/sys_window.h"
#include "tools/zektool/guiengine.h"
#include "tools/zektool/guiwatch.h"
#include "tools/zektool/zektool.h"

namespace {

// The manager's resource half is all these verbs need.
class ToolGuiManager : public ktrn::GuiManager {
public:
  // Apart from the name, these overrides give back nothing: no gizmo is made and no key or preset
  // is acted on. That is enough for SurfaceInfo, which calls only LoadSurface and never reads a
  // menu.
  void SetName(const char *) override {}
  const char *GetName() override { return "zektool"; }
  const char *GetMenuFile() override { return ""; }
  const char *GetDictionaryFile() override { return ""; }
  const char *GetAssetArchive() override { return ""; }
  ktrn::Gizmo *CreateGizmo(const char *) override { return nullptr; }
  ktrn::Gizmo *GetUniqueGizmo(int) override { return nullptr; }
  void OnKeys(int, const uint16_t *, uint8_t) override {}
  void ApplyControlPreset(int) override {}
};

// Loads each named picture through a GUI manager on a running 800 by 600 tool engine and prints
// its sizes and texture coordinates. A picture that does not load gets a "missing" line and the
// rest still follow; it does not change the exit code.
int SurfaceInfo(int argc, char **argv) {
  int first = 2;
  const char *dir = nullptr;
  if (argc >= 4 && strcmp(argv[2], "--dir") == 0) {
    dir = argv[3];
    first = 4;
  }
  if (first >= argc) return ZekFail("usage: zektool gui surface [--dir DIR] FILE...");
  // The folder is changed before the engine starts, so both the engine and the relative picture
  // names work from DIR.
  if (dir && !Sys_ChangeFolder(dir)) return ZekFail("cannot enter %s", dir);
  GuiToolEngine tool;
  if (!tool.Start(800, 600, false)) {
    // Stop is called after a failed Start too, here and in the other verbs, so whatever Start had
    // set up before failing is handed back.
    tool.Stop();
    return 1;
  }
  int result = 0;
  {
    // The manager lives in its own block so that it is destroyed, with the surfaces it loaded,
    // before the engine stops.
    ToolGuiManager manager;
    for (int i = first; i < argc; i++) {
      ktrn::GuiSurface *s = manager.LoadSurface(argv[i], false, false, true, 0, 0, 0, 0);
      Texture *image = s ? s->GetImage() : nullptr;
      if (!s || !image) {
        printf("%s missing\n", ZekEscaped(argv[i]).c_str());
        continue;
      }
      printf("%s width %d height %d texture %d %d u %g v %g\n", ZekEscaped(s->name).c_str(), s->width, s->height,
             image->width, image->height, s->u, s->v);
    }
  }
  tool.Stop();
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result;
}

// Accepts text only if strtof uses all of it: "1.5" passes, "1.5x" does not. The range is left to
// the caller, and out may be overwritten even when the result is false, so callers give up on
// failure rather than use it.
bool ParseFloat(const char *text, float &out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  out = strtof(text, &end);
  return !*end;
}

// Loads one font, makes a text box that finds it by name, draws the text fitted into the box and
// prints the draw list that results. Font and box need a running engine, so the options are
// checked before it starts.
int Fit(int argc, char **argv) {
  if (argc < 4)
    return ZekFail("usage: zektool gui fit FONT \"TEXT\" --box W H --at X Y --anchor N [--vertical] [--box-at X Y] "
                   "[--scale SX SY] [--mode WxH]");
  const char *fontFile = argv[2], *text = argv[3];
  long boxW = 100, boxH = 20, atX = 0, atY = 0, anchor = 0, boxX = 0, boxY = 0;
  float sx = 1.0f, sy = 1.0f;
  bool vertical = false;
  int modeW = 800, modeH = 600;
  for (int i = 4; i < argc; i++) {
    const char *o = argv[i];
    bool ok;
    // The comma binds last: ok takes the result of both parses, then i moves past the two values
    // even if one was bad. An option with too few values after it falls through to the final else
    // and is reported as bad.
    if (strcmp(o, "--box") == 0 && i + 2 < argc)
      ok = ZekParseWhole(argv[i + 1], 0, 8192, boxW) && ZekParseWhole(argv[i + 2], 0, 8192, boxH), i += 2;
    else if (strcmp(o, "--at") == 0 && i + 2 < argc)
      ok = ZekParseWhole(argv[i + 1], -8192, 8192, atX) && ZekParseWhole(argv[i + 2], -8192, 8192, atY), i += 2;
    else if (strcmp(o, "--box-at") == 0 && i + 2 < argc)
      ok = ZekParseWhole(argv[i + 1], -8192, 8192, boxX) && ZekParseWhole(argv[i + 2], -8192, 8192, boxY), i += 2;
    else if (strcmp(o, "--anchor") == 0 && i + 1 < argc)
      ok = ZekParseWhole(argv[++i], 0, 100, anchor);
    else if (strcmp(o, "--scale") == 0 && i + 2 < argc)
      ok = ParseFloat(argv[i + 1], sx) && ParseFloat(argv[i + 2], sy) && sx > 0.0f && sy > 0.0f, i += 2;
    else if (strcmp(o, "--mode") == 0 && i + 1 < argc)
      ok = ParseMode(argv[++i], &modeW, &modeH);
    else if (strcmp(o, "--vertical") == 0)
      ok = true, vertical = true;
    else
      ok = false;
    if (!ok) return ZekFail("bad option %s", o);
  }
  GuiToolEngine tool;
  if (!tool.Start(modeW, modeH, false)) {
    tool.Stop();
    return 1;
  }
  int result = 0;
  Font *font = nullptr;
  if (LoadFont(fontFile, 0, 0, 0xFFFFFF, 0, FONT_HARDWARE, &font) != 0 || !font) {
    result = ZekFail("the font %s does not load", fontFile);
  } else {
    ktrn::ScreenTextBox box;
    box.SetFontName(font->name);
    // The box is created with empty text, because the text to be fitted is passed to
    // DrawFittedText instead.
    if (box.Create(0xFFFFFFFF, "", (int)boxX, (int)boxY, 0, (int)boxW, (int)boxH, 0, nullptr) != 0) {
      result = ZekFail("the box cannot be made");
    } else {
      // Emptied just before the draw, so the printed list holds only what DrawFittedText added and
      // nothing from making the font or box.
      tool.log->Clear();
      const bool drawn =
          box.DrawFittedText(text, (int)atX, (int)atY, 0xFFFFFFFF, (int)anchor, sx, sy, nullptr, vertical);
      tool.PrintLog();
      printf("drawn %d\n", drawn ? 1 : 0);
    }
    // Released even when Create failed, and before the font it refers to.
    box.Release();
    ReleaseFont(font);
  }
  tool.Stop();
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result;
}

// "TEXT" escaped and quoted, or - for none.
std::string QuotedOrDash(const char *text) {
  // Null gives a bare dash while empty text gives a pair of quotes, so a missing name and an empty
  // one can be told apart in the output.
  if (!text) return "-";
  std::string q(1, '"');
  q.append(ZekEscaped(text));
  q.push_back('"');
  return q;
}

const char kRunUsage[] =
    "usage: zektool gui run FILE.mnu --input SCRIPT [--frame S] [--frames N] [--mode WxH] [--draw] [--shot K FILE.png]"
    " [--watch NAME]... [--clipboard TEXT]";

// The menu run as the front-end driver runs it, on a scripted mouse and keyboard.
int Run(int argc, char **argv) {
  // Order matters throughout: the script is read before the engine starts, the input device gets
  // the script as its source before it is entered, and the menu is read once mode and clocks are
  // set. The teardown at the end runs the other way round.
  if (argc < 3) return ZekFail("%s", kRunUsage);
  const char *menu = argv[2], *input = nullptr, *shotFile = nullptr;
  float frame = 0.05f;
  long frames = -1, shotFrame = -1;
  int modeW = 800, modeH = 600;
  bool draw = false;
  std::vector<const char *> watched;
  const char *clipboard = nullptr;
  for (int i = 3; i < argc; i++) {
    const char *o = argv[i];
    bool ok;
    if (strcmp(o, "--input") == 0 && i + 1 < argc)
      ok = true, input = argv[++i];
    else if (strcmp(o, "--frame") == 0 && i + 1 < argc)
      ok = ParseFloat(argv[++i], frame) && frame > 0.0f && frame <= 60.0f;
    else if (strcmp(o, "--frames") == 0 && i + 1 < argc)
      ok = ZekParseWhole(argv[++i], 1, 1000000, frames);
    else if (strcmp(o, "--mode") == 0 && i + 1 < argc)
      ok = ParseMode(argv[++i], &modeW, &modeH);
    else if (strcmp(o, "--watch") == 0 && i + 1 < argc)
      ok = true, watched.push_back(argv[++i]);
    else if (strcmp(o, "--clipboard") == 0 && i + 1 < argc)
      ok = true, clipboard = argv[++i];
    else if (strcmp(o, "--draw") == 0)
      ok = true, draw = true;
    else if (strcmp(o, "--shot") == 0 && i + 2 < argc)
      ok = ZekParseWhole(argv[i + 1], 0, 1000000, shotFrame), shotFile = argv[i + 2], i += 2;
    else
      ok = false;
    if (!ok) return ZekFail("bad option %s\n%s", o, kRunUsage);
  }
  if (!input) return ZekFail("%s", kRunUsage);
  ktrn::InputScript *script = new ktrn::InputScript;
  // Read before the engine starts, so a bad script ends the run with nothing but the script itself
  // to free.
  if (!script->Load(input)) {
    ZekFail("%s", script->error);
    delete script;
    return 1;
  }
  GuiToolEngine tool;
  if (!tool.Start(modeW, modeH, shotFile != nullptr)) {
    tool.Stop();
    delete script;
    return 1;
  }
  // The video system knows the keyboard layout (the characters of typed keys) and holds the
  // clipboard; the recording device does not start it.
  const bool video = shotFile == nullptr && Sys_VideoInit();
  if (clipboard && !Sys_SetClipboardText(clipboard)) ZekFail("cannot set the clipboard");
  ktrn::hwInput.UseSource(script);
  // The menu and input code read the mode and frame times from these globals, so they are set
  // before either starts. The frame time stays constant; only the running clocks move in the loop.
  ktrn::vidMan.modeWidth = modeW;
  ktrn::vidMan.modeHeight = modeH;
  ktrn::frameClocks.frameTime = frame;
  ktrn::frameClocks.gameFrameTime = frame;
  ktrn::hwInput.Enter();
  ktrn::hwInput.Setup();
  ktrn::hwInput.Init();
  ktrn::hwInput.Restart();
  int result = 0;
  {
    ToolMenuManager manager;
    if (!ReadToolMenu(manager, menu)) {
      result = 1;
    } else {
      manager.MarkLoaded();
      manager.RefreshAll();
      // Drops whatever loading and refreshing the menu drew, so the list for frame 0 starts empty.
      tool.log->Clear();
      const bool hasEnd = script->HasEnd();
      // With --frames 10, last is 9 and frames 0 to 9 run. Without it the script's length sets the
      // limit: an end time of 1.02 s at 0.05 s a frame gives 20 + 2, so frame 22 is the last
      // possible one, leaving a little room after the final input.
      const long last = frames > 0 ? frames - 1 : long(script->EndTime() / frame) + 2;
      for (long k = 0; k <= last; ++k) {
        // Multiplied out rather than summed, so rounding does not build up over a long run.
        const double t = double(k) * frame;
        ktrn::frameClocks.realClock = t;
        ktrn::frameClocks.gameClock = t;
        // Input is polled after the clocks move and before the manager updates, so the menu reacts
        // to the script's events for this very frame.
        ktrn::hwInput.Update();
        // State 5 is set afresh each frame and acts as a question: if Update leaves it at 5 the
        // menu is drawn and the state goes back to 0. Any other value was put there by the menu,
        // so drawing is skipped and the value is kept for the test for -1 below.
        manager.frontEndState = 5;
        manager.Update();
        if (manager.frontEndState == 5) {
          manager.Draw(true);
          manager.frontEndState = 0;
        }
        const ktrn::Gizmo *h = manager.hovered;
        const ktrn::Gizmo *focus = manager.GetKeyboardFocus();
        const char *layer = manager.GetTopLayerName(), *page = manager.GetCurrentPageName();
        char state[16] = "-";
        if (h) snprintf(state, sizeof state, "%d", h->state);
        const std::string hoveredName = h ? ZekEscaped(h->GetName()) : "-";
        const std::string focusName = focus ? ZekEscaped(focus->GetName()) : "-";
        printf("frame %.2f event %d hovered %s state %s page %s %s focus %s\n", t, manager.mouse.event,
               hoveredName.c_str(), state, QuotedOrDash(layer).c_str(), QuotedOrDash(page).c_str(), focusName.c_str());
        for (const char *name : watched) {
          std::string type;
          // Looked up again by name each frame rather than kept as a pointer, so a gizmo that
          // comes or goes during the run is handled; one that is not found prints a dash.
          ktrn::Gizmo *g = FindWatched(manager, name, &type);
          printf("watch %s %s\n", ZekEscaped(name).c_str(), g ? WatchValues(g, type).c_str() : "-");
        }
        if (draw)
          tool.PrintLog();
        else
          tool.log->Clear();
        // Frames count from 0 here, as in the loop. A frame number past the end of the run saves
        // nothing, and a failed save sets the exit code but lets the run go on.
        if (shotFile && k == shotFrame && renderer->SaveSurface(screenSurface, 0, 0, 0, 0, shotFile) != 0)
          result = ZekFail("cannot save %s", shotFile);
        // Tested only after the frame's lines, draw list and picture are out, so the frame that
        // closes the menu is still reported.
        if (manager.frontEndState == -1) break;
        // Applies only when --frames was not given. A script with an end mark stops the run there;
        // otherwise it stops once the script has finished.
        if (frames <= 0 && (hasEnd ? script->ended : script->Finished())) break;
      }
    }
    manager.Clear();
  }
  ktrn::hwInput.Post();
  ktrn::hwInput.Exit();
  // The input device must let go of the script before the script is deleted below.
  ktrn::hwInput.UseSource(nullptr);
  tool.Stop();
  if (video) Sys_VideoShutdown();
  delete script;
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result;
}

// Reads listings of drawn texts (a trace log at level 4, or "zektool frontend run --texts"
// output): each "guitexts" header starts one frame's listing, its "guitext" lines follow.
// Prints each listing's faults under its page; 1 when there is any, or when a file cannot be read.
int Texts(int argc, char **argv) {
  // Gathers the listings of all files first and checks them afterwards, so the closing totals
  // cover the whole command line.
  if (argc < 3) return ZekFail("usage: zektool gui texts FILE...");
  struct Listing {
    std::string title;
    std::vector<ktrn::GuiTextEntry> entries;
  };
  std::vector<Listing> listings;
  for (int i = 2; i < argc; i++) {
    FILE *f = fopen(argv[i], "rb");
    if (!f) return ZekFail("cannot read %s", argv[i]);
    char line[4096];
    while (fgets(line, sizeof line, f)) {
      // Searched for anywhere in the line, since a trace log may put its own text in front. The
      // tab is part of the match, which keeps a plain "guitext" line from passing as a header.
      const char *head = strstr(line, "guitexts\t");
      if (head) {
        int frame = 0, count = 0;
        char page[256] = "";
        // guitexts<TAB>FRAME<TAB>PAGE<TAB>COUNT
        const char *p = head + 9;
        frame = atoi(p);
        const char *t1 = strchr(p, '\t');
        const char *t2 = t1 ? strchr(t1 + 1, '\t') : nullptr;
        if (t1 && t2) {
          snprintf(page, sizeof page, "%.*s", (int)(t2 - t1 - 1), t1 + 1);
          count = atoi(t2 + 1);
        }
        char title[400];
        // The count from the header is used only in this title; it is not compared with the number
        // of entries read.
        snprintf(title, sizeof title, "page %s (frame %d, %d texts)", page, frame, count);
        listings.push_back({title, {}});
        continue;
      }
      ktrn::GuiTextEntry e;
      if (!ktrn::ParseGuiTextLine(line, &e)) continue;
      // Texts that come before any header are collected under a listing of their own, so back()
      // always has an element to return.
      if (listings.empty()) listings.push_back({"texts", {}});
      listings.back().entries.push_back(e);
    }
    // Read before fclose, after which the stream may no longer be used. It tells a read error from
    // a normal end of file, as fgets returns null for both.
    const bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) return ZekFail("cannot read %s", argv[i]);
  }
  size_t total = 0;
  for (const Listing &l : listings) {
    const std::vector<std::string> faults = ktrn::CheckGuiTexts(l.entries);
    // Listings without faults print nothing but still count in the closing line.
    if (faults.empty()) continue;
    printf("%s: %zu fault%s\n", l.title.c_str(), faults.size(), faults.size() == 1 ? "" : "s");
    for (const std::string &f : faults) printf("  %s\n", f.c_str());
    total += faults.size();
  }
  printf("%zu listing%s, %zu fault%s\n", listings.size(), listings.size() == 1 ? "" : "s", total,
         total == 1 ? "" : "s");
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  // Faults give 1, so a calling script can test the exit code without reading the output.
  return total ? 1 : 0;
}

}  // namespace

// Each handler receives the full argument list, so its own operands begin at argv[2].
int VerbGui(int argc, char **argv) {
  if (argc >= 2 && strcmp(argv[1], "texts") == 0) return Texts(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "run") == 0) return Run(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "surface") == 0) return SurfaceInfo(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "fit") == 0) return Fit(argc, argv);
  return ZekFail("usage: zektool gui surface|fit|run|texts ...");
}

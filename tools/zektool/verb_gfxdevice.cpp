// zektool gfx adapters and gfx grab: the engine with the device renderer, on OpenGL or on a
// recording device described by a file. "adapters" lists what the renderer found; "grab"
// clears a window (or the full screen) to a colour, presents it and saves the screen.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/gfxrecordfile.h"
#include "engine/scene/surface.h"
#include "engine/scene/view.h"
#include "platform/sys_window.h"
#include "tools/zektool/zektool.h"

namespace {

SysGfxRecordDesc recordDesc;

// The engine with a device renderer: on the recording device of the file, else on OpenGL.
// Null, after the message, when no device renderer could be made.
Engine *MakeEngine(const char *recordFile) {
  if (recordFile) {
    char why[256];
    if (!ReadGfxRecordFile(recordFile, &recordDesc, why, sizeof why)) {
      ZekFail("%s: %s", recordFile, why);
      return nullptr;
    }
    SetRecordingDescription(&recordDesc);
    engineDeviceRendererFactory = CreateRecordingRendererForEngine;
  } else {
    engineDeviceRendererFactory = CreateDeviceRenderer;
  }
  EngineSettings settings;
  settings.flags = ENGINE_NO_SYSINFO;
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  engineDeviceRendererFactory = nullptr;
  if (!renderer || (renderer->flags & RENDERER_NO_DEVICE)) {
    DestroyEngine(&engine);
    ZekFail("no graphics device: no OpenGL 3.3 context can be made here");
    return nullptr;
  }
  return engine;
}

void PrintLastError() {
  int code = 0;
  char message[ENGINE_ERROR_SIZE];
  Engine::GetLastError(&code, message, sizeof message);
  printf("lasterror %d %s\n", code, ZekEscaped(message).c_str());
}

int Adapters(const char *recordFile) {
  Engine *engine = MakeEngine(recordFile);
  if (!engine) return 1;
  DeviceRenderer *r = static_cast<DeviceRenderer *>(renderer);
  for (int i = 0; i < r->GetAdapterCount(); i++) {
    const RendererAdapter *a = r->GetAdapter(i);
    SysGfxAdapterInfo info;
    if (!r->api || r->api->AdapterInfo(a->ordinal, &info) != SYS_GFX_OK) memset(&info, 0, sizeof info);
    char guid[64];
    r->FormatGuid(a->guid, guid, sizeof guid);
    printf("adapter %d guid %s vendor %04X driver %u.%u formats %X maxtex %d %d desc \"%s\"\n", i, guid, info.vendorId,
           a->driverVersion[0], a->driverVersion[1], a->formatFlags, a->maxTextureWidth, a->maxTextureHeight,
           ZekEscaped(a->description).c_str());
    DisplayAdapter *d = engine->adapters.At(i);
    if (!d) continue;
    printf("caps %X multisample %X texmem %d\n", (unsigned)d->capabilityFlags, (unsigned)d->formatFlags, d->memory[0]);
    for (int m = 0; m < d->ModeCount(0); m++) {
      const DisplayMode *mode = d->Mode(m);
      printf("mode %d %d %d %d %d\n", mode->width, mode->height, mode->format, mode->refresh, mode->flags);
    }
  }
  PrintLastError();
  DestroyEngine(&engine);
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

// Six hex digits, nothing else.
bool ParseColour(const char *text, uint32_t *out) {
  if (strlen(text) != 6 || strspn(text, "0123456789abcdefABCDEF") != 6) return false;
  *out = (uint32_t)strtoul(text, nullptr, 16);
  return true;
}

struct GrabOptions {
  long width = 0, height = 0;
  const char *out = nullptr;
  bool colourGiven = false;
  uint32_t colour = 0;
  bool fullScreen = false;
  const char *recordFile = nullptr;
};

bool ParseGrab(int argc, char **argv, GrabOptions *o) {
  if (argc < 5 || !ZekParseWhole(argv[2], 1, 16384, o->width) || !ZekParseWhole(argv[3], 1, 16384, o->height))
    return false;
  o->out = argv[4];
  for (int i = 5; i < argc; i++) {
    if (strcmp(argv[i], "--colour") == 0 && i + 1 < argc) {
      if (!ParseColour(argv[++i], &o->colour)) return false;
      o->colourGiven = true;
    } else if (strcmp(argv[i], "--fullscreen") == 0) {
      o->fullScreen = true;
    } else if (strcmp(argv[i], "--record") == 0 && i + 1 < argc) {
      o->recordFile = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

// The device on a window of its own (none for a recording device), a full-screen view cleared
// to the colour, one present and the screen saved.
int Grab(const GrabOptions &o) {
  Engine *engine = MakeEngine(o.recordFile);
  if (!engine) return 1;
  SysWindow *window = nullptr;
  if (!o.recordFile) {
    SysWindowDesc desc = {"zektool grab", 0, 0, (int)o.width, (int)o.height, !o.fullScreen, true};
    const bool video = Sys_VideoInit();
    if (video) window = Sys_CreateWindow(&desc);
    if (!window) {
      DestroyEngine(&engine);
      if (video) Sys_VideoShutdown();
      return ZekFail("cannot make a window of %ld x %ld", o.width, o.height);
    }
    Sys_ShowWindow(window, SYS_SHOW_SHOW);
  }
  engine->SetWindow(window, window, nullptr);
  int code = 1;
  const int modeFlags = o.fullScreen ? DISPLAY_FULLSCREEN : DISPLAY_WINDOWED;
  if (engine->SelectAdapterMode(0, (int)o.width, (int)o.height, DISPLAY_FORMAT_A8R8G8B8, modeFlags, 0, 0) != 0) {
    PrintLastError();
  } else {
    View view;
    view.Reset("GRAB", nullptr);  // clears with its colour (VIEW_CLEAR)
    view.SetViewport(0.0f, 0.0f, 1.0f, 1.0f, VIEWPORT_FRACTIONS);
    if (o.colourGiven) view.SetClearColour(o.colour);
    renderer->BeginScene(0);
    if (renderer->ClearView(&view, 0) != 0) fprintf(stderr, "zektool: the clear failed (%d)\n", renderer->lastResult);
    printf("present %d\n", renderer->PresentFrame());
    const char *name = strcmp(o.out, "-") == 0 ? nullptr : o.out;
    if (screenSurface->SaveToFile(0, 0, 0, 0, name) != 0) {
      PrintLastError();
    } else {
      const DeviceRenderer *r = static_cast<DeviceRenderer *>(renderer);
      printf("grab %s %d %d\n", ZekEscaped(r->grabName).c_str(), r->grabWidth, r->grabHeight);
      code = 0;
    }
  }
  DestroyEngine(&engine);
  if (window) {
    Sys_DestroyWindow(window);
    Sys_VideoShutdown();
  }
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return code;
}

}  // namespace

int VerbGfxDevice(int argc, char **argv) {
  if (argc >= 2 && strcmp(argv[1], "adapters") == 0) {
    if (argc == 2) return Adapters(nullptr);
    if (argc == 4 && strcmp(argv[2], "--record") == 0) return Adapters(argv[3]);
  }
  GrabOptions grab;
  if (argc >= 2 && strcmp(argv[1], "grab") == 0 && ParseGrab(argc, argv, &grab)) return Grab(grab);
  return ZekFail("usage: zektool gfx shaders [--dir DIR] [--archive FILE] [--level L] | gfx adapters [--record FILE] | "
                 "gfx grab W H OUT [--colour RRGGBB] [--fullscreen] [--record FILE]");
}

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

}  // namespace

int VerbGfxDevice(int argc, char **argv) {
  if (argc >= 2 && strcmp(argv[1], "adapters") == 0) {
    if (argc == 2) return Adapters(nullptr);
    if (argc == 4 && strcmp(argv[2], "--record") == 0) return Adapters(argv[3]);
  }
  return ZekFail("usage: zektool gfx adapters [--record FILE] | gfx grab W H OUT [--colour RRGGBB] [--fullscreen]");
}

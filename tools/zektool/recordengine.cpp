#include "tools/zektool/recordengine.h"

#include <cstdio>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/renderer.h"
#include "platform/sys_gfx.h"
#include "tools/zektool/zektool.h"

namespace {

SysGfxRecordDesc recordDesc;

int FormatBit(int format) { return 1 << format; }

}  // namespace

Engine *StartRecordEngine(const RecordEngineOptions &o) {
  recordDesc = SysGfxRecordDesc();
  SysGfxRecordAdapter a;
  // The enumeration leaves out adapters of 512 pixels or less; a smaller largest side is put
  // on the adapter's record once the device exists.
  a.caps.maxTextureWidth = a.caps.maxTextureHeight = o.maxTexture > 1024 ? o.maxTexture : 1024;
  a.modes = {{640, 480, SYS_GFX_X8R8G8B8, 60}};
  if (!o.dxt)
    for (int f : {SYS_GFX_DXT1, SYS_GFX_DXT2, SYS_GFX_DXT3, SYS_GFX_DXT4, SYS_GFX_DXT5})
      a.textureFormats &= ~(uint32_t)FormatBit(f);
  // Room for whatever a tool loads: the budget is the machine's memory, not a card's.
  a.textureMemory = 0xF0000000u;
  recordDesc.adapters.push_back(a);
  SetRecordingDescription(&recordDesc);
  engineDeviceRendererFactory = CreateRecordingRendererForEngine;
  EngineSettings settings;
  settings.flags = ENGINE_NO_SYSINFO | (o.images ? 0u : (uint32_t)ENGINE_NO_TEXTURES);
  // The core shaders of the working folder, as the game reads them, when it has them.
  FILE *core = fopen("gfx.zek", "rb");
  if (core) {
    fclose(core);
    settings.flags |= ENGINE_SHADER_FILES;
  }
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  engineDeviceRendererFactory = nullptr;
  if (engine && renderer && core) {
    renderer->SetShaderDirectory(".");
    renderer->SetCoreShaderArchive("gfx.zek");
  }
  if (!engine || !renderer || (renderer->flags & RENDERER_NO_DEVICE) ||
      engine->SelectAdapterMode(0, 640, 480, DISPLAY_FORMAT_A8R8G8B8, DISPLAY_WINDOWED, 0, 0) != 0) {
    char message[ENGINE_ERROR_SIZE];
    Engine::GetLastError(nullptr, message, sizeof message);
    StopRecordEngine(&engine);
    ZekFail("cannot make the recording device: %s", message);
    return nullptr;
  }
  if (RendererAdapter *r = renderer->GetAdapter(renderer->GetCurrentAdapterIndex()))
    r->maxTextureWidth = r->maxTextureHeight = o.maxTexture;
  return engine;
}

void StopRecordEngine(Engine **engine) {
  if (*engine) DestroyEngine(engine);
  *engine = nullptr;
  SetRecordingDescription(nullptr);
}

void PrintRecordLastError() {
  int code = 0;
  char message[ENGINE_ERROR_SIZE];
  Engine::GetLastError(&code, message, sizeof message);
  printf("lasterror %d %s\n", code, ZekEscaped(message).c_str());
}

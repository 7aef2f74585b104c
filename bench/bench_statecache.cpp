// The render-state cache: 100000 SetRenderFlags calls cycling four materials' render flags and
// blend pairs (opaque, alpha-tested two-sided, blended, additive) on the device renderer over a
// recording device, as a frame's sections switch materials. Reports nanoseconds per call and
// how many device calls each change of material costs.
#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/material.h"

namespace {

struct MaterialFlags {
  uint32_t flags;
  uint32_t pair;
  int alphaRef;
};

const MaterialFlags kMaterials[4] = {
    {0x100, (uint32_t)BLEND_ZERO << 16 | BLEND_ONE, 63},                // opaque, Gouraud
    {0x105, (uint32_t)BLEND_ZERO << 16 | BLEND_ONE, 128},               // alpha-tested, two-sided
    {0x900, (uint32_t)BLEND_INVSRCALPHA << 16 | BLEND_SRCALPHA, 63},    // blended
    {0x1500, (uint32_t)BLEND_ONE << 16 | BLEND_ONE, 63},                // additive, specular
};

void BM_SetRenderFlags(benchmark::State &state) {
  SysGfxRecordDesc desc;
  SysGfxRecordAdapter adapter;
  adapter.modes = {{640, 480, SYS_GFX_X8R8G8B8, 60}};
  desc.adapters.push_back(adapter);
  SetRecordingDescription(&desc);
  engineDeviceRendererFactory = CreateRecordingRendererForEngine;
  EngineSettings settings;
  settings.flags = ENGINE_NO_SYSINFO;
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  if (!renderer || engine->SelectAdapterMode(0, 640, 480, DISPLAY_FORMAT_A8R8G8B8, DISPLAY_WINDOWED, 0, 0) != 0) {
    state.SkipWithError("no recording device");
    DestroyEngine(&engine);
    return;
  }
  DeviceRenderer *r = static_cast<DeviceRenderer *>(renderer);
  SysGfxRecorder *rec = static_cast<SysGfxRecorder *>(r->api);
  const int calls = 100000;
  rec->calls.reserve((size_t)calls * 4);
  size_t deviceCalls = 0;
  for (auto _ : state) {
    rec->ClearCalls();
    for (int i = 0; i < calls; i++) {
      const MaterialFlags &m = kMaterials[i & 3];
      r->SetRenderFlags(m.flags, m.pair, m.alphaRef);
    }
    deviceCalls += rec->calls.size();
  }
  state.SetItemsProcessed(state.iterations() * calls);
  // Each call switches material, so every call is a change.
  state.counters["time_per_call"] =
      benchmark::Counter((double)state.iterations() * calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["device_calls_per_change"] = (double)deviceCalls / ((double)state.iterations() * calls);
  DestroyEngine(&engine);
  engineDeviceRendererFactory = nullptr;
}
BENCHMARK(BM_SetRenderFlags)->Unit(benchmark::kMillisecond);

}  // namespace

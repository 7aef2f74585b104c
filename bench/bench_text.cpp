// Text and video: DrawText of 100 characters with a hardware face font on the recording device
// (microseconds a call), rasterising DejaVu Sans at 28 points into its glyph texture
// (milliseconds), and decoding a 640 x 360 clip into a 32-bit surface (milliseconds a frame).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/font.h"
#include "engine/scene/surface.h"
#include "engine/scene/videostream.h"
#include "platform/sys_movie.h"

namespace {

SysGfxRecordDesc desc;

// The engine on a recording device, 800 x 600.
Engine *MakeEngine() {
  desc.adapters.clear();
  SysGfxRecordAdapter a;
  a.modes.push_back({800, 600, SYS_GFX_X8R8G8B8, 60});
  desc.adapters.push_back(a);
  SetRecordingDescription(&desc);
  engineDeviceRendererFactory = CreateRecordingRendererForEngine;
  EngineSettings settings;
  settings.flags = ENGINE_NO_SYSINFO;
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  engineDeviceRendererFactory = nullptr;
  if (engine && engine->SelectAdapterMode(0, 800, 600, DISPLAY_FORMAT_A8R8G8B8, DISPLAY_WINDOWED, 0, 0) != 0)
    DestroyEngine(&engine);
  return engine;
}

void Drop(Engine *engine) {
  DestroyEngine(&engine);
  SetRecordingDescription(nullptr);
}

void BM_DrawText100(benchmark::State &state) {
  Engine *engine = MakeEngine();
  Font *f = nullptr;
  if (!engine || LoadFont("DejaVu Sans", 16, 400, 0xFFFFFFFF, 0, 0, &f) != 0) {
    state.SkipWithError("no font");
    if (engine) Drop(engine);
    return;
  }
  const std::string text(
      "The quick brown fox jumps over the lazy dog while 42 cars line up on the grid for lap 1 of 78 (x3).");
  DeviceRenderer *r = static_cast<DeviceRenderer *>(renderer);
  for (auto _ : state) {
    if (DrawText(f, text.c_str(), 10, 10, screenSurface, 0) != 0) state.SkipWithError("draw failed");
    state.PauseTiming();
    // The recording device logs every call; the log is not part of drawing.
    static_cast<SysGfxRecorder *>(r->api)->ClearCalls();
    state.ResumeTiming();
  }
  ReleaseFont(f);
  Drop(engine);
}
BENCHMARK(BM_DrawText100)->Unit(benchmark::kMicrosecond);

void BM_RasteriseDejaVu28(benchmark::State &state) {
  Engine *engine = MakeEngine();
  if (!engine) {
    state.SkipWithError("no engine");
    return;
  }
  for (auto _ : state) {
    Font *f = nullptr;
    if (LoadFont("DejaVu Sans", 28, 400, 0xFFFFFF, 0, 0, &f) != 0) state.SkipWithError("no font");
    else ReleaseFont(f);
  }
  Drop(engine);
}
BENCHMARK(BM_RasteriseDejaVu28)->Unit(benchmark::kMillisecond);

// A clock that moves on a minute at every reading: every call decodes a frame.
double Always() {
  static double now = 0.0;
  return now += 60.0;
}

void BM_DecodeClip640x360(benchmark::State &state) {
  char folder[] = "/tmp/zek_bench_text_XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string clip = std::string(folder) + "/bench.bik";
  Engine *engine = nullptr;
  if (Sys_MovieWriteClip(clip.c_str(), 640, 360, 30, 30, false, nullptr, nullptr, nullptr, 0)) engine = MakeEngine();
  VideoStream *v = nullptr;
  Surface *s = nullptr;
  if (!engine || OpenVideo(&v, clip.c_str(), 0, nullptr) != 0 || CreateBlankSurface(&s, 640, 360, 8) != 0) {
    state.SkipWithError("no clip");
  } else {
    double (*saved)() = videoClock;
    videoClock = Always;
    for (auto _ : state)
      if (v->DecodeToSurface(s, 0, 0, VIDEO_COPY_WHOLE) < 0) state.SkipWithError("decode failed");
    videoClock = saved;
  }
  if (s) ReleaseSurface(s);
  if (v) CloseVideo(v);
  if (engine) Drop(engine);
  remove(clip.c_str());
  rmdir(folder);
}
BENCHMARK(BM_DecodeClip640x360)->Unit(benchmark::kMillisecond);

}  // namespace

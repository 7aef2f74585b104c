// zektool video: what a video holds, its frames decoded as the engine decodes them into a
// surface and written as PNG pictures, and the test clips the tests play.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/imageconvert.h"
#include "engine/scene/imagefile.h"
#include "engine/scene/surface.h"
#include "engine/scene/videostream.h"
#include "platform/sys_movie.h"
#include "tools/zektool/zektool.h"

namespace {

// Runs the real engine on a recording renderer, so a video can be opened and decoded without a
// graphics device. Info and Frames each bracket their work with MakeVideoEngine and
// DropVideoEngine, and whatever they open on the engine is closed before the drop. Frames passes
// each picture from the stream to a surface, from there to a packed pixel buffer, and then to a
// PNG file. Clip needs no engine and hands its checked options straight to the movie layer. The
// description below is shared state: the engine side holds its address from creation until the
// drop.
SysGfxRecordDesc videoDesc;

// A clock that moves on a minute at every reading: every frame is due at once, and the tool
// decodes as fast as it can.
double Always() {
  static double now = 0.0;
  return now += 60.0;
}

// Returns null after printing the reason, so callers just return 1. The description and the
// renderer factory must both be set before CreateEngine, which is where the device renderer gets
// made; the factory is taken back straight afterwards.
Engine *MakeVideoEngine() {
  videoDesc.adapters.clear();
  SysGfxRecordAdapter a;
  a.modes.push_back({800, 600, SYS_GFX_X8R8G8B8, 60});
  videoDesc.adapters.push_back(a);
  SetRecordingDescription(&videoDesc);
  engineDeviceRendererFactory = CreateRecordingRendererForEngine;
  EngineSettings settings;
  settings.flags = ENGINE_NO_SYSINFO;
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  engineDeviceRendererFactory = nullptr;
  // The order of the tests matters: the engine and the renderer are checked for null before either
  // is used.
  if (!engine || !renderer || (renderer->flags & RENDERER_NO_DEVICE) ||
      engine->SelectAdapterMode(0, 800, 600, DISPLAY_FORMAT_A8R8G8B8, DISPLAY_WINDOWED, 0, 0) != 0) {
    // A half-made engine is destroyed while its description is still set, the same order as in
    // DropVideoEngine.
    if (engine) DestroyEngine(&engine);
    SetRecordingDescription(nullptr);
    ZekFail("no recording device");
    return nullptr;
  }
  videoClock = Always;
  return engine;
}

// The pointer comes in by value, so the caller's own copy is not cleared and must not be used
// afterwards.
void DropVideoEngine(Engine *engine) {
  DestroyEngine(&engine);
  SetRecordingDescription(nullptr);
}

// Returns ZekFail's result as the exit code. Callers ask before they drop the engine.
int LastError() {
  char message[ENGINE_ERROR_SIZE];
  Engine::GetLastError(nullptr, message, sizeof message);
  return ZekFail("%s", message);
}

int Info(int argc, char **argv) {
  if (argc != 3) return ZekFail("usage: zektool video info FILE");
  Engine *engine = MakeVideoEngine();
  if (!engine) return 1;
  VideoStream *v = nullptr;
  int code = 0;
  if (OpenVideo(&v, argv[2], VIDEO_SOUND_PRIMARY, nullptr) != 0) {
    code = LastError();
  } else {
    // A sound track is only decoded with a sink; ask the movie layer whether there is one.
    const FileBlock *bytes = static_cast<const FileBlock *>(v->image);
    // The probe reads the bytes that the stream's image holds, so it is closed before CloseVideo.
    // Without an image, or when the probe does not open, audio prints as 0.
    SysMovie *probe = bytes ? Sys_MovieOpenMemory(bytes->data, bytes->size, true, nullptr, 0) : nullptr;
    printf("video %s width %d height %d frames %d rate %.6g audio %d\n", ZekEscaped(v->name).c_str(), v->GetWidth(),
           v->GetHeight(), v->GetFrameCount(), v->GetRate(), probe && Sys_MovieHasAudio(probe) ? 1 : 0);
    Sys_MovieClose(probe);
    CloseVideo(v);
  }
  DropVideoEngine(engine);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return code;
}

int Frames(int argc, char **argv) {
  long count = 0, format = 8;
  if (argc < 5 || !ZekParseWhole(argv[3], 1, 100000, count))
    return ZekFail("usage: zektool video frames FILE N PREFIX [--format F]");
  if (argc == 7 && strcmp(argv[5], "--format") == 0) {
    if (!ZekParseWhole(argv[6], 1, 255, format) || (format != 5 && format != 6 && format != 8 && format != 14))
      return ZekFail("format %s: 5, 6, 8 or 14", argv[6]);
  } else if (argc != 5) {
    return ZekFail("usage: zektool video frames FILE N PREFIX [--format F]");
  }
  Engine *engine = MakeVideoEngine();
  if (!engine) return 1;
  VideoStream *v = nullptr;
  Surface *s = nullptr;
  int code = 0;
  // The surface takes its size from the video, so it can be made only once the open has succeeded;
  // the || sees to that.
  if (OpenVideo(&v, argv[2], 0, nullptr) != 0 || CreateBlankSurface(&s, v->GetWidth(), v->GetHeight(), (int)format) != 0) {
    code = LastError();
  } else {
    // Four bytes a pixel without row padding: 320 x 240 takes 307200 bytes. The one buffer serves
    // each frame in turn.
    std::vector<uint8_t> rgba((size_t)s->width * s->height * 4);
    for (long i = 0; i < count && code == 0; i++) {
      if (v->DecodeToSurface(s, 0, 0, VIDEO_COPY_WHOLE) < 0) {
        code = ZekFail("frame %ld cannot be copied", i);
        break;
      }
      uint8_t *p = static_cast<uint8_t *>(s->Lock(0, 0, 0));
      if (!p) {
        code = ZekFail("the surface cannot be read");
        break;
      }
      // Source rows are a pitch apart, which may be more than the pixels need, while the target
      // rows are exactly width * 4 bytes.
      const ImageView from = {p, s->pitch, s->width, s->height, PixelFormatToDevice((int)s->format, 0)};
      const ImageView to = {rgba.data(), s->width * 4, s->width, s->height, SYS_GFX_A8R8G8B8};
      ConvertImage(from, nullptr, to, nullptr, IMAGE_FILTER_POINT, 0);
      s->Unlock(0, 0, 0);
      char name[4096];
      // Three digits are a minimum: frame 7 gives PREFIX007.png and frame 1000 gives
      // PREFIX1000.png.
      snprintf(name, sizeof name, "%s%03ld.png", argv[4], i);
      FILE *f = fopen(name, "wb");
      const bool ok = f && WritePngImage(f, rgba.data(), s->width * 4, s->width, s->height);
      if (f && fclose(f) != 0) code = ZekFail("cannot write %s", name);
      if (!ok) code = ZekFail("cannot write %s", name);
      else printf("frame %ld %s\n", i, ZekEscaped(name).c_str());
    }
  }
  // Either may still be null here, depending on which open failed; both go before the engine does.
  if (s) ReleaseSurface(s);
  if (v) CloseVideo(v);
  DropVideoEngine(engine);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return code;
}

int Clip(int argc, char **argv) {
  if (argc < 3) return ZekFail("usage: zektool video clip OUT --size W H --frames N [--rate R] [--audio]");
  // Zero means not given, since the parser accepts nothing below 1 for these; the rate has a
  // default instead.
  long w = 0, h = 0, frames = 0, rate = 25;
  bool audio = false;
  for (int i = 3; i < argc; i++) {
    const char *o = argv[i];
    bool ok;
    // Too few words after an option drops through to the bad option message. The comma moves i
    // past both numbers: --size at 3 leaves i at 5, and the loop goes on at 6.
    if (strcmp(o, "--size") == 0 && i + 2 < argc)
      ok = ZekParseWhole(argv[i + 1], 1, 8192, w) && ZekParseWhole(argv[i + 2], 1, 8192, h), i += 2;
    else if (strcmp(o, "--frames") == 0 && i + 1 < argc) ok = ZekParseWhole(argv[++i], 1, 100000, frames);
    else if (strcmp(o, "--rate") == 0 && i + 1 < argc) ok = ZekParseWhole(argv[++i], 1, 1000, rate);
    else if (strcmp(o, "--audio") == 0) ok = audio = true;
    else ok = false;
    if (!ok) return ZekFail("bad option %s", o);
  }
  // Testing w covers h as well, because --size must parse both to be accepted.
  if (!w || !frames) return ZekFail("--size and --frames are needed");
  char why[256] = "";
  if (!Sys_MovieWriteClip(argv[2], (int)w, (int)h, (int)frames, (int)rate, audio, nullptr, nullptr, why, sizeof why))
    return ZekFail("%s: %s", argv[2], why);
  printf("clip %s %ld x %ld frames %ld rate %ld audio %d\n", ZekEscaped(argv[2]).c_str(), w, h, frames, rate, audio ? 1 : 0);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return 0;
}

}  // namespace

int VerbVideo(int argc, char **argv) {
  if (argc >= 2 && strcmp(argv[1], "info") == 0) return Info(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "frames") == 0) return Frames(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "clip") == 0) return Clip(argc, argv);
  return ZekFail("usage: zektool video info|frames|clip ...");
}

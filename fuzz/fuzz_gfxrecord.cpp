// The description of recording graphics adapters: the input is the text the tool and the tests
// write. A description that reads is then used whole: the device renderer enumerates its
// adapters, asks each for its caps and modes and creates a device on the first mode of the
// first one. Every mode kept must be a usable one, and nothing of the device may outlive it.
#include <cstdint>
#include <cstring>

#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/gfxrecordfile.h"
#include "engine/scene/surface.h"
#include "fuzz/fuzz_common.h"

void Fuzz_Prepare() {
  screenSurface = new Surface;
  screenDepth = new Surface;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SysGfxRecordDesc desc;
  char why[256];
  if (!ParseGfxRecordText(reinterpret_cast<const char *>(data), size, &desc, why, sizeof why)) {
    if (!memchr(why, 0, sizeof why)) Fuzz_Fail("the reason is not terminated");
    return 0;
  }
  for (const SysGfxRecordAdapter &a : desc.adapters)
    if (!memchr(a.info.description, 0, sizeof a.info.description)) Fuzz_Fail("a description is not terminated");

  DeviceRenderer *r = static_cast<DeviceRenderer *>(CreateRecordingRenderer(&desc));
  r->SetModeLimits(0, 0, 16000, 12000);
  if (r->CreateAPI() != 0) Fuzz_Fail("the recording interface was not made");
  r->EnumerateAdapters(0);
  DisplayAdapterList list;
  for (int i = 0; i < r->GetAdapterCount(); i++) {
    DisplayAdapter *d = list.Append(r->GetAdapter(i)->description);
    r->QueryAdapterCaps(d, 0);
    for (int m = 0; m < d->ModeCount(0); m++) {
      const DisplayMode *mode = d->Mode(m);
      if (mode->bitDepth < 16 || mode->width > r->maxWidth || mode->height > r->maxHeight)
        Fuzz_Fail("a mode the limits should have kept out");
    }
  }
  if (DisplayAdapter *d = list.At(0)) {
    if (const DisplayMode *mode = d->Mode(0)) {
      const int windowed = (mode->flags & DISPLAY_MODE_CHECKED) ? DISPLAY_WINDOWED : DISPLAY_FULLSCREEN;
      if (r->CreateDevice(d, nullptr, mode->width > 4096 ? 4096 : mode->width, mode->height > 4096 ? 4096 : mode->height,
                          mode->format, windowed | DISPLAY_VSYNC, d->formatFlags, mode->refresh) == 0) {
        r->PresentFrame();
        r->ReleaseDevice(0);
      }
      const SysGfxRecorder *rec = static_cast<const SysGfxRecorder *>(r->api);
      if (rec->liveDevices != 0 || rec->liveSurfaces != 0) Fuzz_Fail("the device left objects behind");
    }
  }
  r->ReleaseAPI();
  delete r;
  return 0;
}

/*
 * Measures the frame rate and draws it as text. Create loads the font and sets state to 2; until
 * then Update returns at once and counts nothing. Update adds one frame per call, and kind decides
 * when the text is rebuilt and whether it is drawn. The timer and the frame count belong together,
 * so they are restarted as a pair.
 */
#include "presentation/frameratetext.h"

#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/scene/font.h"
#include "engine/scene/renderer.h"
#include "engine/scene/surface.h"
#include "engine/str.h"
#include "engine/timer.h"
#include "gamesetup/plrfile.h"
#include "presentation/vidman.h"
#include "shell/config.h"

namespace ktrn {

FrameRateText frameRateText;

namespace {

const char kFontName[] = "FTFRAMERATE";

// The starting values 9999 and 0 make the first measurement set both ends: 60 frames give lowest
// 60 and highest 60.
void Measure(FrameRateText &t) {
  const float count = (float)t.frames;
  if (count < t.lowest) t.lowest = count;
  if (count > t.highest) t.highest = count;
}

// Without a timer no second ever passes, so the count goes on growing and no measurement is taken.
bool SecondPassed(EngineTimer *timer) { return timer && timer->Elapsed() > 1.0; }

}  // namespace

void FrameRateText::Create() {
  Release();
  kind = FRAMERATE_SECOND;
  value = 0;
  frames = 0;
  lowest = 9999.0f;
  highest = 0.0f;
  timer = CreateTimer(1);
  x = 900;
  y = 2;
  text[0] = 0;
  char folder[512];
  SafeCopy(folder, config.optionsDir.Get());
  const size_t n = strlen(folder);
  // The search path is added without its trailing separator. The folder text then stays unchanged,
  // so the removal at the end names the same path.
  if (n && IsPathSeparator(folder[n - 1])) folder[n - 1] = 0;
  if (folder[0]) Engine::AddSearchPath(folder, false);
  MasFile *archive = nullptr;
  if (Engine::OpenMasFile(&archive, "UIASSETS.ZEK", false) != 0) archive = nullptr;
  if (archive) {
    // The sample content writes its fonts as TGA; a BMP is taken first where one exists.
    Font *font = nullptr;
    if (LoadFont("FTFRAMERATE.BMP", 0, 0, 0xFFFFFF, 0, FONT_HARDWARE, &font) == 0 ||
        LoadFont("FTFRAMERATE.TGA", 0, 0, 0xFFFFFF, 0, FONT_HARDWARE, &font) == 0) {
      SetFontColourAndStyle(kFontName, 0, 0x40, 0, 0, 2);
      font->SetColour(0xFFFFFF);
      const int w = screenSurface ? screenSurface->width : 1024, h = screenSurface ? screenSurface->height : 768;
      // The scale is relative to 1024 x 768: a 1920 x 1080 surface gives 1.875 across and about
      // 1.41 down. Without a surface both are 1.
      SetFontScale(kFontName, (float)w / 1024.0f, (float)h / 768.0f);
      state = 2;
    }
    Engine::CloseMasFile(archive, false);
  }
  if (folder[0]) Engine::RemoveSearchPath(folder, false);
}

void FrameRateText::Update() {
  if (state == 0) return;
  frames++;
  const bool support = (playerFile.support.value & FRAMERATE_SUPPORT_BIT) != 0;
  switch (kind) {
    case FRAMERATE_COUNT:
      if (SecondPassed(timer)) {
        Measure(*this);
        timer->Restart(1);
        frames = 0;
      }
      // Returns instead of breaking, so this kind keeps lowest and highest up to date but draws
      // nothing.
      return;
    case FRAMERATE_INSTANT:
      // A lap is taken on even counts and so spans two frames, hence the 2.0: a lap of 0.04 s
      // reads 50.00. On odd counts the previous text is drawn again.
      if (frames % 2 == 0 && timer) {
        const double lap = timer->Lap();
        SafeFormat(text, sizeof text, "Ins: %3.2f", lap > 0.0 ? 2.0 / lap : 0.0);
      }
      x = 900;
      break;
    case FRAMERATE_SECOND:
      // The frame count itself is the rate, as the timer has just passed one second. Between
      // measurements the last text stays, and before the first one it is empty and is not drawn.
      if (SecondPassed(timer)) {
        Measure(*this);
        value = frames;
        if (support) {
          const long bytes = renderer ? (long)renderer->GetAvailableTextureMemory() : 0;
          const long mb = bytes > 0 ? bytes / (1024 * 1024) : 0;
          SafeFormat(text, sizeof text, "%d fps, %ld mb", frames, mb);
        } else {
          SafeFormat(text, sizeof text, "%d", frames);
        }
        timer->Restart(1);
        frames = 0;
      }
      x = 992;
      break;
    case FRAMERATE_OVERALL:
      // An average over the whole run: 3000 frames in 50 s read 60. A clock still at zero gives 0
      // instead of a division by zero.
      SafeFormat(text, sizeof text, "Ovr: %d",
                 frameClocks.realClock > 0.0 ? (int)((double)frameClocks.frameCount / frameClocks.realClock) : 0);
      x = 900;
      break;
    default: return;
  }
  vidMan.BeginScene();
  // With the support bit the text starts 100 units further left, at 892 instead of 992 for the
  // per-second kind.
  if (text[0]) DrawTextByFontName(kFontName, text, support ? x - 100 : x, y, screenSurface);
  vidMan.EndScene();
}

void FrameRateText::Release() {
  if (timer) DestroyTimer(timer);
  timer = nullptr;
  // The font is looked up by name because no pointer to it is kept. This lets Create call Release
  // first, even when nothing was loaded.
  if (Font *font = FindFont(kFontName)) ReleaseFont(font);
  state = 0;
  kind = FRAMERATE_SECOND;
  value = frames = 0;
  lowest = 9999.0f;
  highest = 0.0f;
  text[0] = 0;
}

void FrameRateText::Toggle() {
  // Any kind other than the per-second one switches to it, so the instant and overall kinds also
  // end up there.
  kind = kind == FRAMERATE_SECOND ? FRAMERATE_COUNT : FRAMERATE_SECOND;
  Restart();
}

void FrameRateText::Restart() {
  if (timer) timer->Restart(1);
  frames = 0;
}

}  // namespace ktrn

// The GUI fixture: an engine on a recording device of a chosen screen size (pictures and fonts
// hold pixels, nothing reaches a display), the GUI's buffers, the draw list attached, a
// concrete GUI manager, a fixture font whose characters measure 10 x 16 pixels, picture
// writers, scripted input and a stand-in for the program's exit, in a scratch working folder.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/drawlog.h"
#include "engine/scene/font.h"
#include "engine/scene/imagefile.h"
#include "engine/scene/renderer.h"
#include "engine/scene/surface.h"
#include "gamesetup/plrfile.h"
#include "gui/guimanager.h"
#include "gui/guirenderer.h"
#include "input/hwinput.h"
#include "input/inputscript.h"
#include "platform/sys_public.h"
#include "platform/sys_gfx.h"
#include "presentation/vidman.h"
#include "tests/scratch_test.h"

namespace guitest {

// The resource half of the manager is what these tests use; the application slots do nothing.
class TestGuiManager : public ktrn::GuiManager {
public:
  void SetName(const char *) override {}
  const char *GetName() override { return "test"; }
  const char *GetMenuFile() override { return ""; }
  const char *GetDictionaryFile() override { return ""; }
  const char *GetAssetArchive() override { return ""; }
  ktrn::Gizmo *CreateGizmo(const char *) override { return nullptr; }
  ktrn::Gizmo *GetUniqueGizmo(int) override { return nullptr; }
  void OnKeys(int, const uint16_t *, uint8_t) override {}
  void ApplyControlPreset(int) override {}
};

// What ShowOptionsError asked the program to do.
inline int exitCalls = 0;
inline int exitCode = 0;
inline void RecordExit(int code) {
  exitCalls++;
  exitCode = code;
}

// A picture of one colour: TGA (32-bit) or, for a name ending in ".bmp", BMP.
inline bool WritePicture(const std::string &path, int w, int h, uint32_t argb = 0xFF336699) {
  std::vector<uint32_t> px((size_t)w * (size_t)h, argb);
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok;
  const std::string tail = path.size() > 4 ? path.substr(path.size() - 4) : "";
  if (tail == ".bmp" || tail == ".BMP") {
    ok = WriteBmpImage(f, reinterpret_cast<const uint8_t *>(px.data()), w * 4, w, h);
  } else {
    ImageView v = {reinterpret_cast<uint8_t *>(px.data()), w * 4, w, h, SYS_GFX_A8R8G8B8};
    ok = WriteTgaImage(f, v, 32, false);
  }
  return fclose(f) == 0 && ok;
}

// A bitmap font image: 16 x 14 cells of 11 x 18 pixels (glyphs 10 x 16 once the grid and the
// marker row are taken), no width markers, the three marker colours in the second row from
// the bottom.
inline bool WriteFixtureFont(const std::string &path) {
  const int cw = 11, ch = 18, cols = 16, rows = 14, w = cw * cols, h = ch * rows;
  const uint32_t grid = 0xFFFF00FF, background = 0xFF000000, marker = 0xFFFFFF00, ink = 0xFFFFFFFF;
  std::vector<uint32_t> px((size_t)w * h, background);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (x % cw == 0 || y % ch == 0) px[(size_t)y * w + x] = grid;
  for (int c = 0; c < cols * rows; c++) px[(size_t)((c / cols) * ch + 5) * w + (c % cols) * cw + 4] = ink;
  px[(size_t)(h - 2) * w + (w - 1)] = grid;
  px[(size_t)(h - 2) * w + (w - 2)] = background;
  px[(size_t)(h - 2) * w + (w - 3)] = marker;
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  ImageView v = {reinterpret_cast<uint8_t *>(px.data()), w * 4, w, h, SYS_GFX_A8R8G8B8};
  const bool ok = WriteTgaImage(f, v, 32, false);
  return fclose(f) == 0 && ok;
}

class GuiTest : public ScratchFolderTest {
protected:
  SysGfxRecordDesc desc;
  Engine *engine = nullptr;
  DrawLog log;
  TestGuiManager *manager = nullptr;
  ktrn::InputScript *script = nullptr;
  char savedFolder[PATH_MAX] = "";
  int screenW = 800, screenH = 600;
  void (*savedExit)(int) = nullptr;

  void SetUp() override {
    ScratchFolderTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(getcwd(savedFolder, sizeof savedFolder), nullptr);
    ASSERT_TRUE(Sys_ChangeFolder(dir.c_str()));
    Sys_FlushPathCache();
    exitCalls = exitCode = 0;
    savedExit = ktrn::guiExit;
    ktrn::guiExit = RecordExit;
  }
  void TearDown() override {
    delete manager;
    manager = nullptr;
    Engine::SetDrawLog(nullptr);
    ktrn::GuiRenderer::ReleaseBuffers();
    ktrn::vidMan.engine = nullptr;
    ktrn::vidMan.inScene = false;
    if (engine) DestroyEngine(&engine);
    SetRecordingDescription(nullptr);
    if (script) {
      ktrn::hwInput.Exit();
      ktrn::hwInput.UseSource(nullptr);
      delete script;
      script = nullptr;
    }
    if (savedExit) ktrn::guiExit = savedExit;
    if (savedFolder[0]) {
      EXPECT_TRUE(Sys_ChangeFolder(savedFolder));
    }
    ScratchFolderTest::TearDown();
  }
  // The engine on a recording device of that screen size, the GUI's buffers, the draw list
  // and the manager.
  void Up(int w = 800, int h = 600) {
    screenW = w;
    screenH = h;
    SysGfxRecordAdapter a;
    snprintf(a.info.description, sizeof a.info.description, "GUI test adapter");
    a.modes.push_back({w, h, SYS_GFX_X8R8G8B8, 60});
    desc.adapters.push_back(a);
    SetRecordingDescription(&desc);
    engineDeviceRendererFactory = CreateRecordingRendererForEngine;
    EngineSettings settings;
    settings.flags = ENGINE_NO_SYSINFO;
    CreateEngine(&engine, settings);
    engineDeviceRendererFactory = nullptr;
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->SelectAdapterMode(0, w, h, DISPLAY_FORMAT_A8R8G8B8, DISPLAY_WINDOWED, 0, 0), 0);
    ASSERT_EQ(screenSurface->width, w);
    ktrn::vidMan.engine = engine;
    ktrn::vidMan.windowed = true;
    ASSERT_EQ(ktrn::GuiRenderer::CreateBuffers(), 0);
    Engine::SetDrawLog(&log);
    manager = new TestGuiManager;
  }
  // The fixture font loaded as the engine font "FIXTURE".
  Font *FixtureFont() {
    EXPECT_TRUE(WriteFixtureFont("FIXTURE.TGA"));
    Font *f = nullptr;
    EXPECT_EQ(LoadFont("FIXTURE.TGA", 0, 0, 0xFFFFFF, 0, FONT_HARDWARE, &f), 0);
    return f;
  }
  // Scripted input as the device source (see input/inputscript.h for the lines).
  void Script(const std::string &text) {
    script = new ktrn::InputScript;
    ASSERT_TRUE(script->Parse(text.data(), text.size(), "gui.txt")) << script->error;
    ktrn::hwInput.UseSource(script);
    ktrn::hwInput.Enter();
    ktrn::hwInput.Setup();
    ktrn::hwInput.Init();
    ktrn::hwInput.Restart();
  }
  // The draw list's lines that start with the word.
  std::vector<std::string> Lines(const char *word) const {
    std::vector<std::string> out;
    const std::string w = std::string(word) + " ";
    for (const std::string &l : log.lines)
      if (l.compare(0, w.size(), w) == 0) out.push_back(l);
    return out;
  }
};

}  // namespace guitest

// An engine whose renderer is the device renderer on a recording device, in a scratch folder
// that is also the working folder (grabs land there).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/surface.h"
#include "platform/sys_gfx.h"
#include "platform/sys_public.h"
#include "tests/scratch_test.h"

inline SysGfxMode GfxMode(int w, int h, int format, int hz) { return {w, h, format, hz}; }

// A 32-bit adapter with a handful of modes: two sizes in 32 bits (one at two rates), one in 16.
inline SysGfxRecordAdapter StandardAdapter() {
  SysGfxRecordAdapter a;
  snprintf(a.info.description, sizeof a.info.description, "Test adapter");
  a.modes = {GfxMode(640, 480, SYS_GFX_X8R8G8B8, 60), GfxMode(800, 600, SYS_GFX_X8R8G8B8, 60),
             GfxMode(800, 600, SYS_GFX_X8R8G8B8, 75), GfxMode(640, 480, SYS_GFX_R5G6B5, 60)};
  return a;
}

class DeviceTest : public ScratchFolderTest {
protected:
  SysGfxRecordDesc desc;
  Engine *engine = nullptr;
  char savedFolder[PATH_MAX] = "";

  void SetUp() override {
    ScratchFolderTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(getcwd(savedFolder, sizeof savedFolder), nullptr);
    ASSERT_TRUE(Sys_ChangeFolder(dir.c_str()));
    desc.adapters.push_back(StandardAdapter());
  }
  void TearDown() override {
    if (engine) {
      EXPECT_EQ(DestroyEngine(&engine), 0);
    }
    engineDeviceRendererFactory = nullptr;
    SetRecordingDescription(nullptr);
    if (savedFolder[0]) {
      EXPECT_TRUE(Sys_ChangeFolder(savedFolder));
    }
    ScratchFolderTest::TearDown();
  }
  // The engine on a recording device of desc, with the adapters enumerated.
  void Create(uint32_t settingsFlags = ENGINE_NO_SYSINFO) {
    SetRecordingDescription(&desc);
    engineDeviceRendererFactory = CreateRecordingRendererForEngine;
    EngineSettings settings;
    settings.flags = settingsFlags;
    CreateEngine(&engine, settings);
    ASSERT_NE(engine, nullptr);
    ASSERT_FALSE(renderer->flags & RENDERER_NO_DEVICE);
  }
  // A device on adapter 0, 32 bits (flags: DISPLAY_WINDOWED or DISPLAY_FULLSCREEN plus more).
  int Select(int w, int h, int flags = DISPLAY_WINDOWED, int multisample = 0, int refresh = 0) {
    return engine->SelectAdapterMode(0, w, h, DISPLAY_FORMAT_A8R8G8B8, flags, multisample, refresh);
  }
  DeviceRenderer *R() { return static_cast<DeviceRenderer *>(renderer); }
  SysGfxRecorder *Rec() { return static_cast<SysGfxRecorder *>(R()->api); }
  size_t Mark() { return Rec()->calls.size(); }
  std::vector<std::string> CallsSince(size_t mark) { return Rec()->Lines(mark); }
  // The logged calls since mark that start with the text.
  std::vector<std::string> CallsLike(size_t mark, const std::string &start) {
    std::vector<std::string> out;
    for (const std::string &l : Rec()->Lines(mark))
      if (l.compare(0, start.size(), start) == 0) out.push_back(l);
    return out;
  }
  static std::string LastError(int *code = nullptr) {
    char message[ENGINE_ERROR_SIZE];
    Engine::GetLastError(code, message, sizeof message);
    return message;
  }
};

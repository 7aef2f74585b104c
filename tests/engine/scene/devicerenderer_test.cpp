// The device renderer's adapters, modes and device creation, on recording devices described
// case by case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/scene/device_fixture.h"

namespace {

// Drives the device renderer against recorded devices instead of real ones: each test edits the
// adapter descriptions in `desc`, builds an engine from them, then compares the renderer's
// answers, the last error text or the logged device calls with expected values. The description is
// read when the renderer's interface is created, so it must be filled in before `Create()`, and
// table-driven tests that change it destroy the engine at the end of each round. `Mark()` notes a
// place in the call log, so that only calls after it are compared. The small helpers build bit
// sets, one bit per sample count or format number, and turn an adapter's modes into text.
uint32_t Counts(std::initializer_list<int> counts) {
  uint32_t bits = 0;
  for (int c : counts) bits |= 1u << c;
  return bits;
}

// Bit n stands for format number n, as the adapter's target, texture and depth format masks
// expect. The numbers must stay below 32, since a wider shift of a 32-bit value is undefined.
uint32_t Formats(std::initializer_list<int> formats) {
  uint32_t bits = 0;
  for (int f : formats) bits |= 1u << f;
  return bits;
}

// Gives one line per mode, in the adapter's own order, so a single vector comparison checks
// contents, order and duplicates together. The fields are size, engine format, refresh rate and
// bit depth, with " window" added when flag bit 0 is set: "800x600 8 75 32 window" is a 32-bit
// mode in format 8 at 75 Hz that also suits a window.
std::vector<std::string> ModeList(DisplayAdapter *a) {
  std::vector<std::string> out;
  for (int i = 0; i < a->ModeCount(0); i++) {
    const DisplayMode *m = a->Mode(i);
    out.push_back(std::to_string(m->width) + "x" + std::to_string(m->height) + " " + std::to_string(m->format) + " " +
                  std::to_string(m->refresh) + " " + std::to_string(m->bitDepth) + (m->flags & 1 ? " window" : ""));
  }
  return out;
}

// Of five adapters, 0 drops out for having no pairs and 2 for its 512-wide textures, while 4 shows
// that 1024 is still enough. The renderer's list closes up over the gaps, so list positions 0, 1,
// 2 hold ordinals 1, 3, 4.
TEST_F(DeviceTest, AdaptersQualifyByPairsAndTextureSize) {
  desc.adapters.assign(5, StandardAdapter());
  desc.adapters[0].pairs = 0;                      // shows nothing full screen
  desc.adapters[2].caps.maxTextureWidth = 512;     // textures too small
  desc.adapters[3].capsReadable = false;           // qualifies all the same
  desc.adapters[4].pairs = SYS_GFX_PAIR_R5G6B5;
  desc.adapters[4].caps.maxTextureWidth = desc.adapters[4].caps.maxTextureHeight = 1024;
  for (int i = 0; i < 5; i++) snprintf(desc.adapters[i].info.description, 64, "Adapter %d", i);
  // Sixteen different bytes make any swap visible. The expected text prints them strictly in
  // memory order, with no reversal inside the first three groups.
  memcpy(desc.adapters[1].info.guid, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10", 16);
  desc.adapters[1].info.driverVersion[0] = 6;
  desc.adapters[1].info.driverVersion[1] = 14;
  Create();

  ASSERT_EQ(R()->GetAdapterCount(), 3);
  const int ordinals[] = {1, 3, 4};
  for (int i = 0; i < 3; i++) {
    const RendererAdapter *a = R()->GetAdapter(i);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ordinal, ordinals[i]);
    EXPECT_EQ(std::string(a->description), "Adapter " + std::to_string(ordinals[i]));
    // The engine's display adapters must run parallel to the renderer's list, position by
    // position, because code pairs the two by index.
    EXPECT_STREQ(engine->adapters.At(i)->description, a->description);
  }
  // Positions outside 0 to 2 give null on both sides of the range.
  EXPECT_EQ(R()->GetAdapter(3), nullptr);
  EXPECT_EQ(R()->GetAdapter(-1), nullptr);
  const RendererAdapter *first = R()->GetAdapter(0);
  EXPECT_EQ(first->formatFlags, SYS_GFX_PAIR_X8R8G8B8 | SYS_GFX_PAIR_X8R8G8B8_A);
  EXPECT_EQ(first->maxTextureWidth, 2048);
  EXPECT_EQ(first->driverVersion[1], 14u);
  char guid[64];
  R()->FormatGuid(first->guid, guid, sizeof guid);
  EXPECT_STREQ(guid, "01020304-0506-0708-090A-0B0C0D0E0F10");
  // An adapter with unreadable caps keeps a texture size of 0, which is below the limit that
  // removed adapter 2; the size test therefore applies only when the caps could be read.
  EXPECT_EQ(R()->GetAdapter(1)->maxTextureWidth, 0);  // caps unread
  EXPECT_EQ(R()->GetAdapter(2)->formatFlags, SYS_GFX_PAIR_R5G6B5);

  // Each display adapter is asked about its own ordinal: the unreadable caps leave adapter 1
  // without modes, the others have theirs.
  EXPECT_EQ(engine->adapters.At(0)->ModeCount(0), 4);
  EXPECT_EQ(engine->adapters.At(1)->ModeCount(0), 0);
  EXPECT_EQ(engine->adapters.At(2)->ModeCount(0), 4);

  // The text of the identifier bytes of the OpenGL adapter.
  R()->FormatGuid(reinterpret_cast<const uint8_t *>("ZEKOPENGL\0\0\0\0\0\0\0"), guid, sizeof guid);
  // Nine letters fill the first nine bytes and zeros the other seven, so the fourth group is 4C00
  // and the last is all zeros.
  EXPECT_STREQ(guid, "5A454B4F-5045-4E47-4C00-000000000000");
}

// Sample count n sets bit n - 2 of the multisample word, except that 3 and 4 trade places: 2 gives
// 0x1, 4 gives 0x2, 3 gives 0x4, 5 gives 0x8 and 16 gives 0x4000. Quality levels use the bits from
// 16 up, so three levels give 0x70000. One word never shows both kinds here: one sample type
// against three levels keeps the levels, two types against one level keep the types.
TEST_F(DeviceTest, CapabilityBitsAndMultisampleWords) {
  // With these three bits the expected word is 0x80000A. Interval one alone leaves 0x8, and the
  // pure-device bit adds 0x1000000.
  const uint32_t basic = SYS_GFX_CAP_HW_TRANSFORM | SYS_GFX_CAP_HW_RASTER | SYS_GFX_CAP_INTERVAL_ONE;
  const struct {
    uint32_t caps;
    uint32_t counts;
    uint32_t levels;
    uint32_t capability;  // beside the pairs
    uint32_t multisample;
  } cases[] = {
      {basic, 0, 0, 0x80000A, 0},
      {basic | SYS_GFX_CAP_PURE_DEVICE, 0, 0, 0x180000A, 0},
      {SYS_GFX_CAP_INTERVAL_ONE, 0, 0, 0x8, 0},
      {basic, Counts({2, 3, 4, 6, 16}), 0, 0x80000A, 0x1 | 0x4 | 0x2 | 0x10 | 0x4000},
      {basic, Counts({5}), 0, 0x80000A, 0x8},
      {basic, Counts({4}), 3, 0x80000A, 0x70000},          // more quality levels than types
      {basic, Counts({2, 4}), 1, 0x80000A, 0x3},           // more types than levels
      {basic, 0, 9, 0x80000A, 0},                          // nine levels set no bits
      {basic, 0, 2, 0x80000A, 0x30000},
  };
  // Each case becomes an adapter of its own, so one engine answers the whole table and the
  // adapter's position is the case's index. That holds only while every adapter here qualifies.
  desc.adapters.clear();
  for (const auto &c : cases) {
    SysGfxRecordAdapter a = StandardAdapter();
    a.caps.bits = c.caps;
    a.multisampleCounts = c.counts;
    a.qualityLevels = c.levels;
    desc.adapters.push_back(a);
  }
  Create();
  ASSERT_EQ(engine->adapters.Count(), (int)(sizeof cases / sizeof cases[0]));
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const DisplayAdapter *d = engine->adapters.At((int)i);
    // The adapter's pair bits share this word with the capability bits, so the standard adapter's
    // two pairs are added to the expected value.
    EXPECT_EQ((uint32_t)d->capabilityFlags, cases[i].capability | SYS_GFX_PAIR_X8R8G8B8 | SYS_GFX_PAIR_X8R8G8B8_A) << i;
    EXPECT_EQ((uint32_t)d->formatFlags, cases[i].multisample) << i;
  }
}

// The modes are deliberately given out of the expected order: the 16-bit 800x600 mode comes after
// the 640x480 one but is listed first, because format 5 is asked for before format 6, and 6 before
// 8.
TEST_F(DeviceTest, ModesFollowFormatsLimitsAndTheLimitedVendor) {
  SysGfxRecordAdapter &a = desc.adapters[0];
  a.modes = {GfxMode(640, 480, SYS_GFX_X8R8G8B8, 60),  GfxMode(800, 600, SYS_GFX_X8R8G8B8, 60),
             GfxMode(800, 600, SYS_GFX_X8R8G8B8, 75),  GfxMode(1280, 1024, SYS_GFX_X8R8G8B8, 60),
             GfxMode(640, 480, SYS_GFX_R5G6B5, 60),    GfxMode(800, 600, SYS_GFX_X1R5G5B5, 70),
             GfxMode(640, 480, SYS_GFX_P8, 60)};
  a.pairs |= SYS_GFX_PAIR_R5G6B5;
  Create();
  // In the order of the back-buffer formats asked for; 32-bit modes answer both 32-bit
  // formats and are kept once; only 32-bit modes suit the 32-bit desktop in a window; the
  // 8-bit mode is never asked for.
  const std::vector<std::string> all = {"800x600 5 70 16",         "640x480 6 60 16",
                                        "640x480 8 60 32 window",  "800x600 8 60 32 window",
                                        "800x600 8 75 32 window",  "1280x1024 8 60 32 window"};
  EXPECT_EQ(ModeList(engine->adapters.At(0)), all);
  // Skipping the 8-bit mode is not an error, so no message may be left behind.
  EXPECT_EQ(LastError(), "");
  DestroyEngine(&engine);

  // The limits of the settings, and the vendor held to 1024 x 768.
  a.info.vendorId = VENDOR_LIMITED_MODES;
  SetRecordingDescription(&desc);
  engineDeviceRendererFactory = CreateRecordingRendererForEngine;
  EngineSettings settings;
  settings.flags = ENGINE_NO_SYSINFO;
  // The smallest size drops both 640x480 modes, since 640 is below 700. The largest size would let
  // 1280x1024 through, but the vendor's limit removes it.
  settings.SetDisplay(700, 500, 16000, 12000);
  ASSERT_EQ(CreateEngine(&engine, settings), 0);
  const std::vector<std::string> limited = {"800x600 5 70 16", "800x600 8 60 32 window", "800x600 8 75 32 window"};
  EXPECT_EQ(ModeList(engine->adapters.At(0)), limited);
  // The lower of the two upper limits wins, so 16000 x 12000 from the settings becomes 1024 x 768,
  // while the lower limit stays as set.
  EXPECT_EQ(R()->maxWidth, 1024);
  EXPECT_EQ(R()->maxHeight, 768);
  EXPECT_EQ(R()->minWidth, 700);
}

// Both adapters fail, each for its own reason. After `Create()` the last error is that of adapter
// 1, so adapter 0 has to be asked again to show its own message.
TEST_F(DeviceTest, DesktopAndModeFailuresAreReported) {
  desc.adapters.assign(2, StandardAdapter());
  desc.adapters[1].modes = {GfxMode(640, 480, SYS_GFX_P8, 60)};  // a desktop, but no usable mode
  desc.adapters[0].modes.clear();                                  // no desktop at all
  Create();
  EXPECT_EQ(LastError(), "No video modes found for this driver");
  EXPECT_EQ(R()->QueryAdapterCaps(engine->adapters.At(0), 0), -1);
  EXPECT_EQ(LastError(), "Could not get desktop display mode");
  int w = 1, h = 1, f = 1;
  EXPECT_EQ(R()->GetDesktopMode(&w, &h, &f), -1);
  EXPECT_EQ(LastError(), "Could not acquire desktop didplay mode");

  desc.adapters[0].modes = {GfxMode(1024, 768, SYS_GFX_X8R8G8B8, 60)};
  ASSERT_EQ(R()->CreateAPI(), 0);  // a new interface reads the description again
  EXPECT_EQ(R()->GetDesktopMode(&w, &h, &f), 0);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  EXPECT_EQ(f, DISPLAY_FORMAT_A8R8G8B8);  // X8R8G8B8 counts as A8R8G8B8
  // Each output pointer may be null, which lets a caller ask only whether there is a desktop mode.
  EXPECT_EQ(R()->GetDesktopMode(nullptr, nullptr, nullptr), 0);
}

// Targets and textures differ when nothing fits. A target always gets some format: with none
// accepted the answers are 6 for 16 bits and 8 for 32. A texture gets 255, meaning no format. A
// 32-bit target settles for R5G6B5 (6) when that is the only one accepted, but A1R5G5B5 alone
// still gives 8.
TEST_F(DeviceTest, FormatChoicesFollowWhatTheAdapterAccepts) {
  const uint32_t all = StandardAdapter().targetFormats;
  const uint32_t textures = StandardAdapter().textureFormats;
  const struct {
    uint32_t targets, textures;
    int target16, target32, texture16, texture32, texture32Alpha;  // engine formats
  } cases[] = {
      {all, textures, 3, 8, 5, 14, 8},
      {Formats({SYS_GFX_R5G6B5, SYS_GFX_X8R8G8B8}), textures, 6, 14, 5, 14, 8},
      {Formats({SYS_GFX_A1R5G5B5}), textures, 5, 8, 5, 14, 8},
      {0, Formats({SYS_GFX_A1R5G5B5, SYS_GFX_A8R8G8B8}), 6, 8, 5, 255, 8},
      {Formats({SYS_GFX_R5G6B5}), 0, 6, 6, 255, 255, 255},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.targets);
    desc.adapters[0].targetFormats = c.targets;
    desc.adapters[0].textureFormats = c.textures;
    Create();
    ASSERT_EQ(Select(640, 480), 0) << LastError();
    EXPECT_EQ(R()->Get16BitTargetFormat(), c.target16);
    EXPECT_EQ(R()->Get32BitTargetFormat(), c.target32);
    EXPECT_EQ(R()->GetDisplayTextureFormat(1), c.target32);  // a 32-bit display
    EXPECT_EQ(R()->GetDisplayTextureFormat(0), 255);
    EXPECT_EQ(R()->GetTextureFormat(16, 0), c.texture16);
    // A texture format with alpha does not stand in for one without: in the fourth case A8R8G8B8
    // is accepted, yet the request without alpha gets 255 and only the one with alpha gets 8.
    EXPECT_EQ(R()->GetTextureFormat(32, 0), c.texture32);
    EXPECT_EQ(R()->GetTextureFormat(32, 1), c.texture32Alpha);
    EXPECT_EQ(R()->GetTextureFormat(24, 1), 255);
    DestroyEngine(&engine);
  }
}

// The pairs, not the exact format asked for, settle the back buffer within a bit depth: asking for
// 6 gives A1R5G5B5 when its alpha pair exists, and asking for 5 gives R5G6B5 when that is the only
// pair. Refresh rate and sync count only full screen, and sync also needs the interval-one
// capability.
TEST_F(DeviceTest, BackBufferMultisampleAndPresentationChoices) {
  const uint32_t pairs16 = SYS_GFX_PAIR_R5G6B5 | SYS_GFX_PAIR_X1R5G5B5 | SYS_GFX_PAIR_X1R5G5B5_A;
  const struct {
    const char *what;
    uint32_t pairs, counts, levels, caps;
    // `multisample` uses the word layout of the adapter's multisample flags, and its lowest set
    // bit decides alone. 0x3 asks for two samples first, and since only four are offered the
    // result is none, not four. 0x60000 has bit 17 lowest, which is level 1 and logs as 1/1.
    // 0x40000 is level 2, beyond an adapter with two levels, 0 and 1.
    int format, flags, multisample, refresh;
    const char *call;  // the device creation as logged
  } cases[] = {
      {"window ignores rate and sync", 0xC0000000u, 0, 0, SYS_GFX_CAPS_ALL, 8, DISPLAY_WINDOWED | DISPLAY_VSYNC, 0, 75,
       "CreateDevice 0 type 1 vp 0xA 800x600 A8R8G8B8 windowed 1 ms 0/0 refresh 0 interval 0"},
      {"full screen with sync", 0xC0000000u, 0, 0, SYS_GFX_CAPS_ALL, 8, DISPLAY_FULLSCREEN | DISPLAY_VSYNC, 0, 75,
       "CreateDevice 0 type 1 vp 0xA 800x600 A8R8G8B8 windowed 0 ms 0/0 refresh 75 interval 1"},
      {"no interval one", 0xC0000000u, 0, 0, SYS_GFX_CAPS_ALL & ~SYS_GFX_CAP_INTERVAL_ONE, 8,
       DISPLAY_FULLSCREEN | DISPLAY_VSYNC, 0, 60,
       "CreateDevice 0 type 1 vp 0xA 800x600 A8R8G8B8 windowed 0 ms 0/0 refresh 60 interval 0"},
      {"X8 pair only", SYS_GFX_PAIR_X8R8G8B8, 0, 0, SYS_GFX_CAP_HW_TRANSFORM, 8, DISPLAY_WINDOWED, 0, 0,
       "CreateDevice 0 type 1 vp 0x2 800x600 X8R8G8B8 windowed 1 ms 0/0 refresh 0 interval 0"},
      {"16 bits", pairs16, 0, 0, 0, 6, DISPLAY_WINDOWED, 0, 0,
       "CreateDevice 0 type 1 vp 0x1 800x600 A1R5G5B5 windowed 1 ms 0/0 refresh 0 interval 0"},
      {"16 bits, R5G6B5 pair", SYS_GFX_PAIR_R5G6B5, 0, 0, 0, 5, DISPLAY_WINDOWED, 0, 0,
       "CreateDevice 0 type 1 vp 0x1 800x600 R5G6B5 windowed 1 ms 0/0 refresh 0 interval 0"},
      {"four samples", 0xC0000000u, Counts({4}), 0, 0, 8, DISPLAY_WINDOWED, 0x2, 0,
       "CreateDevice 0 type 1 vp 0x1 800x600 A8R8G8B8 windowed 1 ms 4/0 refresh 0 interval 0"},
      {"the first asked decides", 0xC0000000u, Counts({4}), 0, 0, 8, DISPLAY_WINDOWED, 0x3, 0,
       "CreateDevice 0 type 1 vp 0x1 800x600 A8R8G8B8 windowed 1 ms 0/0 refresh 0 interval 0"},
      {"five samples choose nothing", 0xC0000000u, Counts({5}), 0, 0, 8, DISPLAY_WINDOWED, 0x8, 0,
       "CreateDevice 0 type 1 vp 0x1 800x600 A8R8G8B8 windowed 1 ms 0/0 refresh 0 interval 0"},
      {"not offered", 0xC0000000u, Counts({4}), 0, 0, 8, DISPLAY_WINDOWED, 0x1, 0,
       "CreateDevice 0 type 1 vp 0x1 800x600 A8R8G8B8 windowed 1 ms 0/0 refresh 0 interval 0"},
      {"quality level", 0xC0000000u, 0, 3, 0, 8, DISPLAY_WINDOWED, 0x60000, 0,
       "CreateDevice 0 type 1 vp 0x1 800x600 A8R8G8B8 windowed 1 ms 1/1 refresh 0 interval 0"},
      {"quality beyond the levels", 0xC0000000u, 0, 2, 0, 8, DISPLAY_WINDOWED, 0x40000, 0,
       "CreateDevice 0 type 1 vp 0x1 800x600 A8R8G8B8 windowed 1 ms 0/0 refresh 0 interval 0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SysGfxRecordAdapter &a = desc.adapters[0];
    a.pairs = c.pairs;
    a.multisampleCounts = c.counts;
    a.qualityLevels = c.levels;
    a.caps.bits = c.caps;
    a.modes = {GfxMode(800, 600, SYS_GFX_X8R8G8B8, 60), GfxMode(800, 600, SYS_GFX_X8R8G8B8, 75),
               GfxMode(800, 600, SYS_GFX_R5G6B5, 0), GfxMode(800, 600, SYS_GFX_X1R5G5B5, 0)};
    Create();
    const size_t mark = Mark();
    EXPECT_EQ(engine->SelectAdapterMode(0, 800, 600, c.format, c.flags, c.multisample, c.refresh), 0) << LastError();
    const std::vector<std::string> calls = CallsLike(mark, "CreateDevice");
    // One selection makes exactly one creation call; a refused sample choice is settled before the
    // call and not by trying again.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], c.call);
    EXPECT_EQ(R()->windowed, (c.flags & DISPLAY_WINDOWED) ? 1 : 0);
    DestroyEngine(&engine);
  }
}

// The `vp` value combines the caps with the shader level: pure hardware gives 0xA, while shader
// versions of 0 give 0x4 even though the adapter's hardware bits are unchanged.
TEST_F(DeviceTest, VertexProcessingAndTheAnalysisAdapter) {
  desc.adapters.push_back(StandardAdapter());
  // The second adapter is recognised by its description. Flag 0x80 then moves the creation from
  // ordinal 0 to ordinal 1 and changes the device type to 2, although the mode was selected on
  // adapter 0.
  snprintf(desc.adapters[1].info.description, 64, "%s", kAnalysisAdapter);
  desc.adapters[0].caps.bits |= SYS_GFX_CAP_PURE_DEVICE;
  const struct {
    uint32_t vs, ps;
    int flags;
    const char *start;
  } cases[] = {
      {0x200, 0x200, DISPLAY_WINDOWED, "CreateDevice 0 type 1 vp 0xA "},          // hardware, pure
      {0, 0, DISPLAY_WINDOWED, "CreateDevice 0 type 1 vp 0x4 "},                  // level 0: mixed
      {0x200, 0x200, DISPLAY_WINDOWED | 0x80, "CreateDevice 1 type 2 vp 0x2 "},   // the analysis adapter
  };
  for (const auto &c : cases) {
    desc.adapters[0].caps.vertexShaderVersion = c.vs;
    desc.adapters[0].caps.pixelShaderVersion = c.ps;
    Create();
    const size_t mark = Mark();
    ASSERT_EQ(Select(640, 480, c.flags), 0) << LastError();
    // `at` throws if no creation was logged, so the test fails there and does not read past an
    // empty list.
    const std::string call = CallsLike(mark, "CreateDevice").at(0);
    EXPECT_EQ(call.compare(0, strlen(c.start), c.start), 0) << call;
    DestroyEngine(&engine);
  }
}

// Texture stages are the device's texture count held between 1 and 8: 16 gives 8 and 0 gives 1.
// The cube-map capability alone, in the second case, does not set 0x100000, so the renderer
// reports no cube maps there.
TEST_F(DeviceTest, RendererFlagsFollowTheDeviceCaps) {
  const struct {
    uint32_t caps;
    uint32_t textures;
    int maxTextures;
    uint32_t flags;  // the renderer bits device creation sets
    int stages;
  } cases[] = {
      {SYS_GFX_CAPS_ALL, StandardAdapter().textureFormats, 8,
       0x1 | 0x2 | 0x20 | 0x40 | 0x100 | 0x1000 | 0x2000 | 0x4000 | 0xF8000 | 0x100000 | 0x200000 | 0x400000 | 0x800000, 8},
      {SYS_GFX_CAP_MIP_LINEAR | SYS_GFX_CAP_CUBE_MAPS, Formats({SYS_GFX_DXT1, SYS_GFX_DXT5}), 4, 0x1 | 0x8000 | 0x80000,
       4},
      {SYS_GFX_CAP_ANISO_MAG | SYS_GFX_CAP_PROJECTED, 0, 16, 0x4000, 8},
      {0, 0, 0, 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.caps);
    desc.adapters[0].caps.bits = c.caps;
    desc.adapters[0].caps.maxTextures = c.maxTextures;
    desc.adapters[0].caps.maxAnisotropy = 6;
    desc.adapters[0].textureFormats = c.textures;
    Create();
    ASSERT_EQ(Select(640, 480), 0) << LastError();
    // These are exactly the bits of the first case put together. Other bits of `flags`, such as
    // the shader level limits in 0x1C, are set elsewhere and must stay out of the comparison.
    const uint32_t deviceBits = 0xFFF163u;
    EXPECT_EQ(R()->flags & deviceBits, c.flags);
    EXPECT_EQ(R()->textureStageCount, c.stages);
    EXPECT_EQ(R()->GetCompressedFormatCaps(), c.flags & 0xF8000u);
    EXPECT_EQ(R()->HasCubeMaps(), (c.flags & 0x100000) ? 1 : 0);
    EXPECT_EQ(R()->HasAnisotropy(), (c.flags & 0x4002) ? 1 : 0);
    // The device reports 6 in every case, but the renderer passes it on only when one of the two
    // anisotropy bits, 0x2 or 0x4000, is set.
    EXPECT_EQ(R()->GetMaxAnisotropy(), (c.flags & 0x4002) ? 6 : 0);
    EXPECT_EQ(engine->adapters.At(0)->memory[0], 128 << 20);
    DestroyEngine(&engine);
  }
}

// Vertex levels are 1, 2, 4, 8 and pixel levels 256, 512, 1024, so the combined level is their sum
// without overlap: 8 and 1024 make 1032. The limiting flags lower the level only: with 0x8,
// version 2.0 shaders count as 2 and 512, yet the pixel shader version is still reported as 0x200.
// Software vertices follow from a vertex version of 0, not from level 0.
TEST_F(DeviceTest, ShaderLevelsFromVersionsAndLimits) {
  Create();
  const struct {
    uint32_t levelFlags, vs, ps;
    int result, vertex, pixel, combined;
    bool software;
  } cases[] = {
      {0, 0x200, 0x200, 0, 8, 1024, 1032, false},
      {0, 0x101, 0x200, -1, 0, 0, 0, false},  // vertex 1.1 with pixel 2.0
      {0, 0x200, 0, 0, 1, 256, 257, false},   // vertex 2.0 without pixel shaders: level 0
      {0, 0, 0x200, 0, 4, 1024, 1028, true},  // pixel shaders only: software vertices
      {0, 0x101, 0x101, 0, 2, 512, 514, false},
      {0, 0, 0, 0, 1, 256, 257, true},
      {0x8, 0x200, 0x200, 0, 2, 512, 514, false},
      {0x4, 0x200, 0x200, 0, 1, 256, 257, false},
      {0x10, 0x200, 0x200, 0, 8, 1024, 1032, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.levelFlags << " " << c.vs << " " << c.ps);
    EXPECT_EQ(R()->SetShaderLevelFlags(c.levelFlags), c.levelFlags);
    // Setting the flags replaces the earlier limit: the case with 0x4 follows the one with 0x8,
    // and only 0x4 may remain.
    EXPECT_EQ(R()->flags & 0x1C, c.levelFlags);
    // All cases share one engine, so the levels are cleared to keep a result of the previous case
    // from passing as this one's.
    R()->vertexShaderLevel = R()->pixelShaderLevel = R()->shaderLevel = 0;
    EXPECT_EQ(R()->SetShaderVersions(0, c.vs, c.ps), c.result);
    if (c.result != 0) {
      EXPECT_EQ(LastError(), "Programmable shader support at some whack level I can't handle.");
      // A refused combination is judged by its result and message; the zeros in its row are not
      // compared.
      continue;
    }
    int v = 0, p = 0, all = 0;
    R()->GetShaderLevels(&v, &p, &all);
    EXPECT_EQ(v, c.vertex);
    EXPECT_EQ(p, c.pixel);
    EXPECT_EQ(all, c.combined);
    EXPECT_EQ((R()->flags & RENDERER_SOFTWARE_VP) != 0, c.software);
    EXPECT_EQ(R()->GetPixelShaderVersion(), c.ps);
  }
}

// Each case stops the creation at a different point, and whatever was made before that point must
// be released again, hence the counts of live devices and surfaces.
TEST_F(DeviceTest, FailedCreationsLeaveNoDevice) {
  const struct {
    const char *what;
    // A plain function pointer is enough because the lambdas capture nothing. Null marks the case
    // whose failure is set on the recorder instead of in the description.
    void (*prepare)(SysGfxRecordDesc &d);
    const char *message;
  } cases[] = {
      {"device refused", nullptr, "Error creating Direct3D device"},
      {"no depth format", [](SysGfxRecordDesc &d) { d.adapters[0].depthFormats = 0; }, "Error creating zbuffer"},
      {"caps unreadable", [](SysGfxRecordDesc &d) { d.adapters[0].capsReadable = false; },
       "Error getting object-level device caps"},
      {"unknown shader levels", [](SysGfxRecordDesc &d) { d.adapters[0].caps.vertexShaderVersion = 0x101; },
       "Programmable shader support at some whack level I can't handle."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh adapter for each round keeps the damage done by one `prepare` out of the next.
    desc.adapters.assign(1, StandardAdapter());
    if (c.prepare) c.prepare(desc);
    Create();
    // The recorder exists only once the engine has been created, so this failure cannot be set up
    // earlier with the others.
    if (!c.prepare) Rec()->createDeviceResult = SYS_GFX_OUT_OF_MEMORY;
    // `CreateDevice` is called directly and not through mode selection, because an adapter with
    // unreadable caps has no modes to select.
    EXPECT_EQ(R()->CreateDevice(engine->adapters.At(0), nullptr, 640, 480, 8, DISPLAY_WINDOWED, 0, 0), -1);
    EXPECT_EQ(LastError(), c.message);
    EXPECT_EQ(R()->GetDevice(), nullptr);
    EXPECT_EQ(Rec()->liveDevices, 0);
    EXPECT_EQ(Rec()->liveSurfaces, 0);
    DestroyEngine(&engine);
  }
}

// The order of the calls matters: the back buffer is fetched and bound as the target before the
// depth surface is made in the same size and sample setting and then bound.
TEST_F(DeviceTest, TheScreenSurfaceTakesTheBackBufferAndDepth) {
  desc.adapters[0].depthFormats = Formats({SYS_GFX_D16, SYS_GFX_D24X8});
  Create();
  // The screen surface exists before there is a device; creating one only attaches a video surface
  // to it.
  ASSERT_NE(screenSurface, nullptr);
  const size_t mark = Mark();
  ASSERT_EQ(Select(640, 480), 0) << LastError();
  const std::vector<std::string> start = {
      "CreateDevice 0 type 1 vp 0x2 640x480 A8R8G8B8 windowed 1 ms 0/0 refresh 0 interval 0",
      "GetBackBuffer",
      "RenderTarget 0 backbuffer",
      "CreateDepthSurface 640x480 D24X8 ms 0/0",  // the deepest the adapter has
      "DepthSurface depth",
  };
  const std::vector<std::string> calls = CallsSince(mark);
  // This must stop the test when too few calls were logged, as the range copied below would
  // otherwise run past the end of `calls`.
  ASSERT_GE(calls.size(), start.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + (long)start.size()), start);
  EXPECT_EQ(screenSurface->width, 640);
  EXPECT_EQ(screenSurface->height, 480);
  EXPECT_EQ(screenSurface->format, 8u);
  // All three bits, 0x2000, 0x40 and 0x2, must be set; the others are left open.
  EXPECT_EQ(screenSurface->flags & 0x2042u, 0x2042u);
  EXPECT_NE(screenSurface->videoSurface, nullptr);
  EXPECT_NE(screenDepth->videoSurface, nullptr);
  EXPECT_EQ(R()->GetRenderTarget(), screenSurface);
  EXPECT_EQ(R()->displayBits, 32);
  EXPECT_TRUE(R()->flags & RENDERER_STATE_READY);

  // A second mode releases the first device whole before the next is made; a release leaves
  // nothing of the device behind.
  ASSERT_EQ(Select(800, 600), 0) << LastError();
  EXPECT_EQ(Rec()->liveDevices, 1);
  EXPECT_EQ(Rec()->liveSurfaces, 3);  // its back and front buffers and the depth surface
  EXPECT_EQ(screenSurface->width, 800);
  R()->ReleaseDevice(0);
  EXPECT_EQ(Rec()->liveDevices, 0);
  EXPECT_EQ(Rec()->liveSurfaces, 0);
  // The screen surface and its depth partner outlive the device. Only their video surfaces go, and
  // the pointers must be null so that nothing reaches a released object.
  EXPECT_EQ(screenSurface->videoSurface, nullptr);
  EXPECT_EQ(screenDepth->videoSurface, nullptr);
  EXPECT_EQ(R()->GetDevice(), nullptr);
}

}  // namespace

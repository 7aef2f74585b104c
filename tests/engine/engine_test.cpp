/*
 * Runs a real Engine against files in a scratch folder and checks creation, mode selection, error
 * text, search paths, archives, load progress, purge and shutdown. Much of what the engine works
 * on is global: the renderer, engineState, the search path and archive lists, the resource lists
 * and the last error. A test therefore changes its settings or the renderer factory first, calls
 * Create, and leaves the teardown to destroy the engine before the next test. Calls into the
 * renderer and the resource hooks are written to one event log, which tests clear just before the
 * step whose order they compare.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/datafile.h"
#include "engine/engine.h"
#include "engine/scene/enginelists.h"
#include "engine/masfile.h"
#include "engine/scene/renderer.h"
#include "engine/sysinfo.h"
#include "engine/timer.h"
#include "engine/scene/transform.h"
#include "platform/sys_files.h"
#include "tests/scratch_test.h"
#include "platform/sys_public.h"

namespace fs = std::filesystem;

namespace {

// The log is at namespace level because the captureless lambdas used as callbacks could not reach
// a member of the fixture.
std::vector<std::string> events;

// Copies the engine's last error into a local buffer and returns it as a string. Reading does not
// clear the error, so a check may call this again to print the same message. The code is optional
// and goes straight through to GetLastError.
std::string LastMessage(int *code = nullptr) {
  char msg[ENGINE_ERROR_SIZE];
  Engine::GetLastError(code, msg, sizeof msg);
  return msg;
}

// A renderer with two adapters that logs what the engine asks of it.
class FakeDeviceRenderer : public Renderer {
public:
  RendererAdapter records[2];
  // CreateDevice returns this, so a test sets it to a negative number to make a mode selection
  // fail.
  int createResult = 0;
  // The result for each surface released; a purge must carry on when it is negative.
  int surfaceResult = 0;
  void *deviceWindow = nullptr;
  FakeDeviceRenderer() {
    // Clears only the two records, before the names are copied in, so every other adapter field is
    // zero.
    memset(records, 0, sizeof records);
    strcpy(records[0].description, "First Adapter");
    strcpy(records[1].description, "Second Adapter");
  }
  int CreateAPI() override {
    events.push_back("CreateAPI");
    return 0;
  }
  int ReleaseAPI() override {
    events.push_back("ReleaseAPI");
    return 0;
  }
  // Logs first, then runs the base class step, so the real release of the shaders still happens.
  void ReleaseShaders() override {
    events.push_back("ReleaseShaders");
    Renderer::ReleaseShaders();
  }
  void SetModeLimits(int a, int b, int c, int d) override {
    events.push_back("limits " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                     std::to_string(d));
  }
  int EnumerateAdapters(int) override { return 2; }
  int GetAdapterCount() override { return 2; }
  // The returned pointers lead into this object, so they last only as long as the renderer. Any
  // index but 0 and 1 gives null.
  RendererAdapter *GetAdapter(int i) override { return (i == 0 || i == 1) ? &records[i] : nullptr; }
  // Gives each adapter exactly one mode, which is why ModeCount(0) is 1 in the mode selection
  // test.
  int QueryAdapterCaps(DisplayAdapter *adapter, int) override {
    adapter->AddMode(1024, 768, 8, 60);
    return 0;
  }
  // Remembers the window and logs the call even when it is set to fail. Adapter 1 at 1000 by 700
  // with format 8 logs "CreateDevice Second Adapter 1000x700x8"; a null adapter is logged as "-".
  int CreateDevice(DisplayAdapter *adapter, void *window, int w, int h, int fmt, int, int, int) override {
    deviceWindow = window;
    events.push_back("CreateDevice " + std::string(adapter ? adapter->description : "-") + " " + std::to_string(w) +
                     "x" + std::to_string(h) + "x" + std::to_string(fmt));
    return createResult;
  }
  // Logs the pointer as a number without following it, since the surfaces in these tests are
  // made-up addresses from Item.
  int ReleaseSurfaceObjects(Surface *s) override {
    events.push_back("surface " + std::to_string(reinterpret_cast<uintptr_t>(s)));
    return surfaceResult;
  }
  void ReleaseDevice(int) override { events.push_back("ReleaseDevice"); }
};

// Lets a test reach the fake that the factory made for the engine. It is not cleared when the
// engine goes, so it must not be used after DestroyEngine.
FakeDeviceRenderer *fakeDevice;
Renderer *MakeFakeDevice() { return fakeDevice = new FakeDeviceRenderer; }

class EngineTest : public ScratchFolderTest {
protected:
  Engine *engine = nullptr;
  EngineSettings settings;

  // A failed ASSERT in the base SetUp only leaves that function, so the failure is asked for here
  // before any folder is made below dir.
  void SetUp() override {
    events.clear();
    ScratchFolderTest::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(dir / "First");
    fs::create_directories(dir / "Second");
    std::ofstream(dir / "First" / "OnlyFirst.txt") << "first list";
    std::ofstream(dir / "Second" / "OnlySecond.txt") << "second";
    std::ofstream(dir / "plain.txt") << "x";
    // The default is an engine without a device or system information. A test that wants something
    // else replaces the flags before Create, which reads the settings as they are then.
    settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO;
  }
  // The engine goes first, while the scratch folder still exists. DestroyEngine clears the
  // pointer, so a test that already destroyed its engine skips this step. The factory is global
  // and is reset so that the next test does not get the fake renderer.
  void TearDown() override {
    if (engine) {
      EXPECT_EQ(DestroyEngine(&engine), 0);
    }
    engineDeviceRendererFactory = nullptr;
    ScratchFolderTest::TearDown();
  }
  void Create() { ASSERT_EQ(CreateEngine(&engine, settings), 0); }
  std::string Path(const char *rel) { return (dir / rel).string(); }
};

// Installs a recording release step and destroy function on a resource list.
#define RECORDING(list, name)                                                                    \
  list.destroy = [](void *item) { events.push_back(std::string("delete ") + name + " " +          \
                                                   std::to_string(reinterpret_cast<uintptr_t>(item))); }

// Makes a fake resource from a number so that the log can show which item was handled. Nothing may
// dereference it: the hooks installed in the purge test only log.
void *Item(uintptr_t n) { return reinterpret_cast<void *>(n); }

}  // namespace

// A core shader archive that cannot be read stops the engine with the archive's name and what
// is wrong with it: the reason survives the objects the engine builds after the renderer.
TEST_F(EngineTest, ADamagedCoreShaderArchiveIsNamedWithItsReason) {
  // A shader text with one level and one pass, both using the default programs.
  const std::string gfx = "SHADERNAME=EXTRA\n{\n SHADERLEVEL=(0)\n {\n  PASS=(0)\n  {\n"
                          "   VERTEXSHADER=\"default\"\n   {\n   }\n   PIXELSHADER=\"default\"\n   {\n   }\n  }\n }\n}\n";
  // The item points into the string above instead of copying it, so the string must outlive the
  // write.
  const MasPackItem item = {"EXTRA.GFX", gfx.data(), (uint32_t)gfx.size()};
  ASSERT_EQ(WriteMasFile((dir / "whole.zek").string().c_str(), &item, 1, true), 0);
  std::ifstream in(dir / "whole.zek", std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The first case cuts 12 bytes off the end; a shorter file would make that subtraction wrap or
  // leave next to nothing to open.
  ASSERT_GT(whole.size(), 40u);
  // Each case pairs the bytes of the archive with the start of the expected message. The first is
  // a real archive without its last 12 bytes, which fails when the entry is read; the second fails
  // already at the version check.
  const struct {
    std::string bytes, said;
  } cases[] = {
      {whole.substr(0, whole.size() - 12), "The core shaders MAS file gfx.zek is damaged or cut short: its EXTRA.GFX cannot be read"},
      {"not an archive at all, but long enough to be read as one", "Error opening core shaders MAS file gfx.zek: "
                                                                   "Wrong MAS file version for GFX.ZEK"},
  };
  // The working folder belongs to the whole process, so it is noted here and put back after each
  // creation.
  const fs::path before = fs::current_path();
  for (const auto &c : cases) {
    std::ofstream(dir / "gfx.zek", std::ios::binary | std::ios::trunc) << c.bytes;
    // The configured folder is relative, so the scratch folder has to be the working folder while
    // CreateEngine runs.
    ASSERT_TRUE(Sys_ChangeFolder(dir.string().c_str()));
    settings.SetConfigDir(".\\");
    settings.SetConfigFile("gfx.zek");
    settings.flags |= ENGINE_SHADER_FILES;
    const int created = CreateEngine(&engine, settings);
    // Put back before the results are checked, so that the checks and the next case's files do not
    // depend on the changed folder.
    ASSERT_TRUE(Sys_ChangeFolder(before.string().c_str()));
    EXPECT_NE(created, 0);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the message begins with the expected text.
    EXPECT_EQ(LastMessage().rfind(c.said, 0), 0u) << LastMessage();
    EXPECT_GT(LastMessage().size(), c.said.size() - 1) << "a reason after the name";
    // A failed creation is torn down too, and this must succeed before the next case creates an
    // engine through the same pointer.
    EXPECT_EQ(DestroyEngine(&engine), 0);
  }
}

TEST_F(EngineTest, CreatesAndDestroysWithTheBaseRenderer) {
  // The core shader archive of the working folder is read: one more shader comes from it, and
  // the shader folder is off the search paths again afterwards.
  const std::string gfx = "SHADERNAME=EXTRA\n{\n SHADERLEVEL=(0)\n {\n  PASS=(0)\n  {\n"
                          "   VERTEXSHADER=\"default\"\n   {\n   }\n   PIXELSHADER=\"default\"\n   {\n   }\n  }\n }\n}\n";
  const MasPackItem item = {"EXTRA.GFX", gfx.data(), (uint32_t)gfx.size()};
  ASSERT_EQ(WriteMasFile((dir / "gfx.zek").string().c_str(), &item, 1, false), 0);
  const fs::path before = fs::current_path();
  ASSERT_TRUE(Sys_ChangeFolder(dir.c_str()));
  settings.SetConfigDir(".\\");
  settings.SetConfigFile("gfx.zek");
  settings.flags |= ENGINE_SHADER_FILES;
  // The result is kept and asserted only after the folder is restored, because a failing ASSERT
  // returns from the test at once.
  const int created = CreateEngine(&engine, settings);
  ASSERT_TRUE(Sys_ChangeFolder(before.c_str()));
  ASSERT_EQ(created, 0) << LastMessage();
  ASSERT_NE(renderer, nullptr);
  EXPECT_NE(renderer->FindShader("EXTRA", 1), nullptr);
  // EXTRA from the archive is one of the five, which leaves four that the renderer has without it.
  EXPECT_EQ(renderer->GetShaderCount(), 5);
  EXPECT_EQ(searchPaths[0].Count(), 0);
  EXPECT_TRUE(renderer->flags & RENDERER_NO_DEVICE);
  // Zero because ENGINE_SHADER_FILES was given; the second engine below leaves the flag out and
  // gets 1.
  EXPECT_EQ(renderer->skipShaderFiles, 0);
  EXPECT_STREQ(renderer->shaderDirectory, ".\\");
  EXPECT_STREQ(renderer->coreShaderArchive, "gfx.zek");
  ASSERT_NE(engineState.math, nullptr);
  EXPECT_EQ(engineState.math->flags, 1u);
  ASSERT_NE(engineState.timers, nullptr);
  // With three timers, 2 is the last valid number. Number 3 is one too many and reads as exactly
  // 0.
  EXPECT_EQ(engineState.timers->userCount, 3);
  EXPECT_GE(engine->UserTimerSinceStart(2), 0.0);
  EXPECT_EQ(engine->UserTimerLap(3), 0.0);
  // Null because the fixture's flags include ENGINE_NO_SYSINFO.
  EXPECT_EQ(engineState.systemInfo, nullptr);
  EXPECT_EQ(engineState.searchFirstList, 1);
  EXPECT_EQ(engineState.mipMapping, 1);
  EXPECT_EQ(engineState.textureSwitch, 1);
  EXPECT_EQ(engineState.loadGroups[1], 0xFFFFFFFFu);
  // The base renderer's one adapter, with its one windowed mode.
  ASSERT_EQ(engine->adapters.Count(), 1);
  EXPECT_STREQ(engine->adapters.At(0)->description, "ZEK headless");
  ASSERT_NE(engine->adapters.At(0)->Mode(0), nullptr);
  EXPECT_EQ(engine->adapters.At(0)->Mode(0)->width, 800);
  EXPECT_EQ(engine->adapters.At(0)->Mode(0)->height, 600);

  // Takes the address of the pointer so that it can set it to null. The global renderer, math and
  // timers must go with it, since a second engine is created in the same process below.
  EXPECT_EQ(DestroyEngine(&engine), 0);
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(renderer, nullptr);
  EXPECT_EQ(engineState.math, nullptr);
  EXPECT_EQ(engineState.timers, nullptr);

  // A second engine with the other switches.
  settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO | ENGINE_NO_TIMERS | ENGINE_NO_TEXTURES |
                   ENGINE_DISPLAY_HALF;
  settings.SetConfigDir("");
  Create();
  EXPECT_EQ(engineState.timers, nullptr);
  EXPECT_EQ(engine->UserTimerLap(0), 0.0);  // no timers: every reading is 0
  // There is no timer to restart, so this only has to return without touching one.
  engine->RestartUserTimer(0);
  EXPECT_EQ(engineState.textureSwitch, 0);
  EXPECT_EQ(renderer->skipShaderFiles, 1);
  EXPECT_EQ(renderer->displayPreset, 2);
  EXPECT_FLOAT_EQ(renderer->presetFactor[0], 0.5f);
  EXPECT_NE(strcmp(renderer->shaderDirectory, ".\\"), 0);  // an empty setting keeps the default
}

TEST_F(EngineTest, DeviceRendererAdaptersAndModeSelection) {
  engineDeviceRendererFactory = MakeFakeDevice;
  // Leaves out ENGINE_BASE_RENDERER; with that flag set the factory would not be asked.
  settings.flags = ENGINE_NO_SYSINFO | ENGINE_DISPLAY_THIRD;
  Create();
  ASSERT_EQ(renderer, fakeDevice);
  EXPECT_FALSE(renderer->flags & RENDERER_NO_DEVICE);
  EXPECT_EQ(renderer->displayPreset, 3);
  EXPECT_FLOAT_EQ(renderer->presetFactor[1], 0.3334f);
  // The whole log is compared: the limits must reach the renderer before its API is created, and
  // nothing else may be logged during creation.
  const std::vector<std::string> start = {"limits -1 -1 16000 12000", "CreateAPI"};
  EXPECT_EQ(events, start);
  ASSERT_EQ(engine->adapters.Count(), 2);
  EXPECT_STREQ(engine->adapters.At(1)->description, "Second Adapter");
  EXPECT_EQ(engine->adapters.At(1)->ModeCount(0), 1);

  // Any address will do as a window, because the fake only stores and compares it.
  int window = 0;
  engine->SetWindow(&window, nullptr, nullptr);
  events.clear();
  // The adapter lists only 1024 by 768, yet a windowed mode of 1000 by 700 is accepted and reaches
  // the device as asked.
  EXPECT_EQ(engine->SelectAdapterMode(1, 1000, 700, 8, DISPLAY_WINDOWED, 0, 0), 0);
  EXPECT_EQ(events.back(), "CreateDevice Second Adapter 1000x700x8");
  EXPECT_EQ(fakeDevice->deviceWindow, &window);
  EXPECT_EQ(engine->adapters.current, engine->adapters.At(1));

  // From here the device refuses. Its -1 must come back as the result and as the error code, with
  // the requested size in the message.
  fakeDevice->createResult = -1;
  EXPECT_EQ(engine->SelectAdapterMode(0, 1024, 768, 8, DISPLAY_FULLSCREEN, 0, 60), -1);
  int code = 0;
  EXPECT_EQ(LastMessage(&code), "Error setting video mode 1024 x 768 x 8");
  EXPECT_EQ(code, -1);
  EXPECT_EQ(engine->SelectAdapterMode(5, 640, 480, 8, DISPLAY_WINDOWED, 0, 0), -1);

  events.clear();
  EXPECT_EQ(DestroyEngine(&engine), 0);
  // An exact comparison again, so this also shows that shutdown does not call ReleaseDevice here;
  // PurgeResources is what does that.
  const std::vector<std::string> end = {"ReleaseShaders", "ReleaseAPI"};
  EXPECT_EQ(events, end);
}

TEST_F(EngineTest, TheBaseRendererFlagWinsOverADeviceRenderer) {
  engineDeviceRendererFactory = MakeFakeDevice;
  // An earlier test may have left a pointer here. Starting from null, the check after Create shows
  // that the factory was not called.
  fakeDevice = nullptr;
  Create();
  EXPECT_EQ(fakeDevice, nullptr);
  EXPECT_TRUE(renderer->flags & RENDERER_NO_DEVICE);
}

TEST_F(EngineTest, LastErrorIsBoundedAndCleared) {
  Create();
  SetEngineError(-3, "Search path %s already exists", "C:\\X");
  int code = 0;
  EXPECT_EQ(LastMessage(&code), "Search path C:\\X already exists");
  EXPECT_EQ(code, -3);
  Engine::GetLastError(nullptr, nullptr, 0);  // nothing asked: nothing happens
  // Eight bytes hold seven characters and the terminator, so the message is cut to "Search " with
  // its space.
  char small[8];
  Engine::GetLastError(nullptr, small, sizeof small);
  EXPECT_STREQ(small, "Search ");
  // Far longer than the error buffer: the text must be cut to leave room for the terminator, not
  // written past the end.
  const std::string huge(5000, 'h');
  SetEngineError(-1, "%s", huge.c_str());
  EXPECT_EQ(LastMessage().size(), (size_t)ENGINE_ERROR_SIZE - 1);
  ClearEngineError();
  EXPECT_EQ(LastMessage(&code), "");
  EXPECT_EQ(code, 0);
}

TEST_F(EngineTest, SearchPathLists) {
  Create();
  const std::string first = Path("First");
  std::string lower = first;
  // The cast matters because tolower is undefined for negative values, which a plain char can hold
  // for bytes above 127.
  for (char &c : lower) c = (char)tolower((unsigned char)c);

  EXPECT_EQ(engine->AddSearchPath((first + "\\").c_str(), false), 0);
  // The same folder in another case and without the backslash is already there.
  EXPECT_EQ(engine->AddSearchPath(lower.c_str(), false), ENGINE_EXISTS);
  EXPECT_EQ(LastMessage(), "Search path " + lower + " already exists");
  EXPECT_EQ(engine->AddSearchPath(lower.c_str(), true), 0);  // the other list is separate
  EXPECT_EQ(searchPaths[0].Count(), 1);
  EXPECT_EQ(searchPaths[1].Count(), 1);
  // The list stores untyped pointers, so the entry has to be cast back to its own type.
  const SearchPathEntry *e = static_cast<const SearchPathEntry *>(searchPaths[1].ItemAt(0));
  EXPECT_EQ(e->flags, (uint32_t)SEARCH_PATH_SECOND);
  EXPECT_EQ(std::string(e->dir).back(), 'T');  // upper-cased, no trailing separator

  // Four ways to refuse a folder, each with its own text: a file, a missing folder, an empty name
  // and one of 300 characters. The last counts as invalid rather than missing. The empty name
  // leaves two spaces in a row in its message.
  struct Bad {
    std::string dir;
    std::string message;
  } bad[] = {
      {Path("plain.txt"), "Search path " + Path("plain.txt") + " is not a directory"},
      {Path("Missing"), "Search path " + Path("Missing") + " does not exist"},
      {"", "Invalid search path  specified"},
      {std::string(300, 'a'), "Invalid search path " + std::string(300, 'a') + " specified"},
  };
  for (const Bad &b : bad) {
    EXPECT_EQ(engine->AddSearchPath(b.dir.c_str(), false), ENGINE_FAILURE);
    EXPECT_EQ(LastMessage(), b.message);
  }
  EXPECT_EQ(engine->AddSearchPath(nullptr, false), ENGINE_FAILURE);

  // The folder exists on disk but was never added, so removing it has to fail.
  EXPECT_EQ(engine->RemoveSearchPath(Path("Second").c_str(), false), ENGINE_FAILURE);
  EXPECT_EQ(LastMessage(), "Search path " + Path("Second") + " not found");
  // Removal matches as loosely as adding: lower case and a trailing slash still find the entry.
  EXPECT_EQ(engine->RemoveSearchPath((lower + "/").c_str(), false), 0);
  EXPECT_EQ(searchPaths[0].Count(), 0);

  // Shutdown empties both lists.
  EXPECT_EQ(DestroyEngine(&engine), 0);
  EXPECT_EQ(searchPaths[1].Count(), 0);
}

TEST_F(EngineTest, FilesAreFoundAlongTheListsInOrder) {
  Create();
  ASSERT_EQ(engine->AddSearchPath(Path("First").c_str(), false), 0);
  ASSERT_EQ(engine->AddSearchPath(Path("Second").c_str(), true), 0);

  // The name differs from the file on disk in case only and must still be found.
  FileBlock *b = engine->LoadFile("onlyfirst.TXT");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->size, 10u);
  // This comparison reads up to a zero byte, so the block must keep one after its 10 bytes of data
  // although size does not count it.
  EXPECT_STREQ(reinterpret_cast<char *>(b->data), "first list");
  // The caller owns each block that LoadFile returns and has to delete it.
  delete b;
  b = engine->LoadFile("OnlySecond.txt");
  ASSERT_NE(b, nullptr);
  delete b;

  // Turns off the first list only; the second is still searched, as the next two loads show.
  engine->SetSearchFirstList(false);
  EXPECT_EQ(engine->LoadFile("OnlyFirst.txt"), nullptr);
  int code = 0;
  EXPECT_EQ(LastMessage(&code), "Could not locate file OnlyFirst.txt");
  EXPECT_EQ(code, ENGINE_NOT_FOUND);
  b = engine->LoadFile("OnlySecond.txt");
  EXPECT_NE(b, nullptr);
  delete b;
  // A name given with its folder opens directly, whatever the switch.
  b = engine->LoadFile(Path("First/OnlyFirst.txt").c_str());
  EXPECT_NE(b, nullptr);
  delete b;
}

TEST_F(EngineTest, ArchivesRegisterInTheirListsAndServeFiles) {
  Create();
  const char text[] = "archived bytes";
  // One is taken off so that the string's terminator is not stored: the entry is 14 bytes long.
  MasPackItem item = {"Inside.Dat", text, sizeof text - 1};
  ASSERT_EQ(WriteMasFile(Path("Second/pack.mas").c_str(), &item, 1, true), 0);
  ASSERT_EQ(engine->AddSearchPath(Path("Second").c_str(), true), 0);

  MasFile *archive = nullptr;
  ASSERT_EQ(engine->OpenMasFile(&archive, "PACK.MAS", true), 0);  // found along the second list
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(archive->flags, (uint32_t)MAS_SECOND_LIST);
  EXPECT_TRUE(masFiles[1].Contains(archive));

  // With the first list off, the file can only come from the archive registered in the second.
  engine->SetSearchFirstList(false);
  FileBlock *b = engine->LoadFile("DATA\\INSIDE.DAT");  // folders dropped inside archives
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(b->data), b->size), "archived bytes");
  delete b;

  // The return pointer may be null. An archive that fails to open must not stay registered, hence
  // the empty list afterwards.
  EXPECT_EQ(engine->OpenMasFile(nullptr, "NOSUCH.MAS", false), ENGINE_FAILURE);
  EXPECT_EQ(LastMessage(), "Error opening MAS file NOSUCH.MAS");
  EXPECT_EQ(masFiles[0].Count(), 0);

  // Closing through the wrong list still takes it out of the list that holds it.
  EXPECT_EQ(engine->CloseMasFile(archive, false), 0);
  EXPECT_EQ(masFiles[1].Count(), 0);
  // Once its archive is closed, the entry can no longer be found.
  EXPECT_EQ(engine->LoadFile("INSIDE.DAT"), nullptr);

  EXPECT_EQ(engine->CloseMasFile(nullptr, false), ENGINE_FAILURE);
  EXPECT_EQ(LastMessage(), "Invalid MAS file return pointer");

  // Without a name the caller still gets an object, but it is in neither list. CloseMasFile must
  // accept it all the same.
  MasFile *loose = nullptr;
  EXPECT_EQ(engine->OpenMasFile(&loose, nullptr, false), 0);  // unopened, unregistered
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(masFiles[0].Count(), 0);
  EXPECT_EQ(engine->CloseMasFile(loose, false), 0);
}

TEST_F(EngineTest, LoadProgressCountsAndCapsTheFraction) {
  Create();
  // Static so that the captureless callback can name it. It therefore outlives the test body and
  // is cleared before use.
  static std::vector<float> fractions;
  fractions.clear();
  // Three steps are expected and together they make up a share of 1.0, so each is worth a third.
  engine->BeginLoadProgress(3, 1.0f);
  engine->StepLoadProgress(1);  // no callback: nothing happens
  EXPECT_EQ(engineState.progressCount, 0);

  // Rate 0: only forced steps reach the callback; every step counts.
  Engine::SetProgressCallback([](int, float f) { fractions.push_back(f); }, 0.0f);
  ClearEngineError();
  for (int i = 0; i < 3; i++) engine->StepLoadProgress(1);
  EXPECT_EQ(LastMessage(), "");
  // The fourth step goes beyond the expected three and is not forced: it is counted but not
  // reported. The fifth is forced and is reported, capped at 1.0. That gives a count of 5 but only
  // four fractions.
  engine->StepLoadProgress(0);
  engine->StepLoadProgress(1);
  int code = 0;
  EXPECT_EQ(LastMessage(&code), "Total scene callback ins count is incorrect");
  EXPECT_EQ(code, ENGINE_NOT_FOUND);
  EXPECT_EQ(engineState.progressCount, 5);
  ASSERT_EQ(fractions.size(), 4u);
  EXPECT_FLOAT_EQ(fractions[0], 1.0f / 3);
  EXPECT_FLOAT_EQ(fractions[1], 2.0f / 3);
  EXPECT_FLOAT_EQ(fractions[2], 1.0f);
  EXPECT_FLOAT_EQ(fractions[3], 1.0f) << "beyond the expected steps: the final fraction";

  // A rate limit keeps unforced calls from reaching the callback in a burst; a high rate lets
  // an unforced step through once its interval has passed.
  Engine::SetProgressCallback(engineState.progressCallback, 0.001f);  // once in 1000 s
  // Ten steps now share 0.5, so each is worth 0.05. The count starts again from zero.
  engine->BeginLoadProgress(10, 0.5f);
  engine->StepLoadProgress(1);
  engine->StepLoadProgress(0);
  engine->StepLoadProgress(0);
  EXPECT_EQ(fractions.size(), 5u);
  // One forced step of 0.05. The two unforced ones after it are counted but held back by the rate
  // limit.
  EXPECT_FLOAT_EQ(fractions[4], 0.05f);
  EXPECT_EQ(engineState.progressCount, 3);
  Engine::SetProgressCallback(engineState.progressCallback, 1e9f);
  // At 1e9 calls a second the interval is a nanosecond, so a millisecond's sleep is well past it.
  usleep(1000);
  engine->StepLoadProgress(0);
  ASSERT_EQ(fractions.size(), 6u);
  // The held-back steps are not lost: this is the fourth step, and 4 times 0.05 is 0.2.
  EXPECT_FLOAT_EQ(fractions[5], 0.2f);

  Engine::SetProgressCallback(nullptr, 8.0f);
  engine->StepLoadProgress(1);
  EXPECT_EQ(fractions.size(), 6u) << "no callback: nothing happens";
}

// Engine objects start from a clean last error.
TEST_F(EngineTest, EngineObjectsClearTheLastErrorWhenMade) {
  // A leftover error is set first, since otherwise an empty message would prove nothing about the
  // constructor.
  SetEngineError(ENGINE_FAILURE, "left over");
  { EngineTimer timer; }
  EXPECT_EQ(LastMessage(), "");
  SetEngineError(ENGINE_FAILURE, "left over");
  { SystemInfo info; }
  // Starts at 1 so that the 0 checked below must have been written by the call.
  int code = 1;
  EXPECT_EQ(LastMessage(&code), "");
  EXPECT_EQ(code, 0);
}

// A folder with the wanted file's name is not that file: the search goes on along the lists,
// for loose files and for archives alike.
TEST_F(EngineTest, AFolderNamedLikeTheFileIsPassedOver) {
  Create();
  // Restores the working folder in its destructor, so that it is put back even when a failing
  // ASSERT returns early.
  struct Back {
    fs::path here = fs::current_path();
    ~Back() { Sys_ChangeFolder(here.c_str()); }
  } back;
  ASSERT_TRUE(Sys_ChangeFolder(dir.c_str()));
  // These two folders carry the wanted names in the working folder, while the real file and
  // archive lie in First.
  fs::create_directories(dir / "OnlyFirst.txt");
  fs::create_directories(dir / "pack.mas");
  const char text[] = "archived";
  MasPackItem item = {"In.Dat", text, sizeof text - 1};
  ASSERT_EQ(WriteMasFile(Path("First/pack.mas").c_str(), &item, 1, true), 0);
  ASSERT_EQ(engine->AddSearchPath(Path("First").c_str(), false), 0);

  FileBlock *b = engine->LoadFile("OnlyFirst.txt");
  ASSERT_NE(b, nullptr) << LastMessage();
  EXPECT_EQ(std::string(reinterpret_cast<char *>(b->data), b->size), "first list");
  delete b;
  // Opened directly rather than through the engine, yet it must still be found along the engine's
  // search paths.
  MasFile archive;
  EXPECT_EQ(archive.Open("pack.mas"), 0) << LastMessage();
  EXPECT_EQ(archive.Find("In.Dat") >= 0, true);
  archive.Close();

  // Here nothing but a folder has the name, so the load must end as not found.
  fs::create_directories(dir / "Nowhere.txt");
  EXPECT_EQ(engine->LoadFile("Nowhere.txt"), nullptr);
  EXPECT_EQ(LastMessage(), "Could not locate file Nowhere.txt");
}

// A FIFO or a device in a mesh's place would stop the load for ever: only regular files are
// opened, and the search goes on past anything else. A name a scene or mesh gives that leads
// out of the game's folders (by "..", or by a link) is not read either.
TEST_F(EngineTest, OnlyRegularFilesInsideTheGamesFoldersAreRead) {
  Create();
  // No process writes to this pipe, so an ordinary blocking open for reading would wait without
  // end.
  ASSERT_EQ(mkfifo(Path("First/pipe.vmh").c_str(), 0600), 0);
  std::ofstream(dir / "Second" / "pipe.vmh") << "mesh";
  ASSERT_EQ(engine->AddSearchPath(Path("First").c_str(), false), 0);
  ASSERT_EQ(engine->AddSearchPath(Path("Second").c_str(), false), 0);
  EXPECT_EQ(OpenProgramFile(Path("First/pipe.vmh").c_str(), "rb"), nullptr);
  FileBlock *b = engine->LoadFile("pipe.vmh");
  ASSERT_NE(b, nullptr) << LastMessage();
  EXPECT_EQ(std::string(reinterpret_cast<char *>(b->data), b->size), "mesh");
  delete b;
  // No regular file with this name exists further along the lists, so the load fails instead of
  // falling back to the pipe.
  ASSERT_EQ(mkfifo(Path("First/only.vmh").c_str(), 0600), 0);
  EXPECT_EQ(engine->LoadFile("only.vmh"), nullptr);

  fs::create_directories(dir / "outside");
  std::ofstream(dir / "outside" / "passwd") << "secret";
  // The link itself lies inside an allowed folder, but its target does not; the target is what has
  // to decide.
  fs::create_symlink(dir / "outside" / "passwd", dir / "First" / "link.vmh");
  // Named strings, because the array below holds pointers into them.
  const std::string first = Path("First"), second = Path("Second");
  const char *roots[] = {first.c_str(), second.c_str()};
  // The roots are global. Only EXPECT checks follow until they are reset, so the reset is reached
  // even when one of them fails.
  Sys_SetContentRoots(roots, 2);
  // Three ways out in turn: a relative name with "..", a full path, and a link.
  EXPECT_EQ(engine->LoadFile("..\\outside\\passwd"), nullptr);
  EXPECT_EQ(engine->LoadFile(Path("outside/passwd").c_str()), nullptr);
  EXPECT_EQ(engine->LoadFile("link.vmh"), nullptr);
  b = engine->LoadFile("OnlySecond.txt");  // what lies inside still loads
  EXPECT_NE(b, nullptr) << LastMessage();
  delete b;
  // The data-file stream keeps to the same folders.
  DataFile f;
  // The path starts with an allowed folder and leaves it through "..", so comparing only its
  // beginning would let it pass.
  EXPECT_FALSE(f.OpenRead(Path("First/../outside/passwd").c_str(), 1));
  EXPECT_STREQ(f.failReason, "outside the game's folders");
  EXPECT_FALSE(DataFile::CanOpenRead(Path("First/link.vmh").c_str()));
  EXPECT_TRUE(f.OpenRead(Path("Second/OnlySecond.txt").c_str(), 1));
  f.Close();
  // Without roots the limit is gone. The same outside file now opens, which shows that the roots
  // caused the refusals.
  Sys_SetContentRoots(nullptr, 0);
  EXPECT_TRUE(f.OpenRead(Path("outside/passwd").c_str(), 1));
}

TEST_F(EngineTest, PurgeEmptiesEveryListInOrderThenDropsTheDevice) {
  engineDeviceRendererFactory = MakeFakeDevice;
  settings.flags = ENGINE_NO_SYSINFO;
  Create();
  // Destroy functions log "delete"; the release hooks below log "release". Surfaces have no hook
  // here because they are released through the renderer's ReleaseSurfaceObjects.
  RECORDING(surfaces, "surface");
  RECORDING(textures, "texture");
  RECORDING(polygons, "polygon");
  RECORDING(fonts, "font");
  RECORDING(scenes, "scene");
  RECORDING(engineViews[0], "view");
  resourceRelease.texture = [](void *) { events.push_back("release texture"); };
  resourceRelease.polygon = [](void *) { events.push_back("release polygon"); };
  resourceRelease.font = [](void *) { events.push_back("release font"); };
  resourceRelease.scene = [](void *) { events.push_back("release scene"); };
  resourceRelease.view = [](void *) { events.push_back("release view"); };
  // The lists are filled in the opposite order to the purge, so the order in the log can only come
  // from PurgeResources.
  scenes.Append(Item(9), true);
  fonts.Append(Item(7), true);
  polygons.Append(Item(5), true);
  textures.Append(Item(3), true);
  surfaces.Append(Item(1), true);
  surfaces.Append(Item(2), true);
  engineViews[0].Append(Item(11), true);
  surfaces.MoveTo(1);  // a cursor on the second surface moves on as the first goes

  // Makes each surface release fail. The purge still deletes everything and returns 0; the failure
  // shows only in the last error.
  fakeDevice->surfaceResult = -1;
  ClearEngineError();
  events.clear();
  EXPECT_EQ(engine->PurgeResources(), 0);
  const std::vector<std::string> order = {
      "surface 1",        "delete surface 1", "surface 2",       "delete surface 2", "release texture",
      "delete texture 3", "release polygon",  "delete polygon 5", "release font",    "delete font 7",
      "release scene",    "delete scene 9",   "ReleaseDevice"};
  EXPECT_EQ(events, order);
  int code = 0;
  EXPECT_EQ(LastMessage(&code), "Error during surface HW cleanup");
  EXPECT_EQ(code, -1);
  for (PtrList *l : {&surfaces, &textures, &polygons, &fonts, &scenes}) {
    EXPECT_EQ(l->Count(), 0);
    EXPECT_EQ(l->head, nullptr);
    EXPECT_EQ(l->cursor, nullptr);
  }
  EXPECT_EQ(engineViews[0].Count(), 1);  // views belong to the shutdown, not the purge

  // With nothing loaded only the renderer step runs.
  events.clear();
  EXPECT_EQ(engine->PurgeResources(), 0);
  EXPECT_EQ(events, std::vector<std::string>{"ReleaseDevice"});

  events.clear();
  EXPECT_EQ(DestroyEngine(&engine), 0);
  const std::vector<std::string> shutdown = {"release view", "delete view 11", "ReleaseShaders", "ReleaseAPI"};
  EXPECT_EQ(events, shutdown);
  // The hooks and destroy functions are global and are reset for later tests. This must wait until
  // DestroyEngine is done, because the shutdown still uses those of the view.
  resourceRelease = ResourceRelease{};
  for (PtrList *l : {&surfaces, &textures, &polygons, &fonts, &scenes, &engineViews[0]}) l->destroy = nullptr;
}

TEST(EngineContainers, SortedArrayAndZeroPair) {
  SortedArray a;
  // A capacity of -1 means that no storage is held; Clear must bring the array back to this state.
  EXPECT_EQ(a.capacity, -1);
  EXPECT_EQ(a.count, 0);
  // Descending keys; equal keys keep the order they were appended in; a key that is no number
  // sorts as the largest.
  a.SetCompare([](const void *l, const void *r) {
    // A negative result puts the larger key first. Both comparisons are false for NaN and give 0,
    // so its place at the front comes from the array and not from this function.
    const float x = *static_cast<const float *>(l), y = *static_cast<const float *>(r);
    return x > y ? -1 : (x < y ? 1 : 0);
  });
  ASSERT_TRUE(a.Reserve(2));
  EXPECT_EQ(a.capacity, 2);
  // Left uninitialized because only the addresses are stored and compared.
  int items[5];
  const float keys[5] = {1.0f, 3.0f, 1.0f, NAN, 2.0f};
  for (int i = 0; i < 5; i++) ASSERT_TRUE(a.Append(keys[i], &items[i]));  // grows past 2
  EXPECT_GE(a.capacity, 5);
  a.Sort();
  // The keys 1, 3, 1, NaN, 2 sort to NaN, 3, 2, 1, 1, which are items 3, 1, 4, 0, 2. Item 0 stays
  // before item 2 because equal keys keep their order.
  const int expected[5] = {3, 1, 4, 0, 2};
  for (int i = 0; i < 5; i++) EXPECT_EQ(a.entries[i].item, &items[expected[i]]) << i;
  a.thirdCount = 1;
  a.Clear();
  EXPECT_EQ(a.entries, nullptr);
  EXPECT_EQ(a.capacity, -1);
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.thirdCount, 0);

  // Declared without an initializer, so the zeros must come from the type itself.
  ZeroPair pairs[3];
  for (const ZeroPair &p : pairs) {
    EXPECT_EQ(p.first, 0u);
    EXPECT_EQ(p.second, 0u);
  }
}

TEST_F(EngineTest, FileBlocksReadWithinTheirDataAndLongNamesAreNotLookedUp) {
  Create();
  FileBlock *b = engine->LoadFile(Path("plain.txt").c_str());
  ASSERT_NE(b, nullptr);
  char c[2] = {0, 0};
  EXPECT_TRUE(b->Read(c, 1));
  EXPECT_EQ(c[0], 'x');
  EXPECT_EQ(b->Tell(), 1u);
  EXPECT_FALSE(b->Read(c, 1));  // past the end: nothing copied, the position stays
  EXPECT_EQ(b->Tell(), 1u);
  // The file is one byte long, so one back from the end is position 0. Moving on to 1, the end
  // itself, is allowed; 2, a negative position and the unknown origin 7 are refused and leave the
  // position at 1.
  EXPECT_EQ(b->Seek(-1, FILEBLOCK_SEEK_END), 0);
  EXPECT_EQ(b->Tell(), 0u);
  EXPECT_EQ(b->Seek(1, FILEBLOCK_SEEK_CURRENT), 0);
  EXPECT_EQ(b->Seek(1, FILEBLOCK_SEEK_CURRENT), -1);
  EXPECT_EQ(b->Seek(-2, FILEBLOCK_SEEK_SET), -1);
  EXPECT_EQ(b->Seek(0, 7), -1);
  EXPECT_EQ(b->Tell(), 1u);
  EXPECT_EQ(b->Remaining(), 0u);
  delete b;

  ClearEngineError();
  EXPECT_EQ(engine->LoadFile(""), nullptr);
  int code = 5;
  EXPECT_EQ(LastMessage(&code), "");  // an empty name is no error
  EXPECT_EQ(code, 0);
  // Too long to be looked up, but the message still carries the whole name.
  const std::string longName(768, 'a');
  EXPECT_EQ(engine->LoadFile(longName.c_str()), nullptr);
  EXPECT_EQ(LastMessage(&code), "Could not locate file " + longName);
  EXPECT_EQ(code, ENGINE_NOT_FOUND);
}

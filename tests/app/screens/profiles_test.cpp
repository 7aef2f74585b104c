// Adding, listing, loading and deleting profiles as the profile pages do, on the program's
// profile in a scratch user folder.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "engine/datatree.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "screens/apptextinput.h"
#include "screens/profilegizmos.h"
#include "screens/profileroster.h"
#include "shell/config.h"
#include "tests/app/gui/gui_fixture.h"
#include "tests/scratch_test.h"
#include "tests/test_files.h"

using namespace ktrn;

namespace {

class ProfilePages : public ScratchFolderTest {
protected:
  std::string save, keptSave, keptPath;
  void SetUp() override {
    ScratchFolderTest::SetUp();
    save = dir.string() + "/";
    keptSave = playerFile.saveFolder.Get();
    keptPath = playerFile.path;
    playerFile.saveFolder.Set(save.c_str());
    playerFile.forcedAddProfile = playerFile.placeholderProfile = 0;
  }
  void TearDown() override {
    playerFile.saveFolder.Set(keptSave.c_str());
    SafeCopy(playerFile.path, keptPath.c_str());
    playerFile.forcedAddProfile = playerFile.placeholderProfile = 0;
    ScratchFolderTest::TearDown();
  }
  bool Has(const std::string &relative) const {
    struct stat st;
    return stat((save + relative).c_str(), &st) == 0;
  }
  std::string Active() const {
    char name[64];
    return playerFile.GetPlayerName(name, sizeof name);
  }
};

TEST_F(ProfilePages, TheFirstNameReplacesThePlaceholder) {
  ASSERT_EQ(playerFile.FindOrCreateProfile(), 0);
  ASSERT_TRUE(Has("PlayerNameNeverUsed/PlayerNameNeverUsed.PLR"));
  EXPECT_EQ(AddProfileFromName("kim"), PROFILE_ADDED);
  EXPECT_TRUE(Has("kim/kim.PLR"));
  EXPECT_FALSE(Has("PlayerNameNeverUsed"));
  EXPECT_EQ(playerFile.placeholderProfile, 0);
  EXPECT_EQ(Active(), "kim");
}

TEST_F(ProfilePages, TakenNamesDotsLoadingAndDeleting) {
  {
    PlayerFile maker;
    maker.saveFolder.Set(save.c_str());
    ASSERT_EQ(maker.Create("Bob"), 0);
    ASSERT_EQ(maker.Create("QRacer"), 0);
  }
  ASSERT_TRUE(WriteFileText(save + "QRacer/notes.txt", "x"));
  ASSERT_EQ(playerFile.FindOrCreateProfile(), 0);

  for (const char *taken : {"bob", "BOB  ", "   ", "", "qracer"})
    EXPECT_EQ(AddProfileFromName(taken), PROFILE_NAME_TAKEN) << "[" << taken << "]";
  EXPECT_EQ(AddProfileFromName("a.b"), PROFILE_ADDED);
  EXPECT_TRUE(Has("a_b/a_b.PLR"));

  std::vector<ProfileEntry> list = ListProfiles(save.c_str());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].display, "a_b");
  EXPECT_EQ(list[1].display, "Bob");
  const ProfileEntry racer = list[2];
  EXPECT_EQ(racer.display, "QRacer");
  EXPECT_NE(racer.path.find(".PLR"), std::string::npos);
  ASSERT_EQ(LoadProfileEntry(racer), 0);
  EXPECT_NE(std::string(playerFile.path).find("Racer.PLR"), std::string::npos) << playerFile.path;

  EXPECT_EQ(DeleteProfileEntry(racer), 2);
  EXPECT_EQ(std::string(playerFile.path).find("Racer"), std::string::npos) << "the newest profile left is loaded";
  EXPECT_FALSE(Has("QRacer")) << "the folder goes with everything in it";
  EXPECT_TRUE(Has("Bob/Bob.PLR"));
  list = ListProfiles(save.c_str());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(DeleteProfileEntry(list[0]), 1);
  EXPECT_EQ(DeleteProfileEntry(list[1]), 0);
  EXPECT_TRUE(ListProfiles(save.c_str()).empty());

  ProfileEntry loose;
  loose.path = save + "loose.PLR";
  EXPECT_EQ(DeleteProfileEntry(loose), -1) << "a file outside a profile folder deletes nothing";
}

// The profile made or chosen in the menus is the one the next start opens: the configuration
// remembers it (written at exit), and a profile named on the command line wins over it.
TEST_F(ProfilePages, TheNextStartOpensTheProfileChosenInTheMenus) {
  const std::string keptProfile = config.profile.Get(), keptSaveDir = config.saveDir.Get();
  {
    PlayerFile maker;
    maker.saveFolder.Set(save.c_str());
    ASSERT_EQ(maker.Create("Bob"), 0);
    ASSERT_EQ(maker.Create("Ann"), 0);
  }
  ASSERT_EQ(playerFile.FindOrCreateProfile(), 0);
  config.profile.Set("Bob");
  config.saveDir.Set(save.c_str());
  const std::vector<ProfileEntry> list = ListProfiles(save.c_str());
  ASSERT_EQ(list.size(), 2u);
  ASSERT_EQ(list[0].display, "Ann");
  ASSERT_EQ(LoadProfileEntry(list[0]), 0);
  EXPECT_STREQ(config.profile.Get(), "Ann") << "chosen on the page";
  ASSERT_EQ(AddProfileFromName("Kim"), PROFILE_ADDED);
  EXPECT_STREQ(config.profile.Get(), "Kim") << "made on the page";

  struct Case {
    const char *commandLine, *opened;
  } cases[] = {{"config=Windowed.ini trace=4", "Kim"}, {"config=Windowed.ini profile=Bob trace=4", "Bob"},
               {"profile=ann", "Ann"}, {"profile=Nobody", nullptr}};
  for (const Case &c : cases) {
    PlayerFile next;
    next.ParseCommandLine(c.commandLine);
    next.UseConfiguration();
    ASSERT_EQ(next.OpenStartProfile(), 0) << c.commandLine;
    char name[64];
    next.GetPlayerName(name, sizeof name);
    // A name that is no profile: the newest one, as before.
    EXPECT_STREQ(name, c.opened ? c.opened : "Kim") << c.commandLine;
  }
  config.profile.Set(keptProfile.c_str());
  config.saveDir.Set(keptSaveDir.c_str());
}

// The profile spin box: shows the active profile, steps through the sorted profiles both ways
// with wrapping, each step opening the profile and taking its music volume; a profile loaded
// elsewhere is selected again by itself.
TEST_F(ProfilePages, SpinBoxStepsThroughTheProfilesAndWraps) {
  {
    PlayerFile maker;
    maker.saveFolder.Set(save.c_str());
    ASSERT_EQ(maker.Create("Cleo"), 0);
    maker.musicVolume.Set(0.25f);
    ASSERT_EQ(maker.Save(0), 0);
    ASSERT_EQ(maker.Create("Ann"), 0);
    ASSERT_EQ(maker.Create("Bob"), 0);
  }
  const float keptVolume = playerFile.musicVolume.value;
  ASSERT_EQ(LoadProfileEntry(ListProfiles(save.c_str())[1]), 0);
  ASSERT_EQ(Active(), "Bob");
  PlayerProfileDropDownSpinBox box;
  box.OnPageShow();
  ASSERT_EQ(box.entries.size(), 3u);
  EXPECT_EQ(box.selected, 1);
  EXPECT_STREQ(box.GetText(), "Bob");
  const struct {
    bool up;
    const char *name;
  } steps[] = {{true, "Cleo"}, {true, "Ann"}, {false, "Cleo"}, {false, "Bob"}, {false, "Ann"}, {false, "Cleo"}};
  for (const auto &s : steps) {
    box.Step(s.up);
    EXPECT_EQ(Active(), s.name);
    EXPECT_STREQ(box.GetText(), s.name);
  }
  EXPECT_FLOAT_EQ(playerFile.musicVolume.value, 0.25f) << "Cleo's own volume";

  ASSERT_EQ(LoadProfileEntry(box.entries[0]), 0);
  box.Tick();
  EXPECT_EQ(box.selected, 0);
  EXPECT_STREQ(box.GetText(), "Ann");
  playerFile.musicVolume.Set(keptVolume);
}

// A gizmo that draws a scene of its own: counts how often its drawing was released.
class SceneCounter : public ButtonGizmo {
public:
  int released = 0;
  SceneCounter() : ButtonGizmo(0) {}
  bool ReleaseScene() override {
    released++;
    return true;
  }
};

// A move of the profile spin box lets the pages' scenes go (they show the last profile's cars);
// a step that lands on the same profile keeps them.
TEST_F(ProfilePages, SpinBoxMoveReleasesTheScenes) {
  {
    PlayerFile maker;
    maker.saveFolder.Set(save.c_str());
    ASSERT_EQ(maker.Create("Ann"), 0);
  }
  ASSERT_EQ(playerFile.FindOrCreateProfile(), 0);
  guitest::TestGuiManager manager;
  SceneCounter scene;
  manager.RegisterSceneGizmo(&scene);
  PlayerProfileDropDownSpinBox box;
  box.manager = &manager;
  box.OnPageShow();
  ASSERT_EQ(box.entries.size(), 1u);
  box.Step(true);
  EXPECT_EQ(scene.released, 0) << "one profile: the step wraps onto itself";
  {
    PlayerFile maker;
    maker.saveFolder.Set(save.c_str());
    ASSERT_EQ(maker.Create("Bob"), 0);
  }
  box.Refresh();
  ASSERT_EQ(box.entries.size(), 2u);
  box.Step(true);
  EXPECT_EQ(scene.released, 1);
  EXPECT_EQ(Active(), "Bob");
  box.Step(false);
  EXPECT_EQ(scene.released, 2);
  EXPECT_EQ(Active(), "Ann");
  box.manager = nullptr;
}

// The game database follows the profile: the file of the profile being left goes, the file of
// the new one comes (even the same one when asked); a file that cannot be loaded leaves the old
// database and sets "GDB" back.
TEST_F(ProfilePages, GameDatabaseFollowsTheProfile) {
  ASSERT_TRUE(WriteFileText(save + "A.gdb", "Marker = a\nOnlyA = 1\n"));
  ASSERT_TRUE(WriteFileText(save + "B.gdb", "Marker = b\n"));
  DataTree tree;
  DataTree *keptTree = playerFile.gameDatabase;
  const std::string keptSeason = playerFile.seasonFolder.Get(), keptGdb = playerFile.gdb.Get();
  playerFile.gameDatabase = &tree;
  playerFile.seasonFolder.Set(save.c_str());

  const struct {
    const char *before, *now;
    bool always;
    bool swapped;
    const char *marker, *gdbAfter;
    bool onlyA;  // A's own node is in the tree
  } cases[] = {
      {"A.gdb", "B.gdb", false, true, "b", "B.gdb", false},
      {"B.gdb", "b.GDB", false, false, "b", "b.GDB", false},  // the same file: nothing to do
      {"B.gdb", "B.gdb", true, true, "b", "B.gdb", false},    // loading from the list reloads it
      {"B.gdb", "Gone.gdb", false, false, "b", "B.gdb", false},
      {"B.gdb", "A.gdb", false, true, "a", "A.gdb", true},
  };
  tree.Load((save + "A.gdb").c_str(), nullptr);
  for (const auto &c : cases) {
    playerFile.gdb.Set(c.now);
    EXPECT_EQ(SwapGameDatabase(c.before, c.always), c.swapped) << c.before << " -> " << c.now;
    EXPECT_STREQ(tree.GetValue("Marker"), c.marker) << c.now;
    EXPECT_STREQ(playerFile.gdb.Get(), c.gdbAfter) << c.now;
    EXPECT_EQ(tree.Find("OnlyA") != nullptr, c.onlyA) << c.now;
  }
  tree.Unload((save + "A.gdb").c_str());
  EXPECT_EQ(tree.Find("Marker"), nullptr) << "one file in the tree at a time";

  playerFile.gameDatabase = keptTree;
  playerFile.seasonFolder.Set(keptSeason.c_str());
  playerFile.gdb.Set(keptGdb.c_str());
  if (keptTree) playerFile.GameDatabaseLoaded(keptTree);
}

TEST(TextBoxes, FiltersLimitsAndBoundedBuffers) {
  const struct {
    int id;
    const char *typed, *expect;
  } cases[] = {
      {474, "k|i\x01m", "kim"},
      {481, " .a.b", "ab"},  // no leading blank, no dot in a replay name
      {475, " a|.b", " a.b"},
      {478, "192.168.1.5:34297", "192.168.1.5:34297"},
      {478, "1 2/3", "123"},
      {474, "abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwxy"},
  };
  for (const auto &c : cases) {
    const TextInputRule *rule = FindTextInputRule(c.id);
    ASSERT_NE(rule, nullptr) << c.id;
    char text[256] = "";
    TypeIntoText(*rule, text, sizeof text, c.typed);
    EXPECT_STREQ(text, c.expect) << c.id << " " << c.typed;
  }
  EXPECT_EQ(FindTextInputRule(480), nullptr);
  EXPECT_TRUE(FindTextInputRule(501)->masked);
  EXPECT_TRUE(FindTextInputRule(484)->keepOnBegin);
  EXPECT_EQ(QuickChatNumber(489), 1);
  EXPECT_EQ(QuickChatNumber(498), 10);
  EXPECT_EQ(QuickChatNumber(499), 0);

  EXPECT_FALSE(SetFrontEndText(TEXT_JOIN_PASSWORD, "a password far longer than fifteen"));
  EXPECT_STREQ(GetFrontEndText(TEXT_JOIN_PASSWORD), "a password far ");
  EXPECT_TRUE(SetFrontEndText(TEXT_PROFILE_NAME, "kim"));
  ClearFrontEndTexts();
  EXPECT_STREQ(GetFrontEndText(TEXT_PROFILE_NAME), "");
  EXPECT_FALSE(SetFrontEndText(TEXT_BUFFER_COUNT, "x"));
}

// The boxes on their buffers: a bound box never holds more than its buffer's room, the host
// address and quick-chat boxes show the profile's texts, a quick-chat text left without Return
// is stored all the same, the password box is masked, a replay name is amended, not cleared.
TEST(TextBoxes, BoxesBindShowAndStore) {
  const std::string keptHost = playerFile.hostIPAddress.Get(), keptChat = playerFile.quickChat[0].Get();
  playerFile.hostIPAddress.Set("10.0.0.2:34297");
  playerFile.quickChat[0].Set("Hello");

  AppTextInput name(474), host(478), chat(489), password(501), replay(481);
  for (AppTextInput *box : {&name, &host, &chat, &password, &replay}) box->Refresh();
  EXPECT_EQ(name.GetText(), GetFrontEndText(TEXT_PROFILE_NAME));
  EXPECT_EQ(name.capacity, 26);
  EXPECT_EQ(name.filterMode, TEXT_FILTER_FILE_NAME);
  EXPECT_EQ(host.filterMode, TEXT_FILTER_ADDRESS);
  EXPECT_TRUE(password.password);
  EXPECT_EQ(password.GetText(), GetFrontEndText(TEXT_ONLINE_PASSWORD));
  name.SetText("abcdefghijklmnopqrstuvwxyz0123");
  EXPECT_STREQ(GetFrontEndText(TEXT_PROFILE_NAME), "abcdefghijklmnopqrstuvwxy");

  host.OnPageShow();
  chat.OnPageShow();
  EXPECT_STREQ(host.GetText(), "10.0.0.2:34297");
  EXPECT_STREQ(chat.GetText(), "Hello");
  chat.SetText("Good race");
  chat.OnPageHide();
  EXPECT_STREQ(playerFile.quickChat[0].Get(), "Good race");

  replay.SetText("lap one");
  replay.BeginEdit(true);
  EXPECT_STREQ(replay.GetText(), "lap one");
  name.BeginEdit(true);
  EXPECT_STREQ(name.GetText(), "");

  playerFile.hostIPAddress.Set(keptHost.c_str());
  playerFile.quickChat[0].Set(keptChat.c_str());
  ClearFrontEndTexts();
}

}  // namespace

// The garage's setup buttons in their online variant against a store double: the delete
// question and the delete itself act on the store's chosen file, the overwrite confirmation
// uploads the local choice, and every path stays below the profile's setups.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gamesetup/plrfile.h"
#include "gamesetup/setupmanager.h"
#include "gui/options.h"
#include "multiplayer/cgarageonline.h"
#include "multiplayer/netcomm.h"
#include "screens/onlineexchange.h"
#include "screens/onlinelobby.h"
#include "screens/setupfiles.h"
#include "tests/scratch_test.h"

using namespace ktrn;

namespace {

std::map<int, Gizmo *> setupUniques;
std::vector<std::string> setupPages;
Gizmo *SetupUnique(int number) {
  auto it = setupUniques.find(number);
  return it == setupUniques.end() ? nullptr : it->second;
}
void SetupGoToPage(const char *page) { setupPages.push_back(page ? page : ""); }

// A store in the folder "Monza" that answers the ownership check as told and writes down
// what it is asked to do.
class SetupStore : public OfflineGarage {
public:
  int ownership = GARAGE_OK;
  int listed = 0;
  std::string folder = "Monza";
  std::vector<std::string> deleted, uploaded, checked;
  SetupStore() : OfflineGarage(nullptr, GarageSetup(), nullptr) {}
  int Connect() override { return GARAGE_OK; }
  void GetCurrentFolder(char *out, size_t size) override { snprintf(out, size, "%s", folder.c_str()); }
  bool SetFolder(const char *name, int) override {
    folder = name;
    return true;
  }
  bool FileExists(const char *) override { return true; }
  void GetFileList(const char *) override { listed++; }
  int CanUploadFile(const char *, const char *path) override {
    checked.push_back(path);
    return ownership;
  }
  int UploadFile(const char *user, const char *, const char *path) override {
    uploaded.push_back(std::string(user) + "|" + path);
    return GARAGE_OK;
  }
  int DeleteRemoteFile(const char *user, const char *path) override {
    deleted.push_back(std::string(user) + "|" + path);
    return GARAGE_OK;
  }
};

class OnlineSetupFileButtons : public ScratchFolderTest {
protected:
  OptionsLinks keptLinks;
  char keptPath[sizeof playerFile.path];
  std::string keptUser;
  CGarageOnline *keptStore = nullptr;
  SetupStore store;
  RemoteFileList remote{EXCHANGE_SETUPS};
  SelectBoxGizmo local;

  void SetUp() override {
    ScratchFolderTest::SetUp();
    keptLinks = Options::links;
    Options::links.uniqueGizmo = SetupUnique;
    Options::links.goToPage = SetupGoToPage;
    setupUniques = {{49, &remote}, {51, &local}};
    setupPages.clear();
    memcpy(keptPath, playerFile.path, sizeof keptPath);
    snprintf(playerFile.path, sizeof playerFile.path, "%s/Prof/Prof.PLR", dir.string().c_str());
    keptUser = playerFile.onlineUserName.Get();
    playerFile.onlineUserName.Set("driver");
    ASSERT_TRUE(std::filesystem::create_directories(dir / "Prof" / "Settings" / "Monza"));
    keptStore = netComm.setupGarage;
    netComm.setupGarage = &store;
    failureMessage.Set("");
  }
  void TearDown() override {
    netComm.setupGarage = keptStore;
    memcpy(playerFile.path, keptPath, sizeof keptPath);
    playerFile.onlineUserName.Set(keptUser.c_str());
    setupManager.fileList.Home();
    Options::links = keptLinks;
    setupUniques.clear();
    failureMessage.Set("");
    ScratchFolderTest::TearDown();
  }
  void ChooseRemote(const char *name) {
    remote.ClearRows();
    remote.AddPlainRow(name, nullptr, nullptr, nullptr, false);
    remote.SelectRow(1, false);
  }
};

// The delete question asks the store whether this account owns the chosen file.
TEST_F(OnlineSetupFileButtons, DeleteQuestionFollowsTheOwnershipCheck) {
  struct Case {
    int ownership;
    const char *page, *message;
  } cases[] = {
      {GARAGE_OK, "DELETE GARAGE ONLINE SETUP", ""},
      {GARAGE_NOT_OWNER, "JOIN FAILURE PAGE", "Cannot overwrite setup. You are not the owner of this file."},
      {GARAGE_TOO_LARGE, "JOIN FAILURE PAGE", "Setup Upload Failed. File too large."},
      {GARAGE_UNREADABLE, "JOIN FAILURE PAGE", "Setup Upload Failed. Could not read setup file."},
      {GARAGE_FAILED, nullptr, ""},
  };
  GarageToDeleteSetupButton ask(true);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ownership);
    setupPages.clear();
    failureMessage.Set("");
    store.ownership = c.ownership;
    ChooseRemote("fast");
    EXPECT_EQ(ask.OnReleased(), 0);
    EXPECT_EQ(setupPages, c.page ? std::vector<std::string>{c.page} : std::vector<std::string>{});
    EXPECT_STREQ(failureMessage.Get(), c.message);
  }
  EXPECT_TRUE(store.deleted.empty()) << "the question deletes nothing";
  ASSERT_FALSE(store.checked.empty());
  EXPECT_NE(store.checked[0].find("Monza"), std::string::npos) << store.checked[0];
  EXPECT_NE(store.checked[0].find("fast.svm"), std::string::npos) << store.checked[0];

  // Enabled only while a remote setup is chosen; a name that leaves the folder is no choice.
  ask.OnFrame();
  EXPECT_FALSE(ask.disabled);
  remote.ClearRows();
  ask.OnFrame();
  EXPECT_TRUE(ask.disabled);
  store.checked.clear();
  ChooseRemote("../x");
  ask.OnReleased();
  EXPECT_TRUE(store.checked.empty());
}

// The delete goes to the store for the chosen file and lists the folder again; a name that
// would leave the folder deletes nothing.
TEST_F(OnlineSetupFileButtons, DeleteRemovesTheChosenRemoteFileOnly) {
  GarageDeleteSetupButton del(true);
  ChooseRemote("../x");
  EXPECT_EQ(del.OnReleased(), -1);
  EXPECT_TRUE(store.deleted.empty());
  ChooseRemote("fast");
  EXPECT_EQ(del.OnReleased(), -1);
  ASSERT_EQ(store.deleted.size(), 1u);
  EXPECT_EQ(store.deleted[0].rfind("driver|", 0), 0u) << store.deleted[0];
  EXPECT_NE(store.deleted[0].find("Monza\\fast.svm"), std::string::npos) << store.deleted[0];
  EXPECT_EQ(store.listed, 1);
  ASSERT_EQ(remote.RowCount(), 1);
  EXPECT_STREQ(remote.GetRowText(0), "Reading Folder...");
  // The local delete button is untouched by the store.
  GarageDeleteSetupButton localDelete(false);
  localDelete.OnReleased();
  EXPECT_EQ(store.deleted.size(), 1u);
}

// The confirmed overwrite uploads the local choice from the local file list's own folder,
// without asking the store again.
TEST_F(OnlineSetupFileButtons, ConfirmedOverwriteUploadsTheLocalChoice) {
  const std::string file = (dir / "Prof" / "Settings" / "Monza" / "mine.svm").string();
  FILE *f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("[setup]\n", f);
  fclose(f);
  ASSERT_TRUE(setupManager.fileList.Home());
  ASSERT_TRUE(setupManager.fileList.Enter("Monza"));
  local.AddPlainRow("mine", nullptr, nullptr, nullptr, false);
  local.SelectRow(1, false);
  GarageSaveSetupConfirmButton confirm(true);
  EXPECT_EQ(confirm.OnReleased(), -1);
  ASSERT_EQ(store.uploaded.size(), 1u);
  EXPECT_TRUE(store.checked.empty()) << "the overwrite was already confirmed";
  EXPECT_EQ(store.uploaded[0].rfind("driver|", 0), 0u);
  EXPECT_NE(store.uploaded[0].find("Monza\\mine.svm"), std::string::npos) << store.uploaded[0];
  EXPECT_EQ(store.listed, 1);
  // Without a local choice nothing goes up.
  local.ClearRows();
  EXPECT_EQ(confirm.OnReleased(), 0);
  EXPECT_EQ(store.uploaded.size(), 1u);
}

// The online setup paths lie in the folder the store has open, asked of the store each time:
// pressing a remote folder opens it there; a folder name that could leave the settings is refused.
TEST_F(OnlineSetupFileButtons, ExchangeFolderFromTheStoreIsCheckedBeforeAnyPath) {
  ASSERT_TRUE(setupManager.fileList.Home());
  ASSERT_TRUE(std::filesystem::create_directories(dir / "Prof" / "Settings" / "Spa"));
  RemoteSetupFolderList folders;
  setupUniques[48] = &folders;
  folders.AddPlainRow("Monza", nullptr, nullptr, nullptr, false);
  folders.AddPlainRow("Spa", nullptr, nullptr, nullptr, false);
  char path[1024];
  ASSERT_TRUE(BuildSetupPath("fast", path, sizeof path, true));
  EXPECT_NE(std::string(path).find("Settings\\Monza\\fast.svm"), std::string::npos) << path;
  folders.SelectRow(2, false);
  folders.OnPressed();
  EXPECT_EQ(store.folder, "Spa");
  EXPECT_EQ(store.listed, 1);
  ASSERT_TRUE(BuildSetupPath("fast", path, sizeof path, true));
  EXPECT_NE(std::string(path).find("Settings\\Spa\\fast.svm"), std::string::npos) << path;
  for (const char *bad : {"..", "a\\..\\..", "a/b"}) {
    store.folder = bad;
    EXPECT_FALSE(BuildSetupPath("fast", path, sizeof path, true)) << bad;
  }
  setupUniques.erase(48);
}

}  // namespace

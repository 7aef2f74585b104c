// The application GUI manager and the front-end frame: the manager names the front end's files,
// creates the application gizmo types by name and keeps the single instances of the unique
// types; RunFrontEndFrame runs exactly one front-end frame and reports what the player asked for.
#pragma once
#include <cstdint>

#include "engine/str.h"
#include "gui/guimanager.h"
#include "screens/gizmotypetable.h"

namespace ktrn {

// The outcome of the current front-end frame: 5 inside a frame, 0 keep running, 1 start the
// chosen session, 2 back into the driving, 3 leave the session, 4 next session, -1 quit.
enum { FRONTEND_OUTCOME_QUIT = -1, FRONTEND_OUTCOME_NONE = 0, FRONTEND_OUTCOME_START = 1,
       FRONTEND_OUTCOME_DRIVE = 2, FRONTEND_OUTCOME_LEAVE = 3, FRONTEND_OUTCOME_NEXT = 4,
       FRONTEND_OUTCOME_BUSY = 5 };
extern int frontEndState;

enum { APP_MESSAGE_CHARS = 127 };

class AppGuiManager : public GuiManager {
public:
  Gizmo *uniqueGizmos[GIZMO_TYPE_LAST] = {};  // entry n-1 for index n; members of the page tree
  char messageText[APP_MESSAGE_CHARS + 1] = {};
  DynString menuFilePath, dictionaryFilePath, assetArchivePath;

  AppGuiManager() = default;
  ~AppGuiManager() override = default;

  void SetName(const char *text) override;
  const char *GetName() override { return messageText; }
  const char *GetMenuFile() override;
  const char *GetDictionaryFile() override;
  const char *GetAssetArchive() override;
  Gizmo *CreateGizmo(const char *typeName) override;
  Gizmo *GetUniqueGizmo(int index) override;
  void OnKeys(int, const uint16_t *, uint8_t) override {}
  void ApplyControlPreset(int preset) override;
  bool RestfulType(const char *typeName) override;

  // Makes the unique type of that index once; null outside 1..871, when already made or when
  // the index has no class.
  Gizmo *CreateUniqueGizmo(int index);

private:
  const char *BuildPath(DynString &path, const char *file);
};

// The one application manager; null before the first front-end frame and after a quit.
extern AppGuiManager *appGui;
// Deletes the application manager and clears appGui while no lobby callback runs (the lobby's
// thread reaches the pages through appGui at any moment); for callers outside a front-end
// frame, which already holds that lock.
void DeleteAppGui();

// The repeat delay and interval (seconds) of the menus for a "Key Repeat Rate" value.
void MenuKeyRepeat(int rate, float *delay, float *interval);

// One front-end frame (see the frame's steps in the source); never returns 5.
int RunFrontEndFrame(int frameCounter, bool quitRequest);

// Run as a session starts. Each car of the session whose vehicle file is not in the vehicle
// table (case ignored) gets the table's first car.
void ValidateSlotVehicles();
// A profile whose "Track File" begins with no track's path (case ignored) gets the current track.
void ValidateProfileTrack();

// What the first frame does besides the manager's own work; the tools put the menu file they
// were given in, tests leave the rest as it is.
struct FrontEndHooks {
  // Reads the menu into the new manager; 0 on success. Default: the manager's own reader.
  int (*readMenu)(AppGuiManager *manager) = nullptr;
};
extern FrontEndHooks frontEndHooks;

// Reads the menu into the manager as the first frame does (the hook's reader when set); 0 on
// success.
int ReadFrontEndMenu(AppGuiManager *manager);

}  // namespace ktrn

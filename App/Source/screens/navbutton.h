// The buttons that appear on pages of every area: game-mode choice, navigation to the current
// mode's variant of a page, leaving the game or the session, and the saved-game button.
#pragma once
#include "engine/str.h"
#include "gui/buttongizmo.h"

namespace ktrn {

enum { TYPE_APP_BUTTON_EXITGAME = 85, TYPE_APP_BUTTON_BACKTOMAIN = 86 };

// The front end's one failure text, shown on "JOIN FAILURE PAGE"; set before the page shows.
extern DynString failureMessage;

// The page suffix of a "Settings Type" for the navigation buttons; "" where the mode has no
// variant. rtNav picks the in-race table.
const char *NavPageSuffix(int settingsType, bool enduranceEvent, bool host, bool rtNav);

class GameModeSelectButton : public ButtonGizmo {
public:
  int gameType;
  explicit GameModeSelectButton(int type) : ButtonGizmo(1), gameType(type) {}
  int OnReleased() override;
  int OnFrame() override;
};

// Leads to the page of its first RELEASE action plus the current mode's suffix.
class NavButton : public ButtonGizmo {
public:
  bool rtNav;
  explicit NavButton(bool inRace = false) : ButtonGizmo(0), rtNav(inRace) {}
  int OnReleased() override;
};

class RTNavButton : public NavButton {
public:
  RTNavButton() : NavButton(true) {}
};

class MainPageNavButton : public ButtonGizmo {
public:
  MainPageNavButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

class ExitGameButton : public ButtonGizmo {
public:
  int typeIndex;
  explicit ExitGameButton(int index) : ButtonGizmo(0), typeIndex(index) {}
  int OnReleased() override;
  int OnFrame() override;
};

// Shown only in the modes whose state can be saved; acts through its actions.
class SaveGameButton : public ButtonGizmo {
public:
  SaveGameButton() : ButtonGizmo(0) {}
  void OnPageShow() override;
};

enum { TYPE_APP_BUTTON_LOADGAME = 99, TYPE_APP_BUTTON_READSTATE = 100 };

// What decides whether the in-race menu may go back into the driving.
struct RealtimeFacts {
  bool keepDriving = false;      // "NA9": the player keeps his car after the flag
  bool allFinished = false;      // every car finished, retired or was disqualified
  bool multiplayer = false;
  bool localPlayer = true;       // offline always; in a session, whether this node has a player
  int nodeKind = 3;              // NetPlayerKind of this node's player (offline: the driver)
  bool hasCar = false;           // the player's car below is known
  int finishStatus = 0;          // FinishStatus of the player's car
  int control = 0;               // VehicleControl of the player's car
  int laps = 0;                  // its completed laps
  int sessionKind = 0;           // SessionKind
  int sessionPhase = 0;          // SessionPhase
  int lapsLimit = 0;             // the steward's; INT_MAX without one
  float sessionTime = 0.0f, sessionEnd = 0.0f;
};
// True when the button is to be disabled.
bool RealtimeBlocked(const RealtimeFacts &f);

// Back into the driving from the in-race menu; its caption names the session's kind.
class ToRealtimeButton : public ButtonGizmo {
public:
  ToRealtimeButton() : ButtonGizmo(0) {}
  int OnReleased() override;
  int OnFrame() override;
};

// A driving-school session's way into the car ("APP_Button_DrivingSchool_Attempt"): the
// in-race menu's own drive button hides itself there, and the lessons' pages that would lead
// into the car are not built. Shown only in a driving-school session.
class SchoolAttemptButton : public ButtonGizmo {
public:
  SchoolAttemptButton() : ButtonGizmo(0) {}
  int OnReleased() override;
  int OnFrame() override;
};

// Loads (99) or only reads (100) the saved state; shown only where one can be used.
class LoadGameButton : public ButtonGizmo {
public:
  int typeIndex;
  explicit LoadGameButton(int index) : ButtonGizmo(0), typeIndex(index) {}
  void OnPageShow() override;
  int OnReleased() override;
};

// After a session: on to the championship's next page (its actions), the multiplayer monitor,
// or out of the session to "MAIN MENU". Offline it waits until every car is home.
class PostRaceNavigationButton : public ButtonGizmo {
public:
  PostRaceNavigationButton() : ButtonGizmo(0) {}
  int OnReleased() override;
  int OnFrame() override;
};

// Offered only where the dictionary's locale is "American"; elsewhere hidden and disabled.
class AmericanOnlyButton : public ButtonGizmo {
public:
  AmericanOnlyButton() : ButtonGizmo(0) {}
  int Refresh() override;
  int OnFrame() override;
  void Check();
};

// Plays the movie its CAPTION2 names from the movie folder, full screen and skippable.
class FullScreenBinkButton : public ButtonGizmo {
public:
  FullScreenBinkButton() : ButtonGizmo(0) {}
  int OnPressed() override;
};

// Puts the cameras back on the player's car, seen from the cockpit.
class SnapToPlayerButton : public ButtonGizmo {
public:
  SnapToPlayerButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

}  // namespace ktrn

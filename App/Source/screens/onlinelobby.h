// The online lobby's pages: entering the online mode, log-in and registration, the way back,
// the chat rooms (listed, created, entered with a password the lobby checks) and the lobby's
// room list sorting. The lobby itself is the session manager's lobby client.
#pragma once
#include "gui/buttongizmo.h"
#include "gui/selectboxgizmo.h"
#include "gui/textgizmo.h"
#include "screens/multiplayergamelist.h"

namespace ktrn {

class CINet;

// The session manager's lobby client, or a lobby that cannot be reached when there is none.
CINet &FrontEndLobby();

// The failure message (translated unless told otherwise) and the failure page shown.
void ShowLobbyFailure(GuiManager *manager, const char *key, const char *page, bool translate = true);

// The text of a log-in result for the failure page; null for results that show nothing.
const char *LoginFailureText(int result);
const char *RegisterFailureText(int result);

// The main chat room of a difficulty: "MAIN-NOV", "MAIN-SP" or "MAIN-SIM", " (", the news
// language, ")".
void MainChatRoomName(int difficulty, const char *language, char *out, size_t size);

// A chat-room row's room name: the text without its last character (the tab after the name).
void ChatRoomOfRow(const char *row, char *out, size_t size);

class OnlineMPButton : public ButtonGizmo {
public:
  OnlineMPButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

class OnlineLoginButton : public ButtonGizmo {
public:
  OnlineLoginButton() : ButtonGizmo(0) {}
  int OnPressed() override;
};

class OnlineRegisterButton : public ButtonGizmo {
public:
  OnlineRegisterButton() : ButtonGizmo(0) {}
  void OnPageShow() override;
  int OnPressed() override;
};

class OnlineLoginBackButton : public ButtonGizmo {
public:
  OnlineLoginBackButton() : ButtonGizmo(0) {}
  int OnPressed() override;
};

class OnlineWhatsNewButton : public ButtonGizmo {
public:
  OnlineWhatsNewButton() : ButtonGizmo(0) {}
  int OnPressed() override;
};

class OnlineLoginOKButton : public ButtonGizmo {
public:
  OnlineLoginOKButton() : ButtonGizmo(0) {}
  void OnPageShow() override;
  int OnReleased() override;
};

class OnlineExitButton : public ButtonGizmo {
public:
  OnlineExitButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

// Reached through simulated clicks only: back to the main chat room.
class OnlineChatButton : public ButtonGizmo {
public:
  OnlineChatButton() : ButtonGizmo(0) {}
  int OnFrame() override;
  int OnReleased() override;
};

class OnlineNewChatButton : public ButtonGizmo {
public:
  OnlineNewChatButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

class MultiplayerCreateChatRoomButton : public ButtonGizmo {
public:
  MultiplayerCreateChatRoomButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

class MultiplayerChatPasswordOKButton : public ButtonGizmo {
public:
  MultiplayerChatPasswordOKButton() : ButtonGizmo(0) {}
  int OnPressed() override;
};

// The chat rooms the lobby lists, one row each: the name and a tab. A press enters the room.
class OnlineChatList : public SelectBoxGizmo {
public:
  int shownChanges = -1;  // the lobby's chat-room change count the rows were built from
  int Tick() override;
  int OnPressed() override;
  void Rebuild();
};

// Sorts the lobby's room list (unique 36) by one column: game, track, session, players, ping.
class OnlineSortButton : public ButtonGizmo {
public:
  int column;
  explicit OnlineSortButton(int typeIndex) : ButtonGizmo(0), column(typeIndex - 764) {}
  int OnPressed() override;
};

// The lobby's room list: its sort column (-1 none yet) and direction.
class OnlineGameList : public SelectBoxGizmo {
public:
  int sortColumn = -1;
  bool ascending = true;
  int OnPress() override;
  // The sort of one column press (columns 0 to 4 of the tab-separated rows).
  void SortBy(int column);
};

// The drivers the lobby lists (a name, a tab, further text). A press left of the list's first
// anchor starts a private chat with the pressed driver.
class OnlineLoggedPlayersList : public SelectBoxGizmo {
public:
  int sortColumn = -1;
  bool ascending = true;
  void OnPageShow() override;
  int OnPressed() override;
  void SortBy(int column);
};

// The players list's column headers: a press sorts it by name (28) or by what follows (29).
class PlayersHeaderButton : public ButtonGizmo {
public:
  int column;
  explicit PlayersHeaderButton(int typeIndex) : ButtonGizmo(0), column(typeIndex == 29 ? 1 : 0) {}
  int OnPressed() override;
};

// Leaves the joined room: outside the lobby back to the game list; from the portal the
// question whether to end; else the room is left at the lobby.
class MPClientBackButton : public ButtonGizmo {
public:
  MPClientBackButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

// Off while no room is chosen in the lobby's room list.
class OnlineRulesButton : public ButtonGizmo {
public:
  OnlineRulesButton() : ButtonGizmo(0) {}
  int OnFrame() override;
};

// Joins the room chosen in the lobby's room list and watches the join: each of the room's
// addresses is tried for 4 s in turn; a refusal or a host whose game database is not here
// shows the failure page; a join the lobby accepts leads to "CLIENT TEAM SELECT".
class OnlineJoinButton : public ButtonGizmo {
public:
  float countdown = 0.0f;  // seconds the current attempt has left
  int nextAddress = -1;    // the room's next address to try; -1 no join pending
  char room[64] = {};
  OnlineJoinButton() : ButtonGizmo(0) {}
  int OnReleased() override;
  int OnFrame() override;
  // One frame of the join watch (dt: the GUI frame time).
  void Watch(float dt);
  // Starts the join of the room at its first address; false when the transport refused.
  bool Begin(const char *roomName);
};

// The OK button of the join-password pages. In the online lobby it joins the room the portal
// handed over, or else the room chosen in the room list, with the typed password, and watches
// the join as the lobby's join button does; a player launched from the portal is told the
// outcome once. Outside the lobby it joins the LAN game list's chosen server with the password.
class MultiplayerPasswordOKButton : public OnlineJoinButton {
public:
  MultiplayerJoinButton lan;  // the LAN join and its watch
  MultiplayerPasswordOKButton() { nextAddress = -2; }
  int OnPressed() override;
  int OnReleased() override { return 0; }
  int OnFrame() override;
  // The portal's report once a started join is over (nothing before a press).
  void ReportToPortal();
};

// The portal's progress: launched from the portal, the room handed over and the state of
// the portal session (0 idle, 1 connecting, 2 room handed over, 7 join failed, 8 joined, 11
// leaving).
class MPPleviMessageText : public TextGizmo {
public:
  bool fromPortal = false;
  char room[64] = {};
  int portalState = 0;
  MPPleviMessageText() : TextGizmo(1, 0) {}
  void OnPageShow() override;
  void Say(const char *key, int state);
};

class OnlinePleviExitButton : public ButtonGizmo {
public:
  OnlinePleviExitButton() : ButtonGizmo(0) {}
  void OnPageShow() override;
  int OnReleased() override;
};

// Whether the season folder holds a game database of exactly that file name (case and all).
bool GameDatabaseInstalled(const char *name);

// Enters a chat room by name: joins it at the lobby (the password, when given, is checked
// there), asks for its drivers and messages and titles the chat box. 0 when entered.
int EnterChatRoom(GuiManager *manager, const char *room, const char *password);

}  // namespace ktrn

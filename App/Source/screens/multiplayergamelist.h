// The multiplayer pages for play over a LAN or by address: the game list with its refresh, stop
// and sort buttons, adding a server by address, joining a listed server and watching the join,
// starting a hosted session, the Direct and Online mode buttons and the status texts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/buttongizmo.h"
#include "gui/selectboxgizmo.h"
#include "gui/textgizmo.h"
#include "screens/navbutton.h"

namespace ktrn {

class NetComm;
struct SessionDesc;

// The session manager the pages drive: the program's, or a test's own.
extern NetComm *mpSession;

// The front end's shared failure message (shown by "Join Failure Page"), set from outside it.
void SetJoinFailureMessage(const char *text);
// Empties the host's and the client's chat lists and the online chat-room list.
void ClearChatLists();

// True for a dotted IPv4 address in the private ranges 10/8, 172.16/12 and 192.168/16.
bool IsPrivateAddress(const char *dotted);
// The dotted form of a typed address: a text with a letter is looked up (the first IPv4
// address found); an unresolved name is kept as typed (at most 49 characters).
void DottedAddress(const char *typed, char *out, size_t size);

// The host's description as the join watch shows and checks it: every text cut at its field's
// end and terminated, whatever the peer sent.
struct HostDescView {
  char name[32];
  char scene[32];
  char gameDatabase[32];
  int opponents, humans, maxPlayers;
};
// False when fewer than the description's 188 bytes are given.
bool ReadHostDescView(const uint8_t *bytes, size_t length, HostDescView &out);
// Whether folder holds a "*.GDB" file whose name is exactly name (letter case counts; no
// subfolders). folder is in the program's path form.
bool SeasonHasGameDatabase(const char *folder, const char *name);
// The race length a hosted session announces: with laps, the integer part of raceLaps times
// the fraction plus one; otherwise minutes, the integer part of raceTime times the fraction.
void SetHostedRaceLength(SessionDesc &desc, bool inLaps, int raceLaps, int raceTime, float fraction);

class MultiplayerGameList : public SelectBoxGizmo {
public:
  void OnPageShow() override;
  int Tick() override;
  void Fill();
  // One server's row: its columns, its server-list index as data, and its font ("FTIM14REDOUTLINED.BMP"
  // for an open server that wants a password, "FTIM14GreyOutlined.bmp" otherwise).
  void AddServerRow(const SessionDesc &entry, const char *circuit, bool closed, int index);
};

class MultiplayerJoinButton : public ButtonGizmo {
public:
  float countdown = 0.0f;  // seconds; a join is pending while it is positive
  MultiplayerJoinButton() : ButtonGizmo(0) {}
  int OnReleased() override;
  int OnFrame() override;
};

class MultiplayerRefreshGameListButton : public ButtonGizmo {
public:
  MultiplayerRefreshGameListButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

class MultiplayerRefreshGameListStopButton : public ButtonGizmo {
public:
  MultiplayerRefreshGameListStopButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

// Column 0 name, 1 ping, 2 circuit, 3 players; the same column again flips the order.
class MultiplayerSortButton : public ButtonGizmo {
public:
  int column;
  explicit MultiplayerSortButton(int sortColumn) : ButtonGizmo(0), column(sortColumn) {}
  int OnReleased() override;
};

class MultiplayerAddServerButton : public ButtonGizmo {
public:
  MultiplayerAddServerButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

class MultiplayerConnectionTypeSelectButton : public ButtonGizmo {
public:
  MultiplayerConnectionTypeSelectButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

class MultiplayerSettingsOKButton : public ButtonGizmo {
public:
  MultiplayerSettingsOKButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

// Direct (id 0) and Online (id 1): the multiplayer game mode, then the enumeration type.
class MultiplayerModeButton : public GameModeSelectButton {
public:
  int mode;
  explicit MultiplayerModeButton(int modeId) : GameModeSelectButton(5), mode(modeId) {}
  int OnReleased() override;
  int OnFrame() override;
};

// The host's description in the trace, as a join that reached the host writes it.
void TraceJoinedHost(const HostDescView &view);
// Enters the joined session as a client: keeps the player's selection, applies the host's
// description, frees every vehicle slot for the session's own cars (outside-cars flag set),
// becomes a network client (authority 2) and shows "CLIENT TEAM SELECT". The LAN join and
// the online lobby's join both end here.
void EnterSessionAsClient(const SessionDesc &desc);

// A lost host: the failure message and page, once per loss.
void CheckLostConnection();

// The status texts: the browser's, the join's and the shared failure message.
class MPStatusTextBase : public TextGizmo {
public:
  MPStatusTextBase() : TextGizmo(1, 0) {}
};
class MPEnumStatusText : public MPStatusTextBase {
public:
  int Tick() override;
};
class MPJoinStatusText : public MPStatusTextBase {
public:
  int Tick() override;
};
class MPJoinFailureMessageText : public MPStatusTextBase {
public:
  void OnPageShow() override;
  int Tick() override;
};

}  // namespace ktrn

/*
 * Runs the front end's lobby pages: log-in and registration, chat rooms, players, game rooms and
 * the join of a host. Buttons read the typed texts and the profile, call the current session's
 * lobby and answer its result with a page change or a failure text. Gizmos find each other by
 * unique number, and netComm's flags (loginOrigin, joinByAddress, inLobby) carry from page to page
 * how the player came in. A join is spread over frames: Begin starts it, Watch tries further
 * addresses and finishes it, and the password button uses both for its own room.
 */
#include "screens/onlinelobby.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/str.h"
#include "gamesetup/classfilter.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/selectionlist.h"
#include "gui/guimanager.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/trackentry.h"
#include "gui/options.h"
#include "platform/sys_public.h"
#include "input/hwinput.h"
#include "records/sessiondesc.h"
#include "screens/onlinenews.h"
#include "multiplayer/cinet.h"
#include "multiplayer/netcomm.h"
#include "screens/appguimanager.h"
#include "screens/apptextinput.h"
#include "screens/multiplayergamelist.h"
#include "screens/navbutton.h"
#include "shell/gametypes.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

enum {
  UNIQUE_HOST_CHAT = 24,
  UNIQUE_CLIENT_CHAT = 25,
  UNIQUE_CHAT_HEADER = 26,
  UNIQUE_LOBBY_CHAT = 34,
  UNIQUE_CHAT_ROOMS = 35,
  UNIQUE_ROOM_LIST = 36,
  UNIQUE_PLAYERS = 37,
};

std::string Translated(const char *key) { return dictionary.Translate(key); }

void Wait(const char *key) { options.ShowWaitMessage(Translated(key).c_str(), 0); }

// The page's unique gizmo, through the flow manager's links when no GUI manager is at hand.
Gizmo *UniqueOf(GuiManager *manager, int number) {
  if (manager) return manager->GetUniqueGizmo(number);
  return Options::links.uniqueGizmo ? Options::links.uniqueGizmo(number) : nullptr;
}

// The cast is unchecked, so the number must belong to a select box. A missing gizmo stays null,
// which the callers test for.
SelectBoxGizmo *UniqueList(GuiManager *manager, int number) {
  return static_cast<SelectBoxGizmo *>(UniqueOf(manager, number));
}

// The room name of the room list's selected row (the text before its first tab), cut to the
// buffer; false when no row is selected.
bool SelectedRoom(GuiManager *manager, char *room, size_t size) {
  SelectBoxGizmo *rooms = UniqueList(manager, UNIQUE_ROOM_LIST);
  const char *row = rooms ? rooms->GetSelectedText() : nullptr;
  if (!row || size == 0) return false;
  const char *tab = strchr(row, '\t');
  const size_t n = tab ? size_t(tab - row) : strlen(row);
  SafeCopy(room, row, n < size - 1 ? n : size - 1);
  return true;
}

void ClearList(GuiManager *manager, int number) {
  if (SelectBoxGizmo *list = UniqueList(manager, number)) list->ClearRows();
}

void SetChatTitle(GuiManager *manager, const std::string &title) {
  Gizmo *header = manager ? manager->GetUniqueGizmo(UNIQUE_CHAT_HEADER) : nullptr;
  if (header) {
    header->SetCaption(title.c_str());
    header->refreshPending = true;
  }
}

void Go(GuiManager *manager, const char *page) {
  if (manager)
    manager->GoToPage(page, false);
  else if (Options::links.goToPage)
    Options::links.goToPage(page);
}

// A running multiplayer session takes precedence over the front end's own netComm, so lobby calls
// and joins go to the same object.
NetComm &Session() { return mpSession ? *mpSession : netComm; }

// Called before each log-in and registration, so that the lobby works with the server name and
// difficulty now in the profile.
void TellLobbyServer(CINet &lobby) {
  lobby.SetServerName(playerFile.onlineServer.Get());
  lobby.SetDifficulty(uint8_t(playerFile.difficultyType.value));
}

}  // namespace

// Never gives a null lobby: a session without one yields a shared offline object, made on the
// first such call. That is why the callers use the result without a test.
CINet &FrontEndLobby() {
  static OfflineINet offline;
  NetComm &session = Session();
  return session.lobby ? *session.lobby : offline;
}

// The message is set before the page opens, so the page finds it in place. Pass translate as false
// when key is already the finished text, as the password confirmation does.
void ShowLobbyFailure(GuiManager *manager, const char *key, const char *page, bool translate) {
  failureMessage.Set(translate ? Translated(key).c_str() : key);
  Go(manager, page);
}

// Null means there is no text for the result, and the caller then shows nothing. A failed version
// check is missing here because the log-in button sends it to the update page before asking for a
// text.
const char *LoginFailureText(int result) {
  switch (result) {
    case LOBBY_NO_CONNECTION: return "Could not connect to the server !";
    case LOBBY_GENERAL_ERROR: return "Login Failed: General Error!";
    case LOBBY_BAD_USER_OR_PASSWORD: return "Login Failed: Invalid Username/Password !";
    case LOBBY_SERVER_NOT_FOUND: return "Could not find server !";
    default: return nullptr;
  }
}

// Unlike the log-in texts this covers a failed version check, since registration has no branch to
// the update page.
const char *RegisterFailureText(int result) {
  switch (result) {
    case LOBBY_NO_CONNECTION: return "Registration Failed: Could not connect to the server !";
    case LOBBY_VERSION_FAILED: return "Registration Failed: Version check failed !";
    case LOBBY_REGISTER_USER_EXISTS: return "Registration Failed: User already exists, please try another UserName";
    case LOBBY_REGISTER_FAILED: return "Registration Failed: General Failure !";
    case LOBBY_SERVER_NOT_FOUND: return "Could not find server !";
    default: return nullptr;
  }
}

// Difficulty is clamped to the three rooms: 1 with language "EN" gives "MAIN-SP (EN)", while -1
// gives the first room and 5 the last. A null language leaves the brackets empty.
void MainChatRoomName(int difficulty, const char *language, char *out, size_t size) {
  static const char *const kRooms[] = {"MAIN-NOV", "MAIN-SP", "MAIN-SIM"};
  const char *room = kRooms[difficulty <= 0 ? 0 : difficulty >= 2 ? 2 : 1];
  SafeFormat(out, size, "%s (%s)", room, language ? language : "");
}

// Drops the row's last character, which is the tab that OnlineChatList::Rebuild adds: "Pit\t" has
// four characters, so three are copied and "Pit" remains. A row without that tab would lose a
// letter. Null and empty rows give an empty name.
void ChatRoomOfRow(const char *row, char *out, size_t size) {
  if (!out || !size) return;
  out[0] = '\0';
  if (!row || !*row) return;
  const size_t n = strlen(row) - 1;
  SafeCopy(out, row, n < size - 1 ? n : size - 1);
}

int OnlineMPButton::OnReleased() {
  CINet &lobby = FrontEndLobby();
  // Log-ins made for the online setups, the time trials or a join by address end here.
  if (netComm.loginOrigin != 0 || netComm.setupsLoggedIn) {
    lobby.Logout();
    netComm.loginOrigin = 0;
    netComm.setupsLoggedIn = false;
  }
  if (netComm.joinByAddress || netComm.loggedInByAddress) {
    lobby.Logout();
    netComm.joinByAddress = netComm.loggedInByAddress = false;
  }
  PlayerFile &p = playerFile;
  p.settingsType.Set(GAMETYPE_MULTIPLAYER);
  // A join password typed earlier must not go along with the next join, as Begin and Watch send
  // whatever this text holds.
  SetFrontEndText(TEXT_JOIN_PASSWORD, "");
  TellLobbyServer(lobby);
  Go(manager, "ZEK_ONLINE_LOGIN");
  // As any change of mode: the mode's game database, the car list and the reserved car.
  p.SelectGameDatabase(p.gdb.Get());
  char filter[1024];
  classFilter.BuildFilterText(filter, sizeof filter);
  gameFilterList.BuildVehicleList(filter);
  p.vehicleFile.value.Set(p.reservedVehicleFile.value.Get());
  return 0;
}

int OnlineLoginButton::OnPressed() {
  // Shown before the lobby is called, because the log-in below returns only once it has its
  // result.
  Wait("Please wait...");
  const char *user = GetFrontEndText(TEXT_ONLINE_USER);
  const char *password = GetFrontEndText(TEXT_ONLINE_PASSWORD);
  // The name goes into the profile; the password only into its protected store.
  playerFile.onlineUserName.Set(user);
  playerFile.onlinePassword.Set(password);
  for (int list : {UNIQUE_LOBBY_CHAT, UNIQUE_HOST_CHAT, UNIQUE_CLIENT_CHAT, UNIQUE_CHAT_ROOMS}) ClearList(manager, list);
  CINet &lobby = FrontEndLobby();
  TellLobbyServer(lobby);
  lobby.SetLobbyTimeout(playerFile.lobbyLoginTimeout.value);
  const int origin = netComm.loginOrigin;
  // Origins 1 and 2 are log-ins made for the setup and time-trial exchange, as the pages opened
  // below show. They and a join by address use SetupsLogin; a plain visit uses the full lobby
  // Login, and only that one sets inLobby.
  const bool forFiles = origin == 1 || origin == 2;
  const int result = forFiles || netComm.joinByAddress ? lobby.SetupsLogin(user, password)
                                                       : lobby.Login(user, password, 0, 1, 1, 1, 1, "");
  TRACE(2, "Lobby log-in of \"%s\": %d", user, result);
  if (result == LOBBY_OK) {
    if (forFiles) {
      netComm.setupsLoggedIn = true;
      Wait("Please Wait...");
      if (manager) manager->DropPopups();
      Go(manager, origin == 1 ? "GARAGEONLINEPAGE" : "TIMETRIAL_ONLINE_PAGE");
    } else if (netComm.joinByAddress) {
      Go(manager, "SUMMARY_MPLIST");
      // Remembered so that OnlineMPButton can end this log-in when the player turns to the lobby
      // instead.
      netComm.loggedInByAddress = true;
      const char *address = GetFrontEndText(TEXT_HOST_ADDRESS);
      netComm.QueryServerAddress(address);
      playerFile.hostIPAddress.Set(address);
    } else {
      // MPClientBackButton and the password button read this flag to tell a lobby game from a LAN
      // or direct one.
      netComm.inLobby = true;
      Go(manager, "LOGIN_SUCCESSFUL");
    }
    return 0;
  }
  if (result == LOBBY_VERSION_FAILED) {
    Go(manager, "LOBBY UPDATE PAGE");
    return 0;
  }
  if (const char *text = LoginFailureText(result)) ShowLobbyFailure(manager, text, "JOIN FAILURE PAGE");
  return 0;
}

// All three texts are blanked each time the page is shown, so nothing typed on an earlier visit
// can be sent.
void OnlineRegisterButton::OnPageShow() {
  ButtonGizmo::OnPageShow();
  SetFrontEndText(TEXT_ONLINE_PASSWORD, "");
  SetFrontEndText(TEXT_ONLINE_PASSWORD_CONFIRM, "");
  SetFrontEndText(TEXT_REGISTER_EMAIL, "");
}

int OnlineRegisterButton::OnPressed() {
  Wait("Please wait...");
  const char *password = GetFrontEndText(TEXT_ONLINE_PASSWORD);
  // Compared before the lobby is contacted, so a typing slip costs no request.
  if (strcmp(password, GetFrontEndText(TEXT_ONLINE_PASSWORD_CONFIRM)) != 0) {
    ShowLobbyFailure(manager, "Password Confirmation Failed!|Please re-enter passwords", "JOIN FAILURE PAGE", false);
    return 0;
  }
  CINet &lobby = FrontEndLobby();
  TellLobbyServer(lobby);
  // The lobby keeps no e-mail address: the account is the name and the key of its password.
  const int result = lobby.Register(GetFrontEndText(TEXT_ONLINE_USER), password);
  if (result == LOBBY_OK) {
    Go(manager, "REGISTER_SUCCESSFUL");
    return 0;
  }
  if (const char *text = RegisterFailureText(result)) ShowLobbyFailure(manager, text, "JOIN FAILURE PAGE");
  return 0;
}

// An exchange log-in goes back to the page it was started from, and its origin and pending target
// are cleared so that a later log-in is not taken for one. From anywhere else the way back is the
// main menu.
int OnlineLoginBackButton::OnPressed() {
  const int origin = netComm.loginOrigin;
  if (origin == 1 || origin == 2) {
    netComm.loginOrigin = 0;
    netComm.pendingOnlineTarget = 0;
    Go(manager, origin == 1 ? "GARAGEPAGE" : "TIMETRIAL_SELECT");
  } else {
    Go(manager, "MAIN MENU");
  }
  return 0;
}

int OnlineWhatsNewButton::OnPressed() {
  Wait("Please wait...");
  Go(manager, "SIM_WHATS_NEW");
  return 0;
}

// The page only passes through: showing it already moves on to the lobby, and a press leads to the
// same place.
void OnlineLoginOKButton::OnPageShow() {
  ButtonGizmo::OnPageShow();
  Go(manager, "ZEK_ONLINE_LOBBY");
}

int OnlineLoginOKButton::OnReleased() {
  Go(manager, "ZEK_ONLINE_LOBBY");
  return 0;
}

// Opens no page itself. Clearing inLobby makes the later pages treat the player as outside the
// lobby.
int OnlineExitButton::OnReleased() {
  FrontEndLobby().Logout();
  netComm.inLobby = false;
  return 0;
}

int OnlineChatButton::OnFrame() {
  if (!disabled) SetDisabled(true);
  return 0;
}

int OnlineChatButton::OnReleased() {
  CINet &lobby = FrontEndLobby();
  lobby.ChatTo("");
  const std::string language = Translated("NEWS_LANGUAGE");
  char room[96];
  MainChatRoomName(playerFile.difficulty.value, language.c_str(), room, sizeof room);
  lobby.JoinChatRoom(room, "");
  SetChatTitle(manager, Translated("CHATBOX - ") + room);
  // Old lines are cleared before the room's message and the waiting chat are requested; the other
  // way round the clearing could remove what has just arrived.
  ClearList(manager, UNIQUE_LOBBY_CHAT);
  lobby.GetChatRoomMessage(room);
  lobby.GetPendingChat();
  return 0;
}

int OnlineNewChatButton::OnReleased() {
  Go(manager, "MULTI CHATROOM CREATE");
  return 0;
}

// Nothing on the page changes unless the lobby lets the player in, so after a refusal the old
// room's title, players and chat stay. The caller gets the lobby's result and decides what to
// show.
int EnterChatRoom(GuiManager *manager, const char *room, const char *password) {
  CINet &lobby = FrontEndLobby();
  const int result = lobby.JoinChatRoom(room, password);
  if (result != LOBBY_OK) return result;
  ClearList(manager, UNIQUE_PLAYERS);
  lobby.ShowAllDrivers(playerFile.showAllLobbyPlayers.value != 0);
  lobby.GetDriverList();
  ClearList(manager, UNIQUE_LOBBY_CHAT);
  lobby.GetChatRoomMessage(room);
  lobby.GetPendingChat();
  SetChatTitle(manager, Translated("CHATBOX - ") + room);
  return LOBBY_OK;
}

int MultiplayerCreateChatRoomButton::OnReleased() {
  if (manager) manager->DropPopups();
  CINet &lobby = FrontEndLobby();
  const char *room = GetFrontEndText(TEXT_CHATROOM_NAME);
  const char *password = GetFrontEndText(TEXT_CHATROOM_CREATE_PASSWORD);
  // Title and chat list change only when both the creation and the join have succeeded.
  if (lobby.CreateChatRoom(room, password, GetFrontEndText(TEXT_CHATROOM_MESSAGE)) != LOBBY_OK) return 0;
  // The creator enters with the password just given.
  if (lobby.JoinChatRoom(room, password) != LOBBY_OK) return 0;
  ClearList(manager, UNIQUE_LOBBY_CHAT);
  SetChatTitle(manager, Translated("CHATBOX - ") + room);
  return 0;
}

int MultiplayerChatPasswordOKButton::OnPressed() {
  // The password page carries no room name: it is the row still selected in the chat room list. It
  // is copied before the popups are dropped and the room entered.
  SelectBoxGizmo *rooms = UniqueList(manager, UNIQUE_CHAT_ROOMS);
  const char *row = rooms ? rooms->GetSelectedText() : nullptr;
  if (!row) return 0;
  char room[64];
  const char *tab = strchr(row, '\t');
  SafeCopy(room, row, tab ? size_t(tab - row) < sizeof room - 1 ? size_t(tab - row) : sizeof room - 1 : sizeof room - 1);
  if (manager) manager->DropPopups();
  // The lobby checks the typed password; only its answer is known here.
  const int result = EnterChatRoom(manager, room, GetFrontEndText(TEXT_CHATROOM_PASSWORD));
  if (result == LOBBY_CHAT_WRONG_PASSWORD) ShowLobbyFailure(manager, "Incorrect Password.", "JOIN FAILURE PAGE");
  return 0;
}

void OnlineChatList::Rebuild() {
  CINet &lobby = FrontEndLobby();
  // Read before the rooms themselves: a change that comes in during the rebuild then leaves
  // shownChanges behind the lobby's number, and the next Tick rebuilds again.
  const int changes = lobby.GetChatRoomChanges();
  char selected[64] = "";
  // The selection is kept by its text, since clearing the rows loses it and a room's position may
  // change.
  if (const char *row = GetSelectedText()) SafeCopy(selected, row);
  ClearRows();
  const int count = lobby.GetChatRoomCount();
  for (int i = 0; i < count; i++) {
    char name[64], row[72];
    lobby.GetChatRoomName(i, name, sizeof name);
    // Rooms without a name get no row, so a row number is not a room index. Later look-ups go by
    // name for that reason.
    if (!*name) continue;
    SafeFormat(row, sizeof row, "%s\t", name);
    // Room names come from other players: shown as text, never as markup.
    AddPlainRow(row, nullptr, nullptr, nullptr, false);
  }
  if (*selected) SelectRowByText(selected, false);
  shownChanges = changes;
}

int OnlineChatList::Tick() {
  if (FrontEndLobby().GetChatRoomChanges() != shownChanges) Rebuild();
  return 0;
}

int OnlineChatList::OnPressed() {
  const char *row = GetSelectedText();
  if (!row) return 0;
  char room[64];
  ChatRoomOfRow(row, room, sizeof room);
  // Only whether this comes back empty matters: any text means the player must type a password
  // first, and the text itself is not used.
  char needed[8];
  FrontEndLobby().GetChatRoomPassword(room, needed, sizeof needed);
  if (*needed) {
    Go(manager, "ONLINE CLIENT CHAT PASSWORD ENTRY");
    return 0;
  }
  EnterChatRoom(manager, room, "");
  return 0;
}

// Pressing the current column's header turns its order round, and another column starts ascending.
// With column 1 ascending, a press on 1 gives descending, and a press on 2 then gives column 2
// ascending. Columns outside 0 to 4 are ignored.
void OnlineGameList::SortBy(int column) {
  if (column < 0 || column > 4) return;
  ascending = column != sortColumn ? true : !ascending;
  sortColumn = column;
  if (column <= 2) {
    SortRows(ascending ? 2 : 3, column);
  } else if (column == 3) {
    // By name first, then by players the other way round: the fullest rooms come first.
    SortRows(ascending ? 2 : 3, column);
    SortRows(ascending ? 1 : 0, column);
  } else {
    SortRows(ascending ? 0 : 1, column);
  }
}

int OnlineGameList::OnPress() {
  if (disabled) return 0;  // a join runs
  return SelectBoxGizmo::OnPress();
}

int OnlineSortButton::OnPressed() {
  Gizmo *g = manager ? manager->GetUniqueGizmo(UNIQUE_ROOM_LIST) : nullptr;
  if (g) static_cast<OnlineGameList *>(g)->SortBy(column);
  return 0;
}

void OnlineLoggedPlayersList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  hwInput.keyboard.SetAllKeys(1);
  hwInput.keyboard.SetRepeat(0.3f, 0.04f);
  SetChatTitle(manager, Translated("CHATBOX - MAIN (") + Translated("NEWS_LANGUAGE") + ")");
}

int OnlineLoggedPlayersList::OnPressed() {
  const char *row = GetSelectedText();
  // Only a press left of this edge opens a private chat; further right the row is merely selected.
  if (!row || !manager || manager->mouseX >= GetAnchorX(0) + left) return 0;
  char name[64];
  const char *tab = strchr(row, '\t');
  const size_t n = tab ? size_t(tab - row) : strlen(row);
  SafeCopy(name, row, n < sizeof name - 1 ? n : sizeof name - 1);
  CINet &lobby = FrontEndLobby();
  // The player's own name is passed over, as is anyone the lobby says cannot be chatted to.
  if (!strcmp(name, playerFile.onlineUserName.Get()) || !lobby.CanChatTo(name)) return 0;
  SetChatTitle(manager, Translated("CHATBOX - Chatting to - ") + name);
  lobby.ChatTo(name);
  if (lobby.NewDriverChat(name)) ClearList(manager, UNIQUE_LOBBY_CHAT);
  return 0;
}

void OnlineLoggedPlayersList::SortBy(int column) {
  if (column < 0 || column > 1) return;
  ascending = column != sortColumn ? true : !ascending;
  sortColumn = column;
  SortRows(ascending ? 2 : 3, column);
}

int PlayersHeaderButton::OnPressed() {
  Gizmo *g = manager ? manager->GetUniqueGizmo(UNIQUE_PLAYERS) : nullptr;
  if (g) static_cast<OnlineLoggedPlayersList *>(g)->SortBy(column);
  return 0;
}

// Three ways back: outside the lobby to the server list, after a launcher start only by a
// question, and otherwise to the lobby page once the room has been left. Without a host
// description there is no room name to leave by, but the page still changes.
int MPClientBackButton::OnReleased() {
  if (!netComm.inLobby) {
    Go(manager, "SUMMARY_MPLIST");
    return 0;
  }
  if (netComm.IsLauncherJoinOrHost()) {
    AskOkCancel(manager, "Return to Plevi Website ?", OKCANCEL_QUIT);
    return 0;
  }
  SessionDesc desc;
  if (netComm.GetHostSessionDesc(desc)) {
    // The name comes from a peer: read bounded and terminated.
    char name[NETWORK_NAME_CHARS + 1];
    desc.GetText(DESC_GAME_NAME, 32, name, sizeof name);
    FrontEndLobby().LeaveRoom(name);
  }
  Go(manager, "ZEK_ONLINE_LOBBY");
  return 0;
}

// Follows the room list's selection on every frame, so the button works only while a room is
// chosen. SetDisabled is called only when the state differs.
int OnlineRulesButton::OnFrame() {
  SelectBoxGizmo *rooms = UniqueList(manager, UNIQUE_ROOM_LIST);
  const bool off = !rooms || rooms->GetSelectedIndex() < 0;
  if (off != disabled) SetDisabled(off);
  return 0;
}

bool GameDatabaseInstalled(const char *name) {
  // A file of another letter case is another game: the host would run a different database.
  return SeasonHasGameDatabase(playerFile.seasonFolder.Get(), name);
}

// Starts the join with the room's address 0 and gives it four seconds. nextAddress is set to 1 for
// Watch to go on from there. When the session refuses at once, countdown and nextAddress keep
// their values and the caller has to deal with it.
bool OnlineJoinButton::Begin(const char *roomName) {
  CINet &lobby = FrontEndLobby();
  char ip[64], address[96];
  lobby.RoomIPAddress(roomName, 0, ip, sizeof ip);
  SafeFormat(address, sizeof address, "%s:%d", ip, lobby.RoomPort(roomName));
  if (!Session().JoinSession(address, GetFrontEndText(TEXT_JOIN_PASSWORD))) return false;
  countdown = 4.0f;
  nextAddress = 1;
  return true;
}

int OnlineJoinButton::OnReleased() {
  // The name goes into the member room, because Watch still needs it frames later to ask for
  // further addresses.
  if (!SelectedRoom(manager, room, sizeof room)) return 0;
  CINet &lobby = FrontEndLobby();
  if (lobby.RoomStatus(room) == -2) {
    ShowLobbyFailure(manager, "Cannot join game until loading is complete", "Join Failure Page");
    return 0;
  }
  // The join is not started here: the password page opens, and its OK button reads the room from
  // the list again and calls Begin.
  if (lobby.RoomPassword(room)) {
    Go(manager, "Online Client Password Entry");
    if (manager) manager->SimulateClick("Online Client Password Entry");
    return 0;
  }
  Begin(room);
  return 0;
}

// Called every frame with the time passed. When the countdown ends, the next address is tried.
// With three addresses, 0 starts in Begin, 1 follows after about 4 seconds and 2 after about 8; at
// about 12 none is left and nextAddress becomes -1. An address refused at once leaves the
// countdown at zero, so the next one follows on the next frame.
void OnlineJoinButton::Watch(float dt) {
  if (countdown > 0.0f) countdown -= dt;
  if (countdown <= 0.0f && nextAddress >= 0) {
    CINet &lobby = FrontEndLobby();
    if (nextAddress < lobby.RoomIPCount(room)) {
      char ip[64], address[96];
      lobby.RoomIPAddress(room, nextAddress, ip, sizeof ip);
      SafeFormat(address, sizeof address, "%s:%d", ip, lobby.RoomPort(room));
      nextAddress++;
      if (Session().JoinSession(address, GetFrontEndText(TEXT_JOIN_PASSWORD))) countdown = 4.0f;
    } else {
      nextAddress = -1;
    }
  }
  // No join is running: no address is left and no time either. Without this return an idle button
  // would go on to act on the session's state.
  if (nextAddress < 0 && countdown <= 0.0f) return;
  NetComm &session = Session();
  // A reported failure ends the whole attempt, even when the room has further addresses. Running
  // out of time only moves on to the next one.
  if (const int failure = session.GetJoinFailure()) {
    ShowLobbyFailure(manager, NetComm::JoinFailureText(failure), "Join Failure Page");
    countdown = 0.0f;
    nextAddress = -1;
    return;
  }
  if (session.GetSessionState() != 3) return;
  // Cleared as soon as the session is joined, so that the steps below run once and not on each
  // following frame.
  nextAddress = -1;
  countdown = 0.0f;
  SessionDesc desc;
  if (!session.GetHostSessionDesc(desc)) return;
  // The description's texts come from the host: read bounded and terminated.
  HostDescView view;
  ReadHostDescView(desc.bytes, sizeof desc.bytes, view);
  TraceJoinedHost(view);
  if (!GameDatabaseInstalled(view.gameDatabase)) {
    TRACE(1, "Joined host's game database \"%s\" is not installed", view.gameDatabase);
    // The session is already joined at this point, so it has to be left before the refusal is
    // shown.
    session.LeaveSession();
    ShowLobbyFailure(manager, "Game not available.  Host may be running an updated or modified game", "Join Failure Page");
    return;
  }
  // Without a local entry for the host's track the lobby gets an empty path, and it is the lobby's
  // answer that decides whether the join is refused for a missing track.
  const TrackEntry *entry = trackDatabase.FindEntryByFile(view.scene);
  const int result = FrontEndLobby().JoinRoom(view.name, entry ? GaragePathName(entry->path) : "");
  if (result == LOBBY_OK) {
    ClearList(manager, UNIQUE_ROOM_LIST);
    if (manager) manager->DropPopups();
    for (int list : {UNIQUE_LOBBY_CHAT, UNIQUE_HOST_CHAT, UNIQUE_CLIENT_CHAT, UNIQUE_CHAT_ROOMS}) ClearList(manager, list);
    EnterSessionAsClient(desc);
  } else if (result == LOBBY_JOIN_NO_TRACK) {
    if (manager) manager->DropPopups();
    session.LeaveSession();
    ShowLobbyFailure(manager, "Cannot join game - track not installed.", "Join Failure Page");
  }
}

void MPPleviMessageText::OnPageShow() {
  TextGizmo::OnPageShow();
  playerFile.settingsType.Set(GAMETYPE_MULTIPLAYER);
  // The launcher's hand-off names no room yet: the state moves on only as others set it.
  fromPortal = netComm.IsLauncherJoinOrHost();
}

// Text and state change together, so portalState always matches the last message shown through
// here.
void MPPleviMessageText::Say(const char *key, int state) {
  SetCaption(Translated(key).c_str());
  refreshPending = true;
  portalState = state;
}

void OnlinePleviExitButton::OnPageShow() {
  ButtonGizmo::OnPageShow();
  // The cast below is unchecked: the gizmo numbered 581 must be an MPPleviMessageText, here and in
  // the password button.
  Gizmo *g = manager ? manager->GetUniqueGizmo(581) : nullptr;
  if (!g) return;
  auto *portal = static_cast<MPPleviMessageText *>(g);
  // Saying the first message moves the state from 0 to 1, so showing the page again does not
  // repeat it.
  if (portal->portalState == 0)
    portal->Say("Connecting to Norvane Server...", 1);
  else if (portal->portalState == 11)
    portal->Say("Leaving Game Server. Return to Plevi website.", 11);
}

int OnlinePleviExitButton::OnReleased() {
  FrontEndLobby().Logout();
  frontEndState = FRONTEND_OUTCOME_QUIT;
  return 0;
}

int OnlineJoinButton::OnFrame() {
  Watch(manager ? manager->GetFrameTime() : 0.0f);
  SelectBoxGizmo *rooms = UniqueList(manager, UNIQUE_ROOM_LIST);
  const bool joining = countdown > 0.0f;
  // The room list is locked while a join runs, so the selection cannot move away from the room
  // being joined, and it is released once the countdown is over.
  if (rooms && rooms->disabled != joining) rooms->SetDisabled(joining);
  const bool off = joining || !rooms || rooms->GetSelectedIndex() < 0;
  if (off != disabled) SetDisabled(off);
  return 0;
}

// Serves three cases: a room named by the portal (state 2), the lobby list's selected room, and,
// with neither portal room nor lobby, a LAN or direct server whose join is left to the lan button.
int MultiplayerPasswordOKButton::OnPressed() {
  Gizmo *g = UniqueOf(manager, 581);
  auto *portal = static_cast<MPPleviMessageText *>(g);
  const bool portalRoom = portal && portal->portalState == 2 && portal->room[0];
  if (!portalRoom && !Session().inLobby) {
    // A LAN or direct server that asked for a password.
    lan.manager = manager;
    return lan.OnReleased();
  }
  if (portalRoom) {
    SafeCopy(room, portal->room);
  } else {
    if (!SelectedRoom(manager, room, sizeof room)) return 0;
  }
  if (!Begin(room)) nextAddress = -1;  // refused at once: the portal hears of it
  return 0;
}

// nextAddress tells the stages apart: -1 means a join has ended and waits to be reported, -2 that
// it has been. It is set before anything else, so a press is reported once even when no portal
// message exists.
void MultiplayerPasswordOKButton::ReportToPortal() {
  auto *portal = static_cast<MPPleviMessageText *>(UniqueOf(manager, 581));
  nextAddress = -2;  // reported: nothing more until the next press
  if (!portal || !portal->fromPortal) return;
  if (Session().GetSessionState() == 3) {
    portal->Say("Server Joined. Return to Plevi", 8);
    return;
  }
  portal->Say("Failed to Join Server. Return to Plevi", 7);
  if (manager) manager->GoBack();
}

// A running LAN join keeps the button disabled and skips the lobby part. Otherwise Watch runs
// first, so a join that ends on this frame is reported on the same frame: success sets nextAddress
// to -1 and countdown to 0, which is just what the report waits for.
int MultiplayerPasswordOKButton::OnFrame() {
  if (lan.countdown > 0.0f || (!Session().inLobby && nextAddress == -2)) {
    lan.manager = manager;
    lan.OnFrame();
    if (lan.countdown > 0.0f) {
      if (!disabled) SetDisabled(true);
      return 0;
    }
  }
  Watch(manager ? manager->GetFrameTime() : 0.0f);
  if (nextAddress == -1 && countdown <= 0.0f) ReportToPortal();
  const bool off = countdown > 0.0f;
  if (off != disabled) SetDisabled(off);
  return 0;
}

}  // namespace ktrn

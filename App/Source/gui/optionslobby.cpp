// The front end's lists of the multiplayer and online pages: chat lines, the lobby's users,
// rooms and drivers, the captions over them and the online file lists. Every text here comes
// from other players or from the lobby, so every row is plain: a "<LOGO>" tag in it stays text
// and never names a picture to load.
#include <cstring>
#include <string>

#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gui/gizmo.h"
#include "gui/options.h"
#include "gui/selectboxgizmo.h"
#include "multiplayer/cgarageonline.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "screens/appguimanager.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "sound/sound.h"

namespace ktrn {

namespace {

const char *Text(const char *text) { return text ? text : ""; }

// The select box of a unique gizmo number; null when the page does not have it.
SelectBoxGizmo *List(int number) {
  Gizmo *g = Options::links.uniqueGizmo ? Options::links.uniqueGizmo(number) : nullptr;
  return dynamic_cast<SelectBoxGizmo *>(g);
}

// A wrapped chat line at the end of the list, the last row selected and in view, the chat cue.
void AddChatRows(SelectBoxGizmo *list, const char *text) {
  list->AddWrappedText(text, nullptr, true);
  list->SelectRow(list->RowCount(), true);
  Options::playCue(4, 1.0f);
}

// Replaces the row of the key, or adds it; the row's index, -1 when nothing was added.
int SetKeyedRow(SelectBoxGizmo *list, const char *key, const std::string &text, const char *font) {
  int index = -1;
  if (list->FindRowByKey(key, &index)) {
    list->ReplaceRowTextByKey(key, text.c_str());
    return index;
  }
  if (list->AddPlainRow(text.c_str(), nullptr, font, nullptr, false) != 0) return -1;
  return list->RowCount() - 1;
}

// The caption of a header, translated and held to 255 characters.
void SetHeader(int number, const char *key) {
  Gizmo *g = Options::links.uniqueGizmo ? Options::links.uniqueGizmo(number) : nullptr;
  if (!g) return;
  char text[256];
  SafeCopy(text, *key ? dictionary.Translate(key) : "");
  g->SetCaption(text);
}

const char *SessionLabel(int kind) {
  static const char *const kLabels[7] = {"OPEN PRACTICE", "PRACTICE 1", "PRACTICE 2", "QUALIFYING 1",
                                         "QUALIFYING 2",  "WARMUP",     "RACE"};
  if (kind >= 0 && kind < 7) return kLabels[kind];
  if (kind == -2) return "LOADING";
  return "";
}

void PlayCueOnSound(int index, float volume) { sound.PlayCue(index, volume); }

// One row per file of the garage, as the garage writes its details.
void ListGarageFiles(int number, CGarageOnline *garage, int count) {
  SelectBoxGizmo *list = List(number);
  if (!list) return;
  list->ClearRows();
  if (!garage) return;
  for (int i = 0; i < count; ++i) {
    char details[256] = {};
    garage->GetFileDetails(i, details, sizeof details);
    details[sizeof details - 1] = '\0';
    list->AddPlainRow(details, nullptr, nullptr, nullptr, false);
  }
}

}  // namespace

void (*Options::playCue)(int index, float volume) = PlayCueOnSound;

void Options::AddOnlineChatLine(const char *text) {
  if (!text) return;
  if (SelectBoxGizmo *list = List(34)) AddChatRows(list, text);
}

void Options::AddChatListLine(const char *text) {
  const int state = netComm.GetSessionState();
  const int number = state == NETSTATE_JOINED ? 25 : state == NETSTATE_HOST ? 24 : 0;
  if (!number) return;
  if (SelectBoxGizmo *list = List(number)) AddChatRows(list, text);
}

void Options::SetOnlinePlayer(const char *key, const char *text, bool highlighted) {
  SelectBoxGizmo *list = List(37);
  if (!list || !key) return;
  const int index = SetKeyedRow(list, key, std::string(key) + "\t" + Text(text), nullptr);
  if (index >= 0) list->SetRowFont(index, highlighted ? "FT_LISTBOX_NORMAL" : "FT_STANDARD_DULL");
}

void Options::SetChatUser(const char *key, bool red, bool blue) {
  SelectBoxGizmo *list = List(35);
  if (!list || !key) return;
  const std::string text = std::string(key) + "\t";
  if (list->FindRowByKey(key, nullptr)) {
    list->ReplaceRowTextByKey(key, text.c_str());
    return;
  }
  const char *font = blue ? "FT_LISTBOX_BLUE_SMALL" : red ? "FT_LISTBOX_RED_SMALL" : list->GetFont1Name();
  list->AddPlainRow(text.c_str(), nullptr, font, nullptr, false);
}

void Options::RemoveChatUser(const char *key) {
  if (SelectBoxGizmo *list = List(35)) list->RemoveRowByKey(key);
}

void Options::SetOnlineGame(const char *key, const char *name, int sessionKind, int players, int maxPlayers,
                            const char *number, bool red, bool blue) {
  SelectBoxGizmo *list = List(36);
  if (!list || !key) return;
  char count[32];
  SafeFormat(count, sizeof count, "%d/%d", players, maxPlayers);
  std::string text = std::string(key) + "\t" + Text(name) + "\t" + dictionary.Translate(SessionLabel(sessionKind)) +
                     "\t" + count;
  if (list->FindRowByKey(key, nullptr)) {
    // The lobby's number is a decimal; none, or 0, shows as a dash.
    const bool none = !number || !*number || strcmp(number, "0") == 0;
    text += std::string("\t") + (none ? "---" : number);
    list->ReplaceRowTextByKey(key, text.c_str());
    return;
  }
  if (list->AddPlainRow(text.c_str(), nullptr, nullptr, nullptr, false) != 0) return;
  if (blue || red) list->SetRowFont(list->RowCount() - 1, blue ? "FT_LISTBOX_BLUE" : "FT_LISTBOX_RED");
}

void Options::RemoveOnlineGame(const char *key) {
  if (SelectBoxGizmo *list = List(36)) list->RemoveRowByKey(key);
}

void Options::ClearOnlineGames() {
  if (SelectBoxGizmo *list = List(36)) list->ClearRows();
}

void Options::RemoveOnlinePlayer(const char *key) {
  if (SelectBoxGizmo *list = List(37)) list->RemoveRowByKey(key);
}

void Options::ClearOnlinePlayers() {
  if (SelectBoxGizmo *list = List(37)) list->ClearRows();
}

void Options::MarkChatPartner(const char *key) {
  SelectBoxGizmo *list = List(37);
  if (!list || !key) return;
  list->ReplaceRowTextByKey(key, (std::string(key) + "\t" + dictionary.Translate("<--CHAT")).c_str());
}

void Options::ClearChatPartner(const char *key) {
  if (SelectBoxGizmo *chat = List(34)) chat->ClearRows();
  SelectBoxGizmo *list = List(37);
  if (!list || !key) return;
  list->ReplaceRowTextByKey(key, (std::string(key) + "\t").c_str());
}

void Options::SetPlayersHeaderPopulating() { SetHeader(28, "PLAYERS ONLINE (Populating...)"); }
void Options::SetPlayersHeader() { SetHeader(28, "PLAYERS ONLINE"); }
void Options::SetGameNamePopulating() { SetHeader(31, "(Populating...)"); }
void Options::ClearGameNamePopulating() { SetHeader(31, ""); }

void Options::ListOnlineSetupFiles(int count) { ListGarageFiles(52, netComm.setupGarage, count); }
void Options::ListOnlineTimeTrialFiles(int count) { ListGarageFiles(56, netComm.timeTrialGarage, count); }

void Options::OnLobbyDisconnect() {
  if (netComm.IsDedicatedServer()) return;
  // Only a running session has a phase to leave; in the front end the pages go back alone.
  if (game.phase == PHASE_RUN) game.phase = PHASE_POST;
  ExitToMenu();
  frontEndState = 3;
}

// ---- The lobby's callbacks, each under the session callback mutex.

void Options::OnLobbyChatLine(const char *text) {
  TRACE(2, "Lobby chat line \"%s\"", Text(text));
  AddOnlineChatLine(text);
}
void Options::OnLobbyChatMark(const char *user) { MarkChatPartner(user); }
void Options::OnLobbyChatOpen(const char *user) { ClearChatPartner(user); }
void Options::OnLobbyUsersClear() { ClearOnlinePlayers(); }
void Options::OnLobbyRoomsClear() { ClearOnlineGames(); }
void Options::OnLobbyUserUpdate(const char *name, const char *status, bool highlight) {
  SetOnlinePlayer(name, status, highlight);
}
void Options::OnLobbyRoomUpdate(const char *room, const char *text, int sessionKind, int players, int maxPlayers,
                                const char *number, bool red, bool blue) {
  SetOnlineGame(room, text, sessionKind, players, maxPlayers, number, red, blue);
}
void Options::OnLobbyRoomRemove(const char *room) { RemoveOnlineGame(room); }
void Options::OnLobbyUserRemove(const char *user) { RemoveOnlinePlayer(user); }
void Options::OnLobbyLost() {
  TRACE(2, "Lobby connection lost");
  OnLobbyDisconnect();
}
void Options::OnLobbyUsersPopulating(bool done) {
  if (done)
    SetPlayersHeader();
  else
    SetPlayersHeaderPopulating();
}
void Options::OnLobbyRoomsPopulating(bool done) {
  if (done)
    ClearGameNamePopulating();
  else
    SetGameNamePopulating();
}
void Options::OnLobbyDriverUpdate(const char *name, bool red, bool blue) { SetChatUser(name, red, blue); }
void Options::OnLobbyDriverRemove(const char *name) { RemoveChatUser(name); }
void Options::OnOnlineSetupFiles(int count) { ListOnlineSetupFiles(count); }
void Options::OnOnlineTimeTrialFiles(int count) { ListOnlineTimeTrialFiles(count); }

}  // namespace ktrn

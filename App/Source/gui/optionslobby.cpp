// The front end's side of the online lobby: what the lobby's events do until the online pages
// show them.
#include "gui/options.h"
#include "shell/trace.h"

namespace ktrn {

namespace {
const char *Text(const char *text) { return text ? text : ""; }
}  // namespace

void Options::OnLobbyChatLine(const char *text) { TRACE(2, "Lobby chat line \"%s\"", Text(text)); }
void Options::OnLobbyChatMark(const char *user) { TRACE(2, "Lobby chat from \"%s\"", Text(user)); }
void Options::OnLobbyChatOpen(const char *user) { TRACE(2, "Lobby chat opened with \"%s\"", Text(user)); }
void Options::OnLobbyUsersClear() { TRACE(2, "Lobby user list cleared"); }
void Options::OnLobbyRoomsClear() { TRACE(2, "Lobby room list cleared"); }
void Options::OnLobbyUserUpdate(const char *name, const char *status, bool highlight) {
  TRACE(2, "Lobby user \"%s\" \"%s\" highlight %d", Text(name), Text(status), highlight ? 1 : 0);
}
void Options::OnLobbyRoomUpdate(const char *room, const char *text, int sessionKind, int players,
                                int maxPlayers, const char *number, bool red, bool blue) {
  TRACE(2, "Lobby room \"%s\" \"%s\" session %d players %d/%d number %s colours %d %d", Text(room),
        Text(text), sessionKind, players, maxPlayers, number ? number : "---", red ? 1 : 0,
        blue ? 1 : 0);
}
void Options::OnLobbyRoomRemove(const char *room) { TRACE(2, "Lobby room \"%s\" removed", Text(room)); }
void Options::OnLobbyUserRemove(const char *user) { TRACE(2, "Lobby user \"%s\" removed", Text(user)); }
void Options::OnLobbyLost() { TRACE(2, "Lobby connection lost"); }
void Options::OnLobbyUsersPopulating(bool done) {
  TRACE(2, "Lobby user list %s", done ? "populated" : "populating");
}
void Options::OnLobbyRoomsPopulating(bool done) {
  TRACE(2, "Lobby room list %s", done ? "populated" : "populating");
}
void Options::OnLobbyDriverUpdate(const char *name, bool red, bool blue) {
  TRACE(2, "Lobby driver \"%s\" colours %d %d", Text(name), red ? 1 : 0, blue ? 1 : 0);
}
void Options::OnLobbyDriverRemove(const char *name) { TRACE(2, "Lobby driver \"%s\" removed", Text(name)); }
void Options::OnOnlineSetupFiles(int count) { TRACE(2, "Online setups: %d files", count); }
void Options::OnOnlineTimeTrialFiles(int count) { TRACE(2, "Online time trials: %d files", count); }

}  // namespace ktrn

// The session manager's online objects: the lobby client with its twenty callbacks, the two
// online garages and (netcommbrowser.cpp) the server browser. Every lobby callback reaches the
// front end only while it holds the callback mutex.
#include <cstring>

#include "gamesetup/dictionary.h"
#include "gui/options.h"
#include "multiplayer/cgarageonline.h"
#include "multiplayer/cinet.h"
#include "multiplayer/cnet.h"
#include "multiplayer/lobbyclient.h"
#include "platform/sys_registry.h"
#include "multiplayer/netcomm.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

// Joins the session manager to its lobby service. It fills a callback table whose functions pass
// lobby events on to the options front end, chooses an online or an offline client, and has that
// client create a garage for setups and one for time trials. The manager travels through the
// callbacks as an untyped context pointer. Garages come from the client, so they are created after
// it and deleted before it, both when a client is replaced and at shutdown.
const char kLobbyProduct[] = "ZEK Q9 Dozazevir";
const char kRegistryKey[] = "Software\\Quorral! Games\\ZEK";

// These strings are dictionary keys, so their exact spelling counts: a changed key that the
// dictionary lacks gives an empty text, not the English one. The client receives them by position,
// so the order is fixed too.
const char *const kDownloadTexts[LOBBY_DOWNLOAD_TEXTS] = {
    "Downloaded",
    "of",
    "bytes",
    "E.T.F.",
    "Downloaded complete. Ready to Install.",
    "File does not exist on Server - ",
    "HTTP Status Not OK - ",
    "HttpFile not openend - ",
    "Http Connection not openend - ",
    "Resume download failed 10 times - ",
    "Failed to Open local file - ",
    "Downloading",
    "Download interrupted. Resuming, please wait...",
};

// Keys again, handed to both garages by index; moving an entry moves the text to another column.
const char *const kGarageColumns[GARAGE_COLUMN_TEXTS] = {"Owner",       "Rating", "Cast",
                                                         "Not Rated",   "Description",
                                                         "Rated By"};

// The translation of a key, or "" when the dictionary has none.
void TranslateOrEmpty(const char *key, char *out, size_t size) {
  // Lookup reports success with 0. On failure the buffer is cut to an empty string, so the caller
  // holds a terminated text either way.
  if (dictionary.Lookup(key, out, size) != 0) out[0] = '\0';
}

// The cast is unchecked: the context must be the NetComm that GetLobbyCallbacks or
// CreateOnlineGarages stored.
NetComm &Owner(void *context) { return *static_cast<NetComm *>(context); }

// Takes the callback mutex for the life of one callback, however long the front end holds it.
struct CallbackLock {
  std::lock_guard<std::mutex> hold;
  // The mutex is not recursive, so a callback must not be raised on a thread that already holds
  // callbackMutex.
  explicit CallbackLock(void *context) : hold(Owner(context).callbackMutex) {}
};

void OnChatLine(void *c, const char *text) {
  CallbackLock lock(c);
  options.OnLobbyChatLine(text);
}
void OnChatMark(void *c, const char *user) {
  CallbackLock lock(c);
  options.OnLobbyChatMark(user);
}
void OnChatOpen(void *c, const char *user) {
  CallbackLock lock(c);
  options.OnLobbyChatOpen(user);
}
void OnUsersClear(void *c) {
  CallbackLock lock(c);
  options.OnLobbyUsersClear();
}
void OnRoomsClear(void *c) {
  CallbackLock lock(c);
  options.OnLobbyRoomsClear();
}
void OnUserUpdate(void *c, const char *name, const char *status, int, bool highlight) {
  CallbackLock lock(c);
  options.OnLobbyUserUpdate(name, status, highlight);
}
void OnRoomUpdate(void *c, const char *room, const char *text, int, int kind, int players, int maxPlayers,
                  const char *number, bool red, bool blue) {
  CallbackLock lock(c);
  options.OnLobbyRoomUpdate(room, text, kind, players, maxPlayers, number, red, blue);
}
void OnRoomRemove(void *c, const char *room) {
  CallbackLock lock(c);
  options.OnLobbyRoomRemove(room);
}
void OnUserRemove(void *c, const char *user) {
  CallbackLock lock(c);
  options.OnLobbyUserRemove(user);
}
void OnLobbyLost(void *c) {
  CallbackLock lock(c);
  options.OnLobbyLost();
}
// One front-end method serves both ends of the filling: false while the list is being filled, true
// once it is complete. The rooms use the same pair.
void OnUsersPopulating(void *c) {
  CallbackLock lock(c);
  options.OnLobbyUsersPopulating(false);
}
void OnUsersPopulated(void *c) {
  CallbackLock lock(c);
  options.OnLobbyUsersPopulating(true);
}
void OnRoomsPopulating(void *c) {
  CallbackLock lock(c);
  options.OnLobbyRoomsPopulating(false);
}
void OnRoomsPopulated(void *c) {
  CallbackLock lock(c);
  options.OnLobbyRoomsPopulating(true);
}
// Even an event without effect takes the mutex, so the thread that raises it waits here while the
// front end holds the lock.
void OnNothing(void *c) { CallbackLock lock(c); }
void OnNothingValue(void *c, int) { CallbackLock lock(c); }
void OnDriverUpdate(void *c, const char *name, bool red, bool blue) {
  CallbackLock lock(c);
  options.OnLobbyDriverUpdate(name, red, blue);
}
void OnDriverRemove(void *c, const char *name) {
  CallbackLock lock(c);
  options.OnLobbyDriverRemove(name);
}
// The garages' list callbacks have the same shape and carry no garage name; which function is
// registered tells the front end whose count has arrived.
void OnSetupFiles(void *c, int count) {
  CallbackLock lock(c);
  options.OnOnlineSetupFiles(count);
}
void OnTimeTrialFiles(void *c, int count) {
  CallbackLock lock(c);
  options.OnOnlineTimeTrialFiles(count);
}
// The details lists notice new details by their count on their own next frame.
void OnGarageDetails(void *) {}

}  // namespace

// The table carries a bare pointer to this object, so NetComm has to outlive any client that was
// given it. Entries without an effect get a function that does nothing rather than a null pointer.
LobbyCallbacks NetComm::GetLobbyCallbacks() {
  LobbyCallbacks cb;
  cb.context = this;
  cb.chatLine = OnChatLine;
  cb.chatMark = OnChatMark;
  cb.chatOpen = OnChatOpen;
  cb.usersClear = OnUsersClear;
  cb.roomsClear = OnRoomsClear;
  cb.userUpdate = OnUserUpdate;
  cb.roomUpdate = OnRoomUpdate;
  cb.roomRemove = OnRoomRemove;
  cb.userRemove = OnUserRemove;
  cb.lobbyLost = OnLobbyLost;
  cb.usersPopulating = OnUsersPopulating;
  cb.usersPopulated = OnUsersPopulated;
  cb.roomsPopulating = OnRoomsPopulating;
  cb.roomsPopulated = OnRoomsPopulated;
  cb.unused15 = OnNothing;
  cb.unused16 = OnNothing;
  cb.driverUpdate = OnDriverUpdate;
  cb.unused18 = OnNothing;
  cb.unused19 = OnNothingValue;
  cb.driverRemove = OnDriverRemove;
  return cb;
}

// The thirteen download texts, translated ("" without a translation), and the news language.
struct LobbyTexts {
  char texts[LOBBY_DOWNLOAD_TEXTS][128];
  // These point into this object's own texts array, so a copied LobbyTexts would still refer to
  // the original's buffers.
  const char *pointers[LOBBY_DOWNLOAD_TEXTS];
  char newsLanguage[32];
  LobbyTexts() {
    for (int i = 0; i < LOBBY_DOWNLOAD_TEXTS; i++) {
      TranslateOrEmpty(kDownloadTexts[i], texts[i], sizeof texts[i]);
      pointers[i] = texts[i];
    }
    TranslateOrEmpty("NEWS_LANGUAGE", newsLanguage, sizeof newsLanguage);
  }
};

// The texts live on this method's stack, so the pointers passed to the client are valid only until
// it returns.
void NetComm::CreateLobbyClient() {
  LobbyTexts texts;
  char serviceAddress[96];
  char host[80];
  int port = 0;
  // A lobby service of our own named in the registry store; without one the lobby is offline.
  if (Sys_ReadRegistryValue(SYSREG_LOCAL_MACHINE, kRegistryKey, "LobbyServer", serviceAddress, sizeof serviceAddress) &&
      ParseLobbyAddress(serviceAddress, host, sizeof host, &port))
    lobby = new (std::nothrow) LobbyClient(serviceAddress, kLobbyProduct, GetLobbyCallbacks(), texts.pointers);
  else
    lobby = new (std::nothrow) OfflineINet(kLobbyProduct, GetLobbyCallbacks(), texts.pointers);
  // The allocation does not throw, so lobby may be null here, and CreateOnlineGarages checks for
  // that again.
  if (lobby) lobby->SetNewsLanguage(texts.newsLanguage);
}

// Overwrites both garage pointers without deleting what they held, so the caller must have
// released the old garages first. Without a lobby both become null.
void NetComm::CreateOnlineGarages() {
  char columns[GARAGE_COLUMN_TEXTS][64];
  const char *pointers[GARAGE_COLUMN_TEXTS];
  for (int i = 0; i < GARAGE_COLUMN_TEXTS; i++) {
    TranslateOrEmpty(kGarageColumns[i], columns[i], sizeof columns[i]);
    pointers[i] = columns[i];
  }
  GarageSetup setups;
  setups.listCallback = OnSetupFiles;
  setups.secondCallback = OnGarageDetails;
  setups.context = this;
  setups.extension = ".svm";
  setups.folder = "setups";
  setups.sizeLimit = 5000;
  setups.flag = true;
  setups.ratingKey = "RATE_SETUP";
  setups.lastFlag = false;
  // The copy passes on the context and the details callback; every other field set above is
  // replaced below. A field added later for both garages belongs before this line.
  GarageSetup timeTrials = setups;
  timeTrials.listCallback = OnTimeTrialFiles;
  timeTrials.extension = ".HQL";
  timeTrials.folder = "timetrials";
  timeTrials.sizeLimit = 256000;
  timeTrials.flag = false;
  timeTrials.ratingKey = "RATE_TIMETRIAL";
  timeTrials.lastFlag = true;
  setupGarage = lobby ? lobby->CreateGarage(setups, pointers) : nullptr;
  timeTrialGarage = lobby ? lobby->CreateGarage(timeTrials, pointers) : nullptr;
}

// Takes ownership: the client must come from new, since it is deleted here at the next change or
// in DestroyOnlineObjects. Null and the current client are ignored, which keeps a repeated call
// from deleting the client in use.
void NetComm::SetLobbyClient(CINet *client) {
  if (!client || client == lobby) return;
  // The old client may sit in a callback waiting for the mutex: it is not held while the old
  // client winds down.
  CINet *old = lobby;
  delete setupGarage;
  delete timeTrialGarage;
  setupGarage = timeTrialGarage = nullptr;
  // Must precede CreateOnlineGarages, which asks whatever lobby points to for the new garages.
  lobby = client;
  CreateOnlineGarages();
  delete old;
}

// The garages go before the client that created them. The pointers are cleared, so a second call
// only deletes null pointers, which does nothing.
void NetComm::DestroyOnlineObjects() {
  delete browser;
  browser = nullptr;
  delete setupGarage;
  delete timeTrialGarage;
  delete lobby;
  setupGarage = timeTrialGarage = nullptr;
  lobby = nullptr;
}

}  // namespace ktrn

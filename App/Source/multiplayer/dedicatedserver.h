// The dedicated server: its settings file with the rotation of events, its state, the chat
// commands by which clients call and cast votes, the server's own chat and its chat history,
// and the lists of players who called a kick or were kicked during the current event.
#pragma once
#include <cstdint>

#include "engine/list.h"
#include "engine/str.h"
#include "gamesetup/selectionlist.h"
#include "multiplayer/dedicatedsettings.h"
#include "multiplayer/votestate.h"

namespace ktrn {

struct NetPlayer;
struct PackedRecord;

enum DedicatedState {
  DEDICATED_SETUP = 0,
  DEDICATED_START = 1,
  DEDICATED_LOAD_NEXT = 2,
  DEDICATED_RELOAD = 3,
  DEDICATED_NEXT_SESSION = 4,
  DEDICATED_RUNNING = 5,
  DEDICATED_STOPPING = 8,
};

enum { DEDICATED_CHAT_LINES = 128 };

// What the server's chat commands ask of the session and the cars. The running program's
// answers come from the session manager and the slots; a tool can play a script instead.
class DedicatedPeers {
public:
  virtual ~DedicatedPeers() {}
  virtual bool GetPlayerRecord(uint32_t node, NetPlayer &out) = 0;
  virtual bool GetPlayerRecordBySlot(int slot, NetPlayer &out, uint32_t *node) = 0;
  virtual bool SlotInUse(int slot) = 0;
  virtual const char *DriverName(int slot) = 0;  // the current driver of a slot's car
  virtual int CarCount() = 0;
  virtual int SessionKind() = 0;
  virtual float SessionTime() = 0;
  // Sends a record in mode 0 to a node, or to all with -1.
  virtual bool SendRecord(const PackedRecord &record, int node) = 0;
  virtual bool Boot(uint32_t node, int reason) = 0;
};

class NetComm;

// The answers of a session manager and the slots.
class NetCommPeers : public DedicatedPeers {
public:
  NetComm *net;
  explicit NetCommPeers(NetComm *session) : net(session) {}
  bool GetPlayerRecord(uint32_t node, NetPlayer &out) override;
  bool GetPlayerRecordBySlot(int slot, NetPlayer &out, uint32_t *node) override;
  bool SlotInUse(int slot) override;
  const char *DriverName(int slot) override;
  int CarCount() override;
  int SessionKind() override;
  float SessionTime() override;
  bool SendRecord(const PackedRecord &record, int node) override;
  bool Boot(uint32_t node, int reason) override;
};

class DedicatedServer {
public:
  DedicatedSettings settings;
  StringList rotation;       // race names, in the order the events run
  int cursor;                // the rotation entry loaded next
  DynString settingsPath;    // "DedicatedServer.ini"; empty: in the user-data folder
  int state;                 // DedicatedState
  bool nextSessionEnabled;   // the operator's "Next Session" and "Next Event" may be used
  bool nextEventEnabled;
  VoteState vote;
  SelectionList trackList;
  // Players (by KickKey) who called a kick vote, and players kicked, in the current event.
  StringList proposers;
  StringList kicked;
  // The chat history, oldest first, as a ring.
  char chatLines[DEDICATED_CHAT_LINES][256];
  int chatFirst, chatCount;
  int chatAdded;             // lines added since the server was made
  bool chatToStdout;         // every history line also goes to standard output
  // Lobby credentials ReadSettings made because the file had none.
  bool generatedUsername, generatedPassword;
  NetCommPeers sessionPeers;  // the program's session manager
  DedicatedPeers *peers;     // never null; sessionPeers unless a tool or test plays the session

  DedicatedServer();
  DedicatedServer(const DedicatedServer &) = delete;
  DedicatedServer &operator=(const DedicatedServer &) = delete;

  // The one server object, made at its first use.
  static DedicatedServer &Instance();

  // The settings file and the key file beside it.
  const char *GetSettingsPath();
  void GetKeyFilePath(char *out, size_t outSize);
  // Reads the settings and the rotation (the defaults and every track when there is no file);
  // the rotation's cursor goes to its first entry.
  void ReadSettings();
  // Writes them (the lobby password into the key file); false when the file was not written.
  bool WriteSettings();
  const char *GetRotationEntry(int index) const;  // null outside the rotation

  // A chat line from a node (its author's name as the session knows it). True when it was a
  // vote command, which then goes no further.
  bool OnChat(const char *text, const char *authorName, uint32_t node);
  // True when the player was kicked in this event.
  bool IsKicked(const NetPlayer &player) const;
  // Sends a line of the server's to a node, or to all with -1.
  bool SendChat(const char *text, int node);
  // Boots the driver of a slot and remembers the player as kicked.
  void KickSlot(int slot);
  // Adds a line to the chat history.
  void AddChatLine(const char *text);
  const char *GetChatLine(int index) const;  // 0 the oldest kept; null outside
  void RequestNextSession();
  void RequestNextEvent();
  // Forgets who called kicks and who was kicked: a new event starts.
  void ClearNameLists();

  // The text a player is known by in the name lists: the lobby identity, else "name:" and
  // the player's name.
  static void KickKey(const NetPlayer &player, char *out, size_t outSize);
  static bool ListHolds(const StringList &list, const char *text);
};

}  // namespace ktrn

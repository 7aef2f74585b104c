// The dedicated server: its settings file with the rotation of events, its state, the chat
// commands by which clients call and cast votes, the server's own chat and its chat history,
// and the lists of players who called a kick or were kicked during the current event.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "engine/list.h"
#include "engine/str.h"
#include "gamesetup/selectionlist.h"
#include "multiplayer/cinet.h"
#include "multiplayer/dedicatedsettings.h"
#include "multiplayer/lobbyrelogin.h"
#include "multiplayer/operatorconsole.h"
#include "multiplayer/votestate.h"

struct SysInstanceLock;

namespace ktrn {

struct NetPlayer;
struct PackedRecord;
struct SessionDesc;

enum DedicatedState {
  DEDICATED_SETUP = 0,
  DEDICATED_START = 1,
  DEDICATED_LOAD_NEXT = 2,
  DEDICATED_RELOAD = 3,
  DEDICATED_NEXT_SESSION = 4,
  DEDICATED_RUNNING = 5,
  DEDICATED_STOPPING = 8,
};

enum { DEDICATED_CHAT_LINES = 128, DEDICATED_CLIENT_ROWS = 16, DEDICATED_PAST_LAST_SESSION = 7 };

// The loop's clock: seconds that only go forward, and a sleep. Tests play it.
class DedicatedClock {
public:
  virtual ~DedicatedClock() {}
  virtual double Now() = 0;
  virtual void Sleep(double seconds) = 0;
};

// The machine's monotonic clock.
class SystemClock : public DedicatedClock {
public:
  double Now() override;
  void Sleep(double seconds) override;
};

// Paces the loop at a fixed tick rate. Time a tick was late by is carried to the next ones (at
// most half a second of it), so the rate holds over time without a burst after a stall.
struct TickPacer {
  static constexpr double kMaxCarry = 0.5;
  double interval;  // seconds between ticks
  double carry;     // seconds owed from earlier ticks
  double last;      // the clock at the last tick

  void Start(double rate, double now);
  // 0 when a tick is due now (it is counted as done), else the seconds until it is due.
  double Wait(double now);
};

// What decides that a session is over.
struct SessionOverInput {
  int kind;             // SessionKind
  double sessionTime;
  double endTime;       // the session's end (practice .. warm-up)
  int cars;
  bool allFinished;     // every car of a race has finished
  bool acceptingJoins;  // the session lets players join
};

// The automatic advance's memory between ticks.
struct AutoAdvance {
  float idle;    // seconds the session has been over (or empty)
  int lastCars;  // the car count at the previous tick
};

// The texts of the status line, in its order.
enum StatusText {
  STATUS_GAME_NAME, STATUS_VERSION, STATUS_CONNECTION, STATUS_FRAME_RATE, STATUS_PLAYERS, STATUS_TRACK,
  STATUS_EVENT, STATUS_SESSION, STATUS_DIFFICULTY, STATUS_UPTIME, STATUS_VOTE, STATUS_TEXTS
};
struct StatusTexts {
  char text[STATUS_TEXTS][80];
  void Clear();
  // The same texts but the uptime and the frame rate.
  bool SameBut(const StatusTexts &other) const;
  // "status Game Name: X | Version: X | ..."
  void FormatLine(char *out, size_t size) const;
};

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
  char recordName[32];  // the name DriverName gave from a player record
  explicit NetCommPeers(NetComm *session) : net(session) { recordName[0] = 0; }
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
  // A reload asked for (SIGHUP or "reload") while an event loads waits until it can be applied.
  bool reloadPending;
  // Console commands read while an event loads or a session changes that act on the running
  // server ("next session", "next event", "start"): kept in order until it runs again.
  ConsoleCommand heldCommands[CONSOLE_QUEUE];
  int heldCount;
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
  // Why the last reading of the file was refused ("" when it was taken), and whether the file
  // is left unwritten until a reading is taken (the operator's text stays as it is).
  char settingsProblem[DEDICATED_PROBLEM_CHARS];
  bool settingsRefused;
  NetCommPeers sessionPeers;  // the program's session manager
  DedicatedPeers *peers;     // never null; sessionPeers unless a tool or test plays the session

  // ---- The loop
  OperatorConsole console;
  SystemClock systemClock;
  DedicatedClock *clock;     // never null; systemClock unless a test plays the time
  FILE *out;                 // the status lines (standard output)
  bool autoStart;            // "+auto": the start command is posted at once
  char runPassword[DEDICATED_PASSWORD_CHARS + 1];  // "+password": replaces "Password", never written
  bool runPasswordGiven;
  int lastLoaded;            // the rotation entry loaded last; -1 none
  int boundPort;
  float uptime;
  int frameCounter;          // ticks since the last status refresh
  double statusTimer;        // the clock at the last status refresh
  double lastStatusLine;     // the clock at the last status line
  bool statusPrinted;
  StatusTexts status;        // as refreshed last
  StatusTexts printed;       // as printed last
  char clientTexts[DEDICATED_CLIENT_ROWS][64];
  AutoAdvance advance;
  bool sessionOverShown;     // "session over" was printed for this session
  int liveReportsSeen;       // the steward's live reports passed on so far
  const char *failure;       // why the server ended without hosting; null when it did not fail

  // ---- The online lobby
  std::atomic<bool> lobbyLoggedIn;  // the lobby flag: logged in (the re-login thread writes it too)
  CINet *lobbyClient;        // the lobby (null: the session manager's); tests play one
  LobbyRelogin relogin;
  char lobbyUserName[DEDICATED_TEXT_CHARS + 8];  // fixed at its first use
  char currentEvent[132];    // the rotation entry the lobby was told of last
  char roomName[DEDICATED_RACE_NAME_CHARS + 1];
  std::mutex messageLock;
  std::string lastMessage;   // the operator's last message, as shown (under messageLock)

  DedicatedServer();
  DedicatedServer(const DedicatedServer &) = delete;
  DedicatedServer &operator=(const DedicatedServer &) = delete;

  // The one server object, made at its first use.
  static DedicatedServer &Instance();

  // The settings file and the key file beside it.
  const char *GetSettingsPath();
  void GetKeyFilePath(char *out, size_t outSize);
  // Where the rotation stands survives the program: the event loaded last is kept in a file
  // beside the settings file, and a start begins with it again.
  void GetEventFilePath(char *out, size_t outSize);
  bool RememberEvent(int index);  // false when it could not be written (traced)
  // The rotation entry the server loaded last (by its name when the rotation changed since);
  // 0 when there is none.
  int RememberedEvent();
  // Reads the settings and the rotation (the defaults and every track when there is no file);
  // the rotation's cursor goes to its first entry. False, with nothing changed and the reason
  // in settingsProblem, when the file holds a value the server cannot take as written.
  bool ReadSettings();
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

  // ---- The loop (the server's main thread)
  // The start-up notice, shown once (the command line's dedicated mode).
  static void ShowInitializing();
  // Runs the server when the program is one; true when it ran (the program then ends).
  static bool RunIfCreated();
  // Start-up, the loop until the server ends, the settings written; 0, or 1 when it failed.
  int Run();
  // One step of the state machine; false ends the loop. Unattended (see Unattended) the
  // running session is left alone: only the status, the console and the browser are served.
  bool Tick(bool unattended = false);
  // Nobody to serve: the event runs (paused) with no one connected or joining, nothing queued,
  // no vote and no command waiting. The loop then sleeps between short looks instead of ticking.
  bool Unattended();
  // The commands and the chat the console left since the last tick.
  void ProcessCommands();
  // Start step (state 1): hosts the session.
  void StartServer();
  // Loads the event at the cursor, or the one loaded last; false when none loads.
  bool LoadEvent(bool last);
  void AdvanceSession();
  void UpdateAutoAdvance(float dt);
  // The operator's settings take effect; at start-up (hosting) the state stays.
  void ApplySettings(bool atStart);
  // The rotation's entries that name a multiplayer event; the rest is dropped with a trace.
  void FilterRotation();
  bool IsMultiplayerEvent(const char *raceName);
  // The description's fields only a dedicated server fills (its session lengths and start).
  void FillSessionFields(SessionDesc &desc) const;
  void UpdateStatus();
  void UpdateClientRows();
  void PrintStatusLine();
  // The steward's newest live report, once: a console line and, logged in, the lobby's room.
  void PassOnLiveReport();
  // "LivePeriod" as seconds when "LiveReporting" is set; 0 otherwise and for a period that is
  // no positive number (said in the trace).
  static float LiveReportPeriod(int liveReporting, const char *livePeriod);
  void PrintClients();
  void PrintChat();
  void PrintEvents();
  void Message(const char *text);  // what the dialogs' message box said
  // ---- The lobby steps (main thread)
  CINet *Lobby();
  // "UniqueLobbyUsername" and the server's instance number among this user's servers.
  const char *LobbyUserName();
  // The lowest n from 1 for which the lock "ZEKDedicated-lobby-n" is free; `held` gets the
  // lock, which the server keeps until the program ends.
  static int LobbyInstanceNumber(SysInstanceLock **held);
  static const char *ServerNameText(int difficultyMode);
  // Start steps: the lobby settings, the log-in (registering the account when needed) and the
  // wait for the room list; true when logged in.
  bool LogInToLobby();
  // The room for the current event (or the rotation's first); the values kept for a re-login.
  LobbyRoomValues RoomValues();
  void OpenLobbyRoom();
  // The stop: the re-login thread ended, the room left and the lobby logged out of.
  void LeaveLobby();
  // One line on standard output, flushed.
  void Say(const char *format, ...) __attribute__((format(printf, 2, 3)));
  // The session name: "RaceName", else the lobby user name.
  void SessionName(char *out, size_t size) const;
  bool IsSessionOver();

  // ---- Rules, on their own
  static int ConnectionUploadSpeed(int connectionType, int customSpeed);
  static int ConnectionClass(int connectionType, int uploadSpeed);
  static const char *ConnectionClassName(int uploadSpeed);
  static int PlayerLimit(int uploadSpeed, bool dsfm);
  // The session after `from` among the enabled kinds (enabled[k] for kind k, 1..6);
  // DEDICATED_PAST_LAST_SESSION when none follows.
  static int NextSessionKind(int from, const bool enabled[7]);
  static int RestartModeFor(int from, int to);  // Game::Restart's mode for that move
  static bool IsSessionOver(const SessionOverInput &in);
  // The state the automatic advance asks for (DEDICATED_NEXT_SESSION or DEDICATED_RELOAD),
  // or -1 to go on.
  static int AutoAdvanceStep(AutoAdvance &a, bool over, int cars, int kind, float dt);
  static void SessionText(int kind, int phase, char *out, size_t size);
  static void UptimeText(double seconds, char *out, size_t size);
  static void VoteText(bool active, int kind, int yes, int no, int needed, char *out, size_t size);

  // The text a player is known by in the name lists: the lobby identity, else "name:" and
  // the player's name.
  static void KickKey(const NetPlayer &player, char *out, size_t outSize);
  static bool ListHolds(const StringList &list, const char *text);
};

}  // namespace ktrn

// The front-end flow manager: runs the menu pages between sessions and the in-race menu.
#pragma once
#include <cstdint>

#include "shell/gametypes.h"

namespace ktrn {

// The front end's end request of a network race: none, waiting for race control, handed over.
enum { END_REQUEST_NONE = 0, END_REQUEST_PENDING = 1, END_REQUEST_HANDLED = 4 };

// What the front end asks of a running session, once per frame.
enum FrontEndState { FRONTEND_RESTART = 4, FRONTEND_CONTINUE = 5, FRONTEND_END = 6 };

class GuiManager;
class Gizmo;

// What the flow manager asks of the front end's pages, as function pointers the front end
// fills (tests put in scripted ones). An empty link answers as a program without pages: the
// frame -1 (quit), the manager and gizmos null, pages and messages not shown.
struct OptionsLinks {
  // One front-end frame with the count of frames since the menus were entered or left and the
  // quit request; its result: -1 quit, 0 normal, 1 start the session, 2 drive, 3 leave the
  // session, 4 restart it.
  int (*runFrame)(int frameCount, bool quit) = nullptr;
  GuiManager *(*gui)() = nullptr;            // the application GUI manager, or null
  Gizmo *(*uniqueGizmo)(int number) = nullptr;  // a unique gizmo by number, or null
  void (*goToPage)(const char *page) = nullptr;
  void (*timedMessage)(const char *text, float seconds) = nullptr;
  void (*joinFailure)(const char *text) = nullptr;  // the failure message of the join pages
};

enum { CHAT_LIST_LINES = 64, CHAT_LIST_CHARS = 256 };

// The chat lines of one role (host or client), newest last; the oldest go past 64.
struct ChatList {
  char lines[CHAT_LIST_LINES][CHAT_LIST_CHARS];
  int first, count;

  void Clear() { first = count = 0; }
  void Add(const char *text);
  const char *Line(int index) const;  // 0 the oldest; null outside
};

// What ends a session that nobody watches: no front end ("skipoptions") and no local player.
// Offline only the menus end a session, so without them a finished race would run on forever.
struct HeadlessEndInput {
  int sessionKind;       // SessionKind
  int sessionPhase;      // SessionPhase
  double phaseStart;     // session seconds at which the current phase began
  double phaseEnd;       // session seconds at which the session (practice .. warm-up) ends
  double raceLength;     // seconds of a timed race
  double lapTime;        // the AI database's estimated lap time; not positive: unknown
  int raceLaps;          // laps of a race limited by laps; 0 or below, or INT_MAX: a timed race
  bool allFinished;      // every car of the session has a finish status
  bool localPlayer;      // a local player drives (then the front end ends the session)
  bool dedicatedServer;  // a dedicated server keeps its own loop
  double sessionTime;    // the game clock
};

enum HeadlessEndReason {
  HEADLESS_RUNNING = 0,       // the session goes on
  HEADLESS_OVER = 1,          // all cars finished (race) or the session's time ran out
  HEADLESS_AFTER_FINISH = 2,  // the race has been over for twice a lap and a minute
  HEADLESS_TIME_LIMIT = 3,    // three times the session's length and twenty minutes passed
};

struct HeadlessEndVerdict {
  int state;          // FRONTEND_CONTINUE or FRONTEND_END
  int reason;         // HeadlessEndReason
  int level;          // trace level of the message (0 while running)
  char message[96];   // what the trace says when the session ends
};

// Decides, at the start of a frame, whether a headless session ends now. A local player or a
// dedicated server leaves it running (reason 0): they have their own ways out.
HeadlessEndVerdict JudgeHeadlessEnd(const HeadlessEndInput &in);

// The session that follows a session kind on a weekend (the race follows itself); -1 after a
// kind that none follows.
int NextSessionKind(int current);

class Slot;
struct SessionDesc;

class Options {
public:
  int frontEndMode;  // 2: "skipoptions", the front end is not shown
  int menuFrameCount;       // front-end frames since the monitor pages were entered or left
  bool autoLaunchPending;   // the attract mode asked the page loop to start its session
  int setupCount;    // Setup calls made in mode 2
  bool inMenus;      // a front-end page covers the race
  int returnRequest;        // 0 none, 1 back to the monitor pages now, 2 in the next frame
  bool restartPending;      // a restart of the session was asked for
  bool endPending;          // the end of the session was asked for
  // The end of a network race asked for from the front end: it waits for race control, which
  // hands it over to the session at a moment every node can end at (END_REQUEST_*).
  int endRequest;
  bool quitPending;         // the next front-end frame quits the program
  bool trackChangePending;  // a network session moves on to the next track
  bool returnTimerRunning;
  float returnTimer;        // seconds left before the automatic return to the monitor pages
  // Where the headless end rule saw the session phase change last (the phase's start as this
  // manager knows it).
  int headlessPhase;
  double headlessPhaseStart;
  int requestedSession;     // the session StartSession asked for; -2 none
  bool dedicatedRan;        // a dedicated node's first Setup ran the server
  bool classificationWait;  // the program's own leave waits for the host's classification (traced once)
  // The menus' pacing: when the player last touched a key or the mouse (Sys_CounterNow), and
  // where the pointer was at the last frame.
  uint64_t lastMenuInput = 0;
  int pacedMouseX = -1, pacedMouseY = -1;
  double slowMenuSeconds = 0.0;  // "slowmenu=": seconds added to every menu frame (tests)
  // The menus' own loop runs in a window: a page that stands still need not be drawn again;
  // and the loop rests on one now (traced once per rest).
  bool menusMayRest = false;
  bool resting = false;
  ChatList hostChat;        // what a hosting node's chat list shows
  ChatList clientChat;      // what a client's shows
  // "aiplayer": the computer drives the local player's car throughout. The traces of the word
  // are made once per session; the permission of a network session is read once per session
  // (-1 not known yet, 0 refused, 1 allowed).
  bool aiPlayer = false;
  bool aiPlayerTraced = false;
  int aiPlayerAllowed = -1;
  // How the host's session description is read: false while it has not arrived. Tests put in
  // their own description.
  bool (*readHostDesc)(SessionDesc &out) = nullptr;

  Options();

  void ParseCommandLine(const char *commandLine);
  // Runs the front end until the user starts a session (0) or quits (nonzero). Without menu
  // pages the only way on is "skipoptions": its first call starts a session (hosting or
  // joining first when the command line asked for it), later ones quit. A stop request quits.
  int Setup();
  // FrontEndState of the next frame: a stop request, a restart or end request, else the
  // headless end rule, else the Game's phase (5 while running).
  int PollState();
  // With a local player: a finished or disqualified player goes back to the monitor pages
  // after a while. Without one there is nobody whose finish it could read.
  void CheckAutoReturn();
  void ScheduleReturn();  // starts the 10 s return timer unless it runs
  void RequestRestart() { restartPending = true; }
  void RequestEnd() { endPending = true; }
  // Ends the running session at the next poll (the end request race control hands over).
  void RequestSessionEnd() { endPending = true; }
  void RequestQuit() { quitPending = true; }
  void RequestTrackChange() { trackChangePending = true; }
  // ---- Moving between the menus and the car.
  static OptionsLinks links;  // filled by the front end's pages
  // How a movie file plays: the video manager's player unless a test puts in its own (the
  // video manager's results: 1 not opened, -1 skipped, 0 played).
  static int (*playMovie)(const char *file);
  // Sets inMenus; a change starts the menu frame count again.
  void SetInMenus(bool on);
  void RequestAutoLaunchStart() { autoLaunchPending = true; }
  // The monitor page of the game type over a session just started (the page loop's start,
  // the attract mode, the next track): inMenus set, input and aids reloaded. 0.
  int ShowMonitorPage();
  int ShowReturnPage();  // the game type's monitor page, nothing else changed
  // Into the car: the movie before a championship race, the car handed to the player, the
  // cameras and the screen ready for driving. The movie's result (1 when it cannot be played),
  // else 0; every other step runs either way.
  int EnterRace();
  // The session asks to leave the race view: the monitor pages (or the post-race pages) cover
  // the race. A race under way retires the player's car; one not started yet restarts paused.
  int LeaveRace();
  // The first frame of the front end outside a race: the cursor shows, the menus are no
  // longer over a race, the music may play. 0.
  int EnterFrontEnd();
  // The profile pages' career statistics list (unique 15), when the description holds one, is
  // built again from the career as it stands after a session. 0.
  int RefreshCareerStats();
  // The first frame of the pages over a running race: the manager's state flag is set and
  // sound leaves its buffering mode. 0.
  int EnterRaceMenu();
  // Leaves the session for the page the game type returns to; saves the championship profile.
  int ExitToMenu();
  void ReturnToMonitor();  // LeaveRace unless the menus are up
  // Scoring's word that a car took the chequered flag: for the local player's car the AI takes
  // over and the monitor pages come back after 10 s ("NA9" 0), or the player drives on.
  void OnCarFinished(const Slot &slot);
  // The session asks for session n (a SessionKind, -1 the next one): the finished session is
  // recorded in the career, a championship season moves on, and the running session restarts
  // as that one. False when no session runs or n names none (-1 after a test day).
  bool StartSession(int n);
  // A centred wait message, shown at once; false when no front end can show one (then the
  // caller uses the message list).
  bool ShowWaitMessage(const char *text, int milliseconds);
  // A line for the chat list of this node's role.
  void AddChatLine(const char *text);
  // Scoring's word that a car completed a lap: for the player's own car the pit radio calls
  // the place (arcade mode) and the pit board shows.
  void OnLapCompleted(const Slot &slot);
  // At the start of every Run frame with "aiplayer": the local player's car driven by the
  // player is handed to the AI, unless a network session's host does not allow AI control or
  // a replay is viewed.
  void UpdateAIPlayer();
  // This node hosts a network race in its formation lap or from the green on (not a replay).
  bool HostsNetworkRaceUnderWay() const;
  // This node is a client of a network race under way that some car still runs, with its
  // host there to classify it: a session ended now would write those cars as not finished
  // while the host (and the other nodes) go on to finish them. A car that has not finished
  // within two laps and a minute of the race's end (stopped, stuck) holds it no longer, as
  // in the headless end rule.
  bool AwaitsNetworkClassification();
  GRes Restart();   // clears the in-race fields
  GRes Post();      // clears the menu timer

  // The headless end rule's input from the session as it stands.
  HeadlessEndInput GatherHeadlessInput();

  // ---- The online lobby's events, called under the session manager's callback mutex from
  // the lobby's threads. Until the online pages draw them they only trace (level 2).
  void OnLobbyChatLine(const char *text);
  void OnLobbyChatMark(const char *user);
  void OnLobbyChatOpen(const char *user);
  void OnLobbyUsersClear();
  void OnLobbyRoomsClear();
  void OnLobbyUserUpdate(const char *name, const char *status, bool highlight);
  void OnLobbyRoomUpdate(const char *room, const char *text, int sessionKind, int players,
                         int maxPlayers, const char *number, bool red, bool blue);
  void OnLobbyRoomRemove(const char *room);
  void OnLobbyUserRemove(const char *user);
  void OnLobbyLost();
  void OnLobbyUsersPopulating(bool done);
  void OnLobbyRoomsPopulating(bool done);
  void OnLobbyDriverUpdate(const char *name, bool red, bool blue);
  void OnLobbyDriverRemove(const char *name);
  void OnOnlineSetupFiles(int count);
  void OnOnlineTimeTrialFiles(int count);

  // ---- The lists of the multiplayer and online pages (unique select boxes; a missing one is
  // skipped). Every text is other players' or the lobby's: rows are plain, never markup.
  // How a sound cue plays: the sound manager's unless a test puts in its own.
  static void (*playCue)(int index, float volume);
  void AddOnlineChatLine(const char *text);  // the lobby chat: wrapped, selected, cue 4
  // key, tab, text; the font "FT_LISTBOX_NORMAL" when highlighted, else "FT_STANDARD_DULL".
  void SetOnlinePlayer(const char *key, const char *text, bool highlighted);
  void RemoveOnlinePlayer(const char *key);
  void ClearOnlinePlayers();
  void SetChatUser(const char *key, bool red, bool blue);
  void RemoveChatUser(const char *key);
  // A new row has four columns; an update has five (the number, "---" for none).
  void SetOnlineGame(const char *key, const char *name, int sessionKind, int players, int maxPlayers,
                     const char *number, bool red, bool blue);
  void RemoveOnlineGame(const char *key);
  void ClearOnlineGames();
  void MarkChatPartner(const char *key);
  void ClearChatPartner(const char *key);
  void SetPlayersHeader();
  void SetPlayersHeaderPopulating();
  void SetGameNamePopulating();
  void ClearGameNamePopulating();
  // Files 0 to count-1 of the first (setups) or second (time trials) online garage.
  void ListOnlineSetupFiles(int count);
  void ListOnlineTimeTrialFiles(int count);
  // The lobby is gone: back to the menus, unless this node is a dedicated server.
  void OnLobbyDisconnect();
  // The chat list of this node's role (24 hosting with a driver, 25 joined); else nothing.
  void AddChatListLine(const char *text);
  // The front end's own loop (Setup without "skipoptions") and its clock.
  int RunFrontEnd();
  bool FrontEndCloseRequested() const;
  void AdvanceFrontEndClock();
  // Holds a menu frame that began at `start` (Sys_CounterNow) to one refresh of the display,
  // sleeping the rest: the menus need no more frames than the screen shows, and a page nobody
  // has touched for two seconds no more than four a second, waking for the next touch at once.
  // After a frame that rested on a still page it waits for input or the page's next change,
  // a second at most. Nothing in a run on a fixed frame step or without a window.
  void PaceMenuFrame(uint64_t start);
  // One front-end frame under the session callback mutex (the lobby's lists do not change in
  // the middle of it); the frame count goes up after it.
  int RunOneFrontEndFrame();

  // ---- The championship between its races.
  // Into the running season's next session that the game database does not skip; 0.
  int StartChampionshipEvent();
  // The track named by "Track Description" (NextChampionshipTrack) or by the season's current
  // race (SelectChampionshipTrack) becomes current and its movie plays; 1 without a season.
  int NextChampionshipTrack();
  int SelectChampionshipTrack();
  // The current track's own movie; 1 without a track or with movies off.
  int PlayTrackMovie();
  // After a championship race: the win and end-of-season movies, the career's update and the
  // standings built again; 0.
  int PlayChampionshipEndMovies();
  // The constructors' title movie when the player's team won it; 0.
  int PlayConstructorsMovie();

private:
  int StartFromCommandLine();
};

extern Options options;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn

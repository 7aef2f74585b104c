// The dedicated server's start-up and loop: it hosts the session, loads the rotation's events
// in turn, moves through their sessions and answers the operator's console.
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "engine/datatree.h"
#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/trackentry.h"
#include "gui/options.h"
#include "multiplayer/dedicatedserver.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "platform/sys_public.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "records/sessiondesc.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// The status refreshes this often; a status line goes out at least this often.
const double kStatusPeriod = 0.9;
// The age of the last status line is looked at only when UpdateStatus gets to its end, so on a
// running server the line can come up to one kStatusPeriod late.
const double kStatusLinePeriod = 600.0;
// How long an unattended server sleeps between its looks at the network and the console.
const double kUnattendedWait = 0.05;

// The lower bound is tested first, so lo must not be above hi.
int DedicatedserverloopClamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// Writes one line and flushes it at once, so that a program reading the output through a pipe sees
// it without delay. The newline is added here and callers leave it out. Text that comes from
// players or files has to go in as an argument for a %s, not as the format itself.
void DedicatedServer::Say(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(out, format, args);
  va_end(args);
  fputc('\n', out);
  fflush(out);
}

// Can be called from the main loop and from the re-login thread. The lock covers both the stored
// text and the line on stderr, so two messages cannot mix; the trace is written after the lock is
// released.
void DedicatedServer::Message(const char *text) {
  {
    // The lobby re-login thread shows its messages here too.
    std::lock_guard<std::mutex> hold(messageLock);
    lastMessage = text;
    fprintf(stderr, "message %s\n", text);
    fflush(stderr);
  }
  TRACE(1, "%s", text);
}

// An empty race name falls back to the lobby user name. The copy is limited by the smaller of the
// buffer and DEDICATED_RACE_NAME_CHARS; size must be at least 1, because size - 1 is unsigned and
// would wrap at 0.
void DedicatedServer::SessionName(char *outName, size_t size) const {
  SafeCopy(outName, settings.raceName[0] ? settings.raceName : settings.lobbyUsername,
           size - 1 < size_t(DEDICATED_RACE_NAME_CHARS) ? size - 1 : size_t(DEDICATED_RACE_NAME_CHARS));
}

void DedicatedServer::ShowInitializing() {
  static bool shown = false;
  if (shown) return;
  shown = true;
  fputs("Initializing Dedicated Server...\n", stdout);
  fflush(stdout);
}

// Returns true even when the run failed: the failure is handed over through game.FailStart, and
// only if no earlier start failure is recorded, so the first reason is the one kept.
bool DedicatedServer::RunIfCreated() {
  DedicatedServer &server = Instance();
  if (server.Run() != 0 && !game.startFailure) game.FailStart(server.failure ? server.failure : "the server failed");
  return true;
}

// ---- Start-up and the loop ----

int DedicatedServer::Run() {
  failure = nullptr;
  if (!ReadSettings()) {
    // A value the server cannot take as written stops it before it starts, the file untouched:
    // as the same value on the command line would.
    failure = settingsProblem;
    return 1;
  }
  // The password netComm holds at this point is kept for the whole run. If it is not empty it wins
  // over the settings file wherever a password is used, so reading the file again does not replace
  // it.
  SafeCopy(runPassword, netComm.GetServerPassword());
  runPasswordGiven = runPassword[0] != 0;
  autoStart = netComm.IsAutoStart();
  lastLoaded = -1;
  uptime = 0.0f;
  frameCounter = 0;
  statusPrinted = false;
  printed.Clear();
  status.Clear();
  memset(clientTexts, 0, sizeof clientTexts);
  advance.idle = 0.0f;
  advance.lastCars = 0;
  heldCount = 0;
  state = DEDICATED_SETUP;
  console.Start();
  // An automatic start goes through the same queue as a typed command, so ProcessCommands has one
  // path for both.
  if (autoStart) {
    ConsoleCommand start;
    memset(&start, 0, sizeof start);
    start.kind = CONSOLE_START;
    console.Post(start);
    nextSessionEnabled = false;
  } else {
    Say("Waiting for the start command");
  }
  Sys_InstallReloadRequest();

  TickPacer pacer;
  const double now = clock->Now();
  // Ticks per second, held to 32 to 1024: a setting of 10 runs at 32 and one of 5000 at 1024.
  const double rate = double(DedicatedserverloopClamp(playerFile.dedicatedTargetRate.value, 32, 1024));
  pacer.Start(rate, now);
  statusTimer = lastStatusLine = now;
  bool asleep = false;
  // Each round either sleeps or does one tick. Commands are processed just before the tick, so a
  // state they set is acted on in that same tick. The loop ends only when Tick returns false.
  for (;;) {
    if (Unattended()) {
      if (!asleep) TRACE(2, "Nobody is connected: the server sleeps until someone is");
      asleep = true;
      clock->Sleep(kUnattendedWait);
      ProcessCommands();
      if (!Tick(true)) break;
      continue;
    }
    if (asleep) {
      asleep = false;
      // The time asleep was no frame of the session's, and no tick is owed for it.
      vidMan.SkipElapsed();
      pacer.Start(rate, clock->Now());
    }
    const double wait = pacer.Wait(clock->Now());
    // After the sleep the loop starts again instead of ticking: the pacer is asked once more, so a
    // sleep that ended early does not bring a tick early.
    if (wait > 0.0) {
      clock->Sleep(wait);
      continue;
    }
    ProcessCommands();
    if (!Tick()) break;
    if (peers->CarCount() == 0) clock->Sleep(0.005);
  }
  Say("Closing Dedicated Server...");
  WriteSettings();
  console.Stop();
  return failure ? 1 : 0;
}

// Runs on the main loop's thread before each tick. It takes the commands first, then a pending
// reload of the settings file, then the operator's chat.
void DedicatedServer::ProcessCommands() {
  // The commands held while an event loaded come first, in the order they were typed.
  ConsoleCommand commands[2 * CONSOLE_QUEUE];
  // The held commands are copied out and the count set to zero before the loop, because
  // holdWhileLoading fills the same array again while the loop runs. At most CONSOLE_QUEUE are
  // held and as many are taken anew, which is what the size of the local array allows for.
  int n = heldCount;
  for (int i = 0; i < heldCount; ++i) commands[i] = heldCommands[i];
  heldCount = 0;
  n += console.TakeCommands(commands + n, CONSOLE_QUEUE);
  // The re-login thread keeps the lobby flag; the session manager's copy is written here only.
  netComm.lobbyFlags[0] = lobbyLoggedIn ? 1 : 0;
  if (Sys_TakeReloadRequest()) reloadPending = true;
  // Between the start command and a loaded event, and while a session changes, a command that
  // acts on the running server would be dropped or would act on a half-made one: it waits.
  const auto holdWhileLoading = [this](const ConsoleCommand &c) {
    // The state is looked at for each command, not once for the batch. If "start" and "next event"
    // arrive together, the first sets DEDICATED_START and the second is therefore held until the
    // event has loaded.
    if (state != DEDICATED_START && state != DEDICATED_LOAD_NEXT && state != DEDICATED_RELOAD &&
        state != DEDICATED_NEXT_SESSION)
      return false;
    if (heldCount < CONSOLE_QUEUE)
      heldCommands[heldCount++] = c;
    else
      Say("too many commands waiting for the event to load; one is dropped");
    return true;
  };
  for (int i = 0; i < n; ++i) {
    const ConsoleCommand &c = commands[i];
    switch (c.kind) {
      case CONSOLE_NEXT_SESSION:
        if (holdWhileLoading(c)) break;
        // holdWhileLoading also returns false during setup, where there is no session to leave;
        // there the command is dropped without a word.
        if (state == DEDICATED_RUNNING) RequestNextSession();
        break;
      case CONSOLE_NEXT_EVENT:
        if (holdWhileLoading(c)) break;
        if (state == DEDICATED_RUNNING) RequestNextEvent();
        break;
      // Not held while an event loads: the slot is turned into a network node at once, and an
      // empty slot only gets a reply.
      case CONSOLE_BOOT: {
        NetPlayer player;
        uint32_t node = 0;
        if (peers->GetPlayerRecordBySlot(c.slot, player, &node))
          peers->Boot(node, BOOT_GENERIC);
        else
          Say("boot: no client in slot %d", c.slot);
        break;
      }
      // Starts a server that is still in setup. On a running one it applies the settings in
      // memory, without reading the file, and the rotation begins again at its first event.
      case CONSOLE_START:
        if (holdWhileLoading(c)) break;
        if (state == DEDICATED_SETUP)
          state = DEDICATED_START;
        else
          ApplySettings(false);
        break;
      // Only sets the flag, so several reload commands in one batch, or one together with a reload
      // signal, read the file once.
      case CONSOLE_RELOAD: reloadPending = true; break;
      case CONSOLE_ROOM_REOPENED:
        // The lobby has the room again: the event starts over so that its report is whole.
        if (state == DEDICATED_RUNNING || state == DEDICATED_NEXT_SESSION) {
          // DEDICATED_RELOAD makes LoadEvent go back to the event loaded last instead of taking
          // the one at the cursor.
          state = DEDICATED_RELOAD;
          nextEventEnabled = false;
        }
        break;
      case CONSOLE_STATUS: PrintStatusLine(); break;
      case CONSOLE_CLIENTS: PrintClients(); break;
      case CONSOLE_CHAT: PrintChat(); break;
      case CONSOLE_EVENTS: PrintEvents(); break;
      case CONSOLE_HELP:
        for (int k = 0; kConsoleHelp[k]; ++k) Say("help %s", kConsoleHelp[k]);
        break;
      default: break;
    }
  }
  // Read while an event loads or a session changes, the file would be read but applied to
  // nothing; the request waits for a state that takes it.
  if (reloadPending && (state == DEDICATED_SETUP || state == DEDICATED_RUNNING)) {
    // Cleared before the file is read, so a file that is refused is reported once and not tried
    // again on every pass.
    reloadPending = false;
    // The file is the options dialogs: reading it again and applying it is their "Start".
    TRACE(2, "Reading %s again", GetSettingsPath());
    if (!ReadSettings()) {
      // The server runs on as it was, and leaves the file as the operator wrote it.
      settingsRefused = true;
      char text[DEDICATED_PROBLEM_CHARS + 64];
      SafeFormat(text, sizeof text, "%s; the server runs on with its settings as they were", settingsProblem);
      Message(text);
    } else if (state == DEDICATED_SETUP) {
      // Before the start there is nothing running to apply the settings to, so a reload starts the
      // server.
      state = DEDICATED_START;
    } else if (state == DEDICATED_RUNNING) {
      ApplySettings(false);
    }
  }
  char chat[CONSOLE_SAY_CHARS + 2];
  if (console.TakeChat(chat, sizeof chat)) {
    SendChat(chat, -1);
    char line[CONSOLE_SAY_CHARS + 8];
    SafeFormat(line, sizeof line, "> %s", chat);
    // The trimming stops at two characters to keep the "> " prefix: "hi" followed by spaces
    // becomes "> hi", and a line of spaces alone becomes "> ".
    size_t k = strlen(line);
    while (k > 2 && line[k - 1] == ' ') line[--k] = 0;
    AddChatLine(line);
  }
}

// True only when a full tick would have nothing to do. UpdateAutoAdvance pauses the game on a tick
// without cars, so asking for game.paused makes sure that such a tick has run after the last car
// left, before the loop goes over to sleeping.
bool DedicatedServer::Unattended() {
  return state == DEDICATED_RUNNING && heldCount == 0 && !reloadPending && !vote.IsActive() && game.paused &&
         advance.lastCars == 0 && peers->CarCount() == 0 && netComm.NobodyConnected();
}

// Does one step of the state machine and returns false only in DEDICATED_STOPPING. The unattended
// flag shortens the running state alone: a load or session change asked for while the server slept
// is carried out in full.
bool DedicatedServer::Tick(bool unattended) {
  ++frameCounter;
  // A closed console stops the server only from setup or running; in the states between, the stop
  // waits until the load or session change is done. A stop signal below takes effect in any state.
  const int consoleState = console.GetState();
  if ((consoleState == CONSOLE_THREAD_CLOSE || consoleState == CONSOLE_THREAD_ENDED) &&
      (state == DEDICATED_SETUP || state == DEDICATED_RUNNING))
    state = DEDICATED_STOPPING;
  // SIGTERM and SIGINT are the operator's "Exit".
  if (Sys_StopRequested()) state = DEDICATED_STOPPING;
  // Comes before the switch so that "Loading..." is already shown when LoadEvent blocks the loop.
  UpdateStatus();
  switch (state) {
    case DEDICATED_START: StartServer(); break;
    case DEDICATED_LOAD_NEXT:
    case DEDICATED_RELOAD:
      if (LoadEvent(state == DEDICATED_RELOAD)) {
        options.inMenus = false;  // a session runs
        vote.kind = VOTE_NONE;
        state = DEDICATED_RUNNING;
      } else {
        // A stop asked for while the event loaded is no failure of the event.
        if (!failure && !Sys_StopRequested()) failure = "an event did not load";
        state = DEDICATED_STOPPING;
      }
      break;
    case DEDICATED_NEXT_SESSION:
      AdvanceSession();
      vote.kind = VOTE_NONE;
      // AdvanceSession sets DEDICATED_RELOAD when no session follows. Only an unchanged state goes
      // back to running; setting it without the test would lose that reload.
      if (state == DEDICATED_NEXT_SESSION) state = DEDICATED_RUNNING;
      break;
    case DEDICATED_RUNNING: {
      if (unattended) {
        // With nobody connected the simulation, the vote and the auto-advance are left out, and
        // only these two network jobs go on.
        netComm.PollBrowser();
        netComm.ReportJoinRefusals();
        break;
      }
      vote.Update(*this, clock->Now());
      game.Run();
      // Passed on before UpdateAutoAdvance can ask for the next session, so a report from the last
      // tick still goes out under the name of its own session.
      PassOnLiveReport();
      UpdateAutoAdvance(float(frameClocks.frameTime));
      break;
    }
    case DEDICATED_STOPPING:
      // Closes the re-login first, then leaves the room and logs out, so the logout is not
      // answered by a new log-in.
      LeaveLobby();
      if (game.phase != PHASE_SETUP && game.phase != PHASE_POST) game.Post();
      return false;
    default: break;
  }
  return true;
}

// Sets the next state first and overwrites it with DEDICATED_STOPPING on failure. The order
// matters: the log-in settles roomName, hosting gives the port, and only then can the lobby room
// be opened, since its values hold both.
void DedicatedServer::StartServer() {
  state = DEDICATED_LOAD_NEXT;
  FilterRotation();
  if (rotation.Count() == 0) {
    Message("No multiplayer event in the rotation; the server ends");
    failure = "the rotation holds no multiplayer event";
    state = DEDICATED_STOPPING;
    return;
  }
  playerFile.SetGameType(GAMETYPE_MULTIPLAYER);
  // A server that ran before goes on with the event it had loaded last.
  const int resume = RememberedEvent();
  cursor = resume;
  // The event at the cursor is the track the description names.
  trackDatabase.SelectByName(GetRotationEntry(cursor));
  trackDatabase.ApplyToPlayerFile(nullptr);
  playerFile.runPractice1.Set(settings.sessionPractice1 != 0);
  playerFile.runPractice2.Set(settings.sessionPractice2 != 0);
  playerFile.runQualify.Set(settings.sessionQualify1 != 0);
  playerFile.runQualify2.Set(settings.sessionQualify2 != 0);
  playerFile.runWarmup.Set(settings.sessionWarmup != 0);
  playerFile.skipFormationLap.Set(settings.skipFormation != 0);
  const int most = settings.dsfm ? 15 : 16;
  // One more than the players allowed, because the server's own node takes a place. A setting of
  // 40 without dsfm is held to 16 and gives 17; a setting of 1 is raised to 2 and gives 3.
  playerFile.maxMPPlayers.Set(DedicatedserverloopClamp(settings.maxPlayers, 2, most) + 1);
  SessionDesc desc;
  netComm.BuildSessionDesc(desc);
  char name[DEDICATED_RACE_NAME_CHARS + 1];
  SessionName(name, sizeof name);
  desc.SetText(DESC_GAME_NAME, 32, name);
  desc.SetFlag(DESC_FLAG_DEDICATED, true);
  if (Lobby() && Lobby()->IsSubscriptionServer()) desc.SetFlag(DESC_FLAG_SUBSCRIPTION, true);
  // The result is not needed here: without a lobby the session is hosted all the same, and
  // lobbyLoggedIn decides about the room below.
  LogInToLobby();
  const char *password = runPasswordGiven ? runPassword : settings.password;
  int port = 0;
  if (!netComm.HostSession(desc, password, &port)) {
    Message("Could not host the session; the server ends");
    failure = "the session could not be hosted";
    state = DEDICATED_STOPPING;
    return;
  }
  // Must be set before OpenLobbyRoom, which passes it to the lobby as the room's port.
  boundPort = port;
  Say("hosting \"%s\" on port %d", name, port);
  if (lobbyLoggedIn) {
    if (Lobby()->RoomExists(roomName)) {
      Message(dictionary.Translate(kLobbyRoomExists));
      // Removed before the logout, so that this wanted end of the connection does not start a
      // re-login. The server then runs on outside the lobby.
      Lobby()->SetConnectionClosedCallback(nullptr, nullptr);
      Lobby()->Logout();
      lobbyLoggedIn = false;
      netComm.lobbyFlags[0] = 0;
    } else {
      // The rotation was rebuilt from the selected events above.
      cursor = resume;
      // OpenLobbyRoom takes currentEvent if it is set and the first entry otherwise; without this
      // copy a resumed server would open its room with the wrong event.
      SafeCopy(currentEvent, GetRotationEntry(resume));
      OpenLobbyRoom();
    }
  }
  NetPlayer self;
  if (netComm.GetLocalPlayer(self)) {
    SafeCopy(self.name, "[Server]");
    netComm.SetLocalPlayer(self);
  }
  ApplySettings(true);
  // ApplySettings filters the rotation again and that puts the cursor at 0, so the resumed
  // position has to be set once more.
  cursor = resume;
}

// The name must match a track list entry exactly, including case, and the first match decides. An
// event without a race node, or whose node has no "NonMP" child, counts as multiplayer; a name not
// in the list does not.
bool DedicatedServer::IsMultiplayerEvent(const char *raceName) {
  for (int i = 0; i < trackList.GetCount(); ++i) {
    const TrackEntry *t = trackList.GetTrack(i);
    if (!t || strcmp(t->raceName, raceName)) continue;
    DataTreeNode *race = trackDatabase.GetRaceNode(t->raceName);
    return !race || !race->FindChild("NonMP");
  }
  return false;
}

// Rebuilds the rotation from the entries that pass, in their old order, and puts the cursor at 0.
// A caller that wants another position must set the cursor afterwards.
void DedicatedServer::FilterRotation() {
  StringList kept;
  for (int i = 0; i < rotation.Count(); ++i) {
    const char *entry = GetRotationEntry(i);
    if (IsMultiplayerEvent(entry))
      kept.AppendCopy(entry);
    else
      TRACE(1, "Event \"%s\" is not a multiplayer event", entry);
  }
  rotation.Clear();
  for (int i = 0; i < kept.Count(); ++i) rotation.AppendCopy(kept.StringAt(i)->Get());
  cursor = 0;
}

// Copies the settings into the player file, publishes a new session description and writes the
// settings back. Without a hosted session it returns after the filtering: nothing is applied and
// the state stays as it was.
void DedicatedServer::ApplySettings(bool atStart) {
  FilterRotation();
  SessionDesc desc;
  if (!netComm.GetHostSessionDesc(desc)) return;
  PlayerFile &p = playerFile;
  const int mp = GAMETYPE_MULTIPLAYER;
  const int speed = ConnectionUploadSpeed(settings.connectionType, settings.uploadSpeed);
  settings.uploadSpeed = speed;
  const int most = settings.dsfm ? 15 : 16;
  const int players = DedicatedserverloopClamp(settings.maxPlayers, 2, most);
  if (players != settings.maxPlayers) TRACE(1, "MaxPlayers %d is held to %d", settings.maxPlayers, players);
  settings.maxPlayers = players;
  // This limit is only traced. The player count is not lowered to it, unlike the hard range of 2
  // to 15 or 16 above.
  const int limit = PlayerLimit(speed, settings.dsfm != 0);
  if (players > limit)
    TRACE(1, "MaxPlayers %d is above %d, the limit for an upload speed of %d kbit/s", players, limit, speed);
  p.netConnectionType.Set(ConnectionClass(settings.connectionType, speed));
  p.throttleUpstreamOverride.Set(speed);
  p.throttling.Set(1);
  p.settingsType.Set(GAMETYPE_MULTIPLAYER);
  // A value outside 0 to 2 leaves the player file's rule as it was.
  if (settings.flagRules >= 0 && settings.flagRules <= 2) p.flagRules[mp].Set(settings.flagRules);
  p.fuelConsumptionMultiplier[mp].Set(1);
  p.tireWearMultiplier[mp].Set(settings.tireUsage);
  p.mechanicalFailures[mp].Set(settings.mechFailures);
  p.weather[mp].Set(settings.weather);
  // The rain amount counts only with weather 2; any other choice sets it to zero, whatever the
  // settings hold.
  p.rainIntensity.Set(settings.weather == 2 ? settings.rainAmount : 0.0f);
  p.SetDifficulty(settings.difficultyMode);
  // Pairs an aid number with its setting, in no order that matters. Number 6 is not in the table,
  // so its permission is left alone.
  const struct {
    int aid;
    int allowed;
  } aids[] = {{7, settings.allowSteerHelp},   {8, settings.allowBrakeHelp},    {1, settings.allowABS},
              {0, settings.allowTraction},    {2, settings.allowStability},    {5, settings.allowInvulnerable},
              {9, settings.allowSpinRecover}, {3, settings.allowAutoShift},    {4, settings.allowAutoClutch},
              {10, settings.allowAutoPit}};
  for (const auto &a : aids) p.SetAidAllowed(a.aid, a.allowed != 0);
  p.forceCockpitView.Set(settings.forceCockpit != 0);
  p.allowAIControl.Set(settings.allowAIControl != 0);
  p.maxMPPlayers.Set(players + 1);
  p.damageMultiplier.Set(settings.damageMultiplier);
  // The sense is turned round: duplicates not allowed means the check is on.
  p.uniqueVehicleCheck.Set(settings.allowDupVehicles == 0);
  p.collisionsEnabled.Set(settings.enableCollisions != 0);
  p.raceLaps[mp].Set(settings.raceLaps);
  p.raceLaps[GAMETYPE_CURRENT].Set(settings.raceLaps);
  p.startMode.Set(settings.raceStart);
  steward.liveReportPeriod = LiveReportPeriod(settings.liveReporting, settings.livePeriod);

  // Name and password flag are read before BuildSessionDesc fills the same description anew,
  // because both may be needed below.
  char oldName[32];
  desc.GetText(DESC_GAME_NAME, 32, oldName, sizeof oldName);
  const bool password = desc.TestFlag(DESC_FLAG_PASSWORD);
  netComm.BuildSessionDesc(desc);
  char name[DEDICATED_RACE_NAME_CHARS + 1];
  // An empty race name keeps the name the session already has, and "My Server" is used only when
  // that is empty too.
  SafeCopy(name, settings.raceName, DEDICATED_RACE_NAME_CHARS);
  if (!name[0]) SafeCopy(name, oldName[0] ? oldName : "My Server");
  desc.SetText(DESC_GAME_NAME, 32, name);
  desc.SetFlag(DESC_FLAG_DEDICATED, true);
  const char *pw = runPasswordGiven ? runPassword : settings.password;
  // At start the flag stays as the hosted session had it; later it follows the password now in
  // force.
  desc.SetFlag(DESC_FLAG_PASSWORD, atStart ? password : pw[0] != 0);
  netComm.SetPassword(pw);
  netComm.PublishSessionDesc(desc);
  steward.serverSessionName.Assign(name);
  // At start-up the first event loads next; later the new settings start with the rotation's
  // first event.
  if (!atStart) state = DEDICATED_LOAD_NEXT;
  WriteSettings();
}

// Values are clamped before they are narrowed: 70000 minutes would wrap to 4464 in 16 bits, but is
// sent as 65535. The race has at least one lap.
void DedicatedServer::FillSessionFields(SessionDesc &desc) const {
  SessionFields f;
  f.speedCompensation = float(playerFile.speedCompensation[GAMETYPE_CURRENT].value);
  const int minutes[5] = {settings.practice1Mins, settings.practice2Mins, settings.qualify1Mins,
                          settings.qualify2Mins, settings.warmupMins};
  for (int i = 0; i < 5; ++i) f.sessionMinutes[i] = uint16_t(DedicatedserverloopClamp(minutes[i], 0, 65535));
  f.raceMinutes = uint16_t(DedicatedserverloopClamp(settings.raceMins, 0, 65535));
  f.raceStart = uint8_t(settings.raceStart != 0 ? 1 : 0);
  f.startHour = uint8_t(DedicatedserverloopClamp(settings.startHour, 0, 23));
  WriteSessionFields(desc, f);
  desc.SetU16(DESC_RACE_LAPS, DedicatedserverloopClamp(settings.raceLaps, 1, 65535));
  desc.SetU8(DESC_COLLISIONS, settings.enableCollisions != 0);
}

// Loads the event at the cursor, or with last set the one loaded before. A false return makes Tick
// stop the server.
bool DedicatedServer::LoadEvent(bool last) {
  const int count = rotation.Count();
  if (count == 0) return false;
  // Before the first load lastLoaded is -1 and the cursor is used as it stands. The range check
  // after it catches a position left over from a longer rotation.
  if (last && lastLoaded >= 0) cursor = lastLoaded;
  if (cursor < 0 || cursor >= count) cursor = 0;
  const char *race = GetRotationEntry(cursor);
  trackDatabase.SelectByName(race);
  trackDatabase.ApplyToPlayerFile(nullptr);
  char raceName[132];
  SafeCopy(raceName, race);
  CINet *lobby = Lobby();
  const bool inLobby = lobbyLoggedIn && lobby;
  if (inLobby) {
    char venue[64];
    trackDatabase.GetVenueName(venue, sizeof venue);
    lobby->NextTrack(venue);
    relogin.SetVenue(venue);
    SafeCopy(currentEvent, raceName);
    // The server program tells the lobby its first session at once; the game tells it loading.
    lobby->NextSession(netComm.serverProgram ? SESSION_PRACTICE1 : -2);
  }
  lastLoaded = cursor;
  // Moved on before the load, while lastLoaded keeps this event for a reload. With three events
  // and the cursor at 2, lastLoaded becomes 2 and the cursor 0.
  cursor = (cursor + 1) % count;
  RememberEvent(lastLoaded);

  netComm.StartNextTrack();
  // A running event is closed by Post. Otherwise there is none to close, and the slots are emptied
  // by hand before the setup.
  if (game.phase == PHASE_RUN) {
    game.Post();
  } else {
    playerFile.settingsType.Set(GAMETYPE_MULTIPLAYER);
    for (int k = 0; k < FIELD_SLOT_COUNT; ++k) slots[k].SetControl(CONTROL_NONE);
    dynMan.usedCount = 0;
    dynMan.SortSlots();
  }
  UpdateStatus();
  char name[DEDICATED_RACE_NAME_CHARS + 1];
  SessionName(name, sizeof name);
  steward.serverSessionName.Assign(name);
  if (game.Setup() != 0) return false;
  if (game.Init() != 0) return false;
  ClearNameLists();
  game.SetSessionKind(SESSION_PRACTICE1);
  // lobbyLoggedIn is asked again because the re-login thread can change it while the event loads.
  if (inLobby && netComm.serverProgram && lobbyLoggedIn) lobby->NextSession(SESSION_PRACTICE1);
  if (game.Restart(1, false) != 0) return false;
  NetPlayer self;
  if (netComm.GetLocalPlayer(self) && strcmp(self.name, "[Server]")) {
    SafeCopy(self.name, "[Server]");
    netComm.SetLocalPlayer(self);
  }
  // Starting the clock and the frame count afresh keeps the load time out of the frame rate and
  // the uptime.
  statusTimer = clock->Now();
  frameCounter = 0;
  sessionOverShown = false;
  advance.idle = 0.0f;
  advance.lastCars = 0;
  Say("event loaded \"%s\"", raceName);
  return true;
}

// Ends the current session and starts the next enabled one. The results are written first, while
// the game still holds the old session's kind and standings.
void DedicatedServer::AdvanceSession() {
  const int from = game.sessionKind;
  const bool race = from == SESSION_RACE;
  for (int s = 0; s < FIELD_SLOT_COUNT; ++s) steward.WriteSlotResults(s, false, race);
  steward.WriteResultsEnd();
  const PlayerFile &p = playerFile;
  // Indexed by session kind: entry 0 is never enabled, 1 to 5 come from the player file and 6, the
  // race, from the settings.
  const bool enabled[7] = {false,
                           p.runPractice1.value != 0,
                           p.runPractice2.value != 0,
                           p.runQualify.value != 0,
                           p.runQualify2.value != 0,
                           p.runWarmup.value != 0,
                           settings.sessionRace != 0};
  const int next = NextSessionKind(from, enabled);
  if (next == DEDICATED_PAST_LAST_SESSION) {
    // No session follows: the event starts over.
    state = DEDICATED_RELOAD;
    return;
  }
  netComm.StartSession(next);
  options.restartPending = false;
  options.requestedSession = -2;
  game.SetSessionKind(next);
  game.Restart(RestartModeFor(from, next), false);
  sessionOverShown = false;
  advance.idle = 0.0f;
}

bool DedicatedServer::IsSessionOver() {
  SessionOverInput in;
  in.kind = game.sessionKind;
  in.sessionTime = steward.GetSessionTime();
  in.endTime = steward.phaseEnd;
  in.cars = peers->CarCount();
  in.allFinished = steward.AllVehiclesFinished();
  // Without a session object this is false, not an error.
  in.acceptingJoins = netComm.session && netComm.session->trackOpen;
  return IsSessionOver(in);
}

// Pauses the game while there are no cars and calls SetPaused only on a change. The end of a
// session is announced once; LoadEvent and AdvanceSession clear the flag for the next.
void DedicatedServer::UpdateAutoAdvance(float dt) {
  const int cars = peers->CarCount();
  const bool pause = cars == 0;
  if (pause != game.paused) game.SetPaused(pause);
  const bool over = IsSessionOver();
  if (over && cars > 0 && !sessionOverShown) {
    sessionOverShown = true;
    char text[64];
    SessionText(game.sessionKind, -1, text, sizeof text);
    // Cuts the phase off: a text of the form "A - B" is announced as "A".
    if (char *dash = strstr(text, " - ")) *dash = 0;
    Say("session over \"%s\"", text);
  }
  // A negative result means stay. Any other is the new state, which the next Tick carries out.
  const int next = AutoAdvanceStep(advance, over, cars, game.sessionKind, dt);
  if (next >= 0) state = next;
}

// ---- Status ----

void DedicatedServer::UpdateStatus() {
  // Built from empty on each refresh, so a text not set below is blank and not left from before.
  // The early returns leave the old status in place.
  StatusTexts t;
  t.Clear();
  const double now = clock->Now();
  switch (state) {
    case DEDICATED_START:
      SafeCopy(t.text[STATUS_GAME_NAME], dictionary.Translate("Starting server..."));
      break;
    case DEDICATED_LOAD_NEXT:
    case DEDICATED_RELOAD:
      SafeCopy(t.text[STATUS_GAME_NAME], dictionary.Translate("Loading..."));
      trackDatabase.GetTrackName(t.text[STATUS_TRACK], sizeof t.text[0]);
      trackDatabase.GetEventName(t.text[STATUS_EVENT], sizeof t.text[0]);
      break;
    case DEDICATED_NEXT_SESSION:
    case DEDICATED_RUNNING: {
      const double elapsed = now - statusTimer;
      if (elapsed < kStatusPeriod) return;
      SessionDesc desc;
      const bool described = netComm.GetHostSessionDesc(desc);
      if (described) desc.GetText(DESC_GAME_NAME, 32, t.text[STATUS_GAME_NAME], sizeof t.text[0]);
      SafeFormat(t.text[STATUS_VERSION], sizeof t.text[0], "%.3f", 1.0);
      const int speed = ConnectionUploadSpeed(settings.connectionType, settings.uploadSpeed);
      SafeFormat(t.text[STATUS_CONNECTION], sizeof t.text[0], "%s (%d kbps)",
                 dictionary.Translate(ConnectionClassName(speed)), speed);
      // Ticks since the last refresh over the time since then: 100 ticks in 1.25 seconds show as
      // "80 fps".
      if (peers->CarCount() > 0 && elapsed > 0.0)
        SafeFormat(t.text[STATUS_FRAME_RATE], sizeof t.text[0], "%d fps", int(frameCounter / elapsed));
      else
        SafeCopy(t.text[STATUS_FRAME_RATE], "N/A");
      // The server's own node is no player and holds no place.
      const int places = described ? desc.U8(DESC_MAX_PLAYERS) : 0;
      SafeFormat(t.text[STATUS_PLAYERS], sizeof t.text[0], "%d / %d", netComm.GetPlayerCount() - 1, places);
      trackDatabase.GetTrackName(t.text[STATUS_TRACK], sizeof t.text[0]);
      trackDatabase.GetEventName(t.text[STATUS_EVENT], sizeof t.text[0]);
      SessionText(game.sessionKind, game.sessionPhase, t.text[STATUS_SESSION], sizeof t.text[0]);
      if (const char *level = playerFile.GetDifficultyText(-1, 0))
        SafeCopy(t.text[STATUS_DIFFICULTY], dictionary.Translate(level));
      uptime += float(elapsed);
      UptimeText(uptime, t.text[STATUS_UPTIME], sizeof t.text[0]);
      VoteText(vote.IsActive(), vote.kind, vote.yes, vote.no, vote.needed, t.text[STATUS_VOTE], sizeof t.text[0]);
      // Called only here, so the lines for clients that come and go appear with the status
      // refresh, not at the moment it happens.
      UpdateClientRows();
      statusTimer = now;
      frameCounter = 0;
      break;
    }
    default: return;
  }
  status = t;
  if (!statusPrinted || !status.SameBut(printed) || now - lastStatusLine >= kStatusLinePeriod) PrintStatusLine();
}

float DedicatedServer::LiveReportPeriod(int liveReporting, const char *livePeriod) {
  if (!liveReporting) return 0.0f;
  char *end = nullptr;
  const double v = livePeriod ? strtod(livePeriod, &end) : 0.0;
  // The whole text must be a number: "30" passes, while "30s" leaves a rest and "" has no digits.
  // Both give 0, which stands for no live reports.
  const bool number = livePeriod && end != livePeriod && *end == 0;
  // Below a second the reports would come every frame; past a day they would never come.
  if (!number || !std::isfinite(v) || v < 1.0 || v > 86400.0) {
    TRACE(1, "LivePeriod \"%s\" is no number of seconds from 1 to 86400: no live reports", livePeriod ? livePeriod : "");
    return 0.0f;
  }
  return float(v);
}

// A changed count marks a new report. If several were made since the last look, only the latest
// text is passed on.
void DedicatedServer::PassOnLiveReport() {
  if (steward.liveReportCount == liveReportsSeen) return;
  liveReportsSeen = steward.liveReportCount;
  char session[64];
  SessionText(game.sessionKind, game.sessionPhase, session, sizeof session);
  char line[320];
  SafeFormat(line, sizeof line, "\"%s\" %s", session, steward.liveReportText);
  Say("live report %s", line);
  if (lobbyLoggedIn) Lobby()->ReportLive(line);
}

// Shows the status as last refreshed and keeps a copy to compare the next one with. A line the
// operator asks for also restarts the wait of kStatusLinePeriod.
void DedicatedServer::PrintStatusLine() {
  char line[STATUS_TEXTS * 100];
  status.FormatLine(line, sizeof line);
  Say("%s", line);
  printed = status;
  statusPrinted = true;
  lastStatusLine = clock->Now();
}

void DedicatedServer::UpdateClientRows() {
  for (int k = 0; k < DEDICATED_CLIENT_ROWS; ++k) {
    char text[64] = "";
    if (peers->SlotInUse(k)) {
      // A name from another machine: nothing in it may act on the terminal.
      char name[40];
      SafeCopy(name, peers->DriverName(k));
      // The cast keeps bytes from 0x80 up, as in accented letters, from counting as negative where
      // char is signed; they would be blanked as control characters.
      for (char *c = name; *c; ++c)
        if ((unsigned char)*c < 0x20 || *c == 0x7F) *c = ' ';
      SafeFormat(text, sizeof text, "%s (id: %d)", name, k);
    }
    // The stored row is what was last announced. When another driver takes a slot between two
    // refreshes, the old text goes out with a minus and then the new one with a plus.
    if (!strcmp(text, clientTexts[k])) continue;
    if (clientTexts[k][0]) Say("client -%s", clientTexts[k]);
    SafeCopy(clientTexts[k], text);
    if (text[0]) Say("client +%s", text);
  }
}

// Lists the stored rows, so it agrees with the plus and minus lines already sent, even if a slot
// has changed since.
void DedicatedServer::PrintClients() {
  int n = 0;
  for (int k = 0; k < DEDICATED_CLIENT_ROWS; ++k)
    if (clientTexts[k][0]) Say("clients %s", clientTexts[k]), ++n;
  if (n == 0) Say("clients none");
}

void DedicatedServer::PrintChat() {
  for (int i = 0; i < chatCount; ++i) Say("history %s", GetChatLine(i));
  if (chatCount == 0) Say("history none");
}

// Events are numbered from 1 for the operator, while lastLoaded counts from 0: a lastLoaded of 2
// marks event 3.
void DedicatedServer::PrintEvents() {
  for (int i = 0; i < rotation.Count(); ++i)
    Say("event %d \"%s\"%s", i + 1, GetRotationEntry(i), i == lastLoaded ? " loaded" : "");
  if (rotation.Count() == 0) Say("event none");
}

}  // namespace ktrn

#include "gui/options.h"

#include "multiplayer/replay.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/season.h"
#include "gamesetup/stateman.h"
#include "multiplayer/dedicatedserver.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "records/sessiondesc.h"
#include "platform/sys_cpu.h"
#include "platform/sys_public.h"
#include "platform/sys_window.h"
#include "shell/config.h"
#include "presentation/specialfx.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "race/vehiclescoring.h"
#include "shell/autolaunch.h"
#include "shell/game.h"
#include "shell/sessionrole.h"
#include "shell/trace.h"
#include "sound/pitsounds.h"
#include "screens/appguimanager.h"
#include "gui/tvoverlayman.h"
#include "input/hwinput.h"
#include "input/inputscript.h"
#include "shell/osman.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

const int kScanEscape = 0x01;

// A time the session can reach: finite, not the "not set" mark, not before the start.
bool UsableTime(double t) { return std::isfinite(t) && t >= 0.0 && t < (double)FLT_MAX; }

// The session's nominal length, of which three times and twenty minutes more end it whatever
// happens. Where the session names no usable length, an hour stands in, as for a test day,
// which otherwise never ends.
double NominalLength(const HeadlessEndInput &in, double lapTime) {
  double n = 3600.0;
  if (in.sessionKind == SESSION_RACE) {
    if (in.raceLaps > 0 && in.raceLaps != INT_MAX)
      n = in.raceLaps * lapTime;
    else if (UsableTime(in.raceLength) && in.raceLength > 0.0)
      n = in.raceLength;
  } else if (in.sessionKind >= SESSION_PRACTICE1 && in.sessionKind <= SESSION_WARMUP) {
    if (UsableTime(in.phaseEnd) && in.phaseEnd > 0.0) n = in.phaseEnd;
  }
  return n;
}

HeadlessEndVerdict Verdict(int reason, int level, const char *format, double time) {
  HeadlessEndVerdict v;
  v.state = reason == HEADLESS_RUNNING ? FRONTEND_CONTINUE : FRONTEND_END;
  v.reason = reason;
  v.level = level;
  v.message[0] = 0;
  if (format) SafeFormat(v.message, sizeof v.message, format, time);
  return v;
}

}  // namespace

HeadlessEndVerdict JudgeHeadlessEnd(const HeadlessEndInput &in) {
  const double now = in.sessionTime;
  if (in.localPlayer || in.dedicatedServer || !std::isfinite(now)) return Verdict(HEADLESS_RUNNING, 0, nullptr, 0.0);
  const double lapTime = in.lapTime > 0.0 && std::isfinite(in.lapTime) ? in.lapTime : 120.0;
  const bool race = in.sessionKind == SESSION_RACE;

  // 1. Over as a dedicated server judges it; a headless session has its cars and takes no joins.
  SessionOverInput over;
  over.kind = in.sessionKind;
  over.sessionTime = now;
  over.endTime = UsableTime(in.phaseEnd) ? in.phaseEnd : (double)FLT_MAX;
  over.cars = 1;
  over.allFinished = in.allFinished;
  over.acceptingJoins = true;
  if (DedicatedServer::IsSessionOver(over))
    return Verdict(HEADLESS_OVER, 2,
                   race ? "Headless session over: all cars finished at %.1f s"
                        : "Headless session over: session time over at %.1f s",
                   now);

  // 2. Cars that never finish (stopped, stuck) do not hold a finished race open.
  if (race && in.sessionPhase == SPHASE_OVER && UsableTime(in.phaseStart) &&
      now - in.phaseStart >= 2.0 * lapTime + 60.0)
    return Verdict(HEADLESS_AFTER_FINISH, 1, "Headless session over: time limit after the finish at %.1f s", now);

  // 3. Whatever happens, the session ends.
  if (now > 3.0 * NominalLength(in, lapTime) + 1200.0)
    return Verdict(HEADLESS_TIME_LIMIT, 1, "Headless session over: session time limit at %.1f s", now);
  return Verdict(HEADLESS_RUNNING, 0, nullptr, 0.0);
}

Options::Options()
    : frontEndMode(0),
      menuFrameCount(0),
      autoLaunchPending(false),
      setupCount(0),
      inMenus(false),
      returnRequest(0),
      restartPending(false),
      endPending(false),
      endRequest(END_REQUEST_NONE),
      quitPending(false),
      trackChangePending(false),
      returnTimerRunning(false),
      returnTimer(10.0f),
      headlessPhase(-1),
      headlessPhaseStart(0.0),
      requestedSession(-2),
      dedicatedRan(false),
      classificationWait(false) {
  hostChat.Clear();
  clientChat.Clear();
}

void ChatList::Add(const char *text) {
  if (count == CHAT_LIST_LINES) {
    first = (first + 1) % CHAT_LIST_LINES;
    --count;
  }
  SafeCopy(lines[(first + count) % CHAT_LIST_LINES], text ? text : "");
  ++count;
}

const char *ChatList::Line(int index) const {
  return index >= 0 && index < count ? lines[(first + index) % CHAT_LIST_LINES] : nullptr;
}

void Options::ParseCommandLine(const char *commandLine) {
  // Every run of the program's phases starts at the front end's first state, also a second
  // run in the same process (the benchmarks make several).
  *this = Options();
  if (commandLine && strstr(commandLine, "skipoptions")) frontEndMode = 2;
  // "slowmenu=S": every front-end frame of the menus takes S seconds more (at most 2), as on a
  // machine too busy to keep up; what the player does meanwhile must still count.
  const char *at = commandLine ? strstr(commandLine, "slowmenu=") : nullptr;
  if (at) {
    double seconds = 0.0;
    char extra;
    const int n = sscanf(at, "slowmenu=%lf%c", &seconds, &extra);
    const bool numberOnly = n == 1 || (n == 2 && (extra == ' ' || extra == '\t'));
    if (numberOnly && seconds > 0.0 && seconds <= 2.0) {
      slowMenuSeconds = seconds;
      TRACE(2, "Every menu frame takes %g s more", seconds);
    } else {
      TRACE(1, "slowmenu= refused: the delay must be a number of seconds above 0 and at most 2");
    }
  }
}

int Options::Setup() {
  TRACE(2, "Entered Options::Setup()");
  // A dedicated node has no front-end frame: its first Setup runs the server's loop, which
  // sets up every session itself (its own Setup calls go on), and the program ends after it.
  // The loop runs even when a stop came during the start-up, so that the server closes as it
  // always does.
  if (sessionRole.IsDedicatedServer() && !dedicatedRan) {
    dedicatedRan = true;
    return netComm.RunDedicatedServer() ? 1 : 0;
  }
  if (Sys_StopRequested()) return 1;
  if (sessionRole.IsDedicatedServer()) return 0;
  if (trackChangePending) {
    // A joined client's field is the host's: the session brings it to the next track and no
    // opponents are drawn here. The host draws its computer cars anew, since the cars of the
    // last track were released when it was left.
    if (!sessionRole.IsHost()) dynMan.slotsPrepared = 1;
    // Skip mode shows no monitor page: the next track is driven at once.
    if (frontEndMode == 2) SetInMenus(false);
    return 0;
  }
  if (frontEndMode == 2 && setupCount++ == 0) return StartFromCommandLine();
  if (frontEndMode == 2) return 1;
  autoLaunch->Reset();
  return RunFrontEnd();
}

int Options::RunOneFrontEndFrame() {
  const bool quit = quitPending || Sys_StopRequested() || FrontEndCloseRequested();
  const int count = menuFrameCount++;
  if (!links.runFrame) return FRONTEND_OUTCOME_QUIT;  // no pages: nothing could go on
  std::lock_guard<std::mutex> hold(netComm.callbackMutex);
  return links.runFrame(count, quit);
}

// The menus: one front-end frame a pass until a session starts (0) or the program ends (1).
int Options::RunFrontEnd() {
  // In a window the menus may rest on a page that stands still (a run on a fixed frame step
  // draws every frame it makes; a script's input comes with the frames, not as the window's
  // events, so a run on one never waits for them).
  menusMayRest = frameClocks.frameStep <= 0.0 && osMan.mainWindow != nullptr && !hwInput.script;
  int result = 0;
  for (;;) {
    const uint64_t frameStart = Sys_CounterNow();
    vidMan.BeginScene();
    hwInput.Update();
    const int outcome = RunOneFrontEndFrame();
    if (slowMenuSeconds > 0.0) Sys_SleepSeconds(slowMenuSeconds);
    AdvanceFrontEndClock();
    autoLaunch->Update();
    if (autoLaunchPending) {
      autoLaunchPending = false;
      break;
    }
    if (outcome == FRONTEND_OUTCOME_QUIT) {
      TRACE(2, "The front end ends after %d frames", menuFrameCount);
      result = 1;
      break;
    }
    if (outcome == FRONTEND_OUTCOME_START) {
      ShowMonitorPage();
      break;
    }
    vidMan.EndScene();
    PaceMenuFrame(frameStart);
    // What came while the frame ran or the menus waited is taken now, for the next frame.
    osMan.PumpMessages();
  }
  menusMayRest = false;
  return result;
}

static double MenuFramePeriod(int refreshHz) { return 1.0 / (refreshHz > 0 ? refreshHz : 60); }

void Options::PaceMenuFrame(uint64_t start) {
  if (frameClocks.frameStep > 0.0 || !osMan.mainWindow) return;
  uint64_t perSecond = 0;
  if (!Sys_CounterFrequency(&perSecond) || perSecond == 0) return;
  // A page that stands still was not drawn: nothing is done until the player does something
  // or the page is due to change (a tooltip). The music's next track and the attract mode's
  // clock need a frame now and then.
  GuiManager *gui = links.gui ? links.gui() : nullptr;
  if (gui && gui->rested) {
    double wait = gui->StillFor();
    const double most = autoLaunch->mode != AUTOLAUNCH_OFF ? 0.5 : 1.0;
    if (!(wait < most)) wait = most;
    if (!resting) {
      resting = true;
      TRACE(4, "The menus rest until input comes");
    }
    Sys_WaitEvent(wait);
    return;
  }
  resting = false;
  // The display's own rate; a window shows at the desktop's.
  int refresh = vidMan.modeRefresh;
  SysDisplayMode desktop;
  if ((config.windowedMode || refresh <= 0) && Sys_DesktopMode(0, &desktop)) refresh = desktop.refresh;
  double period = MenuFramePeriod(refresh);
  // A page that moves by itself but that nobody touches is drawn four times a second (a caret
  // still blinks, a list from the network still fills), and the next touch ends its sleep and
  // brings the full rate back at once.
  const HWMouse &m = hwInput.mouse;
  const bool touched = hwInput.keyboard.eventCount > 0 || m.leftButton || m.middleButton || m.rightButton ||
                       m.clickCount > 0 || m.x != pacedMouseX || m.y != pacedMouseY;
  pacedMouseX = m.x;
  pacedMouseY = m.y;
  uint64_t now = Sys_CounterNow();
  if (touched || lastMenuInput == 0) lastMenuInput = now;
  const bool still = double(now - lastMenuInput) / double(perSecond) > 2.0;
  if (still && period < 0.25) period = 0.25;
  for (;;) {
    const double left = period - double(now - start) / double(perSecond);
    if (left <= 0.0) return;
    if (still) {
      if (Sys_WaitEvent(left)) return;
    } else {
      Sys_SleepSeconds(left);
    }
    now = Sys_CounterNow();
  }
}

bool Options::FrontEndCloseRequested() const {
  // A scripted run ends once its script has said "end": the window asks to close.
  const InputScript *script = hwInput.script;
  return script && script->HasEnd() && script->ended;
}

void Options::AdvanceFrontEndClock() {
  if (frameClocks.frameStep > 0.0) {
    frameClocks.frameTime = frameClocks.gameFrameTime = frameClocks.frameStep;
    frameClocks.realClock += frameClocks.frameStep;
    frameClocks.gameClock += frameClocks.frameStep;
  } else {
    vidMan.UpdateFrameTime();
  }
}

// What the first front-end frame does for "+host" and "+connect": without pages, hosting
// starts at once and joining polls until it is decided.
int Options::StartFromCommandLine() {
  if (netComm.IsAutoHost()) {
    if (!netComm.AutoHost()) return 1;
    SessionDesc desc;
    netComm.BuildSessionDesc(desc);
    char name[NETWORK_NAME_CHARS + 1];
    if (const char *given = netComm.GetCommandLineGameName())
      SafeCopy(name, given);
    else
      playerFile.GetPlayerName(name, sizeof name);
    desc.SetText(DESC_GAME_NAME, 32, name);
    int port = 0;
    if (!netComm.HostSession(desc, netComm.GetServerPassword(), &port)) {
      TRACE(1, "Could not host session \"%s\"", name);
      return game.FailStart("the session asked for (+host) could not be hosted");
    }
    TRACE(2, "Hosting session \"%s\" on port %d", name, port);
    return 0;
  }
  if (netComm.IsAutoJoin()) {
    if (netComm.AutoJoin() == 1) return 0;
    // A join that failed is a session that could not start; a stop request is the user's end.
    if (const char *why = netComm.GetAutoJoinFailure()) return game.FailStart(why);
    return 1;
  }
  return 0;
}

int NextSessionKind(int current) {
  if (current < SESSION_PRACTICE1 || current > SESSION_RACE) return -1;
  return current == SESSION_RACE ? SESSION_RACE : current + 1;
}

bool Options::StartSession(int n) {
  if (game.phase != PHASE_RUN || n < -1) return false;
  const int current = game.sessionKind;
  if (n == -1) n = NextSessionKind(current);
  if (n < 0) return false;
  // After a network race every car's owner is told that the session changed under it.
  if (current == SESSION_RACE && sessionRole.IsHost()) game.SetAllSessionChangeFlags();
  if (n > SESSION_RACE) return false;
  // The session left behind counts in the career now: the restart below clears its scoring.
  playerFile.career.UpdateAfterSession();
  // A championship weekend moves on with its season, unless a saved session is to come back.
  if (playerFile.settingsType.value == GAMETYPE_CHAMPIONSHIP && !stateMan.pendingRestore) {
    if (Season *season = playerFile.career.seasons.Rewind()) {
      if (current == SESSION_RACE)
        SelectChampionshipTrack();
      else
        season->AdvanceSession();
    }
  }
  // The kind changes as the session restarts (PollState), not in the middle of this frame.
  requestedSession = n;
  RequestRestart();
  return true;
}

bool Options::ShowWaitMessage(const char *text, int milliseconds) {
  // Drawn by the menu pages: only where they are (the front end, or the monitor pages over a
  // session), and only when a GUI exists to draw it.
  const bool pagesShown = game.phase == PHASE_SETUP || game.phase == PHASE_POST || inMenus;
  if (!pagesShown || !links.gui || !links.gui() || !links.timedMessage) return false;
  links.timedMessage(text ? text : "", float(milliseconds) / 1000.0f);
  return true;
}

void Options::AddChatLine(const char *text) {
  if (!text) return;
  (sessionRole.IsHost() ? hostChat : clientChat).Add(text);
  TRACE(2, "Chat: %s", text);
  AddChatListLine(text);
}

HeadlessEndInput Options::GatherHeadlessInput() {
  HeadlessEndInput in;
  in.sessionKind = game.sessionKind;
  in.sessionPhase = game.sessionPhase;
  in.sessionTime = steward.GetSessionTime();
  if (game.sessionPhase != headlessPhase) {
    headlessPhase = game.sessionPhase;
    headlessPhaseStart = in.sessionTime;
  }
  // The steward keeps the race's start in its phase start after the flag (the finish times
  // count from it), so the race's end is where this manager saw the phase change; every other
  // phase starts where the steward says.
  const bool raceOver = game.sessionKind == SESSION_RACE && game.sessionPhase == SPHASE_OVER;
  in.phaseStart = raceOver ? headlessPhaseStart : (double)steward.phaseStart;
  in.phaseEnd = steward.phaseEnd;
  in.raceLength = steward.raceLength;
  in.lapTime = aiDatabase.estimatedLapTime;
  in.raceLaps = steward.GetRaceLaps();
  in.allFinished = steward.AllVehiclesFinished();
  // A viewed replay is watched like a session with a player: it runs until it is ended.
  in.localPlayer = dynMan.hasLocalPlayer != 0 || game.replayMode == REPLAY_VIEWING;
  in.dedicatedServer = sessionRole.IsDedicatedServer();
  return in;
}

int Options::PollState() {
  // 0. A stop request (SIGINT, SIGTERM) ends the session as the menus would.
  if (Sys_StopRequested()) {
    TRACE(1, "Stop requested: the session ends");
    return FRONTEND_END;
  }
  // 1. Requests of the session: the live results of every car first, then restart or end.
  if (restartPending || endPending) {
    const bool race = game.sessionKind == SESSION_RACE;
    // To the live file: the final file gets every car from the steward's Post, and a second
    // section per car there would make the file unreadable.
    for (int s = 0; s < FIELD_SLOT_COUNT; ++s) steward.WriteSlotResults(s, true, race);
    if (restartPending) {
      restartPending = false;
      const int used = dynMan.usedCount < FIELD_SLOT_COUNT ? dynMan.usedCount : FIELD_SLOT_COUNT;
      for (int i = 0; i < used; ++i) {
        Slot *car = dynMan.order[i];
        if (!car) continue;
        if (race) car->scoring.RestoreGridPosition();
        const bool timeTrial = playerFile.settingsType.value == GAMETYPE_TIMETRIAL;
        if (!timeTrial || car == dynMan.playerSlot) car->scoring.ResetBestTimes();
      }
      if (dynMan.hasLocalPlayer && dynMan.playerSlot && dynMan.playerSlot->GetControl() == CONTROL_AI)
        dynMan.playerSlot->SetControl(CONTROL_PLAYER);
      // The session StartSession asked for is the one the restart runs: -1 the next one.
      if (requestedSession != -2) {
        const int next = requestedSession == -1 ? game.sessionKind + 1 : requestedSession;
        requestedSession = -2;
        if (next >= SESSION_TESTDAY && next <= SESSION_RACE && next != game.sessionKind) game.SetSessionKind(next);
      }
      return FRONTEND_RESTART;
    }
    endPending = false;
    return FRONTEND_END;
  }
  // 2. A network session moving on to its next track.
  if (trackChangePending) {
    endPending = false;
    return FRONTEND_END;
  }
  // 3. Over the monitor pages a front-end frame runs. "skipoptions" shows no page: its frame
  // answers "leave the session", so the program ends after it.
  autoLaunch->Update();
  if (inMenus) {
    const int frame = frontEndMode == 2 ? FRONTEND_OUTCOME_LEAVE : RunOneFrontEndFrame();
    // The host of a network race under way does not leave it alone: its end waits for race
    // control, which ends it on every node at once.
    if (frame == FRONTEND_OUTCOME_LEAVE && HostsNetworkRaceUnderWay()) {
      if (endRequest == END_REQUEST_NONE) {
        endRequest = END_REQUEST_PENDING;
        TRACE(2, "End of the network race requested");
      }
    } else if (frame == FRONTEND_OUTCOME_LEAVE && frontEndMode == 2 && AwaitsNetworkClassification()) {
      // The program's own leave (no player chose it) waits until every car is classified, so
      // that its results file says what the host's says. A player who leaves leaves at once.
      if (!classificationWait) {
        classificationWait = true;
        TRACE(1, "Leaving the race once every car is classified (its host finishes them)");
      }
    } else if (frame == FRONTEND_OUTCOME_QUIT || frame == FRONTEND_OUTCOME_LEAVE) {
      return FRONTEND_END;
    }
    if (frame == FRONTEND_OUTCOME_NEXT) return FRONTEND_RESTART;
    if (frame == FRONTEND_OUTCOME_DRIVE) EnterRace();
  }
  // 4. The automatic return counts game time.
  if (returnTimerRunning) {
    returnTimer -= (float)frameClocks.gameFrameTime;
    if (returnTimer <= 0.0f) {
      returnTimerRunning = false;
      returnTimer = 0.0f;
      returnRequest = 1;
    }
  }
  // 5. Back to the monitor pages (acted on one frame after it was asked for when 2).
  if (returnRequest == 1) {
    ReturnToMonitor();
    returnRequest = 0;
  } else if (returnRequest == 2) {
    returnRequest = 1;
  }
  // 6. Escape while driving: the attract mode's race ends at once; otherwise the monitor pages
  // come back in the next frame. Single-player Escape is the pause menu's (the keyboard's word
  // 1 shares no bit with the mask 2).
  if (!inMenus) {
    const uint32_t mask = playerFile.settingsType.value == GAMETYPE_MULTIPLAYER ? 3u : 2u;
    if (hwInput.keyboard.WasKeyPressed(kScanEscape, mask)) {
      if (autoLaunch->IsLaunched()) {
        game.phase = PHASE_POST;
        autoLaunch->Stop();
      } else {
        returnRequest = 1;
      }
    }
  }
  // 7.
  CheckAutoReturn();

  // "frames=N": the session ends once N frames have run.
  if (vidMan.endFrame > 0 && vidMan.DrawWordsApply() && frameClocks.frameCount >= vidMan.endFrame) {
    TRACE(2, "Session over after %d frames", frameClocks.frameCount);
    return FRONTEND_END;
  }
  // Without menus and without a player nobody would ever leave the session.
  if (frontEndMode == 2) {
    const HeadlessEndVerdict v = JudgeHeadlessEnd(GatherHeadlessInput());
    if (v.reason != HEADLESS_RUNNING) {
      TRACE(v.level, "%s", v.message);
      return FRONTEND_END;
    }
  }
  // 8. The phase as the steps above (or anyone this frame) left it.
  return game.phase == PHASE_RUN ? FRONTEND_CONTINUE : game.phase;
}

void Options::CheckAutoReturn() {
  Slot *player = dynMan.hasLocalPlayer ? dynMan.playerSlot : nullptr;
  if (!player) return;
  const int status = player->scoring.finishStatus;
  const bool disqualified = status == FINISH_DISQUALIFIED;
  if (playerFile.keepDrivingAfterFinish.value && !(disqualified && sessionRole.IsMultiplayer())) return;
  if (inMenus) return;
  // A TV overlay (the post-race message) is watched to its end, unless the player was thrown out.
  if (tvOverlayMan.currentOverlay >= 0 && !disqualified) return;
  if (status == FINISH_FINISHED || disqualified) ScheduleReturn();
}

void Options::ScheduleReturn() {
  if (autoLaunch->IsLaunched()) {
    game.phase = PHASE_POST;
    autoLaunch->Stop();
    return;
  }
  Slot *player = dynMan.hasLocalPlayer ? dynMan.playerSlot : nullptr;
  const bool disqualified = player && player->scoring.finishStatus == FINISH_DISQUALIFIED;
  if (playerFile.keepDrivingAfterFinish.value && !(disqualified && sessionRole.IsMultiplayer())) return;
  // A disqualified network player is not sent back while the car stands in its pit.
  if (disqualified && sessionRole.IsMultiplayer() && player->vehicle.pitAction.IsInPitBox()) return;
  if (!returnTimerRunning) {
    returnTimerRunning = true;
    returnTimer = 10.0f;
  }
}

namespace {
bool ReadHostDescFromSession(SessionDesc &out) { return netComm.GetHostSessionDesc(out); }
}  // namespace

void Options::UpdateAIPlayer() {
  if (!aiPlayer || game.replayMode == REPLAY_VIEWING) return;
  Slot *car = dynMan.hasLocalPlayer ? dynMan.playerSlot : nullptr;
  if (!car || car->GetControl() != CONTROL_PLAYER) return;
  if (sessionRole.IsMultiplayer()) {
    if (aiPlayerAllowed < 0) {
      // Until the host's description has arrived nothing is decided; the next frame asks again.
      SessionDesc desc;
      bool (*read)(SessionDesc &) = readHostDesc ? readHostDesc : ReadHostDescFromSession;
      if (!read(desc)) return;
      aiPlayerAllowed = desc.U8(DESC_ALLOW_AI) != 0 ? 1 : 0;
      if (!aiPlayerAllowed) TRACE(1, "aiplayer refused: the session does not allow AI control");
    }
    if (!aiPlayerAllowed) return;
  }
  car->ToggleAIControl();
  if (!aiPlayerTraced) {
    aiPlayerTraced = true;
    TRACE(2, "aiplayer: the computer drives slot %d", car->slotIndex);
  }
}

GRes Options::Restart() {
  TRACE(2, "Entered Options::Restart()");
  // A network session's move to its next track is complete once the session restarts there.
  trackChangePending = false;
  // inMenus stays: a restarted session waits on the monitor pages, or drives on, as before.
  menuFrameCount = 0;
  netComm.EnterRace();  // the race view opens: a joined client's files are checked again
  returnRequest = 0;
  returnTimerRunning = false;
  returnTimer = 10.0f;
  headlessPhase = -1;
  headlessPhaseStart = 0.0;
  endRequest = END_REQUEST_NONE;
  classificationWait = false;
  return 0;
}

bool Options::AwaitsNetworkClassification() {
  if (!sessionRole.IsMultiplayer() || sessionRole.IsHost() || game.replayMode == REPLAY_VIEWING) return false;
  if (game.sessionKind != SESSION_RACE || endRequest != END_REQUEST_NONE) return false;
  const int p = game.sessionPhase;
  if (p != SPHASE_FORMATION && (p < SPHASE_GREEN || p > SPHASE_OVER)) return false;
  if (netComm.GetSessionState() != NETSTATE_JOINED || steward.AllVehiclesFinished()) return false;
  const HeadlessEndInput in = GatherHeadlessInput();
  const double lapTime = in.lapTime > 0.0 && std::isfinite(in.lapTime) ? in.lapTime : 120.0;
  if (p == SPHASE_OVER && std::isfinite(in.phaseStart) && in.sessionTime - in.phaseStart >= 2.0 * lapTime + 60.0) {
    TRACE(1, "Leaving the race with cars still running: none finished within two laps and a minute of its end");
    return false;
  }
  return true;
}

bool Options::HostsNetworkRaceUnderWay() const {
  if (!sessionRole.IsMultiplayer() || !sessionRole.IsHost() || game.replayMode == REPLAY_VIEWING) return false;
  if (game.sessionKind != SESSION_RACE) return false;
  const int p = game.sessionPhase;
  return p == SPHASE_FORMATION || (p >= SPHASE_GREEN && p <= SPHASE_OVER);
}

GRes Options::Post() {
  TRACE(2, "Entered Options::Post()");
  playerFile.UpdateChampionshipStats();
  // The next session traces "aiplayer" anew and reads its own host's permission.
  aiPlayerTraced = false;
  aiPlayerAllowed = -1;
  returnTimerRunning = false;
  returnTimer = 10.0f;
  menuFrameCount = 0;
  endRequest = END_REQUEST_NONE;
  classificationWait = false;
  return 0;
}

}  // namespace ktrn

/*
 * Shows where a race weekend stands and moves it on. The text gizmos rebuild their caption on each
 * tick or when their page is shown, from the game, the steward, the player file or the saved
 * state, while the buttons act on release. The manual and the automatic way to the next session
 * meet in AdvanceSession, which NextSessionButton calls when released and also from its frame
 * step, to pass over sessions that are switched off. SessionWillRun tells that button which
 * session to name next. The saved game name and venue are read into a tree of their own, so the
 * loaded game's data stays as it is.
 */
#include "screens/sessionflow.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "engine/datatree.h"
#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/stateman.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/trackentry.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "gui/attributeset.h"
#include "gui/guimanager.h"
#include "gui/options.h"
#include "multiplayer/netcomm.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "race/steward.h"
#include "screens/appguimanager.h"
#include "screens/racegridlist.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "sound/sound.h"

namespace ktrn {

namespace {

const char *Tr(const char *key) { return dictionary.Translate(key); }

// The player file's own game database goes first; the global one serves when none is set there.
DataTree *Database() { return playerFile.gameDatabase ? playerFile.gameDatabase : &gameDatabase; }

bool InChampionship() { return playerFile.settingsType.value == GAMETYPE_CHAMPIONSHIP; }

// The index is the session kind itself, so the order of the names must follow the session
// constants. Kinds outside 1 to 5 give null, so callers check the range before they hand the name
// to Find.
const char *SkipNodeName(int kind) {
  static const char *const names[] = {nullptr, "SkipPractice1", "SkipPractice2", "SkipQualifying1",
                                      "SkipQualifying2", "SkipWarmup"};
  return kind >= 1 && kind <= 5 ? names[kind] : nullptr;
}

// Test day and unknown kinds count as not run, the race as always run.
bool RunSetting(int kind) {
  switch (kind) {
    case SESSION_PRACTICE1: return playerFile.runPractice1.value != 0;
    case SESSION_PRACTICE2: return playerFile.runPractice2.value != 0;
    case SESSION_QUALIFY1: return playerFile.runQualify.value != 0;
    case SESSION_QUALIFY2: return playerFile.runQualify2.value != 0;
    case SESSION_WARMUP: return playerFile.runWarmup.value != 0;
    case SESSION_RACE: return true;
    default: return false;
  }
}

bool Hosting() { return netComm.IsMultiplayer() && netComm.IsHost(); }

void SetText(Gizmo *g, const char *text) { g->captions[0] = text ? text : ""; }

// Seconds of session time left and whether the session has started.
float SessionTimeLeft() {
  // An end of FLT_MAX means that no end is set. The result is then 0, the same as for time used
  // up, so a caller that must tell the two apart has to test phaseEnd itself, as
  // FinishSessionButton::OnFrame does.
  if (steward.phaseEnd >= FLT_MAX) return 0.0f;
  const float left = steward.phaseEnd - steward.GetSessionTime();
  return left > 0.0f ? left : 0.0f;
}

}  // namespace

// Expects hours from 0 to 23. Hours 0 and 12 need their own branch because hours % 12 would print
// 0: 0:05 gives "12:05am", 13:05 gives "1:05pm".
void FormatClock(int hours, int minutes, char *out, size_t size) {
  const char *suffix = Tr(hours >= 12 ? "pm" : "am");
  if (hours == 0 || hours == 12)
    SafeFormat(out, size, "12:%.2d%s", minutes, suffix);
  else
    SafeFormat(out, size, "%d:%.2d%s", hours % 12, minutes, suffix);
}

bool SessionWillRun(int kind) {
  if (kind == SESSION_RACE) return true;
  // The range check must come before the skip node lookup, since SkipNodeName has no name for
  // other kinds. The endurance test precedes the championship test, so an endurance event ignores
  // skip nodes.
  if (kind < SESSION_PRACTICE1 || kind > SESSION_WARMUP) return false;
  if (playerFile.enduranceEvent.value) return true;
  if (InChampionship()) return Database()->Find(SkipNodeName(kind)) == nullptr;
  return RunSetting(kind);
}

// Each test asks whether the kind lies before that session and whether the session is switched on,
// and the first hit wins. From practice 1 with practice 2 off and qualifying on, the first test
// fails and the second gives "QUALIFYING 1".
const char *NextSessionKey(int kind) {
  if (kind <= SESSION_TESTDAY || kind >= SESSION_RACE) return "NONE";
  if (kind <= SESSION_PRACTICE1 && playerFile.runPractice2.value) return "PRACTICE 2";
  if (kind <= SESSION_PRACTICE2 && playerFile.runQualify.value) return "QUALIFYING 1";
  if (kind <= SESSION_QUALIFY1 && playerFile.runQualify2.value) return "QUALIFYING 2 ";
  if (kind <= SESSION_QUALIFY2 && playerFile.runWarmup.value) return "WARMUP";
  return "RACE";
}

// In a network game only the host can move on, and the outcome is set only after the session start
// succeeded. Offline the order matters: pause, finish a qualifying session so that its results
// exist, close the phase, then start the next session. Sounds stop even when the call ends in
// false.
bool AdvanceSession(bool draw) {
  sound.StopAll();
  if (netComm.IsMultiplayer()) {
    if (!netComm.IsHost() || !netComm.StartSession(-1)) return false;
    frontEndState = FRONTEND_OUTCOME_NEXT;
    return true;
  }
  game.SetPaused(true);
  const int kind = game.sessionKind;
  const bool endurance = playerFile.enduranceEvent.value != 0;
  bool qualifying = false;
  if (kind == SESSION_QUALIFY1 || kind == SESSION_QUALIFY2) {
    // A qualifying session counts if any of the three sources has it run: the run setting, a
    // championship without a skip node for it, or an endurance event. A session being passed over
    // matches none of them, so no results are made for it.
    const bool runs = kind == SESSION_QUALIFY1 ? playerFile.runQualify.value != 0 : playerFile.runQualify2.value != 0;
    const bool championshipRuns = InChampionship() && !Database()->Find(SkipNodeName(kind));
    qualifying = runs || championshipRuns || endurance;
  }
  if (qualifying) {
    // Every car gets a qualifying result before the grid is taken from it.
    if (auto *grid = static_cast<RaceGridList *>(FindUniqueGizmo(GRID_UNIQUE_RACE))) {
      grid->RunSessionToEnd(draw);
    } else {
      // With no race grid on a page a temporary one does the work, and since it is not shown it is
      // told not to draw.
      RaceGridList scratch(GRID_STANDARD, 0);
      scratch.RunSessionToEnd(false);
    }
    // The phase is only moved forward; a session that is already over is not ended a second time.
    if (game.sessionPhase < SPHASE_OVER) game.SetSessionPhase(SPHASE_OVER);
  }
  if (appGui) appGui->SetStateFlag(1);
  if (!options.StartSession(-1)) return false;
  frontEndState = FRONTEND_OUTCOME_NEXT;
  return true;
}

// ---- Session texts ----

void SessionNameText::OnPageShow() {
  // Builds "<day> - <clock>" from nodes named after the session, "<key>Start" and "<key>Day".
  // Missing nodes leave midnight and an empty day.
  const char *key = SessionKindName(id, false, true);
  char name[64], day[32] = "";
  int hours = 0, minutes = 0;
  // The order is the rule of precedence: the race's own node comes second, so what it gives
  // replaces the default scoring.
  const DataTreeNode *sources[2] = {Database()->Find("DefaultScoring"), trackDatabase.GetRaceNode(nullptr)};
  for (const DataTreeNode *node : sources) {
    if (!node) continue;
    SafeFormat(name, sizeof name, "%sStart", key);
    if (const DataTreeNode *start = node->FindChild(name)) {
      int h = 0, m = 0;
      float s = 0.0f;
      // Two fields are enough, so "14:30" is taken as well as "14:30:00". An hour or minute out of
      // range, as in "25:00", is ignored and the earlier value stays.
      if (sscanf(start->GetValue(), "%d:%d:%f", &h, &m, &s) >= 2 && h >= 0 && h < 24 && m >= 0 && m < 60) {
        hours = h;
        minutes = m;
      }
    }
    SafeFormat(name, sizeof name, "%sDay", key);
    if (const DataTreeNode *d = node->FindChild(name))
      if (d->HasValue()) SafeCopy(day, d->GetValue());
  }
  char clock[32], text[128];
  FormatClock(hours, minutes, clock, sizeof clock);
  SafeFormat(text, sizeof text, "%s - %s", Tr(day), clock);
  SetText(this, text);
}

int CurrentSessionText::Tick() {
  static const char *const names[] = {"OPEN PRACTICE", "PRACTICE 1", "PRACTICE 2", "QUALIFYING 1",
                                      "QUALIFYING 2",  "WARMUP",     "RACE"};
  const int kind = game.sessionKind;
  // The range check keeps an unknown kind from reading past either end of the table, which starts
  // at the test day.
  SetText(this, kind >= SESSION_TESTDAY && kind <= SESSION_RACE ? Tr(names[kind]) : "");
  return 0;
}

int CurrentSessionTimeText::Tick() {
  // Cleared on each tick, so the second font lasts only while the countdown below sets it again.
  warning = false;
  char text[64] = "--:--";
  const int kind = game.sessionKind;
  if (kind == SESSION_RACE) {
    bool shown = false;
    if (netComm.IsMultiplayer()) {
      // Seconds until the start, with -1 for no countdown. While waiting it runs to phaseStart;
      // under the lights it runs to the fixed session time of 122.5.
      float a = -1.0f;
      if (game.sessionPhase == SPHASE_WAITING && steward.phaseStart < FLT_MAX)
        a = steward.phaseStart - steward.GetSessionTime();
      else if (game.sessionPhase == SPHASE_LIGHTS)
        a = 122.5f - steward.GetSessionTime();
      if (a >= 0.0f) {
        // Adding a second before cutting rounds the countdown up: 75.2 left shows "01:16", and the
        // last moment shows "00:01" rather than zero. The warning uses the same sum, so it begins
        // when the display reaches 10.
        const int s = (int)(a + 1.0f);
        SafeFormat(text, sizeof text, "%02d:%02d", s / 60, s % 60);
        warning = a + 1.0f < 11.0f;
        shown = true;
      }
    }
    // Without a countdown the race shows its number of laps, or nothing in an endurance event,
    // where the line is emptied.
    if (!shown) {
      if (playerFile.enduranceEvent.value) {
        text[0] = 0;
      } else {
        const int laps = steward.GetRaceLaps();
        SafeFormat(text, sizeof text, "%d %s", laps, Tr(laps < 2 ? "lap" : "laps"));
      }
    }
  } else if (kind > SESSION_TESTDAY && kind < SESSION_RACE) {
    // Pause wins over the clock. A session with time left that has not started yet matches none of
    // the branches and keeps "--:--".
    const float left = SessionTimeLeft();
    const bool started = steward.phaseStart < FLT_MAX && steward.GetSessionTime() >= steward.phaseStart;
    if (game.paused) {
      SafeCopy(text, Tr("Paused"));
    } else if (left > 0.0f && started) {
      const int s = (int)left;
      SafeFormat(text, sizeof text, "%.2d:%.2d", s / 60, s % 60);
    } else if (left <= 0.0f) {
      SafeCopy(text, "00:00");
    }
  }
  SetText(this, text);
  return 0;
}

int CurrentSessionTimeText::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  // The swap below needs the attribute set, so a text without one is drawn in the usual way even
  // during the warning.
  if (!warning || !attributeSet) return FlowText::DrawContent(top_, bottom_, left_, right_);
  // The last seconds before the start are drawn in the set's second font: the text's own
  // drawing takes the first, so the two trade places for this one draw.
  std::swap(attributeSet->fonts[0], attributeSet->fonts[1]);
  const int result = FlowText::DrawContent(top_, bottom_, left_, right_);
  // Puts the fonts back. A return between the two swaps would leave the set reversed for whatever
  // draws with it next.
  std::swap(attributeSet->fonts[0], attributeSet->fonts[1]);
  return result;
}

int NextSessionText::Tick() {
  SetText(this, Tr(NextSessionKey(game.sessionKind)));
  return 0;
}

// ---- Saved-state texts ----

namespace {

// The snapshot names a file of the season folder, nothing anywhere else.
bool LoadSavedDatabase(const char *databaseName, DataTree &tree) {
  if (!databaseName || !*databaseName || strchr(databaseName, '/') || strchr(databaseName, '\\') ||
      strstr(databaseName, ".."))
    return false;
  // Nothing is put between folder and name, so the season folder must come with its closing
  // separator.
  std::string path = playerFile.seasonFolder.Get();
  path += databaseName;
  return tree.Load(path.c_str(), nullptr);
}

// "A\B\Ring.TRK" -> "Ring".
std::string TitleOf(const char *path) {
  char title[260];
  SafeCopy(title, GetFileNamePart(path ? path : ""), sizeof title - 1);
  StripExtension(title);
  return title;
}

}  // namespace

void FormatSavedTrackVenue(const char *databaseName, const char *trackFile, char *out, size_t size) {
  if (!out || !size) return;
  // Emptied first, so each early return below leaves an empty string and not the caller's old
  // text.
  out[0] = 0;
  DataTree tree;
  if (!LoadSavedDatabase(databaseName, tree)) return;
  // The very track of the snapshot: a layout whose title only begins the same is another one.
  const std::string wanted = TitleOf(trackFile);
  // An empty title would match an installed track whose own title is empty.
  if (wanted.empty()) return;
  const TrackEntry *track = nullptr;
  for (int i = 0; i < trackDatabase.count && !track; ++i)
    if (!CompareNoCase(TitleOf(trackDatabase.entries[i].path).c_str(), wanted.c_str())) track = &trackDatabase.entries[i];
  if (!track) return;
  // Its race as the snapshot's game has it: the database's own races, else the track's file
  // merged in the way the game merges it, never what the game loaded now holds.
  DataTreeNode *races = tree.Find("SeasonRaces");
  const DataTreeNode *race = races ? races->FindChild(track->raceName) : nullptr;
  if (!race) {
    // The merge needs a parent node to load under. Both the node and the merged file go into the
    // local tree and are gone on return.
    if (!races) races = tree.AddNode("SeasonRaces", nullptr, nullptr, nullptr);
    std::string gdb = track->path;
    gdb += ".gdb";
    if (races && tree.Load(gdb.c_str(), races)) race = races->FindChild(track->raceName);
  }
  const DataTreeNode *venue = race ? race->FindChild("VenueName") : nullptr;
  if (venue) SafeCopy(out, venue->GetValue(), size - 1);
}

void FormatSavedGameName(const char *databaseName, char *out, size_t size) {
  if (!out || !size) return;
  out[0] = 0;
  DataTree tree;
  if (!LoadSavedDatabase(databaseName, tree)) return;
  const char *name = tree.GetValue("Game Name");
  if (!name) return;
  std::string shown = name;
  // A name of 39 characters stays whole; one of 40 becomes 36 characters and three dots, again 39.
  if (shown.size() > 39) shown = shown.substr(0, 36) + "...";
  SafeCopy(out, shown.c_str(), size - 1);
}

void StateGameText::OnPageShow() {
  char text[64] = "";
  // The database file is read here, once for each showing of the page. The tick reads no file and
  // only blanks the text when the state is no longer valid.
  if (stateMan.HasValidState()) FormatSavedGameName(stateMan.GetSavedGameDatabase(), text, sizeof text);
  SetText(this, text);
}

int StateGameText::Tick() {
  if (!stateMan.HasValidState()) SetText(this, "");
  return 0;
}

void StateTrackText::OnPageShow() {
  char text[80] = "";
  if (stateMan.HasValidState())
    FormatSavedTrackVenue(stateMan.GetSavedGameDatabase(), stateMan.GetSavedTrackFile(), text, sizeof text);
  SetText(this, text);
}

void StateVehicleText::OnPageShow() {
  char text[160] = "";
  if (stateMan.HasValidState()) {
    // Kept and put back after the lookup, so that showing this text cannot change which vehicle is
    // selected.
    const int kept = vehicleDatabase.currentIndex;
    const VehicleEntry *v = vehicleDatabase.FindByFile(stateMan.GetSavedVehicleFile());
    if (v) {
      // The number is split after two characters: "05127" becomes "05' 127" before the
      // description. The inner test keeps an empty number from being read past its end, and a
      // single character leaves the rest empty.
      char head[3] = {v->number[0], v->number[0] ? v->number[1] : '\0', 0};
      const char *rest = strlen(v->number) > 2 ? v->number + 2 : "";
      char first[8];
      SafeFormat(first, sizeof first, "%s'", head);
      SafeFormat(text, sizeof text, "%s %s %s", first, rest, v->description);
    }
    vehicleDatabase.currentIndex = kept;
  }
  SetText(this, text);
}

int StatePositionText::Tick() {
  char text[32] = "";
  if (stateMan.HasValidState() && stateMan.GetSavedSessionKind() >= SESSION_TESTDAY)
    SafeFormat(text, sizeof text, "%d/%d", stateMan.GetSavedPlayerRecordValue(), stateMan.GetSavedVehicleCount());
  SetText(this, text);
  return 0;
}

int StateSessionText::Tick() {
  SetText(this, stateMan.HasValidState() ? SessionKindName(stateMan.GetSavedSessionKind(), true, false) : "");
  return 0;
}

int StateTimeText::Tick() {
  char text[32] = "";
  if (stateMan.HasValidState()) {
    const float left = stateMan.GetSavedTimeDifference();
    if (left > 0.0f) {
      // Whole seconds split into hours, minutes and seconds: 3725.8 gives 3725 and so "01:02:05".
      // Zero or less shows dashes.
      const int s = (int)left;
      SafeFormat(text, sizeof text, "%.2d:%.2d:%.2d", s / 3600, (s / 60) % 60, s % 60);
    } else {
      SafeCopy(text, "--:--:--");
    }
  }
  SetText(this, text);
  return 0;
}

// ---- Buttons ----

int NextSessionButton::OnFrame() {
  const int kind = game.sessionKind;
  // 1. A host moves on by itself once a finished session has stood long enough.
  if (Hosting() && kind >= SESSION_PRACTICE1 && kind <= SESSION_WARMUP && game.sessionPhase == SPHASE_OVER &&
      steward.phaseEnd < FLT_MAX) {
    const float past = steward.GetSessionTime() - steward.phaseEnd;
    // The wait must be exceeded, not just reached. The restartPending test keeps later frames from
    // asking again while a start is already under way.
    if (past > (float)playerFile.serverSessionEndTimeout.value && !options.restartPending) {
      if (game.phase != PHASE_RUN)
        TRACE(2, "Auto Advancing Server Session (%d) at et %.3f after %d seconds past session end", kind,
              (double)steward.GetSessionTime(), (int)past);
      AdvanceSession(false);
    }
  }
  // 2. Enabled in the sessions before a weekend's race, and always for a host.
  const int type = playerFile.settingsType.value;
  const bool weekend = type == GAMETYPE_RACEWEEKEND || type == GAMETYPE_CHAMPIONSHIP;
  SetDisabled(!((weekend && kind >= SESSION_PRACTICE1 && kind <= SESSION_WARMUP) || Hosting()));
  // 3. Sessions switched off are passed over as soon as they begin.
  const bool client = type == GAMETYPE_MULTIPLAYER && !Hosting();
  // Outside a championship an endurance event runs each of its sessions, so nothing is passed
  // over, in line with SessionWillRun.
  const bool enduranceOutside = playerFile.enduranceEvent.value && type != GAMETYPE_CHAMPIONSHIP;
  if (!client && !enduranceOutside && game.phase == PHASE_RUN && !options.restartPending) {
    bool skip = false;
    if (type == GAMETYPE_CHAMPIONSHIP) {
      skip = kind >= SESSION_PRACTICE1 && kind <= SESSION_WARMUP && Database()->Find(SkipNodeName(kind));
    } else if (kind >= SESSION_PRACTICE1 && kind <= SESSION_QUALIFY2) {
      skip = !RunSetting(kind);
    } else if (kind == SESSION_WARMUP) {
      // A host with all four earlier sessions off stays in the warmup even if that is off too,
      // instead of going straight on to the race.
      const bool earlierOff = !playerFile.runPractice1.value && !playerFile.runPractice2.value &&
                              !playerFile.runQualify.value && !playerFile.runQualify2.value;
      skip = !RunSetting(kind) && !(Hosting() && earlierOff);
    }
    // Moves one session on per call. If the next one is off as well, this same check passes over
    // it once that session is in its run phase.
    if (skip) AdvanceSession(false);
  }
  // 4.-5. Captions.
  if (kind >= SESSION_PRACTICE1 && kind <= SESSION_WARMUP) {
    captions[0] = Tr(netComm.IsMultiplayer() && !netComm.IsHost() ? "NEXT SESSION:" : "CONTINUE TO");
    // Looks ahead for the first session that will run and stops at the race at the latest. From
    // practice 2 with qualifying 1 off and qualifying 2 on, next ends at 4.
    int next = kind + 1;
    while (next < SESSION_RACE && !SessionWillRun(next)) next++;
    std::string upper = SessionKindName(next, true, false);
    // The cast is needed because toupper is undefined for negative values, which accented letters
    // can have as plain char.
    for (char &c : upper) c = (char)toupper((unsigned char)c);
    captions[1] = upper;
  } else {
    captions[0].clear();
    captions[1].clear();
  }
  // Comes after the captions were cleared for the race, so a host gets the restart wording there.
  if (kind == SESSION_RACE && Hosting()) {
    captions[0] = Tr("RESTART");
    captions[1] = Tr("RACE");
  }
  // 6. With no session to go on to (a race that is not hosted) there is nothing to show: the
  // button goes rather than standing as an empty box beside the others.
  SetVisible(!captions[0].empty() || !captions[1].empty());
  return 0;
}

// A release by hand passes draw on to the grid's run; the automatic advances in OnFrame pass
// false.
int NextSessionButton::OnReleased() { return AdvanceSession(true) ? 0 : 1; }

int NextSessionButton::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  if (!manager || !attributeSet) return 0;
  manager->SetFont(attributeSet->GetFont(state == 3 ? 2 : state == 0 || state == 4 ? 0 : 1));
  // The first caption is centred in the upper half and the second in the lower half. The caller's
  // rectangle is then widened where needed to take in the button.
  const int middle = (top + bottom) / 2;
  manager->DrawTextCentred(captions[0].c_str(), top, middle, left, right, false);
  manager->DrawTextCentred(captions[1].c_str(), middle, bottom, left, right, false);
  if (top < top_) top_ = top;
  if (bottom > bottom_) bottom_ = bottom;
  if (left < left_) left_ = left;
  if (right > right_) right_ = right;
  return 0;
}

int FinishSessionButton::OnFrame() {
  const int type = playerFile.settingsType.value;
  bool off = type != GAMETYPE_RACEWEEKEND && type != GAMETYPE_CHAMPIONSHIP;
  if (game.sessionKind == SESSION_RACE) off = true;
  // Without the phaseEnd test a session with no end set would count as finished, because
  // SessionTimeLeft gives 0 for it too.
  if (steward.phaseEnd < FLT_MAX && SessionTimeLeft() <= 0.0f) off = true;
  SetDisabled(off);
  return 0;
}

int FinishSessionButton::OnReleased() {
  game.SetPaused(true);
  // The grid finishes the session before the phase is closed. With no race grid on a page only the
  // phase changes.
  if (auto *grid = static_cast<RaceGridList *>(FindUniqueGizmo(GRID_UNIQUE_RACE))) grid->RunSessionToEnd(true);
  if (game.sessionPhase < SPHASE_OVER) game.SetSessionPhase(SPHASE_OVER);
  SetDisabled(true);
  return 0;
}

int RestartRaceButton::OnFrame() {
  SetVisible(!netComm.IsMultiplayer());
  return 0;
}

int RestartRaceButton::OnReleased() {
  // A release acts only for type index 816; any other index leaves here before a session end is
  // requested.
  if (typeIndex != 816) return 0;
  options.RequestEnd();
  const char *suffix = "";
  switch (playerFile.settingsType.value) {
    case GAMETYPE_PRACTICE:
    case GAMETYPE_RACEWEEKEND:
    case GAMETYPE_CHAMPIONSHIP: suffix = "_SINGLE"; break;
    case GAMETYPE_QUICKRACE: suffix = "_ARCADE"; break;
    case GAMETYPE_MULTIPLAYER: suffix = netComm.IsHost() ? "_MPHOST" : "_MPCLIENT"; break;
    case GAMETYPE_TIMETRIAL: suffix = "_TIMETRIAL"; break;
    case GAMETYPE_DRIVINGSCHOOL: suffix = "_SCHOOL"; break;
    default: break;
  }
  const GizmoAction *a = actions[ACTIONS_RELEASE];
  if (manager && a && a->type == 1) {
    // The page is the action's target plus the suffix of the mode, such as "_MPHOST" for a host. A
    // mode without a suffix passes an empty page name, not the bare target.
    const std::string page = *suffix ? a->target + suffix : std::string();
    manager->GoToPage(page.c_str(), false);
    return 1;
  }
  return 0;
}

void LeaveTrackButton::OnPageShow() {
  // The base class goes first so that the caption chosen here is the last one set.
  ButtonGizmo::OnPageShow();
  const int type = playerFile.settingsType.value;
  const char *key = "LEAVE EVENT";
  if (type == GAMETYPE_PRACTICE || type == GAMETYPE_DRIVINGSCHOOL) key = "LEAVE TRACK";
  if (type == GAMETYPE_CHAMPIONSHIP) key = "LEAVE CHAMPIONSHIP";
  captions[0] = Tr(key);
}

// ---- Weather ----

int WeatherTextIndex(int condition) { return condition == 2 ? 1 : condition == 3 ? 2 : 0; }

int WeatherOutlookText::Refresh() {
  valueTexts = {"Dry", "Raining", "Monsoon"};
  return 0;
}

int WeatherOutlookText::Tick() {
  // The index below goes up to 2, so the list is filled before use if it is still short.
  if (valueTexts.size() < 3) Refresh();
  const int condition = id == 0 ? weather.GetCurrentOutlook() : weather.GetForecast();
  SetText(this, Tr(valueTexts[WeatherTextIndex(condition)].c_str()));
  return 0;
}

int WeatherIconCheckBox::Tick() {
  const int condition = id == 0 ? weather.GetCurrentOutlook() : weather.GetForecast();
  // Uses the same index as the outlook text, so icon state and wording agree for the same weather
  // id.
  const int s = WeatherTextIndex(condition);
  checkState = s;
  SetState(s);
  return 0;
}

int WeatherAmbientHeaderText::Tick() {
  SetText(this, Tr("Ambient Temperature:"));
  return 0;
}

int WeatherTrackHeaderText::Tick() {
  SetText(this, Tr("Track Temperature:"));
  return 0;
}

void FormatTemperature(float celsius, char *out, size_t size) {
  // Both scales meet at -40, hence the shift before and after the factor 1.8: 20 C gives 60 * 1.8
  // - 40 = 68 F. Adding 0.5 before the cut rounds temperatures above zero to the nearest degree.
  if (playerFile.measurementUnits.value != 0)
    SafeFormat(out, size, "%d %s", (int)((celsius + 40.0f) * 1.8f - 40.0f + 0.5f), Tr("F."));
  else
    SafeFormat(out, size, "%d %s", (int)(celsius + 0.5f), Tr("C."));
}

int WeatherAmbientTempText::Tick() {
  char text[32];
  FormatTemperature(trackConditions.GetAmbientTemperature(), text, sizeof text);
  SetText(this, text);
  return 0;
}

int WeatherTrackTempText::Tick() {
  char text[32];
  FormatTemperature(trackConditions.GetTrackTemperature(), text, sizeof text);
  SetText(this, text);
  return 0;
}

// Tested from the top down, so the first hit is the band. A value exactly on a limit belongs to
// the lower band.
int WetnessBand(float w) {
  if (w > 0.75f) return 3;
  if (w > 0.35f) return 2;
  if (w > 0.05f) return 1;
  return 0;
}

int TrackWetnessText::Tick() {
  // On-path and off-path wetness count equally: 0.1 and 0.7 give 0.4, which is band 2, "Wet".
  const float w = (trackConditions.GetOnPathWetness() + trackConditions.GetOffPathWetness()) * 0.5f;
  const int band = WetnessBand(w);
  SetText(this, Tr(band < (int)valueTexts.size() ? valueTexts[band].c_str() : "Dry"));
  return 0;
}

}  // namespace ktrn

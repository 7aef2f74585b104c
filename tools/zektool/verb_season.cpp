// zektool season: runs a championship season of a data folder's game database from a script,
// without the front end: the season is started, sessions are prepared and scored from given
// results, and the standings and the career files are shown as the program keeps them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "engine/str.h"
#include "gamesetup/career.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/season.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "shell/game.h"
#include "tools/zektool/datafolder.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/zektool.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

// Drives the game's own season code with script commands and prints the state that results.
// VerbSeason reads the script, enters the data folder and loads the tables, profile, game database
// and career; then SplitWords breaks up each line and RunLine carries it out on the global
// playerFile and slots. Commands that work on a season need a running one, and a result also needs
// its participant to have a slot. The run stops at the first line that fails, and messages traced
// by the game code go to standard error.
const char kUsage[] = "usage: zektool season DATADIR PROFILE.PLR SCRIPT [--gdb FILE]";

// Exit code 2 marks a wrong command line; a script line that fails gives 1.
int Usage() {
  fprintf(stderr, "%s\n", kUsage);
  return 2;
}

// The words of a script line: blank-separated, a word in double quotes may hold blanks.
bool SplitWords(const std::string &line, std::vector<std::string> &words) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    // Trailing blanks stop here instead of adding an empty word.
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      const size_t end = line.find('"', i + 1);
      // An unclosed quote fails the whole line, though words may already hold the earlier words.
      if (end == std::string::npos) return false;
      word = line.substr(i + 1, end - i - 1);
      // No blank is needed after the closing quote: "A B"C gives the words A B and C. A quote
      // counts only at the start of a word, so ab"c stays one word.
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
    }
    words.push_back(word);
  }
  return true;
}

// Leaves out untouched on failure. The cast to int loses nothing as long as the limits passed in
// fit an int, as those used here do.
bool Whole(const std::string &text, long lo, long hi, int &out) {
  long v = 0;
  if (!ZekParseWhole(text.c_str(), lo, hi, v)) return false;
  out = int(v);
  return true;
}

std::string Quoted(const char *text) {
  std::string out(1, '"');
  out += ZekEscaped(text);
  out += '"';
  return out;
}

// The participant of that name (the player first), or null.
SeasonParticipant *FindParticipant(Season &s, const std::string &name) {
  // Names match regardless of case, and inactive participants are passed over. Of several equal
  // names, the first one found wins.
  if (s.player.active && !CompareNoCase(s.player.name.Get(), name.c_str())) return &s.player;
  for (SeasonParticipant &o : s.opponents)
    if (o.active && !CompareNoCase(o.name.Get(), name.c_str())) return &o;
  return nullptr;
}

void PrintSlots(const Season &s) {
  printf("race %d session %d\n", s.currentRace, s.raceSession);
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i) {
    const Slot &slot = slots[i];
    // A negative control marks a slot without a car. It prints nothing, and the others keep their
    // real index.
    if (slot.GetControl() < 0) continue;
    printf("slot %d control %d driver %s vehicle %s grid %d weight %d carried %d\n", i, slot.GetControl(),
           Quoted(slot.drivers[slot.currentDriver & 1].name).c_str(), Quoted(slot.vehicleFile).c_str(),
           slot.scoring.gridPosition, int(slot.vehicle.addedMass), slot.scoring.carriedLaps);
  }
}

void PrintStanding(const SeasonParticipant &p) {
  int last = -1;
  // Stops at the first race without a finish position: 3, 1, -1 gives last = 1. Nothing after such
  // a gap is looked at, and with no race finished last stays -1 and so do the printed pos and
  // points.
  for (int r = 0; r < SEASON_RACE_COUNT && p.finishPosition[r] >= 0; ++r) last = r;
  printf("standing %s pos %d points %d season %d ppos %d cseason %d cpos %d weight %d poles %d\n",
         Quoted(p.name.Get()).c_str(), last >= 0 ? p.finishPosition[last] : -1,
         last >= 0 ? int(p.finishPoints[last]) : -1, int(p.seasonPoints), p.pointsPosition,
         int(p.categorySeasonPoints), p.categoryPointsPosition, p.weightPenalty, p.polesTaken);
}

void PrintStandings(Season &s) {
  std::vector<const SeasonParticipant *> all;
  if (s.player.active) all.push_back(&s.player);
  for (const SeasonParticipant &o : s.opponents)
    if (o.active) all.push_back(&o);
  for (const SeasonParticipant *p : all) PrintStanding(*p);
  std::vector<std::string> teams;
  for (const SeasonParticipant *p : all) {
    char team[64];
    p->GetTeamName(team, sizeof team);
    bool seen = false;
    for (const std::string &t : teams) seen = seen || !CompareNoCase(t.c_str(), team);
    // Each team prints once, at its first member, ignoring case; a participant without a team name
    // adds no line.
    if (seen || !team[0]) continue;
    teams.push_back(team);
    printf("team %s points %d position %d\n", Quoted(team).c_str(), s.GetTeamPoints(team), s.GetTeamPosition(team));
  }
  printf("season status %d race %d session %d\n", s.seasonStatus, s.currentRace, s.raceSession);
}

// One script line; false (with the reason) when it cannot be run.
bool RunLine(const std::vector<std::string> &w, std::string &why) {
  SeasonList &list = playerFile.career.seasons;
  // May be null. The commands new, kind and save come before the check for it because they work
  // without a running season.
  Season *s = list.GetRunning();
  const std::string &verb = w[0];
  if (verb == "new" && w.size() == 1) {
    list.StartSeason();
    return true;
  }
  if (verb == "kind" && w.size() == 2) {
    int k;
    // The comma operator stores the reason and then returns false in a single statement; the other
    // refusals below work the same way.
    if (!Whole(w[1], SESSION_TESTDAY, SESSION_RACE, k)) return why = "a session kind is 0 to 6", false;
    playerFile.raceSession.Set(k);
    return true;
  }
  if (verb == "save" && w.size() == 1) {
    playerFile.SaveCareer();
    char path[PROFILE_PATH_CHARS], folder[512];
    if (playerFile.GetCareerPath(path, sizeof path) != 0) return why = "the career path does not fit", false;
    printf("career %s\n", ZekEscaped(path).c_str());
    // The file name is appended directly, so the folder text has to bring its own final separator.
    if (Career::StatsFolder(path, folder, sizeof folder)) printf("stats %sCareer.blt\n", ZekEscaped(folder).c_str());
    return true;
  }
  // Every command below uses s, or the season behind it, so none may be moved above this check.
  if (!s) return why = "no season: start one with \"new\"", false;
  if (verb == "apply" && w.size() == 1) {
    list.ApplyToSession();
    PrintSlots(*s);
    return true;
  }
  if (verb == "result" && w.size() == 6) {
    SeasonParticipant *p = FindParticipant(*s, w[1]);
    if (!p) return why = "no participant of that name", false;
    int position, classPosition, laps, status;
    if (!Whole(w[2], 1, FIELD_SLOT_COUNT, position) || !Whole(w[3], 1, FIELD_SLOT_COUNT, classPosition) ||
        !Whole(w[4], 0, 100000, laps) || !Whole(w[5], FINISH_RUNNING, FINISH_DISQUALIFIED, status))
      return why = "result \"NAME\" POSITION CLASSPOSITION LAPS STATUS, positions 1 to 16, status 0 to 3", false;
    // This field is the participant's index into slots, so it is checked before use. All numbers
    // have been parsed by now, so a refused line changes nothing.
    if (p->tempGridPosition < 0 || p->tempGridPosition >= FIELD_SLOT_COUNT) return why = "the participant has no slot", false;
    VehicleScoring &scoring = slots[p->tempGridPosition].scoring;
    scoring.position = position;
    scoring.classPosition = classPosition;
    scoring.laps = laps;
    scoring.finishStatus = status;
    return true;
  }
  if (verb == "award" && w.size() == 1) {
    playerFile.career.AwardRacePoints();
    return true;
  }
  if (verb == "advance" && w.size() == 1) {
    s->AdvanceSession();
    return true;
  }
  if (verb == "standings" && w.size() == 1) {
    PrintStandings(*s);
    return true;
  }
  why = "unknown command or wrong number of words";
  return false;
}

}  // namespace

int VerbSeason(int argc, char **argv) {
  const char *folder = nullptr, *profile = nullptr, *script = nullptr, *gdb = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--gdb")) {
      if (i + 1 >= argc) return Usage();
      gdb = argv[++i];
    } else if (argv[i][0] == '-') {
      ZekFail("unexpected \"%s\"", argv[i]);
      return Usage();
    } else if (!folder) {
      folder = argv[i];
    } else if (!profile) {
      profile = argv[i];
    } else if (!script) {
      script = argv[i];
    } else {
      ZekFail("unexpected \"%s\"", argv[i]);
      return Usage();
    }
  }
  if (!folder || !profile || !script) return Usage();

  // Named from where the tool was started, before it moves into the data folder.
  std::error_code ec;
  // Made absolute because entering the data folder changes what a relative name refers to. The
  // script is likewise opened and read in full before that.
  const std::string profilePath = std::filesystem::absolute(profile, ec).string();
  std::ifstream in(std::filesystem::absolute(script, ec));
  if (!in) return ZekFail("cannot read %s", script);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (!EnterDataFolder(folder)) return 1;

  // The program's order: the tables, the profile (which names the game database), the
  // database, then the profile again as a session's set-up reloads it, with its career.
  TraceCaptureStart(1);
  trackDatabase.LoadAll();
  vehicleDatabase.LoadAll();
  dynMan.Enter();
  dynMan.CheckLocalPlayer();
  bool loaded = CopyIfFits(playerFile.path, sizeof playerFile.path, profilePath.c_str()) && playerFile.Load(1) == 0;
  if (loaded) {
    // The override must be in place before LoadGameDatabase, which otherwise uses the name from
    // the profile.
    if (gdb) playerFile.gdb.Set(gdb);
    game.LoadGameDatabase();
    loaded = playerFile.Load(1) == 0;
  }
  if (loaded && gdb) {
    // The second load reads the profile's own settings again, so the override is set once more and
    // the career is then loaded for that database.
    playerFile.gdb.Set(gdb);
    playerFile.LoadCareer();
  }
  // A championship runs with the championship's settings, as the front end starts it.
  if (loaded) playerFile.SetGameType(GAMETYPE_CHAMPIONSHIP);
  // Printed before the failure check, so the messages that explain a failed load are not lost.
  for (const std::string &m : TraceCaptureStop()) fprintf(stderr, "zektool: %s\n", ZekEscaped(m.c_str()).c_str());
  if (!loaded) return ZekFail("cannot read the profile %s", profile);

  for (size_t n = 0; n < lines.size(); ++n) {
    std::vector<std::string> words;
    std::string why;
    const bool split = SplitWords(lines[n], words);
    if (split && words.empty()) continue;
    TraceCaptureStart(1);
    // A command goes to RunLine, and a line whose first word starts with # passes without effect.
    // An unclosed quote or an empty first word ("") fails with no reason text. Testing split first
    // also protects words[0], since a failed split can leave no words at all.
    const bool ok = split && !words[0].empty() && words[0][0] != '#' ? RunLine(words, why) : split && !words[0].empty();
    for (const std::string &m : TraceCaptureStop()) fprintf(stderr, "zektool: %s\n", ZekEscaped(m.c_str()).c_str());
    if (!ok) {
      // Line numbers count from 1 and include blank and comment lines, so they match the script in
      // an editor.
      ZekFail("line %zu: %s%s%s", n + 1, lines[n].c_str(), why.empty() ? "" : ": ", why.c_str());
      return 1;
    }
    // Flushed after each line so that its output comes before the messages of later lines when
    // both streams share one terminal.
    fflush(stdout);
  }
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

// The season buttons of the championship pages and the endurance event button.
#include <cstring>

#include "engine/str.h"
#include "gamesetup/careerprogress.h"
#include "gamesetup/classfilter.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/season.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/guimanager.h"
#include "gui/options.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "screens/appguimanager.h"
#include "screens/championship.h"
#include "shell/config.h"
#include "shell/trace.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// OnReleased, OnPressed, OnPageShow, Refresh and Tick each compare typeIndex with these numbers.
// An index that one of them doesn't name gets just the ButtonGizmo behaviour there, or a plain 0
// from the press and release handlers.
enum {
  BUTTON_NEW_SEASON = 87,
  BUTTON_RESUME_SEASON = 88,
  BUTTON_TRACK_INTRO = 89,
  BUTTON_PRERACE_DRIVERS = 90,
  BUTTON_PRERACE_CONSTRUCTORS = 91,
  BUTTON_POSTRACE_MONITOR = 92,
  BUTTON_POSTRACE_DRIVERS = 93,
  BUTTON_POSTRACE_CONSTRUCTORS = 94,
  BUTTON_SEASON_PREVIEW = 182,
  BUTTON_CHAMP_NAV = 820,
  BUTTON_CHAMP_OPTIONS_NAV = 821,
  BUTTON_CHAMP_OVER_DISABLED = 822,
  BUTTON_CUSTOM_START = 824,
  BUTTON_CUSTOM_INVISIBLE = 825,
  BUTTON_ENDURANCE_EVENT = 861,
};

std::string Tr(const char *key) { return dictionary.Translate(key); }

Gizmo *Unique(const Gizmo *from, int n) { return FindUniqueGizmo(from, n); }

// The gizmo's own manager comes first and the link in Options::links second. With neither, the
// call does nothing.
void Go(Gizmo *from, const char *page) {
  if (from->manager) from->manager->GoToPage(page, false);
  else if (Options::links.goToPage) Options::links.goToPage(page);
}

// The casts are unchecked, so these two unique numbers must belong to StandingsList gizmos. A list
// that can't be found is skipped.
void RebuildStandings(const Gizmo *from) {
  if (auto *d = static_cast<StandingsList *>(Unique(from, UNIQUE_PRERACE_DRIVER_STANDINGS))) d->Build(1);
  if (auto *c = static_cast<StandingsList *>(Unique(from, UNIQUE_PRERACE_CONSTRUCTOR_STANDINGS))) c->Build(0);
}

bool SeasonOver() { return SeasonStatus() == SEASON_FINISHED; }

void ShowResultPage(Gizmo *from) {
  // Without a result page, or with an empty name, the player stays on the current page.
  char page[128];
  if (careerProgress.GetResultPage(page, sizeof page, false) && page[0]) Go(from, page);
}

// A movie of the movie folder, skippable; a missing player or file plays nothing.
void PlaySkippable(const char *name) {
  char path[512];
  if (!name || !SafeFormat(path, sizeof path, "%s%s", config.movieDir.Get(), name)) return;
  if (Options::playMovie) Options::playMovie(path);
  else vidMan.PlayMovie(path, true);
}

// The entry whose file is exactly this path (any case); null when none is.
VehicleEntry *EntryOfFile(const char *path) {
  // The result points into vehicleDatabase.entries and is not a copy. An empty path is turned away
  // before the search.
  if (!path || !*path) return nullptr;
  for (int i = 0; i < vehicleDatabase.count; ++i)
    if (!CompareNoCase(vehicleDatabase.entries[i].path.Get(), path)) return &vehicleDatabase.entries[i];
  return nullptr;
}

}  // namespace

int ChampionshipButton::Refresh() {
  ButtonGizmo::Refresh();
  if (typeIndex == BUTTON_NEW_SEASON) {
    valueTexts = {Tr("START"), Tr("RESTART")};
  } else if (typeIndex == BUTTON_SEASON_PREVIEW) {
    char locale[64];
    // The compare is exact and minds case: any locale string other than "American" both hides and
    // disables the preview button.
    dictionary.Lookup("__OSC_LOCALE_STRING", locale, sizeof locale);
    const bool american = strcmp(locale, "American") == 0;
    SetDisabled(!american);
    SetVisible(american);
  }
  return 0;
}

int ChampionshipButton::Tick() {
  switch (typeIndex) {
    case BUTTON_NEW_SEASON:
      // Set on every tick, so the caption follows the season without a page change: status 2 reads
      // RESTART, while 0 (no season) and 3 (over) read START.
      SetCaption(Tr(SeasonStatus() == 2 ? "RESTART" : "START").c_str());
      SetDisabled(ChampionshipLocked(nullptr));
      break;
    case BUTTON_RESUME_SEASON: SetDisabled(SeasonStatus() != 2 || ChampionshipLocked(nullptr)); break;
    case BUTTON_PRERACE_CONSTRUCTORS:
      SetVisible(playerFile.settingsType.value == GAMETYPE_CHAMPIONSHIP);
      SetDisabled(!FirstSeason() || SeasonStatus() == 1);
      break;
    case BUTTON_POSTRACE_MONITOR: SetDisabled(!steward.AllVehiclesFinished()); break;
    case BUTTON_CHAMP_OPTIONS_NAV:
      if (SeasonOver()) SetVisible(false);
      break;
    case BUTTON_CUSTOM_START: SetDisabled(ChampionshipLocked(nullptr)); break;
    // Shown unless the database name holds "Custom" in exactly this case, so "CustomGT" hides the
    // button and "customgt" doesn't.
    case BUTTON_CUSTOM_INVISIBLE: SetVisible(strstr(playerFile.gdb.Get(), "Custom") == nullptr); break;
    default: break;
  }
  return ButtonGizmo::Tick();
}

void ChampionshipButton::OnPageShow() {
  ButtonGizmo::OnPageShow();
  if (typeIndex == BUTTON_CHAMP_OPTIONS_NAV)
    SetCaption(Tr(playerFile.settingsType.value == GAMETYPE_CHAMPIONSHIP ? "LEAVE CHAMPIONSHIP" : "BACK").c_str());
  else if (typeIndex == BUTTON_CHAMP_OVER_DISABLED && playerFile.settingsType.value == GAMETYPE_CHAMPIONSHIP &&
           SeasonOver())
    SetVisible(false);
}

int ChampionshipButton::OnPressed() {
  if (typeIndex == BUTTON_SEASON_PREVIEW) {
    // The movie's file name is carried by the button's caption 1; PlaySkippable ignores a null
    // one.
    PlaySkippable(GetCaption(1));
  } else if (typeIndex == BUTTON_CHAMP_OPTIONS_NAV) {
    // The slots lose their statistics and their control on the press, so they are already reset
    // when the release asks for the result page.
    for (int i = 0; i < SLOT_COUNT; ++i) {
      slots[i].ClearStats();
      slots[i].SetControl(-1);
    }
  }
  return 0;
}

int ChampionshipButton::OnReleased() {
  switch (typeIndex) {
    case BUTTON_NEW_SEASON: return StartNewSeason();
    case BUTTON_RESUME_SEASON:
      options.NextChampionshipTrack();
      RebuildStandings(this);
      return 0;
    case BUTTON_TRACK_INTRO:
      // A new season starts here, once the car is chosen: asked for over a standing one, or
      // none runs.
      if (championshipRestartPending || SeasonStatus() != 2) {
        // The season has to exist before SelectChampionshipTrack picks its track. The flag is
        // cleared in between because, left set, it would start the season over at the next release
        // even with status 2.
        playerFile.career.seasons.StartSeason();
        championshipRestartPending = false;
        options.SelectChampionshipTrack();
      }
      RebuildStandings(this);
      return 0;
    case BUTTON_PRERACE_CONSTRUCTORS:
      if (SeasonOver()) ShowResultPage(this);
      else options.StartChampionshipEvent();
      return 0;
    case BUTTON_POSTRACE_MONITOR: options.PlayChampionshipEndMovies(); return 0;
    case BUTTON_POSTRACE_DRIVERS: options.PlayConstructorsMovie(); return 0;
    case BUTTON_POSTRACE_CONSTRUCTORS:
      // The track is selected first and SeasonOver read afterwards, so any status change made by
      // the selection decides whether the movie and the main page follow.
      options.SelectChampionshipTrack();
      if (SeasonOver()) {
        PlaySkippable("FIAShort.bik");
        Go(this, "CHAMPIONSHIP MAIN");
        return -1;
      }
      return 0;
    case BUTTON_CHAMP_NAV:
    case BUTTON_CHAMP_OPTIONS_NAV: ShowResultPage(this); return 0;
    case BUTTON_CUSTOM_START:
      // Without a custom championship chosen the button does nothing. Otherwise both race lengths
      // go back to 1.0, so a length set elsewhere doesn't carry into the new championship.
      if (!strstr(playerFile.champGDB.Get(), "Custom")) return 0;
      playerFile.raceLength[GAMETYPE_CHAMPIONSHIP].Set(1.0f);
      playerFile.enduranceRaceLength.Set(1.0f);
      Go(this, "TEAM_SELECT_CUSTOMCHAMP");
      return -1;
    case BUTTON_ENDURANCE_EVENT: return StartEnduranceEvent();
    default: return 0;
  }
}

// Prepares a season without starting it: the car, the race lengths and the opponent count are set
// here, and StartSeason runs later from the BUTTON_TRACK_INTRO release. The preparation is done
// even when a warning page then interrupts.
int ChampionshipButton::StartNewSeason() {
  Season *season = FirstSeason();
  PlayerFile &p = playerFile;
  // A car that only stands in for another at some races gives way to the car it belongs to.
  VehicleEntry *car = EntryOfFile(p.profileVehicleFile.Get());
  if (car && FindTextNoCase(car->classes, "2ndCar")) {
    for (int i = 0; i < vehicleDatabase.count; ++i) {
      VehicleEntry &e = vehicleDatabase.entries[i];
      if (!e.secondVehicleFile.IsEmpty() && FindTextNoCase(e.secondVehicleFile.Get(), car->path.Get())) {
        car = &e;
        break;
      }
    }
  }
  if (car) {
    // Both settings get the same path, so the profile's car and the current car agree. If the
    // profile's file matched no entry, neither is touched.
    char path[256];
    SafeCopy(path, car->path.Get());
    p.profileVehicleFile.Set(path);
    p.vehicleFile.Set(path);
  }
  p.raceLength[GAMETYPE_CHAMPIONSHIP].Set(1.0f);
  p.enduranceRaceLength.Set(1.0f);
  // The player takes one of the selectable cars and the rest are opponents: 20 cars give 19.
  const int cars = RebuildChampionshipCars(false);
  p.opponents[GAMETYPE_CHAMPIONSHIP].Set(cars - 1);
  if (!season || championshipRestartPending) return 0;  // confirmed already
  const int status = season->seasonStatus;
  // The flag is raised before the warning shows. The first release with status 2 sets it and
  // returns -1; a second one finds it set, returns 0 above and lets the track intro start the
  // season.
  if (status == 2) {
    championshipRestartPending = true;
    Go(this, "CHAMPIONSHIP START NEW SEASON WANING");
    return -1;
  }
  // A finished season that isn't custom needs no warning and falls through to 0; the track intro
  // starts a new one because the status isn't 2.
  if (status == SEASON_FINISHED && strstr(p.champGDB.Get(), "Custom")) {
    championshipRestartPending = true;
    Go(this, "CHAMPIONSHIP CONFIRM NEW SEASON WARNING");
    return -1;
  }
  return 0;
}

int ChampionshipButton::StartEnduranceEvent() {
  PlayerFile &p = playerFile;
  // Swapped only on entering endurance mode. With class index 3 and endurance index 5, the first
  // release keeps 3 aside and makes 5 current; without this test a second release would overwrite
  // the kept 3 with 5.
  if (!p.enduranceEvent.value) {
    // The race weekend's class choice is kept aside and the endurance one comes back, as the
    // mode buttons do the other way round.
    p.nonChampIndex.Set(p.gameClassFilterIndex.value);
    p.gameClassFilterIndex.Set(p.enduranceClassFilterIndex.value);
  }
  // An endurance event is a race weekend with the enduranceEvent flag set, so its settings sit in
  // the GAMETYPE_RACEWEEKEND slots.
  p.settingsType.Set(GAMETYPE_RACEWEEKEND);
  p.enduranceEvent.Set(1);
  // A 24-hour event walks its grid before the start.
  p.gridWalkthrough[GAMETYPE_RACEWEEKEND].Set(1);
  char name[256];
  SafeCopy(name, p.gdb24H.Get());
  p.SelectGameDatabase(name);
  // The events list may already be on the page, so its show handler is called by hand to fill it
  // for the mode just set.
  if (Gizmo *events = Unique(this, UNIQUE_ENDURANCE_EVENTS)) events->OnPageShow();
  return 0;
}

}  // namespace ktrn

// The championship pages: the lists of championships and endurance events, the game-database
// chooser, the season buttons and the pages between races, the driver and constructor
// standings with their category views, the player's season summary, the opponent count of a
// championship and the endurance event and its race length.
#pragma once
#include <string>
#include <vector>

#include "engine/list.h"
#include "engine/str.h"
#include "gui/buttongizmo.h"
#include "gui/selectboxgizmo.h"
#include "gui/slidergizmo.h"
#include "gui/spinboxgizmo.h"
#include "screens/settingspinbox.h"

namespace ktrn {

class Season;

// Unique numbers of the gizmos the championship pages reach each other by.
enum {
  UNIQUE_PRERACE_DRIVER_STANDINGS = 42,
  UNIQUE_POSTRACE_DRIVER_STANDINGS = 43,
  UNIQUE_PRERACE_CONSTRUCTOR_STANDINGS = 44,
  UNIQUE_POSTRACE_CONSTRUCTOR_STANDINGS = 45,
  UNIQUE_CHAMPIONSHIP_OFFICIAL = 65,
  UNIQUE_CHAMPIONSHIP_CUSTOM = 66,
  UNIQUE_ENDURANCE_EVENTS = 67,
  UNIQUE_RACE_GRID = 18,
};

// The player asked for a new season over one that stands (running, or a custom one over): the
// next track intro starts it. Cleared when a championship list shows.
extern bool championshipRestartPending;

// A unique gizmo by number: through the gizmo's manager, else the application manager, else
// the flow manager's link; null when none has it.
Gizmo *FindUniqueGizmo(const Gizmo *from, int n);

// The career's first season (null without one) and its status: 0 none, 2 running, 3 over.
Season *FirstSeason();
int SeasonStatus();
// A running season: status 2 and a current race.
bool SeasonRunning();
// Whether a championship file (relative name, null for "ChampGDB") is locked for the player:
// school gold below its "UnlockGold" or gold and pass below its "UnlockPass".
bool ChampionshipLocked(const char *name);
// "CATEGORY" children, replaced by "CategoryLists" when that lies in [low, count): low 0 for
// the standings, 1 for the category buttons.
int CountCategories(int low);
// The name of category n (1-based) of "CATEGORY"; "" when absent.
const char *CategoryName(int n);
// The ordinal "%d%s" with the translated suffix.
std::string OrdinalText(int n);
// The selectable cars rebuilt with the filter of mode 1 ("%s NOT: 2ndCar" or, with the
// database's "Game Filter" in front, "%s %s NOT: 2ndCar"); the count.
int RebuildChampionshipCars(bool withGameFilter);
// The current car written to "Vehicle File", "Driver Name" and, outside championship and
// driving-school modes, "Reserved Vehicle File".
void TakeCurrentVehicle();

// The driver or constructor standings of the running season.
class StandingsList : public SelectBoxGizmo {
public:
  int kind = 1;      // 1 drivers, 0 constructors
  int category = 0;  // 0 overall, n the n-th category
  bool filterByCategory = false;
  int altTeamText = 0;

  int typeIndex;

  explicit StandingsList(int index = UNIQUE_PRERACE_DRIVER_STANDINGS) : typeIndex(index) {}
  int Refresh() override;
  // The lists after a race are built by nobody else: they fill themselves when shown.
  void OnPageShow() override;
  void Build(int newKind);
};

// The list of official or custom championships, or (in endurance mode) of 24-hour events.
class ChampionshipList : public SelectBoxGizmo {
public:
  int typeIndex;
  StringList files;  // relative names of the rows

  explicit ChampionshipList(int index) : typeIndex(index) {}
  void OnPageShow() override;
  void OnRowSelected(const char *text, const char *columnSpec, const char *font, const char *data) override;
};

// The chooser of the "SIM*.GDB" (or "24H*.GDB") game databases.
class GameDatabaseSpinBox : public SpinBoxGizmo {
public:
  struct Entry {
    std::string display, file;
  };
  std::vector<Entry> entries;
  int current = 0, last = 0;

  GameDatabaseSpinBox() : SpinBoxGizmo(0, false) {}
  void OnPageShow() override;
  void Step(bool up) override;
  void ShowValue();
  void Apply(bool classStep);
};

// The category chooser of the standings pages.
class ClassSpinBox : public SpinBoxGizmo {
public:
  int index = 0, lastIndex = 0;

  ClassSpinBox() : SpinBoxGizmo(0, false) {}
  void OnPageShow() override;
  void Step(bool up) override;
  void ShowValue();
};

// The player's season at a glance: positions, category and the next race.
class ChampPlayerSeasonSummaryList : public SelectBoxGizmo {
public:
  ChampPlayerSeasonSummaryList() = default;
  int Refresh() override;
  int Tick() override;
  void Build();
};

// The opponent count of a championship, capped by the cars the championship allows.
class CHNumOpponentsSpinBox : public ValueSliderGizmo {
public:
  int count = 0;

  CHNumOpponentsSpinBox();
  void OnPageShow() override;
  int UpdateValueText() override;
  void *GetValuePointer() override { return &count; }
};

// The race length of an endurance event in fractions of a day.
class EnduranceLengthSpinBox : public SettingSpinBox {
public:
  int step = 0;

  EnduranceLengthSpinBox();
  int Refresh() override;
  int UpdateValueText() override { return 0; }
  void OnPageShow() override;
  void Step(bool up) override;
  void ShowText();
  // "%d Hour(s)" and " %d Minutes" for a fraction of a day.
  static std::string LengthText(float fraction);
};

// The season and page buttons; the type index picks the behaviour.
class ChampionshipButton : public ButtonGizmo {
public:
  int typeIndex;

  explicit ChampionshipButton(int index) : ButtonGizmo(0), typeIndex(index) {}
  int Refresh() override;
  int Tick() override;
  int OnPressed() override;
  int OnReleased() override;
  void OnPageShow() override;

  // The new season's steps; -1 when a warning page was shown instead.
  int StartNewSeason();
  int StartEnduranceEvent();
};

// The category buttons of the grid and standings pages.
class DescriptionListButton : public ButtonGizmo {
public:
  int typeIndex;
  int categoryCount = 0;
  int current = 0;

  explicit DescriptionListButton(int index) : ButtonGizmo(0), typeIndex(index) {}
  void OnPageShow() override;
  int OnReleased() override;
  int Tick() override;
  // The caption of the current category; the category button also hands it to the race grid
  // list, when the page holds one, and lists the grid again.
  void ShowCategory();
};

}  // namespace ktrn

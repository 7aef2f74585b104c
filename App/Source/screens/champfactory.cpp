// Makes the gizmos of the championship, award and statistics pages for the factory table, by
// class name.
#include <cstring>
#include <new>

#include "screens/careerstats.h"
#include "screens/champfactory.h"
#include "screens/championship.h"
#include "screens/classselectbox.h"
#include "screens/gizmotypetable.h"
#include "screens/infotextlist.h"

namespace ktrn {

// Tests the entry's class name against the known names in turn and builds the first match. The
// index or the entry's first argument is passed on only to classes that need to know which name or
// type they serve. All allocations are nothrow, so a null result can also mean that memory ran
// out.
Gizmo *MakeChampionshipGizmo(int i, const GizmoTypeEntry &e) {
  const char *c = e.className;
  // An exact comparison: a name that differs only in case does not match.
  auto is = [c](const char *name) { return strcmp(c, name) == 0; };
  // The season and page buttons serve by the type index.
  static const char *const kButtons[] = {
      "CHNewSeasonButton", "CHResumeSeasonButton", "CHAdvanceTrackIntroButton",
      "CHAdvancePreRaceDriverStandingsButton", "CHAdvancePreRaceConstructorStandingsButton",
      "CHAdvancePostRaceMonitorButton", "CHAdvancePostRaceDriverStandingsButton",
      "CHAdvancePostRaceConstructorStandingsButton", "SeasonPreviewButton", "ChampNavButton", "ChampOptionsNavButton",
      "ChampOverDisabledButton", "CHCustomStartButton", "CHCustomInvisibleButton", "EnduranceEventButton"};
  // These names differ only in the index handed over, so a new button of this kind needs its name
  // in the array and its behaviour in ChampionshipButton.
  for (const char *b : kButtons)
    if (is(b)) return new (std::nothrow) ChampionshipButton(i);
  // This name takes its number from the table entry's argument, while the two names below pass the
  // table index itself. DescriptionListButton chooses its behaviour by such a number.
  if (is("DescriptionListButton")) return new (std::nothrow) DescriptionListButton(e.args[0]);
  if (is("CHCategoryListButton") || is("CHTotalListButton")) return new (std::nothrow) DescriptionListButton(i);
  if (is("ClassSpinBox")) return new (std::nothrow) ClassSpinBox();
  if (is("GameDatabaseSpinBox")) return new (std::nothrow) GameDatabaseSpinBox();
  if (is("CHNumOpponentsSpinBox")) return new (std::nothrow) CHNumOpponentsSpinBox();
  // The index matters here: StandingsList fills itself on page show only for the two post-race
  // lists.
  if (is("StandingsList")) return new (std::nothrow) StandingsList(i);
  if (is("ChampionshipList")) return new (std::nothrow) ChampionshipList(e.args[0]);
  if (is("ChampPlayerSeasonSummaryList")) return new (std::nothrow) ChampPlayerSeasonSummaryList();
  if (is("EnduranceLengthSpinBox")) return new (std::nothrow) EnduranceLengthSpinBox();
  // Awards, locks and information texts.
  if (is("InfoTextList")) return new (std::nothrow) InfoTextList(e.args[0]);
  if (is("BookList")) return new (std::nothrow) BookList();
  if (is("BookIndexList")) return new (std::nothrow) BookIndexList();
  if (is("BookPageButton")) return new (std::nothrow) BookPageButton();
  // The index is all that AwardText receives to tell these six names apart.
  if (is("GoldText") || is("PassText") || is("ChampGoldText") || is("ChampPassText") || is("ChampPointsText") ||
      is("ChampNameText"))
    return new (std::nothrow) AwardText(i);
  if (is("ChampLockedButton") || is("TrackLockedButton")) return new (std::nothrow) LockedButton(i);
  if (is("ClassSelectBox")) return new (std::nothrow) ClassSelectBox();
  if (is("ToUnlockTrackText") || is("UnlockedTracksText") || is("UnlockedChampionshipsText"))
    return new (std::nothrow) UnlockList(i);
  if (is("FieldIconPicture")) return new (std::nothrow) FieldIconPicture();
  if (is("ChampIconPicture")) return new (std::nothrow) ChampIconPicture();
  // Career and track statistics.
  if (is("CareerStatsDisplay")) return new (std::nothrow) CareerStatsDisplay();
  if (is("CareerStatsText")) return new (std::nothrow) CareerStatsText();
  if (is("DisplayCareerStatsList")) return new (std::nothrow) DisplayCareerStatsList();
  if (is("TrackStatsDisplay")) return new (std::nothrow) TrackStatsDisplay();
  if (is("PlayerTrackStatsText")) return new (std::nothrow) PlayerTrackStatsText();
  if (is("TrackStatsText")) return new (std::nothrow) TrackStatsText();
  // Neither index nor argument is passed, so both names give the same gizmo.
  if (is("DriverStatsText") || is("TeamStatsText")) return new (std::nothrow) EmptiedStatsText();
  return nullptr;
}

}  // namespace ktrn

/*
 * Fills the lists, texts, buttons and pictures that report the player's championship, car, driving
 * school and unlock state. An information list goes from GetSourceFile (which file) to Load (its
 * lines) to RenderInfoMarkup (rows with fonts), where RenderContextTag replaces tags with facts
 * from the career. Tick compares the path with the one last loaded, so a new selection elsewhere
 * changes the text without a message. The book gets its page from BookIndexList, whose folder
 * BookPageButton sets. The state they share is global: playerFile, careerProgress, trackDatabase
 * and config.
 */
#include "screens/infotextlist.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/datatree.h"
#include "engine/filehelp.h"
#include "gamesetup/careerprogress.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/season.h"
#include "gamesetup/selectionlist.h"
#include "gamesetup/trackdatabase.h"
#include "gui/guimanager.h"
#include "screens/appguimanager.h"
#include "screens/championship.h"
#include "screens/helplist.h"
#include "shell/config.h"

namespace ktrn {

namespace {

// The values that the gizmos' typeIndex is compared with, which lets one class serve several
// entries of the menu.
enum {
  INFO_GDB = 793,
  INFO_OFFICIAL = 794,
  INFO_CUSTOM = 795,
  INFO_CAR_STATS = 796,
  INFO_CAR_STATS2 = 797,
  INFO_CAR_GRAPH = 798,
  TEXT_GOLD = 799,
  TEXT_PASS = 800,
  TEXT_CHAMP_GOLD = 803,
  TEXT_CHAMP_PASS = 804,
  TEXT_CHAMP_POINTS = 805,
  TEXT_CHAMP_NAME = 806,
  LIST_TO_UNLOCK_TRACK = 808,
  LIST_UNLOCKED_TRACKS = 809,
  LIST_UNLOCKED_CHAMPIONSHIPS = 810,
  BUTTON_CHAMP_LOCKED = 817,
  BUTTON_TRACK_LOCKED = 818,
};

// Returns a string by value, so a c_str() taken from the result is good only until the end of the
// full expression. Keep the string itself when the text is needed longer.
std::string Tr(const char *key) { return dictionary.Translate(key); }

// Any n other than 1 or 2 gives the first font. Null becomes "" because Render puts the result
// into a std::string, which must not be built from a null pointer.
const char *Font(const Gizmo *g, int n) {
  const char *f = n == 2 ? g->GetFont3Name() : n == 1 ? g->GetFont2Name() : g->GetFont1Name();
  return f ? f : "";
}

Gizmo *Unique(const Gizmo *from, int n) { return FindUniqueGizmo(from, n); }

// May be null, so users test it before each lookup.
DataTree *Db() { return playerFile.gameDatabase; }

// The path with its extension (after the last dot of the file part) replaced by ".txt".
std::string WithTextExtension(const std::string &path) {
  size_t slash = path.find_last_of("\\/");
  size_t dot = path.find_last_of('.');
  // The last dot counts only when it stands after the last slash: "Season.1\gt.gdb" becomes
  // "Season.1\gt.txt", and "Season.1\gt" keeps its folder whole and also becomes
  // "Season.1\gt.txt".
  std::string out = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
  return out + ".txt";
}

// The category count the markup's category tags check against: "CATEGORY" children minus 1,
// or "CategoryLists" when present.
int MarkupCategoryCount() {
  const DataTreeNode *lists = Db() ? Db()->Find("CategoryLists") : nullptr;
  if (lists) return atoi(lists->GetValue());
  const DataTreeNode *node = Db() ? Db()->Find("CATEGORY") : nullptr;
  // Four children give 3, so category indices 1 to 3 pass the range test of the category tags.
  // Without the node the result is -1 and no index passes.
  return (node ? node->ChildCount() : 0) - 1;
}

// The whole line has to be the tag; a trailing space or further text makes it ordinary text.
bool IsTag(const std::string &line, const char *tag) { return strcasecmp(line.c_str(), tag) == 0; }

// What the player's career says for one tag; rows into out. Returns false for a line that is
// no context tag.
bool RenderContextTag(const std::string &line, const std::string &font, std::vector<InfoRow> &out) {
  // A known tag that has nothing to report returns true without adding a row. Returning false
  // there would make RenderInfoMarkup show the tag itself as text.
  char row[INFO_LINE_CHARS + 1];
  auto add = [&](const char *text) { out.push_back({text, font}); };
  Season *season = FirstSeason();
  const bool running = SeasonRunning();
  // A plain search for the word inside the file name. It decides whether a finished championship
  // can read "Failed" and which name of the current event is shown.
  const bool custom = FindTextNoCase(playerFile.champGDB.Get(), "Custom") != nullptr;

  if (IsTag(line, "<CHAMP_ICON>") || IsTag(line, "<CHAMP_ICON_CENTERED>")) {
    char title[256];
    const char *gdb = playerFile.gdb.Get();
    while (*gdb == ' ') ++gdb;
    SafeCopy(title, gdb);
    StripExtension(title);
    // For a game database "GT.gdb" the row is the logo tag, the season folder and "GT_Icon.tga".
    SafeFormat(row, sizeof row, "%s%s%s_Icon.tga", IsTag(line, "<CHAMP_ICON>") ? "<LOGO_RIGHT>" : "<LOGO_CENTER>",
               config.seasonDir.Get(), title);
    add(row);
  } else if (IsTag(line, "<TOUNLOCK>")) {
    // An open championship adds no rows, so the heading below never stands without a reason.
    if (!ChampionshipLocked(nullptr)) return true;
    const ChampionshipUnlock *u = careerProgress.FindUnlock(nullptr);
    add(Tr("Driving School status needed to unlock:").c_str());
    // A requirement of zero is left out instead of being listed as 0.
    if (u && u->unlockPass > 0) {
      SafeFormat(row, sizeof row, "   %s - %d", Tr("Zidevazurs complete").c_str(), u->unlockPass);
      add(row);
    }
    if (u && u->unlockGold > 0) {
      SafeFormat(row, sizeof row, "   %s - %d", Tr("Gold Gears").c_str(), u->unlockGold);
      add(row);
    }
  } else if (IsTag(line, "<DRIVER_NAME>")) {
    char name[128];
    playerFile.GetPlayerName(name, sizeof name);
    SafeFormat(row, sizeof row, "%s %s", Tr("Driver Name:").c_str(), name);
    add(row);
  } else if (IsTag(line, "<CHAMP_STATUS>")) {
    const int status = SeasonStatus();
    const int result = careerProgress.GetResult(nullptr);
    // The tests run in order and the first that holds decides: a season in progress, then a
    // finished one, then the lock, and "Open" when none applies. A finished custom championship
    // whose result is neither 1 nor 2 reads "Failed"; another kind reads "Completed" whatever its
    // result.
    const char *text = "Open";
    if (status == 2) text = "In-Progress";
    else if (status == SEASON_FINISHED) text = custom && result != 1 && result != 2 ? "Failed" : "Completed";
    else if (ChampionshipLocked(nullptr)) text = "Locked";
    const std::string label = Tr("Championship Status:");
    SafeFormat(row, sizeof row, "%s %s", label.c_str(), Tr(text).c_str());
    add(row);
  } else if (IsTag(line, "<BEST_FINISH>")) {
    const int best = careerProgress.GetBestPos(nullptr);
    // A negative position means that there is no finish to show. Positions count from 0, so a
    // stored 2 is passed to OrdinalText as 3.
    if (best < 0) return true;
    const std::string label = Tr("Best Finish:"), points = Tr("points");
    SafeFormat(row, sizeof row, "%s %s, %.0f %s", label.c_str(), OrdinalText(best + 1).c_str(),
               (double)careerProgress.GetBestPoints(nullptr), points.c_str());
    add(row);
  } else if (IsTag(line, "<CHAMP_TROPHY>") || IsTag(line, "<CHAMP_TROPHY_CENTERED>")) {
    // Only result 1 earns the trophy picture; other results add nothing.
    if (careerProgress.GetResult(nullptr) != 1) return true;
    SafeFormat(row, sizeof row, "%strophy_small.tga", IsTag(line, "<CHAMP_TROPHY>") ? "<LOGO_RIGHT>" : "<LOGO_CENTER>");
    add(row);
  } else if (IsTag(line, "<DRIVER_POSITION>") || IsTag(line, "<CAT_DRIVER_POSITION>") ||
             IsTag(line, "<TEAM_POSITION>") || IsTag(line, "<CAT_TEAM_POSITION>")) {
    // Has to stay ahead of the next line, which uses the season pointer without a null test.
    if (!running) return true;
    const SeasonParticipant &me = *season->GetPlayer();
    // Outside the range 1 to MarkupCategoryCount the two category tags add no row.
    const bool inCategory = me.categoryIndex >= 1 && me.categoryIndex <= MarkupCategoryCount();
    char team[32];
    me.GetTeamName(team, sizeof team);
    const std::string points = Tr("points");
    std::string label;
    if (IsTag(line, "<DRIVER_POSITION>")) {
      label = Tr("Position:");
      SafeFormat(row, sizeof row, "%s %s, %.0f %s", label.c_str(), OrdinalText(me.pointsPosition + 1).c_str(),
                 (double)me.seasonPoints, points.c_str());
    } else if (IsTag(line, "<CAT_DRIVER_POSITION>")) {
      if (!inCategory) return true;
      label = Tr("Category Position:");
      SafeFormat(row, sizeof row, "%s %s, %.0f %s", label.c_str(), OrdinalText(me.categoryPointsPosition + 1).c_str(),
                 (double)me.categorySeasonPoints, points.c_str());
    } else if (IsTag(line, "<TEAM_POSITION>")) {
      label = Tr("Team Position:");
      // The team's position goes to OrdinalText as it comes, while the player's positions above
      // are stored from 0 and gain 1.
      SafeFormat(row, sizeof row, "%s %s, %d %s", label.c_str(), OrdinalText(season->GetTeamPosition(team)).c_str(),
                 season->GetTeamPoints(team), points.c_str());
    } else {
      if (!inCategory) return true;
      label = Tr("Category Team Position:");
      SafeFormat(row, sizeof row, "%s %s, %d %s", label.c_str(),
                 OrdinalText(season->GetCategoryTeamPosition(team, me.categoryIndex)).c_str(),
                 season->GetCategoryTeamPoints(team, me.categoryIndex), points.c_str());
    }
    add(row);
  } else if (IsTag(line, "<CATEGORY>")) {
    // Unlike the position tags, this one still adds its row without a season, with the name left
    // empty.
    const char *name = season ? season->GetPlayer()->categoryName : "";
    SafeFormat(row, sizeof row, "%s %s", Tr("Category:").c_str(), name);
    add(row);
  } else if (IsTag(line, "<NEXT_ROUND>")) {
    if (!running) return true;
    const RaceSettings *race = playerFile.career.seasons.GetCurrentRace();
    const DataTreeNode *node = race ? trackDatabase.GetRaceNode(race->raceName.Get()) : nullptr;
    // Each lookup may fail. The row is then the label with nothing after it, not a missing row.
    const DataTreeNode *name = node ? node->FindChild(custom ? "VenueName" : "TrackName") : nullptr;
    const std::string label = Tr("Current Event:");
    SafeFormat(row, sizeof row, "%s %s", label.c_str(), name ? name->GetValue() : "");
    add(row);
  } else if (IsTag(line, "<STATUS>") || IsTag(line, "<BESTTIME>")) {
    // Shown elsewhere.
  } else {
    // Tells RenderInfoMarkup to keep the line as text.
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The markup

std::vector<std::string> SplitInfoTextLines(const char *data, size_t size) {
  // Uses the same two settings as ReadInfoTextLines, so text from memory and text from a file
  // split alike: empty lines become "!" and long ones are cut at INFO_LINE_CHARS.
  return SplitFrontTextLines(data, size, true, INFO_LINE_CHARS);
}

std::vector<std::string> ReadInfoTextLines(const char *path) { return ReadFrontTextLines(path, true, INFO_LINE_CHARS); }

// The lines "<HEADER>", "Rules", "Text" give two rows: "Rules" in fonts[1] and "Text" in fonts[0].
// A header's font holds for its one row, while "<SET_FONT>" changes the font of the ordinary, logo
// and context rows that follow, until the next such tag.
std::vector<InfoRow> RenderInfoMarkup(const std::vector<std::string> &lines, const std::string fonts[3]) {
  std::vector<InfoRow> rows;
  std::string font = fonts[0];
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    const bool takesNext = IsTag(line, "<LOGO>") || IsTag(line, "<LOGO_RIGHT>") || IsTag(line, "<LOGO_CENTER>") ||
                           IsTag(line, "<HEADER>") || IsTag(line, "<HEADER2>") || IsTag(line, "<SET_FONT>");
    if (takesNext) {
      if (i + 1 >= lines.size()) break;  // a tag without its line adds nothing
      // Steps i past the argument line, so that it is not handled again as a line of its own.
      const std::string &next = lines[++i];
      if (IsTag(line, "<LOGO>")) rows.push_back({"<LOGO>" + next, font});
      else if (IsTag(line, "<LOGO_RIGHT>")) rows.push_back({"<LOGO_RIGHT>" + next, font});
      else if (IsTag(line, "<LOGO_CENTER>")) rows.push_back({"<LOGO_CENTER>" + next, font});
      else if (IsTag(line, "<HEADER>")) rows.push_back({next, fonts[1]});
      else if (IsTag(line, "<HEADER2>")) {
        // This tag also puts the first row of the list into the second font, which needs a row to
        // be there already.
        if (!rows.empty()) rows[0].font = fonts[1];
        rows.push_back({next, fonts[2]});
      } else {
        font = next.substr(0, INFO_FONT_CHARS);
      }
      continue;
    }
    // Only a line that begins with "<" can be a context tag. One that RenderContextTag does not
    // know falls through and is shown as it stands.
    if (!line.empty() && line[0] == '<' && RenderContextTag(line, font, rows)) continue;
    rows.push_back({line, font});
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Information lists

bool InfoTextList::GetSourceFile(std::string &out) {
  // A false result means that there is nothing to show; Load and Tick then treat the path as
  // empty.
  std::string path;
  switch (typeIndex) {
    case INFO_GDB: path = std::string(config.seasonDir.Get()) + playerFile.gdb.Get(); break;
    case INFO_OFFICIAL:
    case INFO_CUSTOM: {
      // The cast is unchecked, so the gizmos behind these two unique numbers have to be select
      // boxes.
      auto *list = static_cast<SelectBoxGizmo *>(
          Unique(this, typeIndex == INFO_OFFICIAL ? UNIQUE_CHAMPIONSHIP_OFFICIAL : UNIQUE_CHAMPIONSHIP_CUSTOM));
      const char *data = list ? list->GetSelectedData() : nullptr;
      // Without a selected row the list goes empty instead of keeping the former text.
      if (!data || !*data) return false;
      path = std::string(config.seasonDir.Get()) + data;
      break;
    }
    case INFO_CAR_STATS:
    case INFO_CAR_STATS2:
    case INFO_CAR_GRAPH: {
      char car[256];
      SafeCopy(car, playerFile.vehicleFile.Get());
      if (!*car) return false;
      StripExtension(car);
      // The suffix belongs between the name and the extension, so this case builds the whole name
      // and returns early: "gt.veh" becomes "gt_tech1.txt", "gt_tech2.txt" or "gt_graph.txt".
      out = std::string(car) + (typeIndex == INFO_CAR_STATS ? "_tech1" : typeIndex == INFO_CAR_STATS2 ? "_tech2" : "_graph");
      out += ".txt";
      return true;
    }
    default: return false;
  }
  out = WithTextExtension(path);
  return true;
}

const char *InfoTextList::GetAssetArchivePath(char *buffer, int size) {
  if (!buffer || size <= 0) return nullptr;
  SafeFormat(buffer, (size_t)size, "%sListAssets.ZEK", config.optionsDir.Get());
  return buffer;
}

void InfoTextList::Load() {
  std::string file;
  if (!GetSourceFile(file)) file.clear();
  // Recorded even when the file then turns out to be unreadable, so Tick does not try to open it
  // again every frame. Load changes only the lines; the rows stay as they were until Render runs.
  loadedFile = file;
  lines = file.empty() ? std::vector<std::string>() : ReadInfoTextLines(file.c_str());
}

void InfoTextList::Render() {
  const std::string fonts[3] = {Font(this, 0), Font(this, 1), Font(this, 2)};
  ClearRows();
  // A shorter text would otherwise open at the scroll position of the former one.
  firstVisibleRow = 0;
  for (const InfoRow &r : RenderInfoMarkup(lines, fonts)) AddRow(r.text.c_str(), nullptr, r.font.c_str(), nullptr, false);
  // The base version is named because InfoTextList::Refresh would read the file again.
  SelectBoxGizmo::Refresh();
}

int InfoTextList::Refresh() {
  // The rows are left to OnPageShow or to Tick's next change of path.
  Load();
  return SelectBoxGizmo::Refresh();
}

int InfoTextList::Tick() {
  std::string file;
  if (!GetSourceFile(file)) file.clear();
  // Only a different path counts. A file whose contents change under the same name is not read
  // again here.
  if (file != loadedFile) {
    Load();
    Render();
  }
  return 0;
}

void InfoTextList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  // Rendered again on each showing, without reading the file, because the context tags depend on
  // career state that can change while the path stays the same.
  Render();
}

bool BookList::GetSourceFile(std::string &out) {
  // No page has been chosen yet; BookIndexList::OnRowSelected sets the name.
  if (pageFile.empty()) return false;
  out = WithTextExtension(std::string(config.drivingSchoolDir.Get()) + pageFile);
  return true;
}

const char *BookList::GetAssetArchivePath(char *buffer, int size) {
  if (!buffer || size <= 0) return nullptr;
  SafeFormat(buffer, (size_t)size, "%sDrivingSchool.ZEK", config.drivingSchoolDir.Get());
  return buffer;
}

void BookIndexList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  ClearRows();
  std::string sub = chapter.Get();
  // "Basics" becomes "Basics\" so that it can be joined with a file name. An empty chapter stays
  // empty and lists the school folder itself.
  if (!sub.empty() && sub.back() != '\\' && sub.back() != '/') sub += '\\';
  // A chapter names a folder of the book, never one elsewhere.
  if (sub.find("..") != std::string::npos || (!sub.empty() && (sub[0] == '\\' || sub[0] == '/'))) sub.clear();
  const std::string folder = std::string(config.drivingSchoolDir.Get()) + sub;
  FileList list;
  list.Scan("*.txt", false, folder.c_str(), true);
  // Sorting on the full names is what puts the pages in order, through the prefix that is cut off
  // below: "01_Braking.txt" is listed as "Braking".
  list.Sort(FILESORT_NAME);
  for (bool more = list.First(); more; more = list.Next()) {
    const char *name = list.CurrentName();
    if (!name) continue;
    char title[256];
    SafeCopy(title, name);
    StripExtension(title);
    // The first three characters order the pages and are not shown.
    const char *shown = strlen(title) > 3 ? title + 3 : "";
    // The row's data is the path relative to the driving school folder, the form that
    // BookList::GetSourceFile expects in pageFile.
    AddRow(shown, nullptr, Font(this, 0), (sub + name).c_str(), false);
  }
  SelectRow(1, true);
}

void BookIndexList::OnRowSelected(const char *, const char *, const char *, const char *data) {
  auto *book = static_cast<BookList *>(Unique(this, UNIQUE_BOOK));
  if (!book || !data) return;
  // Set before Load, because the book's path is built from it.
  book->pageFile = data;
  book->Load();
  book->Render();
}

int BookPageButton::OnReleased() {
  // Only stores the folder; the index reads it when its page is next shown.
  if (auto *index = static_cast<BookIndexList *>(Unique(this, UNIQUE_BOOK_INDEX))) index->chapter.Assign(GetCaption(2));
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Award texts, lock buttons and unlock lists

int AwardText::Tick() {
  const CareerProgress &c = careerProgress;
  char text[160];
  switch (typeIndex) {
    case TEXT_GOLD: SafeFormat(text, sizeof text, "%d", c.goldCount); break;
    case TEXT_PASS:
      // A gold also counts as a pass: 3 golds and 5 passes of 20 lessons read "8 of 20".
      SafeFormat(text, sizeof text, "%d %s %d", c.goldCount + c.passCount, Tr("of").c_str(), c.drivingSchoolLessons);
      break;
    case TEXT_CHAMP_GOLD: SafeFormat(text, sizeof text, "%d", c.trackUnlockGolds); break;
    case TEXT_CHAMP_PASS:
      SafeFormat(text, sizeof text, "%d %s %d", c.trackUnlockPasses, Tr("of").c_str(), c.championshipFileCount);
      break;
    case TEXT_CHAMP_POINTS: SafeFormat(text, sizeof text, "%.0f", (double)c.credits); break;
    case TEXT_CHAMP_NAME: {
      const char *name = Db() ? Db()->GetValue("Game Name") : nullptr;
      SafeCopy(text, name ? Tr(name).c_str() : "");
      break;
    }
    // For another index the caption is left as it was.
    default: return 0;
  }
  // The words in the text have been translated already, and the rest is numbers.
  translate = false;
  SetCaption(text);
  return 0;
}

// The base is built before typeIndex exists, so the game mode is chosen from the parameter.
LockedButton::LockedButton(int index)
    : GameModeSelectButton(index == BUTTON_CHAMP_LOCKED ? GAMETYPE_DRIVINGSCHOOL : GAMETYPE_CHAMPIONSHIP),
      typeIndex(index) {}

int LockedButton::Tick() {
  if (typeIndex == BUTTON_CHAMP_LOCKED) {
    const DataTreeNode *gold = Db() ? Db()->Find("UnlockGold") : nullptr;
    const DataTreeNode *pass = Db() ? Db()->Find("UnlockPass") : nullptr;
    const int g = careerProgress.goldCount, p = careerProgress.passCount;
    // A missing requirement counts as met, and golds count towards the passes. With UnlockGold 2
    // and UnlockPass 5, 2 golds and 3 passes meet both (2 and 5); with 2 passes the sum is 4 and
    // the lock stays.
    const bool met = (!gold || g >= atoi(gold->GetValue())) && (!pass || g + p >= atoi(pass->GetValue()));
    // The button can be used only while something is still locked, so meeting the requirements
    // disables it.
    SetDisabled(met);
  } else {
    SetDisabled(!trackDatabase.IsRaceLocked(nullptr, nullptr, nullptr, nullptr));
  }
  // Runs last, so the base class sees the disabled state set in this tick.
  return GameModeSelectButton::Tick();
}

int UnlockList::Refresh() {
  // Set before the base refresh, so the texts are in place when it runs.
  if (typeIndex == LIST_TO_UNLOCK_TRACK) valueTexts = {Tr("gold"), Tr("pass"), Tr("points")};
  return SelectBoxGizmo::Refresh();
}

int UnlockList::Tick() {
  // Rebuilds the row only when the current track changes, not on every frame.
  if (typeIndex != LIST_TO_UNLOCK_TRACK || shownTrack == trackDatabase.currentIndex) return 0;
  shownTrack = trackDatabase.currentIndex;
  ClearRows();
  if (trackDatabase.IsRaceLocked(nullptr, nullptr, nullptr, nullptr))
    AddRow(Tr("LOCKED").c_str(), "0C", Font(this, 0), nullptr, false);
  return 0;
}

void UnlockList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  if (typeIndex == LIST_UNLOCKED_CHAMPIONSHIPS) {
    ClearRows();
    // One championship per showing: the page is shown again for the next one.
    if (const char *file = careerProgress.NextUnlockedChampionship())
      AddRow(ChampionshipTitle(file).c_str(), nullptr, Font(this, 0), nullptr, false);
    return;
  }
  if (typeIndex != LIST_UNLOCKED_TRACKS) return;
  ClearRows();
  // The list keeps the position of this walk itself, so nothing in the loop may start another walk
  // over it.
  for (DynString *name = careerProgress.unlockedTracks.FirstString(); name; name = careerProgress.unlockedTracks.NextString()) {
    const DataTreeNode *race = trackDatabase.GetRaceNode(name->Get());
    const DataTreeNode *venue = race ? race->FindChild("VenueName") : nullptr;
    // Falls back to the stored race name when the database has no venue name for it.
    AddRow(venue ? venue->GetValue() : name->Get(), nullptr, Font(this, 0), nullptr, false);
  }
}

std::string ChampionshipTitle(const char *fileName) {
  if (!fileName || !*fileName) return std::string();
  char path[1024];
  // A path that does not fit the buffer skips the file and leaves the file name as the title.
  if (SafeFormat(path, sizeof path, "%s%s%s", config.seasonDir.Get(), config.championshipCustomDir.Get(), fileName)) {
    DataTree tree;
    if (tree.Load(path, nullptr)) {
      const DataTreeNode *name = tree.Find("Game Name");
      // The value is copied into the returned string before the local tree is destroyed.
      if (name && name->HasValue() && *name->GetValue()) return name->GetValue();
    }
  }
  return fileName;
}

// ---------------------------------------------------------------------------------------------
// Pictures named after the class filter and the game database.

bool FieldIconPicture::GetSourcePath(char *out, size_t size) {
  const char *filter = gameFilterList.filter.Get() ? gameFilterList.filter.Get() : "";
  while (*filter == ' ') ++filter;
  // A filter such as "ZEK OR: GTX" names the file "ZEK OR GTX.tga".
  std::string name = std::string(config.seasonDir.Get()) + filter + ".tga";
  name.erase(std::remove(name.begin(), name.end(), ':'), name.end());
  // The name goes through "%s" so that a percent sign in it is not read as a format.
  return SafeFormat(out, size, "%s", name.c_str());
}

bool ChampIconPicture::GetSourcePath(char *out, size_t size) {
  const char *gdb = playerFile.gdb.Get() ? playerFile.gdb.Get() : "";
  while (*gdb == ' ') ++gdb;
  // Without a game database there is no picture to name, and false says so.
  if (!*gdb) return false;
  return SafeFormat(out, size, "%s%s", config.seasonDir.Get(), gdb);
}

}  // namespace ktrn

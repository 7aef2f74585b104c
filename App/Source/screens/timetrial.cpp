/*
 * Manages hot-lap files through the list gizmo, which is the shared state of these pages: the
 * buttons and the statistics find it by its unique index and work on its selected text, not on a
 * stored path. TimeTrialFilePath turns that text back into a path whenever a file is touched.
 * Saving over or renaming onto an existing file takes two releases of the confirming button,
 * joined by a global flag that the plain button clears first. Changes to the folder are followed
 * by a list rebuild, and the list also rescans on a timer. The remaining buttons follow the game
 * mode held in playerFile.
 */
#include "screens/timetrial.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/filehelp.h"
#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gui/attributeset.h"
#include "gui/guimanager.h"
#include "multiplayer/hotlap.h"
#include "multiplayer/netcomm.h"
#include "screens/appguimanager.h"
#include "screens/apptextinput.h"
#include "screens/listedfiles.h"
#include "screens/navbutton.h"
#include "shell/gametypes.h"
#include "shell/trace.h"

namespace ktrn {

bool timeTrialOverwriteAsked = false;
bool timeTrialRenameOverwriteAsked = false;

namespace {

constexpr float kListRefreshSeconds = 3.5f;

// The hot-lap folder for a listing: "/" separators, "." when none is set.
void ScanFolder(char *out, size_t size) {
  const char *folder = hotLap.ghostFolder.Get();
  // One byte is held back for the terminator, so size must be at least 1.
  SafeCopy(out, folder[0] ? folder : ".", size - 1);
  for (char *c = out; *c; c++)
    if (*c == '\\') *c = '/';
}

// The path of the name selected in a list; false without a selection.
bool SelectedPath(int list, char *out, size_t size) {
  // The name is never null, as SelectedTimeTrialName gives "" when the list or the selection is
  // absent.
  const char *name = SelectedTimeTrialName(list);
  return name[0] && TimeTrialFilePath(name, out, size);
}

void RebuildList(int index) {
  if (TimeTrialFileList *list = FindTimeTrialList(index)) list->Rebuild();
}

TimeTrialStatsText *FindStats() {
  // The cast gives null when the gizmo of that index is of another class, so callers test a single
  // pointer.
  return appGui ? dynamic_cast<TimeTrialStatsText *>(appGui->GetUniqueGizmo(TYPE_TIMETRIAL_STATS)) : nullptr;
}

std::string Translated(const char *key) { return dictionary.Translate(key); }

}  // namespace

bool TimeTrialFilePath(const char *name, char *out, size_t size) {
  if (!out || size == 0) return false;
  // The output is emptied before the checks, so a rejected name leaves "" and not stale text.
  out[0] = 0;
  if (!name || !name[0]) return false;
  char escaped[512];
  // Rows show unescaped names, so the name is escaped again here to reach the file on disk.
  if (!EscapeFileName(name, escaped, sizeof escaped)) return false;
  return SafeFormat(out, size, "%s%s.HQL", hotLap.ghostFolder.Get(), escaped);
}

void FormatTimeTrialName(const char *driver, float lapTime, char *out, size_t size) {
  if (!out || size == 0) return;
  // Thousandths to the nearest, an exact half going down.
  double ms = std::isfinite(lapTime) && lapTime > 0.0f ? std::ceil(double(lapTime) * 1000.0 - 0.5) : 0.0;
  // The cap keeps the cast below within a 32-bit long, which ends at 2147483647.
  if (ms > 2.0e9) ms = 2.0e9;
  const long total = (long)ms;
  // A lap of 83.456 s is 83456 ms: 83456 / 60000 gives 1, 83 % 60 gives 23 and the rest is 456, so
  // the name ends in "1_23_456".
  SafeFormat(out, size, "%s - %01ld_%02ld_%03ld", driver ? driver : "", total / 60000, (total / 1000) % 60,
             total % 1000);
}

void ProposeTimeTrialName(char *out, size_t size) {
  HotLapInfo info;
  if (hotLap.ReadLapInfo(info)) FormatTimeTrialName(info.driver, info.lapTime, out, size);
  else FormatTimeTrialName("", 0.0f, out, size);
}

void FormatTimeTrialLapTime(float lapTime, char *out, size_t size) {
  // A lap time that is negative, zero, infinite or not a number is shown as zero.
  const float t = std::isfinite(lapTime) && lapTime > 0.0f ? lapTime : 0.0f;
  const int minutes = t < 2.0e9f ? (int)(t / 60.0f) : 0;
  // The seconds are padded to six characters: 83.456 s leaves 23.456 after one minute and shows
  // "1:23.456", while 65.5 s shows "1:05.500".
  SafeFormat(out, size, "%i:%06.3f", minutes, double(t - 60.0f * (float)minutes));
}

// ---- The file list ----

TimeTrialFileList *FindTimeTrialList(int index) {
  return appGui ? dynamic_cast<TimeTrialFileList *>(appGui->GetUniqueGizmo(index)) : nullptr;
}

const char *SelectedTimeTrialName(int index) {
  const TimeTrialFileList *list = FindTimeTrialList(index);
  const char *text = list ? list->GetSelectedText() : nullptr;
  return text ? text : "";
}

int TimeTrialFileList::Tick() {
  // The timer starts at 0, so the first tick fills the list at once; after that it is rescanned
  // every 3.5 seconds, which picks up files added or removed elsewhere.
  refreshTimer -= manager ? manager->GetFrameTime() : 0.0f;
  if (refreshTimer <= 0.0f) {
    Rebuild();
    refreshTimer = kListRefreshSeconds;
  }
  return 0;
}

void TimeTrialFileList::OnPageHide() {
  if (const char *text = GetSelectedText())
    if (text[0]) SetFrontEndText(TEXT_REPLAY_RENAME, text);
  // Makes the list rescan on its first tick when the page is shown again.
  refreshTimer = 0.0f;
  SelectBoxGizmo::OnPageHide();
}

void TimeTrialFileList::Rebuild() {
  char kept[64] = "";
  // The selected text is copied before ClearRows, since the row that holds it is about to go.
  if (const char *text = GetSelectedText()) SafeCopy(kept, text);
  ClearRows();
  char folder[1024];
  ScanFolder(folder, sizeof folder);
  FileList files;
  // The scan covers the whole folder; the loop then drops files driven on another track, so the
  // list depends on the track that is current at the time of the rebuild.
  files.Scan("*.HQL", false, folder, false);
  for (bool more = files.First(); more; more = files.Next()) {
    const char *path = files.CurrentPath();
    if (!path || !HotLap::GhostMatchesTrack(path)) continue;
    char title[260], shown[260];
    if (!TitleOfPath(files.CurrentName(), title, sizeof title)) continue;
    // The title on disk is in escaped form. The row shows the plain name, which TimeTrialFilePath
    // later escapes back.
    UnescapeFileName(title, shown, sizeof shown);
    if (!shown[0]) continue;
    // File names come from the disk: never read as markup.
    AddPlainRow(shown, "", GetFont1Name(), "", false);
  }
  SelectBoxGizmo::Refresh();
  // Row numbers may have shifted, so the old one is dropped and the selection is found again by
  // text. If the file is gone nothing stays selected, and the buttons that need a selection
  // disable themselves on their next frame.
  selectedRow = -1;
  if (kept[0]) SelectRowByText(kept, true);
}

// ---- Load, save, rename, delete ----

TimeTrialLoadButton::TimeTrialLoadButton(int index)
    : ButtonGizmo(0), typeIndex(index),
      listIndex(index == TYPE_TIMETRIAL_LOAD_ONLINE || index == TYPE_TIMETRIAL_LOAD_CONFIRM_ONLINE
                    ? TYPE_TIMETRIAL_LIST_ONLINE_LOCAL
                    : TYPE_TIMETRIAL_LIST) {}

int TimeTrialLoadButton::OnFrame() {
  // An empty name means no selection. SetDisabled is called only when the state changes, not on
  // each frame.
  const bool off = SelectedTimeTrialName(listIndex)[0] == 0;
  if (off != disabled) SetDisabled(off);
  return 0;
}

int TimeTrialLoadButton::LoadSelection() {
  if (typeIndex != TYPE_TIMETRIAL_LOAD_CONFIRM && typeIndex != TYPE_TIMETRIAL_LOAD_CONFIRM_ONLINE) return 0;
  char path[1024];
  // The file may have vanished since the last scan, so it is tested before the ghost is loaded.
  // The result is 0 either way, which lets the release actions follow.
  if (SelectedPath(listIndex, path, sizeof path) && ListedFileReadable(path)) hotLap.LoadGhostFile(path);
  return 0;
}

int TimeTrialLoadButton::OnReleased() { return LoadSelection(); }

void TimeTrialLoadButton::OnPageShow() {
  ButtonGizmo::OnPageShow();
  if (typeIndex != TYPE_TIMETRIAL_LOAD_CONFIRM && typeIndex != TYPE_TIMETRIAL_LOAD_CONFIRM_ONLINE) return;
  // Reaching the confirming page loads the ghost and goes on as a release would.
  if (LoadSelection() == 0) RunReleaseActions(id);
}

int TimeTrialSaveButton::OnFrame() {
  const bool off = !hotLap.HasLap();
  if (off != disabled) SetDisabled(off);
  return 0;
}

int TimeTrialSaveButton::OnReleased() {
  if (typeIndex != TYPE_TIMETRIAL_SAVE_CONFIRM) {
    // The plain save button opens a new attempt, so an answer left from an earlier one cannot
    // count for this file.
    timeTrialOverwriteAsked = false;
    return 0;
  }
  char name[256], path[1024];
  // The typed text has to become a usable file name and then fit in a path; if either fails, -1
  // ends the release with nothing written.
  if (!MakeTypedFileName(GetFrontEndText(TEXT_TIMETRIAL_FILE), name, sizeof name) ||
      !TimeTrialFilePath(name, path, sizeof path))
    return -1;
  // The first release on an existing file sets the flag and opens the question page. A second
  // release finds the flag set and falls through to the save.
  if (ListedFileExists(path) && !timeTrialOverwriteAsked) {
    timeTrialOverwriteAsked = true;
    if (manager) manager->GoToPage("TIMETRIAL OVERWRITE CONFIRM", false);
    return -1;
  }
  hotLap.SaveLap(path);
  // Shows the new file now instead of after the timer runs out.
  RebuildList(TYPE_TIMETRIAL_LIST);
  // Cleared after the save, or the next existing file would be replaced without a question.
  timeTrialOverwriteAsked = false;
  return 0;
}

int TimeTrialRenameButton::OnFrame() {
  const bool off = SelectedTimeTrialName(TYPE_TIMETRIAL_LIST)[0] == 0;
  if (off != disabled) SetDisabled(off);
  return 0;
}

int TimeTrialRenameButton::OnReleased() {
  if (typeIndex != TYPE_TIMETRIAL_RENAME_CONFIRM) {
    timeTrialRenameOverwriteAsked = false;
    return 0;
  }
  char oldName[256], oldPath[1024], newName[256], newPath[1024];
  const char *selected = SelectedTimeTrialName(TYPE_TIMETRIAL_LIST);
  // The old name is needed twice: escaped for the comparison with the typed name, and as a full
  // path for the rename itself.
  if (!selected[0] || !EscapeFileName(selected, oldName, sizeof oldName) ||
      !TimeTrialFilePath(selected, oldPath, sizeof oldPath))
    return -1;
  if (!MakeTypedFileName(GetFrontEndText(TEXT_TIMETRIAL_RENAME), newName, sizeof newName) ||
      !TimeTrialFilePath(newName, newPath, sizeof newPath))
    return -1;
  // One file whatever the letter case: such a rename does nothing.
  if (CompareNoCase(oldName, newName) == 0) return 0;
  if (ListedFileExists(newPath)) {
    // Same two-step question as in saving, with a flag of its own.
    if (!timeTrialRenameOverwriteAsked) {
      timeTrialRenameOverwriteAsked = true;
      if (manager) manager->GoToPage("TIMETRIAL RENAME CONFIRM", false);
      return -1;
    }
    // The target is removed first so that its path is free for the rename. This is reached only
    // when the question has already been asked.
    DeleteListedFile(newPath);
  }
  // The list changes only if the rename succeeded, but the flag is cleared in both cases.
  if (RenameListedFile(oldPath, newPath)) RebuildList(TYPE_TIMETRIAL_LIST);
  timeTrialRenameOverwriteAsked = false;
  return 0;
}

int TimeTrialDeleteButton::OnFrame() {
  const bool off = SelectedTimeTrialName(TYPE_TIMETRIAL_LIST)[0] == 0;
  if (off != disabled) SetDisabled(off);
  return 0;
}

int TimeTrialDeleteButton::OnReleased() {
  if (typeIndex != TYPE_TIMETRIAL_DELETE_CONFIRM) return 0;
  char path[1024];
  if (!SelectedPath(TYPE_TIMETRIAL_LIST, path, sizeof path) || !ListedFileReadable(path)) return 0;
  DeleteListedFile(path);
  RebuildList(TYPE_TIMETRIAL_LIST);
  // The statistics ignore an empty selection and would go on showing the deleted file, so they are
  // emptied here.
  if (TimeTrialStatsText *stats = FindStats()) stats->Empty();
  return 0;
}

// ---- Statistics ----

int TimeTrialStatsText::Refresh() {
  // ShowInfo picks these texts by position: 0 to 4 label the first rows, 6 to 11 fill the aid rows
  // and 12 to 14 are the levels. A changed order here must be matched there.
  static const char *const kKeys[] = {"Player:", "Car:", "Lap Time:", "Weather:", "Mode:",
                                      "Assists:", "   ", "Auto Gearbox", "   ", "DSC",
                                      "TCS", "ABS", "Off", "Low", "High"};
  valueTexts.clear();
  for (const char *k : kKeys) valueTexts.push_back(Translated(k));
  return SelectBoxGizmo::Refresh();
}

int TimeTrialStatsText::Tick() {
  const char *name = SelectedTimeTrialName(TYPE_TIMETRIAL_LIST);
  // The file is read only when the selected name changes, not on each tick. Without a selection
  // the last rows stay, which bridges a moment when the list has none.
  if (name[0] && shownName != name) {
    shownName = name;
    Rebuild();
  }
  return 0;
}

void TimeTrialStatsText::Empty() {
  ClearRows();
  // Forgetting the name lets the same file be shown again if it is selected later.
  shownName.clear();
  SelectBoxGizmo::Refresh();
}

void TimeTrialStatsText::Rebuild() {
  ClearRows();
  char path[1024];
  HotLapInfo info;
  // An unreadable file leaves the box empty. As shownName is already set, it is not read again
  // until another name is chosen.
  if (TimeTrialFilePath(shownName.c_str(), path, sizeof path) && HotLap::ReadGhostInfo(path, info)) ShowInfo(info);
  SelectBoxGizmo::Refresh();
}

void TimeTrialStatsText::ShowInfo(const HotLapInfo &info) {
  // ShowInfo needs all 15 texts, so they are loaded here if Refresh has not run yet.
  if (valueTexts.size() < 15) Refresh();
  auto text = [this](int n) { return n >= 0 && n < (int)valueTexts.size() ? valueTexts[n].c_str() : ""; };
  const char *labelFont = attributeSet ? attributeSet->GetFont(3) : "";
  const char *valueFont = GetFont1Name() ? GetFont1Name() : "";
  const char *onFont = GetFont2Name() ? GetFont2Name() : "";
  const char *offFont = GetFont3Name() ? GetFont3Name() : "";
  char row[512], value[64];
  auto addInfo = [&](int label, const char *v) {
    // The tab parts label from value; the last two arguments below give column 1 the label font
    // and column 2 the value font.
    SafeFormat(row, sizeof row, "%s\t%s", text(label), v);
    AddPlainRow(row, "", labelFont, "", false, valueFont, 1, 2);
  };
  addInfo(0, info.driver);
  addInfo(1, info.vehicle);
  FormatTimeTrialLapTime(info.lapTime, value, sizeof value);
  addInfo(2, value);
  static const char *const kWeather[] = {"Changeable", "Dry", "Raining", "Monsoon"};
  // A weather value outside 0 to 3 leaves the column empty, which also guards the array.
  const std::string weather = info.weather >= 0 && info.weather <= 3 ? Translated(kWeather[info.weather]) : "";
  addInfo(3, weather.c_str());
  // Any difficulty other than 0 or 1 counts as simulation.
  const std::string mode = Translated(info.difficulty == 0 ? "NOVICE" : info.difficulty == 1 ? "SEMI-PRO" : "SIMULATION");
  addInfo(4, mode.c_str());
  // The aid rows: a column in the "on" font while its flag is set or its level above 0.
  auto on = [](int32_t v) { return v > 0 ? 1 : 2; };
  SafeFormat(row, sizeof row, "%s\t%s", text(6), text(7));
  AddPlainRow(row, "", onFont, "", false, offFont, on(info.aids[0]), on(info.aids[3]));
  SafeFormat(row, sizeof row, "%s\t%s", text(8), text(9));
  AddPlainRow(row, "", onFont, "", false, offFont, on(info.aids[1]), on(info.aids[2]));
  // Levels 0, 1 and 2 map to texts 12, 13 and 14; any other value falls back to 12, "Off".
  auto level = [&](int32_t v) { return text(12 + (v >= 0 && v <= 2 ? v : 0)); };
  // With levels 1 and 2 the untranslated row reads "TCS: Low", a tab, then " ABS: High".
  SafeFormat(row, sizeof row, "%s: %s%s %s: %s", text(10), level(info.aids[4]), "\t", text(11), level(info.aids[5]));
  AddPlainRow(row, "", onFont, "", false, offFont, on(info.aids[4]), on(info.aids[5]));
}

// ---- Mode buttons ----

int TimeTrialActiveButton::OnFrame() {
  const bool shown = playerFile.settingsType.value == GAMETYPE_TIMETRIAL;
  // Visibility is set only when it differs from the current state.
  if (shown != visible) SetVisible(shown);
  return 0;
}

int TimeTrialRestartButton::OnReleased() {
  hotLap.ResetTimeTrial();
  return 0;
}

int SchoolVisibleButton::OnFrame() {
  const bool shown = playerFile.settingsType.value == GAMETYPE_DRIVINGSCHOOL;
  if (shown != visible) SetVisible(shown);
  return 0;
}

void DrivingSchoolGridButton::OnPageShow() {
  ButtonGizmo::OnPageShow();
  const bool school = playerFile.settingsType.value == GAMETYPE_DRIVINGSCHOOL;
  if (typeIndex == TYPE_SCHOOL_GRID) {
    // This button stays on the page in both modes and only changes its caption; the other type is
    // hidden in the driving school.
    SetCaption(dictionary.Translate(school ? "TECHNIQUE" : "GRID"));
    SetVisible(true);
  } else {
    SetVisible(!school);
  }
}

int DrivingSchoolGridButton::OnReleased() {
  // The first release action supplies the base of the page name, and the suffix comes from the
  // game mode, the endurance setting and whether this machine hosts.
  const GizmoAction *first = actions[ACTIONS_RELEASE];
  if (!first) return -1;
  const char *suffix = NavPageSuffix(playerFile.settingsType.value, playerFile.enduranceEvent.value != 0,
                                     netComm.IsHost(), true);
  if (!*suffix) return -1;
  char name[32];
  SafeCopy(name, first->target.c_str());
  const size_t used = strlen(name);
  // The suffix gets what is left of the 32 bytes less the terminator: after a 10-character base,
  // 21 characters fit.
  SafeCopy(name + used, suffix, sizeof name - 1 - used);
  if (manager && name[0]) manager->GoToPage(name, false);
  // The page change was made here, so -1 keeps the plain action from going to the page without its
  // suffix.
  return -1;
}

}  // namespace ktrn

/*
 * Lists the replay files on disk and drives the playback of the one being viewed. The list's
 * selected row is the state the file buttons share: they look the list up through the GUI manager,
 * act on the row's path, and the delete and rename buttons rebuild the list after changing a file.
 * The transport buttons, the slider and the status texts meet at one tape, reached through
 * ReplayControlTape; slider and texts read it again on each tick, so nothing has to tell them of a
 * change. OnPageShow fills the list and restarts the buttons' fade.
 */
#include "screens/replaypages.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/filehelp.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gui/guimanager.h"
#include "gui/guirenderer.h"
#include "gui/onscreen.h"
#include "gui/sprite.h"
#include "input/hwinput.h"
#include "multiplayer/hotlap.h"
#include "multiplayer/replay.h"
#include "multiplayer/replaytape.h"
#include "presentation/camman.h"
#include "presentation/localcamset.h"
#include "presentation/render.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "screens/appguimanager.h"
#include "screens/apptextinput.h"
#include "screens/listedfiles.h"
#include "shell/config.h"
#include "sound/sound.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

ReplayTape *replayControlTape = nullptr;
bool replayControlsMinimised = false;
// Kept outside the buttons because the select and confirm buttons are separate gizmos, and the
// answer must survive the change to the overwrite page.
bool replayOverwriteAsked = false;

// A null pointer means the replay manager's own tape, so the controls need no set-up before use.
ReplayTape &ReplayControlTape() { return replayControlTape ? *replayControlTape : replay.tape; }

namespace {

constexpr float kRescanSeconds = 3.5f;
constexpr float kFadeSeconds = 0.88f;

}  // namespace

void ReplayListFolder(char *out, size_t size) {
  const char *folder = config.replayDir.Get();
  SafeCopy(out, folder[0] ? folder : ".", size - 1);
  for (char *c = out; *c; c++)
    if (*c == '\\') *c = '/';
}

// ---- The list ----

ReplayFileList *FindReplayList() {
  // The cast also gives null when the gizmo found under this type is of another class.
  return appGui ? dynamic_cast<ReplayFileList *>(appGui->GetUniqueGizmo(TYPE_REPLAY_LIST)) : nullptr;
}

const char *SelectedReplayPath() {
  const ReplayFileList *list = FindReplayList();
  return list ? list->SelectedPath() : nullptr;
}

// Both the text and the path must be non-empty. The delete and rename buttons copy the result into
// a string before they touch files or rebuild the list.
const char *ReplayFileList::SelectedPath() const {
  const char *text = GetSelectedText();
  const char *path = GetSelectedData();
  return text && text[0] && path && path[0] ? path : nullptr;
}

void ReplayFileList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  Rebuild();
  rescanCountdown = kRescanSeconds;
}

// The selected name becomes the starting text of the rename field, which the confirm button reads
// later. Without a selection the field keeps what it had.
void ReplayFileList::OnPageHide() {
  if (const char *text = GetSelectedText())
    if (text[0]) SetFrontEndText(TEXT_REPLAY_RENAME, text);
  SelectBoxGizmo::OnPageHide();
}

int ReplayFileList::Tick() {
  rescanCountdown -= manager ? manager->GetFrameTime() : 0.0f;
  if (rescanCountdown <= 0.0f) {
    Rebuild();
    rescanCountdown = kRescanSeconds;
  }
  return 0;
}

// The old selection is copied first, the rows are dropped and scanned anew, and then the selection
// is looked up among the new rows. It runs on page show, on the rescan timer and after a delete or
// rename.
void ReplayFileList::Rebuild() {
  // Rows of one name may lie in different folders: the selection is kept by its file.
  std::string keptPath, keptText;
  if (const char *p = SelectedPath()) keptPath = p;
  if (const char *t = GetSelectedText()) keptText.assign(t, strnlen(t, 63));
  ClearRows();
  char folder[1024];
  ReplayListFolder(folder, sizeof folder);
  FileList files;
  files.Scan("*.Vcr", true, folder, false);
  files.Sort(FILESORT_NAME);
  for (bool more = files.First(); more; more = files.Next()) {
    const char *path = files.CurrentPath();
    char title[260], shown[260];
    // A file whose name yields no title gets no row, and neither does one whose unescaped title is
    // empty.
    if (!path || !TitleOfPath(files.CurrentName(), title, sizeof title)) continue;
    UnescapeFileName(title, shown, sizeof shown);
    if (!shown[0]) continue;
    AddPlainRow(shown, "", GetFont1Name(), path, false);
  }
  SelectBoxGizmo::Refresh();
  // Cleared first, so a selected file that has gone from the disk leaves no selection behind.
  selectedRow = -1;
  for (int i = 0; i < RowCount() && !keptPath.empty(); i++)
    if (const SelectBoxRow *row = GetRow(i))
      if (row->data == keptPath) {
        // SelectRow counts from 1 where GetRow counts from 0, so a match at i = 0 selects row 1.
        SelectRow(i + 1, true);
        return;
      }
  // The name serves only when no path was known. With a path that has vanished, a row of the same
  // name in another folder is not picked in its place.
  if (!keptText.empty() && keptPath.empty()) SelectRowByText(keptText.c_str(), true);
}

// ---- Play, delete, rename ----

int ReplayFileButton::OnFrame() {
  const bool off = SelectedReplayPath() == nullptr;
  // The state is set only when it differs, not on each frame.
  if (off != disabled) SetDisabled(off);
  return 0;
}

int PlayReplayButton::OnReleased() {
  const char *path = SelectedReplayPath();
  // The path is tried before the front end's state changes, so a file that cannot be viewed leaves
  // that state as it was.
  if (!path || !replay.ChooseFileToView(path)) return -1;  // nothing plays: the page stays
  frontEndState = FRONTEND_OUTCOME_START;
  return 0;
}

int DeleteReplayButton::OnReleased() {
  const char *selected = SelectedReplayPath();
  if (!selected) return 0;
  // A copy is needed because the list is rebuilt below while the selection's text comes from its
  // rows.
  const std::string path = selected;
  if (!ListedFileReadable(path.c_str())) return 0;
  DeleteListedFile(path.c_str());
  // Rebuilding here saves waiting for the timer, up to 3.5 seconds. The deleted path is no longer
  // found, so nothing stays selected and the file buttons disable themselves on their next frame.
  if (ReplayFileList *list = FindReplayList()) list->Rebuild();
  return 0;
}

int ReplayRenameButton::OnFrame() {
  bool off = SelectedReplayPath() == nullptr;
  // The confirm button also needs a typed name; the select button needs just the selected row.
  if (!selectButton && GetFrontEndText(TEXT_REPLAY_RENAME)[0] == 0) off = true;
  if (off != disabled) SetDisabled(off);
  return 0;
}

// The select button merely resets the overwrite question. The confirm button may take two presses:
// renaming a to b while b.Vcr exists first opens the question page and returns -1, and the second
// press finds the flag set, deletes b.Vcr and renames.
int ReplayRenameButton::OnReleased() {
  if (selectButton) {
    replayOverwriteAsked = false;
    return 0;
  }
  const char *selected = SelectedReplayPath();
  if (!selected) return -1;
  const std::string oldPath = selected;
  char folder[1024], oldName[260], newName[256], newPath[1300];
  // Any step that fails ends the rename before a file is touched. The folder is joined to the name
  // without a separator, so it must end in one. The longest parts, 1023 and 255 characters plus 4
  // for the extension, make 1282 and fit newPath.
  if (!FolderOfPath(oldPath.c_str(), folder, sizeof folder) ||
      !TitleOfPath(oldPath.c_str(), oldName, sizeof oldName) ||
      !MakeTypedFileName(GetFrontEndText(TEXT_REPLAY_RENAME), newName, sizeof newName) ||
      !SafeFormat(newPath, sizeof newPath, "%s%s.Vcr", folder, newName))
    return -1;
  // The same file in other letter case: nothing to do.
  if (CompareNoCase(oldName, newName) == 0) return 0;
  if (ListedFileExists(newPath)) {
    if (!replayOverwriteAsked) {
      replayOverwriteAsked = true;
      if (manager) manager->GoToPage("REPLAY OVERWRITE CONFIRM", false);
      return -1;
    }
    DeleteListedFile(newPath);
  }
  if (RenameListedFile(oldPath.c_str(), newPath))
    if (ReplayFileList *list = FindReplayList()) list->Rebuild();
  // Asked again before the next file is replaced.
  replayOverwriteAsked = false;
  return 0;
}

// ---- Transport and camera buttons ----

void ReplayControlButton::FadeAlphas(float clock, int *a, int *b) {
  // Both alphas rise with the square of the time, slowly at first. The factor is 1 / 0.88, so x
  // reaches 1 just as the fade ends and there is no jump to 68 and 170. At 0.5 seconds x is about
  // 0.568, its square 0.323, and the alphas are 21 and 54.
  if (clock < kFadeSeconds) {
    const float x = clock * 1.1363636f;
    *a = (int)(x * x * 68.0f);
    *b = (int)(x * x * 170.0f);
  } else {
    *a = 68;
    *b = 170;
  }
}

void ReplayControlButton::OnPageShow() {
  ButtonGizmo::OnPageShow();
  fadeClock = 0.0f;
}

int ReplayControlButton::OnLostFocus() {
  // A button that loses the focus while pressed may get no release, and the camera would go on
  // moving if the flag stayed set.
  held = false;
  return ButtonGizmo::OnLostFocus();
}

int ReplayControlButton::OnPressed() {
  held = true;
  // The free camera's buttons work from the press onward; the other types wait for the release.
  if (IsFreeCamera()) camMan.SetCameraMode(CAMMODE_CHASE, true);
  return 0;
}

int ReplayControlButton::OnReleased() {
  held = false;
  // For a free-camera type this does nothing, as Act has no case for those numbers.
  Act();
  return 0;
}

int ReplayControlButton::OnFrame() {
  fadeClock += manager ? manager->GetFrameTime() : 0.0f;
  if (held && IsFreeCamera()) {
    // Chase mode is asked for again before each step, not just on the press, because the steps
    // adjust the chase offset.
    camMan.SetCameraMode(CAMMODE_CHASE, true);
    StepFreeCamera();
  }
  return 0;
}

// Moves one axis by one step per call, and OnFrame calls it on each frame of the hold.
// IsFreeCamera tests a number range, so a new type placed between 708 and 714 would reach this
// switch too.
void ReplayControlButton::StepFreeCamera() {
  LocalCamSet *set = camMan.carSet;
  if (!set) return;
  switch (typeIndex) {
    case TYPE_FREECAM_ZOOM_IN: set->AdjustCurrent(-1, 0, 0); break;
    case TYPE_FREECAM_ZOOM_OUT: set->AdjustCurrent(1, 0, 0); break;
    case TYPE_FREECAM_PAN_LEFT: set->AdjustCurrent(0, 0, -1); break;
    case TYPE_FREECAM_PAN_RIGHT: set->AdjustCurrent(0, 0, 1); break;
    case TYPE_FREECAM_PAN_UP: set->AdjustCurrent(0, -1, 0); break;
    case TYPE_FREECAM_PAN_DOWN: set->AdjustCurrent(0, 1, 0); break;
    case TYPE_FREECAM_RESET: set->ResetChaseOffset(); break;
    default: break;
  }
}

// The alpha goes into the top byte over white, with c1 and c4 the stronger pair. After the fade
// they are 0xAAFFFFFF and c2 and c3 are 0x44FFFFFF.
void ReplayControlButton::GetColors(uint32_t &c1, uint32_t &c2, uint32_t &c3, uint32_t &c4) {
  int a = 0, b = 0;
  FadeAlphas(fadeClock, &a, &b);
  const uint32_t white = 0xFFFFFFu;
  c1 = ((uint32_t)b << 24) | white;
  c2 = ((uint32_t)a << 24) | white;
  c3 = ((uint32_t)a << 24) | white;
  c4 = ((uint32_t)b << 24) | white;
}

void ReplayControlButton::Act() {
  ReplayTape &tape = ReplayControlTape();
  switch (typeIndex) {
    case TYPE_REPLAY_MINIMIZE: replayControlsMinimised = !replayControlsMinimised; break;
    case TYPE_REPLAY_CHANGE_VEHICLE:
      camMan.FocusNextVehicle(true);
      camMan.SetCameraMode(CAMMODE_FURTHER, false);
      break;
    case TYPE_REPLAY_CHANGE_CAMERA: camMan.SetCameraMode(CAMMODE_FURTHER, true); break;
    case TYPE_REPLAY_TV_CAMERA: camMan.SetCameraMode(CAMMODE_TRACKSIDE, true); break;
    case TYPE_REPLAY_TO_BEGINNING:
      tape.Command(TRANSPORT_TO_START);
      // The commands that jump to either end or pause the tape also silence the sounds; play,
      // rewind and fast forward leave them alone.
      sound.StopAll();
      break;
    case TYPE_REPLAY_REWIND:
      // A press during plain reverse asks for the faster one. From any other mode, fast reverse
      // included, it asks for plain reverse, so repeated presses switch between the two speeds.
      tape.Command(tape.GetTransportMode() == TRANSPORT_REVERSE ? TRANSPORT_FAST_REVERSE : TRANSPORT_REVERSE);
      break;
    case TYPE_REPLAY_STOP:
      tape.Command(TRANSPORT_PAUSED);
      sound.StopAll();
      break;
    case TYPE_REPLAY_PLAY: tape.Command(TRANSPORT_PLAY); break;
    case TYPE_REPLAY_FAST_FORWARD:
      tape.Command(tape.GetTransportMode() == TRANSPORT_FAST_FORWARD ? TRANSPORT_FASTEST_FORWARD
                                                                     : TRANSPORT_FAST_FORWARD);
      break;
    case TYPE_REPLAY_TO_END:
      tape.Command(TRANSPORT_TO_END);
      sound.StopAll();
      break;
    case TYPE_REPLAY_DROP_BOOKMARK: tape.Command(9); break;
    case TYPE_REPLAY_REMOVE_BOOKMARK: tape.Command(10); break;
    case TYPE_REPLAY_REMOVE_ALL_BOOKMARKS: tape.Command(11); break;
    // The command numbers do not follow the order of the types: saving is 14, while next and
    // previous are 12 and 13. They cannot be computed from typeIndex.
    case TYPE_REPLAY_SAVE_BOOKMARKS: tape.Command(14); break;
    case TYPE_REPLAY_NEXT_BOOKMARK: tape.Command(12); break;
    case TYPE_REPLAY_PREVIOUS_BOOKMARK: tape.Command(13); break;
    default: break;
  }
}

// ---- Position slider ----

float ReplayPositionSlider::TapeFraction(const ReplayTape &tape) {
  const float length = tape.GetLength();
  // Written as a negated comparison so that a NaN length also gives 0 instead of reaching the
  // division.
  if (!(length > 0.0f)) return 0.0f;
  // With a start of 10, a length of 100 and a time of 35 this is 0.25; times outside the recording
  // are clamped to the ends.
  const float f = (tape.GetTime() - tape.GetStartTime()) / length;
  return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

int ReplayPositionSlider::Tick() {
  // Set before the base class ticks, since GetValuePointer hands it this field as the slider's
  // value.
  shown = TapeFraction(ReplayControlTape());
  return ValueSliderGizmo::Tick();
}

// The reverse of TapeFraction: knob at 50 of 200 on a tape that starts at 10 and lasts 80 seeks to
// 30. A track without width counts as the start. The slider's own value is not written here; the
// next tick reads it back from the tape.
void ReplayPositionSlider::SeekToKnob() {
  const int width = TrackLength();
  float fraction = width > 0 ? (float)position / (float)width : 0.0f;
  if (fraction < 0.0f) fraction = 0.0f;
  if (fraction > 1.0f) fraction = 1.0f;
  ReplayTape &tape = ReplayControlTape();
  tape.Seek(tape.GetStartTime() + tape.GetLength() * fraction);
}

int ReplayPositionSlider::OnPressed() {
  SeekToKnob();
  return 0;
}

int ReplayPositionSlider::OnHold() {
  SeekToKnob();
  return 0;
}

void ReplayPositionSlider::OnDragStart() { SeekToKnob(); }

// The caller's array must hold room entries, and bookmarks beyond that are dropped. A bookmark a
// quarter of the way through, drawn between 100 and 300, lands at 150.
void ReplayPositionSlider::BookmarkMarks(const ReplayTape &tape, int left, int right, int *xs, int *count, int room) {
  *count = 0;
  const float span = tape.GetEndTime() - tape.GetStartTime();
  if (!(tape.GetLength() > 0.0f) || !(span > 0.0f)) return;
  for (int i = 0; i < tape.GetBookmarkCount() && *count < room; i++) {
    const float f = (tape.GetBookmarkTime(i) - tape.GetStartTime()) / span;
    xs[(*count)++] = left + (int)((float)(right - left) * f);
  }
}

void ReplayPositionSlider::OnDrawBetween() {
  int xs[REPLAY_BOOKMARKS_MAX + 1], count = 0;
  BookmarkMarks(ReplayControlTape(), left, right, xs, &count, REPLAY_BOOKMARKS_MAX + 1);
  const int height = bottom - top;
  const int y = top + (int)((float)height * 0.1f);
  // The mark runs from a tenth to nine tenths of the height, both cut to whole pixels: height 25
  // gives an offset of 2 and a length of 22 - 2 = 20.
  const int h = (int)((float)height * 0.9f) - (int)((float)height * 0.1f);
  static const uint32_t kColours[3] = {0xFF3366, 0xAA2255, 0x442222};
  // Three columns one pixel wide lie at x - 1, x and x + 1, so the middle one marks the bookmark.
  for (int i = 0; i < count; i++)
    for (int k = 0; k < 3; k++) GuiRenderer::FillMenuRect(xs[i] - 1 + k, y, 1, h, kColours[k]);
}

// ---- Status texts ----

ReplayStatusText::ReplayStatusText(int index) : TextGizmo(0, 0), typeIndex(index) { translate = false; }

void ReplayStatusText::BuildText(char *out, size_t size) {
  // Types without a case, and cases with nothing to show, leave this empty text. The buffer must
  // have room for at least one character.
  out[0] = 0;
  const ReplayTape &tape = ReplayControlTape();
  switch (typeIndex) {
    case TYPE_REPLAY_STATUS_MODE: {
      // Indexed by the tape's transport mode, so the order must follow the mode numbers: 5 shows
      // Stop and 6 Play. A mode past the last entry shows nothing.
      static const char *const kModes[] = {"Begin",        "End",  "Reverse scan fast", "Reverse scan",
                                           "PlayBackwards", "Stop", "Play",              "Forward scan",
                                           "Forward scan fast", "Drop bookmark", "Remove bookmark"};
      const int m = tape.GetTransportMode();
      if (m >= 0 && m < (int)(sizeof kModes / sizeof kModes[0])) SafeCopy(out, dictionary.Translate(kModes[m]), size - 1);
      break;
    }
    case TYPE_REPLAY_STATUS_POSITION:
      SafeFormat(out, size, "%1.3f", double(tape.GetTime() - tape.GetStartTime()));
      break;
    case TYPE_REPLAY_STATUS_LENGTH:
      SafeFormat(out, size, "%1.3f", double(tape.GetLength()));
      break;
    case TYPE_REPLAY_STATUS_DRIVER: {
      const Slot *slot = CamViewedSlot();
      if (!slot) {
        SafeCopy(out, "---", size - 1);
        break;
      }
      // A driver number outside 0 and 1 falls back to the first driver, which keeps the array
      // index in range.
      const int d = slot->currentDriver >= 0 && slot->currentDriver < 2 ? slot->currentDriver : 0;
      const char *name = slot->drivers[d].name;
      if (IsHotLapSession()) {
        const std::string role = dictionary.Translate(slot->vehicle.ghost ? "TTG" : "TTP");
        SafeFormat(out, size, "%s  %s", role.c_str(), name);
      } else if (slot->scoring.position > 0) {
        SafeFormat(out, size, "P %d  %s", slot->scoring.position, name);
      }
      break;
    }
    case TYPE_MONITOR_SPLIT:
      SplitLine(dynMan.usedCount > 0 ? CamViewedSlot() : nullptr, steward.GetSessionTime(), out, size);
      break;
    default:
      break;
  }
}

namespace {

// A car's time for the sector it entered at line s (0 the finish: its lap), -1 when unset.
float SectorTime(const VehicleScoring &s, int sector) {
  return sector == 1 ? s.split1 : sector == 2 ? s.split2 : s.lastLapTime;
}

// "1:23.456", or with `bare` "23.456" under a minute, after the sign.
void WholeTime(float t, const char *sign, bool bare, char *out, size_t size) {
  // 83.456 gives 1 minute and 23.456 seconds. Seconds after a minute are padded to two digits, so
  // 65 reads 1:05.000. The time itself must not be negative; the caller passes the sign as text.
  const int minutes = (int)(t / 60.0f);
  const double seconds = double(t) - 60.0 * minutes;
  if (bare && minutes == 0)
    SafeFormat(out, size, "%s%.3f", sign, seconds);
  else
    SafeFormat(out, size, "%s%d:%06.3f", sign, minutes, seconds);
}

}  // namespace

void ReplayStatusText::SplitLine(const Slot *car, float now, char *out, size_t size) {
  out[0] = 0;
  if (!car) return;
  // A car without a position has nothing to compare, so its driver's name stands alone.
  if (car->scoring.position <= 0) {
    const int d = car->currentDriver >= 0 && car->currentDriver < 2 ? car->currentDriver : 0;
    SafeCopy(out, car->drivers[d].name, size - 1);
    return;
  }
  static const char *const kNames[] = {"FINISH  ", "SECTOR1", "SECTOR2", "NEW FASTEST LAP"};
  const VehicleScoring &own = car->scoring;
  const int sector = own.nextLine >= 0 && own.nextLine <= 2 ? own.nextLine : 0;
  const Slot *leader = nullptr;
  for (int k = 0; k < dynMan.usedCount && k < FIELD_SLOT_COUNT && !leader; ++k)
    if (dynMan.order[k] && dynMan.order[k]->scoring.position == 1) leader = dynMan.order[k];
  const float mine = SectorTime(own, sector);
  const float theirs = leader ? SectorTime(leader->scoring, sector) : 0.0f;
  // The sector after this one, wrapping at the finish: 0 to 1, 1 to 2, 2 to 0.
  const int following = (sector + 1) % 3;
  const float theirsNext = leader ? SectorTime(leader->scoring, following) : 0.0f;
  // Sector times count from the start of the lap. With lapStart 100, split1 30 and now 132 the
  // line was crossed at 130, 2 seconds ago. At the finish the crossing is the lap start itself.
  const float crossed = own.lapStart + (sector == 0 ? 0.0f : mine > 0.0f ? mine : 0.0f);
  const float since = now - crossed;
  // Times whole and named: the leader's time for the sector, then the car's gap to it (or its
  // time running since its last line). Before the car has a time for the sector (before the
  // start) there is nothing to compare.
  char leaderTime[32], carTime[32], name[64], leaderWord[64], running[64];
  // The dictionary gives one buffer: each word is copied before the next is asked for.
  SafeCopy(leaderWord, dictionary.Translate("Leader"));
  SafeCopy(running, dictionary.Translate("Running"));
  // The result shows while less than 4 seconds have passed since the line, and again for 4 seconds
  // once the running time reaches the car's own time: for 30, from 30 to 34.
  if (mine > 0.0f && (since < 4.0f || (since >= mine && since <= mine + 4.0f))) {
    const float diff = theirsNext > 0.0f ? mine - (theirs > 0.0f ? theirs : 0.0f) : mine;
    // When the car in view is the leader, both times are its own and the gap is 0. At the finish
    // that counts as the new fastest lap.
    if (diff == 0.0f && sector == 0) {
      WholeTime(mine, "", false, carTime, sizeof carTime);
      SafeFormat(out, size, "%s  %s", dictionary.Translate(kNames[3]), carTime);
      return;
    }
    WholeTime(theirs > 0.0f ? theirs : 0.0f, "", false, leaderTime, sizeof leaderTime);
    WholeTime(std::fabs(diff), diff < 0.0f ? "-" : "+", true, carTime, sizeof carTime);
    SafeCopy(name, dictionary.Translate(kNames[sector]));
    SafeFormat(out, size, "%s   %s %s   %s", name, leaderWord, leaderTime, carTime);
  } else if (own.lapState == 2 && since >= 0.0f && theirsNext > 0.0f) {
    // Between those windows the line looks ahead: it names the following sector and sets the
    // leader's time there beside the car's running time.
    WholeTime(theirsNext, "", false, leaderTime, sizeof leaderTime);
    WholeTime(since, "", false, carTime, sizeof carTime);
    SafeCopy(name, dictionary.Translate(kNames[following]));
    SafeFormat(out, size, "%s   %s %s   %s %s", name, leaderWord, leaderTime, running, carTime);
  }
}

int ReplayStatusText::Tick() {
  char text[256];
  BuildText(text, sizeof text);
  // The caption is replaced only when the text differs from the one shown.
  if (captions[0] != text) SetCaption(text);
  return TextGizmo::Tick();
}

// ---- Replay options ----

ReplayInstantReplayLengthSpinBox::ReplayInstantReplayLengthSpinBox() : ValueSliderGizmo(10.0f, 180.0f) {
  // GetValuePointer hands out an int32_t here, where the position slider hands out a float, so the
  // base class must be told which it gets.
  integerValue = true;
}

void *ReplayInstantReplayLengthSpinBox::GetValuePointer() {
  // The limits are applied to the stored setting itself: 5 in the player file becomes 10, and 400
  // becomes 180.
  int32_t &v = playerFile.instantReplayLength.value;
  if (v < 10) v = 10;
  if (v > 180) v = 180;
  return &v;
}

int ReplayInstantReplayLengthSpinBox::UpdateValueText() {
  char text[32];
  snprintf(text, sizeof text, "%d%s", (int)playerFile.instantReplayLength.value, " s");
  captions[1] = text;
  return 0;
}

void ReplayHighFidelityGizmo::ShowState() {
  // The check state is the reverse of the setting: 0 when it is on, 1 when it is off.
  checkState = playerFile.superPlayerReplay.value ? 0 : 1;
  SetState(checkState);
}

void ReplayHighFidelityGizmo::OnPageShow() {
  CheckBoxGizmo::OnPageShow();
  ShowState();
}

int ReplayHighFidelityGizmo::OnPressed() {
  playerFile.superPlayerReplay.Set(playerFile.superPlayerReplay.value ? 0 : 1);
  ShowState();
  return 0;
}

ReplayReplayFidelitySpinBox::ReplayReplayFidelitySpinBox(int index) : SettingSpinBox(index) {
  // The position in this list is the stored value, 0 for Minimum to 4 for Full, so maxValue must
  // change with the number of names.
  static const char *const kLevels[] = {"Minimum", "Low", "Medium", "High", "Full"};
  settingValue = &playerFile.replayFidelity.value;
  minValue = 0;
  maxValue = 4;
  stepUp = stepDown = 1;
  valueTexts.clear();
  for (const char *l : kLevels) valueTexts.push_back(l);
}

// ---- Race view ----

void ReplayDisplayPicture::OnPageShow() {
  PictureGizmo::OnPageShow();
  // The pages may have changed the controller settings; the race behind them uses them again.
  hwInput.ApplyAxisSettings();
  hwInput.LoadBindings();
  hwInput.RebuildKeyUsage();
  if (playerFile.settingsType.value != GAMETYPE_REPLAY) camMan.GetCameraMode();
}

int ReplayDisplayPicture::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  // The rectangle is handed back before the early returns, so the caller gets it even when no
  // scene is drawn.
  top_ = top;
  bottom_ = bottom;
  left_ = left;
  right_ = right;
  const Slot *viewed = dynMan.viewSlot;
  if (!viewed || viewed->GetControl() == CONTROL_NONE || !vidMan.scene) return 0;
  View *view = vidMan.scene->FindView("MAINVIEW", nullptr);
  if (!view) return 0;
  const float menuW = (float)MENU_WIDTH, menuH = (float)MENU_HEIGHT;
  // The viewport takes fractions of the menu's size, not pixels: on a menu 800 wide, a left edge
  // of 200 becomes 0.25.
  view->SetViewport((float)left / menuW, (float)top / menuH, (float)(right - left) / menuW,
                    (float)(bottom - top) / menuH, VIEWPORT_FRACTIONS);
  const bool wasInScene = vidMan.BeginScene();
  specialFX.Update();
  // The HUD does not run under the pages: the dashboard of the car in view is drawn here, so its
  // gauges and display show the recorded speed, revs and gear.
  onScreen.cockpit.Update();
  render.Update();
  // A scene the frame had open stays open for the rest of the page's drawing.
  if (!wasInScene) vidMan.EndScene();
  // The same view is used outside this picture, so it gets its full area back; otherwise later
  // drawing through it would stay inside the rectangle.
  view->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, VIEWPORT_FRACTIONS);
  view->UpdateMatrices(0x11E);
  ++scenesDrawn;
  return 0;
}

}  // namespace ktrn

/*
 * Lets the player choose a track and shows what belongs to it: icon, map with hot spots, race
 * length and last year's results. The choice lives in two places, the current entry of
 * trackDatabase and the track fields of playerFile. Choosers move the database first and then call
 * ApplyToPlayerFile, while the pictures and texts compare playerFile with the value they last used
 * and reload when it differs. Many database calls read the current entry, so code that walks the
 * tracks must move it and put it back afterwards. Picture and hot-spot file names are derived from
 * the track's own path.
 */
#include "screens/trackselect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/datafile.h"
#include "engine/datatree.h"
#include "engine/keyreader.h"
#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/selectionlist.h"
#include "gamesetup/trackdatabase.h"
#include "gui/attributeset.h"
#include "gui/guilayer.h"
#include "gui/guimanager.h"
#include "gui/guisurface.h"
#include "gui/options.h"
#include "multiplayer/netcomm.h"
#include "records/sessiondesc.h"
#include "screens/appguimanager.h"
#include "screens/multiplayergamelist.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "sound/sound.h"

namespace ktrn {

namespace {

// A gizmo not yet given a manager falls back to the global one, which may itself be null, so
// callers test the result.
GuiManager *ManagerOf(const Gizmo *g) { return g->manager ? g->manager : guiManager; }

// The dictionary hands out one shared buffer: a text kept past the next lookup is copied.
std::string Translated(const char *key) { return dictionary.Translate(key ? key : ""); }

int CurrentMode() {
  const int mode = playerFile.settingsType.value;
  // The mode is used as an index into the per-mode race lengths, so a stored value out of range
  // becomes 0.
  return mode >= 0 && mode < GAMETYPE_COUNT ? mode : 0;
}

// Where the folder ends: just past the last backslash (0 without one).
size_t FolderLength(const char *path) {
  // The backslash is counted in: "A\Track.x" gives 2, so the title starts at path + 2.
  const char *slash = strrchr(path, '\\');
  return slash ? size_t(slash - path) + 1 : 0;
}

// How many of the first `most` characters of a file title come before its extension.
int TitleChars(const char *title, int most) {
  const char *dot = strrchr(title, '.');
  const int length = dot ? int(dot - title) : int(strlen(title));
  return length < most ? length : most;
}

GuiSurface *LoadPicture(const Gizmo *g, const char *file) {
  GuiManager *m = ManagerOf(g);
  // An empty name gives null here, so callers can treat it like a picture that failed to load.
  if (!m || !file || !*file) return nullptr;
  return m->LoadSurface(file, false, true, true, 0, 0, 0, 0);
}

bool IsTrackLocked() { return trackDatabase.IsRaceLocked(nullptr, nullptr, nullptr, nullptr); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Names and readers.

void HotSpotReader::ReadLine(const char *text) {
  KeyReader kr;
  // The reader's buffer holds a whole hot-spot line; lines are cut to that length.
  SafeCopy(kr.line, text ? text : "", HOT_SPOT_LINE_CHARS);
  if (kr.ParseLine() != KEYLINE_DATA) return;
  int n = 0;
  if (kr.GetInts("NumCoordinates", &n) == 1) {
    // The count has to come before the points: until a positive one is read, coordinates are
    // ignored. It only opens the gate and does not limit how many points are kept.
    expected = n;
    return;
  }
  int x = 0, y = 0;
  if (expected > 0 && kr.GetInts("Coordinate", &x, &y) == 1) points.push_back(HotSpot{x, y});
}

bool LoadHotSpots(const char *file, std::vector<HotSpot> &points) {
  // Cleared before the file is opened, so a failed load leaves no spots of the previous track.
  points.clear();
  DataFile f;
  if (!file || !f.OpenRead(file, 1)) return false;
  HotSpotReader reader;
  char line[HOT_SPOT_LINE_CHARS + 2];
  bool cutting = false;  // the rest of a line longer than the buffer is skipped
  while (f.ReadLine(line, sizeof line)) {
    const size_t n = strlen(line);
    const bool ends = n > 0 && line[n - 1] == '\n';
    // A line without a newline at its end filled the buffer, so the next reads continue it and are
    // skipped until its end is seen. A last line without a newline is still read.
    if (!cutting) reader.ReadLine(line);
    cutting = !ends;
  }
  f.Close();
  // The points are handed over only once the whole file has been read.
  points = std::move(reader.points);
  return true;
}

int HotSpotAt(const std::vector<HotSpot> &points, int x, int y) {
  for (size_t i = 0; i < points.size(); ++i) {
    const int dx = points[i].x - x, dy = points[i].y - y;
    // Each spot is a square and the edges are excluded: a distance of exactly HOT_SPOT_REACH
    // misses. Where squares overlap, the spot listed first wins.
    if (dx > -HOT_SPOT_REACH && dx < HOT_SPOT_REACH && dy > -HOT_SPOT_REACH && dy < HOT_SPOT_REACH) return int(i);
  }
  return -1;
}

bool TrackIconName(const char *trackPath, char *out, size_t size) {
  if (!trackPath || !out || size == 0) return false;
  // Folder and title are split so that only the title is shortened: "A\Track.x" becomes
  // "A\TracICON.bmp".
  const size_t folder = FolderLength(trackPath);
  // A title shorter than four characters is used whole, with nothing padded in.
  return SafeFormat(out, size, "%.*s%.*sICON.bmp", int(folder), trackPath, TitleChars(trackPath + folder, 4),
                    trackPath + folder);
}

bool TrackMapNames(const char *trackPath, bool info, char *image, size_t imageSize, char *hotSpots,
                   size_t hotSpotsSize) {
  if (!trackPath) return false;
  const size_t folder = FolderLength(trackPath);
  const char *title = trackPath + folder;
  // Maps use three characters of the title, where icons use four: "A\Track.x" gives
  // "A\TraInfo.jpg" or "A\Trathmb.tga", with the spots in "A\Trahs.txt".
  const int n = TitleChars(title, 3);
  return SafeFormat(image, imageSize, "%.*s%.*s%s", int(folder), trackPath, n, title, info ? "Info.jpg" : "thmb.tga") &&
         SafeFormat(hotSpots, hotSpotsSize, "%.*s%.*shs.txt", int(folder), trackPath, n, title);
}

bool FileDependentName(const char *source, const char *suffix, char *out, size_t size) {
  if (!source || !out || size == 0) return false;
  const char *dot = strrchr(source, '.');
  // The extension is replaced, not kept: "A\Track.x" with the suffix "_m.tga" gives
  // "A\Track_m.tga".
  const size_t keep = dot ? size_t(dot - source) : strlen(source);
  return SafeFormat(out, size, "%.*s%s", int(keep), source, suffix ? suffix : "");
}

bool ParentDirectoryPath(const char *path, char *out, size_t size) {
  if (!path || !out || size == 0) return false;
  std::string p = path;
  // The first cut drops the file name and the second its folder: "A\B\C\t.x" becomes "A\B". The
  // last part is then repeated as a file title, giving "A\B\B". A path with fewer than two
  // backslashes fails.
  for (int step = 0; step < 2; ++step) {
    const size_t slash = p.rfind('\\');
    if (slash == std::string::npos || slash == 0) return false;
    p.erase(slash);  // cut after the backslash, then drop it
  }
  const size_t last = p.rfind('\\');
  const std::string name = last == std::string::npos ? p : p.substr(last + 1);
  return SafeFormat(out, size, "%s\\%s", p.c_str(), name.c_str());
}

namespace {

// Minutes of race per unit of "Race Length" at the current race: its own "RaceTimeScaled",
// else the season's default, else two hours.
float RaceMinutesScale(const DataTreeNode *race) {
  // A race without its own value, or no race at all, goes on to the season's default.
  const DataTreeNode *scaled = race ? race->FindChild("RaceTimeScaled") : nullptr;
  if (!scaled) {
    const DataTreeNode *scoring = gameDatabase.Find("DefaultScoring");
    scaled = scoring ? scoring->FindChild("RaceTimeScaled") : nullptr;
  }
  float factor = 120.0f;
  if (scaled && sscanf(scaled->GetValue(), "%f", &factor) != 1) factor = 120.0f;
  return factor;
}

// A network session runs the host's race, whatever this profile says: its laps, or its time
// (the dedicated server's race minutes, else its race-length fraction of the race's time).
// False while the host's description has not arrived.
bool HostRaceLengthText(char *out, size_t size) {
  if (!mpSession || !mpSession->IsMultiplayer()) return false;
  // The description is fetched on each call, so a change made by the host shows up at the next
  // tick.
  SessionDesc desc;
  if (!mpSession->GetHostSessionDesc(desc)) return false;
  // A positive lap count decides the text; the time is worked out only without one.
  const int laps = desc.U16(DESC_RACE_LAPS);
  if (laps > 0) {
    const std::string label = Translated("RACE LAPS");
    SafeFormat(out, size, "%s     %d", label.c_str(), laps);
    return true;
  }
  SessionFields fields;
  double seconds = 0.0;
  // The host's fixed minutes come before its race-length fraction, which is scaled by the race's
  // own minutes.
  if (ReadSessionFields(desc, fields) && fields.raceMinutes > 0) {
    seconds = double(fields.raceMinutes) * 60.0;
  } else {
    const float length = desc.Float(DESC_RACE_LENGTH);
    // The float comes from another machine, so infinite, negative and non-number values are
    // dropped before the multiplication.
    if (std::isfinite(length) && length > 0.0f)
      seconds = double(length) * double(RaceMinutesScale(trackDatabase.GetRaceNode(nullptr))) * 60.0;
  }
  // A broken description may carry any float: the text stays within a day's worth of digits.
  if (!(seconds >= 0.0) || seconds > 1.0e7) seconds = 0.0;
  const int whole = int(seconds);
  const std::string label = Translated("Race Time:");
  SafeFormat(out, size, "%s %d:%02d", label.c_str(), whole / 60, whole % 60);
  return true;
}

}  // namespace

bool RaceLengthText(char *out, size_t size) {
  // The host's text comes first; the local profile is used only when there is no multiplayer
  // session or its description has not arrived.
  if (HostRaceLengthText(out, size)) return true;
  const int mode = CurrentMode();
  if (mode == GAMETYPE_PRACTICE) {
    // Practice has no race length, so the text is emptied, yet the result is true and the caller
    // clears its caption.
    SafeCopy(out, "", size - 1);
    return true;
  }
  const float length = playerFile.raceLength[mode].value;
  const bool endurance = playerFile.enduranceEvent.value != 0;
  const bool championship = mode == GAMETYPE_CHAMPIONSHIP;
  const DataTreeNode *race = trackDatabase.GetRaceNode(nullptr);
  // Endurance and championship races are shown by time even when the profile asks for laps.
  if (!playerFile.raceDistanceInLaps.value || endurance || championship) {
    float minutes = length * RaceMinutesScale(race);
    // The endurance length is a fraction of a day in minutes: 0.25 * 1440 gives 360, shown as
    // 6:00. Otherwise a length of 0.5 with a scale of 120 gives 60 minutes, shown as 1:00.
    if (endurance) minutes = playerFile.enduranceRaceLength.value * 1440.0f;
    const int whole = int(minutes);
    const std::string label = Translated("Race Time:");
    SafeFormat(out, size, "%s %2.1d:%02d", label.c_str(), whole / 60, whole % 60);
    // A championship scene with its own "RaceLaps" overwrites the time just written into out with
    // a lap count.
    if (championship && !endurance) {
      const DataTreeNode *order = gameDatabase.Find("SceneOrder");
      const TrackEntry *entry = trackDatabase.GetCurrent();
      const DataTreeNode *scene = order && entry ? order->FindChild(entry->raceName) : nullptr;
      const DataTreeNode *sceneLaps = scene ? scene->FindChild("RaceLaps") : nullptr;
      if (sceneLaps) {
        const std::string lapsLabel = Translated("RACE LAPS");
        SafeFormat(out, size, "%s     %d", lapsLabel.c_str(), atoi(sceneLaps->GetValue()));
      }
    }
    return true;
  }
  const std::string lapsLabel = Translated("RACE LAPS");
  SafeFormat(out, size, "%s         %d", lapsLabel.c_str(), RaceLapsToRun());
  return true;
}

int RaceLapsToRun() {
  const TrackEntry *entry = trackDatabase.GetCurrent();
  // Without a current entry the race is looked up by the description stored in the profile.
  const char *race = entry ? entry->raceName : playerFile.trackDescription.Get();
  if (CurrentMode() == GAMETYPE_MULTIPLAYER) {
    // A hosted race runs the laps its description gives the others.
    SessionDesc desc;
    char laps[32] = "";
    // GetRaceValue returns 0 on success; a race without "RaceLaps" counts as 0 laps.
    const int full = trackDatabase.GetRaceValue(laps, sizeof laps, "RaceLaps", race) == 0 ? atoi(laps) : 0;
    // The laps go through the same description the host would send and are read back from it, so
    // this page and the other players see one number.
    SetHostedRaceLength(desc, true, full, 0, playerFile.raceLength[GAMETYPE_MULTIPLAYER].value);
    return desc.U16(DESC_RACE_LAPS);
  }
  return playerFile.RaceLapsFor(race, -1.0f);
}

std::vector<std::string> LastYearRows(const DataTreeNode *race, const char *which) {
  std::vector<std::string> rows;
  const DataTreeNode *prev = race ? race->FindChild("PrevYear") : nullptr;
  const DataTreeNode *list = prev ? prev->FindChild(which) : nullptr;
  const DataTreeNode *drivers = list ? list->FindChild("Drivers") : nullptr;
  const DataTreeNode *times = list ? list->FindChild("Times") : nullptr;
  // Drivers and times are matched by position alone, so lists of unequal length give no rows at
  // all instead of wrong pairs.
  if (!drivers || !times || drivers->ChildCount() != times->ChildCount()) return rows;
  const int n = drivers->ChildCount();
  for (int i = 0; i < n; ++i) {
    char row[SELECT_ROW_TEXT + 1];
    // The tab splits the row into its two columns, and a long pair is cut to the row size.
    SafeFormat(row, sizeof row, "%s%s%s", drivers->Child(i)->GetValue(), "\t", times->Child(i)->GetValue());
    rows.push_back(row);
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Pictures that follow a path.

bool FileDependentPicture::Follow() {
  char source[256] = "";
  // A failed lookup counts as an empty path, which clears the picture.
  if (!GetSourcePath(source, sizeof source)) source[0] = 0;
  // An unchanged path costs only this comparison, even if its picture failed to load. The tried
  // flag covers the first call, when an empty source would otherwise match the initial keptSource.
  if (tried && CompareNoCase(source, keptSource.c_str()) == 0) return surface != nullptr;
  tried = true;
  // The sprites go before the surface changes, so none is left from the old picture.
  ClearSprites();
  keptSource = source;
  surface = nullptr;
  char file[512];
  // Caption 0 holds no shown text here: it is the suffix that replaces the path's extension.
  if (source[0] && FileDependentName(source, GetCaption(0), file, sizeof file)) surface = LoadPicture(this, file);
  if (surface) {
    SetSize(surface->width, surface->height);
    state = 1;
  } else {
    state = 0;
  }
  return surface != nullptr;
}

int FileDependentPicture::OnPictureTick() {
  Follow();
  return 0;
}

int FileDependentPicture::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  // The bounds are reported before the early return, so the caller gets them even when nothing is
  // drawn.
  top_ = top;
  bottom_ = bottom;
  left_ = left;
  right_ = right;
  // The path is followed here too, so a track changed since the last tick is not drawn with the
  // old picture.
  if (!Follow() || !surface) return 0;
  DrawImage(surface, left, top, surface->width, surface->height);
  return 0;
}

bool TrackIconPicture::GetSourcePath(char *out, size_t size) {
  // Follow calls this on each tick and draw, so the visibility is kept up to date here as well: in
  // a championship the icon hides while the season status is 3.
  if (CurrentMode() == GAMETYPE_CHAMPIONSHIP) SetVisible(playerFile.career.seasons.GetSeasonStatus() != 3);
  const TrackEntry *entry = trackDatabase.GetCurrent();
  return entry && SafeFormat(out, size, "%s", entry->path);
}

bool TrackDependentPicture::GetSourcePath(char *out, size_t size) {
  return SafeFormat(out, size, "%s", playerFile.trackFile.Get());
}

bool TrackParentDirectoryDependentPicture::GetSourcePath(char *out, size_t size) {
  return ParentDirectoryPath(playerFile.trackFile.Get(), out, size);
}

// ---------------------------------------------------------------------------------------------
// The choosers.

void TrackSelectSpinBox::BuildIcons() {
  // Rebuilds the cells from nothing, one per track in database order.
  ClearEntries();
  for (int i = 0; i < trackDatabase.count; ++i) {
    char name[300];
    GuiSurface *icon = nullptr;
    if (TrackIconName(trackDatabase.entries[i].path, name, sizeof name)) icon = LoadPicture(this, name);
    // A track without an icon of its own gets the common one, and then a blank surface.
    if (!icon) icon = LoadPicture(this, "_TSBIcon.bmp");
    // Entry i must stay track i, so a track without any picture keeps an empty cell.
    if (!icon && ManagerOf(this)) {
      char blank[32];
      // The track index in the name gives each blank surface a name of its own.
      SafeFormat(blank, sizeof blank, "_NoTrackIcon%d", i);
      icon = ManagerOf(this)->CreateBlankSurface(blank, 4, 4);
    }
    if (!icon || !AddEntry(icon)) TRACE(1, "No icon for the track %s", trackDatabase.entries[i].path);
  }
}

int TrackSelectSpinBox::Refresh() {
  BuildIcons();
  return SpinBoxGizmo::Refresh();
}

int TrackSelectSpinBox::Tick() {
  // The profile is the source: if something else changed the track, the spin box follows it here.
  trackDatabase.SelectByName(playerFile.trackDescription.Get());
  const int current = trackDatabase.currentIndex;
  // An index outside the cells is ignored, and an unchanged one is skipped so that the text is not
  // set on each tick.
  if (current != GetSelectedIndex() && current >= 0 && current < Count()) {
    SetSelectedIndex(current);
    SetValueText(trackDatabase.entries[current].path, 1);
  }
  return ListSpinBoxGizmo::Tick();
}

int TrackSelectSpinBox::OnPress() {
  // Every arrow result but 2 goes to the base class. On 2 the entry under the cursor is selected,
  // and the click actions run only if OnPressed returns 0.
  if (disabled || GetArrowAtCursor() != 2) return ListSpinBoxGizmo::OnPress();
  SelectAtCursor();
  if (OnPressed() == 0) RunClickActions();
  return 0;
}

void TrackSelectSpinBox::OnSelectionChanged(bool, int index) {
  // The cell index is used directly as a track index, which holds because BuildIcons adds the
  // cells in database order. ApplyToPlayerFile then copies the current entry, so it must come
  // second.
  trackDatabase.SetCurrent(index);
  trackDatabase.ApplyToPlayerFile(&playerFile);
}

void TrackSelectList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  Build();
}

void TrackSelectList::Build() {
  // Building moves the database's current entry from track to track, so it is set from the profile
  // before the work and again after it.
  trackDatabase.SelectByFile(playerFile.trackFile.Get());
  const std::string font1 = GetFont1Name() ? GetFont1Name() : "";
  const std::string font3 = GetFont3Name() ? GetFont3Name() : "";
  ClearRows();
  SelectionList tracks;
  tracks.BuildTrackList();
  std::vector<int> visit;
  const DataTreeNode *order = gameDatabase.Find("SceneOrder");
  // Endurance lists the tracks named in "SceneOrder", and names unknown to the database are passed
  // over. Otherwise the selection list decides which tracks appear.
  if (order && playerFile.enduranceEvent.value) {
    for (const DataTreeNode *c = order->firstChild; c; c = c->nextSibling)
      for (int i = 0; i < trackDatabase.count; ++i)
        if (CompareNoCase(trackDatabase.entries[i].raceName, c->GetName()) == 0) {
          visit.push_back(i);
          break;
        }
  } else {
    for (int i = 0; i < tracks.GetCount(); ++i) visit.push_back(tracks.GetIndexAt(i));
  }
  const bool multiplayer = CurrentMode() == GAMETYPE_MULTIPLAYER;
  // Venues that occur more than once must be known before the first label is made. With tracks at
  // A, A and B only A is shared: both A rows show track names, while B shows its venue.
  sharedVenues.clear();
  std::vector<std::string> seen;
  for (int index : visit) {
    if (!trackDatabase.GetEntry(index)) continue;
    // GetVenueName answers for the current track, so the entry is made current first.
    trackDatabase.SetCurrent(index);
    char venue[64] = "";
    trackDatabase.GetVenueName(venue, sizeof venue);
    if (std::find(seen.begin(), seen.end(), venue) == seen.end())
      seen.push_back(venue);
    else if (std::find(sharedVenues.begin(), sharedVenues.end(), venue) == sharedVenues.end())
      sharedVenues.push_back(venue);
  }
  for (int index : visit) {
    const TrackEntry *entry = trackDatabase.GetEntry(index);
    if (!entry) continue;
    const DataTreeNode *race = trackDatabase.GetRaceNode(entry->raceName);
    // Races marked "NonMP" are left out of a multiplayer list.
    if (multiplayer && race && race->FindChild("NonMP")) continue;
    trackDatabase.SetCurrent(index);
    // The lock test reads the current race, so it must follow SetCurrent. Locked tracks stay in
    // the list in the third font.
    const bool locked = IsTrackLocked();
    const std::string data = Translated(entry->raceName);
    AddRow(CurrentRowLabel().c_str(), nullptr, locked ? font3.c_str() : font1.c_str(), data.c_str(), false);
  }
  SortRows(2, -1);
  trackDatabase.SelectByFile(playerFile.trackFile.Get());
  int row = -1;
  // Sorting moved the rows, so the current track is found by its label, which requires unique
  // labels and the restored entry above.
  if (FindRowByText(CurrentRowLabel().c_str(), &row)) {
    selectedRow = row;
    firstVisibleRow = row;
    UpdateLayout();
    ThumbFromRows();
  }
}

void TrackSelectList::OnRowSelected(const char *, const char *, const char *, const char *data) {
  trackDatabase.SelectByName(data);
  trackDatabase.ApplyToPlayerFile(&playerFile);
  int row = -1;
  // The selected row is found again from the track now current, so the highlight shows what the
  // database accepted.
  if (FindRowByText(CurrentRowLabel().c_str(), &row)) selectedRow = row;
}

std::string TrackSelectList::CurrentRowLabel() const {
  char venue[64] = "";
  trackDatabase.GetVenueName(venue, sizeof venue);
  // A venue with a single track is enough as a label; a shared one needs the track's own name to
  // tell the rows apart.
  if (std::find(sharedVenues.begin(), sharedVenues.end(), venue) == sharedVenues.end()) return venue;
  char track[128] = "";
  if (trackDatabase.GetTrackName(track, sizeof track) == 0 && track[0]) return Translated(track);
  const TrackEntry *entry = trackDatabase.GetCurrent();
  // With no track name, the race name after the venue still keeps the labels distinct.
  return std::string(venue) + " " + (entry ? entry->raceName : "");
}

// ---------------------------------------------------------------------------------------------
// The track map.

void TrackDisplayPicture::Load() {
  const char *path = playerFile.trackFile.Get();
  char image[512], hotSpots[512];
  surface = nullptr;
  // The old spots go before the loading, so a track without files shows none from the last one.
  spots.clear();
  if (TrackMapNames(path, info, image, sizeof image, hotSpots, sizeof hotSpots)) {
    surface = LoadPicture(this, image);
    LoadHotSpots(hotSpots, spots);
  }
  // Without a picture the path stays empty, and the next tick tries again.
  keptPath = surface ? path : "";
  if (surface) SetSize(surface->width, surface->height);
}

int TrackDisplayPicture::SpotUnderMouse() const {
  GuiManager *m = ManagerOf(this);
  if (!m) return -1;
  // The position stays at 0, 0 if the call does not fill it in. Spots are stored relative to the
  // picture, hence the subtraction of left and top.
  int x = 0, y = 0;
  m->GetMousePos(&x, &y);
  return HotSpotAt(spots, x - left, y - top);
}

int TrackDisplayPicture::OnPictureTick() {
  if (keptPath.empty() || CompareNoCase(keptPath.c_str(), playerFile.trackFile.Get()) != 0) Load();
  // During a multiplayer race a map on a monitor page is shown whatever the stored setting, which
  // is switched on as well.
  if (CurrentMode() == GAMETYPE_MULTIPLAYER && game.phase == PHASE_RUN && inRace) {
    SetVisible(true);
    playerFile.displayTrackStats.Set(1);
  }
  hovered = SpotUnderMouse();
  return 0;
}

// Only the squares round the spots take the mouse; the rest of the map does not count as hit.
bool TrackDisplayPicture::HitTest(int x, int y) { return HotSpotAt(spots, x - left, y - top) >= 0; }

int TrackDisplayPicture::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  top_ = top;
  bottom_ = bottom;
  left_ = left;
  right_ = right;
  if (surface) DrawImage(surface, left, top, surface->width, surface->height);
  for (size_t i = 0; i < spots.size(); ++i) {
    // State 2 is the frame of the spot under the mouse, state 1 that of the others.
    const AnimFrame *f = GetFrameForState(int(i) == hovered ? 2 : 1);
    if (!f || !f->surface) continue;
    const int w = f->right - f->left, h = f->bottom - f->top;
    // The marker is centred on its spot: with left 10, a spot at 100 and a frame 16 wide, it
    // starts at 10 + 100 - 8 = 102.
    DrawImage(f->surface, left + spots[i].x - w / 2, top + spots[i].y - h / 2, w, h);
  }
  return 0;
}

int TrackDisplayPicture::OnPress() {
  const int spot = SpotUnderMouse();
  if (spot >= 0) {
    // Corner comments count from 1, so spot 0 plays comment 1.
    lastComment = spot + 1;
    sound.PlayCornerComment(lastComment);
  }
  return 0;
}

// The monitor pages are the ones shown while a session runs (between its driving visits): a
// map placed there belongs to the race, not to the choice of the next one.
void TrackDisplayPicture::OnPageShow() {
  PictureGizmo::OnPageShow();
  inRace = page && strncmp(page->GetName(), "MONITOR", 7) == 0;
}

void TrackDisplayPicture::OnPageHide() {
  // A comment may still be playing when the page closes, so sounds are stopped before the music
  // fades back in.
  if (GuiManager *m = ManagerOf(this)) m->StopSounds();
  sound.StopPitSounds();
  sound.FadeMusicIn(1.0f);
}

// ---------------------------------------------------------------------------------------------
// Texts.

void LastYearList::Build() {
  // Kept so that Tick rebuilds the rows only after the track has changed.
  keptDescription = playerFile.trackDescription.Get();
  ClearRows();
  const std::string font1 = GetFont1Name() ? GetFont1Name() : "";
  for (const std::string &row : LastYearRows(trackDatabase.GetRaceNode(nullptr), results ? "Results" : "Grid"))
    AddRow(row.c_str(), nullptr, font1.c_str(), "", false);
}

int LastYearList::Refresh() {
  Build();
  return SelectBoxGizmo::Refresh();
}

int LastYearList::Tick() {
  if (keptDescription != playerFile.trackDescription.Get()) Build();
  return 0;
}

int TrackNumLapsText::Tick() {
  char laps[64];
  // A race without a lap count leaves the previous caption in place.
  if (trackDatabase.GetRaceValue(laps, sizeof laps, "RaceLaps", nullptr) == 0) SetCaption(laps);
  return 0;
}

int TrackLapsText::Tick() {
  char text[160];
  // The text is worked out on each tick, so changes to the settings or from the host appear
  // without a refresh.
  if (RaceLengthText(text, sizeof text)) SetCaption(text);
  return 0;
}

int CurrentTrackText::Tick() {
  const bool championship = CurrentMode() == GAMETYPE_CHAMPIONSHIP;
  // A championship shows its race even when that race is locked; in other modes a locked track
  // reads as none.
  if (IsTrackLocked() && !championship) {
    SetDisabled(true);
    SetCaption(Translated("None").c_str());
    return 0;
  }
  SetDisabled(false);
  char name[128] = "";
  // The track's own name is used only in a championship whose file is not a custom one, and
  // outside the menus; in other cases the venue is shown.
  const bool trackName =
      championship && !FindTextNoCase(playerFile.champGDB.Get(), "Custom") && !options.inMenus;
  trackDatabase.GetRaceValue(name, sizeof name, trackName ? "TrackName" : "VenueName", nullptr);
  SetCaption(Translated(name).c_str());
  return 0;
}

int CircuitSelectButton::OnFrame() {
  // A championship sets its own order of races, so there is no circuit to choose.
  SetVisible(CurrentMode() != GAMETYPE_CHAMPIONSHIP);
  const bool locked = IsTrackLocked();
  if (locked != IsDisabled()) SetDisabled(locked);
  return 0;
}

int CircuitSelectButton::OnReleased() {
  // Leaving with a choice made switches the track statistics off, in multiplayer too.
  playerFile.displayTrackStats.Set(0);
  if (CurrentMode() == GAMETYPE_MULTIPLAYER) {
    // Multiplayer goes on to the rules page; other modes leave the front end and start the
    // session.
    if (GuiManager *m = ManagerOf(this)) m->GoToPage("MPRULESSETTINGS", false);
  } else {
    // The working copy's laps were taken for the track and race length of the last change of
    // mode; the session runs the laps this page showed for the track chosen now.
    playerFile.ResetModeGroupDefaults(-1.0f);
    frontEndState = FRONTEND_OUTCOME_START;
  }
  return 1;
}

}  // namespace ktrn

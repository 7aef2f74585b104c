// The circuit pages: the track choosers, the pictures derived from the track's path, the track
// map with its corner hot spots, and the texts about the chosen circuit. No gizmo keeps the
// choice: the track database's current entry and the profile's three track settings are the
// choice, and every gizmo reads them again each frame so that several on one page agree.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "gui/buttongizmo.h"
#include "gui/picturegizmo.h"
#include "gui/selectboxgizmo.h"
#include "gui/spinboxgizmo.h"
#include "gui/textgizmo.h"

class DataTreeNode;

namespace ktrn {

struct GuiSurface;

enum { HOT_SPOT_LINE_CHARS = 511, HOT_SPOT_REACH = 20 };

// A point of the track map that plays a corner's commentary when clicked.
struct HotSpot {
  int x, y;  // gizmo coordinates
};

// Reads hot-spot lines ("NumCoordinates=n", then "Coordinate=(x,y)" lines) one at a time.
// Points are taken only once a count above 0 has been read.
struct HotSpotReader {
  int expected = 0;
  std::vector<HotSpot> points;
  void ReadLine(const char *text);
};
// The hot spots of a file (case-insensitive path, lines cut at 511 characters); false and no
// points when the file cannot be opened.
bool LoadHotSpots(const char *file, std::vector<HotSpot> &points);
// The first point within HOT_SPOT_REACH pixels on both axes of (x, y), -1 for none.
int HotSpotAt(const std::vector<HotSpot> &points, int x, int y);

// "A\B\TRACK.trk" -> "A\B\TRACICON.bmp" (at most four characters of the title).
bool TrackIconName(const char *trackPath, char *out, size_t size);
// The map ("<3 chars>thmb.tga" or, for the info picture, "<3 chars>Info.jpg") and hot-spot
// ("<3 chars>hs.txt") names beside the track file.
bool TrackMapNames(const char *trackPath, bool info, char *image, size_t imageSize, char *hotSpots,
                   size_t hotSpotsSize);
// The file of a path-dependent picture: the path cut at its last "." (when it has one) with the
// suffix appended.
bool FileDependentName(const char *source, const char *suffix, char *out, size_t size);
// The folder two levels above the file, a backslash and that folder's own name:
// "A\B\C\D\file.trk" -> "A\B\C\C". False when the path has too few parts.
bool ParentDirectoryPath(const char *path, char *out, size_t size);
// The race-length text of the current race and mode (not in a multiplayer session); false
// when the text stays as it was.
bool RaceLengthText(char *out, size_t size);
// The laps the race on the current track will run with the profile as it stands (a hosted
// race: the laps of its description).
int RaceLapsToRun();
// Last year's rows ("driver\ttime") of the race's "PrevYear" "Grid" or "Results"; empty when a
// node is missing or the counts differ.
std::vector<std::string> LastYearRows(const DataTreeNode *race, const char *which);

// A picture whose file follows a path the type chooses: that path without its extension and
// with CAPTION1 appended. A missing file draws nothing until the path changes.
class FileDependentPicture : public PictureGizmo {
public:
  std::string keptSource;
  GuiSurface *surface = nullptr;
  bool tried = false;

  virtual bool GetSourcePath(char *out, size_t size) = 0;
  // Loads the picture again when the source path changed; whether one is shown.
  bool Follow();
  int DrawContent(int &top, int &bottom, int &left, int &right) override;
  int OnPictureTick() override;
};

// The track's own picture (path without its extension); hidden in a finished season.
class TrackIconPicture : public FileDependentPicture {
public:
  bool GetSourcePath(char *out, size_t size) override;
};
class TrackDependentPicture : public FileDependentPicture {
public:
  bool GetSourcePath(char *out, size_t size) override;
};
class TrackParentDirectoryDependentPicture : public FileDependentPicture {
public:
  bool GetSourcePath(char *out, size_t size) override;
};

// The icon chooser over every track of the track database.
class TrackSelectSpinBox : public ListSpinBoxGizmo {
public:
  int Refresh() override;
  int Tick() override;
  // A press on a track's icon between the arrows chooses that track, as the arrows step to it.
  int OnPress() override;
  void OnSelectionChanged(bool up, int index) override;
  // The icons again, one per track in table order.
  void BuildIcons();
};

// The venues, sorted by name; locked races in the third font.
class TrackSelectList : public SelectBoxGizmo {
public:
  void OnPageShow() override;
  void OnRowSelected(const char *text, const char *columnSpec, const char *font, const char *data) override;
  void Build();

private:
  // Venues with more than one layout listed: their rows name the layout too, so that no two
  // rows read the same.
  std::vector<std::string> sharedVenues;
  // The row text of the track database's current entry.
  std::string CurrentRowLabel() const;
};

// The track map with the corner hot spots.
class TrackDisplayPicture : public PictureGizmo {
public:
  bool info = false;      // the "Info" picture in place of the map
  bool inRace = false;    // on a monitor page: the map of the race that is running
  std::string keptPath;   // the track file of the loaded picture; empty: try again
  GuiSurface *surface = nullptr;
  std::vector<HotSpot> spots;
  int hovered = -1;
  int lastComment = 0;  // the corner comment a click asked for last

  void Load();
  int OnPictureTick() override;
  bool HitTest(int x, int y) override;
  int DrawContent(int &top, int &bottom, int &left, int &right) override;
  int OnPress() override;
  void OnPageShow() override;
  void OnPageHide() override;
  // The hot spot under the manager's mouse, -1 for none.
  int SpotUnderMouse() const;
};

class TrackInfoDisplayPicture : public TrackDisplayPicture {
public:
  TrackInfoDisplayPicture() { info = true; }
};

// Last year's grid or results of the current race.
class LastYearList : public SelectBoxGizmo {
public:
  bool results;
  std::string keptDescription;
  explicit LastYearList(bool resultList) : results(resultList) {}
  int Refresh() override;
  int Tick() override;
  void Build();
};

class TrackNumLapsText : public TextGizmo {
public:
  TrackNumLapsText() : TextGizmo(0, 0) { translate = false; }
  int Tick() override;
};

class TrackLapsText : public TextGizmo {
public:
  TrackLapsText() : TextGizmo(0, 0) { translate = false; }
  int Tick() override;
};

class CurrentTrackText : public TextGizmo {
public:
  CurrentTrackText() : TextGizmo(0, 0) { translate = false; }
  int Tick() override;
};

// Confirms the track and starts the session (multiplayer: to the rules page first).
class CircuitSelectButton : public ButtonGizmo {
public:
  CircuitSelectButton() : ButtonGizmo(0) {}
  int OnFrame() override;
  int OnReleased() override;
};

}  // namespace ktrn

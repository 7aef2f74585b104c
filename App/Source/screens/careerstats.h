// The player's career and track statistics as texts: the career table by difficulty, the
// per-track sections, the rotating record list of the circuit pages, the player's record on the
// current track and the circuit's information with its unlock requirements. Each is a list box
// whose rows hold tab-separated columns; the labels are the list's value texts.
#pragma once
#include <string>

#include "engine/str.h"
#include "gui/selectboxgizmo.h"

namespace ktrn {

class CareerStats;

// A lap time as "%i:%06.3f" (minutes and seconds); a time of 0 or below is "-:--.---".
std::string LapTimeText(float seconds);

// The career table: experience, starts, wins, poles, points, championships and the averages,
// in the columns simulation, pro and arcade; labels are the list's value texts 0 to 9.
void AddCareerTable(SelectBoxGizmo &list, const CareerStats &stats);
// One section per track entry (circuit, experience, best lap, an empty row); a single section
// of "-" without entries. Labels are value texts 10 to 12.
void AddTrackSections(SelectBoxGizmo &list, const CareerStats &stats);

class CareerStatsDisplay : public SelectBoxGizmo {
public:
  DynString profileName;

  CareerStatsDisplay() = default;
  int Refresh() override;
  void SetLabels();
};

class CareerStatsText : public CareerStatsDisplay {
public:
  DynString trackName;

  CareerStatsText() = default;
  int Refresh() override;
  void OnPageShow() override;
  int Tick() override;
  void Fill();
};

enum { UNIQUE_CAREER_STATS_LIST = 15 };

// The simulation set of the career for the profile pages.
class DisplayCareerStatsList : public SelectBoxGizmo {
public:
  DynString playerName;

  DisplayCareerStatsList() = default;
  int Refresh() override;
  int Tick() override;
  void Build();
};

// The track records of the player, refreshed every 2 seconds.
class TrackStatsDisplay : public SelectBoxGizmo {
public:
  float timer = 0.0f;
  DynString lastTrack;
  // The entry the rows begin with: each timed refresh moves it on by 2, back to 0 at the end,
  // so a box shorter than the list still shows every record in turn. The rows go on past the
  // last entry with the first ones.
  int first = 0;

  TrackStatsDisplay() = default;
  int Refresh() override;
  void OnPageShow() override;
  int Tick() override;
  // Adds dt seconds; true when the list refreshed.
  bool Advance(float dt);
};

// The player's record on the current track.
class PlayerTrackStatsText : public SelectBoxGizmo {
public:
  std::string shownDriver, shownTrack;
  bool built = false;

  PlayerTrackStatsText() = default;
  int Refresh() override;
  int Tick() override;
  void Build();
};

// The current circuit's information, its unlock requirements or the player's record on it.
class TrackStatsText : public SelectBoxGizmo {
public:
  int trackIndex = -1;

  TrackStatsText();
  void OnPageShow() override;
  int Tick() override;
  void Build();
};

// Driver and team texts of the profile pages: emptied when their page shows.
class EmptiedStatsText : public SelectBoxGizmo {
public:
  EmptiedStatsText() = default;
  void OnPageShow() override;
};

}  // namespace ktrn

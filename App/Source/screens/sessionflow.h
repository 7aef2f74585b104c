// Where the player stands in a race weekend and the way on: the session names with their day
// and start time, the running session and what is left of it, the next session, the facts of
// the saved state, the buttons that finish, advance, restart and leave, and the weather now and
// forecast with temperatures and track wetness.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gui/buttongizmo.h"
#include "gui/checkboxgizmo.h"
#include "gui/textgizmo.h"

namespace ktrn {

// "12:%.2d%s" for hours 0 and 12, else "%d:%.2d%s" of the hours mod 12, with the translated
// "am" or "pm".
void FormatClock(int hours, int minutes, char *out, size_t size);
// Whether a session kind (1 to 6) runs in the current mode: the run settings of a weekend, the
// skip nodes of a championship's game database, every session of an endurance event.
bool SessionWillRun(int kind);
// The untranslated upper-case name the next-session text shows for a session kind.
const char *NextSessionKey(int kind);
// Advances to the next session (see the button); false when nothing happened.
bool AdvanceSession(bool draw);

// A text of the front end: already translated, so drawn as it is.
class FlowText : public TextGizmo {
public:
  FlowText() : TextGizmo(1, 0) { translate = false; }
};

class SessionNameText : public FlowText {
public:
  int id;
  explicit SessionNameText(int sessionId) : id(sessionId) {}
  void OnPageShow() override;
};

class CurrentSessionText : public FlowText {
public:
  int Tick() override;
};

class CurrentSessionTimeText : public FlowText {
public:
  bool warning = false;
  CurrentSessionTimeText() { captions[0] = "--:--"; }
  int Tick() override;
  int DrawContent(int &top, int &bottom, int &left, int &right) override;
};

class NextSessionText : public FlowText {
public:
  int Tick() override;
};

// The saved-state texts: empty without a valid snapshot.
class StateGameText : public FlowText {
public:
  void OnPageShow() override;
  int Tick() override;
};
class StateTrackText : public FlowText {
public:
  void OnPageShow() override;
};
class StateVehicleText : public FlowText {
public:
  void OnPageShow() override;
};
class StatePositionText : public FlowText {
public:
  int Tick() override;
};
class StateSessionText : public FlowText {
public:
  int Tick() override;
};
class StateTimeText : public FlowText {
public:
  int Tick() override;
};

// "Game Name" of a game-database file of the season folder, cut to 39 characters ("..." after
// 36 when longer); empty when the name is not a plain file name or the file has none.
void FormatSavedGameName(const char *databaseName, char *out, size_t size);
// "VenueName" of the snapshot's track (the installed track whose file title is the saved one's,
// in any case) as the snapshot's game database knows its race; empty when either is missing.
void FormatSavedTrackVenue(const char *databaseName, const char *trackFile, char *out, size_t size);

class NextSessionButton : public ButtonGizmo {
public:
  NextSessionButton() : ButtonGizmo(0) {}
  int OnFrame() override;
  int OnReleased() override;
  int DrawContent(int &top, int &bottom, int &left, int &right) override;
};

class FinishSessionButton : public ButtonGizmo {
public:
  FinishSessionButton() : ButtonGizmo(0) {}
  int OnFrame() override;
  int OnReleased() override;
};

class RestartRaceButton : public ButtonGizmo {
public:
  int typeIndex;
  explicit RestartRaceButton(int index) : ButtonGizmo(0), typeIndex(index) {}
  int OnFrame() override;
  int OnReleased() override;
};

class LeaveTrackButton : public ButtonGizmo {
public:
  LeaveTrackButton() : ButtonGizmo(0) {}
  void OnPageShow() override;
};

// The weather code's text index: 1 for rain (2), 2 for heavy rain (3), else 0.
int WeatherTextIndex(int condition);

// The weather now (id 0) or forecast (id 1) as "Dry", "Raining" or "Monsoon".
class WeatherOutlookText : public FlowText {
public:
  int id;
  explicit WeatherOutlookText(int weatherId) : id(weatherId) {}
  int Refresh() override;
  int Tick() override;
};

class WeatherIconCheckBox : public CheckBoxGizmo {
public:
  int id;
  explicit WeatherIconCheckBox(int weatherId) : id(weatherId) {}
  int OnPress() override { return 0; }
  int Tick() override;
};

class WeatherAmbientHeaderText : public FlowText {
public:
  int Tick() override;
};
class WeatherTrackHeaderText : public FlowText {
public:
  int Tick() override;
};

// "%d %s" of a temperature in degrees C, or F with imperial units.
void FormatTemperature(float celsius, char *out, size_t size);

class WeatherAmbientTempText : public FlowText {
public:
  int Tick() override;
};
class WeatherTrackTempText : public FlowText {
public:
  int Tick() override;
};

// The wetness band of a mean wetness: 0 "Dry", 1 "Damp" above 0.05, 2 "Wet" above 0.35,
// 3 "Flooded" above 0.75.
int WetnessBand(float wetness);

class TrackWetnessText : public FlowText {
public:
  TrackWetnessText() { valueTexts = {"Dry", "Damp", "Wet", "Flooded"}; }
  int Tick() override;
};

}  // namespace ktrn

// Makes the gizmos of the race-setup, grid and monitor pages for the factory table, by class name.
#include "screens/racefactory.h"

#include <cstring>
#include <new>

#include "screens/gizmotypetable.h"
#include "screens/raceconditions.h"
#include "screens/racegridlist.h"
#include "screens/sessionflow.h"

namespace ktrn {

// Compares the entry's class name, case and all, against one fixed name after another and builds
// the first match. The caller receives a new object. Because of the nothrow new, null can mean a
// name that is not listed here or an allocation that failed, and the two look the same to the
// caller.
Gizmo *MakeRaceGizmo(int i, const GizmoTypeEntry &e) {
  const char *c = e.className;
  auto is = [c](const char *name) { return strcmp(c, name) == 0; };
  // What the two arguments mean depends on the class: the grid takes its kind and alignment from
  // them, others use the first as an id or index, and many ignore both.
  const int a0 = e.args[0], a1 = e.args[1];
  // The grid, its penalty box and its check boxes.
  if (is("RaceGridList")) return new (std::nothrow) RaceGridList(a0, a1);
  if (is("PenaltySpinBox")) return new (std::nothrow) PenaltySpinBox();
  if (is("RaceBestTimesCheckBox")) return new (std::nothrow) RaceBestTimesCheckBox();
  // The constructor looks up the race grid or the standings list right away, so that gizmo has to
  // exist before this box is made.
  if (is("TeamCarCheckBox")) return new (std::nothrow) TeamCarCheckBox(a0);
  // The conditions of the next session.
  if (is("RunSessionCheckBox")) return new (std::nothrow) RunSessionCheckBox(a0);
  if (is("MechFailureSpinBox")) return new (std::nothrow) MechFailureSpinBox();
  if (is("RaceCondWeatherSpinBox")) return new (std::nothrow) RaceCondWeatherSpinBox();
  if (is("WetnessSlider")) return new (std::nothrow) WetnessSlider();
  if (is("TimeScaledWeatherCheckBox")) return new (std::nothrow) TimeScaledWeatherCheckBox(a0);
  if (is("StartHourSpinBox")) return new (std::nothrow) StartHourSpinBox();
  if (is("TimeOfDaySpinBox")) return new (std::nothrow) TimeOfDaySpinBox();
  if (is("QROpponentsText")) return new (std::nothrow) QROpponentsText();
  if (is("JustRaceButton")) return new (std::nothrow) JustRaceButton();
  // The session flow and the weather.
  if (is("SessionNameText")) return new (std::nothrow) SessionNameText(a0);
  if (is("CurrentSessionText")) return new (std::nothrow) CurrentSessionText();
  if (is("CurrentSessionTimeText")) return new (std::nothrow) CurrentSessionTimeText();
  if (is("NextSessionText")) return new (std::nothrow) NextSessionText();
  if (is("StateGameText")) return new (std::nothrow) StateGameText();
  if (is("StateTrackText")) return new (std::nothrow) StateTrackText();
  if (is("StateVehicleText")) return new (std::nothrow) StateVehicleText();
  if (is("StatePositionText")) return new (std::nothrow) StatePositionText();
  if (is("StateSessionText")) return new (std::nothrow) StateSessionText();
  if (is("StateTimeText")) return new (std::nothrow) StateTimeText();
  if (is("NextSessionButton")) return new (std::nothrow) NextSessionButton();
  if (is("FinishSessionButton")) return new (std::nothrow) FinishSessionButton();
  // An entry without a first argument passes its own table index instead: at index 300 a first
  // argument of 0 gives 300, and one of 12 gives 12.
  if (is("RestartRaceButton")) return new (std::nothrow) RestartRaceButton(a0 ? a0 : i);
  if (is("LeaveTrackButton")) return new (std::nothrow) LeaveTrackButton();
  // The table's name and the C++ class differ here, so the table has to keep saying WeatherText.
  if (is("WeatherText")) return new (std::nothrow) WeatherOutlookText(a0);
  if (is("WeatherIconCheckBox")) return new (std::nothrow) WeatherIconCheckBox(a0);
  if (is("WeatherAmbientHeaderText")) return new (std::nothrow) WeatherAmbientHeaderText();
  if (is("WeatherTrackHeaderText")) return new (std::nothrow) WeatherTrackHeaderText();
  if (is("WeatherAmbientTempText")) return new (std::nothrow) WeatherAmbientTempText();
  if (is("WeatherTrackTempText")) return new (std::nothrow) WeatherTrackTempText();
  if (is("TrackWetnessText")) return new (std::nothrow) TrackWetnessText();
  // No name matched, so the entry belongs to a class made elsewhere.
  return nullptr;
}

}  // namespace ktrn

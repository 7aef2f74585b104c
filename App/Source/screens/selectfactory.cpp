/*
 * Turns a class name from the gizmo table into a new gizmo for choosing tracks and cars. The names
 * are tried in turn with an exact comparison, and the first match returns at once. Nothing is kept
 * between calls, so each call makes a separate object, which the caller takes over. Only
 * LastYearList and DriverCycleButton are built with constructor arguments.
 */
#include "screens/selectfactory.h"

#include <cstring>
#include <new>

#include "screens/carselect.h"
#include "screens/carselectvideo.h"
#include "screens/gizmotypetable.h"
#include "screens/trackselect.h"

namespace ktrn {

// The entry's class name must not be null, as strcmp reads it directly. A null result can mean an
// unknown name or, because of nothrow, a lack of memory; the caller cannot tell which.
Gizmo *MakeTrackCarGizmo(int i, const GizmoTypeEntry &e) {
  const char *c = e.className;
  auto is = [c](const char *name) { return strcmp(c, name) == 0; };
  if (is("TrackSelectSpinBox")) return new (std::nothrow) TrackSelectSpinBox();
  if (is("TrackSelectList")) return new (std::nothrow) TrackSelectList();
  if (is("TrackDisplayPicture")) return new (std::nothrow) TrackDisplayPicture();
  if (is("TrackInfoDisplayPicture")) return new (std::nothrow) TrackInfoDisplayPicture();
  if (is("TrackIconPicture")) return new (std::nothrow) TrackIconPicture();
  if (is("TrackDependentPicture")) return new (std::nothrow) TrackDependentPicture();
  if (is("TrackParentDirectoryDependentPicture")) return new (std::nothrow) TrackParentDirectoryDependentPicture();
  // Two table names share one class: false makes the grid position list and true the results list.
  if (is("LastYearGridPosText")) return new (std::nothrow) LastYearList(false);
  if (is("LastYearResultsText")) return new (std::nothrow) LastYearList(true);
  if (is("TrackNumLapsText")) return new (std::nothrow) TrackNumLapsText();
  if (is("TrackLapsText")) return new (std::nothrow) TrackLapsText();
  if (is("CurrentTrackText")) return new (std::nothrow) CurrentTrackText();
  if (is("CircuitSelectButton")) return new (std::nothrow) CircuitSelectButton();
  if (is("ManufacturerSelectList")) return new (std::nothrow) ManufacturerSelectList();
  if (is("CarSelectList")) return new (std::nothrow) CarSelectList();
  // The entry's own argument wins when it has one, and the index stands in otherwise: an entry
  // with argument 2 at index 40 passes 2, and one without arguments passes 40. Checking argCount
  // first keeps an unset argument from being used.
  if (is("DriverCycleButton")) return new (std::nothrow) DriverCycleButton(e.argCount ? e.args[0] : i);
  if (is("ShowroomMaskPicture")) return new (std::nothrow) ShowroomMaskPicture();
  if (is("LastSelectedCarButton")) return new (std::nothrow) LastSelectedCarButton();
  if (is("TeamDriverButton")) return new (std::nothrow) TeamDriverButton();
  if (is("FilteredVehiclesList")) return new (std::nothrow) FilteredVehiclesList();
  if (is("ManufacturerText")) return new (std::nothrow) ManufacturerText();
  if (is("ClassText")) return new (std::nothrow) ClassText();
  if (is("TeamThemeBackgroundPicture")) return new (std::nothrow) TeamThemeBackgroundPicture();
  if (is("TeamThemeMainBackgroundPicture")) return new (std::nothrow) TeamThemeMainBackgroundPicture();
  if (is("DriverDisplayPicture")) return new (std::nothrow) DriverDisplayPicture();
  if (is("TeamIconDisplayPicture")) return new (std::nothrow) TeamIconDisplayPicture();
  if (is("TeamThemedDisplayPicture")) return new (std::nothrow) TeamThemedDisplayPicture();
  if (is("TeamParentDirectoryDependentPicture")) return new (std::nothrow) TeamParentDirectoryDependentPicture();
  if (is("VehicleDisplayPicture")) return new (std::nothrow) VehicleDisplayPicture();
  if (is("MainPageVehicleDisplayPicture")) return new (std::nothrow) MainPageVehicleDisplayPicture();
  if (is("TeamThemeMainBinkPicture")) return new (std::nothrow) TeamThemeMainBinkPicture();
  if (is("TeamColoredBinkPicture")) return new (std::nothrow) TeamColoredBinkPicture();
  return nullptr;
}

}  // namespace ktrn

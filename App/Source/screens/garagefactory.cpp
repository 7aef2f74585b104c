// Makes the gizmos of the garage and its setup-file pages for the factory table, by class name.
#include <cstring>
#include <new>

#include "screens/garagesetup.h"
#include "screens/gizmotypetable.h"
#include "screens/setupfiles.h"
#include "screens/setupnotepad.h"

namespace ktrn {

// Turns one factory table entry into a newly allocated garage gizmo by comparing its class name,
// exactly and with case, against the names known here. The first match wins and the caller
// receives the new object. The entry's arguments have no fixed meaning: the same first argument is
// an index for sliders, spin boxes and texts, but a yes/no flag for the setup-file buttons. Null
// comes back both for a name not listed and for a failed allocation, so a caller cannot tell the
// two apart.
Gizmo *MakeGarageGizmo(int i, const GizmoTypeEntry &e) {
  const char *c = e.className;
  // strcmp needs a real string, so an entry must have a class name before it gets here.
  auto is = [c](const char *name) { return strcmp(c, name) == 0; };
  // Any nonzero first argument counts as true; only the load, save, delete and default buttons
  // below read it this way.
  const bool online = e.args[0] != 0;
  // The one gizmo here built from its table index, because its constructor derives the setting and
  // wheel from that number.
  if (is("GarageSettingSpinBox")) return new (std::nothrow) GarageSettingSpinBox(i);
  if (is("GarageSymmetricCheckBox")) return new (std::nothrow) GarageSymmetricCheckBox();
  if (is("GarageBasicSlider")) return new (std::nothrow) GarageBasicSlider(e.args[0]);
  if (is("GarageBasicSpinBox")) return new (std::nothrow) GarageBasicSpinBox(e.args[0]);
  if (is("GaragePerformanceText")) return new (std::nothrow) GaragePerformanceText(e.args[0], false);
  if (is("GaragePerformanceHeaderText")) return new (std::nothrow) GaragePerformanceHeaderText(e.args[0]);
  if (is("GarageKphOrMphText")) return new (std::nothrow) GarageKphOrMphText();
  if (is("FavoriteGarageSetupText")) return new (std::nothrow) FavoriteGarageSetupText();
  if (is("CurrentVehicleSetupText")) return new (std::nothrow) CurrentVehicleSetupText();
  if (is("GarageTelemetryText")) return new (std::nothrow) GarageTelemetryText(e.args[0], e.args[1]);
  if (is("CarInfoText")) return new (std::nothrow) CarInfoText();
  if (is("GearRatiosPicture")) return new (std::nothrow) GearRatiosPicture();
  if (is("OnlyDynPhaseButton")) return new (std::nothrow) OnlyDynPhaseButton();
  if (is("OnlySetupPhaseButton")) return new (std::nothrow) OnlySetupPhaseButton();
  if (is("OnlyDynPhasePicture")) return new (std::nothrow) OnlyDynPhasePicture();
  if (is("OnlySetupPhasePicture")) return new (std::nothrow) OnlySetupPhasePicture();
  if (is("GarageExitButton")) return new (std::nothrow) GarageExitButton();
  if (is("GarageLoadDefaultButton")) return new (std::nothrow) GarageLoadDefaultButton(online);
  if (is("GarageLoadSetupButton")) return new (std::nothrow) GarageLoadSetupButton(online);
  if (is("GarageSaveSetupButton")) return new (std::nothrow) GarageSaveSetupButton(online);
  if (is("GarageSaveSetupConfirmButton")) return new (std::nothrow) GarageSaveSetupConfirmButton(online);
  if (is("GarageToDeleteSetupButton")) return new (std::nothrow) GarageToDeleteSetupButton(online);
  if (is("GarageDeleteSetupButton")) return new (std::nothrow) GarageDeleteSetupButton(online);
  if (is("GarageSetDefaultSetupButton")) return new (std::nothrow) GarageSetDefaultSetupButton(online);
  if (is("SetupFolderList")) return new (std::nothrow) SetupFolderList();
  if (is("SetupFileListBox")) return new (std::nothrow) SetupFileListBox();
  if (is("GarageSaveFileTextInput")) return new (std::nothrow) GarageSaveFileTextInput();
  if (is("SetupNotepad")) return new (std::nothrow) SetupNotepad();
  return nullptr;
}

}  // namespace ktrn

// The display options with behaviour of their own: the basic display preset, the special
// effects that also set the four particle details, the shadow-map size, the mirror mode, the
// sky-box detail and the number of visible vehicles; and the display mode and anti-aliasing
// of the window, applied as they are chosen.
#pragma once
#include <vector>

#include "screens/settingspinbox.h"

namespace ktrn {

class GameOptBasicDisplaySpinBox : public SpinBoxGizmo {
public:
  int typeIndex = 291;
  int32_t *presetValue;
  int shownSettingsType = 0;

  GameOptBasicDisplaySpinBox();
  int Refresh() override;
  int UpdateValueText() override;
  void Step(bool up) override;
};

class GraphOptSpecialFXSpinBox : public SettingSpinBox {
public:
  explicit GraphOptSpecialFXSpinBox(int index) : SettingSpinBox(index) {}
  void Step(bool up) override;
};

class SpinboxShadowMapSizeGizmo : public SettingSpinBox {
public:
  float *sizeValue;
  int sizeIndex = 0;
  int sizeMax = 2;

  explicit SpinboxShadowMapSizeGizmo(int index);
  void OnPageShow() override;
  int UpdateValueText() override;
  void Step(bool up) override;
};

class MirrorsSpinBox : public SpinBoxGizmo {
public:
  MirrorsSpinBox();
  void OnPageShow() override;
  void Step(bool up) override;
  static int ShownIndex();

private:
  void ShowIndex(int index);
};

class GraphOptSkyBoxDetailSpinBox : public SpinBoxGizmo {
public:
  int typeIndex = 437;
  int shownSettingsType = 0;
  int32_t *detailValue;

  GraphOptSkyBoxDetailSpinBox();
  int Refresh() override;
  int UpdateValueText() override;
  void Step(bool up) override;
};

class GraphOptVisibleVehiclesSpinBox : public SpinBoxGizmo {
public:
  int typeIndex = 442;
  int32_t *countValue;

  GraphOptVisibleVehiclesSpinBox();
  int Refresh() override;
  int UpdateValueText() override;
  void Step(bool up) override;
};

// The display modes of the selected adapter, one for each size and format ("1024 x 768", with
// " x 16" for a 16-bit one): stepping to one switches the window to it at once and makes it the
// configuration's VIDEOMODE.
class DisplayModeSpinBox : public SpinBoxGizmo {
public:
  std::vector<int> modes;  // the adapter's mode indexes offered, in its order
  int shown = -1;          // the place in modes of the mode in use, -1 when it is none of them

  DisplayModeSpinBox();
  void OnPageShow() override;
  int UpdateValueText() override;
  void Step(bool up) override;
  // Fills modes and valueTexts from the selected adapter.
  void CollectModes();
};

// "Off" and the multisampling levels the selected adapter offers ("2x", "4x", ...; "Level N"
// for the quality levels of its own kind): stepping applies it to the window at once and makes
// it the configuration's FSAA.
class AntialiasingSpinBox : public SpinBoxGizmo {
public:
  std::vector<int> levels;  // FSAA values offered; 0 first
  int shown = 0;

  AntialiasingSpinBox();
  void OnPageShow() override;
  int UpdateValueText() override;
  void Step(bool up) override;
  void CollectLevels();
};

}  // namespace ktrn

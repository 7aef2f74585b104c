// The display options with behaviour of their own: the basic display preset, the special
// effects that also set the four particle details, the shadow-map size, the mirror mode, the
// sky-box detail and the number of visible vehicles.
#pragma once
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

}  // namespace ktrn

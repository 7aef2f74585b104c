// The box of the game database's special classes: a check row per class; a left click on the
// check column ticks or clears one class, a right click keeps only the class under the cursor.
// Every change lists the cars again and takes the current car from the new list.
#pragma once
#include <string>

#include "gui/scrollboxgizmo.h"

namespace ktrn {

// One class row: the check picture of its state and the class name beside it.
class ClassCheckRow : public ScrollBoxCaptionItem {
public:
  int classIndex = 0;
  bool checked = false;
  GuiSurface *checkPictures[2] = {};  // unchecked, checked

  void Draw(int atX, int atY) override;
};

class ClassSelectBox : public ScrollBoxGizmo {
public:
  std::string builtFor;  // the "GDB" the rows were made for

  ClassSelectBox() = default;
  void OnPageShow() override;
  int Tick() override;
  int OnPressed() override;
  int OnRightPress() override;

  void Rebuild();
  // Ticks or clears a class (the last ticked one stays), or keeps only it; then the cars
  // follow.
  void Toggle(int classIndex);
  void SelectOnly(int classIndex);

private:
  void AfterChange();
  int HoveredClass() const;
};

}  // namespace ktrn

// The field of the current session as a list: the grid before a session, the timing monitor,
// the post-race and endurance results, the mini grid and the host's administration grid, and
// one car's lap times on request. The list reads the slots and their scoring records each frame
// and changes them only through the weight penalty and the session fast-forward.
#pragma once
#include <cstdint>
#include <string>

#include "gui/checkboxgizmo.h"
#include "gui/selectboxgizmo.h"
#include "gui/spinboxgizmo.h"

namespace ktrn {

class Slot;

enum RaceGridKind { GRID_STANDARD = 0, GRID_MINI = 1, GRID_ENDURANCE = 2, GRID_ADMIN = 3 };

enum {
  GRID_FIELDS = 14,
  GRID_FIELD_CHARS = 47,
  GRID_UNIQUE_RACE = 18,
  GRID_UNIQUE_POST_RACE = 21,
  GRID_UNIQUE_POST_ENDURANCE = 22,
  GRID_UNIQUE_STANDINGS = 42,
  GRID_UNIQUE_PENALTY = 62,
  GRID_UNIQUE_KICK = 123
};

// One listed car: the row text, its font name and the slot index as data.
struct GridRow {
  std::string text, font, data;
};

class RaceGridList : public SelectBoxGizmo {
public:
  int kind;
  int detailSlot = -1;     // whose lap list is shown; -1 the field
  uint8_t bestTimes = 0;   // a race lists best laps instead of average speeds

  // Program-wide: a 1-based category whose cars alone are listed (0 all), and the car-text
  // switch (nonzero: the vehicle's description, else its team).
  static int categoryFilter;
  static int carTextSwitch;

  RaceGridList(int gridKind, int gridAlignment);
  void OnPageShow() override;
  int Tick() override;
  int Refresh() override;
  int OnPress() override;
  int OnRightPress() override;

  // Rebuilds the rows by the listing rule; unless forced, rows that already match stay.
  void UpdateRows(bool force);
  // Fast-forwards the running session to its end by simulation.
  void RunSessionToEnd(bool draw);
  // The listing rule's rows as they would be now.
  void ListRows(GridRow *rows, int *count);
  // The row text of the car at `row` of the ordered slots, and its font.
  void FormatRow(Slot &car, int row, std::string &text, std::string &font);
  // The names of the columns shown, for the session and the list's kind.
  std::string Heading() const;
  // The gap field (field 13) of the car.
  void FormatGap(const Slot &car, char *out, size_t size) const;
  void BuildLapList();
  // Scrolls the least that shows the local player's row.
  void KeepPlayerInView();

private:
  void PressRow(int row);
  int RowSlot(int row) const;  // the slot index in a row's data; -1 outside 0..15
};

class PenaltySpinBox : public SpinBoxGizmo {
public:
  int slot = -1;
  bool changed = false;

  PenaltySpinBox();
  void OnPageShow() override;
  void OnPageHide() override;
  int Tick() override;
  void Step(bool up) override;
  int UpdateValueText() override;
  void SetSlot(int index);
  // The penalty of the slot's car in kilograms (0 when none is set).
  float Penalty() const;

private:
  void ShowText();
};

class RaceBestTimesCheckBox : public CheckBoxGizmo {
public:
  void OnPageShow() override;
  int OnPressed() override;
};

class TeamCarCheckBox : public CheckBoxGizmo {
public:
  int typeIndex;
  int *bound = nullptr;

  explicit TeamCarCheckBox(int index);
  void OnPageShow() override;
  int OnPressed() override;

private:
  void ShowBound();
};

// The weight penalty text: "%.0fkg", or pounds (times 2.2) with imperial units.
void FormatPenalty(float kg, char *out, size_t size);
// A front-end unique gizmo by its factory index; null when the manager does not have it.
class Gizmo;
Gizmo *FindUniqueGizmo(int index);

}  // namespace ktrn

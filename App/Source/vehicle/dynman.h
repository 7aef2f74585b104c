// The dynamics manager: advances the whole simulation in fixed steps of 1/400 s in the order
// in which cars, drivers, contacts and rules must be updated, and keeps the bookkeeping of the
// seventeen slots: which are in use and in which order, which is the local player's, which one
// the cameras show. It has no constructor: all of its state is zero at program start.
#pragma once
#include <cstddef>
#include <cstdint>

#include "shell/gametypes.h"
#include "vehicle/drafting.h"

namespace ktrn {

class Slot;
class IntSetting;

enum {
  STEPS_PER_SECOND = 400,
  MAX_STEPS_PER_FRAME = 201,  // a frame that falls further behind drops the rest
  SETUP_GENERATION_IDLE = 0,
  SETUP_GENERATION_REQUESTED = 1,
  SETUP_GENERATION_ARMED = 2
};

class DynMan {
public:
  int32_t stepCounter;    // 1/400 s steps since the session clock's zero
  int32_t stepInSecond;   // the step counter modulo 400: the 40, 8 and 1 Hz work keys on it
  Slot *order[16];        // slots 0..15, the used ones first, each part in slot order
  int32_t usedCount;      // the session's cars: the leading used entries of order
  int32_t safetyCarCount; // 0 or 1
  Slot *safetyCarSlot;    // always slot 16
  uint8_t hasLocalPlayer;
  Slot *playerSlot;
  int32_t playerPosition;  // in order
  Slot *viewSlot;          // the car the cameras follow
  int32_t viewPosition;
  int32_t cursor;          // of FirstSlotIndex / NextSlotIndex
  uint8_t slotsPrepared;   // the slots were filled before Init: no field is generated
  float handOverTime;      // when the player's car passes between player and AI; FLT_MAX none
  int32_t setupGeneration; // SETUP_GENERATION_*
  uint8_t forceFeedbackActive;
  uint8_t mouseTracking[2];
  int32_t mouseWheelLast;
  int32_t mouseWheelNow;
  float mouseAnchorY;  // the pointer's height when the mouse adjustment began
  float mouseY;        // and now
  float draftingTable[DRAFT_ROWS][DRAFT_COLUMNS];
  DraftWake wakes[16];

  // Lifecycle.
  GRes Enter();
  GRes Setup();
  GRes Init();
  // Init's share before the cars load: player and viewed slot, the field unless the slots were
  // prepared, the safety car, the grid and the slot order.
  void PrepareField();
  GRes Restart(int mode);  // resets step counters and every used slot's vehicle
  void Update(double sessionTime);  // per frame: the fixed 1/400 s steps up to the session time
  // Per frame after the steps: every car of the session brings its display pose, graphics
  // and sound up to the frame's time (replayed cars from the tape).
  void PostFrame(double time);
  GRes Post();
  GRes Exit();

  // Slot bookkeeping.
  int SortSlots();  // the number of used slots found; the used count is the filler's
  void SetViewSlot(int index);
  void SetPlayerSlot(int index);
  // The session's cars by slot index: the used slots in list order, then 16, then 17 (the end).
  int FirstSlotIndex();
  int NextSlotIndex();
  void SetClock(double seconds);  // the step counter follows a new session time
  uint8_t CheckLocalPlayer();
  bool HasPlayerVehicle() const;
  bool IsHandOverPending() const;
  void ResetSlots();
  void GenerateSetups();

  // One cell of the race monitor's standings table into text (size bytes). 3 for a car
  // disqualified or retired from the race, else 1 while it is in a pit stop and 2 when not;
  // 0 and no text for a row outside the session's cars.
  int FormatStandingsCell(int row, char *text, size_t size, int column);

  // Drafting.
  void LoadDraftingTable();
  void UpdateDrafting();
  float SampleDraftingTable(float row, float column) const;

  // The in-race driver commands (drivercommands.cpp), once per frame before the steps: the
  // countdown of a hand-over of the player's car, the driving-aid keys F1 to F5, reset,
  // ignition and starter, the force-feedback rebuild, the seat keys and the mouse adjustments
  // of the field of view and the seat.
  void HandleDriverCommands();
  // One aid key: the setting steps to its next level (0 after the maximum) with a message, or
  // "<label> Disallowed" when the aid may not be used.
  void CycleDrivingAid(int aid, IntSetting &setting, int maximum, const char *label);
  // The seat settings within the player's car's limits (at Init).
  void ClampSeatSettings();
  void UpdateMouseFov();
  void UpdateMouseSeat();

private:
  void HandStepContext();
  void StepPlayer(int n, double clock);
  void StepAll(int n, double clock);
  void AfterSteps();
};

extern DynMan dynMan;  // defined in globals.cpp (build order of the globals)

// A ring of 64 floats that smooths a value: the latest value (mode 0) or the mean of the last
// window values (mode 1). The vehicle graphics smooth the steering wheel of AI cars with it.
class FloatHistory {
public:
  float values[64];
  int mode;
  int position;

  FloatHistory();
  void Push(float value, bool fill);  // fill: every element takes the value
  static void SetWindow(int n);       // shared by every history, clamped to 0..64
  static int GetWindow();
  float Get() const;                  // a window of 0 gives 0

private:
  static int window;
};

}  // namespace ktrn

// A slot is one car of a session with everything that belongs to it: its driver part (which
// holds the vehicle and the scoring record), the names and numbers of the car and its drivers,
// and its place in the pit lane. The program has seventeen of them in `slots`, the last for
// the safety car; a session fills, resets and releases them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "race/driver.h"

namespace ktrn {

struct PackedRecord;

enum {
  SLOT_COUNT = 17,
  FIELD_SLOT_COUNT = 16,  // records 0..15 are the field
  SAFETY_CAR_SLOT = 16,
  SLOT_END = 17,          // the end marker of the slot iteration
  SAFETY_CAR_PIT = 51,    // the safety car has no pit of its own
  PIT_COUNT = 51          // pits 0..50
};

// Slot flags.
enum {
  SLOT_ACTIVE = 1,
  SLOT_VISIBLE = 2,
  SLOT_IN_VIEW = 4,
  SLOT_DYNAMICS = 8,  // the car's motion is simulated
  SLOT_FLAGS_INITIAL = SLOT_ACTIVE | SLOT_VISIBLE | SLOT_DYNAMICS
};

enum { DRIVER_NAME_BYTES = 64, NATIONALITY_BYTES = 24, ABBREVIATION_BYTES = 16, ABBREVIATION_CHARS = 13 };

// The strongest underbody scrape since the effects last took it: how hard (0..1), how big and
// where (world).
struct ScrapeRecord {
  float intensity;
  float size;
  float point[3];
};

struct SlotDriver {
  char name[DRIVER_NAME_BYTES];
  char nationality[NATIONALITY_BYTES];
  char abbreviation[ABBREVIATION_BYTES];
  float drivingTime;  // seconds at the wheel of this car
};

class Slot : public Driver {
public:
  SlotDriver drivers[2];
  int driverCount;       // 1, or 2 for a shared car
  int currentDriver;     // 0 or 1
  float aiTime;          // seconds under AI control
  float playerTime;      // seconds under player control
  int categoryIndex;     // 1-based; 0 without a category
  char description[64];
  char team[64];
  char pitGroup[64];
  char categoryName[64];
  char categoryValue[8];
  char numberText[8];
  int number;            // the number text's value; -1 without one
  char vehicleFile[128];
  char setupFile[256];
  int slotIndex;         // 0..16; -1 until set
  int vehicleIndex;      // into the vehicle table; -1 none
  int pitIndex;          // 0..50, 51 the safety car; -1 none
  int garage;            // within the pit, 0..2; -1 none
  int remoteStatus;      // the three status bits of the last applied state record
  uint16_t remoteParts;  // the low half of that record's status word
  float lastDamageRefresh;  // session time; -3.4028235e38 never
  float lastStateTime;      // session time of the last applied state record
  float hostTime;           // the host's session time as last received for this slot
  float sendTimer;          // seconds until the next state record in a network session
  uint32_t flags;
  int startLocationMode;    // 1 for the safety car, 0 for the field
  uint8_t netLoading;       // the remote car's loading and ready states
  uint8_t netReady;
  ScrapeRecord scrape{};    // filled by the player's car model, read by the effects

  Slot();

  int GetControl() const { return vehicle.control; }

  // Binding.
  void SetIndex(int index);
  void SetVehicle(int index);
  void SetVehicleByName(const char *path);
  void SetDriverName(int driver, const char *name, bool lookUpNationality);
  // The short name of a driver: the game database's "Abbreviation" of the name, else the first
  // letter, a blank and 11 characters of the rest after a blank, else 13 characters.
  static void MakeAbbreviation(const char *name, char *out, size_t size);
  const char *GetVehicleFileTitle() const;

  // Control.
  void SetControl(int type);
  bool IsPlayer() const;
  void ToggleAIControl();

  // Session use.
  void Init(int a, int b);
  void ResetVehicle(bool full);
  void MoveToStart(bool force, bool full);
  uint8_t AssignPit();  // 1 when the pit was found by pit group
  void Clear();
  void ClearStats();
  void SetActive(bool on);
  void SetVisible(bool on);
  void SetDynamicsEnabled(bool on);
  void SetRemoteStatus(int value) { remoteStatus = value; }

  // Vehicle-state records.
  void PackState(PackedRecord &record, float time);  // time 3.4028235e38: the session time
  void SendState();
  void ApplyState(const PackedRecord &record, float time);

private:
  bool GarageFree(int pit, int position) const;
};

extern Slot slots[SLOT_COUNT];  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn

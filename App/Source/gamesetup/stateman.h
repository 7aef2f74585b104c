// Save states: one snapshot file per difficulty and game mode in the profile's "Save" folder
// holds a running session's settings, race control, every car, the cameras and the weather.
// The manager writes such a file from the running session, reads it back, and over the first
// two frames of the resumed session puts everything back.
#pragma once
#include <cstddef>
#include <cstdint>

#include "shell/gametypes.h"

namespace ktrn {

class Slot;

enum {
  SAVED_STATE_BYTES = 646520,
  SAVED_VEHICLE_RECORDS = 16,
  SAVED_VEHICLE_BYTES = 37800,
  SAVED_STEWARD_BYTES = 344,
  SAVED_SAFETY_CAR_BYTES = 24,
  SAVED_HD_BYTES = 896,
  SAVED_WEATHER_BYTES = 1756,
  SAVED_SETTINGS_BYTES = 596,
  SAVED_NAME_BYTES = 128,
  SAVED_GAME_PHASE = 5,  // the Game's phase while a session runs; never written back
  // Where a vehicle record keeps its fixed fields.
  VR_CONTROL = 1,
  VR_DRIVER1 = 2,
  VR_DRIVER2 = 34,
  VR_DRIVER_BYTES = 32,
  VR_NAME = 66,
  VR_NAME_BYTES = 64,
  VR_FILE = 130,
  VR_FILE_BYTES = 64,
  VR_GARAGE = 194,
  VR_CURRENT_DRIVER = 195,
  VR_SLOT = 196,
  VR_PIT = 200,
  VR_WEIGHT = 216,
  VR_POSITION = 2108,
  VR_SCORING = 2112,   // the scoring record's form
  VR_MODEL = 2240,     // the car model's form
  VR_DRIVER_FORM = 4096,  // the driver's form: talent, script, strategy, held state
  VR_DRIVER_FORM_BYTES = 1024,
  VR_PIT_FORM = 5120,     // the pit stop's form
  VR_PIT_FORM_BYTES = 512,
  VR_DAMAGE = 5632,       // the car's damage as its graphics show it: pieces off, dents
  VR_DAMAGE_BYTES = 8021,
  // The car's pieces lying off it (wheels, wings, body parts) as loose parts: per piece a
  // flag float (1 off the car, 0 nothing saved), its update, rest and expiry times relative
  // to the time of saving, then position, angles, velocity and angular velocity.
  VR_LOOSE = 13656,
  VR_LOOSE_PIECES = 14,
  VR_LOOSE_FLOATS = 16,
  VR_LOOSE_BYTES = VR_LOOSE_PIECES * VR_LOOSE_FLOATS * 4,
  // Where the steward's region keeps its fields.
  SR_PHASE_END = 8,
  SR_NOW = 12,
  SR_TIME_SCALE = 20,
  // The high-detail region: the gear.
  HR_GEAR = 128
};

// ReadState's results.
enum { STATE_READ = 0, STATE_VERSION_MISMATCH = 1, STATE_MISSING = 2 };

// The version the game writes into its save states and the only one it reads. Version 2 files
// carry the checksum of their content; the version 1 files written before are refused as
// files of another version.
constexpr float kSaveStateVersion = 2.0f;

#pragma pack(push, 1)
struct SavedSettings {
  char trackFile[SAVED_NAME_BYTES];
  char aiDatabaseFile[SAVED_NAME_BYTES];
  char vehicleFile[SAVED_NAME_BYTES];
  int32_t reconnaissance;
  int32_t gridWalkthrough;
  int32_t startMode;
  uint8_t fullCourseYellowRule;
  uint8_t pad0[3];
  int32_t flagRules;
  int32_t weather;
  uint8_t timeScaledWeather;
  uint8_t pad1[3];
  int32_t damageMultiplier;
  int32_t raceSession;
  int32_t difficulty;
  float aiRealism;
  int32_t aiDriverStrength;
  int32_t settingsType;
  int32_t difficultyLevel;
  int32_t raceLaps;
  int32_t raceTime;
  float raceLength;
  float enduranceRaceLength;
  char gameDatabase[SAVED_NAME_BYTES];
  int32_t fuelConsumptionMultiplier;
  int32_t tireWearMultiplier;
  int32_t classFilterIndex;
};

struct SavedState {
  float version;
  uint8_t valid;
  char setupFile[SAVED_NAME_BYTES];
  uint8_t gameFlag;
  uint8_t pad0[2];
  float timeOfDay;
  int32_t gamePhase;
  int32_t sessionKind;
  int32_t sessionPhase;
  uint8_t sessionOver;
  uint8_t pad1[3];
  SavedSettings settings;
  uint8_t steward[SAVED_STEWARD_BYTES];
  uint8_t safetyCar[SAVED_SAFETY_CAR_BYTES];
  uint8_t highDetail[SAVED_HD_BYTES];
  int32_t vehicleCount;
  // The CRC-32 of the whole image with these four bytes taken as zero: a file whose content
  // does not match it is damaged and never resumed.
  uint32_t checksum;
  uint8_t vehicles[SAVED_VEHICLE_RECORDS][SAVED_VEHICLE_BYTES];
  uint8_t extraVehicle[SAVED_VEHICLE_BYTES];
  uint8_t playerComputerDriven;
  uint8_t pad3[3];
  int32_t cameraMode;
  int32_t cameraFocus;
  char cameraName[SAVED_NAME_BYTES];
  uint8_t weather[SAVED_WEATHER_BYTES];
};
#pragma pack(pop)

static_assert(sizeof(SavedSettings) == SAVED_SETTINGS_BYTES, "the settings block is a fixed layout");
static_assert(sizeof(SavedState) == SAVED_STATE_BYTES, "a save-state file is a fixed layout");
static_assert(int(VR_LOOSE) >= int(VR_DAMAGE) + int(VR_DAMAGE_BYTES) && int(VR_LOOSE) % 4 == 0 &&
                  int(VR_LOOSE) + int(VR_LOOSE_BYTES) <= int(SAVED_VEHICLE_BYTES),
              "the loose pieces follow the damage form inside the vehicle record");

class StateMan {
public:
  SavedState state;          // the current snapshot; zeroed as a global, never by the constructor
  uint8_t pendingRestore;
  uint8_t busy;
  float restoreTimer;        // session time of the first restore frame; -1 none
  int32_t cleared;
  int32_t current;           // index of the snapshot; always 0
  float restoreDelay;
  // The command-line words: the session time a snapshot is written at (-1 none), written once;
  // a fast-forward at the green.
  float saveAt;
  bool saveDone;
  char writeFailure[160] = {};  // why the last WriteState wrote nothing; empty after a write
  // "loadstate" asked for the saved session: a start that cannot resume it is no start at all.
  bool restoreAsked = false;
  bool fastForward;
  bool fastForwardDone;
  // The page the resumed session opens on when it does not go straight into the race ("POST
  // RACE MONITOR" and the like); null when the race view is entered.
  const char *resumePage;

  StateMan();

  GRes Setup();   // performs a pending save-state load
  void Update();  // per frame: the restore over two frames, then the command-line words
  // Per frame, right after race control: "fastforward" runs the session in the frame that
  // gives its green, before the cars move in it.
  void FastForwardAtGreen();

  // 0 read (and applied when asked), 1 version mismatch, 2 missing, short, longer than a save
  // state, not valid, damaged (its checksum does not match) or holding a car that cannot be
  // restored. Every refusal but a missing file is traced with its reason, kept in refusal.
  int ReadState(bool apply);
  // The same from bytes already in memory (the file's whole content).
  int ReadStateBytes(const void *bytes, size_t size, bool apply);
  // Why the last read refused its file ("" when it did not): for the line that ends a start
  // asked to resume it, and for the tool that shows save states.
  char refusal[300] = {};
  // The line that ends a start whose "loadstate" could not be resumed, with the refusal.
  char resumeFailure[400] = {};
  // The checksum a snapshot's image must carry (its checksum field taken as zero).
  static uint32_t ComputeChecksum(const SavedState &image);
  bool HasValidState() const;
  static const char *GetResultText(int result);

  // Fills the snapshot from the running session and writes it to the current file (through a
  // temporary, owner read and write only), with the setup and, in game mode 4, the career
  // beside it. 0 written; nonzero when nothing was written.
  int WriteState();
  int WriteStateTo(const char *path);
  void Capture(SavedState &out) const;

  // Accessors of the current snapshot for the resume page.
  float GetSavedTimeOfDay() const { return state.timeOfDay; }
  int GetSavedSessionKind() const { return state.sessionKind; }
  int GetSavedRaceSession() const { return state.settings.raceSession; }
  int GetSavedVehicleCount() const { return state.vehicleCount; }
  const char *GetSavedTrackFile() const { return state.settings.trackFile; }
  const char *GetSavedVehicleFile() const { return state.settings.vehicleFile; }
  const char *GetSavedGameDatabase() const { return state.settings.gameDatabase; }
  float GetSavedTimeDifference() const;
  int GetSavedPlayerRecordValue() const;

  // File naming: "Game" + tag + ".sve" in the profile's "Save" folder.
  static void GetFileName(char *out, size_t size);
  static bool GetFilePath(char *out, size_t size);
  static bool GetSidePath(char *out, size_t size, const char *suffix);  // "Gar.sve", "Chp.sve"
  static bool FileExists();
  void RestoreGarageSetup();

  void ApplySettings();
  void RestoreSlots();
  void Restore();

private:
  void RunCommandWords();
  void FastForward();
};

extern StateMan stateMan;  // defined in globals.cpp (build order of the globals)

// The regions of a snapshot as byte layouts of their own, packed from and unpacked into the
// components' save forms field by field. Unpackers refuse what no component could take.
struct StewardRegionValues;
void PackStewardRegion(uint8_t out[SAVED_STEWARD_BYTES]);
bool UnpackStewardRegion(const uint8_t in[SAVED_STEWARD_BYTES], bool apply);
void PackSafetyCarRegion(uint8_t out[SAVED_SAFETY_CAR_BYTES]);
bool UnpackSafetyCarRegion(const uint8_t in[SAVED_SAFETY_CAR_BYTES], bool apply);
void PackVehicleRecord(const Slot &car, uint8_t out[SAVED_VEHICLE_BYTES]);
// The loose pieces of the car in this slot (the registry's loose parts of its fourteen pieces).
void PackLoosePieces(int slot, uint8_t out[VR_LOOSE_BYTES]);
// Refuses a flag other than 0 or 1 or a value that is not finite; a block of zeros (a record
// written before pieces were saved) leaves the car's pieces as they are. Null car: check only.
bool UnpackLoosePieces(const uint8_t in[VR_LOOSE_BYTES], Slot *car);
bool UnpackVehicleRecord(const uint8_t in[SAVED_VEHICLE_BYTES], Slot *car);  // null: check only
void PackWeatherRegion(uint8_t out[SAVED_WEATHER_BYTES]);
bool UnpackWeatherRegion(const uint8_t in[SAVED_WEATHER_BYTES], bool apply);
struct HDVehicleState;
void PackHighDetailRegion(const HDVehicleState &model, uint8_t out[SAVED_HD_BYTES]);
bool UnpackHighDetailRegion(const uint8_t in[SAVED_HD_BYTES], HDVehicleState &model);
// A fixed text field read up to its size and ended there.
void ReadFixedText(const char *field, size_t fieldSize, char *out, size_t outSize);

// The command-line words of save states ("savestate=%f", "loadstate", "fastforward").
void ParseStateWords(const char *commandLine);

}  // namespace ktrn

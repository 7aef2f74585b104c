// The vehicle table of the game database: what can be driven, read once at start-up from the
// fixed list of ".car" files; and the start-up check of the shipped data files.
#pragma once
#include <cstdint>

#include "gamesetup/vehicleentry.h"

namespace ktrn {

enum { VEHICLE_TABLE_ROOM = 17 };
// Car numbers run from 0 to this.
enum { CAR_NUMBER_MAX = 999 };

// The data-file check: its fixed files and the checksum parameters it computes them with.
enum { DATA_CHECK_FILE_COUNT = 21 };
enum { DATA_CHECK_MODULUS_SEED = 90, DATA_CHECK_WEIGHT_SEED = 75 };

// One file of a table of expected checksums. A file without a known value never passes.
struct DataFileSum {
  const char *path;  // as the check names it (any case)
  uint32_t checksum;
  bool known;
};

// What the check compares with. The two programs point the check at the table their build
// compiles in; tests and zektool at their own.
struct DataFileTable {
  const DataFileSum *sums;
  int count;
};

// The programs' own table: compiled into ZEK and ZEKDedicated only, never into the library.
extern const DataFileTable shippedDataFiles;

class VehicleDatabase {
public:
  int count;         // entries in use
  int currentIndex;  // the current entry
  VehicleEntry entries[VEHICLE_TABLE_ROOM];
  const DataFileTable *dataFileTable;  // null: no file has a known value

  VehicleDatabase();

  // The path of the check's file i (0 .. DATA_CHECK_FILE_COUNT - 1), null outside.
  static const char *DataCheckPath(int index);
  // The check's checksum of its file i; false when the file cannot be read.
  static bool DataCheckSum(int index, uint32_t *checksum);
  // True when every file of the check has the checksum the table gives it. The first file that
  // is missing, has no value or differs is traced at level 1 ("Data file check failed: %s").
  bool VerifyDataFiles();

  // Fills the table from the fixed ".car" files in car-number order; the number of vehicles.
  int LoadAll();
  // Reads the ".car" file named by the entry's path into it. 0, or -1 when it cannot be opened
  // or its "Number" is no car number.
  int ReadVehicleFile(VehicleEntry &entry);
  // The value of a car number: decimal digits only, from 0 to CAR_NUMBER_MAX.
  static bool CarNumberValue(const char *text, int *value);
  // Why two cars may not race in one field: "their file", "their number" or "a driver" (either
  // driver of one is a driver of the other, any case); null when they may.
  static const char *Twins(const VehicleEntry &a, const VehicleEntry &b);

  VehicleEntry *GetEntry(int index);  // null outside the table
  VehicleEntry *GetCurrent();         // null when the current index is outside the table
  // Makes current the first entry whose path equals path (any case); nothing changes for a
  // null path or when none matches.
  void SelectByFile(const char *path);
  // SelectByFile, then the current entry: the one current before when none matched.
  VehicleEntry *FindByFile(const char *path);
  // Makes current the first entry whose file name begins with the text (any case); entry 0
  // when none does.
  void SelectByFileTitle(const char *text);
  // Finds a car's data file: the name (with the default extension when it has no ".") in the
  // folder, its parent, its grandparent, the vehicles folder and the shared folder. 0 and the
  // path, or -1 with a message.
  int FindDataFile(const char *name, const char *defaultExtension, const char *folder, DynString &result);
  void Clear();  // an empty table, entry 0 current
};

extern VehicleDatabase vehicleDatabase;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn

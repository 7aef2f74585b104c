// The checksums of the shipped data files as the start-up check compares them, written by
// "zektool checksums --source". A file without a value was missing when this was written,
// and the check fails on it.
#include "gamesetup/vehicledatabase.h"

namespace ktrn {

namespace {

const DataFileSum kSums[DATA_CHECK_FILE_COUNT] = {
    {"GameData\\Locations\\Nuerburgring\\GPNuerburgring.TRK", 0u, false},
    {"GameData\\Locations\\Nuerburgring\\SPNuerburgring.TRK", 0u, false},
    {"GameData\\Locations\\Nuerburgring\\GPNuerburgring.AIW", 0u, false},
    {"GameData\\Locations\\Nuerburgring\\SPNuerburgring.AIW", 0u, false},
    {"GameData\\Locations\\Nuerburgring\\GPNuerburgring.gdb", 0u, false},
    {"GameData\\Locations\\Nuerburgring\\SPNuerburgring.gdb", 0u, false},
    {"GameData\\Locations\\Nuerburgring\\GPNuerburgring.ZEK", 0u, false},
    {"UIData\\zek.mnu", 0u, false},
    {"GameData\\Teams\\ZEK\\ZEK Q9\\ZEK Cars\\07001_ZEK_Q9.car", 0u, false},
    {"GameData\\shared\\ZEK_Q9.HDC", 0u, false},
    {"GameData\\shared\\ZEK_Q9.ENG", 0u, false},
    {"GameData\\shared\\ZEK_Q9.GRB", 0u, false},
    {"GameData\\shared\\ZEK_Q9.DMG", 0u, false},
    {"GameData\\shared\\ZEK_Q9.SP", 0u, false},
    {"GameData\\shared\\ZEK_Q9.HED", 0u, false},
    {"GameData\\shared\\ZEK_Q9.CAS", 0u, false},
    {"GameData\\shared\\ZEK_Q9.AUD", 0u, false},
    {"GameData\\Teams\\ZEKTYRE.tyr", 0u, false},
    {"GameData\\Settings.DDB", 0u, false},
    {"GameData\\SIM_OFFICIAL.gdb", 0u, false},
    {"GameData\\Locations\\specialfx.tec", 0u, false},
};

}  // namespace

const DataFileTable shippedDataFiles = {kSums, DATA_CHECK_FILE_COUNT};

}  // namespace ktrn

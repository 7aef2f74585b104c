// The profile's schema: every setting with its key, default, range and help text, registered in
// the order of the profile file.
#include <cfloat>
#include <climits>
#include <cstdio>

#include "gamesetup/plrfile.h"

namespace ktrn {

// Registers the settings of a player profile one by one, each with its key, default, limits and
// help, and holds the tables that some of those keys come from. BuildSchema() drives it, and since
// registration order is file order, moving one of its calls moves a key. Settings kept once per
// game type go through the group functions, which join a mode tag to a shared base key. Axis,
// spring and control settings are produced by loops. The binding table also answers ControlKey(),
// so a control's registered key and its looked-up key come from the same row.
const char *const kModeTags[GAMETYPE_COUNT] = {"CURNT ", "PRACT ", "QUICK ", "FRACE ", "CHAMP ",
                                               "MULTI ", "RPLAY ", "TIMET ", "DSCHL "};

namespace {

// The dead-zone help names the controller and the axis; the second and third controller share
// the words "Controller 2".
const char *const kDeadZoneHelp[2][AXIS_COUNT] = {
    {"Controller 1 X", "Controller 1 Y", "Controller 1 Z", "Controller 1 RX", "Controller 1 RY", "Controller 1 RZ",
     "Controller 1 S0", "Controller 1 S1"},
    {"Controller 2 X", "Controller 2 Y", "Controller 2 Z", "Controller 2 RX", "Controller 2 RY", "Controller 2 RZ",
     "Controller 2 S0", "Controller 2 S1"}};

// The bindings in the order the file lists them, each with its place in the input manager's
// control order and its default key.
struct BindingRow {
  // Points at a string literal in every row, so ControlKey() can hand the pointer out without
  // copying it and it stays valid as long as the program runs.
  const char *key;
  // Index into PlayerFile::controls. Each value from 0 to 58 occurs exactly once in the table. A
  // repeated value would make two rows write the same setting, and ControlKey() would find just
  // the first of them.
  int control;
  // Becomes the y half of the setting's default point, while x is set to 0. Codes are not unique,
  // since 89 is the default of many rows, so a code cannot be used to find its row.
  int code;
};

// Row position decides where a binding stands in the file, and the control number decides where it
// is stored, so the two orders are independent. "Control - Reverse Gear" is the eighth row but
// fills controls[25]. Sorting the rows by control number would reorder the file. With fewer rows
// than CONTROL_COUNT the compiler would silently fill the rest with a null key and control 0, so
// the row count and the constant have to change together.
const BindingRow kBindings[CONTROL_COUNT] = {
    {"Control - Accelerate", 0, 30},
    {"Control - Brake", 1, 44},
    {"Control - Steer Left", 2, 51},
    {"Control - Steer Right", 3, 52},
    {"Control - Shift Up", 4, 56},
    {"Control - Shift Down", 5, 184},
    {"Control - Neutral", 6, 89},
    {"Control - Reverse Gear", 25, 89},
    {"Control - First Gear", 26, 89},
    {"Control - Second Gear", 27, 89},
    {"Control - Third Gear", 28, 89},
    {"Control - Fourth Gear", 29, 89},
    {"Control - Fifth Gear", 30, 89},
    {"Control - Sixth Gear", 31, 89},
    {"Control - Seventh Gear", 32, 89},
    {"Control - Clutch In", 7, 16},
    {"Control - Change View", 19, 89},
    {"Control - Menu Select", 8, 28},
    {"Control - Menu Up", 9, 200},
    {"Control - Menu Down", 10, 208},
    {"Control - Menu Inc", 11, 205},
    {"Control - Menu Dec", 12, 203},
    {"Control - Look Left", 20, 47},
    {"Control - Look Right", 21, 49},
    {"Control - Rear Look", 22, 48},
    {"Control - Instant Replay", 16, 19},
    {"Control - Pause", 17, 25},
    {"Control - Toggle Free Look", 23, 89},
    {"Control - Zero Free Look", 24, 89},
    {"Control - Display Vehicle Labels", 14, 15},
    {"Control - Reset Car", 15, 18},
    {"Control - Ignition", 33, 89},
    {"Control - Starter", 34, 89},
    {"Control - Horn", 35, 89},
    {"Control - Headlights", 13, 35},
    {"Control - Handbrake", 36, 89},
    {"Control - Look Up", 37, 89},
    {"Control - Look Down", 38, 89},
    {"Control - Look Roll Left", 39, 89},
    {"Control - Look Roll Right", 40, 89},
    {"Control - Adjust Seat Fore", 41, 89},
    {"Control - Adjust Seat Aft", 42, 89},
    {"Control - Adjust Seat Up", 43, 89},
    {"Control - Adjust Seat Down", 44, 89},
    {"Control - Time Acceleration", 18, 37},
    {"Control - Toggle Mirror", 45, 89},
    {"Control - Toggle HUD", 46, 89},
    {"Control - Toggle MoTeC", 47, 89},
    {"Control - Realtime Chat", 48, 46},
    {"Control - Quick Chat #1", 49, 89},
    {"Control - Quick Chat #2", 50, 89},
    {"Control - Quick Chat #3", 51, 89},
    {"Control - Quick Chat #4", 52, 89},
    {"Control - Quick Chat #5", 53, 89},
    {"Control - Quick Chat #6", 54, 89},
    {"Control - Quick Chat #7", 55, 89},
    {"Control - Quick Chat #8", 56, 89},
    {"Control - Quick Chat #9", 57, 89},
    {"Control - Quick Chat #10", 58, 89},
};

// Builds the key of one group member, so mode 5 with base "Race Laps" gives "MULTI Race Laps". The
// blank between the two parts is the sixth character of each tag, so a base must not begin with
// one. The mode indexes the tag table unchecked and has to lie in 0 to GAMETYPE_COUNT - 1.
void GroupKey(char *out, size_t size, int mode, const char *base) {
  // The copy has to come first because the callers pass an uninitialised buffer, and the append
  // needs existing text to continue from. The two calls take their limit differently: for a
  // 128-byte buffer the copy gets 127 and the append gets 128.
  SafeCopy(out, kModeTags[mode], size - 1);
  SafeAppend(out, size, base);
}

}  // namespace

// Registers one flag per game type, in the order of the tag table, all with the same default,
// limits and help. Taking the array by reference with its length in the type makes the compiler
// refuse an array of another size, so the loop cannot run past the group.
void PlayerFile::AddBoolGroup(BoolSetting (&g)[GAMETYPE_COUNT], const char *base, uint8_t def, uint8_t min,
                              uint8_t max, const char *help) {
  // One stack buffer serves all passes and is gone on return. A setting that needs its key later
  // must therefore hold its own copy of the text, not this pointer.
  char key[128];
  for (int m = 0; m < GAMETYPE_COUNT; m++) {
    GroupKey(key, sizeof key, m, base);
    AddBool(g[m], key, def, min, max, help);
  }
}

// Integer form of the group, with one default for all modes and the option to leave one mode out.
// A skipMode outside 0 to GAMETYPE_COUNT - 1 matches nothing, so the whole group is registered.
// This overload also takes the calls whose default is a literal 0: an int is an exact match, while
// the pointer overload would need a conversion.
void PlayerFile::AddIntGroup(IntSetting (&g)[GAMETYPE_COUNT], const char *base, int32_t def, int32_t min,
                             int32_t max, const char *help, int skipMode) {
  char key[128];
  for (int m = 0; m < GAMETYPE_COUNT; m++) {
    // The skipped member is left entirely untouched here: no key, no default, no limits. The
    // caller has to register it with AddIntGroupMember(), at the place in the sequence where its
    // key belongs.
    if (m == skipMode) continue;
    GroupKey(key, sizeof key, m, base);
    AddInt(g[m], key, def, min, max, help);
  }
}

// Counterpart of skipMode: registers a single member of a group on its own, with the key it would
// have had inside the loop. Default, limits and help are not taken from the group call, so the
// caller must repeat them, and a change to one call has to be made in the other.
void PlayerFile::AddIntGroupMember(IntSetting (&g)[GAMETYPE_COUNT], int mode, const char *base, int32_t def,
                                   int32_t min, int32_t max, const char *help) {
  char key[128];
  GroupKey(key, sizeof key, mode, base);
  AddInt(g[mode], key, def, min, max, help);
}

// Variant for groups whose default depends on the game type. The limits and help are still shared.
// The pointer carries no length, so the caller must supply GAMETYPE_COUNT entries in the order of
// the tag table; each one should also lie within min and max, as nothing is checked here.
void PlayerFile::AddIntGroup(IntSetting (&g)[GAMETYPE_COUNT], const char *base, const int *defs, int32_t min,
                             int32_t max, const char *help) {
  char key[128];
  for (int m = 0; m < GAMETYPE_COUNT; m++) {
    GroupKey(key, sizeof key, m, base);
    // The same index picks the member, its tag and its default, which is what ties the three
    // orders together. The entry is passed by value, so this function needs the defaults array
    // only during the call.
    AddInt(g[m], key, defs[m], min, max, help);
  }
}

// Float form of the group. The limits apply to each member alike, so "CURNT Race Length" and
// "CHAMP Race Length" both get a default of 0.03 within 0.01 to 1.0.
void PlayerFile::AddFloatGroup(FloatSetting (&g)[GAMETYPE_COUNT], const char *base, float def, float min,
                               float max, const char *help) {
  char key[128];
  for (int m = 0; m < GAMETYPE_COUNT; m++) {
    GroupKey(key, sizeof key, m, base);
    AddFloat(g[m], key, def, min, max, help);
  }
}

// String form of the group. Text has no limits to pass, and the help is fixed to an empty string,
// so a group that needs help text would need another parameter here.
void PlayerFile::AddStringGroup(StringSetting (&g)[GAMETYPE_COUNT], const char *base, const char *value) {
  char key[128];
  for (int m = 0; m < GAMETYPE_COUNT; m++) {
    GroupKey(key, sizeof key, m, base);
    AddStringSetting(g[m], key, value, "");
  }
}

// Registers three settings per axis, in the order dead zone, sensitivity, center, before going on
// to the next axis, and finishes one controller before starting the next. Splitting this into one
// loop per kind of setting would give the same keys in a different file order.
void PlayerFile::AddAxisSettings() {
  char key[64];
  for (int c = 0; c < CONTROLLER_COUNT; c++) {
    for (int a = 0; a < AXIS_COUNT; a++) {
      // The precision in %2.2d pads with zeros, so controller 0, axis 3 gives "Axis [00, 03] Dead
      // Zone". The indexes are zero-based, while the help text counts controllers from 1. The
      // longest key made here, the sensitivity one, has 25 characters and fits the 64-byte buffer
      // easily.
      snprintf(key, sizeof key, "Axis [%2.2d, %2.2d] Dead Zone", c, a);
      // The help table has two rows, so each controller after the first is mapped to row 1.
      // Indexing it with c directly would read past the table for the third controller.
      AddFloat(axisDeadZone[c][a], key, 0.0f, 0.0f, 1.0f, kDeadZoneHelp[c == 0 ? 0 : 1][a]);
      snprintf(key, sizeof key, "Axis [%2.2d, %2.2d] Sensitivity", c, a);
      AddFloat(axisSensitivity[c][a], key, 0.5f, 0.0f, 1.0f, "");
      snprintf(key, sizeof key, "Axis [%2.2d, %2.2d] Center", c, a);
      // Only axis 0 of a controller carries the explanation; its other axes get an empty help
      // text. The default of 0.5 is the middle of the 0 to 1 range.
      AddFloat(axisCenter[c][a], key, 0.5f, 0.0f, 1.0f,
               a == 0 ? "0.0=min, 0.5=center, 1.0=max (use to correct centering or split-axis issues)" : "");
    }
  }
}

// Registers the bindings in row order but stores each at the position its control number names.
// The row "Control - Headlights", for example, puts key and default into controls[13] with x 0 and
// y 35. A setting's position in the array therefore says nothing about its position in the file.
void PlayerFile::AddControlBindings() {
  for (const BindingRow &row : kBindings) {
    PointSetting &s = controls[row.control];
    s.SetKey(row.key);
    // These settings are filled in by hand instead of through one of the Add helpers, so the order
    // matters: both halves of the default must be in place before ResetToDefault() uses them, and
    // the setting is complete by the time it is registered.
    s.defX = 0;
    s.defY = row.code;
    s.ResetToDefault();
    Register(s);
  }
}

// Registers four values per controller and axis: saturation then coefficient for the positive
// side, followed by the same pair for the negative side. Each side has its own settings, so a
// spring can be made asymmetric. By default both sides are alike, with saturation 1.0 and
// coefficient 0.5.
void PlayerFile::AddSpringSettings() {
  char key[64];
  for (int j = 0; j < CONTROLLER_COUNT; j++) {
    for (int a = 0; a < AXIS_COUNT; a++) {
      // Zero-based indexes padded to two digits, as in "FFB Joy[00] Axis[01] Spring Saturation
      // Pos". The longest of the four keys has 43 characters plus the terminator, so there is room
      // in the buffer, but a much longer wording would be cut off by snprintf without any error.
      snprintf(key, sizeof key, "FFB Joy[%2.2d] Axis[%2.2d] Spring Saturation Pos", j, a);
      AddFloat(springSaturationPos[j][a], key, 1.0f, 0.0f, 1.0f, "DirectInput Saturation to use for spring");
      snprintf(key, sizeof key, "FFB Joy[%2.2d] Axis[%2.2d] Spring Coefficient Pos", j, a);
      AddFloat(springCoefficientPos[j][a], key, 0.5f, 0.0f, 1.0f, "DirectInput Coefficient to use for spring");
      snprintf(key, sizeof key, "FFB Joy[%2.2d] Axis[%2.2d] Spring Saturation Neg", j, a);
      AddFloat(springSaturationNeg[j][a], key, 1.0f, 0.0f, 1.0f, "DirectInput Saturation to use for spring");
      snprintf(key, sizeof key, "FFB Joy[%2.2d] Axis[%2.2d] Spring Coefficient Neg", j, a);
      AddFloat(springCoefficientNeg[j][a], key, 0.5f, 0.0f, 1.0f, "DirectInput Coefficient to use for spring");
    }
  }
}

// Reverse lookup from a control number to its file key, by a linear search through the binding
// table. Control 13 gives "Control - Headlights". It reads nothing but the constant table, so it
// gives the same answer before and after BuildSchema() has run.
const char *PlayerFile::ControlKey(int control) {
  for (const BindingRow &row : kBindings)
    if (row.control == control) return row.key;
  // Reached when no row has this control number, for example for a negative one. Callers have to
  // test for null before using the result as text.
  return nullptr;
}

// The order of the statements is the layout of the profile: a section first, then the settings
// that belong under it. Regrouping or sorting lines for readability changes the file. Arguments
// after the key are default, minimum, maximum and help, except for strings, which have no limits.
void PlayerFile::BuildSchema() {
  // A section is registered in the same sequence as the settings, so what follows belongs to it
  // until the next AddSection(). Each heading uses its own element of sections, from 0 to 11; a
  // new heading needs a further element and room for it in the array.
  AddSection(sections[0], "TRACK");
  AddStringSetting(trackFile, "Track File", "", "");
  AddStringSetting(trackDescription, "Track Description", "", "");
  AddStringSetting(aiDatabaseFile, "AI Database File", "", "");
  AddSection(sections[1], "DRIVER");
  AddStringSetting(profileVehicleFile, "Profile Vehicle File", "", "");
  AddStringSetting(vehicleFile, "Vehicle File", "", "");
  AddStringSetting(reservedVehicleFile, "Reserved Vehicle File", "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07001_ZEK_Q9.car", "");
  AddStringSetting(driverName, "Driver Name", "", "");
  AddStringSetting(nationality, "Nationality", "", "");
  // Minimum, maximum and default are equal here, which leaves exactly one legal value. The same
  // pattern is used for many other settings below, and the fixed value is not always 0: the next
  // line fixes its setting at 1.
  AddBool(startingDriver, "NA1", 0, 0, 0, "");
  AddBool(aiControlsDriver2, "NA2", 1, 1, 1, "");
  AddSection(sections[2], "CHAT");
  // The array counts from 0 and the key from 1, so quickChat[9] is "Quick Chat #10". These keys
  // hold the message text; the keys that trigger the messages are separate settings named "Control
  // - Quick Chat #1" and so on, from the binding table.
  AddStringSetting(quickChat[0], "Quick Chat #1", "Slowing to pit", "");
  AddStringSetting(quickChat[1], "Quick Chat #2", "Leaving pits", "");
  AddStringSetting(quickChat[2], "Quick Chat #3", "Go Left", "");
  AddStringSetting(quickChat[3], "Quick Chat #4", "Go Right", "");
  AddStringSetting(quickChat[4], "Quick Chat #5", "Thank you", "");
  AddStringSetting(quickChat[5], "Quick Chat #6", "Sorry", "");
  AddStringSetting(quickChat[6], "Quick Chat #7", "Be careful at the first corner", "");
  AddStringSetting(quickChat[7], "Quick Chat #8", "Good job", "");
  AddStringSetting(quickChat[8], "Quick Chat #9", "Good race", "");
  AddStringSetting(quickChat[9], "Quick Chat #10", "Damaged and off pace", "");
  AddSection(sections[3], "DRIVING AIDS");
  AddInt(throttleControl, "Throttle Control", 2, 0, 2, "");
  AddInt(antilockBrakes, "Antilock Brakes", 2, 0, 2, "");
  AddInt(invulnerability, "Invulnerability", 1, 0, 1, "");
  AddInt(stabilityControl, "Stability Control", 1, 0, 1, "");
  AddInt(steeringHelp, "NA3", 0, 0, 0, "");
  AddInt(unusedNA4, "NA4", 0, 0, 0, "");
  AddInt(brakeHelp, "NA5", 0, 0, 0, "");
  AddInt(spinRecovery, "NA6", 0, 0, 0, "");
  AddInt(autopit, "NA7", 0, 0, 0, "");
  AddInt(oppositeLock, "NA8", 0, 0, 0, "");
  AddInt(keepDrivingAfterFinish, "NA9", 0, 0, 0, "");
  AddBool(pitcrewPush, "Pitcrew Push", 1, 0, 1, "When out of fuel in pitlane, allows pitcrew to push car (use throttle and gear selection to direct)");
  AddBool(cornerMarkers, "Corner Markers", 0, 0, 1, "Show corner marker icons to indicate corner severity and suggested gear");
  AddBool(showPitExitSigns, "NA101", 0, 0, 0, "");
  AddBool(pitSpotMarker, "Pit Spot Marker", 1, 0, 1, "Show marker to indicate corner pit spot location");
  AddInt(autoClutch, "Auto Clutch", 1, 0, 1, "");
  AddInt(shiftMode, "Shift Mode", 0, 0, 4, "");
  AddFloat(manualShiftOverrideTime, "Manual Shift Override Time", 0.6f, 0.0f, 9999.0f, "How long after a manual shift until auto shifting resumes (if auto-shifting is enabled)");
  AddFloat(autoShiftOverrideTime, "Auto Shift Override Time", 0.55f, 0.0f, 9999.0f, "How long after an automatic shift before user is allowed to manually shift");
  AddInt(autoReverse, "Auto Reverse", 1, 0, 1, "");
  // The unit is metres per second whatever display units are chosen: the default of 25 equals 90
  // km/h, or about 56 mph.
  AddFloat(steerRatioSpeed, "Steer Ratio Speed", 25.0f, 0.0f, 9999.0f, "Speed at which low speed steering lock override ends (for pit navigation, units are meters/sec, 0.0 to disable");
  AddFloat(speedSensitiveSteering, "Speed Sensitive Steering", 0.1f, 0.0f, 1.0f, "");
  AddInt(halfRate, "Half Rate", 0, 0, 1, "0 = super-high physics rate, 1 = normal");
  AddBool(tireSampling, "Tire Sampling", 1, 0, 1, "0 = normal, 1 = extra HAT samples (*slightly* more accurate over sharp curbs, otherwise a waste of CPU)");
  AddInt(unusedNA10, "NA10", 0, 0, 0, "");
  AddInt(unusedNA11, "NA11", 0, 0, 0, "");
  AddInt(dataAcquisition, "NA12", 0, 0, 0, "");
  AddStringSetting(dataAnalysisProgram, "NA13", "abc", "");
  // Comes after dataAnalysisProgram has been registered with its default and before the next
  // setting is added. Keep it in this place: a value stored in that setting before its
  // registration could be overwritten by the default.
  DetectMoTeCProgram();
  AddStringSetting(currentSetupName, "NA14", "", "");
  // Stands between two registrations, so whatever it adds to the schema takes its place in the
  // file at this point.
  AddMoTeCLogFolder();
  // Shares the key "NA14" with currentSetupName, a string registered a few lines above under the
  // same section. A key, even together with its section, therefore does not identify one setting;
  // code that matches keys has to take position or type into account.
  AddInt(unusedNA14Number, "NA14", 0, 0, 0, "");
  // Unlike most of the neighbouring NA keys this one is not pinned to a single value: it may be 0
  // or 1 and defaults to 1.
  AddBool(unusedNA15, "NA15", 1, 0, 1, "");
  AddSection(sections[4], "Mechanical Failures");
  AddIntGroup(mechanicalFailures, "NA103", 0, 0, 0, "");
  AddSection(sections[5], "Race Conditions");
  AddBool(runPractice1, "Run Practice1", 1, 0, 1, "");
  AddBool(runQualify, "Run Qualify", 1, 0, 1, "");
  AddBool(runPractice2, "NA16", 0, 0, 0, "");
  AddBool(runQualify2, "NA17", 0, 0, 0, "");
  AddBool(runWarmup, "NA18", 0, 0, 0, "");
  // The maximum is the largest 32-bit signed integer, so in practice there is no upper limit. Zero
  // is in range on purpose, as it is the value that turns the display off.
  AddInt(raceTimer, "Race Timer", 0, 0, 2147483647, "Seconds between displaying time remaining in race (zero disables)");
  AddInt(raceStartHour, "Race Start Hour", 14, 0, 23, "");
  AddBool(useSystemTime, "Use System Time", 0, 0, 1, "Session start time for none-Cup races uses machine time");
  AddBool(aiFollowGrid, "AI Follow Grid", 1, 0, 1, "AI follows center of grid locations during recon/formation");
  // Both recon times are in seconds. The defaults give 300 + 150 = 450 seconds, or seven and a
  // half minutes, from pit opening to the formation lap, against 1800 seconds with the real-life
  // values, which are also the maximums.
  AddInt(reconPitOpen, "Recon Pit Open", 300, 30, 900, "Time that pits remain open for recon laps (real-life is 900 seconds)");
  AddInt(reconPitClosed, "Recon Pit Closed", 150, 30, 900, "Time that pits are closed before formation lap (real-life is 900 seconds)");
  AddBool(reconTimer, "Recon Timer", 1, 0, 1, "Whether timer is displayed at top of screen");
  AddInt(startMode, "Start Mode", 0, 0, 0, "");
  AddIntGroup(reconnaissance, "Reconnaissance", 0, 0, 0, "Reconnaissance laps");
  {
    // One entry per tag in kModeTags order. The single 0 is at index 5, so "MULTI Grid
    // Walkthrough" defaults to off and the other modes default to on. The braces limit the name to
    // this block, so the opponents table further down can use it again.
    static const int defaults[GAMETYPE_COUNT] = {1, 1, 1, 1, 1, 0, 1, 1, 1};
    AddIntGroup(gridWalkthrough, "Grid Walkthrough", defaults, 0, 1, "");
  }
  AddBoolGroup(fullCourseYellowRule, "NA19", 0, 0, 0, "");
  AddFloatGroup(safetyCarThreshold, "NA20", 0.0f, 0.0f, 0.0f, "");
  AddIntGroup(flagRules, "Flag Rules", 2, 0, 2, "Level of rule enforcement, 0=none, 1=black flags only, 2=all");
  AddIntGroup(weather, "Weather", 1, 1, 1, "", GAMETYPE_REPLAY);  // its RPLAY member follows "NA21"
  AddFloat(rainIntensity, "NA21", 0.0f, 0.0f, 0.0f, "");
  // Completes the weather group after the skip two lines up. The file thus has the other modes'
  // Weather keys, then "NA21", then this one. Default, limits and help repeat those of the group
  // call by hand and have to be kept equal to them.
  AddIntGroupMember(weather, GAMETYPE_REPLAY, "Weather", 1, 1, 1, "");
  AddBoolGroup(timeScaledWeather, "NA22", 1, 1, 1, "");
  AddFloat(timeScaleFactor, "Time Scale Factor", 2.0f, 1.0f, 600.0f, "1.0 = real time (min: 1.0, max: 600.0)");
  AddSection(sections[6], "Sound Options");
  AddInt(maximumEffects, "Maximum Effects", 16, 1, 64, "Maximum sound effects playing simultaneously");
  AddInt(music, "Music", 1, 0, 1, "Music Toggle");
  AddBool(menuMouseSounds, "Menu Mouse Sounds", 1, 0, 1, "Whether or not to play mouse control sounds in menus");
  AddBool(realtimeInMonitor, "Realtime In Monitor", 0, 0, 1, "Whether to play realtime sounds in monitor");
  AddBool(musicOnTrackArcade, "Music On Track (Arcade)", 1, 0, 1, "Whether to play music while driving in arcade mode");
  AddBool(musicOnTrackSim, "Music On Track (Sim)", 0, 0, 1, "Whether to play music while driving in sim mode");
  AddBool(alwaysExternalEngineSounds, "Always External Engine Sounds", 0, 0, 1, "Always use external engine sounds regardless of current view");
  AddFloat(soundFXVolume, "SoundFX Volume", 0.87f, 0.0f, 1.0f, "0.0-1.0");
  AddFloat(engineVolume, "Engine Volume", 0.9f, 0.0f, 1.0f, "0.0-1.0");
  AddFloat(radioCommsVolume, "Radio Comms Volume", 1.0f, 0.0f, 1.0f, "0.0-1.0");
  AddFloat(otherVolumeRatio, "Other Volume Ratio", 0.65f, 0.0f, 2.0f, "Additional volume multiplayer for other vehicles");
  // In spite of its key this is a loudness factor, as its section and help show, with a default of
  // 1.75 in a range of 0 to 16. The aids themselves are registered under DRIVING AIDS, where
  // throttleControl has a level from 0 to 2.
  AddFloat(tractionControl, "Traction Control", 1.75f, 0.0f, 16.0f, "Volume multiplier");
  AddFloat(playerVolumeRatio, "Player Volume Ratio", 1.0f, 0.0f, 2.0f, "Additional volume multiplayer for player's vehicle");
  AddFloat(musicVolume, "Music Volume", 0.9f, 0.0f, 1.0f, "0.0-1.0");
  AddFloat(pitVolume, "Pit Volume", 0.5f, 0.0f, 1.0f, "0.0-1.0, controls volume of pit sounds while you're at the monitor");
  AddInt(soundDetail, "Sound Detail", 0, 0, 3, "");
  // First of five sound sources that each have the same three parameters: range, shape and
  // ambient. Only this first set carries help, which holds for the sets below as well. All five
  // share the same limits, and only the defaults differ, as with the pit horn's shorter range of
  // 30.
  AddFloat(crowdRange, "Crowd Range", 75.0f, 2.5f, 5000.0f, "Volume range parameter");
  AddFloat(crowdShape, "Crowd Shape", 0.75f, 0.0f, 1.0f, "Shape of volume attenuation");
  AddFloat(crowdAmbient, "Crowd Ambient", 2.5f, 0.1f, 1024.0f, "Ambient range where volume is maximum");
  AddFloat(airhornRange, "Airhorn Range", 75.0f, 2.5f, 5000.0f, "");
  AddFloat(airhornShape, "Airhorn Shape", 0.75f, 0.0f, 1.0f, "");
  AddFloat(airhornAmbient, "Airhorn Ambient", 2.5f, 0.1f, 1024.0f, "");
  AddFloat(publicAddressRange, "Public Address Range", 50.0f, 2.5f, 5000.0f, "");
  AddFloat(publicAddressShape, "Public Address Shape", 0.75f, 0.0f, 1.0f, "");
  AddFloat(publicAddressAmbient, "Public Address Ambient", 2.5f, 0.1f, 1024.0f, "");
  AddFloat(pithornRange, "Pithorn Range", 30.0f, 2.5f, 5000.0f, "");
  AddFloat(pithornShape, "Pithorn Shape", 0.45f, 0.0f, 1.0f, "");
  AddFloat(pithornAmbient, "Pithorn Ambient", 1.5f, 0.1f, 1024.0f, "");
  AddFloat(helicopterRange, "Helicopter Range", 75.0f, 2.5f, 5000.0f, "");
  AddFloat(helicopterShape, "Helicopter Shape", 0.7f, 0.0f, 1.0f, "");
  AddFloat(helicopterAmbient, "Helicopter Ambient", 2.5f, 0.1f, 1024.0f, "");
  // Several of these small factors are powers of two. This one is 1/16384 rounded to six digits,
  // the skidding volume factor below is 1/8192, so twice as large, both FreqSpeed factors are
  // 1/512, and the road noise FreqMult is 1/256.
  AddFloat(vehicleScrubbingVolMult, "Vehicle Scrubbing VolMult", 6.10352e-05f, 0.0f, 1.0f, "");
  AddFloat(vehicleScrubbingFreqGrip, "Vehicle Scrubbing FreqGrip", -0.25f, -10.0f, 10.0f, "");
  AddFloat(vehicleScrubbingFreqSpeed, "Vehicle Scrubbing FreqSpeed", 0.001953125f, -10.0f, 10.0f, "");
  AddFloat(vehicleSkiddingVolMult, "Vehicle Skidding VolMult", 0.0001220703f, 0.0f, 1.0f, "");
  AddFloat(vehicleSkiddingFreqGrip, "Vehicle Skidding FreqGrip", -0.25f, -10.0f, 10.0f, "");
  AddFloat(vehicleSkiddingFreqSpeed, "Vehicle Skidding FreqSpeed", 0.001953125f, -10.0f, 10.0f, "");
  AddFloat(vehicleRoadnoiseVolSpeed, "Vehicle Roadnoise VolSpeed", 32.0f, 0.0f, 1000.0f, "");
  AddFloat(vehicleRoadnoiseVolMult, "Vehicle Roadnoise VolMult", 1.5e-05f, 0.0f, 1.0f, "");
  AddFloat(vehicleRoadnoiseFreqMin, "Vehicle Roadnoise FreqMin", 0.8f, 0.1f, 10.0f, "");
  AddFloat(vehicleRoadnoiseFreqMult, "Vehicle Roadnoise FreqMult", 0.00390625f, 0.0f, 1.0f, "");
  AddSection(sections[7], "Graphic Options");
  AddInt(broadcastOverlay, "Broadcast Overlay", 1, 0, 1, "");
  AddInt(rearview, "Rearview", 0, 0, 1, "");
  AddFloat(rearviewWidth, "Rearview Width", 70.0f, 0.25f, 179.0f, "");
  AddFloat(rearviewHeight, "Rearview Height", 15.0f, 0.25f, 179.0f, "");
  AddFloat(seatAdjustmentAft, "Seat Adjustment Aft", 0.0f, -0.5f, 0.5f, "");
  AddFloat(seatAdjustmentUp, "Seat Adjustment Up", 0.0f, -0.5f, 0.5f, "");
  AddBool(allowMouseSeatAdjustment, "Allow Mouse Seat Adjustment", 1, 0, 1, "Whether the mouse can be used to adjust cockpit seat position");
  // The value is a sum of two switches, 1 for position and 2 for field of view, so the default of
  // 3 turns both on and the maximum cannot go beyond that.
  AddInt(movingRearview, "Moving Rearview", 3, 0, 3, "Whether mirrors respond to head movement in cockpit (0=none, 1=position-only, 2=FOV-only, 3=both");
  AddFloat(rearviewFrontClip, "Rearview Front Clip", 1.0f, 0.0f, 10000.0f, "Front plane distance for mirror (0.0 = use default for scene)");
  AddFloat(rearviewBackClip, "Rearview Back Clip", 0.0f, 0.0f, 10000.0f, "Back plane distance for mirror (0.0 = use default for scene)");
  AddInt(rearviewParticles, "Rearview Particles", 1, 0, 1, "");
  // Three switches added together: 1 for rear wing and wheels, 2 for body and suspension, 4 for
  // cockpit. A value of 5 shows 1 + 4, and 7 shows everything. The cockpit mirror setting below
  // uses the same coding, and both start at 0.
  AddInt(selfInTVRearview, "Self In TV Rearview", 0, 0, 7, "0=none, 1=rear wing & wheels, 2=body & susp, 3=1+2, 4=cockpit, 5=1+4, 6=2+4, 7=all");
  AddInt(selfInCockpitRearview, "Self In Cockpit Rearview", 0, 0, 7, "0=none, 1=rear wing & wheels, 2=body & susp, 3=1+2, 4=cockpit, 5=1+4, 6=2+4, 7=all");
  AddBool(vehicleSparks, "Vehicle Sparks", 1, 0, 1, "Whether sparks occur from vehicle-to-vehicle collisions");
  AddFloat(backfireAnimSpeed, "Backfire Anim Speed", 60.0f, 1.0f, 128.0f, "");
  AddFloat(warningLightAnimSpeed, "Warning Light Anim Speed", 9.0f, 1.0f, 128.0f, "Safety car light animation");
  AddInt(movingSteeringWheel, "Moving Steering Wheel", 1, 0, 2, "");
  AddInt(hud, "HUD", 1, 0, 2, "0=none, 1=Full, 2=Minimal (when enabled)");
  AddInt(minimalHUD, "Minimal HUD", 1, 0, 1, "Whether minimal HUD is included when cycling through HUDs");
  AddInt(minimalHUDPosition, "Minimal HUD Position", 2, 0, 2, "0=left, 1=centre, 2=right");
  AddInt(automap, "Automap", 1, 0, 1, "");
  AddBool(allowMouseFOVAdjustment, "Allow Mouse FOV Adjustment", 1, 0, 1, "Whether the mouse+CTRL key+left button can be used to adjust FOV (left shift + left button resets FOV)");
  AddFloat(fovMultiplier, "FOV Multiplier", 1.0f, 0.5f, 1.5f, "");
  AddBool(letterboxMode, "Letterbox Mode", 0, 0, 1, "");
  AddBool(highDetailWheels, "High Detail Wheels", 0, 0, 1, "");
  AddBool(lensFlareInCockpitView, "Lens Flare in Cockpit View", 1, 0, 1, "");
  AddInt(playerDetail, "Player Detail", 0, 0, 3, "");
  AddInt(opponentDetail, "Opponent Detail", 0, 0, 3, "");
  AddFloat(garageDetail, "Garage Detail", 0.5f, 0.0f, 1.0f, "LOD multiplier when vehicle is in garage (0.0-1.0)");
  AddInt(shadows, "Shadows", 1, 0, 4, "");
  AddInt(headlightEffects, "Headlight Effects", 1, 0, 2, "");
  AddInt(pitcrewDetail, "Pitcrew Detail", 0, 0, 2, "");
  AddInt(specialFX, "Special FX", 1, 0, 4, "");
  AddFloat(lightningProbability, "Lightning Probability", 0.25f, 0.0f, 1.5f, "Probability of seeing lightning (0.0-1.5)");
  AddFloat(thunderProbability, "Thunder Probability", 0.25f, 0.0f, 1.5f, "Probability of hearing thunder (0.0-1.5)");
  AddFloat(cloudScroll, "Cloud Scroll", 0.0f, 0.0f, 0.01f, "Maximum cloud scrolling rate (0.000-0.010)");
  AddBool(cloudBlend, "Cloud Blend", 0, 0, 1, "Whether to roll the rainy cloud map in across sky (only works with overhead not cylinder skies)");
  AddFloat(skyboxPositioning, "Skybox Positioning", 1.0f, 0.0f, 1.0f, "Numbers less than 1.0 cause the skybox to get closer as you drive towards it");
  AddInt(reflectionEffects, "Reflection Effects", 1, 0, 3, "");
  AddFloat(vehicleFlowRadius, "Vehicle Flow Radius", 3.0f, 0.1f, FLT_MAX, "Vehicle sphere radius for smoke/flames/dust/spray");
  // The lower limit is written -FLT_MAX because FLT_MIN is the smallest positive normal float, not
  // the most negative one. With FLT_MIN as minimum, negative values would fall outside the range.
  // The pair -FLT_MAX to FLT_MAX, used for many settings below, means that any finite value is
  // accepted.
  AddFloat(vehicleFlowOffset, "Vehicle Flow Offset", 2.5f, -FLT_MAX, FLT_MAX, "Offset below vehicle where sphere center is located");
  AddFloat(sprayFlowOffset, "Spray Flow Offset", 2.5f, -FLT_MAX, FLT_MAX, "");
  AddBool(engineEmitterFlow, "Engine Emitter Flow", 1, 0, 1, "Whether engine smoke/flames flow over emitting vehicle");
  AddBool(tireEmitterFlow, "Tire Emitter Flow", 1, 0, 1, "Whether tire smoke/dust flow over emitting vehicle");
  AddBool(smokeFlow, "Smoke Flow", 1, 0, 1, "Whether all smoke/flames/dust flow over non-emitting vehicles");
  // A sum of two switches, where 1 covers the current vehicle and 2 the other vehicles. The
  // default of 1 covers the current one only, and 3 covers both. The two settings below follow the
  // same scheme.
  AddInt(raindropFlow, "Raindrop Flow", 1, 0, 3, "Add to enable: 1=flow over current 2=flow over other vehicles");
  AddInt(rainsprayFlow, "Rainspray Flow", 1, 0, 3, "Add to enable: 1=flow over current 2=flow over other vehicles");
  AddInt(sparkFlow, "Spark Flow", 1, 0, 3, "Add to enable: 1=flow over current 2=flow over other vehicles");
  AddFloat(glanceRate, "Glance Rate", 7.0f, 0.0f, FLT_MAX, "Rate to follow controller for glancing");
  // The value is in radians, so the default of 0.75 is about 43 degrees. The same default and unit
  // apply to the roll and glance angles below. The two angles driven by steering, lean-ahead and
  // look-to-apex, start at 0 and so have no effect by default.
  AddFloat(lookUpDownAngle, "Look Up/Down Angle", 0.75f, -FLT_MAX, FLT_MAX, "Angle to look up/down (pitch) w/ controller in radians (= degrees / 57)");
  AddFloat(leanaheadAngle, "Leanahead Angle", 0.0f, -FLT_MAX, FLT_MAX, "Angle to lean head (roll) w/ steering in radians (= degrees / 57)");
  AddFloat(lookRollAngle, "Look Roll Angle", 0.75f, -FLT_MAX, FLT_MAX, "Angle to lean head (roll) w/ controller in radians (= degrees / 57)");
  AddFloat(glanceAngle, "Glance Angle", 0.75f, -FLT_MAX, FLT_MAX, "Angle to look left/right (yaw) w/ controller in radians (= degrees / 57)");
  AddFloat(lookToApex, "Look-to-Apex", 0.0f, -FLT_MAX, FLT_MAX, "Angle to lookahead (yaw) w/ steering in radians (= degrees / 57)");
  AddFloat(headPhysics, "Head Physics", 0.75f, 0.0f, 256.0f, "Fraction of head physics movement applied to cockpit view (position AND rotation)");
  AddFloat(headRotation, "Head Rotation", 1.0f, 0.0f, 256.0f, "Additional head physics multiplier affecting rotation only");
  AddFloat(worldMovement, "World Movement", 0.5f, 0.0f, 2.0f, "Fraction of world movement seen through driving views");
  AddFloat(overlayHeight, "Overlay Height", 0.04f, 0.0f, 1.0f, "Distance from geometry to help sort drawing skids and grooves");
  AddFloat(dsRacelineHeight, "DS Raceline Height", 0.1f, 0.0f, 1.0f, "Distance from geometry to help sort DS raceline");
  AddFloat(smokeAIThreshold, "Smoke AI Threshold", 5.0f, 0.0f, 1000.0f, "Point at which smoke is generated for AI car wheels (0.0 - 1000.0, lower = more)");
  AddFloat(smokePlayerThresholdFW, "Smoke Player Threshold FW", 0.5f, 0.0f, 1.0f, "Point at which smoke is generated for player car front wheels (0.0 - 1.0, lower = more)");
  AddFloat(smokePlayerThresholdRW, "Smoke Player Threshold RW", 0.25f, 0.0f, 1.0f, "Point at which smoke is generated for player car rear wheels (0.0 - 1.0, lower = more)");
  AddFloat(shadowMapSize, "Shadow Map Size", 1.0f, 0.0f, 8.0f, "");
  AddFloat(shadowAmbientScale, "Shadow Ambient Scale", 0.5f, 0.0f, 1.0f, "");
  AddInt(overlayZBias, "Overlay Z Bias", 1, 0, 50, "Draw-sorting bias for skids and grooves (0 = none)");
  AddFloat(aiDiskGlowMultiplier, "AI Disk Glow Multiplier", 0.95f, 0.1f, 2.0f, "");
  AddInt(trackDetail, "Track Detail", 3, 0, 3, "");
  AddInt(trackDrawDistance, "Track Draw Distance", 1, 0, 3, "0 = near, 1 = normal, 2 = far, 3 = very far");
  AddFloat(reflectAlphaScale, "Reflect Alpha Scale", 0.75f, 0.01f, 1.0f, "");
  AddInt(groove, "Groove", 1, 0, 1, "");
  AddInt(environmentMap, "Environment Map", 0, 0, 1, "");
  AddInt(mipMapping, "MIP Mapping", 1, 0, 1, "");
  AddInt(compressedTextures, "Compressed Textures", 1, 0, 1, "");
  AddInt(specular, "Specular", 1, 0, 1, "");
  AddInt(maxVisibleVehicles, "Max Visible Vehicles", 16, 1, 16, "");
  AddInt(shadowsInTVCockpit, "Shadows In TV Cockpit", 0, 0, 1, "");
  AddInt(wheelsVisibleInCockpit, "Wheels Visible In Cockpit", 0, 0, 1, "");
  AddBool(steeringWheelVisibleInCockpit, "Steering Wheel Visible In Cockpit", 1, 0, 1, "");
  AddBool(armsVisibleInCockpit, "Arms Visible In Cockpit", 1, 0, 1, "");
  AddBool(driverAnimations, "Driver Animations", 1, 0, 1, "");
  AddBool(trackAnimations, "Track Animations", 0, 0, 1, "");
  AddBool(disableAllCharacterAnims, "Disable All Character Anims", 0, 0, 1, "");
  AddBool(windscreenDirtBuildup, "Windscreen dirt buildup", 1, 0, 1, "");
  AddBool(swayingTrees, "Swaying Trees", 0, 0, 1, "");
  AddBool(showMoTeCInCockpit, "Show MoTeC in Cockpit", 1, 0, 1, "");
  AddInt(inCarDash, "In Car Dash", 2, 0, 2, "");
  AddInt(dustDetail, "Dust Detail", 2, 0, 4, "");
  AddInt(smokeDetail, "Smoke Detail", 2, 0, 4, "");
  AddInt(skidDetail, "Skid Detail", 2, 0, 4, "");
  AddInt(particleDetail, "Particle Detail", 2, 0, 4, "");
  AddInt(startingView, "Starting View", 1, 0, 4, "");
  AddInt(skyboxDetail, "Skybox Detail", 2, 0, 2, "");
  AddStringSetting(playerLivery, "Player Livery", "", "Overrides default paint job for track");
  AddFloat(mipmapLODSpeed, "Mipmap LOD Speed", 100.0f, 1.0f, FLT_MAX, "Speed (MPH) at which maximum mipmap bias is used");
  AddFloat(mipmapLODBias, "Mipmap LOD Bias", 0.0f, -2.0f, 5.0f, "");
  AddFloat(lodMultiplierMultiplier, "LOD Multiplier Multiplier", 1.0f, 0.5f, 1.5f, "Multiplier applied to vehicle and track LODs (< 1.0 higher FPS)");
  AddBool(allowHUDInCockpit, "Allow HUD in cockpit", 0, 0, 1, "");
  AddBool(allowSwingmanInPitlane, "Allow Swingman in Pitlane", 1, 0, 1, "");
  AddInt(displayIcons, "Display Icons", 1, 0, 3, "Icons displayed if HUD is off: 0 = none, 1 = flags only, 2 = all");
  AddFloat(nightLightingLevel, "Night Lighting Level", 0.45f, 0.0f, 1.0f, "0.0 (night light level) to 1.0 (disabled): sunrise 4-6am, sunset 6-8pm");
  AddBool(alwaysRebuildHAT, "Always Rebuild HAT", 0, 0, 1, "Build HAT database everytime tracks are loaded (for development purposes)");
  AddInt(uiBackgroundAnimation, "UI Background Animation", 1, 0, 1, "");
  AddBool(trackFog, "Track Fog", 1, 0, 1, "Whether fog is present on sunny days");
  AddBool(liveryUltraRez, "Livery UltraRez", 0, 0, 1, "");
  AddBool(cockpitUltraRez, "Cockpit UltraRez", 0, 0, 1, "");
  AddBool(reducedTrackTextures, "Reduced Track Textures", 0, 0, 1, "");
  AddFloat(ghostMinAlphaDistance, "Ghost min alpha distance", 0.5f, 0.0f, 200.0f, "");
  AddFloat(ghostMaxAlphaDistance, "Ghost max alpha distance", 50.0f, 0.0f, 200.0f, "");
  AddFloat(ghostMinAlphaValue, "Ghost min alpha value", 0.0f, 0.0f, 1.0f, "");
  AddFloat(ghostMaxAlphaValue, "Ghost max alpha value", 1.0f, 0.0f, 1.0f, "");
  AddSection(sections[8], "Game Options");
  AddInt(championshipBasicRules, "Championship Basic Rules", 1, 0, 4, "");
  AddInt(basicRules, "Basic Rules", 0, 0, 2, "");
  AddInt(basicControls, "Basic Controls", 0, 0, 4, "");
  AddInt(basicDisplay, "Basic Display", 3, 0, 4, "");
  AddInt(basicAudio, "Basic Audio", 3, 0, 3, "");
  // Two switches added together. The default of 2 shows the split to the leader without the
  // leader's own split time; 3 would show both.
  AddInt(timesComparison, "Times Comparison", 2, 0, 3, "add the following: 1=show leader's split time, 2=show split to leader instead of self");
  AddInt(damageMultiplier, "Damage Multiplier", 100, 0, 200, "");
  AddBool(vertexDamage, "Vertex Damage", 1, 0, 1, "");
  AddBool(lowDamageFile, "Low Damage File", 0, 0, 1, "Whether <file>_low.dmg is used instead of <file>.dmg");
  AddInt(recordReplays, "Record Replays", 1, 0, 1, "whether to record replays or not");
  AddInt(recordHotlaps, "Record Hotlaps", 1, 0, 1, "whether to record hotlaps or not (must have replay recording on)");
  AddInt(instantReplayLength, "Instant Replay Length", 30, 10, 180, "");
  AddInt(replayFidelity, "Replay Fidelity", 3, 0, 4, "");
  AddBool(superPlayerReplay, "Super Player Replay", 0, 0, 1, "record player at higher frequency");
  AddBool(replaysDated, "Replays Dated", 0, 0, 1, "Replays have date in filename");
  AddInt(privateTestDay, "Private Test Day", 1, 0, 1, "");
  AddInt(raceSession, "Race Session", 0, 0, 6, "");
  AddInt(quickRaceStartPosition, "NA105", 16, 16, 16, "");
  AddInt(damageDynamics, "Damage Dynamics", 1, 0, 1, "");
  AddInt(difficulty, "Difficulty", 0, 0, 5, "");
  AddInt(aiDriverStrength, "AI Driver Strength", 100, 80, 120, "");
  // Three switches, 1, 2 and 4, added together, which is why the maximum is 7. A value of 5, for
  // example, adjusts power and fuel but leaves gearing alone.
  AddInt(aiPowerCalibration, "AI Power Calibration", 0, 0, 7, "Adjustments with AI strength (0=none, or add the following: 1=power, 2=gearing, 4=fuel)");
  AddFloat(aiAdditionalFuelMult, "AI Additional Fuel Mult", 1.0f, 0.1f, 2.0f, "Additional fuel multiplier for AIs because of their driving style");
  AddFloat(aiBrakePowerUsage, "AI Brake Power Usage", 0.98f, 0.1f, 2.0f, "Fraction of theoretical brake power that AI attempt to use");
  AddFloat(aiBrakeGripUsage, "AI Brake Grip Usage", 0.97f, 0.1f, 2.0f, "Fraction of theoretical brake grip that AI attempt to use");
  AddFloat(aiCornerGripUsage, "AI Corner Grip Usage", 0.93f, 0.1f, 2.0f, "Fraction of theoretical cornering grip that AI attempt to use");
  AddFloat(aiMaxLoad, "AI Max Load", 40000.0f, 0.1f, FLT_MAX, "Maximum total load to set up theoretical performance tables");
  // The minimum of 0.1, also used for the load above, keeps zero and negative values out of the
  // range, which would make no sense for a turn radius. There is no practical upper limit.
  AddFloat(aiMinRadius, "AI Min Radius", 20.0f, 0.1f, FLT_MAX, "Minimum radius turn to set up theoretical performance tables");
  AddInt(aiToAICollisionRate, "AI to AI Collision Rate", 20, 1, 40, "Detection rate per second (1-40) for AI-to-AI collisions");
  AddBool(circuit, "Circuit", 0, 0, 1, "");
  AddInt(playerCarEqual, "Player Car Equal", 1, 0, 1, "");
  AddInt(messageCenterDetail, "Message Center Detail", 3, 0, 3, "");
  AddInt(commentaryDetail, "Commentary Detail", 2, 0, 3, "");
  AddInt(playMovies, "Play Movies", 1, 0, 1, "");
  AddInt(lockedPitCam, "Locked Pit Cam", 0, 0, 1, "");
  AddBool(pitBoxGuidance, "NA102", 0, 0, 0, "");
  // A signed offset over the full int range: negative values are as legal as positive ones, and
  // the default of 0 leaves the scheduled stops where they are.
  AddInt(raceStintOffset, "Race Stint Offset", 0, INT_MIN, 2147483647, "Offset each scheduled pitstop in case you want to carry extra fuel");
  AddInt(support, "Support", 0, 0, 9999, "");
  AddInt(autocalibrateAIMode, "Autocalibrate AI Mode", 0, 0, 3, "");
  AddBool(vehicleSpecificAISetups, "Vehicle Specific AI Setups", 1, 0, 1, "If 1, search specific vehicle directory for \"<track>.<qual/race>.svm\" or \"<track>.svm\" or \"ai.svm\" before falling back on game.gdb defaults");
  AddBool(defaultPlayerSetup, "Default Player Setup", 1, 0, 1, "If 1, attempts to ensure player has default setup");
  AddFloat(aiRealism, "AI Realism", 1.0f, 0.0f, 2.0f, "");
  AddBool(displayDriverStats, "Display Driver Stats", 0, 0, 1, "");
  AddBool(displayTrackStats, "Display Track Stats", 0, 0, 1, "");
  AddBool(displayPitBoard, "Display Pit Board", 1, 0, 1, "");
  AddBool(arcadeMode, "Arcade Mode", 0, 0, 1, "");
  AddBool(enduranceEvent, "Endurance Event", 0, 0, 1, "");
  AddBool(virtualMirrors, "Virtual Mirrors", 0, 0, 1, "");
  AddInt(settingsType, "Settings Type", 1, 0, 8, "");
  AddInt(difficultyType, "Difficulty Type", 2, 2, 2, "");
  // Four separate database names follow, all with the same default. They are independent settings,
  // so a change of the default name has to be made in each of the four lines.
  AddStringSetting(gdb, "GDB", "SIM_OFFICIAL.gdb", "The current GDB file to load");
  AddStringSetting(champGDB, "ChampGDB", "SIM_OFFICIAL.gdb", "");
  AddStringSetting(nonChampGDB, "NonChampGDB", "SIM_OFFICIAL.gdb", "");
  AddStringSetting(gdb24H, "24HGDB", "SIM_OFFICIAL.gdb", "");
  AddUInt(gameClassFilterIndex, "Class Filter Index", 1u, 1u, 1u, "");
  AddUInt(nonChampIndex, "Non Champ Index", 1u, 1u, 1u, "");
  AddUInt(enduranceClassFilterIndex, "NA23", 1u, 1u, 1u, "");
  AddStringSetting(unusedNA24, "NA24", "def", "");
  // The two unit settings count in opposite directions: here 0 is metric, while in speedUnits
  // below 1 is the metric choice. The defaults of 0 and 1 thus agree on metric, and copying one
  // value into the other would mix the systems.
  AddInt(measurementUnits, "Measurement Units", 0, 0, 1, "Units for everything EXCEPT speed (0 = metric, 1 = english/imperial)");
  AddBool(speedUnits, "Speed Units", 1, 0, 1, "0 = MPH, 1 = KPH");
  AddBool(horizontalTireTemps, "Horizontal Tire Temps", 1, 0, 1, "In garage options");
  AddBool(damperUnits, "Damper Units", 0, 0, 1, "Show damper settings as (0)clicks or (1)actual force units");
  AddBool(presetTyres, "Preset Tyres", 1, 0, 1, "");
  AddBool(raceDistanceInLaps, "Race Distance in Laps", 1, 0, 1, "");
  AddIntGroup(qualifyLaps, "Qualify Laps", 12, 1, 24, "");
  AddIntGroup(raceLaps, "Race Laps", 3, 1, 30, "");
  // Default and maximum are both 32767, so a player can shorten the race time but not extend it
  // past the default.
  AddIntGroup(raceTime, "Race Time", 32767, 0, 32767, "");
  AddFloatGroup(raceLength, "Race Length", 0.03f, 0.01f, 1.0f, "");
  AddFloat(enduranceRaceLength, "NA25", 1.0f, 1.0f, 1.0f, "");
  AddIntGroup(speedCompensation, "Speed Compensation", 0, 0, 1, "");
  {
    // Indexed by tag order like the grid walkthrough table: entries 2, 3 and 4 give "QUICK",
    // "FRACE" and "CHAMP" 11 opponents by default, while the other modes start with none. All
    // entries lie within the limits of 0 to 15.
    static const int defaults[GAMETYPE_COUNT] = {0, 0, 11, 11, 11, 0, 0, 0, 0};
    AddIntGroup(opponents, "Opponents", defaults, 0, 15, "");
  }
  // The upper limit of a billion seconds is more than 31 years, so the maximum amounts to never
  // removing the vehicle. The next three durations use the same limit. Among their defaults, parts
  // go after 10 seconds, before the 15 seconds for debris in general.
  AddFloat(vehicleRemoval, "Vehicle Removal", 20.0f, 0.0f, 1000000000.0f, "Seconds until stationary vehicle is removed from track (sug: 30)");
  AddFloat(debrisRemoval, "Debris Removal", 15.0f, 0.0f, 1000000000.0f, "Seconds until stationary debris is removed from track (sug: 30)");
  AddFloat(partsDuration, "Parts Duration", 10.0f, 0.0f, 1000000000.0f, "Seconds after parts break off before disappearing ... by default, happens before normal debris removal (sug: 10000)");
  AddFloat(postsDuration, "Posts Duration", 5.0f, 0.0f, 1000000000.0f, "Seconds after track posts break off before disappearing");
  AddBool(crashRecovery, "Crash Recovery", 1, 0, 1, "Artificially keep cars on track or flip cars upright");
  AddBool(fines, "Fines", 0, 0, 1, "Get fines instead of penalties");
  AddBool(showSpecialClasses, "Show Special Classes", 0, 0, 1, "Whether special classes are shown as well as ALL/GT/NGT");
  AddBool(showSingleMakeClasses, "Show Single Make Classes", 0, 0, 1, "Whether single make classes are shown as well as ALL/GT/NGT");
  AddBool(extraStats, "Extra Stats", 0, 0, 1, "Saves separate verbose stats for any session (instead of simple stats for most recent race only)");
  AddBool(writeSharedMemory, "Write Shared Memory", 0, 0, 1, "Write game data to shared memory area");
  AddInt(vehiclesPerPit, "Vehicles Per Pit", 2, 1, 3, "Default used for assigning garage & pit (range: 1-3), may be overridden with GDB entry on a per-pit basis");
  AddBool(highProcessPriority, "High Process Priority", 0, 0, 1, "Improves FPS on some systems, but may conflict with some background applications");
  AddIntGroup(fuelConsumptionMultiplier, "Fuel Consumption Multiplier", 1, 0, 7, "");
  // Writes the value alone, after the group call has registered this member with a default of 1
  // like the rest. Its starting value and its default therefore differ, and restoring defaults is
  // not the same as starting afresh. The line must stay below the group call so that registration
  // cannot replace the 0.
  fuelConsumptionMultiplier[GAMETYPE_TIMETRIAL].value = 0;  // the time trial starts without fuel use
  AddIntGroup(tireWearMultiplier, "TWMNA", 0, 0, 0, "");
  AddStringGroup(allowedVehicles, "Allowed Vehicles", "");
  // The range starts at -1 because that value is reserved for switching the sleep off, whereas 0
  // is an ordinary duration. At the default of 25 ms an inactive game runs its message loop at
  // most about 40 times a second.
  AddInt(inactiveSleepTime, "Inactive Sleep Time", 25, -1, 250, "number of milliseconds to sleep each message loop if the game is not the active application (-1 to disable, 250 max).  will give more CPU to other apps when minimized, etc.");
  AddBool(simpleDebrisCollisions, "Simple Debris Collisions", 1, 0, 1, "simplified collisions use less CPU but dont interact with walls");
  AddBool(timeTrialRollingStart, "TimeTrial Rolling Start", 1, 0, 1, "");
  AddBool(timeTrialVisibleRaceline, "TimeTrial Visible Raceline", 0, 0, 1, "");
  AddBool(bestLapAlwaysGhost, "NA 997", 0, 0, 0, "");
  AddSection(sections[9], "Multiplayer Options");
  AddBool(collisionsEnabled, "Collisions Enabled", 1, 0, 1, "collisions enabled in multi-player racing");
  AddInt(netConnectionType, "Net Connection Type", 2, 0, 4, "0 - 28K, 1 - 56k, 2 - ISDN, 3 - cable/dsl, 4 - LAN");
  AddBool(showAllLobbyPlayers, "Show All Lobby Players", 0, 0, 1, "shows all drivers present in the multi-player lobby");
  AddInt(multiplayerEnumType, "Multiplayer Enum Type", 0, 0, 1, "0 = LAN, 1 = Internet");
  AddInt(netDataRate, "Net Data Rate", 12, 6, 32, "client setting");
  AddInt(netDataRateMax, "Net Data Rate Max", 12, 6, 32, "defined by the host of a particular session");
  AddInt(netFlushThreshold, "Net Flush Threshold", 472, 0, 1024, "threshold for auto-accumulation flush while building data chunks (default is standard MTU of 536, minus 64 bytes room for layer headers: 472)");
  AddInt(netLazyFlush, "Net Lazy Flush", 0, 0, 1, "an explicit flush will not be called after the server re-transmits incoming data, providing less bandwidth consumption by reducing header sizes, but will increase latency");
  AddFloat(netJoinTimeout, "Net Join Timeout", 150.0f, 10.0f, 1200.0f, "How long to wait (without a response) before a game join will be considered a failure");
  AddInt(multiAllowedAids, "Multi Allowed Aids", -1, INT_MIN, 2147483647, "");
  // Four switches added together, so 15 enforces all of them. The default of 8 enforces the
  // collision threshold alone and leaves auto-lift, auto-blip and half-rate to the clients.
  AddInt(forcePhysics, "Force Physics", 8, 0, 15, "add the following to enforce server settings: 1=auto-lift, 2=auto-blip, 4=half-rate, 8=collision thresh (for example, auto-lift + half-rate = 1 + 4 = 5)");
  AddBool(announceHost, "Announce Host", 0, 0, 1, "whether servers will attempt to register with the matchmaking service");
  AddBool(gamelistAutoRefreshLAN, "Gamelist AutoRefresh (LAN)", 1, 0, 1, "if true, the gamelist will auto refresh on page activation if LAN refresh type is selected");
  AddInt(maxMPPlayers, "Max MP Players", 16, 2, 17, "");
  AddShort(lobbyLoginTimeout, "Lobby Login Timeout", 20, 5, 120, "Time allowed (in seconds) before Login to the internet lobby will timeout");
  // Port numbers run up to 65535, so the setting's type has to hold that range: read as a signed
  // 16-bit number, the default 34297 would turn into -31239. The host port below has the same
  // default and limits.
  AddShort(clientPortStart, "Client Port Start", 34297, 1025, 65535, "Start port at which client looks for host games, range is 1025 - 65535");
  AddInt(delayJoinLoading, "Delay Join Loading", 1, 0, 2, "0-always load.  1-load on return to Monitor  2-load when offroad or stopped");
  AddInt(serverInstalledCarsOnly, "Server Installed Cars Only", 1, 0, 1, "Hosting only - Allow only server installed vehicles to join server");
  AddFloat(delayJoinSpeedThreshold, "Delay Join Speed Threshold", 10.0f, 0.0f, 100.0f, "offroad speed threshold (ms) to override Delay Join Loading");
  AddShort(hostPortStart, "Host Port Start", 34297, 1025, 65535, "Start port at which host games begin, range is 1025 - 65535");
  AddInt(gameListSortMethod, "Game List Sort Method", 1, 0, 3, "0=Sort by name, 1=Sort by ping, 2=Sort by circuit, 3=Sort by players");
  AddBool(allowChatInCar, "Allow Chat In Car", 1, 0, 1, "whether to allow incoming chats to appear while in car");
  AddBool(closedMPQualifySessions, "Closed MP Qualify Sessions", 0, 0, 1, "if true, the session will be closed during qualify, so as to not disturb the participants");
  AddBool(delaySkinning, "Delay Skinning", 1, 0, 1, "if true, delay material reloading when clients join in order to reduce the pause");
  AddBool(throttling, "Throttling", 1, 0, 1, "enable throttling code");
  AddBool(forceCockpitView, "Force Cockpit View", 0, 0, 1, "Force cockpit view in multiplayer");
  AddBool(timescaleDedSessions, "Timescale Ded Sessions", 1, 0, 1, "Dedicated server sessions get timescaled with race length");
  AddBool(skipFormationLap, "Skip Formation Lap", 1, 0, 1, "");
  AddBool(fullCourseYellow, "Full Course Yellow", 0, 0, 1, "Server enabled full course yellow flags");
  AddBool(allowAIControl, "Allow AI Control", 1, 0, 1, "Allow AI control in multiplayer");
  AddFloat(collisionThreshold, "Collision Threshold", 0.3f, 0.0f, 65.0f, "Maximum latency allowed (seconds) for a client before collisions are switched off locally");
  // The defaults respect the rule in the help text, 0.5 being above the collision threshold of
  // 0.3. The limits of the two settings are identical, so the schema itself does not enforce the
  // relation between them.
  AddFloat(acceptableLatency, "Acceptable Latency", 0.5f, 0.0f, 65.0f, "Maximum latency before we adjust clients to favor smoothness over accuracy (this will be forced to be more than or equal to collision threshold)");
  AddInt(dedicatedTargetRate, "Dedicated Target Rate", 512, 32, 1024, "Target rate for dedicated server");
  AddBool(uniqueVehicleCheck, "Unique Vehicle Check", 0, 0, 1, "server setting, will check client vehicles to deny duplicates of the same vehicle");
  // The default of -1 lies below the positive values that cause an override, so the rate that goes
  // with netConnectionType applies until a player sets something else.
  AddInt(throttleUpstreamOverride, "Throttle Upstream Override", -1, -1, 100000000, "kbits per second (i.e. a 256 kbps connection = 256. If set to a positive value, will override the default upstream data rate associated with the selected connection type");
  AddInt(serverSessionEndTimeout, "Server Session End Timeout", 300, 0, 1000000, "Session is advanced automatically after N seconds after completion");
  AddFloat(verrowThreshold, "Verrow Threshold", 0.1f, 0.0f, 1.0f, "If latency is below this threshold, the spring is disabled");
  AddFloat(verrowMinConstant, "Verrow Min Constant", 25.0f, 0.01f, 1000.0f, "Verrow(TM) constant at collision threshold");
  AddFloat(verrowMaxConstant, "Verrow Max Constant", 120.0f, 0.01f, 1000.0f, "Verrow(TM) constant at spring enact latency (should be higher than constant min...)");
  AddFloat(dampingMultiplier, "Damping Multiplier", 1.0f, 0.01f, 1000.0f, "1.0 = critical damping, higher values are overdamped, lower values are underdamped and not recommended");
  AddFloat(pathPrediction, "Path Prediction", 0.95f, 0.0f, 1.0f, "Influence of the AI path on remote vehicle prediction (0.0-1.0)");
  // The default equals the minimum, so this setting can only be raised. The yaw and rotation
  // setting below has the same limits but starts at 2.0.
  AddFloat(pitchRollExtrapolation, "Pitch + Roll Extrapolation", 0.01f, 0.01f, 5.0f, "");
  AddFloat(yawRotateExtrapolation, "Yaw + Rotate Extrapolation", 2.0f, 0.01f, 5.0f, "");
  // Has the same key as gameClassFilterIndex under Game Options, but is a signed setting with a
  // real range, while the other is unsigned and fixed at 1. Only the section tells the two keys
  // apart.
  AddInt(mpClassFilterIndex, "Class Filter Index", 3, 0, 50, "");
  // Default and maximum are the largest 32-bit unsigned number, with all bits set. It does not fit
  // a signed 32-bit setting, which is why AddUInt() is used. Zero lies outside the range.
  AddUInt(carFilterIndex, "Car Filter Index", 4294967295u, 1u, 4294967295u, "");
  AddStringSetting(previousGameDatabase, "Previous Game Database", "", "Used to restore the game database used prior to joining a multiplayer game");
  AddStringSetting(previousVehicleFile, "Previous Vehicle File", "", "Used to restore the vehicle used prior to joining a multiplayer game");
  AddInt(concurrentServerUpdates, "Concurrent Server Updates", 10, 1, 50, "defaults to 10 which should be good for everyone, broadband users could up this to 20-30 for faster server lists if desired.  Setting too high will cause incorrect pings to servers.");
  AddInt(reportMismatches, "Report Mismatches", 2, 0, 2, "server to act on mismatches by: 0=No checking, 1=Warning messages, 2=Auto-Boot mismatches");
  AddStringSetting(hostIPAddress, "Host IP Address", "", "Last host IP address used");
  AddStringSetting(onlineServer, "Online Server", "SIM_SERVER.txt", "Which lobby server to connect to.");
  AddStringSetting(onlineUserName, "Online UserName", "", "Last Online Username used");
  AddStringSetting(onlinePassword, "Online Password", "", "Last Online Password used");
  AddSection(sections[10], "Options");
  AddInt(keyRepeatRate, "Key Repeat Rate", 1, 0, 3, "");
  AddSection(sections[11], "Controls");
  AddFloat(keyboardSteering, "Keyboard Steering", 0.2f, 0.0f, 1.0f, "");
  AddFloat(keyboardThrottle, "Keyboard Throttle", 0.5f, 0.0f, 1.0f, "");
  AddFloat(keyboardBrake, "Keyboard Brake", 0.5f, 0.0f, 1.0f, "");
  AddFloat(keyboardClutch, "Keyboard Clutch", 0.2f, 0.0f, 1.0f, "");
  AddInt(steeringLock, "Steering Lock", 20, 5, 37, "");
  AddInt(forceFeedback, "Force Feedback", 0, 0, 1, "");
  AddBool(mouseSteering, "Mouse Steering", 0, 0, 1, "Use mouse left/right movement to steer");
  AddBool(mouseThrottle, "Mouse Throttle", 0, 0, 1, "Use left mouse button to control throttle");
  AddBool(mouseBrakes, "Mouse Brakes", 0, 0, 1, "Use right mouse button to control brakes");
  AddBool(mouseGears, "Mouse Gears", 0, 0, 1, "Use mouse wheel to control gears");
  AddBool(mimicSteering, "Mimic Steering", 0, 0, 1, "Mimic AI or pitlane assistance with force feedback");
  AddBool(gearSelectButtonHold, "Gear Select Button Hold", 0, 0, 1, "Enable this option if using a gear select device that holds down a joystick button while in a gear and releases all buttons in neutral (such as the Act-Labs USB Shifter)");
  AddBool(alternateRearlookActivation, "Alternate Rearlook Activation", 1, 0, 1, "if left look and right look are both pressed, rearlook becomes activated");
  // An exponent acts on a fraction of full movement: with 2.0 an input of 0.5 becomes 0.25, so the
  // view moves less near the center, and with 0.5 an input of 0.25 becomes 0.5. The default of 1.0
  // leaves the input unchanged. The yaw and roll settings below work alike.
  AddFloat(hmdPitchExponent, "HMD Pitch Exponent", 1.0f, -FLT_MAX, FLT_MAX, "Exponent to apply to pitch tracking.  > 1.0 makes tracking near-center slower, > 0 & < 1.0 makes tracking near-center faster.");
  AddFloat(hmdYawExponent, "HMD Yaw Exponent", 1.0f, -FLT_MAX, FLT_MAX, "Exponent to apply to yaw tracking.  > 1.0 makes tracking near-center slower, > 0 & < 1.0 makes tracking near-center faster.");
  AddFloat(hmdRollExponent, "HMD Roll Exponent", 1.0f, -FLT_MAX, FLT_MAX, "Exponent to apply to roll tracking.  > 1.0 makes tracking near-center slower, > 0 & < 1.0 makes tracking near-center faster.");
  // Fixed at the number of rows in kBindings. Adding or removing a binding means changing all
  // three numbers here too, along with CONTROL_COUNT.
  AddInt(optionsNumControls, "Options Num Controls", 59, 59, 59, "Number of configurable controls displayed in options");
  AddFloat(freelookMousePitchSpeed, "Freelook Mouse Pitch Speed", 0.001f, -FLT_MAX, FLT_MAX, "Freelook pitch speed when using mouse.");
  AddFloat(freelookMouseYawSpeed, "Freelook Mouse Yaw Speed", 0.001f, -FLT_MAX, FLT_MAX, "Freelook yaw speed when using mouse.");
  AddFloat(freelookKeyboardPitchSpeed, "Freelook Keyboard Pitch Speed", 1.5f, -FLT_MAX, FLT_MAX, "Freelook pitch speed when using keyboard.");
  AddFloat(freelookKeyboardPitchAccel, "Freelook Keyboard Pitch Accel", 4.0f, -FLT_MAX, FLT_MAX, "Freelook pitch acceleration when using keyboard.");
  AddFloat(freelookKeyboardPitchDecel, "Freelook Keyboard Pitch Decel", 4.0f, -FLT_MAX, FLT_MAX, "Freelook pitch deceleration when using keyboard.");
  AddFloat(freelookKeyboardYawSpeed, "Freelook Keyboard Yaw Speed", 1.5f, -FLT_MAX, FLT_MAX, "Freelook yaw speed when using keyboard.");
  AddFloat(freelookKeyboardYawAccel, "Freelook Keyboard Yaw Accel", 4.0f, -FLT_MAX, FLT_MAX, "Freelook Yaw acceleration when using keyboard.");
  AddFloat(freelookKeyboardYawDecel, "Freelook Keyboard Yaw Decel", 4.0f, -FLT_MAX, FLT_MAX, "Freelook Yaw deceleration when using keyboard.");
  AddFloat(freelookUpLimit, "Freelook Up Limit", 0.1f, 0.0f, 0.25f, "Freelook Up Limit, between 0 and 0.25.");
  // Stored as a negative number, so the limits run from -0.25 up to 0. The limit furthest down is
  // therefore the minimum, and passing the two in the order the help names them would give an
  // empty range.
  AddFloat(freelookDownLimit, "Freelook Down Limit", -0.15f, -0.25f, 0.0f, "Freelook Down Limit, between 0 and -0.25.");
  // This call and the next each insert a whole block of generated keys at this point, between the
  // freelook and force feedback settings. Their position here is part of the file order just like
  // that of the single settings.
  AddAxisSettings();
  AddControlBindings();
  AddInt(ffbDeviceType, "FFB Device Type", 0, 0, 9, "Type of FFB controller: 0=none 1=wheel, 2=stick/custom, 3=rumble pad.");
  AddInt(ffbEffectsLevel, "FFB Effects Level", 0, 0, 5, "Number of FFB effects to use: 0=No Effects, 1=Low, 2=Medium, 3=High, 4=Full, 5=Custom.");
  AddFloat(ffbGain, "FFB Gain", 1.0f, 0.0f, 1.0f, "Strength of Force Feedback effects.  Range 0.0 to 1.0.");
  AddInt(ffbThrottleFXOnSteerAxis, "FFB Throttle FX on steer axis", 0, 0, 1, "0 = Throttle effects on throttle axis, 1 = throttle effects on steering axis.");
  AddInt(ffbBrakeFXOnSteerAxis, "FFB Brake FX on steer axis", 0, 0, 1, "0 = Brake effects on brake axis, 1 = brake effects on steering axis.");
  AddFloat(ffbSteerVibeFreqMult, "FFB steer vibe freq mult", 0.0f, 0.0f, 100000000.0f, "Controls frequency of steering vibration. Recommended: 0.5 to 1.0, 0.0 disables steering vibration.");
  // Together with the slope below this describes a straight line: magnitude is this value plus
  // slope times frequency. With the default slope of 0 the line is flat at 0.12. The vibration is
  // nevertheless off by default, because the frequency multiplier above is 0.
  AddFloat(ffbSteerVibeZeroMagnitude, "FFB steer vibe zero magnitude", 0.12f, -100000000.0f, 100000000.0f, "Magnitude of steering vibration at 0mph (reference point).");
  AddFloat(ffbSteerVibeSlope, "FFB steer vibe slope", 0.0f, -100000000.0f, 100000000.0f, "Slope of line defining magnitude as a function of frequency (used with FFB steer vibe zero magnitude).");
  AddInt(ffbSteerVibeWaveType, "FFB steer vibe wave type", 0, 0, 4, "Type of wave to use for vibe: 0=Sine, 1=Square, 2=Triangle, 3=Sawtooth up, 4=Sawtooth down.");
  // If the old force keeps the remaining weight, the default of 0.5 makes a sudden step from 0 to
  // 1 arrive as 0.5, 0.75, 0.875 and so on. The minimum is 0.01 instead of 0, because with no
  // weight on new values the force would never change.
  AddFloat(ffbSteerForceAverageWeight, "FFB steer force average weight", 0.5f, 0.01f, 1.0f, "How much weight is given to new steering force calculations each frame (0.01 - 1.0). Lower values will smooth out the steering force, but will also add latency.");
  AddFloat(ffbSteerForceExponent, "FFB steer force exponent", 1.0f, 0.0f, 100000000.0f, "Steering force output \"sensitivity\".  Range 0.0 to infinity.  0.0 to 1.0 = higher sensitivity, greater than 1.0 = lower sensitivity.");
  // The sign carries meaning here: a negative value reverses the pull of the wheel. The lower
  // limit therefore has to stay negative, and code that uses the setting must not assume a
  // positive number.
  AddFloat(ffbSteerForceInputMax, "FFB steer force input max", 11500.0f, -100000000.0f, 100000000.0f, "Recommended: 11500 (-11500 if controller pulls in the wrong direction).");
  AddFloat(ffbSteerForceOutputMax, "FFB steer force output max", 1.0f, -100000000.0f, 100000000.0f, "Maximum force output of steering force, recommendation 0.8 to 2.0");
  AddFloat(ffbSteerForceGripWeight, "FFB steer force grip weight", 0.8f, 0.0f, 1.0f, "Range 0.0 to 1.0, recommended: 0.4 to 0.9.  How much weight is given to tire grip when calculating steering force.");
  AddFloat(ffbSteerForceGripFactor, "FFB steer force grip factor", 0.6f, 0.0f, 1.0f, "Range 0.0 to 1.0, recommended: 0.2 to 0.6.  How much of a factor the front wheel grip is on the steering weight.");
  AddFloat(ffbSteerUpdateThresh, "FFB steer update thresh", 0.015f, 0.0f, 1.0f, "Amount of change required to update steer force/vibe (0.0 - 1.0). Lower values = steering force updated more frequently = lower frame rate.");
  AddFloat(ffbSteerFrictionCoefficient, "FFB steer friction coefficient", 0.1f, -1.0f, 1.0f, "Coefficient to use for steering friction.  Range: -1.0 to 1.0");
  AddFloat(ffbSteerFrictionSaturation, "FFB steer friction saturation", 1.0f, 0.0f, 1.0f, "Saturation value to use for steering friction.  Range: 0 - 1.0");
  AddFloat(ffbSteerDamperCoefficient, "FFB steer damper coefficient", 0.1f, -1.0f, 1.0f, "Coefficient to use for steering damper.  Range: -1.0 to 1.0");
  AddFloat(ffbSteerDamperSaturation, "FFB steer damper saturation", 1.0f, 0.0f, 1.0f, "Saturation value to use for steering damper.  Range: 0 - 1.0");
  AddFloat(ffbThrottleVibeFreqMult, "FFB throttle vibe freq mult", 0.1f, 0.0f, 100000000.0f, "Scales actual engine frequency to force FFB vibration frequency.  Suggested range: 0.10 to 0.50");
  // The throttle vibration uses the same line of zero magnitude plus slope as the steering
  // vibration, with engine frequency as its input. A slope of 0 gives a constant 0.175.
  AddFloat(ffbThrottleVibeZeroMagnitude, "FFB throttle vibe zero magnitude", 0.175f, -100000000.0f, 100000000.0f, "Magnitude of engine vibration at 0rpm (reference point).");
  AddFloat(ffbThrottleVibeSlope, "FFB throttle vibe slope", 0.0f, -100000000.0f, 100000000.0f, "Slope of line defining magnitude as a function of frequency (used with FFB throttle vibe zero magnitude).");
  AddInt(ffbThrottleVibeWaveType, "FFB throttle vibe wave type", 0, 0, 4, "Type of wave to use for vibe: 0=Sine, 1=Square, 2=Triangle, 3=Sawtooth up, 4=Sawtooth down.");
  AddFloat(ffbThrottleVibeUpdateThresh, "FFB throttle vibe update thresh", 0.08f, 0.0f, 1.0f, "Amount of change required to update throttle vibe (0.0 - 1.0)");
  AddFloat(ffbBrakeVibeFreqMult, "FFB brake vibe freq mult", 0.0f, 0.0f, 100000000.0f, "Scales actual brake rotational frequency to force feedback vibration frequency.");
  AddFloat(ffbBrakeVibeZeroMagnitude, "FFB brake vibe zero magnitude", 0.175f, 0.0f, 1.0f, "Magnitude of brake vibration at 0mph (reference point).");
  AddFloat(ffbBrakeVibeSlope, "FFB brake vibe slope", 0.0f, -100000000.0f, 100000000.0f, "Slope of line defining magnitude as a function of frequency (used with FFB brake vibe zero magnitude).");
  AddInt(ffbBrakeVibeWaveType, "FFB brake vibe wave type", 0, 0, 4, "Type of wave to use for vibe: 0=Sine, 1=Square, 2=Triangle, 3=Sawtooth up, 4=Sawtooth down.");
  AddFloat(ffbBrakeVibeUpdateThresh, "FFB brake vibe update thresh", 0.05f, 0.0f, 1.0f, "Amount of change required to update brake vibe (0.0 to 1.0)");
  AddFloat(ffbRumbleStripMagnitude, "FFB rumble strip magnitude", 0.35f, 0.0f, 1.0f, "How strong the rumble strip rumble is.  Range 0.0 to 1.0, 0.0 disables effect.");
  AddFloat(ffbRumbleStripFreqMult, "FFB rumble strip freq mult", 0.65f, 0.0f, 100000000.0f, "Rumble stip frequency multiplier 1.0 = one rumble per wheel rev.");
  AddInt(ffbRumbleStripWaveType, "FFB rumble strip wave type", 0, 0, 5, "Type of wave to use for vibe: 0=Sine, 1=Square, 2=Triangle, 3=Sawtooth up, 4=Sawtooth down.");
  // A signed factor whose sign sets the direction of the pull, so the default of -1.5 is a strong
  // setting at one end of the suggested range, not a small or disabled one.
  AddFloat(ffbRumbleStripPullFactor, "FFB rumble strip pull factor", -1.5f, -100000000.0f, 100000000.0f, "How strongly wheel pulls right/left when running over a rumble strip. Suggested range: -1.5 to 1.5.");
  AddFloat(ffbRumbleStripUpdateThresh, "FFB rumble strip update thresh", 0.05f, 0.0f, 1.0f, "Amount of change required to update rumble strip effect (0.0 - 1.0)");
  AddFloat(ffbJoltMagnitude, "FFB jolt magnitude", 1.5f, -100000000.0f, 100000000.0f, "How strong jolts from other cars (or walls) are.  Suggested Range: -2.0 to 2.0.");
  // Comes last, so the spring keys end the Controls section and the schema as a whole. Settings
  // added after this call would follow them in the file.
  AddSpringSettings();
}

}  // namespace ktrn

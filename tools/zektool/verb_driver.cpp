// zektool driver: a computer driver's talent as a session derives it from the ".rcd" entries
// of a data folder, for a strength setting, a racing-line wetness and a random seed.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/crand.h"
#include "engine/datatree.h"
#include "engine/filehelp.h"
#include "gamesetup/plrfile.h"
#include "presentation/weather.h"
#include "race/aidatabase.h"
#include "race/driver.h"
#include "shell/random.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

namespace {

const char kUsage[] =
    "usage: zektool driver talent [--strength S] [--seed N] [--wetness W] [--aiw FILE] GAMEDATA NAME";

// Kept at file level because the two clock callbacks below take no arguments through which a seed
// could be passed.
uint32_t seedValue = 1;
// This and SeedCycles stand in for the clocks of randomSource, so its Init gets the same readings
// in every run with the same seed.
uint32_t SeedTicks() { return seedValue; }
uint64_t SeedCycles() { return seedValue; }

// Expects the arguments after the word "talent", hence the loop from 0. An option that lacks its
// value matches none of the value branches and ends in the "unexpected" message.
int Talent(int argc, char **argv) {
  long strength = 100, seed = 1;
  float wetness = 0.0f;
  const char *aiw = nullptr;
  std::vector<const char *> rest;
  for (int i = 0; i < argc; ++i) {
    const char *a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (!strcmp(a, "--strength") && hasValue) {
      if (!ZekParseWhole(argv[++i], 0, 1000, strength)) return ZekFail("--strength takes a whole number, not \"%s\"", argv[i]);
    } else if (!strcmp(a, "--seed") && hasValue) {
      if (!ZekParseWhole(argv[++i], 0, 2147483647L, seed)) return ZekFail("--seed takes a number from 0, not \"%s\"", argv[i]);
    } else if (!strcmp(a, "--wetness") && hasValue) {
      char *end = nullptr;
      const float w = strtof(argv[++i], &end);
      // An empty text leaves end at its terminator just as a good number does, so it is tested
      // separately. The isfinite test refuses "nan", which would pass both range comparisons.
      if (!*argv[i] || *end || !std::isfinite(w) || w < 0.0f || w > 1.0f)
        return ZekFail("--wetness takes a number from 0 to 1, not \"%s\"", argv[i]);
      wetness = w;
    } else if (!strcmp(a, "--aiw") && hasValue) {
      aiw = argv[++i];
    } else if (a[0] == '-' && a[1] == '-') {
      return ZekFail("unexpected \"%s\"\n%s", a, kUsage);
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() != 2) return ZekFail("%s", kUsage);
  const char *folder = rest[0], *name = rest[1];
  std::error_code ec;
  // With the error code passed in, a missing or unreadable path gives false here instead of an
  // exception.
  if (!std::filesystem::is_directory(folder, ec)) return ZekFail("%s is not a folder", folder);

  // Capturing starts before the entries are loaded and stops after the talent is read, so messages
  // from all the steps between are collected and printed together.
  TraceCaptureStart(1);
  // The drivers' entries, every ".rcd" below the folder as the game's start-up loads them.
  std::unique_ptr<DataTree> entries(new DataTree);
  FileList files;
  files.Scan("*.rcd", true, folder, false);
  for (bool more = files.First(); more; more = files.Next())
    if (const char *path = files.CurrentPath()) entries->Load(path, nullptr);

  // The defaults go in before the optional file is read, so they cannot overwrite what ReadPath
  // sets.
  aiDatabase.SetDefaults();
  bool aiwRead = true;
  // A failure is only remembered here. The captured messages still have to be printed and
  // aiDatabase.Post() called before the function may return.
  if (aiw) aiwRead = aiDatabase.ReadPath(aiw);
  // ComputeStrength takes no arguments, so the setting has to be stored in the player file before
  // it is called.
  playerFile.aiDriverStrength.Set(int32_t(strength));
  aiDatabase.ComputeStrength();
  weather.conditions.onPathWetness = wetness;
  seedValue = uint32_t(seed);
  // Both callbacks and seedValue must be in place before Init runs, or the generator would start
  // from other clock readings.
  randomSource.tickCount = SeedTicks;
  randomSource.cycleCount = SeedCycles;
  randomSource.Init();
  // The second generator gets the same seed, just before the driver is created, so that nothing
  // done earlier shifts its sequence.
  CSrand(uint32_t(seed));

  std::unique_ptr<Driver> d(new Driver);
  if (aiwRead) d->ReadTalentFrom(*entries, name);
  // Messages go to standard error, which leaves only the name and value lines on standard output.
  for (const std::string &m : TraceCaptureStop()) fprintf(stderr, "%s\n", ZekEscaped(m.c_str()).c_str());
  aiDatabase.Post();
  if (!aiwRead) return ZekFail("cannot open %s", aiw);

  // The order of this table is the order of the output. It holds floats only, so the integer
  // startLane and the text scriptName are printed on their own below.
  const struct {
    const char *field;
    float value;
  } values[] = {{"aiStrength", aiDatabase.aiStrength},
                {"startStalls", d->startStalls},
                {"qualifyingAbility", d->qualifyingAbility},
                {"trackAggression", d->trackAggression},
                {"minRacingSkill", d->minRacingSkill},
                {"composure", d->composure},
                {"composureSwing", d->composureSwing},
                {"rainAbility", d->rainAbility},
                {"raceAbility", d->raceAbility},
                {"passing", d->passing},
                {"corneringAdd", d->corneringAdd},
                {"corneringMult", d->corneringMult},
                {"tcGripThreshold", d->tcGripThreshold},
                {"tcThrottleFract", d->tcThrottleFract},
                {"tcResponse", d->tcResponse},
                {"crash", d->crash},
                {"completedLapsPercent", d->completedLapsPercent},
                {"consistency", d->consistency},
                {"basePace", d->basePace},
                {"pace", d->pace},
                {"wetPace", d->wetPace},
                {"startAbility", d->startAbility},
                {"strengthPace", d->strengthPace}};
  for (const auto &v : values) printf("%s %.6f\n", v.field, double(v.value));
  printf("startLane %d\n", d->startLane);
  printf("scriptName %s\n", ZekEscaped(d->scriptName).c_str());
  return 0;
}

}  // namespace

int VerbDriver(int argc, char **argv) {
  if (argc >= 2 && !strcmp(argv[1], "talent")) return Talent(argc - 2, argv + 2);
  return ZekFail("%s", kUsage);
}

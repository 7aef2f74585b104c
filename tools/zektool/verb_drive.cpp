// zektool drive: computer drivers alone on a data folder's track in a test-day session, to
// see whether they lap it, how fast, and how cleanly; also how many of them a core can run.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/zektool/drivesession.h"
#include "tools/zektool/zektool.h"

namespace {

const char kUsage[] = "usage: zektool drive DATADIR [--layout NAME] [--cars C] [--seconds S] [--seed N]";

int Usage() {
  fprintf(stderr, "%s\n", kUsage);
  return 2;
}

// Succeeds only if strtod uses the whole text. errno is cleared first because strtod reports
// overflow there and never resets it. The range test is written in the negative so that "nan",
// which fails every comparison, is refused too. On failure the output keeps its old value.
bool ParseNumber(const char *text, double low, double high, double *out) {
  char *end = nullptr;
  errno = 0;
  const double v = strtod(text, &end);
  if (!*text || *end || errno || !(v >= low && v <= high)) return false;
  *out = v;
  return true;
}

}  // namespace

int VerbDrive(int argc, char **argv) {
  const char *folder = nullptr, *layout = nullptr;
  double cars = 1, seconds = -1, seed = 0;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (!strcmp(a, "--layout")) {
      if (!hasValue) return Usage();
      layout = argv[++i];
    } else if (!strcmp(a, "--cars")) {
      // The range check runs first, so the cast to int cannot overflow; 2.5 is then refused
      // because it differs from 2.
      if (!hasValue || !ParseNumber(argv[++i], 1, 16, &cars) || cars != double(int(cars)))
        return ZekFail("--cars takes a whole number from 1 to 16, not \"%s\"", hasValue ? argv[i] : "");
    } else if (!strcmp(a, "--seconds")) {
      if (!hasValue || !ParseNumber(argv[++i], 0, 86400, &seconds))
        return ZekFail("--seconds takes a number from 0 to 86400, not \"%s\"", hasValue ? argv[i] : "");
    } else if (!strcmp(a, "--seed")) {
      // The comparison goes through int64_t because 4294967295 does not fit an int.
      if (!hasValue || !ParseNumber(argv[++i], 0, 4294967295.0, &seed) || seed != double(int64_t(seed)))
        return ZekFail("--seed takes a whole number from 0 to 4294967295, not \"%s\"", hasValue ? argv[i] : "");
    } else if (a[0] == '-' || folder) {
      ZekFail("unexpected \"%s\"", a);
      return Usage();
    } else {
      folder = a;
    }
  }
  if (!folder) return Usage();

  DriveSession session;
  if (session.Load(folder, layout, int(cars), uint32_t(seed)) != 0) return 1;
  const float T = session.lapEstimate;
  printf("Estimated lap time: %.3f\n", double(T));
  // The initial -1 marks an option that was not given, so an explicit 0 is kept. An estimated lap
  // of 90 gives 6 * 90 + 60 = 600 seconds; without an estimate it is 60.
  if (seconds < 0) seconds = T > 0.0f ? 6.0 * T + 60.0 : 60.0;
  session.Release();
  session.Run(seconds);
  for (int i = 0; i < session.cars; ++i) {
    const DriveCarStats &s = session.stats[i];
    printf("slot %d laps %d best %.3f offtrack %.3f lostcontrol %d contacts %d\n", i, s.laps, double(s.best),
           s.offLongest * 0.025, s.lostControl, s.contacts);
  }
  printf("total contacts %d\n", session.TotalContacts());
  // Output is buffered, so a failed write may show up only at this flush.
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

// zektool sp: loads a body and joint description file the way the car model does and tells
// what it built, or why it refused the file.
#include <cstdio>
#include <cstring>

#include "tools/zektool/keyopt.h"
#include "physics/rbdesc.h"
#include "physics/rbsystem.h"
#include "tools/zektool/zektool.h"

// Parses the options, settles the key, loads the file into a RigidBodySystem and prints its counts
// and solver. The key comes from the command line or, failing that, from the configuration, and
// must be known before Load runs. A failed load is reported with the loader's own message.
int VerbSp(int argc, char **argv) {
  int key = 0;
  bool keyGiven = false;
  const char *file = nullptr;
  for (int i = 1; i < argc; i++) {
    const int took = TakeKeyOption(argc, argv, &i, &key, &keyGiven);
    if (took < 0) return 1;
    if (took > 0) continue;
    if (!file && argv[i][0] != '-') {
      file = argv[i];
    } else {
      return ZekFail("usage: zektool sp [--key N] FILE");
    }
  }
  if (!file) return ZekFail("usage: zektool sp [--key N] FILE");
  if (!keyGiven && !ConfiguredCipherKey(nullptr, &key)) return 1;

  ktrn::RigidBodySystem system;
  if (system.Load(file, key) != 0) {
    char message[512];
    snprintf(message, sizeof message, "%s", ktrn::LastBodyLoadError());
    size_t len = strlen(message);
    // One trailing newline is cut so that the message fits the single error line.
    if (len > 0 && message[len - 1] == '\n') message[len - 1] = 0;
    return ZekFail("%s: %s", file, message);
  }
  const char *solver = "general";
  // Any index other than 0 or 1 keeps the name "general".
  switch (system.PatternSolverIndex()) {
    case 0: solver = "40-row pattern"; break;
    case 1: solver = "34-row pattern"; break;
    default: break;
  }
  printf("bodies %d\njoints %d\nhinges %d\nbars %d\nrows %d\nsolver %s\n", system.bodyCount, system.jointCount,
         system.hingeCount, system.barCount, system.rowCount, solver);
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}


// zektool svm write: reads a car (and a setup over it) as the garage does and saves the setup
// as the garage saves it.
#include <cstring>
#include <string>
#include <vector>

#include "gamesetup/carsetup.h"
#include "tools/zektool/carfiles.h"
#include "tools/zektool/zektool.h"
#include "vehicle/vehicledesc.h"

int VerbSvm(int argc, char **argv) {
  if (argc < 4 || argc > 5 || strcmp(argv[1], "write") != 0)
    return ZekFail("usage: zektool svm write FILE.HDC [SETUP.svm] OUT.svm");
  const char *out = argv[argc - 1];
  ktrn::VehicleDesc *desc = new ktrn::VehicleDesc;
  ktrn::CarSetup *setup = new ktrn::CarSetup;
  std::vector<std::string> messages;
  int result = 1;
  if (LoadCarForTool(argv[2], argc == 5 ? argv[3] : nullptr, *desc, *setup, messages))
    result = setup->WriteFile(out, true) == 0 ? 0 : ZekFail("cannot write %s", out);
  delete setup;
  delete desc;
  return result;
}

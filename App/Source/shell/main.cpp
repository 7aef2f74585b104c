// The program's entry: points the data-file check at the checksums built into the program and
// hands the command line to the application.
#include "gamesetup/vehicledatabase.h"

namespace ktrn { int ProgramMain(int argc, char **argv); }

int main(int argc, char **argv) {
  ktrn::vehicleDatabase.dataFileTable = &ktrn::shippedDataFiles;
  return ktrn::ProgramMain(argc, argv);
}

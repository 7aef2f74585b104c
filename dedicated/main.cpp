// The dedicated server's entry: the same application, told first of all that it is the server,
// with the data-file check pointed at the checksums built into the program.
#include "gamesetup/vehicledatabase.h"
#include "multiplayer/netcomm.h"

namespace ktrn { int ProgramMain(int argc, char **argv); }

int main(int argc, char **argv) {
  ktrn::netComm.serverProgram = true;
  ktrn::vehicleDatabase.dataFileTable = &ktrn::shippedDataFiles;
  return ktrn::ProgramMain(argc, argv);
}

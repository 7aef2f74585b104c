// The dedicated server's entry: the same application, told first of all that it is the server,
// with the data-file check pointed at the checksums built into the program. It shows nothing:
// the simulation's events go to no table.
#include "gamesetup/vehicledatabase.h"
#include "multiplayer/netcomm.h"
#include "vehicle/simevents.h"

namespace ktrn { int ProgramMain(int argc, char **argv); }

int main(int argc, char **argv) {
  ktrn::netComm.serverProgram = true;
  ktrn::simEvents = nullptr;
  ktrn::vehicleDatabase.dataFileTable = &ktrn::shippedDataFiles;
  return ktrn::ProgramMain(argc, argv);
}

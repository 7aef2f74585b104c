// The dedicated server's entry: the same application, told first of all that it is the server.
#include "multiplayer/netcomm.h"

namespace ktrn { int ProgramMain(int argc, char **argv); }

int main(int argc, char **argv) {
  ktrn::netComm.serverProgram = true;
  return ktrn::ProgramMain(argc, argv);
}

// The program's entry: points the data-file check at the checksums built into the program and
// hands the command line to the application.
#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "gamesetup/vehicledatabase.h"

namespace ktrn { int ProgramMain(int argc, char **argv); }

int main(int argc, char **argv) {
  ktrn::vehicleDatabase.dataFileTable = &ktrn::shippedDataFiles;
  // The game draws on OpenGL where a context can be made; the engine keeps its base renderer
  // where none can.
  engineDeviceRendererFactory = CreateDeviceRenderer;
  return ktrn::ProgramMain(argc, argv);
}

// Car graphics descriptions: the input is a ".CAS" file expanded for a slot at every detail
// level and control type, as a slot does before its car's scene is loaded. Whatever the tags,
// every "<" is used up by the expansion and the result ends with its closing empty line.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_common.h"
#include "gamesetup/vehicleentry.h"
#include "presentation/vehgraphics.h"
#include "vehicle/vehicle.h"

namespace {

void Check(const std::string &out) {
  if (out.empty()) Fuzz_Fail("nothing written");
  if (out.find('<') != std::string::npos) Fuzz_Fail("a tag was left in the expansion");
  if (out != "\n" && (out.size() < 2 || out.compare(out.size() - 2, 2, "\n\n") != 0))
    Fuzz_Fail("the expansion does not end with its empty line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("CAR.CAS", data, size)) Fuzz_Fail("cannot store the input on disk");
  ktrn::VehicleEntry *entry = new ktrn::VehicleEntry;
  entry->path.Assign("GameData\\Teams\\Car\\car.car");
  entry->graphicsFile.Assign("CAR.CAS");
  memcpy(entry->rimType, "RIM", 4);
  const int controls[3] = {ktrn::CONTROL_PLAYER, ktrn::CONTROL_AI, ktrn::CONTROL_REMOTE};
  for (int detail = 0; detail < 4; ++detail) {
    ktrn::GraphicsFileOptions options{controls[detail % 3], detail, nullptr};
    if (!ktrn::PreprocessGraphicsSpec("out.scn", entry, 16, options)) Fuzz_Fail("a file on disk was not expanded");
    bool found = false;
    Check(Fuzz_ReadFile("out.scn", &found));
    if (!found) Fuzz_Fail("no expansion written");
  }
  delete entry;
  return 0;
}

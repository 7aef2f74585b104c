// Save-state files as they come back from disk. The first byte chooses the reader: 0 the whole
// file as it is (strictly: short, long, unmarked, wrong version, a checksum that does not match,
// too many cars or a car that cannot be restored are refused); 1 the file laid over a valid
// header with its checksum made to match, so the readers behind the checks see the bytes too, with the
// accessors, every car's record, the weather and the player's model checked; 2 race control's region
// (and the same bytes as the safety car's); 3 one car's record; 4 a car's driver and pit-stop forms
// (the bytes laid at their places in an empty record); 5 a car's loose pieces (alone, and laid at
// their place in an empty record). Any bytes are read without a crash and nothing is applied.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "gamesetup/stateman.h"
#include "physics/hdvehicle.h"
#include "shell/game.h"

using namespace ktrn;

namespace {

std::vector<uint8_t> Padded(const uint8_t *data, size_t size, size_t want) {
  std::vector<uint8_t> out(want, 0);
  memcpy(out.data(), data, size < want ? size : want);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  game.saveStateVersion = kSaveStateVersion;
  const uint8_t selector = data[0] % 6;
  ++data;
  --size;
  switch (selector) {
    case 0: {
      const int result = stateMan.ReadStateBytes(data, size, false);
      if (result < 0 || result > 2) Fuzz_Fail("a result outside 0..2");
      if (size != SAVED_STATE_BYTES && result != STATE_MISSING) Fuzz_Fail("a short or long file was read");
      if (result == STATE_READ && StateMan::ComputeChecksum(*reinterpret_cast<const SavedState *>(data)) !=
                                      reinterpret_cast<const SavedState *>(data)->checksum)
        Fuzz_Fail("a file whose checksum does not match was read");
      break;
    }
    case 1: {
      std::vector<uint8_t> image = Padded(data, size, SAVED_STATE_BYTES);
      SavedState &laid = *reinterpret_cast<SavedState *>(image.data());
      laid.version = kSaveStateVersion;
      laid.valid = 1;
      laid.checksum = StateMan::ComputeChecksum(laid);
      const int result = stateMan.ReadStateBytes(image.data(), image.size(), false);
      if (result == STATE_READ) {
        if (stateMan.state.vehicleCount < 0 || stateMan.state.vehicleCount > SAVED_VEHICLE_RECORDS)
          Fuzz_Fail("a car count outside 0..16 was accepted");
        if (strlen(stateMan.GetSavedTrackFile()) >= SAVED_NAME_BYTES) Fuzz_Fail("an unterminated name");
        (void)stateMan.GetSavedTimeDifference();
        (void)stateMan.GetSavedPlayerRecordValue();
        for (int i = 0; i < stateMan.state.vehicleCount; ++i) UnpackVehicleRecord(stateMan.state.vehicles[i], nullptr);
        UnpackStewardRegion(stateMan.state.steward, false);
        UnpackSafetyCarRegion(stateMan.state.safetyCar, false);
        UnpackWeatherRegion(stateMan.state.weather, false);
        HDVehicleState model;
        UnpackHighDetailRegion(stateMan.state.highDetail, model);
      }
      break;
    }
    case 2: {
      std::vector<uint8_t> region = Padded(data, size, SAVED_STEWARD_BYTES);
      UnpackStewardRegion(region.data(), false);
      UnpackSafetyCarRegion(region.data(), false);
      break;
    }
    case 4: {
      std::vector<uint8_t> record(SAVED_VEHICLE_BYTES, 0);
      const size_t room = VR_PIT_FORM + VR_PIT_FORM_BYTES - VR_DRIVER_FORM;
      memcpy(record.data() + VR_DRIVER_FORM, data, size < room ? size : room);
      UnpackVehicleRecord(record.data(), nullptr);
      break;
    }
    case 5: {
      std::vector<uint8_t> pieces = Padded(data, size, VR_LOOSE_BYTES);
      const bool alone = UnpackLoosePieces(pieces.data(), nullptr);
      std::vector<uint8_t> record(SAVED_VEHICLE_BYTES, 0);
      memcpy(record.data() + VR_LOOSE, pieces.data(), pieces.size());
      if (UnpackVehicleRecord(record.data(), nullptr) && !alone) Fuzz_Fail("a record took pieces refused alone");
      break;
    }
    default: {
      std::vector<uint8_t> record = Padded(data, size, SAVED_VEHICLE_BYTES);
      UnpackVehicleRecord(record.data(), nullptr);
      char name[VR_NAME_BYTES];
      ReadFixedText(reinterpret_cast<const char *>(record.data() + VR_NAME), VR_NAME_BYTES, name, sizeof name);
      if (strlen(name) >= VR_NAME_BYTES) Fuzz_Fail("an unterminated car name");
      break;
    }
  }
  return 0;
}

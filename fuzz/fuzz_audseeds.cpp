// Seeds of the car sound reader, written by the car generator: the shared defaults and the
// car's own file.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/zektool/gencar.h"

bool WriteAudSeeds() {
  std::error_code ec;
  std::filesystem::create_directories("aud", ec);
  zekgen::CarSpec spec;
  bool ok = true;
  for (const auto &[name, text] : {std::make_pair(std::string("aud/default.aud"), zekgen::DefaultSoundText(spec)),
                                   std::make_pair(std::string("aud/car.aud"), zekgen::CarSoundText(spec))}) {
    FILE *f = fopen(name.c_str(), "wb");
    ok = f && fwrite(text.data(), 1, text.size(), f) == text.size() && ok;
    if (f && fclose(f) != 0) ok = false;
  }
  return ok;
}

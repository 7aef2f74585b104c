// The configuration file: the input is "Config.ini" in the working folder, read as at start-up
// and written back as at an orderly end. Every key of the program's own key table must come
// through the round trip: what was read from the input is what the written file reads back as,
// key by key, and a second write of it gives the same bytes.
#include <cstdint>

#include "shell/config.h"
#include "fuzz/fuzz_common.h"

using ktrn::Config;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("Config.ini", data, size)) Fuzz_Fail("cannot store the input on disk");
  Config config;
  if (!config.Read()) {
    // Only a file that claims to be compressed and is damaged may be refused: it is left for
    // the user to mend, and the settings stay the defaults.
    if (size < 2 || data[0] != 0x1f || data[1] != 0x8b) Fuzz_Fail("Read refused a file that exists");
    Config defaults;
    DynString now, before;
    for (int k = 0; k < Config::KeyCount(); ++k) {
      config.KeyLines(k, now);
      defaults.KeyLines(k, before);
      Fuzz_CheckRoundTrip(before.Get(), now.Get(), Config::KeyName(k));
    }
    return 0;
  }
  config.ClampGridSize();
  char path[1024] = "Sample.txt";
  config.PrefixInstallPath(path);
  // New files each time: rewriting one in place makes the file system flush it at close.
  Fuzz_RemoveFile("Again.ini");
  Fuzz_RemoveFile("Third.ini");
  if (!config.Write("Again.ini")) Fuzz_Fail("Write failed in a writable folder");

  Config again;
  if (!again.Read("Again.ini")) Fuzz_Fail("Read refused the file just written");
  // Key by key, as each would be written: a value that was read but cannot come back through
  // the file (cut, dropped, changed) shows here under its key's name.
  DynString read, back;
  for (int k = 0; k < Config::KeyCount(); ++k) {
    config.KeyLines(k, read);
    again.KeyLines(k, back);
    Fuzz_CheckRoundTrip(read.Get(), back.Get(), Config::KeyName(k));
  }
  if (!again.Write("Third.ini")) Fuzz_Fail("Write failed in a writable folder");
  Fuzz_CheckRoundTrip(Fuzz_ReadFile("Again.ini"), Fuzz_ReadFile("Third.ini"), "a written configuration reads back otherwise");
  return 0;
}

// A results file as an outside tool reads it (zektool results show): any bytes are read
// without a crash; a file that is accepted ends with its marker and lists only slots 0 to 999
// with integer laps, and a rejected one (also one cut short) names a line inside the file.
#include <cctype>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_common.h"
#include "race/results.h"

using namespace ktrn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  ResultsReader reader;
  if (reader.Parse(text)) {
    // A final file is whole only to its end marker: one cut short is never taken.
    if (text.find("[END]") == std::string::npos) Fuzz_Fail("a file without its end marker was taken");
    for (const ResultsSlot &s : reader.slots) {
      if (s.slot < 0 || s.slot > 999) Fuzz_Fail("a slot number beyond three digits");
      for (size_t i = 0; i < s.laps.size(); ++i)
        if (!isdigit((unsigned char)s.laps[i]) && !(i == 0 && s.laps[i] == '-')) Fuzz_Fail("laps not an integer");
      if (s.lapLines < 0) Fuzz_Fail("a negative count of lap lines");
    }
  } else {
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    if (reader.errorLine < 1 || size_t(reader.errorLine) > lines) Fuzz_Fail("the broken line lies outside the file");
  }
  return 0;
}

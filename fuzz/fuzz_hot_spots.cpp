// The track map's hot-spot file: the input is read as "hs.txt" through the file reader and line
// by line through the line reader; both must give the same points, and the hover search must
// answer inside the list.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "screens/trackselect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("hs.txt", data, size)) Fuzz_Fail("cannot store the input on disk");
  std::vector<ktrn::HotSpot> fromFile;
  if (!ktrn::LoadHotSpots("hs.txt", fromFile)) Fuzz_Fail("the stored input did not open");
  // The same lines, cut as the file reader cuts them.
  ktrn::HotSpotReader reader;
  const std::string text(reinterpret_cast<const char *>(data), size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start).substr(0, ktrn::HOT_SPOT_LINE_CHARS);
    if (line.find('\0') == std::string::npos) reader.ReadLine(line.c_str());
    start = end + 1;
  }
  // Lines holding a zero byte read differently from a file, a file that opens with the
  // data-file header has its header taken off first, and one that opens as a compressed stream
  // is read unpacked, so only clean plain text is compared.
  if (text.find('\0') == std::string::npos && text.find('\r') == std::string::npos &&
      text.compare(0, 6, "//[[qZ") != 0 && text.compare(0, 2, "\x1f\x8b") != 0 &&
      reader.points.size() != fromFile.size())
    Fuzz_Fail("the file and the line reader disagree");
  for (int probe : {0, 19, -20, 100000})
    if (ktrn::HotSpotAt(fromFile, probe, probe) >= int(fromFile.size())) Fuzz_Fail("hover index out of range");
  return 0;
}

// zektool results: reads a results file as an outside tool would and lists its cars.
#include <cstdio>
#include <cstring>

#include "race/results.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

int VerbResults(int argc, char **argv) {
  if (argc != 3 || strcmp(argv[1], "show") != 0) return ZekFail("usage: zektool results show FILE");
  ResultsReader reader;
  if (!reader.ReadFile(argv[2])) {
    if (reader.errorLine == 0) return ZekFail("cannot read %s: %s", argv[2], reader.failReason.c_str());
    if (reader.cut)
      return ZekFail("line %d: %s: the file ends here, before its last car's section is complete", reader.errorLine,
                     reader.errorText.c_str());
    return ZekFail("line %d: %s", reader.errorLine, reader.errorText.c_str());
  }
  // The file lists the cars by slot; the last column gives each its finishing place. The first
  // line names the columns.
  const std::vector<int> places = FinishingPlaces(reader.slots);
  printf("slot\tdriver\tnumber\tlaps\tbest lap\tresult\tlap lines\tplace\n");
  for (size_t i = 0; i < reader.slots.size(); ++i) {
    const ResultsSlot &s = reader.slots[i];
    std::string result = s.raceTime;
    if (result == "DNF") result += " (" + (s.reason.empty() ? std::string("0") : s.reason) + ")";
    printf("%d\t%s\t%s\t%s\t%s\t%s\t%d\t%d\n", s.slot, ZekEscaped(s.driver.c_str()).c_str(),
           s.vehicleNumber.c_str(), s.laps.c_str(), s.bestLap.empty() ? "-" : ZekEscaped(s.bestLap.c_str()).c_str(),
           ZekEscaped(result.c_str()).c_str(), s.lapLines, places[i]);
  }
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

// The front end's help and credits files: the input is read as "help.txt" (blank rows kept as
// "!") and as credits; then the help rows of a few pages and of every section key it holds.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "screens/helplist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("help.txt", data, size)) Fuzz_Fail("cannot store the input on disk");
  const std::vector<std::string> help = ktrn::ReadFrontTextLines("help.txt", true);
  const std::vector<std::string> credits =
      ktrn::SplitFrontTextLines(reinterpret_cast<const char *>(data), size, false);
  if (help.size() != credits.size()) Fuzz_Fail("the two readers disagree on the line count");
  for (const std::string &line : help) {
    if (line.empty() || line.size() > ktrn::FRONT_TEXT_LINE_CHARS) Fuzz_Fail("help line out of range");
    if (line.find('\r') != std::string::npos) Fuzz_Fail("a carriage return stayed in a line");
  }
  for (const char *page : {"MAIN MENU", "", "GENERAL"}) {
    const std::vector<ktrn::HelpRow> rows = ktrn::HelpRowsForPage(help, page);
    if (rows.empty()) Fuzz_Fail("a page without help rows");
    for (const ktrn::HelpRow &r : rows)
      if (r.font < 0 || r.font > 2) Fuzz_Fail("help row font out of range");
  }
  size_t keys = 0;
  for (const std::string &line : help)
    if (line.size() > 2 && line[0] == '[' && keys++ < 16) ktrn::HelpSectionRows(help, line.c_str());
  return 0;
}

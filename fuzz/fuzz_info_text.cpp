// The information files of the championship, car and book pages: the input is read as an
// information file (long lines cut, blank lines kept as "!") and its markup rendered, once as
// it stands and once with a season, a locked championship and a recorded result, so the tags
// that read the career take their other paths too.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "gamesetup/careerprogress.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/season.h"
#include "screens/infotextlist.h"

namespace {

void CheckRows(const std::vector<std::string> &lines) {
  const std::string fonts[3] = {"Font One", "Font Two", "Font Three"};
  const std::vector<ktrn::InfoRow> rows = ktrn::RenderInfoMarkup(lines, fonts);
  // Every line gives at most one row, but a tag of the career may give three.
  if (rows.size() > lines.size() * 3) Fuzz_Fail("more rows than the markup can make");
  for (const ktrn::InfoRow &r : rows) {
    if (r.font.size() > ktrn::INFO_FONT_CHARS) Fuzz_Fail("a font name longer than its limit");
    if (r.text.size() > ktrn::INFO_LINE_CHARS + 600) Fuzz_Fail("a row far longer than any line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace ktrn;
  if (!Fuzz_WriteFile("info.txt", data, size)) Fuzz_Fail("cannot store the input on disk");
  const std::vector<std::string> lines = ReadInfoTextLines("info.txt");
  const std::vector<std::string> split = SplitInfoTextLines(reinterpret_cast<const char *>(data), size);
  if (lines.size() != split.size()) Fuzz_Fail("the file and memory readers disagree on the line count");
  for (const std::string &line : lines) {
    if (line.empty() || line.size() > INFO_LINE_CHARS) Fuzz_Fail("line out of range");
    if (line.find('\r') != std::string::npos) Fuzz_Fail("a carriage return stayed in a line");
  }
  CheckRows(lines);

  // The same with a career behind the tags.
  playerFile.champGDB.value.Assign("Championships\\Custom\\Fuzz.gdb");
  auto *unlock = new ChampionshipUnlock();
  unlock->fileName.Assign("Fuzz.gdb");
  unlock->unlockGold = 2000;
  unlock->unlockPass = 3000;
  careerProgress.unlocks.Append(unlock, true);
  careerProgress.RecordChampionship(1, 3, 17.0f, nullptr);
  Season *season = new Season();
  season->seasonStatus = 2;
  season->currentRace = 0;
  season->player.active = 1;
  season->player.seasonPoints = 12.0f;
  playerFile.career.seasons.Append(season);
  CheckRows(lines);
  playerFile.career.seasons.Clear();
  careerProgress.unlocks.Clear();
  careerProgress.championships.Clear();
  return 0;
}

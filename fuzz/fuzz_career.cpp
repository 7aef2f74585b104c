// The career texts as they come back from disk: the career block, the statistics file
// "Career.blt" and the progress text. The first byte chooses the reader, the rest is the text.
// Any bytes are read without a crash and every count stays in its range; what the career block
// and the progress text give, written and read again, writes the same text (the career block's
// track entries after two reads, as each read turns their order round). The judges of whole
// user files see the same bytes: a file they have judged reads as one never judged (they leave
// it at its start), and the whole lines they hand on are the file's first bytes.
#include <cstdint>
#include <string>

#include "engine/datafile.h"
#include "fuzz/fuzz_common.h"
#include "gamesetup/career.h"
#include "gamesetup/careerprogress.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/userfile.h"

using namespace ktrn;

namespace {

const char kIn[] = "?|career.in";
const char kOut[] = "?|career.out";

// Reads the memory file into the object with its reader.
template <class T> void ReadInto(T &object, const char *name) {
  DataFile file;
  if (!file.OpenRead(name, 1)) Fuzz_Fail("cannot open a memory file that exists");
  object.Read(file);
  file.Close();
}

// What the object's writer makes, header and all.
template <class T> std::string Written(const T &object) {
  DataFile file;
  if (!file.OpenWrite(kOut, DATAFILE_MEMORY, 1, false, false)) Fuzz_Fail("cannot write a memory file");
  if (!object.Write(file)) Fuzz_Fail("writing to memory failed");
  file.Close();
  std::string out;
  if (!Fuzz_ReadMemFile(kOut, out)) Fuzz_Fail("the written memory file is missing");
  return out;
}

// Reads the input into first, writes it, reads that into second and writes it again: the two
// texts must agree. With twice set the second text is read and written once more, for the
// career block, whose nested track entries come back in the other order at every read.
template <class T> void CheckRoundTrip(T &first, T &second, const char *what, bool twice) {
  ReadInto(first, kIn);
  const std::string a = Written(first);
  ReadInto(second, kOut);
  std::string b = Written(second);
  if (twice) {
    T third;
    ReadInto(third, kOut);
    b = Written(third);
  }
  Fuzz_CheckRoundTrip(a, b, what);
}

void CheckCareer(const Career &c) {
  const int counts[] = {c.abortedSeasons, c.totalLaps, c.totalRaces, c.totalRacesWithAI, c.totalChampionships,
                        c.totalWins, c.totalPoles, c.totalLapRecords};
  for (int n : counts)
    if (n < 0) Fuzz_Fail("a career count below zero");
  if (c.seasons.seasons.Count() > 0) {
    const Season *s = static_cast<const Season *>(c.seasons.seasons.ItemAt(c.seasons.seasons.Count() - 1));
    if (s->currentRace < -1 || s->currentRace > SEASON_RACE_COUNT) Fuzz_Fail("a current race outside the season");
    if (s->raceSession < 1 || s->raceSession > 6) Fuzz_Fail("a session kind outside 1 to 6");
    if (s->player.tempGridPosition < 0 || s->player.tempGridPosition > 15) Fuzz_Fail("a slot outside the field");
  }
}

// Both judges over the input; the object read after them must be the one read without them.
template <class T> void Judge(const char *what) {
  T plain, judged;
  ReadInto(plain, kIn);
  DataFile file;
  if (!file.OpenRead(kIn, 1)) Fuzz_Fail("cannot open a memory file that exists");
  char why[160];
  KeyFileWhole(file, why, sizeof why);
  uint64_t whole = 0;
  SettingsFileWhole(file, "[ Controls ]", why, sizeof why, &whole);
  judged.Read(file);
  file.Close();
  if (Written(plain) != Written(judged)) Fuzz_Fail(what);
  if (!file.OpenRead(kIn, 1)) Fuzz_Fail("cannot open a memory file that exists");
  std::string all;
  char block[4096];
  for (int n; (n = file.Read(block, sizeof block)) > 0;) all.append(block, size_t(n));
  if (whole > all.size() || (whole > 0 && all[whole - 1] != '\n')) Fuzz_Fail("whole lines past a line feed");
  DataFile lines;
  if (!OpenWholeLines(file, whole, lines)) Fuzz_Fail("the whole lines cannot be handed on");
  std::string got;
  for (int n; (n = lines.Read(block, sizeof block)) > 0;) got.append(block, size_t(n));
  CloseWholeLines(lines);
  file.Close();
  if (got != all.substr(0, whole)) Fuzz_Fail("the whole lines are not the file's first bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  if (!Fuzz_WriteMemFile(kIn, data + 1, size - 1)) Fuzz_Fail("cannot write the input");
  switch (data[0] % 3) {
    case 0: Judge<Career>("the career block read after the judges differs"); break;
    case 1: Judge<CareerStats>("the statistics read after the judges differ"); break;
    default: Judge<CareerProgress>("the progress read after the judges differs"); break;
  }
  switch (data[0] % 3) {
    case 0: {
      Career first, second;
      CheckRoundTrip(first, second, "the career block", true);
      CheckCareer(first);
      break;
    }
    case 1: {
      // The statistics' order puts equal entries the other way round at every read, so only
      // the ranges are checked.
      CareerStats stats;
      ReadInto(stats, kIn);
      for (int d = 0; d < DIFFICULTY_LEVELS; ++d)
        if (stats.laps[d] < 0 || stats.races[d] < 0 || !(stats.avgStartPosition[d] <= 56.0f))
          Fuzz_Fail("a statistic outside its range");
      for (int i = 0; i < stats.trackStats.Count(); ++i) {
        const PlayerTrackStat *s = static_cast<const PlayerTrackStat *>(stats.trackStats.ItemAt(i));
        if (s->mode < 0 || s->mode > 3 || s->totalNumLaps < 0) Fuzz_Fail("a track entry outside its range");
      }
      Written(stats);
      break;
    }
    default: {
      CareerProgress first, second;
      CheckRoundTrip(first, second, "the progress text", false);
      for (int i = 0; i < first.championships.Count(); ++i) {
        const ChampionshipResult *c = static_cast<const ChampionshipResult *>(first.championships.ItemAt(i));
        if (c->result < -2 || c->result > 2) Fuzz_Fail("a championship result outside -2 to 2");
      }
      break;
    }
  }
  return 0;
}

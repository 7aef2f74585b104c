// Seeds of the career texts, written by the career's own writers: the career block with a
// running season and track entries, the statistics file and the progress text, each after the
// byte that chooses its reader in fuzz_career.
#include <cstdio>
#include <string>

#include "engine/datafile.h"
#include "gamesetup/career.h"
#include "gamesetup/careerprogress.h"

using namespace ktrn;

namespace {

// The object is written to a memory file first and read back from it, so the bytes on disk are the
// writer's own output behind one selector byte. Any step that fails gives false; a short write can
// leave a partial file at the path.
template <class T> bool WriteSeed(const char *path, char selector, const T &object) {
  DataFile file;
  if (!file.OpenWrite("?|seed", DATAFILE_MEMORY, 1, false, false) || !object.Write(file)) return false;
  file.Close();
  DataFile in;
  if (!in.OpenRead("?|seed", 1)) return false;
  // The selector is the raw byte value, not a digit: fuzz_career takes it modulo 3, so 0, 1 and 2
  // choose themselves.
  std::string text(1, selector);
  char buffer[4096];
  for (int n; (n = in.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  FILE *f = fopen(path, "wb");
  if (!f) return false;
  const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose stands first so that the file is closed even after a short write, and a failed flush at
  // close counts as failure.
  return fclose(f) == 0 && ok;
}

}  // namespace

bool WriteCareerSeeds() {
  Career career;
  career.totalLaps = 42;
  career.avgStartPosition = 4.5f;
  Season *s = new Season();
  s->seasonStatus = 2;
  s->currentRace = 1;
  s->player.name.Assign("Me");
  s->player.vehFile.Assign("GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07001_ZEK_Q9.car");
  s->player.active = 1;
  s->player.finishPosition[0] = 3;
  s->player.finishPoints[0] = 6.0f;
  s->opponents[3].name.Assign("Rival");
  s->opponents[3].active = 1;
  s->opponents[3].weightPenalty = 20;
  // CheckCareer looks at the last season only, so without one in the list its season checks would
  // not run.
  career.seasons.Append(s);
  PlayerTrackStat *t = career.GetTrackStat("GAMEDATA\\LOCATIONS\\GP\\GPNuerburgring.TRK");
  t->trackName.Assign("GPNuerburgring");
  t->totalNumLaps = 12;
  t->bestLapTime = 92.5f;
  // Same track and car, apart only by mode: the best laps become 82 and 80.
  for (int mode : {2, 0}) {
    PlayerTrackStat *e = career.stats.GetTrackStat("T.TRK", "Car", mode);
    e->trackName.Assign("Track");
    e->bestLapTime = 80.0f + float(mode);
  }
  career.stats.laps[1] = 7;
  CareerProgress progress;
  progress.credits = 250.0f;
  progress.RecordChampionship(1, 0, 40.0f, "Custom1.gdb");
  progress.challenges.Append(new ZidevazurResult{"Hairpin", 2, 61.0f}, true);
  // The folder "career" must already exist, as fopen makes none. The first failure stops the later
  // seeds.
  return WriteSeed("career/career.txt", 0, career) && WriteSeed("career/stats.txt", 1, career.stats) &&
         WriteSeed("career/progress.txt", 2, progress);
}

// zektool profile: makes a new player profile, or shows what the game would save for one.
#include <cstdio>
#include <cstring>

#include "engine/datafile.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

static int New(const char *name, const char *saveFolder) {
  char folder[256];
  if (!CopyIfFits(folder, sizeof folder - 1, saveFolder)) return ZekFail("save folder too long: %s", saveFolder);
  size_t n = strlen(folder);
  if (n && !IsPathSeparator(folder[n - 1])) SafeAppend(folder, sizeof folder, "/");
  playerFile.UseConfiguration();  // without a Config.ini: its defaults
  playerFile.SetSaveFolder(folder);
  const long made = playerFile.Create(name);
  if (made == PROFILE_EXISTS) return ZekFail("the profile \"%s\" exists already in %s; it is left as it is", name, saveFolder);
  if (made != 0) return ZekFail("cannot create the profile \"%s\" in %s", name, saveFolder);
  printf("%s\n", playerFile.GetPath());
  return 0;
}

static int Check(const char *file) {
  if (!CopyIfFits(playerFile.path, sizeof playerFile.path, file)) return ZekFail("path too long: %s", file);
  if (playerFile.Load(1) != 0) return ZekFail("cannot read the profile %s", file);

  // Written into a memory file exactly as a save writes the disk file, then copied out.
  const char *scratch = "?|zektool profile check";
  if (!playerFile.WriteProfileFile(scratch)) return ZekFail("cannot write the profile text");
  DataFile probe;
  if (!probe.OpenAppend(scratch, DATAFILE_MEMORY, 1, false)) return ZekFail("cannot reopen the profile text");
  DynString stored(probe.name.Get());
  probe.Close();
  MemFile *mem = memFiles.Find(stored.Get());
  if (!mem) return ZekFail("profile text vanished");
  char buffer[4096];
  int got;
  while ((got = mem->Read(buffer, sizeof buffer)) > 0) fwrite(buffer, 1, got, stdout);
  mem->inUse = 0;
  memFiles.Delete(stored.Get());
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

int VerbProfile(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "new") == 0) return New(argv[2], argv[3]);
  if (argc == 3 && strcmp(argv[1], "check") == 0) return Check(argv[2]);
  return ZekFail("usage: zektool profile new NAME SAVEFOLDER | zektool profile check FILE");
}


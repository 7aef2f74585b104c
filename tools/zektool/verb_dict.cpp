// zektool dict: reads a dictionary file as the game does at start-up and prints each key's text
// as the game would show it (the key itself when the dictionary has no text for it).
#include <cstdio>

#include "gamesetup/dictionary.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

int VerbDict(int argc, char **argv) {
  if (argc < 3) return ZekFail("usage: zektool dict FILE KEY...");
  const int entries = dictionary.Load(nullptr, argv[1]);
  if (entries < 0) return ZekFail("cannot read the dictionary %s", argv[1]);
  fprintf(stderr, "%d entries\n", entries);
  for (int i = 2; i < argc; i++) printf("%s\n", dictionary.Translate(argv[i]));
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

// The text dictionary: localized texts by their English key, loaded from "GAME.DIC".
#pragma once

namespace ktrn {

class Dictionary {
public:
  // Entries added, or -1 when the file cannot be opened. Empty for now: nothing is loaded.
  int Load(const char *folder, const char *file);
  // The text for a key; a key without an entry comes back unchanged ("" for none).
  const char *Translate(const char *key);
};

extern Dictionary dictionary;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn

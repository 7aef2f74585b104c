/*
 * Hands each key back as its own text, null as an empty one.
 */
#include "dictionary.h"

#include "util.h"

namespace ktrn {

int Dictionary::Load(const char *, const char *) {
  TRACE(2, "Entered Dictionary::Load()");
  return 0;
}

const char *Dictionary::Translate(const char *key) { return key ? key : ""; }

}  // namespace ktrn

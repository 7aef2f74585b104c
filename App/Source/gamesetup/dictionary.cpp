/*
 * Loads pairs of quoted texts from a file and translates keys by binary search. Load passes each
 * line through ParseLine and AddEntry, which appends copies, and sorts the array once after the
 * last line. Lookup relies on that order, so anything added later needs a new sort before it can
 * be found reliably. A key without an entry serves as its own translation. Translate returns one
 * shared buffer, which its next call overwrites.
 */
#include "gamesetup/dictionary.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "shell/trace.h"

namespace ktrn {

static char *CopyText(const char *text) {
  size_t n = strlen(text) + 1;
  char *copy = (char *)malloc(n);
  if (copy) memcpy(copy, text, n);
  return copy;
}

DictionaryEntry::DictionaryEntry() : key(nullptr), value(nullptr) {}

DictionaryEntry::~DictionaryEntry() {
  free(key);
  free(value);
}

int CompareDictionaryEntries(const void *a, const void *b) {
  const char *ka = ((const DictionaryEntry *)a)->key;
  const char *kb = ((const DictionaryEntry *)b)->key;
  return strcmp(ka ? ka : "", kb ? kb : "");
}

Dictionary::Dictionary() : capacity(0), count(0), entries(nullptr) { result[0] = 0; }

Dictionary::~Dictionary() { Clear(); }

void Dictionary::Clear() {
  delete[] entries;
  entries = nullptr;
  capacity = 0;
  count = 0;
}

// Folder and file are joined without a separator, so the folder must bring its own. Entries
// already held stay, and the new ones are sorted in among them.
int Dictionary::Load(const char *folder, const char *file) {
  char name[1024];
  if (!file) file = "GAME.DIC";
  int n = folder ? snprintf(name, sizeof name, "%s%s", folder, file) : snprintf(name, sizeof name, "%s", file);
  char diskName[1024];
  if (n < 0 || (size_t)n >= sizeof name || !Sys_ResolvePath(name, diskName, sizeof diskName)) {
    TRACE(1, "Dictionary: file name too long");
    return -1;
  }
  // Only a regular file is read: a FIFO in its place must not stop the program.
  bool notRegular = false;
  const int fd = Sys_OpenRegularForRead(diskName, &notRegular);
  // Once gzdopen succeeds, gzclose also closes the descriptor; only when it fails must fd be
  // closed by hand. zlib reads uncompressed files through the same calls.
  gzFile f = fd >= 0 ? gzdopen(fd, "rb") : nullptr;
  if (!f) {
    if (fd >= 0) Sys_CloseFile(fd);
    TRACE(1, "Dictionary: cannot open %s%s", name, notRegular ? " (not a regular file)" : "");
    return -1;
  }
  int added = 0;
  char line[LINE_CHARS + 1];
  char key[LINE_CHARS + 1];
  char value[LINE_CHARS + 1];
  while (gzgets(f, line, sizeof line)) {
    if (ParseLine(line, key, value) == 0 && AddEntry(key, value) == 0) added++;
  }
  gzclose(f);
  // qsort swaps the raw bytes of the entries, so each owned pointer still ends up in exactly one
  // entry.
  if (count > 1) qsort(entries, count, sizeof(DictionaryEntry), CompareDictionaryEntries);
  char locale[LINE_CHARS + 1];
  // On a miss Lookup fills locale with the key itself, so the return code has to be checked as
  // well as the text.
  if (Lookup("__OSC_LOCALE_STRING", locale, sizeof locale) == 0 && locale[0]) {
    if (!Sys_SetCharacterLocale(locale)) TRACE(1, "Dictionary: locale %s is not available", locale);
  }
  return added;
}

int Dictionary::ParseLine(char *line, char *key, char *value) {
  // The cut comes before the quotes are looked at, so "//" ends a value too: "A" = "b//c" gives b.
  char *cut = strstr(line, "//");
  if (cut) *cut = 0;
  if ((cut = strchr(line, '\n')) != nullptr) *cut = 0;
  if ((cut = strchr(line, '\r')) != nullptr) *cut = 0;
  if (!line[0]) return -1;
  key[0] = 0;
  value[0] = 0;
  char *eq = strchr(line, '=');
  // Key and value are both empty here, and AddEntry turns such a pair away.
  if (!eq) return 0;

  // Key: after the first quote in front of "=", up to the next quote or the "=".
  char *open = (char *)memchr(line, '"', eq - line);
  if (open) {
    size_t k = 0;
    for (const char *p = open + 1; p < eq && *p != '"' && k < LINE_CHARS; p++) key[k++] = *p;
    key[k] = 0;
  }

  // Value: after the first quote within 256 characters of "=", up to the next quote, the end of
  // the line or the 255th character after "=".
  const char *limit = eq + 1;
  while (*limit && limit - eq < 256) limit++;
  const char *q = eq + 1;
  while (q < limit && *q != '"') q++;
  if (q < limit) {
    size_t v = 0;
    const char *end = eq + LINE_CHARS;
    for (const char *p = q + 1; *p && *p != '"' && p < end && v < LINE_CHARS; p++) value[v++] = *p;
    value[v] = 0;
  }
  return 0;
}

int Dictionary::AddEntry(const char *key, const char *value) {
  // A value equal to its key needs no entry, since a miss in Lookup yields the same text.
  if (!key || !value || !key[0] || !value[0] || strcmp(key, value) == 0) return -1;
  if (count == capacity) {
    int newCapacity = capacity + 128;
    DictionaryEntry *grown = new DictionaryEntry[newCapacity];
    // The old pointers are nulled because delete[] runs the destructors, which would otherwise
    // free texts the new array now owns.
    for (int i = 0; i < count; i++) {  // move the owned texts over
      grown[i].key = entries[i].key;
      grown[i].value = entries[i].value;
      entries[i].key = nullptr;
      entries[i].value = nullptr;
    }
    delete[] entries;
    entries = grown;
    capacity = newCapacity;
  }
  char *k = CopyText(key);
  char *v = CopyText(value);
  if (!k || !v) {
    free(k);
    free(v);
    return -1;
  }
  entries[count].key = k;
  entries[count].value = v;
  count++;
  return 0;
}

int Dictionary::Lookup(const char *key, char *out, size_t outSize) const {
  const char *k = key ? key : "";
  // With 5 entries the first probe is 2; a smaller key sets hi to 1 and probes 0 next. An empty
  // dictionary starts with hi at -1 and goes straight to the miss.
  int lo = 0, hi = count - 1;
  const char *found = nullptr;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = strcmp(k, entries[mid].key ? entries[mid].key : "");
    if (c == 0) {
      found = entries[mid].value;
      break;
    }
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  if (out && outSize) snprintf(out, outSize, "%s", found ? found : k);
  return found ? 0 : -1;
}

const char *Dictionary::Translate(const char *key) {
  if (!key) {
    result[0] = 0;
  } else if (strlen(key) > RESULT_CHARS) {
    // A key this long is not looked up, only returned cut to RESULT_CHARS.
    memcpy(result, key, RESULT_CHARS);
    result[RESULT_CHARS] = 0;
  } else if (key >= result && key < result + sizeof result) {
    // Lookup prints into result while still reading the key, so the two must not overlap.
    char copy[RESULT_CHARS + 1];  // translating our own result again
    memcpy(copy, key, strlen(key) + 1);
    Lookup(copy, result, sizeof result);
  } else {
    Lookup(key, result, sizeof result);
  }
  return result;
}

// Returns the full length the text needed, even when it was cut: size 4 and "abcdef" leave "abc"
// and return 6.
int FormatText(char *buffer, size_t size, const char *format, ...) {
  if (!buffer || !size) return -1;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, size, format, args);
  va_end(args);
  buffer[size - 1] = 0;
  if (n < 0) buffer[0] = 0;
  return n;
}

}  // namespace ktrn

// The text dictionary: localized texts by their English key, loaded from "GAME.DIC".
#pragma once
#include <cstddef>

namespace ktrn {

// One key and its text; both owned heap copies (null when empty).
struct DictionaryEntry {
  char *key;
  char *value;
  DictionaryEntry();
  ~DictionaryEntry();
};

// Byte-wise order of the keys (a null key counts as empty); the qsort comparator of the entries.
int CompareDictionaryEntries(const void *a, const void *b);

class Dictionary {
public:
  enum { LINE_CHARS = 255, RESULT_CHARS = 4096 };

  int capacity;
  int count;
  DictionaryEntry *entries;  // sorted by key after Load
  char result[RESULT_CHARS + 1];

  Dictionary();
  ~Dictionary();

  // Reads folder + "GAME.DIC" (folder + file when a file is given, the file alone without a
  // folder), plain or gzip. Entries added, or -1 when the file cannot be opened.
  int Load(const char *folder, const char *file);
  // Splits one line into its quoted key and value (buffers of LINE_CHARS + 1). -1 for an empty
  // line, else 0 (both empty when the line holds no "=").
  static int ParseLine(char *line, char *key, char *value);
  // -1 when either text is missing or empty, or both are equal; else 0.
  int AddEntry(const char *key, const char *value);
  // Exact-case search: the value (found, 0) or the key itself (-1) into out.
  int Lookup(const char *key, char *out, size_t outSize) const;
  // The text for a key in the result buffer; a key without an entry comes back unchanged,
  // cut to RESULT_CHARS characters ("" for none).
  const char *Translate(const char *key);
  void Clear();
};

extern Dictionary dictionary;  // defined in globals.cpp (build order of the globals)

// vsnprintf into a buffer of size characters: at most size - 1 are written and the text is
// always terminated inside the buffer. Returns vsnprintf's result.
int FormatText(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace ktrn

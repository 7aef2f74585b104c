#include "gamesetup/settings.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/datafile.h"
#include "shell/trace.h"

namespace ktrn {

enum { LINE_CHARS = SETTING_LINE_CHARS + 1 };  // a line, its line feed and the terminator

// The standard decimal conversion (leading blanks, optional sign, digits; 0 without digits),
// saturated to 32 bits so a huge number reads as the largest one rather than wrapping.
static long ConvertDecimal(const char *text) {
  errno = 0;
  long v = strtol(text, nullptr, 10);
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return v;
}

// The leading decimal number of a text, 0 when there is none. Words such as "nan" or "inf" are
// not numbers here: a profile value never becomes not-a-number.
static double ConvertFloat(const char *text) {
  const char *p = text;
  while (*p == ' ' || *p == '\t') p++;
  const char *q = p;
  if (*q == '+' || *q == '-') q++;
  if (!(*q >= '0' && *q <= '9') && *q != '.') return 0.0;
  double v = strtod(p, nullptr);
  return std::isnan(v) ? 0.0 : v;
}

// A setting's text as it is put together: every piece is copied after the previous one. The
// callers' pieces never pass SETTING_TEXT_CHARS - 1 together (keys are short, the help is cut
// and a string value limited to what its line carries); a piece that would is cut, so the
// buffer cannot overflow whatever a caller does.
namespace {

struct TextOut {
  char *at, *end;

  explicit TextOut(char *text) : at(text), end(text + SETTING_TEXT_CHARS - 1) { *at = 0; }
  void Put(const char *piece, size_t n) {
    if (n > (size_t)(end - at)) n = (size_t)(end - at);
    memcpy(at, piece, n);
    at += n;
    *at = 0;
  }
  void Put(const char *piece) { Put(piece, strlen(piece)); }
  int Length(const char *text) const { return (int)(at - text); }
};

}  // namespace

// A numbered setting's line: key="number", then " // " and the help when there is one.
static int FormatNumberLine(char *text, const char *key, const char *number, const char *help) {
  TextOut out(text);
  out.Put(key);
  out.Put("=\"");
  out.Put(number);
  out.Put("\"");
  // The help is only a comment: what of it would push the line past what the reader takes is
  // left out, never the value.
  size_t helpLength = help ? strlen(help) : 0;
  const size_t base = (size_t)out.Length(text) + 1;  // and the line feed
  if (helpLength && base + 4 + helpLength > (size_t)SETTING_LINE_CHARS)
    helpLength = base + 4 < (size_t)SETTING_LINE_CHARS ? SETTING_LINE_CHARS - base - 4 : 0;
  if (helpLength) {
    out.Put(" // ");
    out.Put(help, helpLength);
  }
  out.Put("\n");
  return out.Length(text);
}

// "%d" without the formatted-output machinery: a profile writes some 400 whole numbers.
static void FormatDecimal(char (&out)[16], int32_t number) {
  char digits[12];
  int n = 0;
  uint32_t magnitude = number < 0 ? 0u - (uint32_t)number : (uint32_t)number;
  do {
    digits[n++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  int at = 0;
  if (number < 0) out[at++] = '-';
  while (n) out[at++] = digits[--n];
  out[at] = 0;
}

static int FormatDecimalLine(char *text, const char *key, int32_t number, const char *help) {
  char digits[16];
  FormatDecimal(digits, number);
  return FormatNumberLine(text, key, digits, help);
}

// Stores v limited to [min, max]; gives the stored value.
template <class T> static T StoreClamped(T &value, T v, T min, T max) {
  value = v < min ? min : v > max ? max : v;
  return value;
}

// "%.<places>f" of a float for 5 or 10 places, without the formatted-output machinery (a
// profile writes some 340 of them). The value times 10^places is exact in a double: a float
// carries 24 significant bits, and 10^5 adds 12 more, 10^10 adds 24 (their powers of two aside).
// So rounding that product to a whole number under the current rounding mode (ties to even) is
// the rounding the formatted output makes of the exact decimal value. False, with nothing
// written, where the product may not fit a whole number (or is no number at all).
static bool FormatFixed(char *out, int size, float value, int places) {
  if (!(fabsf(value) < 1e9f) || size < 32) return false;
  const int64_t scale = places == 5 ? 100000 : 10000000000;
  const int64_t scaled = (int64_t)nearbyint(fabs((double)value) * (double)scale);
  char digits[24];
  int n = 0;
  for (int64_t rest = scaled; rest || n <= places; rest /= 10) {
    if (n == places) digits[n++] = '.';
    digits[n++] = (char)('0' + rest % 10);
  }
  int at = 0;
  if (std::signbit(value)) out[at++] = '-';  // as the formatted output, -0 and all
  while (n) out[at++] = digits[--n];
  out[at] = 0;
  return true;
}

void FormatSettingFloat(char *out, int size, float value) {
  int places = fabsf(value) >= 0.001f || value == 0.0f ? 5 : 10;
  // A value too small for ten places reads back as a zero: it is written as that zero is, so a
  // profile read and saved again writes the same text.
  if (places == 10 && nearbyint(fabs((double)value) * 1e10) == 0.0) places = 5;
  if (FormatFixed(out, size, value, places)) return;
  snprintf(out, size, places == 5 ? "%.5f" : "%.10f", value);
}

bool Setting::SetKey(const char *text) { return SafeCopy(key, text ? text : "") < sizeof key; }

// ---------------------------------------------------------------------------------------------
// The table and its index

// Keys compare without regard to ASCII case only, whatever character locale the dictionary
// chose: a key must hash and compare the same way at registration and at every load.
static unsigned FoldAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

static bool SameKey(const char *a, const char *b) {
  if (strcmp(a, b) == 0) return true;  // the usual case: the file spells the key as it was written
  for (; FoldAscii((unsigned char)*a) == FoldAscii((unsigned char)*b); a++, b++)
    if (!*a) return true;
  return false;
}

// The key's hash, eight bytes at a time. Setting bit 5 of every byte folds the ASCII letters'
// cases together (and a few other pairs, which the comparison then tells apart).
static unsigned HashKey(const char *key, size_t length) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ length;
  for (size_t at = 0; at < length; at += 8) {
    uint64_t word = 0;
    memcpy(&word, key + at, length - at < 8 ? length - at : 8);
    h = (h ^ (word | 0x2020202020202020ull)) * 0xff51afd7ed558ccdull;
    h ^= h >> 29;
  }
  // Keys differ in a digit or two ("Axis [01, 05] Center"): the high bits are mixed down so
  // the low bits that pick the slot depend on every byte.
  h ^= h >> 32;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return (unsigned)h;
}

SettingTable::SettingTable() : count(0) {
  memset(items, 0, sizeof items);
  memset(slots, 0, sizeof slots);
  memset(owners, 0, sizeof owners);
}

bool SettingTable::Add(Setting &setting) {
  if (count >= SETTING_TABLE_CAPACITY) {
    TRACE(1, "Too many settings: %s is not kept", setting.key);
    return false;
  }
  const int index = count++;
  items[index] = &setting;
  for (unsigned i = HashKey(setting.key, strlen(setting.key));; i++) {
    uint16_t &slot = slots[i & (SETTING_INDEX_SLOTS - 1)];
    if (!slot) {
      slot = (uint16_t)(index + 1);
      owners[index] = (uint16_t)index;
      return true;
    }
    if (SameKey(items[slot - 1]->key, setting.key)) {
      owners[index] = (uint16_t)(slot - 1);  // found through the first one of its key
      return true;
    }
  }
}

int SettingTable::FindIndex(const char *key, size_t length) const {
  for (unsigned i = HashKey(key, length);; i++) {
    uint16_t slot = slots[i & (SETTING_INDEX_SLOTS - 1)];
    if (!slot) return -1;
    if (SameKey(items[slot - 1]->key, key)) return slot - 1;
  }
}

Setting *SettingTable::Find(const char *key) const {
  int index = key ? FindIndex(key, strlen(key)) : -1;
  return index < 0 ? nullptr : items[index];
}

namespace {

// The stream's lines, cut as the data file's line reader cuts them (at most LINE_CHARS - 1
// characters a piece, a line feed ends a piece and stays in it), taken from blocks read
// whole: one read call per block instead of one per line.
struct LinePieces {
  DataFile &stream;
  char block[4096];
  int have = 0, at = 0;
  bool ended = false;

  explicit LinePieces(DataFile &s) : stream(s) {}

  // Fills the block so that a whole piece is there (or the stream has ended).
  void Fill() {
    while (!ended && have - at < LINE_CHARS - 1) {
      memmove(block, block + at, (size_t)(have - at));
      have -= at;
      at = 0;
      const int got = stream.Read(block + have, (int)sizeof block - have);
      if (got <= 0) ended = true;
      else have += got;
    }
  }

  // The next line without its line feed or anything from a carriage return on; false at the
  // end. A line whose feed is not within SETTING_LINE_CHARS characters is skipped whole: taken
  // in pieces, text inside a value would become lines (settings) of their own.
  bool Next(char (&line)[LINE_CHARS]) {
    int n;
    const char *feed;
    for (;;) {
      Fill();
      if (at >= have) return false;
      n = have - at < LINE_CHARS - 1 ? have - at : LINE_CHARS - 1;
      feed = static_cast<const char *>(memchr(block + at, '\n', (size_t)n));
      if (feed || n < LINE_CHARS - 1) break;
      TRACE(1, "A profile line longer than %d characters is skipped whole", SETTING_LINE_CHARS - 1);
      // Past the rest of it, up to and with its line feed (or to the end of the stream).
      for (at += n;; at = have) {
        Fill();
        if (at >= have) return false;
        const char *end = static_cast<const char *>(memchr(block + at, '\n', (size_t)(have - at)));
        if (end) {
          at = (int)(end - block) + 1;
          break;
        }
      }
    }
    if (feed) n = (int)(feed - (block + at)) + 1;
    int keep = feed ? n - 1 : n;
    const char *ret = static_cast<const char *>(memchr(block + at, '\r', (size_t)keep));
    if (ret) keep = (int)(ret - (block + at));
    memcpy(line, block + at, (size_t)keep);
    line[keep] = 0;
    at += n;
    return true;
  }
};

}  // namespace

int SettingTable::ReadAll(DataFile &stream) {
  const int valued = Gather(stream);
  if (valued > 0) HandOut();
  return valued;
}

int SettingTable::Gather(DataFile &stream) {
  std::vector<KeyLine> &lines = readLines;
  std::vector<char> &values = readValues;
  lines.clear();
  values.clear();
  lines.reserve((size_t)count + 16);  // a profile as saved holds one line per setting
  values.reserve((size_t)count * 16);
  std::vector<int> &first = readFirst, &last = readLast;  // the lines of a key, by its first setting
  first.assign((size_t)count, -1);
  last.assign((size_t)count, -1);
  int valued = 0;
  char line[LINE_CHARS];
  LinePieces pieces(stream);
  while (pieces.Next(line)) {
    if (line[0] == '/' && line[1] == '/') continue;
    if (!line[0]) continue;
    char *cut;

    // The key is the first "="-separated token; blanks are part of it.
    char *name = line;
    while (*name == '=') name++;
    char *eq = strchr(name, '=');
    if (eq) *eq = 0;
    const int owner = FindIndex(name, eq ? (size_t)(eq - name) : strlen(name));
    if (owner < 0) continue;

    KeyLine found = {-1, -1};
    if (eq) {
      char *text = eq + 1;
      if ((cut = strstr(text, "//")) != nullptr) *cut = 0;
      if (*text == '"') text++;
      if ((cut = strrchr(text, '"')) != nullptr) *cut = 0;
      const size_t n = strlen(text) + 1;
      found.value = (int)values.size();
      values.resize(values.size() + n);
      memcpy(&values[(size_t)found.value], text, n);
      valued++;
    }
    lines.push_back(found);
    const int added = (int)lines.size() - 1;
    if (last[owner] >= 0)
      lines[last[owner]].next = added;
    else
      first[owner] = added;
    last[owner] = added;
  }
  return valued;
}

void SettingTable::HandOut() {
  std::vector<KeyLine> &lines = readLines;
  std::vector<char> &values = readValues;
  // Settings that share a key take its lines in turn; where the other keys stand does not matter.
  std::vector<int> &unread = readFirst;  // per key, its next line not yet taken
  for (int i = 0; i < count; i++) {
    int &l = unread[owners[i]];
    if (l < 0) continue;
    items[i]->Read(lines[l].value < 0 ? "" : &values[lines[l].value]);  // a bare key reads as ""
    l = lines[l].next;
  }
}

bool SettingTable::WriteAll(DataFile &stream) const {
  char block[8192];
  int used = 0;
  for (int i = 0; i < count; i++) {
    if (!items[i]->key[0]) continue;
    if (used > (int)sizeof block - SETTING_TEXT_CHARS) {
      if (stream.Write(block, used) != used) return false;
      used = 0;
    }
    used += items[i]->Format(block + used);
  }
  return used == 0 || stream.Write(block, used) == used;
}

// ---------------------------------------------------------------------------------------------
// Reading and writing each kind

bool Setting::Write(DataFile &stream) const {
  char text[SETTING_TEXT_CHARS];
  const int n = Format(text);
  return n == 0 || stream.Write(text, n) == n;
}

int SettingSection::Format(char *text) const {
  TextOut out(text);
  out.Put("\n");
  out.Put(key);
  out.Put("\n");
  return out.Length(text);
}

// A value is written between double quotes and read back up to the last quote, so it cannot
// hold a quote or a line break: those are left out.
// A value is also cut to what its line carries.
int StringSetting::Format(char *text) const {
  TextOut out(text);
  out.Put(key);
  out.Put("=\"");
  const char *p = secret ? "" : value.Get();
  size_t room = Capacity();
  while (*p && room) {
    size_t run = strcspn(p, "\r\n\"");
    if (run > room) run = room;
    out.Put(p, run);
    room -= run;
    p += run;
    if (*p == '\r' || *p == '\n' || *p == '"') p++;
  }
  out.Put("\"\n");
  return out.Length(text);
}

size_t StringSetting::Capacity() const {
  const size_t framing = strlen(key) + 4;  // key, '="', '"' and the line feed
  return framing < (size_t)SETTING_LINE_CHARS ? SETTING_LINE_CHARS - framing : 0;
}

void StringSetting::Set(const char *text) {
  text = text ? text : "";
  const size_t n = strlen(text), room = Capacity();
  if (n <= room) {
    value.Assign(text);
    return;
  }
  std::vector<char> cut(text, text + room);
  cut.push_back(0);
  value.Assign(cut.data());
}

void StringSetting::CopyFrom(const StringSetting &other) {
  if (&other == this) return;
  SafeCopy(key, other.key);
  help = other.help;
  value.Assign(other.Get());
  secret = other.secret;
}

bool StringSetting::Read(const char *text) {
  Set(text);
  return true;
}

int BoolSetting::Format(char *text) const { return FormatNumberLine(text, key, value ? "1" : "0", help); }

bool BoolSetting::Read(const char *text) {
  if (!text || !text[0]) return false;
  Set(strcmp(text, "0") == 0 ? 0 : 1);
  return true;
}

uint8_t BoolSetting::Set(uint8_t v) { return StoreClamped(value, v, min, max); }

int IntSetting::Format(char *text) const { return FormatDecimalLine(text, key, value, help); }

bool IntSetting::Read(const char *text) {
  if (!text || !text[0]) return false;
  Set((int32_t)ConvertDecimal(text));
  return true;
}

int32_t IntSetting::Set(int32_t v) { return StoreClamped(value, v, min, max); }

int UIntSetting::Format(char *text) const { return FormatDecimalLine(text, key, (int32_t)value, help); }

bool UIntSetting::Read(const char *text) {
  if (!text || !text[0]) return false;
  Set((uint32_t)(int32_t)ConvertDecimal(text));
  return true;
}

uint32_t UIntSetting::Set(uint32_t v) { return StoreClamped(value, v, min, max); }

int ShortSetting::Format(char *text) const { return FormatDecimalLine(text, key, (int32_t)value, help); }

bool ShortSetting::Read(const char *text) {
  if (!text || !text[0]) return false;
  Set((uint16_t)(uint32_t)(int32_t)ConvertDecimal(text));
  return true;
}

uint16_t ShortSetting::Set(uint16_t v) { return StoreClamped(value, v, min, max); }

int FloatSetting::Format(char *text) const {
  char number[64];
  FormatSettingFloat(number, sizeof number, value);
  return FormatNumberLine(text, key, number, help);
}

bool FloatSetting::Read(const char *text) {
  if (!text || !text[0]) return false;
  Set((float)ConvertFloat(text));
  return true;
}

float FloatSetting::Set(float v) {
  if (std::isnan(v)) return value;  // keeps the range promise for callers that compute a NaN
  return StoreClamped(value, v, min, max);
}

int PointSetting::Format(char *text) const {
  char number[16];
  TextOut out(text);
  out.Put(key);
  out.Put("=\"(");
  FormatDecimal(number, x);
  out.Put(number);
  out.Put(", ");
  FormatDecimal(number, y);
  out.Put(number);
  out.Put(")\"\n");
  return out.Length(text);
}

bool PointSetting::Read(const char *text) {
  int a = 0, b = 0;
  int n = text ? sscanf(text, "(%d, %d)", &a, &b) : 0;
  if (n < 1) a = 0;
  if (n < 2) b = 0;
  x = a;
  y = b;
  return n == 2;
}

}  // namespace ktrn

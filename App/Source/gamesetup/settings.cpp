#include "gamesetup/settings.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine/datafile.h"

namespace ktrn {

enum { LINE_CHARS = 384 };  // profile lines are read in pieces of at most 383 characters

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

static bool WriteHelp(DataFile &stream, const DynString &help) {
  if (help.IsEmpty()) return true;
  return stream.WriteString(" // ") && stream.WriteString(help.Get());
}

static bool WriteNumberLine(DataFile &stream, const DynString &key, const char *number, const DynString &help) {
  return stream.WriteString(key.Get()) && stream.WriteString("=\"") && stream.WriteString(number) &&
         stream.WriteString("\"") && WriteHelp(stream, help) && stream.WriteString("\n");
}

static bool WriteDecimalLine(DataFile &stream, const DynString &key, int number, const DynString &help) {
  char text[16];
  snprintf(text, sizeof text, "%d", number);
  return WriteNumberLine(stream, key, text, help);
}

// Stores v limited to [min, max]; gives the stored value.
template <class T> static T StoreClamped(T &value, T v, T min, T max) {
  value = v < min ? min : v > max ? max : v;
  return value;
}

void FormatSettingFloat(char *out, int size, float value) {
  if (fabsf(value) >= 0.001f || value == 0.0f)
    snprintf(out, size, "%.5f", value);
  else
    snprintf(out, size, "%.10f", value);
}

bool Setting::ReadFromFile(DataFile &stream) {
  long start = stream.Tell();
  char line[LINE_CHARS];
  int counted = 0;
  bool found = false;
  while (stream.ReadLine(line, sizeof line)) {
    if (strncasecmp(line, "//", 2) == 0) continue;
    char *cut = strchr(line, '\n');
    if (cut) *cut = 0;
    if ((cut = strchr(line, '\r')) != nullptr) *cut = 0;
    if (!line[0]) continue;
    counted++;

    // The key is the first "="-separated token; blanks are part of it.
    char *name = line;
    while (*name == '=') name++;
    char *eq = strchr(name, '=');
    if (eq) *eq = 0;
    if (strcasecmp(name, key.Get()) != 0) continue;

    if (!eq) {
      Read("");  // a bare key reads as an empty value
    } else {
      char *text = eq + 1;
      if ((cut = strstr(text, "//")) != nullptr) *cut = 0;
      if (*text == '"') text++;
      if ((cut = strrchr(text, '"')) != nullptr) *cut = 0;
      Read(text);
    }
    found = true;
    break;
  }
  if (found && counted == 1) return true;
  stream.Seek(start);
  return found;
}

bool SettingSection::Write(DataFile &stream) {
  return stream.WriteString("\n") && stream.WriteString(key.Get()) && stream.WriteString("\n");
}

// A value is written between double quotes and read back up to the last quote, so it cannot
// hold a quote or a line break: those are left out.
bool StringSetting::Write(DataFile &stream) {
  if (!stream.WriteString(key.Get()) || !stream.WriteString("=\"")) return false;
  const char *p = secret ? "" : value.Get();
  while (*p) {
    size_t run = strcspn(p, "\r\n\"");
    if (run && stream.Write(p, (int)run) != (int)run) return false;
    p += run;
    if (*p) p++;
  }
  return stream.WriteString("\"\n");
}

bool StringSetting::Read(const char *text) {
  value.Assign(text ? text : "");
  return true;
}

void StringSetting::CopyFrom(const StringSetting &other) {
  key.Assign(other.key.Get());
  help.Assign(other.help.Get());
  value.Assign(other.value.Get());
}

bool BoolSetting::Write(DataFile &stream) { return WriteNumberLine(stream, key, value ? "1" : "0", help); }

bool BoolSetting::Read(const char *text) {
  if (!text || !text[0]) return false;
  Set(strcmp(text, "0") == 0 ? 0 : 1);
  return true;
}

uint8_t BoolSetting::Set(uint8_t v) { return StoreClamped(value, v, min, max); }

bool IntSetting::Write(DataFile &stream) { return WriteDecimalLine(stream, key, (int)value, help); }

bool IntSetting::Read(const char *text) {
  if (!text || !text[0]) return false;
  Set((int32_t)ConvertDecimal(text));
  return true;
}

int32_t IntSetting::Set(int32_t v) { return StoreClamped(value, v, min, max); }

bool UIntSetting::Write(DataFile &stream) { return WriteDecimalLine(stream, key, (int)(int32_t)value, help); }

bool UIntSetting::Read(const char *text) {
  if (!text || !text[0]) return false;
  Set((uint32_t)(int32_t)ConvertDecimal(text));
  return true;
}

uint32_t UIntSetting::Set(uint32_t v) { return StoreClamped(value, v, min, max); }

bool ShortSetting::Write(DataFile &stream) { return WriteDecimalLine(stream, key, (int)value, help); }

bool ShortSetting::Read(const char *text) {
  if (!text || !text[0]) return false;
  Set((uint16_t)(uint32_t)(int32_t)ConvertDecimal(text));
  return true;
}

uint16_t ShortSetting::Set(uint16_t v) { return StoreClamped(value, v, min, max); }

bool FloatSetting::Write(DataFile &stream) {
  char number[64];
  FormatSettingFloat(number, sizeof number, value);
  return WriteNumberLine(stream, key, number, help);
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

bool PointSetting::Write(DataFile &stream) {
  char pair[32];
  snprintf(pair, sizeof pair, "(%d, %d)", (int)x, (int)y);
  return stream.WriteString(key.Get()) && stream.WriteString("=\"") && stream.WriteString(pair) &&
         stream.WriteString("\"\n");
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

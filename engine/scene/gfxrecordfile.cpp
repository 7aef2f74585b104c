/*
 * Turns a text description of graphics adapters into a SysGfxRecordDesc, from a file or from
 * memory. The file reader loads a bounded amount of text and passes it to the parser, which goes
 * line by line: an [ADAPTER] line appends an adapter, and the KEY=value lines after it fill that
 * last one. Lists are split in place, so the helpers need a writable value. The first bad line
 * ends the parse with its number and a reason; adapters read before it stay in the output, which
 * is complete only when the result is true.
 */
#include "engine/scene/gfxrecordfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/keyreader.h"
#include "engine/str.h"
#include "platform/sys_gfx.h"

namespace {

// Descriptions are small; these bound what one may ask the recorder to hold.
const size_t kMaxAdapters = 64;
// Counted for each adapter separately.
const size_t kMaxModes = 4096;
const size_t kMaxFileSize = 1 << 20;

// Base 0 lets the prefix choose the radix: "16", "0x10" and "020" all give 16. A leading minus is
// refused up front because strtoull would accept it and wrap the value.
bool Number(const char *text, uint32_t *out) {
  if (!text || !*text || *text == '-') return false;
  char *end = nullptr;
  errno = 0;
  const unsigned long long v = strtoull(text, &end, 0);
  // The whole text must be consumed, so "12x" fails, as does 4294967296, one past the 32-bit
  // range.
  if (errno || *end || v > 0xFFFFFFFFull) return false;
  *out = (uint32_t)v;
  return true;
}

// Splits "(a,b,c)" (or a single value without parentheses) into at most max items; the count,
// or -1 when the form is wrong.
int Items(char *value, char **items, int max) {
  // The items point into value, whose commas and closing parenthesis become terminators; they last
  // only as long as that buffer.
  size_t n = strlen(value);
  if (value[0] == '(') {
    if (n < 2 || value[n - 1] != ')') return -1;
    value[n - 1] = '\0';
    value++;
  }
  // "()" and an empty value both give a count of 0, not an error.
  if (!*value) return 0;
  int count = 0;
  for (char *p = value;;) {
    // Tested before storing, so one item too many fails without writing past the array.
    if (count == max) return -1;
    items[count++] = p;
    char *comma = strchr(p, ',');
    if (!comma) break;
    *comma = '\0';
    p = comma + 1;
  }
  return count;
}

// want may be at most 8, the size of the local array. When a later item is bad, the earlier
// numbers have already been written to out.
bool Numbers(char *value, uint32_t *out, int want) {
  char *items[8];
  if (Items(value, items, 8) != want) return false;
  for (int i = 0; i < want; i++)
    if (!Number(items[i], &out[i])) return false;
  return true;
}

bool Mode(char *value, SysGfxMode *m) {
  char *items[4];
  uint32_t w, h, hz;
  if (Items(value, items, 4) != 4 || !Number(items[0], &w) || !Number(items[1], &h) || !Number(items[3], &hz))
    return false;
  const int format = Sys_GfxFormatFromName(items[2]);
  // Format 0 stands for an unknown name. A rate of 0 is accepted, and m stays untouched unless all
  // four items pass.
  if (!format || w == 0 || h == 0 || w > 65536 || h > 65536 || hz > 1000) return false;
  *m = {(int)w, (int)h, format, (int)hz};
  return true;
}

// Builds a mask with one bit per format number: formats 2 and 5 give 0x24. An empty list succeeds
// with 0, and repeated names change nothing.
bool Formats(char *value, uint32_t *out) {
  char *items[SYS_GFX_FORMAT_COUNT];
  const int n = Items(value, items, SYS_GFX_FORMAT_COUNT);
  if (n < 0) return false;
  *out = 0;
  for (int i = 0; i < n; i++) {
    const int f = Sys_GfxFormatFromName(items[i]);
    if (!f) return false;
    *out |= 1u << f;
  }
  return true;
}

// One KEY=value line of an adapter; the reason when it is wrong, else null.
const char *ApplyKey(KeyReader &kr, const char *key, char *value, SysGfxRecordAdapter &a) {
  uint32_t v[2];
  if (strcmp(key, "DESCRIPTION") == 0) {
    char text[sizeof a.info.description];
    const size_t n = strlen(value);
    if (n < 2 || value[0] != '"' || value[n - 1] != '"') return "Description wants a quoted text";
    // An empty pair of quotes is settled here; any other text is fetched through kr, which must
    // therefore still hold this line.
    if (n == 2) text[0] = '\0';
    else if (!kr.GetString("DESCRIPTION", text)) return "Description wants a quoted text";
    SafeCopy(a.info.description, text);
  } else if (strcmp(key, "VENDOR") == 0) {
    if (!Number(value, &a.info.vendorId)) return "Vendor wants a number";
  } else if (strcmp(key, "MAXTEXTURE") == 0) {
    if (!Numbers(value, v, 2) || v[0] > 65536 || v[1] > 65536) return "MaxTexture wants (W,H)";
    a.caps.maxTextureWidth = (int)v[0];
    a.caps.maxTextureHeight = (int)v[1];
  } else if (strcmp(key, "PAIRS") == 0) {
    if (!Number(value, &a.pairs)) return "Pairs wants a number";
  } else if (strcmp(key, "CAPS") == 0) {
    // NONE leaves caps.bits as it was and only marks the caps unreadable.
    a.capsReadable = strcmp(value, "NONE") != 0;
    if (a.capsReadable && !Number(value, &a.caps.bits)) return "Caps wants a number or NONE";
  } else if (strcmp(key, "MODE") == 0) {
    SysGfxMode m;
    if (!Mode(value, &m)) return "Mode wants (W,H,FORMAT,HZ)";
    if (a.modes.size() >= kMaxModes) return "too many modes";
    // Repeated MODE lines add up, whereas a repeated key of another kind replaces the earlier
    // value.
    a.modes.push_back(m);
  } else if (strcmp(key, "DESKTOP") == 0) {
    if (!Mode(value, &a.desktop)) return "Desktop wants (W,H,FORMAT,HZ)";
    a.hasDesktop = true;
  } else if (strcmp(key, "MULTISAMPLE") == 0) {
    char *items[16];
    const int n = Items(value, items, 16);
    if (n < 0) return "Multisample wants (COUNT,...)";
    a.multisampleCounts = 0;
    for (int i = 0; i < n; i++) {
      uint32_t count;
      if (!Number(items[i], &count) || count < 2 || count > SYS_GFX_MULTISAMPLE_MAX)
        return "Multisample counts run from 2 to 16";
      // The bit index is the sample count itself, so (2,4) gives 0x14.
      a.multisampleCounts |= 1u << count;
    }
  } else if (strcmp(key, "QUALITYLEVELS") == 0) {
    if (!Numbers(value, v, 1)) return "QualityLevels wants (N)";
    a.qualityLevels = v[0];
  } else if (strcmp(key, "DRIVER") == 0) {
    if (!Numbers(value, a.info.driverVersion, 2)) return "Driver wants (A,B)";
  } else if (strcmp(key, "SHADERS") == 0) {
    if (!Numbers(value, v, 2)) return "Shaders wants (VS,PS)";
    a.caps.vertexShaderVersion = v[0];
    a.caps.pixelShaderVersion = v[1];
  } else if (strcmp(key, "TEXTUREMEMORY") == 0) {
    if (!Number(value, &a.textureMemory)) return "TextureMemory wants a number";
  } else if (strcmp(key, "TEXTUREFORMATS") == 0) {
    if (!Formats(value, &a.textureFormats)) return "TextureFormats wants format names";
  } else if (strcmp(key, "TARGETFORMATS") == 0) {
    if (!Formats(value, &a.targetFormats)) return "TargetFormats wants format names";
  } else if (strcmp(key, "DEPTHFORMATS") == 0) {
    if (!Formats(value, &a.depthFormats)) return "DepthFormats wants format names";
  } else {
    return "unknown key";
  }
  return nullptr;
}

}  // namespace

bool ParseGfxRecordText(const char *text, size_t size, SysGfxRecordDesc *out, char *why, size_t whySize) {
  auto fail = [&](int line, const char *reason) {
    if (why && whySize) SafeFormat(why, whySize, "line %d: %s", line, reason);
    return false;
  };
  if (!out) return fail(0, "nothing to fill");
  out->adapters.clear();
  if (!text) return fail(0, "no text");
  KeyReader kr;
  size_t at = 0;
  int lineNumber = 0;
  while (at < size) {
    size_t end = at;
    while (end < size && text[end] != '\n') end++;
    lineNumber++;
    const std::string raw(text + at, end - at);
    // Steps over the newline; after a last line without one, at ends up past size and the loop
    // stops.
    at = end + 1;
    // SetLine takes a C string, so a zero byte would silently cut off the rest of the line.
    if (raw.find('\0') != std::string::npos) return fail(lineNumber, "a zero byte in the text");
    if (!kr.SetLine(raw.c_str())) return fail(lineNumber, "line longer than 255 characters");
    // Lines that carry no data are skipped but still counted, which keeps reported numbers in step
    // with the text.
    if (kr.ParseLine() != KEYLINE_DATA) continue;
    if (strcmp(kr.line, "[ADAPTER]") == 0) {
      if (out->adapters.size() >= kMaxAdapters) return fail(lineNumber, "too many adapters");
      out->adapters.emplace_back();
      continue;
    }
    // The first '=' splits the line, so the value may contain more of them.
    char *eq = strchr(kr.line, '=');
    if (!eq) return fail(lineNumber, "KEY=value expected");
    if (out->adapters.empty()) return fail(lineNumber, "a key before the first [ADAPTER]");
    char key[64], value[KeyReader::kBufferSize];
    const size_t keyLength = (size_t)(eq - kr.line);
    if (keyLength == 0 || keyLength >= sizeof key) return fail(lineNumber, "unknown key");
    memcpy(key, kr.line, keyLength);
    key[keyLength] = '\0';
    SafeCopy(value, eq + 1);
    if (const char *reason = ApplyKey(kr, key, value, out->adapters.back())) return fail(lineNumber, reason);
  }
  return true;
}

bool ReadGfxRecordFile(const char *path, SysGfxRecordDesc *out, char *why, size_t whySize) {
  FILE *f = OpenProgramFile(path, "rb");
  if (!f) {
    if (why && whySize) SafeFormat(why, whySize, "cannot open %s", path ? path : "(null)");
    return false;
  }
  // Reading stops once the text exceeds the limit, so a huge file costs at most one block beyond
  // it. A file of exactly 1 MiB still passes.
  std::string text;
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0 && text.size() <= kMaxFileSize) text.append(block, n);
  fclose(f);
  if (text.size() > kMaxFileSize) {
    if (why && whySize) SafeFormat(why, whySize, "%s is larger than a description can be", path);
    return false;
  }
  return ParseGfxRecordText(text.data(), text.size(), out, why, whySize);
}

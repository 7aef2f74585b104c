/*
 * Gets a cipher key from a number on the command line or from the configuration.
 * ConfiguredCipherKey also installs the configured key as the cipher's default, so it changes
 * state beyond its output.
 */
#include "tools/zektool/keyopt.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/config.h"
#include "engine/cipher.h"
#include "tools/zektool/zektool.h"

bool ParseCipherKey(const char *text, int *key) {
  char *end;
  errno = 0;
  long long v = strtoll(text, &end, 0);
  // errno catches a number too large for long long, end == text a text without digits, and *end
  // anything left after the number.
  if (errno || end == text || *end || v < INT32_MIN || v > UINT32_MAX) return false;
  *key = static_cast<int>(static_cast<uint32_t>(v));
  return true;
}

int TakeKeyOption(int argc, char **argv, int *i, int *key, bool *given) {
  if (strcmp(argv[*i], "--key") != 0) return 0;
  if (*i + 1 >= argc || !ParseCipherKey(argv[*i + 1], key)) return ZekFail("--key needs a 32-bit number"), -1;
  *given = true;
  (*i)++;
  return 1;
}

bool ConfiguredCipherKey(const char *configFile, int *key) {
  const char *file = configFile ? configFile : "Config.ini";
  FILE *probe = fopen(file, "rb");
  if (!probe) {
    // Only a file asked for by name has to exist; without a name, a missing Config.ini gives the
    // built-in key and success.
    if (configFile) ZekFail("cannot read the configuration %s: %s", configFile, strerror(errno));
    *key = Cipher_DefaultKey();
    return !configFile;
  }
  fclose(probe);
  if (!ktrn::config.Read(file)) return ZekFail("cannot read the configuration %s", file), false;
  Cipher_SetDefaultKey(ktrn::config.cipherKey);
  *key = Cipher_DefaultKey();
  return true;
}

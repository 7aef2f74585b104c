// The registry store: the input is the text of the store file. The program's own questions are
// asked of it, and the question its first section and value line make, each with a large and a
// small buffer. A value found must be text of the input, its key must exist, and a small buffer
// must give the same value or nothing (a value is never cut).
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/sys_registry.h"
#include "fuzz/fuzz_common.h"

namespace {

struct Question {
  int root;
  std::string key, name;
};

void Ask(const std::string &store, const Question &q) {
  char large[512], small[16];
  const bool found = Sys_ReadRegistryText(store.data(), store.size(), q.root, q.key.c_str(), q.name.c_str(), large,
                                          sizeof large);
  const bool foundSmall = Sys_ReadRegistryText(store.data(), store.size(), q.root, q.key.c_str(), q.name.c_str(),
                                               small, sizeof small);
  if (!found && large[0]) Fuzz_Fail("a value not found left text behind");
  if (!found && foundSmall) Fuzz_Fail("a small buffer found what a large one did not");
  if (!found) return;
  const size_t length = strlen(large);
  if (length >= sizeof large) Fuzz_Fail("a value overran its buffer");
  if (store.find(large) == std::string::npos) Fuzz_Fail("a value that is not text of the store");
  if (!Sys_RegistryTextHasKey(store.data(), store.size(), q.root, q.key.c_str()))
    Fuzz_Fail("a value of a key that does not exist");
  if (foundSmall != (length < sizeof small)) Fuzz_Fail("a value cut to the buffer, or one that fits refused");
  if (foundSmall && strcmp(small, large) != 0) Fuzz_Fail("a small buffer read another value");
}

// The question the store's first section and first value line make of it, taken as written.
Question FromInput(const std::string &store) {
  Question q{SYSREG_LOCAL_MACHINE, "", ""};
  const size_t open = store.find('[');
  const size_t close = open == std::string::npos ? open : store.find(']', open);
  if (close != std::string::npos) {
    std::string section = store.substr(open + 1, close - open - 1);
    const size_t cut = section.find_first_of("\\/");
    if (cut != std::string::npos) {
      if (section.compare(0, 4, "HKCU") == 0 || section.compare(0, 17, "HKEY_CURRENT_USER") == 0)
        q.root = SYSREG_CURRENT_USER;
      q.key = section.substr(cut);
    }
  }
  const size_t equals = store.find('=', close == std::string::npos ? 0 : close);
  if (equals != std::string::npos) {
    const size_t start = store.rfind('\n', equals);
    q.name = store.substr(start == std::string::npos ? 0 : start + 1, equals - (start == std::string::npos ? 0 : start + 1));
  }
  q.key = q.key.c_str();  // the program's names end at their first zero byte
  q.name = q.name.c_str();
  const size_t first = q.name.find_first_not_of(" \t\r");
  const size_t last = q.name.find_last_not_of(" \t\r");
  q.name = first == std::string::npos ? std::string() : q.name.substr(first, last - first + 1);
  return q;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string store(reinterpret_cast<const char *>(data), size);
  const Question questions[] = {
      {SYSREG_LOCAL_MACHINE, "Software\\Quorral! Games\\ZEK", "InstallDir"},
      {SYSREG_LOCAL_MACHINE, "SOFTWARE\\MoTeC\\Directories", "Logged Data Files"},
      {SYSREG_LOCAL_MACHINE, "SOFTWARE\\MoTeC\\i2\\1.0", "InstallDir"},
      FromInput(store),
  };
  for (const Question &q : questions) Ask(store, q);
  return 0;
}

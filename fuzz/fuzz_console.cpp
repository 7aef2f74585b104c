// The dedicated server's operator console: the input is what an operator (or anything piped
// into the server) types, split into lines as the console thread splits them. Every line gives
// one known command or a report; a chat line is cut to its room with one blank at its end and
// nothing in it that acts on a terminal; a boot names a client slot; nothing is queued past
// the list's room.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_common.h"
#include "multiplayer/operatorconsole.h"

using namespace ktrn;

namespace {

void CheckCommand(const ConsoleCommand &c) {
  if (c.kind < CONSOLE_UNKNOWN || c.kind > CONSOLE_HELP) Fuzz_Fail("a command kind outside the set");
  if (c.kind == CONSOLE_BOOT && (c.slot < 0 || c.slot > 15)) Fuzz_Fail("a boot of no client slot");
  if (c.kind == CONSOLE_SAY) {
    const size_t n = strnlen(c.text, sizeof c.text);
    if (n < 2 || n > CONSOLE_SAY_CHARS + 1 || c.text[n - 1] != ' ') Fuzz_Fail("a chat line out of shape");
    for (size_t i = 0; i < n; ++i)
      if ((unsigned char)c.text[i] < 0x20 || c.text[i] == 0x7F) Fuzz_Fail("a control character in a chat line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static FILE *sink = fopen("/dev/null", "w");
  OperatorConsole console;
  console.err = sink ? sink : stderr;
  std::string line;
  int handled = 0;
  auto take = [&](const std::string &text) {
    ConsoleCommand parsed;
    const bool ok = ParseConsoleLine(text.c_str(), parsed);
    if (ok != (parsed.kind != CONSOLE_UNKNOWN)) Fuzz_Fail("the verdict and the kind disagree");
    if (ok) CheckCommand(parsed);
    console.HandleLine(text.c_str());
    ++handled;
  };
  for (size_t i = 0; i < size; ++i) {
    const char c = char(data[i]);
    if (c == '\n') {
      take(line);
      line.clear();
    } else if (c != 0 && line.size() < CONSOLE_LINE_CHARS) {
      line += c;
    }
  }
  if (!line.empty()) take(line);
  ConsoleCommand queued[CONSOLE_QUEUE + 1];
  const int n = console.TakeCommands(queued, CONSOLE_QUEUE + 1);
  if (n > CONSOLE_QUEUE || n > handled) Fuzz_Fail("more commands queued than the list holds");
  for (int i = 0; i < n; ++i) {
    CheckCommand(queued[i]);
    if (queued[i].kind == CONSOLE_SAY || queued[i].kind == CONSOLE_EXIT || queued[i].kind <= CONSOLE_EMPTY)
      Fuzz_Fail("a line that goes elsewhere was queued");
  }
  char chat[CONSOLE_SAY_CHARS + 2];
  if (console.TakeChat(chat, sizeof chat) && chat[strlen(chat) - 1] != ' ') Fuzz_Fail("a pending chat without its blank");
  return 0;
}

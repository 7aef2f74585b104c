/*
 * Reads an operator's commands from standard input on a thread of its own and leaves them for
 * another thread to collect. ReadLoop cuts the input into lines, HandleLine parses each one, and
 * the result goes to the command queue, the pending chat line or the state. TakeCommands, TakeChat
 * and GetState are the collecting side. The commands are not carried out here. Queue, chat and
 * state each have their own mutex, and no method holds two of them at once.
 */
#include "multiplayer/operatorconsole.h"

#include <cstring>

#include "engine/str.h"
#include "platform/sys_public.h"

namespace ktrn {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits off the next word (at most size - 1 characters, lower-cased); the rest follows
// after the blanks. False when there is no word.
bool NextWord(const char *&at, char *word, size_t size) {
  while (IsBlank(*at)) ++at;
  if (!*at) return false;
  // Characters beyond the room are skipped along with the word, so they never turn up as the start
  // of the next one.
  size_t n = 0;
  for (; *at && !IsBlank(*at); ++at)
    if (n + 1 < size) word[n++] = char(*at >= 'A' && *at <= 'Z' ? *at - 'A' + 'a' : *at);
  word[n] = 0;
  while (IsBlank(*at)) ++at;
  return true;
}

struct CommandWord {
  const char *words;  // the command's words, blank-separated, lower case
  int kind;
};

// Whole phrases are compared, so the order of entries does not matter. "say" and "boot" are
// missing because ParseConsoleLine handles their arguments before it reaches this table.
const CommandWord kWords[] = {
    {"start", CONSOLE_START},           {"next session", CONSOLE_NEXT_SESSION}, {"restart race", CONSOLE_NEXT_SESSION},
    {"next event", CONSOLE_NEXT_EVENT}, {"status", CONSOLE_STATUS},             {"clients", CONSOLE_CLIENTS},
    {"chat", CONSOLE_CHAT},             {"events", CONSOLE_EVENTS},             {"reload", CONSOLE_RELOAD},
    {"exit", CONSOLE_EXIT},             {"quit", CONSOLE_EXIT},                 {"help", CONSOLE_HELP},
};

}  // namespace

// The closing nullptr marks the end, so a reader of the list needs no count.
const char *const kConsoleHelp[] = {
    "start            start hosting (when started without +auto)",
    "next session     move on to the next session of the event (in a race: restart race)",
    "next event       load the next event of the rotation",
    "boot SLOT        boot the client of slot SLOT (0-15)",
    "say TEXT         send a chat line to every client",
    "status           print the status line",
    "clients          list the connected clients",
    "chat             print the chat history",
    "events           list the rotation",
    "reload           read DedicatedServer.ini again and apply it (as SIGHUP does)",
    "exit, quit       end the server",
    "help             this list",
    nullptr,
};

// True means the line was understood, which includes a blank one (CONSOLE_EMPTY). On false the
// kind stays CONSOLE_UNKNOWN, as set before any parsing.
bool ParseConsoleLine(const char *line, ConsoleCommand &out) {
  out.kind = CONSOLE_UNKNOWN;
  out.slot = -1;
  out.text[0] = 0;
  if (!line) return false;
  const char *at = line;
  char first[16], second[16];
  if (!NextWord(at, first, sizeof first)) {
    out.kind = CONSOLE_EMPTY;
    return true;
  }
  if (!strcmp(first, "say")) {
    // The rest of the line as typed, without its trailing blanks; control characters could
    // forge lines on the clients' screens and become blanks.
    size_t n = strlen(at);
    while (n > 0 && IsBlank(at[n - 1])) --n;
    if (n == 0) return false;
    if (n > CONSOLE_SAY_CHARS) n = CONSOLE_SAY_CHARS;
    for (size_t i = 0; i < n; ++i) {
      // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, pass
      // the c < 0x20 test and turn accented letters into blanks.
      const unsigned char c = (unsigned char)at[i];
      out.text[i] = c < 0x20 || c == 0x7F ? ' ' : char(c);
    }
    // A blank always follows the text, so out.text must hold CONSOLE_SAY_CHARS + 2 characters.
    out.text[n] = ' ';
    out.text[n + 1] = 0;
    out.kind = CONSOLE_SAY;
    return true;
  }
  if (!strcmp(first, "boot")) {
    char number[8];
    const char *rest = at;
    // Anything after the number refuses the line: "boot 7 now" boots nobody.
    if (!NextWord(rest, number, sizeof number) || *rest) return false;
    int value = 0;
    const size_t digits = strlen(number);
    // Two digits at most keep the value under 100, so it cannot overflow, and a long number cut to
    // fit the buffer is still refused. "07" is accepted as slot 7.
    if (digits == 0 || digits > 2) return false;
    for (size_t i = 0; i < digits; ++i) {
      if (number[i] < '0' || number[i] > '9') return false;
      value = value * 10 + (number[i] - '0');
    }
    if (value > 15) return false;
    out.kind = CONSOLE_BOOT;
    out.slot = value;
    return true;
  }
  char words[40];
  const char *rest = at;
  if (NextWord(rest, second, sizeof second)) {
    if (*rest) return false;  // no command has three words
    // Joining with a single blank lets "NEXT   Session" match "next session". Two words of 15
    // characters, the blank and the end mark take 32 of the 40.
    SafeFormat(words, sizeof words, "%s %s", first, second);
  } else {
    SafeCopy(words, first);
  }
  for (const CommandWord &w : kWords) {
    if (!strcmp(words, w.words)) {
      out.kind = w.kind;
      return true;
    }
  }
  return false;
}

OperatorConsole::OperatorConsole()
    : err(stderr), commandCount(0), state(CONSOLE_THREAD_STARTING), stopReading(false) {
  pendingChat[0] = 0;
  memset(commands, 0, sizeof commands);
}

// Destroying a std::thread that is still joinable ends the program, so the reader is joined first.
OperatorConsole::~OperatorConsole() { Stop(); }

void OperatorConsole::Start() {
  // Assigning to a running std::thread would end the program as well. Stop also leaves stopReading
  // set, so it must be cleared before the new thread starts or ReadLoop would return at once.
  Stop();
  // The thread has nothing to fill: its state moves on at once, before it runs, so that an
  // "exit" it reads at once (input piped in) is never written over.
  SetState(CONSOLE_THREAD_READY);
  stopReading = false;
  reader = std::thread(&OperatorConsole::ReadLoop, this);
}

// The reader looks at the flag between reads, so the join lasts until its current read returns. It
// must not be called from the reader thread, which would wait for itself. Calling it twice does no
// harm, as the second call finds nothing to join.
void OperatorConsole::Stop() {
  stopReading = true;
  if (reader.joinable()) reader.join();
}

void OperatorConsole::ReadLoop() {
  char line[CONSOLE_LINE_CHARS + 1];
  // The length and the dropping flag outlive a chunk, so a line may arrive in several pieces.
  size_t length = 0;
  bool dropping = false;  // the rest of an overlong line
  char chunk[512];
  while (!stopReading) {
    const int n = Sys_ReadStandardInput(chunk, sizeof chunk, 100);
    if (n < 0) break;  // the end of the input only ends the reading
    for (int i = 0; i < n; ++i) {
      const char c = chunk[i];
      if (c == '\n') {
        line[length] = 0;
        HandleLine(line);
        length = 0;
        dropping = false;
      } else if (!dropping) {
        // An overlong line is cut, not refused: its first CONSOLE_LINE_CHARS characters are
        // handled once the newline comes.
        if (length < CONSOLE_LINE_CHARS)
          line[length++] = c;
        else
          dropping = true;
      }
    }
  }
  // A last line that ends with the input instead of a newline still counts, but not when Stop
  // ended the loop.
  if (length > 0 && !stopReading) {
    line[length] = 0;
    HandleLine(line);
  }
}

void OperatorConsole::HandleLine(const char *line) {
  // The line as it is quoted back: anything that could act on a terminal shown as '?'.
  char shown[CONSOLE_LINE_CHARS + 1];
  size_t n = 0;
  for (const char *c = line ? line : ""; *c && n + 1 < sizeof shown; ++c) {
    const unsigned char u = (unsigned char)*c;
    shown[n++] = u < 0x20 || u == 0x7F ? '?' : char(u);
  }
  shown[n] = 0;
  ConsoleCommand command;
  if (!ParseConsoleLine(line, command)) {
    fprintf(err, "unknown command \"%s\"\n", shown);
    fflush(err);
    return;
  }
  switch (command.kind) {
    case CONSOLE_EMPTY: return;
    case CONSOLE_SAY: {
      std::lock_guard<std::mutex> hold(chatLock);
      // One chat line waits at a time; a newer one replaces it until TakeChat empties the place.
      SafeCopy(pendingChat, command.text);
      return;
    }
    // An exit bypasses the queue, so it gets through even when the queue is full.
    case CONSOLE_EXIT: SetState(CONSOLE_THREAD_CLOSE); return;
    default:
      if (!Post(command)) {
        fprintf(err, "too many commands waiting; \"%s\" is dropped\n", shown);
        fflush(err);
      }
      return;
  }
}

bool OperatorConsole::Post(const ConsoleCommand &command) {
  std::lock_guard<std::mutex> hold(commandLock);
  if (commandCount >= CONSOLE_QUEUE) return false;
  commands[commandCount++] = command;
  return true;
}

int OperatorConsole::TakeCommands(ConsoleCommand *out, int room) {
  std::lock_guard<std::mutex> hold(commandLock);
  const int n = commandCount < room ? commandCount : room;
  for (int i = 0; i < n; ++i) out[i] = commands[i];
  // What did not fit moves to the front in its old order: with 5 waiting and room for 2, entries 2
  // to 4 become 0 to 2 and commandCount is 3.
  for (int i = n; i < commandCount; ++i) commands[i - n] = commands[i];
  commandCount -= n;
  return n;
}

bool OperatorConsole::TakeChat(char *out, size_t size) {
  std::lock_guard<std::mutex> hold(chatLock);
  // An empty text can stand for "nothing waiting" because ParseConsoleLine refuses a "say" without
  // text.
  if (!pendingChat[0]) return false;
  SafeCopy(out, pendingChat, size - 1);
  pendingChat[0] = 0;
  return true;
}

int OperatorConsole::GetState() {
  std::lock_guard<std::mutex> hold(stateLock);
  return state;
}

void OperatorConsole::SetState(int value) {
  std::lock_guard<std::mutex> hold(stateLock);
  state = value;
}

}  // namespace ktrn

// The dedicated server's operator console: commands typed on standard input, read by a thread
// of their own so that the server's loop never waits for the terminal. The two threads share
// only the command list, the pending chat text and the console thread's state, each behind
// its own lock.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <thread>

namespace ktrn {

// What a console line asks for. 1, 2, 3, 4 and 6 are the commands the server's loop takes
// from the list; the rest are answered on the main thread too, so every output line comes
// from one thread.
enum ConsoleCommandKind {
  CONSOLE_UNKNOWN = -1,  // not a command, or a command with a bad argument
  CONSOLE_EMPTY = 0,     // a blank line: nothing
  CONSOLE_NEXT_SESSION = 1,
  CONSOLE_NEXT_EVENT = 2,
  CONSOLE_BOOT = 3,
  CONSOLE_START = 4,
  CONSOLE_SAY = 5,
  CONSOLE_RELOAD = 6,
  CONSOLE_STATUS = 7,
  CONSOLE_CLIENTS = 8,
  CONSOLE_CHAT = 9,
  CONSOLE_EVENTS = 10,
  CONSOLE_EXIT = 11,
  CONSOLE_HELP = 12,
  // Posted by the lobby re-login thread when it opened the server's room again (never typed):
  // the main thread reloads the current event.
  CONSOLE_ROOM_REOPENED = 13,
};

// States of the console thread.
enum ConsoleThreadState {
  CONSOLE_THREAD_STARTING = 0,
  CONSOLE_THREAD_CREATED = 1,
  CONSOLE_THREAD_READY = 2,
  CONSOLE_THREAD_CLOSE = 3,  // the operator asked the server to end
  CONSOLE_THREAD_ENDED = 4,
};

enum {
  CONSOLE_LINE_CHARS = 1023,  // the longest line taken; the rest of a longer one is dropped
  CONSOLE_SAY_CHARS = 80,     // the longest chat line the operator sends
  CONSOLE_QUEUE = 64,         // commands waiting for the loop; more are refused
};

struct ConsoleCommand {
  int kind;  // ConsoleCommandKind
  int slot;  // boot: the client slot 0..15
  char text[CONSOLE_SAY_CHARS + 2];  // say: the line with one blank appended
};

// Reads one console line: commands in any case, words separated by any blanks, leading and
// trailing blanks ignored. False (kind CONSOLE_UNKNOWN) for anything that is not a command.
bool ParseConsoleLine(const char *line, ConsoleCommand &out);

// The help text, one command a line.
extern const char *const kConsoleHelp[];

class OperatorConsole {
public:
  FILE *err;  // where unknown commands are reported (standard error)

  OperatorConsole();
  ~OperatorConsole();
  OperatorConsole(const OperatorConsole &) = delete;
  OperatorConsole &operator=(const OperatorConsole &) = delete;

  // Starts the thread reading standard input; it stops at the end of the input.
  void Start();
  // Stops the reading thread and waits for it.
  void Stop();

  // One line as typed: a command goes to the list, "say" to the pending chat, "exit" asks
  // for the close, anything else is reported on err.
  void HandleLine(const char *line);
  // Appends a command to the list; false when the list is full.
  bool Post(const ConsoleCommand &command);
  // Moves the waiting commands into out (at most room); their number.
  int TakeCommands(ConsoleCommand *out, int room);
  // The pending chat text, emptied; false when there is none.
  bool TakeChat(char *out, size_t size);
  int GetState();
  void SetState(int value);

private:
  std::mutex commandLock;
  ConsoleCommand commands[CONSOLE_QUEUE];
  int commandCount;
  std::mutex chatLock;
  char pendingChat[CONSOLE_SAY_CHARS + 2];
  std::mutex stateLock;
  int state;
  std::thread reader;
  std::atomic<bool> stopReading;

  void ReadLoop();
};

}  // namespace ktrn

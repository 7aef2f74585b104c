// The on-screen message list of the race: short lines that vanish after their lifetime.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ktrn {

enum {
  MESSAGE_DEFAULT_COLOUR = 0x01020304,  // the level's own colour
  MESSAGE_ENTRIES = 8,
  MESSAGE_LINE_CHARS = 79
};

struct MessageEntry {
  char text[MESSAGE_LINE_CHARS + 1];  // empty when free
  uint32_t colour;                    // ARGB; 0xFFFFFFFF when free
  float timeLeft;                     // seconds; free at 0 or less
  int level;                          // 1 error, 2 warning, 3 and above information

  bool IsLive() const { return timeLeft > 0.0f; }
};

class MessageList {
public:
  float fourLineHeight = 0.14f;  // the screen height (fraction) four lines take; labels keep clear of it
  MessageEntry entries[MESSAGE_ENTRIES];
  int ringStart;

  MessageList();
  ~MessageList();
  MessageList(const MessageList &) = delete;
  MessageList &operator=(const MessageList &) = delete;

  // The text box the lines are drawn with: font "FTFU30WH" sized to about 3 % of the screen's
  // height (16 pixels at least), across the top of the screen; then cleared.
  void Init();
  // Draws the first four live lines in ring order, centred, one line step apart from a margin
  // below the screen's top, each losing the frame's real time; the rest neither shows nor ages.
  void Draw(float seconds);
  // Where the first line's top is: a margin below the screen's edge, or below the mirror when it
  // is drawn as a strip across the top.
  int FirstLineTop() const;
  // The share of the screen height max(n, live lines up to 4) lines take (below the mirror
  // strip when there is one).
  float GetHeight(int n) const;
  bool anyShown = false;
  class ScreenTextBox *box = nullptr;
  // Pixels from one line to the next, above the first line, and the screen's height, as Init
  // found them.
  int lineStep = 27, topMargin = 7, screenHeight = 768;

  // Lines longer than 79 characters are wrapped at a blank; a line already shown only gets its
  // five seconds back. Levels above the "Message Center Detail" setting are not shown.
  void Add(const char *text, int level, uint32_t colour, float seconds);
  // Frees the lines equal to text (any case containing it, with substring).
  void Remove(const char *text, bool substring = false);
  void Clear();
  // Ages the first four live lines, the ones on show; the HUD calls it every frame.
  void Age(float seconds);
  int LiveCount() const;
  bool Has(const char *text) const;  // a live line equal to text

private:
  void StoreLine(const char *line, int level, uint32_t colour, float seconds);
  void Free(int index);
};

// A chat line: "%s: " with the name (empty for null) and the text, cut to size - 1 characters
// and terminated; false (out empty) for a null or empty text.
bool FormatChatLine(const char *name, const char *text, char *out, size_t size);
// Only the prefix "%s: "; false when it could not be written whole.
bool FormatChatPrefix(const char *name, char *out, size_t size);

extern MessageList messageList;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn

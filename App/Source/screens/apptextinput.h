// The front end's text-entry buffers and the rules of its text boxes, chosen by type index: the
// buffer each box edits, how many characters it takes, which characters it refuses, and what
// happens to its text when editing begins and ends. The buffers live for the whole run, so that
// buttons on other pages read what was typed without holding a box.
#pragma once
#include <cstddef>

#include "gui/textinputgizmo.h"

namespace ktrn {

// Whether a character may be typed at position `at` of a text under the filter. Characters below
// 32 and "|" are refused everywhere.
bool TextFilterAccepts(int filter, int ch, size_t at);

enum TextBufferId {
  TEXT_PROFILE_NAME, TEXT_GAME_NAME, TEXT_JOIN_PASSWORD, TEXT_CHATROOM_PASSWORD, TEXT_HOST_ADDRESS,
  TEXT_REPLAY_RENAME, TEXT_SETUP_DESCRIPTION, TEXT_RATING_COMMENT, TEXT_TIMETRIAL_FILE, TEXT_TIMETRIAL_RENAME,
  TEXT_CHATROOM_NAME, TEXT_CHATROOM_CREATE_PASSWORD, TEXT_CHATROOM_MESSAGE, TEXT_ONLINE_USER, TEXT_ONLINE_PASSWORD,
  TEXT_ONLINE_PASSWORD_CONFIRM, TEXT_REGISTER_EMAIL, TEXT_BUFFER_COUNT
};

// A buffer and its capacity (terminator included).
struct TextBuffer {
  char *text;
  size_t capacity;
};
TextBuffer FrontEndTextBuffer(int which);
// Bounded copy into a buffer; false when the text had to be cut.
bool SetFrontEndText(int which, const char *text);
const char *GetFrontEndText(int which);
void ClearFrontEndTexts();

// What one text box does, by its type index.
struct TextInputRule {
  int id;            // the type index
  int buffer;        // TextBufferId, -1 for the box's own text
  int limit;         // characters the box accepts
  int filter;        // TextFilter
  bool emptied;      // refresh empties the buffer
  bool keepOnBegin;  // beginning to edit keeps the text (a proposed name can be amended)
  bool masked;       // a password box
  int endCopy;       // characters copied back at the end of editing; 0 none
};
// The rule of a text-box type index, null for an index that is no text box.
const TextInputRule *FindTextInputRule(int id);

// The quick-chat box of type index id (1..10), 0 when it is none.
int QuickChatNumber(int id);

// Types text into a box's text under its rule as the keyboard would, one character at a time;
// refused characters are dropped. Gives how many were taken.
int TypeIntoText(const TextInputRule &rule, char *text, size_t capacity, const char *typed);

// The front end's one text box: every behaviour chosen by its type index. Bound boxes edit their
// front-end buffer (so a box never holds more than its buffer's room); quick-chat boxes show
// and store the profile's quick-chat texts; the online boxes show the profile's account.
class AppTextInput : public TextInputGizmo {
public:
  int id;
  explicit AppTextInput(int typeIndex);
  int Refresh() override;
  void OnPageShow() override;
  void OnPageHide() override;
  void BeginEdit(bool clear) override;
  void OnEditEnd() override;

private:
  const TextInputRule *rule;
  void StoreQuickChat();
  // The chat boxes send a finished line (the session's or the lobby's) while they hold the
  // keyboard focus, then start an empty one.
  void SendChatLine();
};

}  // namespace ktrn

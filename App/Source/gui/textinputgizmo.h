// The one-line text entry of the menus: player names, addresses, passwords, file names. It edits
// its own buffer or one the application hands it, takes the keys of the frame while it holds the
// keyboard focus, refuses characters by a filter mode, limits the length by a capacity and
// optionally by the drawn width of a sample, pastes from the clipboard, and presses its friend
// gizmos on Return (the first) and Tab (the second).
#pragma once
#include <cstdint>

#include "gui/gizmo.h"

namespace ktrn {

enum { TEXT_INPUT_SIZE = 256 };
// Filter modes: any printable character, file-name characters, address characters.
enum { TEXT_FILTER_ANY = 0, TEXT_FILTER_FILE_NAME = 1, TEXT_FILTER_ADDRESS = 2 };

class TextInputGizmo : public Gizmo {
public:
  bool focused = false;
  bool caretEnabled = true;
  bool password = false;
  bool clearOnEdit = true;
  bool keepFocusOnEnter = false;
  char ownBuffer[TEXT_INPUT_SIZE] = {};
  char initialText[TEXT_INPUT_SIZE] = {};
  int32_t filterMode = 0;
  bool typingEnabled = true;
  char *buffer = ownBuffer;
  char *cursor = ownBuffer;
  int32_t capacity = TEXT_INPUT_SIZE;  // including the terminating zero
  const char *widthSample = nullptr;

  // A null buffer selects the own one; maxLength 1 to 255 becomes the capacity.
  TextInputGizmo(char *editBuffer, const char *initial, int maxLength, bool isPassword, int filter,
                 bool keepFocus);
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  /* 17 */ bool OnChars(const uint16_t *codes, int count) override;
  /* 33 */ int OnPress() override;
  /* 34 */ int OnRelease() override { return OnReleased(); }
  /* 35 */ int OnHeld() override { return 0; }
  /* 36 */ int OnPressed() override;
  /* 37 */ int OnReleased() override { return 0; }
  /* 38 */ int Refresh() override;
  /* 39 */ int Tick() override;
  /* 40 */ virtual void BeginEdit(bool clear);
  /* 41 */ virtual int OnTextTick() { return 0; }
  /* 42 */ virtual void OnEditEnd() {}

  // Edits that buffer with that capacity (a buffer and a positive length); false.
  bool SetBuffer(char *editBuffer, int length);
  // -1 for null or the current text; else the text up to the first refused character, 0.
  int SetText(const char *text);
  const char *GetText() const { return buffer; }
  // 1 to 255 (capacity 0 would let "capacity - 1" characters run past the buffer); 0.
  int SetCapacity(int n);
  bool IsCharAllowed(int ch) const;
  bool TypeKeys(const uint16_t *codes, int count);
  void SetWidthSample(const char *sample) { widthSample = sample; }
  void SetPassword(bool on) { password = on; }
  void SetKeepFocusOnEnter(bool on) { keepFocusOnEnter = on; }
  void SetClearOnEdit(bool on) { clearOnEdit = on; }
  void SetTypingEnabled(bool on) { typingEnabled = on; }
  void SetCaretEnabled(bool on) { caretEnabled = on; }
  bool IsFocused() const { return focused; }
  // The text as drawn (stars for a password, the caret when it shows), before the width cut.
  void GetDrawnText(char *out, int size) const;
  // Where the text is drawn: between the first two anchors, or inside the box without them.
  void GetTextArea(int *top, int *bottom, int *left, int *right);

private:
  int Length() const;
};

}  // namespace ktrn

/*
 * Edits one zero-terminated line of text in place and draws it. OnPress takes the keyboard focus
 * and starts an edit; the key codes of a frame then arrive in OnChars, which handles Tab, copy and
 * paste and hands other input to TypeKeys. Typed and pasted characters both pass IsCharAllowed and
 * stop one short of capacity. Tick compares focused with the manager's focus to notice that
 * another gizmo took over. Typing works at the end of the text, so cursor must sit on the
 * terminating zero after each change.
 */
#include "gui/textinputgizmo.h"

#include <cstring>

#include "engine/str.h"
#include "gui/attributeset.h"
#include "gui/guimanager.h"
#include "input/hwkeyboard.h"
#include "presentation/vidman.h"

namespace ktrn {

namespace {

enum { KEY_ESCAPE = 1, KEY_BACKSPACE = 14, KEY_TAB = 15, KEY_RETURN = 28, KEY_PAD_STAR = 55, KEY_PAD_MINUS = 74,
       KEY_PAD_PLUS = 78, KEY_CTRL_C = 0x102E, KEY_CTRL_V = 0x102F };

}  // namespace

TextInputGizmo::TextInputGizmo(char *editBuffer, const char *initial, int maxLength, bool isPassword, int filter,
                               bool keepFocus)
    : password(isPassword), keepFocusOnEnter(keepFocus), filterMode(filter) {
  buffer = editBuffer ? editBuffer : ownBuffer;
  buffer[0] = 0;
  cursor = buffer;
  capacity = maxLength >= 1 && maxLength <= 255 ? maxLength : TEXT_INPUT_SIZE;
  // The initial text is taken only when it fits whole: with maxLength 8, seven characters pass,
  // while eight leave both the buffer and initialText empty, so BeginEdit has nothing to restore
  // later.
  if (initial && maxLength > 0 && (int)strlen(initial) < maxLength) {
    SafeCopy(buffer, initial, (size_t)capacity - 1);
    SafeCopy(initialText, initial);
    cursor = buffer + strlen(buffer);
  }
}

int TextInputGizmo::Length() const { return (int)strlen(buffer); }

bool TextInputGizmo::SetBuffer(char *editBuffer, int length) {
  if (!editBuffer || length <= 0) return false;
  buffer = editBuffer;
  capacity = length;
  // The terminator is forced into the last byte before strlen runs, which bounds the scan.
  // BeginEdit then replaces the contents by initialText or nothing, unless clearOnEdit was turned
  // off beforehand.
  buffer[capacity - 1] = 0;
  cursor = buffer + strlen(buffer);
  BeginEdit(true);
  return false;
}

int TextInputGizmo::SetText(const char *text) {
  if (!text || strcmp(text, buffer) == 0) return -1;
  char copy[TEXT_INPUT_SIZE];
  SafeCopy(copy, text);  // the text may be a part of the buffer
  // The blank rule of the file-name filter looks at the text so far.
  buffer[0] = 0;
  int n = 0;
  // The buffer is terminated after each character because IsCharAllowed reads it. Under the
  // file-name filter "ab.c" ends as "ab", "a b" passes whole, and " ab" stops at once and leaves
  // an empty text.
  while (n < capacity - 1 && copy[n] && IsCharAllowed((unsigned char)copy[n])) {
    buffer[n] = copy[n];
    buffer[++n] = 0;
  }
  cursor = buffer + n;
  return 0;
}

int TextInputGizmo::SetCapacity(int n) {
  if (n < 1 || n >= TEXT_INPUT_SIZE) return 0;
  capacity = n;
  // A capacity of 5 cuts "abcdef" to "abcd". The real size of a buffer handed in by the
  // application is not known here, so the caller must not ask for more than it holds.
  if (Length() > capacity - 1) buffer[capacity - 1] = 0;
  cursor = buffer + strlen(buffer);
  return 0;
}

bool TextInputGizmo::IsCharAllowed(int ch) const {
  // A negative value from a signed char becomes 128 to 255 here; otherwise it would fail the test
  // for control characters.
  ch &= 0xFF;
  if (ch < 32 || ch == '|') return false;
  if (filterMode == TEXT_FILTER_FILE_NAME) {
    if (ch == '\\' || ch == '/' || ch == ':' || ch == '.' || ch == ',') return false;
    if (ch == ' ' && buffer[0] == 0) return false;
    return true;
  }
  if (filterMode == TEXT_FILTER_ADDRESS)
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '.' || ch == ':';
  return true;
}

void TextInputGizmo::BeginEdit(bool clear) {
  if (clear && clearOnEdit) {
    buffer[0] = 0;
    cursor = buffer;
    // The restored text goes through the filter and the capacity again, as either may have changed
    // since construction.
    if (initialText[0]) SetText(initialText);
  } else {
    cursor = buffer + strlen(buffer);
  }
}

int TextInputGizmo::OnPress() {
  if (manager) manager->SetKeyboardFocus(this);
  focused = true;
  return OnPressed();
}

int TextInputGizmo::OnPressed() {
  BeginEdit(true);
  return 0;
}

int TextInputGizmo::Refresh() {
  BeginEdit(true);
  return 0;
}

int TextInputGizmo::Tick() {
  if (manager && manager->GetKeyboardFocus() == this) {
    focused = true;
  } else if (focused && caretEnabled) {
    // TypeKeys clears focused itself, so an edit ended by Return is not ended here once more.
    focused = false;
    OnEditEnd();
  }
  OnTextTick();
  return 0;
}

bool TextInputGizmo::OnChars(const uint16_t *codes, int count) {
  if (!codes) return false;
  bool tab = false;
  // The frame is scanned for Tab, copy and paste before anything is typed: an "a" followed by Tab
  // in the same frame moves on without typing the "a".
  for (int i = 0; i < count && !tab; i++) {
    if (codes[i] == KEY_TAB) {
      tab = true;
    } else if (codes[i] == KEY_CTRL_C) {
      return true;  // nothing is copied, and nothing of this frame is typed
    } else if (codes[i] == KEY_CTRL_V) {
      if (const char *clip = GetClipboardText()) {
        BeginEdit(true);
        // Paste replaces the text instead of inserting into it, and stops at the first refused
        // character, such as a line break.
        SetText(clip);
      }
      return true;
    }
  }
  if (!tab) return TypeKeys(codes, count);
  if (manager && friendNames.size() >= 2)
    if (Gizmo *next = manager->FindGizmo(friendNames[1].c_str())) next->OnPress();
  return true;
}

bool TextInputGizmo::TypeKeys(const uint16_t *codes, int count) {
  if (!typingEnabled || !codes) return false;
  bool used = false;
  for (int i = 0; i < count; i++) {
    const int code = codes[i];
    if (code == KEY_ESCAPE || code == KEY_RETURN) {
      // Escape empties the text and then ends the edit the way Return does, so the first friend is
      // pressed with an empty buffer.
      if (code == KEY_ESCAPE) {
        buffer[0] = 0;
        cursor = buffer;
      }
      if (!keepFocusOnEnter) {
        focused = false;
        OnEditEnd();
        if (manager) {
          manager->SetKeyboardFocus(nullptr);
          if (!friendNames.empty())
            if (Gizmo *f = manager->FindGizmo(friendNames[0].c_str())) {
              f->OnPress();
              f->OnRelease();
            }
        }
      }
      OnEditEnd();
      used = true;
    } else if (code == KEY_BACKSPACE) {
      if (cursor > buffer) *--cursor = 0;
      used = true;
    } else if (code == KEY_PAD_STAR || code == KEY_PAD_MINUS || code == KEY_PAD_PLUS) {
      // The numeric-pad keys belong to the menus, not to the text.
    } else {
      const int ch = KeyCharacter(code);
      if (ch <= 0 || !IsCharAllowed(ch)) continue;
      // Set before the length test, so a character that finds no room still counts as taken.
      used = true;
      const int length = Length();
      if (length >= capacity - 1) continue;
      buffer[length] = (char)ch;
      buffer[length + 1] = 0;
      cursor = buffer + length + 1;
      // The character is added first and taken back if the text has become wider than the sample,
      // since the width is known only by measuring the result.
      if (widthSample && attributeSet && manager) {
        manager->SetFont(GetFont1Name());
        int sampleW = 0, textW = 0, h = 0;
        manager->MeasureText(widthSample, &sampleW, &h, true);
        manager->MeasureText(buffer, &textW, &h, true);
        if (textW > sampleW) {
          buffer[length] = 0;
          cursor = buffer + length;
        }
      }
    }
  }
  return used;
}

void TextInputGizmo::GetDrawnText(char *out, int size) const {
  if (!out || size <= 0) return;
  int n = 0;
  // Stopping at size - 2 keeps room for the caret and the terminating zero.
  for (const char *c = buffer; *c && n < 254 && n < size - 2; c++) out[n++] = password ? '*' : *c;
  // The caret changes every half second: at clock 3.2 the product is 6, even, so it is hidden; at
  // 3.7 it is 7 and shows.
  if (focused && caretEnabled && ((long long)(frameClocks.realClock * 2.0) & 1) && n < size - 1) out[n++] = '_';
  out[n] = 0;
}

void TextInputGizmo::GetTextArea(int *top_, int *bottom_, int *left_, int *right_) {
  *top_ = AnchorY();
  *bottom_ = Anchor2Y();
  *left_ = AnchorX();
  *right_ = Anchor2X();
  // Without two anchors inside the box the text sits in the box itself, a little in from its
  // left edge and centred on its height, as a button's caption does.
  const bool anchored = *left_ >= left && *right_ > *left_ && *right_ <= right && *top_ >= top && *bottom_ > *top_ &&
                        *bottom_ <= bottom;
  if (anchored) return;
  // With no manager h stays 0 and the full height is used. A letter 20 high in a box from 100 to
  // 140 gives 110 to 130.
  int h = 0, w = 0;
  if (manager) manager->MeasureText("W", &w, &h, false);
  const int inset = (right - left) > 24 ? 8 : 0;
  *left_ = left + inset;
  *right_ = right - inset;
  *top_ = h > 0 && h < bottom - top ? top + (bottom - top - h) / 2 : top;
  *bottom_ = h > 0 && h < bottom - top ? *top_ + h : bottom;
}

int TextInputGizmo::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  if (!manager) return 0;
  manager->SetFont(GetFont1Name());
  if (attributeSet)
    if (AnimFrame *f = GetFrameForState(0))
      if (f->surface) DrawImage(f->surface, left, top, f->right - f->left, f->bottom - f->top);
  char work[TEXT_INPUT_SIZE];
  GetDrawnText(work, sizeof work);
  int areaTop, areaBottom, areaLeft, areaRight;
  GetTextArea(&areaTop, &areaBottom, &areaLeft, &areaRight);
  const int width = areaRight - areaLeft;
  char *shown = work;
  // Characters are dropped from the front until the rest fits, which keeps the end of a long text
  // and its caret in view.
  for (int i = 0; i < 255 && *shown; i++) {
    int w = 0, h = 0;
    manager->MeasureText(shown, &w, &h, false);
    if (w <= width) break;
    shown++;
  }
  if (!*shown) return 0;
  manager->DrawText(shown, areaTop, areaBottom, areaLeft, false);
  top_ = areaTop;
  bottom_ = areaBottom;
  left_ = areaLeft;
  right_ = areaRight;
  return 0;
}

}  // namespace ktrn

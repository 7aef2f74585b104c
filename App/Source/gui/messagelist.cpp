#include "gui/messagelist.h"

#include <cstring>
#include <strings.h>

#include <algorithm>

#include "engine/str.h"
#include "gui/screenbox.h"
#include "gui/screenlayout.h"
#include "gamesetup/plrfile.h"
#include "presentation/localcamset.h"

namespace ktrn {

MessageList::MessageList() : ringStart(0) { Clear(); }

// The box stays with the program: its quad belongs to the engine, which may be gone by now.
MessageList::~MessageList() {}

void MessageList::Init() {
  if (!box) box = new ScreenTextBox;
  box->Reset();
  box->CreateWithFont("FTFU30WH", 0x80000000u, "", 0.5f, 0.0f, 1, 1.0f, 0.0f, 2, nullptr);
  int w = 0, h = 0;
  ScreenSize(&w, &h);
  // The lines are read while driving: about 3 % of the screen's height, never under 16 pixels
  // (at 0.6 of the font on a 1280 x 1024 screen they were 13 pixels high at 1280 x 720 and 8 at
  // 640 x 480), letters in their own proportions; they start a margin below the screen's top.
  int fontW = 0, fontH = 0;
  MeasureText("FTFU30WH", "Ag", &fontW, &fontH, 1.0f, 1.0f);
  if (fontH <= 0) fontH = 30;
  const float pixels = std::max(0.03f * (float)h, 16.0f);
  const float scale = pixels / (float)fontH;
  box->SetFontScale(scale, scale);
  lineStep = std::max((int)((float)h * 0.035f), (int)pixels + 2);
  topMargin = std::max((int)((float)h * 0.01f), 4);
  screenHeight = h > 0 ? h : 1;
  Clear();
}

int MessageList::FirstLineTop() const {
  // A mirror drawn as a strip across the top would hide the lines: they go below it.
  if (!MirrorStripShown()) return topMargin;
  const MirrorStrip strip = MirrorStripPlace(playerFile.letterboxMode.value != 0);
  return (int)((strip.y + strip.h) * (float)screenHeight) + topMargin;
}

float MessageList::GetHeight(int n) const {
  const int live = LiveCount();
  const int lines = std::max(n, std::min(live, 4));
  return (float)(FirstLineTop() - topMargin + lines * lineStep) / (float)screenHeight;
}

void MessageList::Draw(float seconds) {
  anyShown = false;
  const int top = FirstLineTop();
  int drawn = 0;
  for (int k = 0; k < MESSAGE_ENTRIES && drawn < 4; ++k) {
    const int i = (ringStart + k) % MESSAGE_ENTRIES;
    MessageEntry &e = entries[i];
    if (!e.IsLive()) continue;
    if (box)
      box->DrawFittedText(e.text, box->width / 2, top + drawn * lineStep, e.colour, 2, -1.0f, -1.0f, nullptr, false);
    ++drawn;
    e.timeLeft -= seconds;
    if (e.timeLeft <= 0.0f)
      Free(i);
    else
      anyShown = true;
  }
}

void MessageList::Free(int index) {
  MessageEntry &e = entries[index];
  e.text[0] = 0;
  e.colour = 0xFFFFFFFFu;
  e.timeLeft = -1.0f;
  e.level = 3;
  if (index == ringStart) ringStart = (ringStart + 1) % MESSAGE_ENTRIES;
}

void MessageList::Clear() {
  for (int i = 0; i < MESSAGE_ENTRIES; ++i) Free(i);
  ringStart = 0;
}

void MessageList::StoreLine(const char *line, int level, uint32_t colour, float seconds) {
  if (!line[0]) return;
  for (MessageEntry &e : entries) {
    if (e.IsLive() && strcmp(e.text, line) == 0) {
      e.timeLeft = 5.0f;  // the same notice again only stays longer
      return;
    }
  }
  int slot = -1;
  for (int k = 0; k < MESSAGE_ENTRIES && slot < 0; ++k) {
    const int i = (ringStart + k) % MESSAGE_ENTRIES;
    if (!entries[i].IsLive()) slot = i;
  }
  if (slot < 0) {
    // Full: the least important line (the one nearest its end among equals) gives way, unless
    // the new line matters even less.
    int victim = 0;
    for (int i = 1; i < MESSAGE_ENTRIES; ++i) {
      const MessageEntry &a = entries[i], &b = entries[victim];
      if (a.level > b.level || (a.level == b.level && a.timeLeft < b.timeLeft)) victim = i;
    }
    if (level > entries[victim].level) return;
    slot = victim;
  }
  MessageEntry &e = entries[slot];
  SafeCopy(e.text, line);
  e.colour = colour;
  e.timeLeft = seconds;
  e.level = level;
}

void MessageList::Add(const char *text, int level, uint32_t colour, float seconds) {
  if (!text) return;
  if (level > playerFile.messageCenterDetail.value) return;
  if (colour == MESSAGE_DEFAULT_COLOUR) colour = level == 1 ? 0xFFFF0000u : level == 2 ? 0xFFFFFF00u : 0xFFFFFFFFu;
  char line[MESSAGE_LINE_CHARS + 1];
  const char *rest = text;
  while (strlen(rest) > MESSAGE_LINE_CHARS) {
    int cut = MESSAGE_LINE_CHARS;
    for (int p = MESSAGE_LINE_CHARS - 1; p >= 41; --p) {
      if (rest[p] == ' ') {
        cut = p + 1;  // the blank stays at the end of the line
        break;
      }
    }
    memcpy(line, rest, size_t(cut));
    line[cut] = 0;
    StoreLine(line, level, colour, seconds);
    rest += cut;
  }
  StoreLine(rest, level, colour, seconds);
}

void MessageList::Remove(const char *text, bool substring) {
  if (!text) return;
  const size_t n = strlen(text);
  for (int i = 0; i < MESSAGE_ENTRIES; ++i) {
    MessageEntry &e = entries[i];
    if (!e.IsLive()) continue;
    bool match = false;
    if (!substring) {
      match = strcmp(e.text, text) == 0;
    } else {
      for (const char *p = e.text; *p && !match; ++p) match = strncasecmp(p, text, n) == 0;
      if (n == 0) match = true;
    }
    if (match) Free(i);
  }
}

void MessageList::Age(float seconds) {
  int drawn = 0;
  for (int k = 0; k < MESSAGE_ENTRIES && drawn < 4; ++k) {
    const int i = (ringStart + k) % MESSAGE_ENTRIES;
    if (!entries[i].IsLive()) continue;
    ++drawn;
    entries[i].timeLeft -= seconds;
    if (entries[i].timeLeft <= 0.0f) Free(i);
  }
}

int MessageList::LiveCount() const {
  int n = 0;
  for (const MessageEntry &e : entries) n += e.IsLive() ? 1 : 0;
  return n;
}

bool MessageList::Has(const char *text) const {
  for (const MessageEntry &e : entries)
    if (e.IsLive() && text && strcmp(e.text, text) == 0) return true;
  return false;
}

bool FormatChatLine(const char *name, const char *text, char *out, size_t size) {
  if (!out || !size) return false;
  out[0] = 0;
  if (!text || !text[0]) return false;
  // Both parts are cut to the buffer; SafeFormat reports the cut, which a chat line allows.
  SafeFormat(out, size, "%s: %s", name ? name : "", text);
  return true;
}

bool FormatChatPrefix(const char *name, char *out, size_t size) {
  if (!out || !size) return false;
  return SafeFormat(out, size, "%s: ", name ? name : "");
}

}  // namespace ktrn

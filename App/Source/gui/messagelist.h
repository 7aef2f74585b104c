// The on-screen message list of the race: lines that fade after their lifetime.
#pragma once
#include <cstdint>

namespace ktrn {

enum { MESSAGE_DEFAULT_COLOUR = 0x01020304 };  // the level's own colour

class MessageList {
public:
  float fourLineHeight = 0.14f;  // the screen height (fraction) four lines take; labels keep clear of it

  void Add(const char *text, int level, uint32_t colour, float seconds);
};

extern MessageList messageList;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn

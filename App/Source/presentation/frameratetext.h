// The frame-rate text: counts frames every frame and, when shown, draws the rate in the top
// right corner of a 1024 x 768 virtual screen with the font "FTFRAMERATE".
#pragma once

class EngineTimer;

namespace ktrn {

enum FrameRateKind { FRAMERATE_COUNT = 0, FRAMERATE_INSTANT = 1, FRAMERATE_SECOND = 2, FRAMERATE_OVERALL = 3 };
enum { FRAMERATE_TEXT_SIZE = 63, FRAMERATE_SUPPORT_BIT = 4 };

class FrameRateText {
public:
  int state = 0;  // 0 not available, 2 font loaded
  int kind = FRAMERATE_SECOND;
  int value = 0;
  int frames = 0;  // since the last measurement
  float lowest = 9999.0f, highest = 0.0f;
  EngineTimer *timer = nullptr;
  int x = 900, y = 2;
  char text[FRAMERATE_TEXT_SIZE + 1] = "";

  // Loads the font from "UIASSETS.ZEK" of the options folder; without it the text never shows.
  void Create();
  // Counts this frame and, in kinds 1 to 3, draws the text.
  void Update();
  void Release();
  // Switches between shown (kind 2) and counting only (kind 0); the count starts again.
  void Toggle();
  // The count starts again (a new session).
  void Restart();
};

extern FrameRateText frameRateText;

}  // namespace ktrn

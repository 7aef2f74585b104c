// Overlay elements: everything TvOverlayMan puts on the race screen is one of these, a small
// object with a background quad, an optional logo flash and a per-frame Tick that draws its
// texts and tells when it is finished (1) or still running (0). Coordinates are virtual
// (1280 x 1024).
#pragma once
#include <cstddef>

namespace ktrn {

class OverlayElement {
public:
  int background;     // overlay quad type 0..12 (0: none)
  bool flashing;      // draws the logo flash each frame it runs
  float flashClock = 0.0f;

  OverlayElement(int backgroundQuad, bool flash) : background(backgroundQuad), flashing(flash) {}
  virtual ~OverlayElement() = default;
  virtual int Tick() = 0;
  virtual int Spare() { return 0; }  // nothing calls it
  virtual void Idle() {}             // nothing calls it
  virtual void Start() {}
  virtual int Advance() { return 0; }
  virtual bool HasBackground() { return true; }

  int Run();
  void Restart();
};

// A timer element: most classes count one down with the frame time.
class TimedElement : public OverlayElement {
public:
  float timer;
  TimedElement(int backgroundQuad, bool flash, float startTimer = -1.0f)
      : OverlayElement(backgroundQuad, flash), timer(startTimer) {}
};

OverlayElement *OverlayElementFactory(int index);
OverlayElement *OverlayScreenFactory(int index);
OverlayElement *HudPanelFactory(int index);
OverlayElement *MakePitMenuElement();
OverlayElement *MakePauseMenuElement();
OverlayElement *MakeEmptyElement();
OverlayElement *MakePitBoardElement();

// First and end of the pause menu's ids (400..404 in a time trial, else 0..4) and the middle.
void GetHudOrderValues(int *first, int *end, int *middle);

// The pause menu's column (virtual 1280 x 1024): its entries are centred on PAUSE_MENU_X from
// PAUSE_MENU_TOP, PAUSE_MENU_STEP apart; the pointer picks an entry within PAUSE_MENU_HALF_WIDTH
// of the centre, each entry's band starting a little above its text.
enum { PAUSE_MENU_X = 632, PAUSE_MENU_TOP = 261, PAUSE_MENU_STEP = 55, PAUSE_MENU_HALF_WIDTH = 260 };
// The id (first..end-1) of the entry under a point of the virtual screen; -1 for none.
int PauseMenuEntryAt(float x, float y, int first, int end);

class PauseMenu {
public:
  // The entry's translated text with "%s"; true for a disabled entry ("TV Replay" unless the
  // replay records), false otherwise and for any other id.
  static bool GetEntryText(char *out, size_t size, int id);
};

// The post-race message for a finishing position (1-based, 0 when absent) and a random draw.
const char *PostRaceMessage(int position, int draw);

// The winner's average speed over the race ("%7.3f kph", or mph, the unit translated).
void WinnerSpeedText(int raceLaps, float lapLength, float raceTime, bool kph, char *out, size_t size);

// A classification row's right-hand text: the leader's laps ("%d LAPS"), or the time behind the
// leader at the end of the same lap ("%.3f" under a minute, else "%d:%06.3f"); empty when the
// car has no such lap or is not behind.
void ClassificationTime(bool leader, int leaderLaps, const char *lapsWord, float leaderEnd, float carEnd, char *out,
                        size_t size);

// The position glyph of a race position 1..25 ("" outside).
void PositionGlyph(int position, char out[2]);

}  // namespace ktrn

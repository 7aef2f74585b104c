#include "gui/overlayelement.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/crand.h"
#include "engine/scene/animtrack.h"
#include "engine/scene/renderer.h"
#include "engine/scene/surface.h"
#include "engine/str.h"
#include "engine/vecmath.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gui/hudvalues.h"
#include "gui/onscreen.h"
#include "gui/tvoverlayman.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/replay.h"
#include "presentation/camman.h"
#include "presentation/letterbox.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "race/pitaction.h"
#include "race/steward.h"
#include "shell/game.h"
#include "sound/pitsounds.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

enum : unsigned { WHITE = 0xFFFFFF, YELLOW = 0xFFFF00, TEAM = 0x48AAB3, RED = 0xFF0000, GREEN = 0x00FF00, GREY = 0x444444 };
enum { ALIGN_LEFT = 0, ALIGN_RIGHT = 1, ALIGN_CENTRE = 2 };
enum { FONT_CAPTION = 0, FONT_HUD_GLYPHS = 3, FONT_HUD_NUMBERS = 4, FONT_PIT_BOARD = 5, FONT_PIT_MENU = 6, FONT_GLYPHS = 7 };
// The sound of each start light.
enum { SOUND_START_LIGHT = 93 };

float FrameTime() { return (float)frameClocks.gameFrameTime; }

// Two red screen lines 4 pixels apart from a fifth of the screen's width, as far towards three
// quarters of it as the progress (0..1) says.
void DrawReplayProgressLine(float progress) {
  if (!renderer || !screenSurface) return;
  progress = progress < 0.0f ? 0.0f : progress > 1.0f ? 1.0f : progress;
  const float w = (float)renderer->screenWidth, h = (float)renderer->screenHeight;
  const float x0 = 0.2f * w, x1 = x0 + (0.75f * w - x0) * progress, y = 0.97f * h;
  const ScreenLine lines[2] = {{{x0, y, 0.0f}, {x1, y, 0.0f}}, {{x0, y + 4.0f, 0.0f}, {x1, y + 4.0f, 0.0f}}};
  DrawSurfaceScreenLines(screenSurface, lines, 0xFFFF0000u, 2);
}
bool ViewingRecording() { return game.replayMode == REPLAY_VIEWING; }

void Text(const char *text, int x, int y, unsigned colour, int align, int font, float sx = 1.0f, float sy = 1.0f) {
  tvOverlayMan.DrawText(text, x, y, colour, align, font, sx, sy);
}

// Names and translated texts live in 128-character copies; upper-casing works on the copy.
struct Copy {
  char text[128];
  explicit Copy(const char *from, bool upper = false) {
    SafeFormat(text, sizeof text, "%s", from ? from : "");
    if (upper)
      for (char *p = text; *p; ++p) *p = (char)toupper((unsigned char)*p);
  }
};

const char *Tr(const char *key) { return dictionary.Translate(key); }

// Seconds the viewed car has stood in its pit box; 0 elsewhere.
float PitClock(const Slot *s) {
  if (!s || s->vehicle.pitAction.state != PIT_IN_BOX) return 0.0f;
  return steward.GetSessionTime() - s->vehicle.pitAction.stateTime;
}

const char *DriverName(const Slot &s) { return s.drivers[s.currentDriver == 1 ? 1 : 0].name; }

// The shared caption of the driver overlays.
int CommonCaption(TimedElement &e) {
  if (e.timer < 0.0f) return 1;
  e.timer -= FrameTime();
  const Slot *s = CamViewedSlot();
  if (!s) return 0;
  char glyph[2];
  PositionGlyph(s->scoring.position, glyph);
  Text(glyph, 100, 50, WHITE, ALIGN_LEFT, FONT_GLYPHS, 3.0f, 3.0f);
  Text(Copy(DriverName(*s), true).text, 210, 50, WHITE, ALIGN_LEFT, FONT_CAPTION);
  Text(Copy(s->team, true).text, 210, 90, TEAM, ALIGN_LEFT, FONT_CAPTION);
  return 0;
}

class DriverCaptionOverlay : public TimedElement {
public:
  DriverCaptionOverlay() : TimedElement(1, true) {}
  void Start() override { timer = 4.0f; }
  int Advance() override {
    Restart();
    return 0;
  }
  int Tick() override { return CommonCaption(*this); }
};

class MarkerCaptionOverlay : public DriverCaptionOverlay {
public:
  int Tick() override {
    const int r = CommonCaption(*this);
    if (r) return r;
    Text("E", 924, 90, RED, ALIGN_LEFT, FONT_GLYPHS);
    Text("E", 1180, 90, GREEN, ALIGN_RIGHT, FONT_GLYPHS);
    return 0;
  }
};

class JumpStartOverlay : public DriverCaptionOverlay {
public:
  int Tick() override {
    const int r = CommonCaption(*this);
    if (r) return r;
    Text(Copy(Tr("JUMP START PENALTY")).text, 1180, 50, YELLOW, ALIGN_RIGHT, FONT_CAPTION);
    return 0;
  }
};

class TrackTitleOverlay : public TimedElement {
public:
  TrackTitleOverlay() : TimedElement(1, true) {}
  void Start() override { timer = 10.0f; }
  int Tick() override {
    if (timer < 0.0f) return 1;
    timer -= FrameTime();
    char value[128];
    if (trackDatabase.GetVenueName(value, sizeof value) != 0) value[0] = 0;
    Text(Copy(Tr(value)).text, 640, 50, WHITE, ALIGN_CENTRE, FONT_CAPTION);
    Text("kkkkkkkkkkkkkkkk", 640, 90, WHITE, ALIGN_CENTRE, FONT_GLYPHS);
    if (trackDatabase.GetTrackName(value, sizeof value) != 0) value[0] = 0;
    Text(Copy(Tr(value)).text, 640, 130, WHITE, ALIGN_CENTRE, FONT_CAPTION);
    return 0;
  }
};

class PitStopOverlay : public TimedElement {
public:
  PitStopOverlay() : TimedElement(1, true) {}
  void Start() override { timer = 10.0f; }
  int Advance() override { return 1; }
  int Tick() override {
    const Slot *s = CamViewedSlot();
    const float clock = PitClock(s);
    if (clock > 0.0f && timer < 0.0f) return 1;
    timer -= FrameTime();
    if (!s) return 0;
    Text(Copy(DriverName(*s), true).text, 1180, 50, WHITE, ALIGN_RIGHT, FONT_CAPTION);
    Text(Copy(s->team).text, 1180, 90, TEAM, ALIGN_RIGHT, FONT_CAPTION);
    char t[32];
    SafeFormat(t, sizeof t, "%.1f", (double)clock);
    Text(t, 1180, 130, YELLOW, ALIGN_RIGHT, FONT_CAPTION);
    Text(Copy(Tr("PIT STOP")).text, 640, 130, YELLOW, ALIGN_CENTRE, FONT_CAPTION);
    return 0;
  }
};

class PostRaceOverlay : public TimedElement {
public:
  char message[128] = {};
  PostRaceOverlay() : TimedElement(12, false) {}
  bool HasBackground() override { return game.replayMode != REPLAY_VIEWING; }
  int Advance() override {
    Restart();
    return 0;
  }
  void Start() override {
    if (netComm.IsHost() && netComm.IsDedicatedServer()) return;
    timer = 20.0f;
    int n = 0;
    for (int place = 0; place < 16; ++place) {
      const int slot = steward.finishOrder[place] - 1;
      if (slot >= 0 && dynMan.playerSlot && slot == dynMan.playerSlot->slotIndex) n = place + 1;
    }
    SafeFormat(message, sizeof message, "%s", Tr(PostRaceMessage(n, CRand())));
    tvOverlayMan.SetImage("POSTRACE.DDS", 1024.0f, 512.0f);
  }
  int Tick() override {
    if (!HasBackground()) return 0;
    const Slot *p = dynMan.playerSlot;
    if (!p || p->scoring.finishStatus != FINISH_FINISHED || !(timer > 0.0f)) return 1;
    Text(message, 640, 512, WHITE, ALIGN_CENTRE, FONT_CAPTION, 1.2f, 1.2f);
    return 0;
  }
};

class StartCountdownOverlay : public TimedElement {
public:
  int count = 4;
  bool soundPlayed = false;
  StartCountdownOverlay() : TimedElement(12, false) {}
  void Start() override {
    tvOverlayMan.SetImage("", 1.0f, 1.0f);
    timer = 4.0f;
    count = 4;
    soundPlayed = false;
  }
  int Tick() override {
    if (ViewingRecording()) {
      tvOverlayMan.SetImage("", 1.0f, 1.0f);
      return 0;
    }
    timer -= FrameTime();
    int result = 1;
    if (timer >= 0.0f) {
      if (count >= 1 && count <= 4) {
        if (!soundPlayed) {
          PitSounds::Play(SOUND_START_LIGHT);
          soundPlayed = true;
        }
        char name[32];
        SafeFormat(name, sizeof name, "START%d.DDS", count);
        tvOverlayMan.SetImage(name, 512.0f, 512.0f);
      }
      result = 0;
    }
    if (timer + 1.0f - (float)count < 0.0f) {
      --count;
      soundPlayed = false;
    }
    return result;
  }
};

class StartGoOverlay : public TimedElement {
public:
  StartGoOverlay() : TimedElement(12, false) {}
  void Start() override {
    tvOverlayMan.SetImage("STARTGO.DDS", 512.0f, 512.0f);
    timer = 2.0f;
  }
  int Tick() override {
    if (ViewingRecording()) {
      tvOverlayMan.SetImage("", 1.0f, 1.0f);
      return 0;
    }
    timer -= FrameTime();
    if (timer < 0.0f) return 1;
    tvOverlayMan.SetImage("STARTGO.DDS", 512.0f, 512.0f);
    return 0;
  }
};

// A car of the race order at a position (1-based), or null.
const Slot *CarAt(int position) {
  for (int i = 0; i < 16; ++i)
    if (slots[i].vehicle.control != -1 && slots[i].scoring.position == position) return &slots[i];
  return nullptr;
}

class GridOverlay : public OverlayElement {
public:
  int pairs = 0, row = 0;
  GridOverlay() : OverlayElement(2, true) {}
  void Start() override { pairs = row = 0; }
  int Advance() override {
    ++pairs;
    row = pairs / 2;
    return 0;
  }
  int Tick() override {
    if (row == 0) {
      Text(Copy(Tr("STARTING")).text, 320, 320, YELLOW, ALIGN_CENTRE, FONT_CAPTION, 1.5f, 5.0f);
      Text(Copy(Tr("GRID")).text, 320, 500, YELLOW, ALIGN_CENTRE, FONT_CAPTION, 3.25f, 5.0f);
      for (int i = 0; i < 4; ++i)
        Text("h", 640, 256 + (int)(127.65f * (float)i), WHITE, ALIGN_CENTRE, FONT_GLYPHS, 1.5f, 3.45f);
      Pair(1, 2, 740);
    } else {
      Pair(2 * row - 1, 2 * row, 100);
      Pair(2 * row + 1, 2 * row + 2, 740);
    }
    return 0;
  }

private:
  static void Entry(const Slot &car, int x, int y) {
    char glyph[2];
    PositionGlyph(car.scoring.position, glyph);
    Text(glyph, x, y, WHITE, ALIGN_LEFT, FONT_GLYPHS, 3.0f, 3.0f);
    Text(Copy(DriverName(car), true).text, x + 110, y, WHITE, ALIGN_LEFT, FONT_CAPTION);
    Text(Copy(car.team, true).text, x + 110, y + 40, TEAM, ALIGN_LEFT, FONT_CAPTION);
    char t[32];
    if (car.scoring.gridTime < 0.0f) {
      SafeFormat(t, sizeof t, " -:--.---");
    } else {
      int minutes = 0;
      float seconds = 0.0f;
      SplitMinutes(car.scoring.gridTime, minutes, seconds);
      SafeFormat(t, sizeof t, "%.2d:%06.3f", minutes, (double)seconds);
    }
    Text(t, x + 110, y + 80, YELLOW, ALIGN_LEFT, FONT_CAPTION);
  }
  static void Pair(int a, int b, int x) {
    const int y = 384;
    if (const Slot *car = CarAt(a)) Entry(*car, x, y + 160);
    if (const Slot *car = CarAt(b)) Entry(*car, x + 64, y - 32);
  }
};

class RivalGapOverlay : public TimedElement {
public:
  float gap = -1.0f;
  bool ahead = true;
  const Slot *rival = nullptr;
  RivalGapOverlay() : TimedElement(1, true) {}
  void Start() override {
    timer = 4.0f;
    gap = -1.0f;
    ahead = true;
    rival = nullptr;
  }
  int Tick() override {
    if (timer < 0.0f) return 1;
    timer -= FrameTime();
    const Slot *viewed = CamViewedSlot();
    if (!viewed) return 1;
    HudValues hud;
    if (gap < 0.0f) {
      ahead = viewed->scoring.carAhead != nullptr;
      rival = ahead ? viewed->scoring.carAhead : viewed->scoring.carBehind;
      int laps = 0;
      const Slot *front = ahead ? rival : viewed, *rear = ahead ? viewed : rival;
      if (!rival || hud.Gap(front, rear, gap, laps) != 0 || !(gap > 0.0f) || laps != 0) {
        Restart();
        return 0;
      }
    }
    const bool valid = gap >= 0.0f && rival == (ahead ? viewed->scoring.carAhead : viewed->scoring.carBehind);
    if (!valid) return 1;
    const Slot *front = ahead ? rival : viewed, *rear = ahead ? viewed : rival;
    char glyph[2];
    PositionGlyph(front->scoring.position, glyph);
    Text(glyph, 100, 50, WHITE, ALIGN_LEFT, FONT_GLYPHS, 3.0f, 3.0f);
    Text(Copy(DriverName(*front), true).text, 210, 50, WHITE, ALIGN_LEFT, FONT_CAPTION);
    char row[9];
    for (int i = 0; i < 8; ++i) row[i] = (char)('z' + i);
    row[8] = 0;
    Text(row, 210, 100, WHITE, ALIGN_LEFT, FONT_GLYPHS);
    char t[32];
    SafeFormat(t, sizeof t, "%6.3f", (double)std::fabs(gap));
    Text(t, 640, 90, YELLOW, ALIGN_CENTRE, FONT_CAPTION);
    PositionGlyph(rear->scoring.position, glyph);
    Text(glyph, 1180, 50, WHITE, ALIGN_RIGHT, FONT_GLYPHS, 3.0f, 3.0f);
    Text(Copy(DriverName(*rear), true).text, 1070, 50, WHITE, ALIGN_RIGHT, FONT_CAPTION);
    for (int i = 0; i < 8; ++i) row[i] = (char)(0x84 + i);
    Text(row, 1070, 100, WHITE, ALIGN_RIGHT, FONT_GLYPHS);
    return 0;
  }
};

class WinnerOverlay : public DriverCaptionOverlay {
public:
  float hold = 20.0f;
  void Start() override {
    timer = 4.0f;
    hold = 20.0f;
  }
  int Tick() override {
    const int result = CommonCaption(*this);
    hold -= FrameTime();
    const Slot *s = CamViewedSlot();
    if (!s || s->scoring.finishStatus != FINISH_FINISHED || s->scoring.position != 1 || !(hold > 0.0f)) return 1;
    timer = 4.0f;
    const float raceTime = s->scoring.finishTime;
    int hours = 0, minutes = 0;
    float seconds = 0.0f;
    SplitHours(raceTime, hours, minutes, seconds);
    char t[64];
    if (hours <= 0)
      SafeFormat(t, sizeof t, "%d:%06.3f", minutes, (double)seconds);
    else
      SafeFormat(t, sizeof t, "%d:%.2d:%06.3f", hours, minutes, (double)seconds);
    Text(t, 210, 130, YELLOW, ALIGN_LEFT, FONT_CAPTION);
    WinnerSpeedText(steward.GetRaceLaps(), aiDatabase.lapLength, raceTime, playerFile.speedUnits.value == 1, t,
                    sizeof t);
    Text(t, 640, 130, TEAM, ALIGN_CENTRE, FONT_CAPTION);
    Text("y", 1180, 50, WHITE, ALIGN_RIGHT, FONT_GLYPHS, 2.1f, 2.1f);
    return result;
  }
};

// The final classification after the flag: a header while the leader runs its last lap, then
// the finishers six to a page as they cross the line.
class ClassificationOverlay : public OverlayElement {
public:
  int state = 0;
  float headerTime = 60.0f, waitTime = 0.0f, pageHold = 0.0f;
  int classified = 0, leaderLaps = 0;
  bool playerSeen = false;  // the count has reached the player's place once

  ClassificationOverlay() : OverlayElement(1, true) {}
  void Start() override {
    state = 0;
    headerTime = 60.0f;
    waitTime = pageHold = 0.0f;
    classified = leaderLaps = 0;
    playerSeen = false;
  }
  int Tick() override {
    const int step = Step();
    if (step != 0) return step;
    const float dt = FrameTime();
    for (float *t : {&headerTime, &waitTime, &pageHold})
      if (*t > 0.0f) *t -= dt;
    const Slot *leader = OrderSlot(0);
    if (state == 1) {
      if (leader && leader->scoring.laps >= 1)
        Text(Copy(Tr("CLASSIFICATION")).text, 100, 50, YELLOW, ALIGN_LEFT, FONT_CAPTION);
    } else if (state == 2) {
      const int pageStart = ((classified - 1) / 6) * 6;
      for (int i = 0; i < 6 && pageStart + i < classified; ++i) {
        const int position = pageStart + i;
        const int slot = position < steward.orderCount ? steward.order[position] : -1;
        if (slot < 0 || slot > 16) return 1;
        Row(i, slots[slot], leader);
      }
    }
    return 0;
  }

private:
  static const Slot *OrderSlot(int position) {
    if (position < 0 || position >= steward.orderCount) return nullptr;
    const int slot = steward.order[position];
    return slot >= 0 && slot < FIELD_SLOT_COUNT ? &slots[slot] : nullptr;
  }
  void Row(int i, const Slot &car, const Slot *leader) const {
    const int x = i < 3 ? 50 : 640, right = i < 3 ? 590 : 1230, y = 50 + 40 * (i % 3);
    char glyph[2];
    PositionGlyph(car.scoring.position, glyph);
    Text(glyph, x, y, WHITE, ALIGN_LEFT, FONT_GLYPHS);
    Text(Copy(DriverName(car), true).text, x + 40, y, WHITE, ALIGN_LEFT, FONT_CAPTION);
    char t[64];
    t[0] = 0;
    ClassificationTime(&car == leader, leaderLaps, Tr("LAPS"), leader ? leader->scoring.GetLapEndTime(leaderLaps) : -1.0f,
                       car.scoring.GetLapEndTime(leaderLaps), t, sizeof t);
    if (t[0]) Text(t, right, y, YELLOW, ALIGN_RIGHT, FONT_CAPTION);
  }
  // One step of the pages: 0 to go on drawing, 1 when the element is over.
  int Step() {
    const Slot *leader = OrderSlot(0);
    if (state == 0) {
      if (leader && leader->scoring.finishStatus == FINISH_RUNNING) {
        state = 1;
        waitTime = 2.0f;
      } else {
        state = 2;
      }
      return 0;
    }
    if (state == 1) {
      if (waitTime <= 0.0f) state = 2;
      return 0;
    }
    const int cars = steward.orderCount;
    if (leaderLaps == 0 && leader) leaderLaps = leader->scoring.laps;
    const int before = classified;
    int now = 0;
    for (int k = 0; k < cars; ++k)
      if (const Slot *s = OrderSlot(k))
        if (s->scoring.laps >= leaderLaps) ++now;
    bool complete = before > 0 && (before % 6 == 0 || before == cars);
    Slot *player = dynMan.playerSlot;
    const int playerPlace = player ? player->scoring.position : 0;
    if (player && now == playerPlace && playerPlace < cars) {
      if (!playerSeen) {
        complete = true;
        playerSeen = true;
      } else {
        // The page with the player stays until everyone behind has finished.
        complete = false;
        for (int k = playerPlace; k < cars; ++k)
          if (const Slot *s = OrderSlot(k))
            if (s->scoring.finishStatus == FINISH_RUNNING) complete = true;
      }
    }
    if (complete) pageHold = 2.0f;
    classified = now;
    const bool leaderFinished = leader && leader->scoring.finishStatus == FINISH_FINISHED;
    const bool done = headerTime <= 0.0f || (pageHold <= 0.0f && classified >= cars) ||
                      (leaderFinished && player && player->scoring.finishStatus == FINISH_FINISHED &&
                       playerPlace <= classified);
    if (!done) return 0;
    if (playerFile.keepDrivingAfterFinish.value == 0 && leaderFinished && player &&
        player->scoring.finishStatus != FINISH_RUNNING) {
      // The race is over for the player too: the computer brings the car home and the TV
      // cameras show the winner.
      player->SetControl(1);
      camMan.SetCameraMode(5, true);
      camMan.SetFocusVehicle(int(leader - slots));
      tvOverlayMan.ShowOverlay(17, true);
      return 0;
    }
    return 1;
  }
};

// ---- Screens ----

class CaptionScreen : public OverlayElement {
public:
  char *caption = nullptr;  // owned
  CaptionScreen() : OverlayElement(11, false) {}
  ~CaptionScreen() override { delete[] caption; }
  void SetCaption(const char *text) {
    delete[] caption;
    caption = nullptr;
    if (!text || !*text) return;
    const size_t n = strlen(text);
    caption = new char[n + 1];
    memcpy(caption, text, n + 1);
  }
  int Tick() override {
    if (letterbox.coverage <= 0.0f) return 1;
    if (caption && *caption)
      Text(Copy(Tr(caption)).text, 100, (int)(letterbox.GetBarSize() * 1024.0f - 50.0f), WHITE, ALIGN_LEFT,
           FONT_CAPTION);
    if (game.replayMode == REPLAY_VIEWING) {
      // The replay's bar: its word, the time left and a red line as long as the part played.
      Text(Copy(Tr("REPLAY")).text, 640, 910, WHITE, ALIGN_CENTRE, FONT_CAPTION, 1.5f, 1.5f);
      char left[32];
      SafeFormat(left, sizeof left, "%.1f", double(replay.tape.GetEndTime() - replay.tape.GetTime()));
      Text(left, 990, 973, WHITE, ALIGN_LEFT, FONT_CAPTION);
      DrawReplayProgressLine(replay.tape.GetProgress());
    }
    return 0;
  }
};

class DemoScreen : public CaptionScreen {
public:
  int Tick() override {
    const double clock = steward.GetSessionTime();
    SetCaption(((long long)clock & 1) ? "DEMO MODE" : "");
    return CaptionScreen::Tick();
  }
};

class PitTimerScreen : public CaptionScreen {
public:
  int Advance() override { return 1; }
  int Tick() override {
    const Slot *s = CamViewedSlot();
    if (!s || s->vehicle.pitAction.state != PIT_IN_BOX) return 1;
    char t[32];
    SafeFormat(t, sizeof t, "%.1f", (double)PitClock(s));
    SetCaption(t);
    return CaptionScreen::Tick();
  }
};

// ---- Dial panels ----

void GearGlyphs() {
  HudValues hud;
  char gear[8];
  CockpitGearText(hud.Gear(), gear, sizeof gear);
  Text(gear, 1110, 932, 0xFFBF0000, ALIGN_CENTRE, FONT_HUD_GLYPHS);
  Text((hud.ShiftLights() & 8) ? "E" : "D", 1140, 920, WHITE, ALIGN_CENTRE, FONT_HUD_NUMBERS);
}

class FullHudPanel : public OverlayElement {
public:
  FullHudPanel() : OverlayElement(4, false) {}
  int Tick() override {
    tvOverlayMan.DrawFullHudNeedles();
    GearGlyphs();
    const Slot *s = CamViewedSlot();
    HudValues hud;
    char t[64];
    const unsigned blue = 0xFF003399;
    if (s) {
      SafeFormat(t, sizeof t, "%02d", s->scoring.position);
      Text(t, 77, 37, blue, ALIGN_RIGHT, FONT_HUD_NUMBERS, 0.6f, 0.6f);
      Text("/", 89, 42, blue, ALIGN_RIGHT, FONT_HUD_NUMBERS, 0.5f, 0.5f);
      SafeFormat(t, sizeof t, "%02d", dynMan.usedCount);
      Text(t, 90, 42, blue, ALIGN_LEFT, FONT_HUD_NUMBERS, 0.5f, 0.5f);
      const int raceLaps = steward.GetRaceLaps();
      int lap = s->scoring.laps + 1;
      if (raceLaps > 0 && lap > raceLaps) lap = raceLaps;
      SafeFormat(t, sizeof t, "%02d", lap);
      Text(t, 218, 37, blue, ALIGN_RIGHT, FONT_HUD_NUMBERS, 0.6f, 0.6f);
      Text("/", 229, 42, blue, ALIGN_RIGHT, FONT_HUD_NUMBERS, 0.5f, 0.5f);
      if (raceLaps == 999 || raceLaps == INT_MAX)
        SafeFormat(t, sizeof t, "-");
      else
        SafeFormat(t, sizeof t, "%02d", raceLaps);
      Text(t, 230, 42, blue, ALIGN_LEFT, FONT_HUD_NUMBERS, 0.5f, 0.5f);
    }
    hud.BestLapText(t, sizeof t);
    Text(t, 1180, 9, blue, ALIGN_CENTRE, FONT_HUD_NUMBERS, 0.5f, 0.5f);
    hud.LapTimeText(t, sizeof t);
    Text(t, 1180, 46, blue, ALIGN_CENTRE, FONT_HUD_NUMBERS, 0.5f, 0.5f);
    hud.SplitDeltaText(t, sizeof t);
    Text(t, 1178, 84, blue, ALIGN_CENTRE, FONT_HUD_NUMBERS, 0.5f, 0.5f);
    const float now = steward.GetSessionTime();
    SafeFormat(t, sizeof t, "-:--:--");
    if (game.sessionPhase == SPHASE_GREEN && game.sessionKind != SESSION_RACE) {
      const int left = (int)(steward.phaseEnd - now + 0.5f);
      if (left >= 0) SafeFormat(t, sizeof t, "%d:%02d:%02d", left / 3600, (left / 60) % 60, left % 60);
    }
    Text(t, 230, 87, blue, ALIGN_CENTRE, FONT_HUD_NUMBERS, 0.4f, 0.4f);
    const bool blink = std::fmod(now, 0.93f) > 0.3f;
    const char *flag = (hud.YellowFlag() && blink) ? "\"" : (hud.BlueFlag() && blink) ? "$" : "!";
    Text(flag, 100, 946, WHITE, ALIGN_LEFT, FONT_HUD_NUMBERS);
    Text(hud.OverheatWarning() && std::fmod(now, 3.0f) > 0.2f ? "J" : "H", 110, 910, WHITE, ALIGN_LEFT,
         FONT_HUD_NUMBERS);
    Text(hud.FuelWarning() && std::fmod(now, 0.75f) > 0.3f ? "C" : "B", 120, 931, WHITE, ALIGN_LEFT, FONT_HUD_NUMBERS);
    DrawAids();
    return 0;
  }

private:
  static void Aid(int level, bool on, int x, int y, const char *offGlyph, const char *onGlyph) {
    if (level == 0)
      Text(offGlyph, x, y, GREY, ALIGN_CENTRE, FONT_HUD_NUMBERS);
    else
      Text(on ? onGlyph : offGlyph, x, y, WHITE, ALIGN_CENTRE, FONT_HUD_NUMBERS);
  }
  static void DrawAids() {
    const int tc = playerFile.tractionControl.value != 0.0f ? 1 : 0;
    const int abs = playerFile.antilockBrakes.value,
              sc = playerFile.stabilityControl.value, inv = playerFile.invulnerability.value;
    Aid(tc, tc != 0, 914, 842, "V", "W");
    Aid(abs, abs != 0, 962, 895, ")", "*");
    Aid(sc, sc != 0, 862, 894, "'", "(");
    Aid(inv, inv != 0, 914, 895, "P", "Q");
    const bool limiter = CamViewedSlot() && CamViewedSlot()->vehicle.IsPitLimiterOn();
    Text(limiter ? "M" : "L", 914, 944, WHITE, ALIGN_CENTRE, FONT_HUD_NUMBERS);
  }
};

class MinimalHudPanel : public OverlayElement {
public:
  MinimalHudPanel() : OverlayElement(6, false) {}
  int Tick() override {
    tvOverlayMan.DrawMinimalHudNeedle();
    GearGlyphs();
    return 0;
  }
};

// ---- Fixed elements ----

class PitMenuElement : public OverlayElement {
public:
  PitMenuElement() : OverlayElement(7, false) {}
  int Tick() override {
    Font *font = tvOverlayMan.GetFont(FONT_PIT_MENU);
    onScreen.DrawPitMenu(165, 236, 0xFFFFFF00u, font, nullptr);
    return 0;
  }
};

class PauseMenuElement : public OverlayElement {
public:
  PauseMenuElement() : OverlayElement(10, false) {}
  int Tick() override {
    int first = 0, end = 0;
    GetHudOrderValues(&first, &end, nullptr);
    int y = PAUSE_MENU_TOP;
    for (int id = first; id < end; ++id, y += PAUSE_MENU_STEP) {
      char text[128];
      const bool disabled = PauseMenu::GetEntryText(text, sizeof text, id);
      text[31] = 0;  // the menu's entries are cut to 31 characters
      const bool selected = onScreen.menuSelection == id;
      const unsigned colour = selected ? (disabled ? 0x006180u : 0x1E76C0u) : (disabled ? 0x808080u : WHITE);
      Text(text, PAUSE_MENU_X, y, colour, ALIGN_CENTRE, FONT_CAPTION, 1.5f, 1.5f);
    }
    return 0;
  }
};

class EmptyElement : public TimedElement {
public:
  EmptyElement() : TimedElement(0, false) {}
  void Start() override { timer = 4.0f; }
  int Advance() override { return 1; }
  int Tick() override { return 0; }
};

class PitBoardElement : public TimedElement {
public:
  PitBoardElement() : TimedElement(9, false) {}
  void Start() override { timer = 4.0f; }
  int Tick() override {
    if (timer < 0.0f) {
      tvOverlayMan.ShowPitBoard(false);
      timer = 4.0f;
      return 1;
    }
    if (ViewingRecording()) return 0;
    timer -= FrameTime();
    const int x = tvOverlayMan.pitBoardX + 128;
    char t[80];
    SafeFormat(t, sizeof t, "P %d", tvOverlayMan.pitBoardPlace);
    Text(t, x, 338, WHITE, ALIGN_CENTRE, FONT_PIT_BOARD);
    Text(tvOverlayMan.pitBoardAhead, x, 408, WHITE, ALIGN_CENTRE, FONT_PIT_BOARD);
    Text(tvOverlayMan.pitBoardBehind, x, 482, WHITE, ALIGN_CENTRE, FONT_PIT_BOARD);
    return 0;
  }
};

}  // namespace

int OverlayElement::Run() {
  if (HasBackground()) tvOverlayMan.DrawQuad(background);
  if (flashing) tvOverlayMan.DrawLogoFlash(*this);
  return Tick();
}

void OverlayElement::Restart() {
  flashClock = 0.0f;
  Start();
}

OverlayElement *OverlayElementFactory(int index) {
  switch (index) {
    case 1:
      return new DriverCaptionOverlay;
    case 2:
      return new TrackTitleOverlay;
    case 6:
      return new PitStopOverlay;
    case 7:
      return new MarkerCaptionOverlay;
    case 8:
      return new JumpStartOverlay;
    case 0:
      return new GridOverlay;
    case 13:
      return new RivalGapOverlay;
    case 17:
      return new WinnerOverlay;
    case 19:
      return new ClassificationOverlay;
    case 24:
      return new PostRaceOverlay;
    case 25:
      return new StartCountdownOverlay;
    case 26:
      return new StartGoOverlay;
    default:
      return nullptr;
  }
}

OverlayElement *OverlayScreenFactory(int index) {
  switch (index) {
    case 0:
      return new CaptionScreen;
    case 1:
      return new DemoScreen;
    case 2:
      return new PitTimerScreen;
    default:
      return nullptr;
  }
}

OverlayElement *HudPanelFactory(int index) {
  if (index == 1) return new FullHudPanel;
  if (index == 2) return new MinimalHudPanel;
  return nullptr;
}

OverlayElement *MakePitMenuElement() { return new PitMenuElement; }
OverlayElement *MakePauseMenuElement() { return new PauseMenuElement; }
OverlayElement *MakeEmptyElement() { return new EmptyElement; }
OverlayElement *MakePitBoardElement() { return new PitBoardElement; }

void GetHudOrderValues(int *first, int *end, int *middle) {
  const bool trial = tvOverlayMan.GameType() == GAMETYPE_TIMETRIAL;
  if (first) *first = trial ? 400 : 0;
  if (end) *end = trial ? 404 : 4;
  if (middle) *middle = trial ? 402 : 2;
}

int PauseMenuEntryAt(float x, float y, int first, int end) {
  if (!(x >= float(PAUSE_MENU_X - PAUSE_MENU_HALF_WIDTH)) || !(x < float(PAUSE_MENU_X + PAUSE_MENU_HALF_WIDTH)))
    return -1;
  const float top = float(PAUSE_MENU_TOP) - 6.0f;
  if (!(y >= top)) return -1;
  const int row = int((y - top) / float(PAUSE_MENU_STEP));
  return row < end - first ? first + row : -1;
}

bool PauseMenu::GetEntryText(char *out, size_t size, int id) {
  const char *key = nullptr;
  bool disabled = false;
  switch (id) {
    case 0:
    case 400:
      // While the player's car waits in its box the entry that resumes confirms the stop.
      key = dynMan.playerSlot && dynMan.playerSlot->vehicle.pitAction.AwaitsConfirmation() ? "PIT STOP" : "Resume";
      break;
    case 1:
    case 401:
      key = "Restart";
      break;
    case 2:
    case 402:
      key = game.sessionKind == SESSION_RACE ? "Quit" : "Return to Garage";
      break;
    case 3:
    case 403:
      key = "TV Replay";
      disabled = game.replayMode != REPLAY_RECORDING;
      break;
    default:
      return false;
  }
  SafeFormat(out, size, "%s", Tr(key));
  return disabled;
}

const char *PostRaceMessage(int position, int draw) {
  static const char *const kGroups[4][3] = {
      {"Congratulations! You just won the race!", "Fantastic! You are number one!", "Great racing! They ate your dust"},
      {"Superb! Go get em' tiger!", "Great Driving! Next time it'll be 1st", "That's a top drive by anyone's standards"},
      {"Nice drive! That's a podium finish", "Well done! You made the top three",
       "Way to hang in there! Keep that rubber burning"},
      {"Keep trying! You need to crack the top three", "Bad luck! You'll get them next time",
       "Dont give up! You can do it!"}};
  const int group = (position >= 1 && position <= 3) ? position - 1 : 3;
  int pick = draw % 3;
  if (pick < 0) pick += 3;
  return kGroups[group][pick];
}

void ClassificationTime(bool leader, int leaderLaps, const char *lapsWord, float leaderEnd, float carEnd, char *out,
                        size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  if (leader) {
    SafeFormat(out, size, "%d %s", leaderLaps, lapsWord ? lapsWord : "");
    return;
  }
  const float behind = carEnd - leaderEnd;
  if (!(carEnd > 0.0f) || !(behind > 0.0f)) return;
  int minutes = 0;
  float seconds = 0.0f;
  SplitMinutes(behind, minutes, seconds);
  if (minutes <= 0)
    SafeFormat(out, size, "%.3f", (double)behind);
  else
    SafeFormat(out, size, "%d:%06.3f", minutes, (double)seconds);
}

void PositionGlyph(int position, char out[2]) {
  out[0] = (position >= 1 && position <= 25) ? (char)(0x21 + position - 1) : 0;
  out[1] = 0;
}

// The winner's average speed in kph (speedUnits 1) or mph, as the overlay shows it.
void WinnerSpeedText(int raceLaps, float lapLength, float raceTime, bool kph, char *out, size_t size) {
  const float metresPerSecond = raceTime != 0.0f ? (float)raceLaps * lapLength / raceTime : 0.0f;
  const float speed = kph ? metresPerSecond * 0.001f * 3600.0f : metresPerSecond * 0.000621371204f * 3600.0f;
  SafeFormat(out, size, "%7.3f %s", (double)speed, Tr(kph ? "kph" : "mph"));
}

}  // namespace ktrn

// One car of the vehicle table, as its ".car" file describes it: the data files it is built
// from, where the driver sits and what the cockpit shows, the team's texts and the liveries.
// The vehicle table owns its entries; everything else reads them.
#pragma once
#include <cstdint>

#include "engine/str.h"

namespace ktrn {

// Text sizes and alignments of a cockpit display's texts.
enum DisplayTextSize { DISPLAY_SMALL = 0, DISPLAY_MEDIUM = 1, DISPLAY_LARGE = 2 };
enum DisplayTextAlign { DISPLAY_LEFT = 0, DISPLAY_RIGHT = 1, DISPLAY_CENTER = 2 };

// One text of a cockpit display: an optional heading and an optional value.
struct DisplayText {
  int headingPresent;
  int headingSize;   // DisplayTextSize
  int headingAlign;  // DisplayTextAlign
  int headingPos[2];
  int valuePresent;
  int valueSize;
  int valueAlign;
  int valuePos[2];
};

// The four texts of a display, in this order.
enum DisplayTextKind { DISPLAY_FUEL = 0, DISPLAY_SPEED, DISPLAY_GEAR, DISPLAY_LAPTIME, DISPLAY_TEXT_COUNT };

// Session labels of a display: bit i of the session mask says that label i has a position.
enum DisplaySession { DISPLAY_PRACTICE = 0, DISPLAY_WARMUP, DISPLAY_RACE, DISPLAY_SESSION_COUNT };

// A digital display in the cockpit, named by its instance in the car's graphics.
struct CockpitDisplay {
  char instance[64];
  int rpmBars;
  float rpmBarsRange[2];
  int rpmLights;
  float rpmLightsRange[2];
  DisplayText texts[DISPLAY_TEXT_COUNT];
  int sessionMask;
  int sessionPos[DISPLAY_SESSION_COUNT][2];
  int modesPresent;
  int modesPos[2];
};

// A gauge's scale as the car's graphics use it: four range numbers and two needle numbers,
// stored in this order.
struct GaugeSpec {
  float range1, range2, needle1, needle2, range3, range4;
};

// The seven gauges, in this order; each has a cockpit and a HUD form.
enum GaugeKind {
  GAUGE_SPEEDOMETER = 0, GAUGE_TACHOMETER, GAUGE_WATERTEMP, GAUGE_OILTEMP, GAUGE_OILPRESSURE,
  GAUGE_FUELPRESSURE, GAUGE_FUELVOLUME, GAUGE_COUNT
};
struct GaugePair {
  GaugeSpec cockpit;
  GaugeSpec hud;
};

// A livery the car wears at one track only.
struct TrackLiveryEntry {
  DynString trackName;
  DynString liveryName;
  TrackLiveryEntry *next;
};

// The owned list of track liveries; copies are deep, so entries copy as plain values.
struct TrackLiveryList {
  TrackLiveryEntry *head = nullptr;  // the last one added first

  TrackLiveryList() {}
  TrackLiveryList(const TrackLiveryList &other);
  TrackLiveryList &operator=(const TrackLiveryList &other);
  ~TrackLiveryList() { Clear(); }

  void Add(const char *trackName, const char *liveryName);  // at the head
  void Clear();
  const char *Find(const char *trackName) const;  // the livery for that track (any case), or null
  int Count() const;
};

enum { EXHAUST_COUNT = 4, COCKPIT_DISPLAY_COUNT = 3 };

struct VehicleEntry {
  DynString path;             // the ".car" file
  DynString physicsFile;      // resolved ".HDC"; empty when it was not found
  DynString headPhysicsFile;  // resolved ".HED"
  DynString soundFile;        // resolved ".AUD"
  DynString graphicsFile;     // resolved ".CAS"
  char genString[16] = {};

  float eyePoint[3] = {};
  float cameraTarget[3] = {};
  float mirrorPos[3] = {};
  float mirrorNorm[3] = {};
  float steeringWheelAxis[3] = {0.0f, 0.0f, 1.0f};
  float flowCenter[3] = {};
  uint8_t frontWheelsInCockpit = 1;
  float maxSeatFront = -0.1f, maxSeatRear = 0.2f, maxSeatUp = 0.05f, maxSeatDown = -0.08f;
  int steeringWheelType = 1;
  float firstPersonDriverPos[3] = {};
  float externalDriverPos[3] = {};
  uint8_t leftSideSteering = 1;
  float shiftStickPos[3] = {};
  float clutchPedalPos[3] = {};
  float brakePedalPos[3] = {};
  float acceleratorPedalPos[3] = {};
  float leftLegBendAngle = 0.0f, rightLegBendAngle = 0.0f;
  float fuelCapPosL[3] = {};
  float fuelCapAngleL = 0.0f;
  float fuelCapPosR[3] = {};
  float fuelCapAngleR = 0.0f;
  int fuelAnimations = 0;
  int fuelRigType = 0;
  float fuelTechDistance = 0.0f;
  int exhaustCount = 0;
  float exhaustPos[EXHAUST_COUNT][3] = {};
  float exhaustVel[EXHAUST_COUNT][3] = {};
  float exhaustAmount = 0.0f;
  char rimType[64] = {};
  char tyreType[64] = {};
  int digitalDisplayCount = 0;
  CockpitDisplay displays[COCKPIT_DISPLAY_COUNT] = {};
  GaugePair gauges[GAUGE_COUNT];  // the defaults of each gauge

  char number[8] = {};
  char team[64] = {};
  char pitGroup[64] = {};
  char driver[64] = {};
  char driver2[64] = {};
  char description[64] = {};
  char engine[64] = {};
  char manufacturer[64] = {};
  char classes[256] = {};
  char fullTeamName[128] = {};
  char teamFounded[16] = {};
  char teamHeadquarters[64] = {};
  char teamStarts[16] = {};
  char teamPoles[16] = {};
  char teamWins[16] = {};
  char teamWorldChampionships[16] = {};

  float comparativeTime = 1.0f;  // the car's pace relative to its class, 1.0 for the reference
  uint32_t bodyTint = 0x393939u;  // RGB
  DynString changeCarAtRace;
  DynString secondVehicleFile;  // upper-cased
  DynString defaultLivery;
  DynString driverLivery;
  uint32_t color = 0xFFFFFFFFu;  // ARGB
  TrackLiveryList trackLiveries;  // the last one read first
  DynString pitcrewLivery;
  char textureBaseName[64] = {};  // the ".car" file's title with ".tga" in place of its extension
  int liveryTextureCount = 0;

  VehicleEntry();  // every default of a car whose file says nothing

  // The car's category among the game database's "Category" children: the first whose name
  // occurs in the classes text gives its name and text (each cut to its buffer) and its
  // position from 1. With comparative set, a "ComparativeCategory" match first puts its text
  // before the classes. No match: the name empty, the text "-" and the child count + 1; no
  // "Category" node: 0.
  int GetCategory(char *name, int nameLength, char *text, int textLength, bool comparative) const;
};

}  // namespace ktrn

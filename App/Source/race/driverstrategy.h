// The text forms a computer driver's race weekend is written in (the race events and the pit
// strategies of the game database) and the tyre choices the driver makes from the weather.
// The driver's own operations on them live in race/driverstrategy.cpp.
#pragma once

namespace ktrn {

class Driver;

enum {
  STRATEGY_MAX_STOPS = 35,   // planned stops a strategy value can give
  STRATEGY_LAST_STOP = 35,   // the highest stop index (36 entries)
  STRATEGY_RACE_LAPS_CAP = 1000000  // a race without a lap limit plans with this many laps
};

// What a request tells the driver (the steward's lines, the rules and the pit model send them).
enum {
  DRIVER_REQUEST_SESSION_START = 0,
  DRIVER_REQUEST_FINISH_LINE = 1,   // timing line n sends n + 1
  DRIVER_REQUEST_PIT_ENTRY = 4,
  DRIVER_REQUEST_PIT_EXIT = 5,
  DRIVER_REQUEST_PIT_TURN_IN = 14,  // the driver turned into the pit-lane branch
  DRIVER_REQUEST_STOP_DONE = 15,    // the service is over: leave the box
  DRIVER_REQUEST_CAUTION = 16
};

// A car's scripted stall at the start: none yet, stalled on the grid, or over (it went).
enum { GRID_STALL_NONE = 0, GRID_STALLED, GRID_STALL_OVER };

// Litres of an unset stop fuel.
#define STRATEGY_FUEL_UNSET 9999.9f
// The speed cap of a car free to drive at any speed.
#define STRATEGY_NO_SPEED_CAP 100000.0f

// Compound kinds of the tyre names: 0 unknown, 2 hard .. 7 monsoon.
enum {
  TYRE_KIND_UNKNOWN = 0, TYRE_KIND_HARD = 2, TYRE_KIND_MEDIUM, TYRE_KIND_SOFT, TYRE_KIND_INTERMEDIATE,
  TYRE_KIND_WET, TYRE_KIND_MONSOON
};

// A decimal number as the database writes laps and stop counts: leading blanks, an optional
// sign, digits; 0 without digits. Values past nine digits stop growing.
int ParseStrategyNumber(const char *text);

// The race-event kind of a value, compared exactly: "Engine" 0 .. "Suspension" 3, "Stall" 4,
// "Stall - DNS" and "DNS" 5; anything else (a null included) is RACE_EVENT_NONE.
int RaceEventKindFromValue(const char *value);

// The stop laps of a strategy value "N-lap,lap,..." (optionally ending at '/' or 'n'): at most
// N (at most 35) laps are taken; a negative or missing N gives none. Returns how many were read.
int ParseStrategyLaps(const char *value, int laps[STRATEGY_MAX_STOPS]);

// The compound kind of a tyre name (any case), 0 when it names no kind.
int TyreKindOfName(const char *name);

// The kind a car wants for its next stint, with u drawn from `draw` each time a choice needs it.
// w is the racing line's wetness (0..1), current the fitted kind, setup the setup tyre's kind.
// 0 means no wish.
int WantedTyreKind(float w, int current, int setup, float (*draw)());

// The kind a car starts a run on at wetness w: below 0.15 the setup kind; 0.15-0.2 setup or
// intermediate; 0.2-0.3 intermediate; 0.3-0.4 intermediate or wet; 0.4-0.7 wet; 0.7-0.8 wet or
// monsoon; above, monsoon. `coin` answers the even choices (true: the wetter kind).
int StartTyreKind(float w, int setup, bool coin);

// A car put straight onto the main track instead of starting from its garage (the tools'
// driving sessions): it is let go as at the pit exit, plans no stop or run and has a full tank.
void ReleaseOnTrackWithoutPlan(Driver &driver);

}  // namespace ktrn

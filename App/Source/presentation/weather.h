// Weather and time of day of the session.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class Weather {
public:
  GRes Init();
  GRes Restart(bool keepWeather);  // builds the session's weather unless it is kept
  void Update();
  GRes Post();
};

extern Weather weather;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn

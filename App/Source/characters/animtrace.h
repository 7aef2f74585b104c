// The animation code traces while sessions load and end, never while a race runs.
#pragma once
#include "shell/game.h"
#include "shell/trace.h"

#define ANIM_TRACE(lvl, ...)                                   \
  do {                                                         \
    if (::ktrn::game.phase != ::ktrn::PHASE_RUN) TRACE(lvl, __VA_ARGS__); \
  } while (0)

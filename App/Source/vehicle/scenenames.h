// The actor and response names of a race session. A session registers them with its own
// callbacks before it loads the track and the cars; a scene naming one that is not registered
// does not load. Readers that load scenes outside a session (the tools, the car scenario
// runner) register the names without callbacks so those scenes load as they would in a race.
#pragma once

#include "engine/scene/actor.h"

#define SESSION_ACTOR_VEHICLE "VEHICLE"
#define SESSION_RESPONSE_TIMING "TIMING"
#define SESSION_RESPONSE_PITSTOP "PITSTOP"
#define SESSION_RESPONSE_CORNER "CORNER"

// The callbacks the session's responses call; null leaves a response silent. The race
// steward installs them once; every later registration uses them.
struct SessionSceneCallbacks {
  CollisionCallback timing;
  CollisionCallback pitStop;
  CollisionCallback corner;
};
void SetSessionSceneCallbacks(const SessionSceneCallbacks &callbacks);
void ClearSessionSceneCallbacks();

// Registers the actor and the three responses that are not registered yet, and gives each
// response the installed callback. Every scene teardown empties the registries: call it again
// before each scene load.
void RegisterSessionSceneNames();

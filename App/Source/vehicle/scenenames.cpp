#include "vehicle/scenenames.h"

#include "engine/scene/actor.h"
#include "engine/scene/scene.h"

void RegisterSessionSceneNames() {
  if (!FindActor(SESSION_ACTOR_VEHICLE)) Scene::RegisterActor(SESSION_ACTOR_VEHICLE, nullptr, 0);
  static const char *const responses[] = {SESSION_RESPONSE_TIMING, SESSION_RESPONSE_PITSTOP, SESSION_RESPONSE_CORNER};
  for (const char *name : responses)
    if (!Scene::FindResponse(name)) Scene::RegisterResponse(name, nullptr, 0);
}

/*
 * Holds the session's three response callbacks in one static copy and binds them to scene names in
 * the engine's registries. Set the callbacks first: registering hands out whatever is installed at
 * that moment.
 */
#include "vehicle/scenenames.h"

#include "engine/scene/scene.h"

namespace {

SessionSceneCallbacks installed = {nullptr, nullptr, nullptr};

}  // namespace

void SetSessionSceneCallbacks(const SessionSceneCallbacks &callbacks) { installed = callbacks; }

void ClearSessionSceneCallbacks() { installed = SessionSceneCallbacks{nullptr, nullptr, nullptr}; }

void RegisterSessionSceneNames() {
  // An actor already registered is kept; only the responses are refreshed on a repeat call.
  if (!FindActor(SESSION_ACTOR_VEHICLE)) Scene::RegisterActor(SESSION_ACTOR_VEHICLE, nullptr, 0);
  const struct {
    const char *name;
    CollisionCallback callback;
  } responses[] = {{SESSION_RESPONSE_TIMING, installed.timing},
                   {SESSION_RESPONSE_PITSTOP, installed.pitStop},
                   {SESSION_RESPONSE_CORNER, installed.corner}};
  for (const auto &r : responses) {
    // A name registered earlier by a reader without a session takes the session's callback.
    if (Response *existing = Scene::FindResponse(r.name))
      existing->callback = r.callback;
    else
      Scene::RegisterResponse(r.name, r.callback, 0);
  }
}

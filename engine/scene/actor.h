// Actors and responses: named callbacks that let the application react to contacts without
// walking the scene. An instance may have an actor (ACTOR=name in a scene file); an instance
// may also hold links (RESPONSE=(actor,response)) that call a response when an instance of that
// actor touches it. Both registries are engine-wide; links belong to the scene that made them.
// Every scene teardown empties both registries, so the application registers again per scene.
#pragma once
#include <cstdint>

struct CollisionContact;
struct Scene;

typedef void (*CollisionCallback)(CollisionContact *contact);

enum {
  ACTOR_NAME_SIZE = 32,     // at most 31 characters
  RESPONSE_NAME_SIZE = 20,  // at most 19 characters
};

struct Actor {
  char name[ACTOR_NAME_SIZE];
  CollisionCallback callback;
  int32_t userValue;
};

struct Response {
  char name[RESPONSE_NAME_SIZE];
  CollisionCallback callback;
  int32_t userValue;
};

// One (actor, response) pair of a scene; instances point at it without owning it.
struct ActorLink {
  Actor *actor;
  Response *response;
};

// The registered actor of exactly that name (case counts), or null.
Actor *FindActor(const char *name);
int ActorCount();
int ResponseCount();
// Empties both registries and drops every tie to them from every live scene.
void ClearActorRegistries();

// Live scenes are known here so that emptying the registries leaves no instance pointing at a
// freed actor or link (a car's scene outlives the track's).
void TrackLiveScene(Scene *scene, bool live);

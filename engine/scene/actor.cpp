/*
 * Keeps the engine-wide lists of named actors and responses, ties instances to them and runs their
 * callbacks on contacts. A name must be registered before SetInstanceActor or AddInstanceResponse
 * can use it, as both look it up and store pointers that DispatchContact follows later. The
 * registries own the records, a scene's actorLinks owns its pairs and instances only borrow both,
 * so teardown must drop the ties before it frees the records.
 */
#include "engine/scene/actor.h"

#include <cstring>

#include "engine/engine.h"
#include "engine/list.h"
#include "engine/scene/collision.h"
#include "engine/scene/scene.h"
#include "engine/str.h"

namespace {

// Made once and never destroyed, so scenes deleted while the program exits still find them.
PtrList &ActorRegistry() {
  static PtrList *list = new PtrList(PtrDelete<Actor>);
  return *list;
}

PtrList &ResponseRegistry() {
  static PtrList *list = new PtrList(PtrDelete<Response>);
  return *list;
}

// Needs no destroy function because scenes are appended as not owned.
PtrList &LiveScenes() {
  static PtrList *list = new PtrList(nullptr);
  return *list;
}

// Covers the whole tree below the list. Clearing responses frees only the nodes, since the links
// in them were appended as not owned.
void DropTies(PtrList &instances) {
  for (PtrListNode *n = instances.head; n; n = n->next) {
    Instance *i = static_cast<Instance *>(n->item);
    i->actor = nullptr;
    i->responses.Clear();
    DropTies(i->children);
  }
}

}  // namespace

Actor *FindActor(const char *name) {
  if (!name) return nullptr;
  for (PtrListNode *n = ActorRegistry().head; n; n = n->next)
    if (strcmp(static_cast<Actor *>(n->item)->name, name) == 0) return static_cast<Actor *>(n->item);
  return nullptr;
}

Response *Scene::FindResponse(const char *name) {
  if (!name) return nullptr;
  for (PtrListNode *n = ResponseRegistry().head; n; n = n->next)
    if (strcmp(static_cast<Response *>(n->item)->name, name) == 0) return static_cast<Response *>(n->item);
  return nullptr;
}

int ActorCount() { return ActorRegistry().Count(); }
int ResponseCount() { return ResponseRegistry().Count(); }

void TrackLiveScene(Scene *scene, bool live) {
  if (live) LiveScenes().Append(scene, false);
  else LiveScenes().Remove(scene, false);
}

void ClearActorRegistries() {
  // Every scene still alive loses its ties first: they point into the records freed below.
  for (PtrListNode *n = LiveScenes().head; n; n = n->next) static_cast<Scene *>(n->item)->ClearActorTies();
  ActorRegistry().Clear();
  ResponseRegistry().Clear();
}

void Scene::ClearActorTies() {
  DropTies(movable);
  DropTies(statics);
  // Comes after both DropTies calls, because the instances' response nodes point at the links
  // freed here.
  actorLinks.Clear();
}

int Scene::RegisterActor(const char *name, CollisionCallback callback, int userValue) {
  // A name that does not fit could never be found again under its full spelling.
  if (!name || FindActor(name) || strlen(name) >= ACTOR_NAME_SIZE) {
    // The same message also reports a null name and one of 32 or more characters.
    SetEngineError(ENGINE_FAILURE, "Actor %s already exsits", name ? name : "(null)");
    return ENGINE_FAILURE;
  }
  Actor *a = new Actor;
  SafeCopy(a->name, name, sizeof a->name);
  a->callback = callback;
  a->userValue = userValue;
  ActorRegistry().Append(a, true);
  return 0;
}

int Scene::RegisterResponse(const char *name, CollisionCallback callback, int userValue) {
  if (!name || FindResponse(name) || strlen(name) >= RESPONSE_NAME_SIZE) {
    SetEngineError(ENGINE_FAILURE, "Response %s already exsits", name ? name : "(null)");
    return ENGINE_FAILURE;
  }
  Response *r = new Response;
  SafeCopy(r->name, name, sizeof r->name);
  r->callback = callback;
  r->userValue = userValue;
  ResponseRegistry().Append(r, true);
  return 0;
}

int Scene::SetInstanceActor(Instance *instance, const char *actorName) {
  Actor *a = FindActor(actorName);
  if (!a) {
    SetEngineError(ENGINE_FAILURE, "Could not find actor %s", actorName ? actorName : "(null)");
    return ENGINE_FAILURE;
  }
  // A null instance still gives 0, so the call then only tests that the actor exists.
  if (instance) instance->actor = a;
  return 0;
}

int Scene::AddInstanceResponse(Instance *instance, const char *actorName, const char *responseName) {
  Actor *a = FindActor(actorName);
  if (!a) {
    SetEngineError(ENGINE_FAILURE, "Could not find actor %s", actorName ? actorName : "(null)");
    return ENGINE_FAILURE;
  }
  Response *r = FindResponse(responseName);
  if (!r) {
    SetEngineError(ENGINE_FAILURE, "Could not find response %s", responseName ? responseName : "(null)");
    return ENGINE_FAILURE;
  }
  // The scene keeps one link per pair and shares it: ten instances with the same actor and
  // response add ten nodes but a single ActorLink.
  ActorLink *link = nullptr;
  for (PtrListNode *n = actorLinks.head; n && !link; n = n->next) {
    ActorLink *l = static_cast<ActorLink *>(n->item);
    if (l->actor == a && l->response == r) link = l;
  }
  if (!link) {
    link = new ActorLink;
    link->actor = a;
    link->response = r;
    actorLinks.Append(link, true);
  }
  if (instance) instance->responses.Append(link, false);
  return 0;
}

// The struck instance's responses run first, in list order, then the hitter's own actor callback.
// A callback must not empty the registries or this response list, because the loop reads n->next
// and hitter after it returns.
void Scene::DispatchContact(CollisionContact *contact) {
  if (!contact || !contact->instance || !contact->other) return;
  Actor *hitter = contact->instance->actor;
  for (PtrListNode *n = contact->other->responses.head; n; n = n->next) {
    ActorLink *l = static_cast<ActorLink *>(n->item);
    // A hitter without an actor matches nothing, since AddInstanceResponse makes links only for
    // actors it has found.
    if (l->actor != hitter || !l->response || !l->response->callback) continue;
    // Rewritten before each call, so every callback sees the value given at its own registration.
    contact->userValue = l->response->userValue;
    l->response->callback(contact);
  }
  if (hitter && hitter->callback) {
    contact->userValue = hitter->userValue;
    hitter->callback(contact);
  }
}

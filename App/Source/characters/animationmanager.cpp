/*
 * Creates, updates and frees the animated objects, actor instances and motions of an event,
 * holding each kind in its own list. Init lets an AnimationLoader read the track's file, which
 * calls back into CreateObject or CreateObjectAt; an object's Load then asks for its actor and
 * motions here. Update runs the objects before the actors, and Post empties the lists. Items can
 * also be given back singly through the Release methods, which act only on what the lists still
 * hold, so an owner may release after Post.
 */
#include "characters/animationmanager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "characters/animactor.h"
#include "characters/animationactor.h"
#include "characters/animationloader.h"
#include "characters/animationobject.h"
#include "characters/animimporter.h"
#include "characters/flagmarshal.h"
#include "characters/pitcrew.h"
#include "characters/pitmarshal.h"
#include "characters/skeletalmotion.h"
#include "characters/spectator.h"
#include "engine/engine.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "shell/trace.h"

namespace ktrn {

const char *const animationFolders[5] = {"", "GameData/Animations/", "GameData/Animations/Objects/",
                                         "GameData/Animations/Driver/", "GameData/Animations/Pit/"};

// Kinds match in any case, and PITMARSHAL has its class here too. An unknown word gives null, so
// the create calls fail instead of falling back to a plain object.
AnimationObject *CreateAnimatedObject(const char *kind) {
  if (!kind || !*kind) return new AnimationObject;
  if (CompareNoCase(kind, "SPECTATOR") == 0) return new Spectator;
  if (CompareNoCase(kind, "FLAGMARSHAL") == 0) return new FlagMarshal;
  if (CompareNoCase(kind, "PITMARSHAL") == 0) return new PitMarshal;
  return nullptr;
}

namespace {

// The first folder whose file opens on disk or along the search paths; -1 when none does (the
// archives are then asked through the kit, folder by folder). Probing first keeps the kit from
// logging a failed load for every folder tried before the right one.
int FolderOnDisk(const char *file) {
  for (int i = 0; i < 5; i++) {
    const std::string path = std::string(animationFolders[i]) + file;
    // The file is only opened to see that it is there, and closed at once; the importer opens it
    // again by path.
    if (FILE *f = Engine::OpenAlongSearchPaths(path.c_str(), nullptr, 0)) {
      fclose(f);
      return i;
    }
  }
  return -1;
}

}  // namespace

AnimationManager::~AnimationManager() { FreeAll(); }

GRes AnimationManager::Init() {
  TRACE(2, "Entered AnimationManager::Init()");
  const int type = playerFile.settingsType.value;
  // These two game types leave before the first Update as well, so nothing is loaded or posed.
  if (type == GAMETYPE_TIMETRIAL || type == GAMETYPE_DRIVINGSCHOOL) return 0;
  const TrackEntry *entry = trackDatabase.GetCurrent();
  if (entry) {
    // The track's folder (the file path up to its last separator, without it) and its race's file.
    std::string folder = entry->path;
    // Either slash counts as separator: "Tracks/Oval/Oval.trk" gives "Tracks/Oval". A path without
    // one gives an empty folder, and then no search path is added.
    const size_t cut = folder.find_last_of("\\/");
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);
    const std::string name = std::string(entry->raceName) + ".ani";
    AnimationLoader loader;
    // Remembering whether the add succeeded keeps the later removal from touching a path this call
    // did not add. LoadFile's result is not checked: a track without a definition file simply has
    // no objects.
    const bool added = !folder.empty() && Engine::AddSearchPath(folder.c_str(), false) == 0;
    loader.LoadFile(name.c_str());
    if (added) Engine::RemoveSearchPath(folder.c_str(), false);
  }
  // A zero step puts the new objects and actors into their start pose before the first real frame.
  Update(0.0);
  return 0;
}

GRes AnimationManager::Restart() {
  TRACE(2, "Entered AnimationManager::Restart()");
  for (AnimationObject *o : objects) o->Reset();
  Update(0.0);
  return 0;
}

void AnimationManager::Update(double timeStep) {
  const float dt = (float)timeStep;
  // Objects go first so that a motion started by a state change is posed by its actor in the same
  // frame. An object's Update must not add or remove objects, nor an actor's Update actors,
  // because that would invalidate the iterator of the running loop.
  for (AnimationObject *o : objects) o->Update(dt);
  for (AnimationActor *a : actorInstances) a->Update(dt);
}

GRes AnimationManager::Post() {
  TRACE(2, "Entered AnimationManager::Post()");
  ReleasePitCrews();  // the crews give back their actors and instances first
  FreeAll();
  return 0;
}

// The order matters. Objects are deleted while the actor and motion lists are still filled, so
// their destructors can release through the manager as usual. After that each list is emptied
// before its items are deleted, so a release of one of them during the walk finds nothing and
// cannot delete it twice.
void AnimationManager::FreeAll() {
  generation++;
  // Each object gives back its own actor and motions as it goes; the copy keeps the walk safe.
  std::vector<AnimationObject *> doomed;
  doomed.swap(objects);
  for (AnimationObject *o : doomed) delete o;
  std::vector<AnimationActor *> actors;
  actors.swap(actorInstances);
  for (AnimationActor *a : actors) delete a;
  // Motions go last, when no listed actor is left that could be playing them.
  std::vector<SkeletalMotion *> loaded;
  loaded.swap(motions);
  for (SkeletalMotion *m : loaded) delete m;
}

// The object enters the list only after its Load succeeded, so Update never sees a half-made one.
// On failure its destructor gives back an actor it may already hold.
AnimationObject *AnimationManager::CreateObject(const char *actorFile, Instance *instance, const char *kind,
                                                const char *const *motionFiles, int motionCount) {
  AnimationObject *object = CreateAnimatedObject(kind);
  if (!object) return nullptr;
  SafeCopy(object->kind, kind ? kind : "");
  if (!object->Load(actorFile, instance, motionFiles, motionCount)) {
    delete object;
    return nullptr;
  }
  objects.push_back(object);
  return object;
}

AnimationObject *AnimationManager::CreateObjectAt(const char *actorFile, const Vector3 &position, const char *kind,
                                                  const char *const *motionFiles, int motionCount) {
  AnimationObject *object = CreateAnimatedObject(kind);
  if (!object) return nullptr;
  SafeCopy(object->kind, kind ? kind : "");
  // The place is set before Load, so GetPosition already answers with it while the kind loads.
  object->placedPosition = position;
  object->placedWithoutScene = true;
  if (!object->Load(actorFile, nullptr, motionFiles, motionCount)) {
    delete object;
    return nullptr;
  }
  objects.push_back(object);
  return object;
}

AnimationActor *AnimationManager::CreateActorInstance(const char *actorFile, bool pinned) {
  if (!actorFile || !*actorFile) return nullptr;
  AnimImporter *importer = GetAnimationImporter();
  AnimActor *kitActor = nullptr;
  const int first = FolderOnDisk(actorFile);
  // The search starts at the folder the probe found and goes on to the later ones if the load
  // fails there. A file found only under Objects gives first = 2, so folders 2, 3 and 4 are tried.
  // With -1 all five are.
  for (int i = first < 0 ? 0 : first; i < 5; i++) {
    const std::string path = std::string(animationFolders[i]) + actorFile;
    kitActor = importer->LoadActor(path.c_str(), actorFile);
    if (kitActor) break;
  }
  if (!kitActor) return nullptr;
  AnimationActor *a = new AnimationActor(kitActor);
  if (pinned) a->SetRootPinned(true);
  actorInstances.push_back(a);
  return a;
}

// The list is not searched for an earlier load of the same file. Each success adds an entry, which
// its holder gives back through ReleaseMotion.
SkeletalMotion *AnimationManager::LoadMotion(const char *motionFile) {
  if (!motionFile || !*motionFile) return nullptr;
  AnimImporter *importer = GetAnimationImporter();
  const int first = FolderOnDisk(motionFile);
  for (int i = first < 0 ? 0 : first; i < 5; i++) {
    const std::string path = std::string(animationFolders[i]) + motionFile;
    if (SkeletalMotion *m = importer->LoadMotion(path.c_str(), motionFile)) {
      motions.push_back(m);
      return m;
    }
  }
  return nullptr;
}

void AnimationManager::ReleaseActorInstance(AnimationActor **ref) {
  if (!ref || !*ref) return;
  AnimationActor *a = *ref;
  *ref = nullptr;
  // Only what the lists still hold is freed: Post may have taken it already.
  if (!OwnsActor(a)) return;
  // The actor leaves the list before it is deleted, so Update cannot reach a freed one.
  actorInstances.erase(std::remove(actorInstances.begin(), actorInstances.end(), a), actorInstances.end());
  delete a;
}

void AnimationManager::ReleaseMotion(SkeletalMotion **ref) {
  if (!ref || !*ref) return;
  SkeletalMotion *m = *ref;
  *ref = nullptr;
  if (std::find(motions.begin(), motions.end(), m) == motions.end()) return;
  motions.erase(std::remove(motions.begin(), motions.end(), m), motions.end());
  // An actor still playing it lets go of its motions first, so that none plays freed keys.
  for (AnimationActor *a : actorInstances)
    if (a->actor->motionSystem.UsesMotion(m)) {
      // Clear drops whatever else the actor was playing too, so it has no motion until the next
      // PlayMotion.
      a->actor->motionSystem.Clear();
      a->currentMotion = nullptr;
    }
  delete m;
}

// Compares addresses only and does not look into the actor, so it may be asked about a pointer
// whose actor is already freed. Null is not owned.
bool AnimationManager::OwnsActor(const AnimationActor *actor) const {
  return actor && std::find(actorInstances.begin(), actorInstances.end(), actor) != actorInstances.end();
}

}  // namespace ktrn

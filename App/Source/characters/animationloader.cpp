/*
 * Turns a definition file into animated objects in one pass over its lines. LoadFile opens or
 * refuses the file, ReadLines picks out the two kinds of block, and ReadMotionSet and ReadObject
 * take further lines from the same reader until their block ends. Sets collect in motionSets and
 * ReadObject looks its set up there at once, so a set must be written before the objects that name
 * it. Finished objects belong to animationManager, while the sets are dropped at the end of the
 * file unless keepSets is on.
 */
#include "characters/animationloader.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "characters/animationmanager.h"
#include "characters/animationobject.h"
#include "characters/animtrace.h"
#include "engine/engine.h"
#include "engine/scene/scene.h"
#include "engine/scene/scenefilereader.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/netcomm.h"
#include "presentation/vidman.h"

namespace ktrn {

namespace {

const char kObjectsFolder[] = "GameData/Animations/Objects";

// The first field of the key's value, upper-cased and cut to size; false when the line lacks it.
bool FirstField(SceneFileReader &r, const char *key, char *out, size_t size) {
  return r.ReadTuple(key, out, 1, size) > 0;
}

// A number list whose value opens with a parenthesis, as POS and ROT need.
int Numbers(SceneFileReader &r, const char *key, float *out, int count) {
  // Only the first character is looked at, so it does no harm that a longer value is cut to this
  // small buffer.
  char raw[8];
  if (!r.ReadValue(key, raw, sizeof raw) || raw[0] != '(') return 0;
  return r.ReadFloats(key, out, count);
}

// Both ends count, so a block that lacks its closing line stops at the end of the text instead of
// looping on.
bool BlockGoesOn(int line) { return line != SCENE_LINE_END_OF_DATA && line != SCENE_LINE_BLOCK_END; }

}  // namespace

AnimationLoader::AnimationLoader() : scene(vidMan.scene) { Engine::AddSearchPath(kObjectsFolder, false); }

AnimationLoader::~AnimationLoader() { ClearSets(); }

void AnimationLoader::ClearSets() {
  for (MotionSet *s : motionSets) {
    // The text came from strdup, hence free and not delete. The pointers in fileNames die with it.
    free(s->fileText);
    delete s;
  }
  motionSets.clear();
}

bool AnimationLoader::LoadFile(const char *name) {
  if (!name) return false;
  // With character animations switched off, this one file name is still let through, in any case.
  if (playerFile.disableAllCharacterAnims.value && CompareNoCase(name, "PitMarshall.ani") != 0) {
    ANIM_TRACE(2, "Animations disabled");
    return false;
  }
  FileBlock *file = Engine::LoadFile(name);
  if (!file) {
    ANIM_TRACE(2, "Could not open %s", name);
    return false;
  }
  Engine::AddSearchPath(kObjectsFolder, false);
  {
    // The inner scope ends the reader before the search path is taken away. Objects are made while
    // the lines are read, so their files are looked up with the folder still on the path.
    SceneFileReader reader(file, true);
    ReadLines(reader);
  }
  Engine::RemoveSearchPath(kObjectsFolder, false);
  // The motion names handed to an object's Load point into the sets' text and are dead after this,
  // unless keepSets is on. An object that needs a name later has to copy it.
  if (!keepSets) ClearSets();
  return true;
}

void AnimationLoader::ReadLines(SceneFileReader &reader) {
  char field[ANI_VALUE_SIZE];
  for (int line = reader.ReadLine(); line != SCENE_LINE_END_OF_DATA; line = reader.ReadLine()) {
    if (line != SCENE_LINE_CONTENT) continue;
    // The name stays good while the nested call moves the reader ahead, because field is a copy in
    // this frame.
    if (FirstField(reader, "MOTIONS", field, sizeof field)) ReadMotionSet(field, reader);
    if (FirstField(reader, "OBJECT", field, sizeof field)) ReadObject(field, reader);
    // A nested call may have run into the end of the text, and then no further line is asked for.
    if (reader.state == SCENE_LINE_END_OF_DATA) break;
  }
}

// Each FILES line makes a set of its own under the block's name. A second FILES line adds a second
// set with an equal name, which ReadObject does not reach, since it stops at the first match.
void AnimationLoader::ReadMotionSet(const char *setName, SceneFileReader &reader) {
  char *files = static_cast<char *>(malloc(ANI_FILES_SIZE));
  if (!files) return;
  for (int line = reader.ReadLine(); BlockGoesOn(line); line = reader.ReadLine())
    if (line == SCENE_LINE_CONTENT && FirstField(reader, "FILES", files, ANI_FILES_SIZE)) AddMotionSet(setName, files);
  free(files);
}

void AnimationLoader::AddMotionSet(const char *setName, const char *filesText) {
  MotionSet *set = new MotionSet();
  SafeCopy(set->name, setName ? setName : "");
  // Set names are kept in upper case because ReadObject compares them with plain strcmp. The cast
  // keeps characters above 127 from reaching toupper as negative numbers, which is undefined.
  for (char *c = set->name; *c; c++) *c = (char)toupper((unsigned char)*c);
  // The set needs its own copy: the caller frees its buffer, and SplitFileList writes into the
  // text.
  set->fileText = strdup(filesText ? filesText : "");
  if (!set->fileText) {
    delete set;
    return;
  }
  SplitFileList(*set);
  motionSets.push_back(set);
}

// Cuts the text in place: each '|' becomes a terminator and the names are pointers between them.
// "a||b|" gives "a" and "b", since a run of separators counts as one and nothing is added after
// the last. The text must therefore not be moved or freed while the names are in use.
void AnimationLoader::SplitFileList(MotionSet &set) {
  set.fileNames.clear();
  char *p = set.fileText;
  if (!p || !*p) return;
  set.fileNames.push_back(p);
  while (*p) {
    if (*p != '|') {
      p++;
      continue;
    }
    while (*p == '|') *p++ = '\0';
    if (*p) set.fileNames.push_back(p);
  }
  // A list that opens with separators has an empty first name: it names nothing.
  if (!set.fileNames.empty() && !*set.fileNames[0]) set.fileNames.erase(set.fileNames.begin());
}

// Collects the whole block first and builds afterwards, so the keys may come in any order.
// ReadLines ignores the result, so one failed object does not stop the rest of the file.
bool AnimationLoader::ReadObject(const char *kind, SceneFileReader &reader) {
  const bool spectator = CompareNoCase(kind, "SPECTATOR") == 0;
  // A skipped spectator's lines are read as top-level ones by the caller.
  if (spectator && (!playerFile.trackAnimations.value || playerFile.trackDetail.value == 0 ||
                    (netComm.IsMultiplayer() && netComm.IsDedicatedServer() && netComm.IsHost())))
    return false;

  char actorFile[ANI_VALUE_SIZE] = "", meshFile[ANI_VALUE_SIZE] = "", setName[ANI_VALUE_SIZE] = "";
  char word[ANI_VALUE_SIZE];
  float pos[3] = {0, 0, 0}, rot = 0.0f;
  bool hasPos = false, hasRot = false, onGround = false;
  int autoRotate = 0;  // 1 along, 2 towards
  for (int line = reader.ReadLine(); BlockGoesOn(line); line = reader.ReadLine()) {
    if (line != SCENE_LINE_CONTENT) continue;
    // These keys are tried on each content line, and a later line with the same key wins. This
    // relies on a line without the key leaving the buffer as it was.
    FirstField(reader, "ACTORFILE", actorFile, sizeof actorFile);
    FirstField(reader, "MESHFILE", meshFile, sizeof meshFile);
    FirstField(reader, "MOTIONS", setName, sizeof setName);
    float v[3];
    // The numbers go through v so that a short list changes nothing: "(1, 2)" yields two of three,
    // and pos and hasPos keep their values.
    if (Numbers(reader, "POS", v, 3) == 3) hasPos = true, pos[0] = v[0], pos[1] = v[1], pos[2] = v[2];
    if (Numbers(reader, "ROT", v, 1) == 1) hasRot = true, rot = v[0];
    if (FirstField(reader, "ONGROUND", word, sizeof word)) onGround = strcmp(word, "TRUE") == 0;
    // A word other than these two sets the choice back to none.
    if (FirstField(reader, "AUTOROTATE", word, sizeof word))
      autoRotate = strcmp(word, "ALONG") == 0 ? 1 : strcmp(word, "TOWARDS") == 0 ? 2 : 0;
  }
  // A block without both files makes nothing, yet counts as read.
  if (!actorFile[0] || !meshFile[0]) return true;

  const MotionSet *set = nullptr;
  // The first set of that name wins. Without a match the object is still made, with a null motion
  // list and a count of 0.
  for (const MotionSet *s : motionSets)
    if (strcmp(s->name, setName) == 0) {
      set = s;
      break;
    }

  if (netComm.IsServerProgram()) {
    // The server has no scene: the object stands where POS puts it, (0, 0, 0) without one, and
    // the flag marshals take their lap distances from there.
    const Vector3 at = hasPos ? Vector3{pos[0], pos[1], pos[2]} : Vector3{0.0f, 0.0f, 0.0f};
    AnimationObject *object = animationManager.CreateObjectAt(actorFile, at, kind, set ? set->fileNames.data() : nullptr,
                                                              set ? (int)set->fileNames.size() : 0);
    if (!object) return false;
    // With neither key the object stays where CreateObjectAt put it, and ONGROUND has no effect.
    // With ROT alone it is turned at (0, 0, 0). AUTOROTATE is not applied in this branch.
    if (!hasPos && !hasRot) return true;
    const float yaw = hasRot ? rot : object->GetYaw();
    if (onGround)
      object->SetPositionOnGround(at, yaw);
    else
      object->SetPosition(at, yaw);
    return true;
  }
  if (!scene) {
    ANIM_TRACE(2, "No scene for %s", meshFile);
    return false;
  }
  Instance *instance = nullptr;
  if (scene->LoadInstance(&instance, kind, meshFile, nullptr, INSTANCE_MOVABLE) != 0) {
    char message[ENGINE_ERROR_SIZE];
    Engine::GetLastError(nullptr, message, sizeof message);
    ANIM_TRACE(2, "%s", message);
    return false;
  }
  scene->ReuploadInstance(instance);
  // The instance is moved before the object is made, so the kind's Load already finds it at POS.
  // The mesh's own angles are kept for now.
  if (hasPos) {
    float x, y, z, a, b, c;
    instance->GetPositionOrientation(&x, &y, &z, &a, &b, &c);
    instance->SetPositionOrientation(pos[0], pos[1], pos[2], a, b, c);
  }

  AnimationObject *object =
      animationManager.CreateObject(actorFile, instance, kind, set ? set->fileNames.data() : nullptr,
                                    set ? (int)set->fileNames.size() : 0);
  if (!object) return false;

  // Whichever of the two keys is missing is filled from the object itself, so ROT alone turns it
  // on the spot. SetPosition sets the other two angles to 0. ROT is passed on unconverted, in
  // radians as FacePath uses them.
  if (hasPos || hasRot) {
    const Vector3 where = hasPos ? Vector3{pos[0], pos[1], pos[2]} : object->GetPosition();
    const float yaw = hasRot ? rot : object->GetYaw();
    if (onGround) object->SetPositionOnGround(where, yaw);
    else object->SetPosition(where, yaw);
  }
  // Turning comes last because it looks for the waypoint nearest to the final position. When one
  // is found, its yaw replaces the one from ROT.
  if (autoRotate == 1) object->FaceAlongPath();
  else if (autoRotate == 2) object->FaceTowardsPath();
  return true;
}

}  // namespace ktrn

#include "characters/crewmember.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "characters/animactor.h"
#include "characters/animationactor.h"
#include "characters/animationmanager.h"
#include "characters/skeletalmotion.h"
#include "characters/crewcontrollers.h"
#include "characters/pitcrew.h"
#include "engine/engine.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "engine/scene/scenefilereader.h"
#include "engine/str.h"
#include "records/packedstate.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"
#include "vehicle/htree.h"
#include "vehicle/slot.h"
#include "shell/trace.h"
#include "sound/pitsounds.h"

namespace ktrn {

namespace {

// Metres a walk motion's root travels per second at play speed 1: the walk of any length then
// takes 5 s for the chief and 6 s for the others.
const float kWalkRootSpeed = 1.0f / 0.7741936f;

float DistanceSquaredXZ(const Vector3 &a, const Vector3 &b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}

Vector3 HeadingVector(float h) { return Vector3{std::sin(h), 0.0f, std::cos(h)}; }

float StepLength(const PitStep &s) { return s.length; }

}  // namespace

float WalkPlaySpeed(float total, int role) {
  const float speed = total * 0.7741936f / (role == ROLE_CHIEF ? 5.0f : 6.0f);
  return speed < 1.0f ? 1.0f : speed;
}

void CrewMember::Reset() {
  if (actor) animationManager.ReleaseActorInstance(&actor);
  for (PitStep &s : steps)
    if (s.motion) animationManager.ReleaseMotion(&s.motion);
  steps.clear();
  if (instance) Instance::Destroy(instance);
  active = alwaysOn = chiefOrBoard = attached = handedOver = cleared = shown = false;
  shownOnStart = true;
  name[0] = meshFile[0] = actorFile[0] = 0;
  role = ROLE_NONE;
  wheelIndex = -1;
  discGlowMeshes[0] = discGlowMeshes[1] = nullptr;
  glow = 0.0f;
  position = angles = targetOffset = targetPosition = rootPosition = lastRootPosition = Vector3{0, 0, 0};
  targetHeading = rootYaw = 0.0f;
  instance = nullptr;
  lodOut = 100.0f;
  currentIndex = STEP_NO_INDEX;
  motionInstance = nullptr;
  stepTime = stepPrevTime = 0.0f;
  stepLoopsDone = 0;
  for (int k = 0; k < 3; ++k) {
    held[k] = nullptr;
    attachNodes[k] = nullptr;
    attachControllers[k] = nullptr;
  }
  arms[0] = arms[1] = nullptr;
  delete fuelController;
  fuelController = nullptr;
  delete hoseController;
  hoseController = nullptr;
  hoseBones.clear();
  suitDressed = false;
  groundOffset = 0.0f;
  groundHint = nullptr;
  walking = false;
  walkTotal = walkTravelled = walkHeading = 0.0f;
  segmentIndex = segmentCount = 0;
  walkSpeed = 1.0f;
}

int CrewMember::LoadMesh(const CrewMeshDesc *desc, Instance *parent, bool) {
  if (!desc || !desc->meshFile[0]) {
    TRACE(2, "Failed to load %s", name);
    return -1;
  }
  SafeCopy(meshFile, desc->meshFile);
  SafeCopy(actorFile, desc->actorFile);
  Scene *scene = vidMan.scene;
  if (!scene) return 0;  // the tools read the scripts without a scene
  if (scene->LoadInstance(&instance, name, desc->meshFile, nullptr, INSTANCE_MOVABLE) != 0 || !instance) {
    char message[ENGINE_ERROR_SIZE] = {};
    Engine::GetLastError(nullptr, message, sizeof message);
    TRACE(2, "Pit-crew mesh error: %s", message);
    instance = nullptr;
    meshFile[0] = 0;
    return -1;
  }
  // The rest of the chain: the next levels of detail of the same instance.
  for (const CrewMeshDesc *d = desc->next; d; d = d->next)
    if (d->meshFile[0] && instance->LoadMeshFile(d->meshFile, nullptr) != 0) {
      char message[ENGINE_ERROR_SIZE] = {};
      Engine::GetLastError(nullptr, message, sizeof message);
      TRACE(2, "Pit-crew mesh error: %s", message);
    }
  if (parent) parent->AttachChild(instance);
  ApplyLodOut();  // 100 m until the script's LODOUT says otherwise
  scene->ReuploadInstance(instance);  // the scene's meshes went to the device when it loaded
  instance->Hide();
  if (!desc->actorFile[0]) return 0;
  actor = animationManager.CreateActorInstance(desc->actorFile, false);
  if (!actor) {
    TRACE(2, "Failed to load %s", desc->actorFile);
    Instance::Destroy(instance);
    meshFile[0] = 0;
    return -1;
  }
  if (!actor->BindInstance(instance)) {
    TRACE(2, "Failed to connect %s with VMH mesh", desc->actorFile);
    animationManager.ReleaseActorInstance(&actor);
    Instance::Destroy(instance);
    meshFile[0] = 0;
    return -1;
  }
  // The crew stands still while nobody looks; the pose follows once it is seen.
  actor->updateWhenVisible = true;
  for (int k = 0; k < 3; ++k) {
    const char *node = CrewAttachNodeName(role, k);
    attachNodes[k] = node ? actor->actor->FindNode(node) : nullptr;
  }
  return 0;
}

void CrewMember::ApplyLodOut() {
  if (!instance) return;
  for (int i = 0; i < instance->meshes.count; ++i)
    if (Mesh *m = static_cast<Mesh *>(instance->meshes.ItemAt(i))) m->lodOut = lodOut;
}

void CrewMember::Setup(const char *liverySuffix) {
  // The carrying and walking steps were made for one wheelbase: their root's travel along the
  // car is stretched to this car's, front wheel to rear wheel.
  const CrewCar *car = crew ? &crew->car : nullptr;
  const float d = car ? car->wheelPos[3].z - car->wheelPos[1].z : 0.0f;
  for (PitStep &s : steps) {
    if (s.scaleZ < 1 || s.scaleZ > 3 || !s.motion || !car) continue;
    MotionPart *root = nullptr;
    for (MotionPart &part : s.motion->parts)
      if (strcasecmp(part.name.c_str(), "Bip01") == 0) root = &part;
    if (!root || root->positionKeys.empty()) continue;
    float ws = 0.0f, we = s.motion->maxTime;
    if (s.detachTime[0] != kStepTimeUnset && s.detachTime[1] != kStepTimeUnset) {
      ws = std::fmin(s.detachTime[0], s.detachTime[1]);
      we = std::fmax(s.detachTime[0], s.detachTime[1]);
    }
    std::vector<RootKey> keys;
    keys.reserve(root->positionKeys.size());
    for (const AnimVectorKey &k : root->positionKeys) keys.push_back(RootKey{k.time, k.value.z});
    if (!FitRootTravel(keys, s.scaleZ, ws, we, d)) continue;
    for (size_t i = 0; i < keys.size(); ++i) root->positionKeys[i].value.z = keys[i].z;
  }
  // The fuel man eases his nozzle onto the cap and his arms follow it; the nozzle, then the
  // left arm, then the right one, all idle at first.
  if ((role == ROLE_FUEL_LEFT || role == ROLE_FUEL_RIGHT) && actor && !fuelController) {
    fuelController = new FuelController;
    fuelController->member = this;
    fuelController->crew = crew;
    AnimActor *a = actor->actor;
    const bool left = role == ROLE_FUEL_LEFT;
    const struct {
      const char *upper, *fore, *hand, *goal;
      float bend;
    } kArms[2] = {{"Bip01 L UpperArm", "Bip01 L Forearm", "Bip01 L Hand", "FU_HandTarg_L", left ? -1.0f : 1.0f},
                  {"Bip01 R UpperArm", "Bip01 R Forearm", "Bip01 R Hand", "FU_HandTarg_R", left ? 1.0f : -1.0f}};
    // The nozzle's carrier runs in every update and acts while the fuel controller is enabled.
    a->AddController(new FuelNozzleController(a, this, attachNodes[0]));
    for (int k = 0; k < 2; ++k) {
      // An arm whose nodes or hand target the figure lacks has nothing to follow.
      AnimNode *upper = a->FindNode(kArms[k].upper), *fore = a->FindNode(kArms[k].fore);
      AnimNode *hand = a->FindNode(kArms[k].hand), *goal = a->FindNode(kArms[k].goal);
      if (!upper || !fore || !hand || !goal) {
        TRACE(2, "No arm %s for %s", kArms[k].goal, name);
        continue;
      }
      ArmIKController *arm = new ArmIKController(a, upper, fore, hand);
      arm->SetBendDirection(Vector3{0.0f, 0.0f, kArms[k].bend});
      arm->SetGoalNode(goal);
      arm->fuel = fuelController;
      arm->SetEnabled(false);
      a->AddController(arm);
      arms[k] = arm;
    }
    fuelController->leftArm = arms[0];
    fuelController->rightArm = arms[1];
  }
  // The people who carry things have a carrier at each of their attach nodes, idle until a
  // step hands them something.
  if (role >= ROLE_CHIEF && role <= ROLE_FUEL_RIGHT && actor && !attachControllers[0] && !attachControllers[1] &&
      !attachControllers[2]) {
    for (int k = 0; k < 3; ++k) {
      if (!attachNodes[k]) continue;
      attachControllers[k] = new AttachController(actor->actor, this, attachNodes[k]);
      actor->actor->AddController(attachControllers[k]);
    }
  }
  // The hose bends along its bones "Bone01", "Bone02", ... up to the first one missing.
  if ((role == ROLE_HOSE_LEFT || role == ROLE_HOSE_RIGHT) && actor && !hoseController) {
    hoseBones.clear();
    std::vector<Vector3> at;
    for (int n = 1; n < 100; ++n) {
      char bone[16];
      SafeFormat(bone, sizeof bone, "Bone%02d", n);
      AnimNode *node = actor->FindNode(bone);
      if (!node) break;
      hoseBones.push_back(node);
      at.push_back(node->world.GetPosition());
    }
    hoseController = HoseController::Make(at);
    if (!hoseController)
      hoseBones.clear();
    else {
      actor->actor->AddController(new HoseBonesController(actor->actor, this));
      actor->actor->multiplicationOrder = 2;  // the hose's placement is left as it is
    }
  }
  ApplyLodOut();
  // The suit in the car's livery: the first material of the first mesh takes the texture
  // "PITCREW" + the livery's suffix, once (the renamed material is left alone afterwards).
  if (liverySuffix && liverySuffix[0] && role >= ROLE_CHIEF && role <= ROLE_FUEL_RIGHT && instance &&
      instance->meshes.count > 0) {
    Mesh *mesh = static_cast<Mesh *>(instance->meshes.ItemAt(0));
    Material *material = mesh && mesh->sectionCount > 0 ? mesh->sections[0].material : nullptr;
    if (material && strncasecmp(material->name, "_PITCREW_", 9) != 0) {
      char texture[CREW_NAME_SIZE];
      SafeFormat(texture, sizeof texture, "PITCREW%s", liverySuffix);
      if (material->ReplaceStageTexture(0, texture) == 0) {
        char renamed[64];
        SafeFormat(renamed, sizeof renamed, "_PITCREW_%03d", crew ? crew->slotIndex : 0);
        material->SetName(renamed);
        suitDressed = true;
      } else {
        TRACE(2, "No suit texture %s for %s", texture, name);
      }
    }
  }
}

void CrewMember::AdjustToCar() {
  if (!crew) return;
  const CrewCar &car = crew->car;
  const bool left = role == ROLE_FUEL_LEFT || role == ROLE_HOSE_LEFT;
  const float *cap = left ? car.capL : car.capR;
  if (fuelController) {
    fuelController->capPoint =
        Vector3{cap[0] + car.bodyOffset.x, cap[1] + car.bodyOffset.y, cap[2] + car.bodyOffset.z};
    fuelController->capAngle = left ? car.capAngleL : car.capAngleR;
  }
  if (hoseController) hoseController->SetEnd(Vector3{left ? 0.9f : -0.9f, 2.05f, cap[2] + car.bodyOffset.z});
}

int CrewMember::LoadNamedMesh(const char *actorName, const char *mesh, const char *actorName2, Instance *parent,
                              bool shadow) {
  role = CrewRoleFromName(actorName);
  SafeCopy(name, actorName);
  CrewMeshDesc desc;
  SafeCopy(desc.meshFile, mesh ? mesh : "");
  SafeCopy(desc.actorFile, actorName2 ? actorName2 : "");
  return LoadMesh(&desc, parent, shadow);
}

int CrewMember::InitWheel(int wheel, bool on, const CrewMeshDesc *desc, Instance *parent) {
  shownOnStart = on;
  wheelIndex = wheel;
  // A car without wheel meshes for its crew has wheels that stay on the car.
  if (desc) LoadMesh(desc, parent, false);
  role = ROLE_CAR_WHEEL;
  shown = on;
  glow = 0.0f;
  discGlowMeshes[0] = discGlowMeshes[1] = nullptr;
  if (instance) {
    instance->SetVisibility(on ? 1 : 0, on ? 1 : 0, 1);
    // The wheel turns and lies about its own middle: the mesh is centred on the instance, and
    // half its width along the axle is its height above the ground when it lies flat.
    float lo[3], hi[3];
    ComputeInstanceBounds(instance, lo, hi);
    if (lo[0] <= hi[0]) {
      const float c[3] = {0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), 0.5f * (lo[2] + hi[2])};
      instance->Translate(c[0], c[1], c[2]);
      const float back[3] = {-c[0], -c[1], -c[2]};
      ShiftVertices(instance, back);
      if (vidMan.scene) vidMan.scene->ReuploadInstance(instance);
      groundOffset = hi[0] - c[0];
    }
    // The brake disc stays on the car; a wheel in the crew's hands shows only its glow.
    std::vector<Mesh *> meshes;
    for (PtrListNode *n = instance->meshes.head; n; n = n->next) meshes.push_back(static_cast<Mesh *>(n->item));
    for (Mesh *mesh : meshes)
      if (strcasestr(mesh->name, "DISC")) mesh->flags |= MESH_HIDDEN;
    int found = 0;
    for (size_t k = meshes.size(); k-- > 0 && found < 2;) {
      Mesh *mesh = meshes[k];
      if (mesh->flags & MESH_HIDDEN) continue;
      for (int i = 0; i < mesh->sectionCount; ++i) {
        const Material *m = mesh->sections[i].material;
        if (m && !strcasecmp(m->name, "DISCGLOW")) {
          discGlowMeshes[found++] = mesh;
          break;
        }
      }
    }
    ApplyGlow();
  }
  SyncInstance();
  return 0;
}

void CrewMember::ApplyGlow() {
  const float g = glow < 0.0f ? 0.0f : (glow > 1.0f ? 1.0f : glow);
  const uint32_t colour = (uint32_t(g * 254.0f + 0.5f) << 24) | 0xFFFFFFu;
  for (Mesh *m : discGlowMeshes)
    if (m) m->SetSectionVertexColour(colour);
}

void CrewWheelMeshes::Read(const char *text, size_t length, bool withShadows) {
  static const char *const kTyres[4] = {"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE"};
  for (std::vector<CrewMeshDesc> &w : wheels) w.clear();
  if (!text) return;
  SceneFileReader r(text, length);
  // The wheel of each open block (-1 for any other block), innermost last; a block's end
  // closes whatever opened it, instances, lights, projectors and views alike.
  std::vector<int> open;
  char value[SCENE_LINE_SIZE];
  for (;;) {
    const int state = r.ReadLine();
    if (state == SCENE_LINE_END_OF_DATA) break;
    if (state == SCENE_LINE_BLOCK_END) {
      if (!open.empty()) open.pop_back();
      continue;
    }
    if (state != SCENE_LINE_CONTENT) continue;
    if (r.ReadValue("INSTANCE", value, sizeof value)) {
      int wheel = -1;
      for (int k = 0; k < 4; ++k)
        if (!strcasecmp(value, kTyres[k])) wheel = k;
      open.push_back(wheel);
      continue;
    }
    if (r.HasKey("LIGHT") || r.HasKey("PROJECTOR") || r.HasKey("VIEW") || r.HasKey("REFLECTIONMAPPER")) {
      open.push_back(-1);
      continue;
    }
    if (open.empty() || open.back() < 0 || !r.ReadValue("MESHFILE", value, sizeof value)) continue;
    float f[1] = {0.0f};
    // A mesh without a cut-off is drawn at any distance.
    const bool hasOut = r.ReadFloats("LODOUT", f, 1) == 1;
    const float lodOut = f[0];
    const float lodIn = r.ReadFloats("LODIN", f, 1) == 1 ? f[0] : -1.0f;
    if (lodIn > 0.0f || (hasOut && !(0.0f < lodOut))) continue;
    const bool shadow = r.ReadBool("SHADOWOBJECT") == 1;
    if (shadow && !withShadows) continue;
    CrewMeshDesc d;
    const size_t n = strlen(value);
    if (n >= 4 && !strcasecmp(value + n - 4, ".VMH"))
      SafeCopy(d.meshFile, value);
    else
      SafeFormat(d.meshFile, sizeof d.meshFile, "%s.VMH", value);
    d.shadow = shadow ? 1 : 0;
    wheels[open.back()].push_back(d);
  }
}

void CrewWheelMeshes::Link(const CrewMeshDesc *heads[4]) {
  for (int w = 0; w < 4; ++w) {
    std::vector<CrewMeshDesc> &list = wheels[w];
    for (size_t k = 0; k < list.size(); ++k) list[k].next = k > 0 ? &list[k - 1] : nullptr;
    heads[w] = list.empty() ? nullptr : &list.back();
  }
}

int CrewMember::AddStep(const char *motion, const char *eventName, const PitStep &settings) {
  if (!meshFile[0]) return 0;  // no mesh: the line is ignored
  PitStep s = settings;
  SafeCopy(s.motionFile, motion);
  s.motion = nullptr;
  if (vidMan.scene) {
    // In a session the motion comes from the animation manager; the reader's tools keep the name.
    s.motion = animationManager.LoadMotion(motion);
    if (!s.motion) {
      TRACE(1, "Error loading animation file %s", motion);
      return -1;
    }
    s.length = s.motion->maxTime;
  }
  s.event = eventName ? PitEventFromName(eventName) : PIT_EVENT_NONE;
  steps.push_back(s);
  return 0;
}

// ---- Placement ----

void CrewMember::ApplyPosition() {
  rootPosition = position, rootYaw = angles.y;
  SyncInstance();
}

void CrewMember::SyncInstance() {
  if (!instance) return;
  instance->SetPositionOrientation(rootPosition.x, rootPosition.y, rootPosition.z, angles.x, rootYaw, angles.z);
  if (shown)
    instance->Show();
  else
    instance->Hide();
}

void CrewMember::SetMotionTime() {
  const PitStep *s = CurrentStep();
  if (!actor || !s || !actor->currentMotion || s->length <= 0.0f) return;
  // The kit loops the motion: the member's clock within one play of it.
  actor->currentMotion->currentTime = std::fmod(double(stepTime), double(s->length));
}

void CrewMember::PlayStepMotion(const PitStep &s) {
  if (!actor || !s.motion) return;
  // The member's own clock ends the step; the kit loops the motion until then.
  PlaybackInfo info;
  info.blendInTime = s.blendIn;
  info.blendOutTime = s.blendOut;
  info.playSpeed = walkSpeed > 0.0f ? walkSpeed : 1.0f;
  info.numLoops = -1;
  if (actor->currentMotion) actor->actor->StopMotion(actor->currentMotion, s.blendIn);
  motionInstance = actor->PlayMotion(s.motion, &info);
}

void CrewMember::SetPosition(const Vector3 &p, float yaw) {
  position = p;
  angles.y = yaw;
  ApplyPosition();
}

void CrewMember::PlaceAtTarget() {
  if (!crew) return;
  const CrewCar &car = crew->car;
  Vector3 t = targetOffset;
  switch (role) {
    case ROLE_CHIEF:
      Vector3::Add(car.crewPoint, targetOffset, targetPosition);
      targetHeading = 3.1417794f;
      break;
    case ROLE_WHEEL_LEFT:
    case ROLE_WHEEL_RIGHT:
      Vector3::Add(car.wheelPos[role == ROLE_WHEEL_LEFT ? 0 : 1], targetOffset, targetPosition);
      targetHeading = 0.0f;
      break;
    case ROLE_FUEL_LEFT:
    case ROLE_FUEL_RIGHT: {
      const bool left = role == ROLE_FUEL_LEFT;
      const int v = FuelCapVariant(car, left);
      static const float extra[6] = {0.0f, 0.3f, 0.4f, 0.1f, 0.05f, 0.2f};
      const float e = v >= 1 && v <= 5 ? extra[v] : 0.0f;
      const float c = left ? car.capL[0] : car.capR[0];
      // The fuel man stands out from his cap by the car's own distance, less what the motions
      // that take him to the cap travel across.
      float across = 0.0f;
      if (actor && steps.size() >= 4) {
        Vector3 travel;
        for (int k = 2; k < 4; ++k)
          if (steps[k].motion) actor->GetRootTravel(steps[k].motion, travel), across += travel.x;
      }
      t.x = left ? c - across + car.fuelTechDistance + e : c - across - car.fuelTechDistance - e;
      targetPosition = t;
      targetHeading = 0.0f;
      break;
    }
    case ROLE_FUEL_RIG: {
      // Beside the car level with its fuel caps (both: between them; none: level with the
      // crew frame's origin).
      const bool l = car.capL[0] != 0.0f || car.capL[1] != 0.0f || car.capL[2] != 0.0f;
      const bool r = car.capR[0] != 0.0f || car.capR[1] != 0.0f || car.capR[2] != 0.0f;
      const float k = l && r ? 0.5f * (car.capL[2] + car.capR[2]) : (l ? car.capL[2] : car.capR[2]);
      position = Vector3{targetOffset.x, targetOffset.y, k + targetOffset.z};
      ApplyPosition();
      break;
    }
    case ROLE_CAR_WHEEL:
      if (shownOnStart && wheelIndex >= 0 && wheelIndex < 4) {
        Vector3 p;
        Vector3::Add(car.wheelPos[wheelIndex], targetOffset, p);
        angles.x = 0.0f;
        angles.z = (wheelIndex % 2 == 0) ? 1.5708897f : -1.5708897f;
        SetPosition(p, 0.0f);
      }
      break;
    default:
      break;
  }
}

// ---- Start and stop ----

void CrewMember::Start() {
  shown = alwaysOn || shownOnStart;
  if (!active) {
    position = Vector3{0, 0, 0};
    ApplyPosition();
  }
  attached = handedOver = cleared = false;
  active = true;
  PlaceAtTarget();
  SyncInstance();
}

void CrewMember::Stop(bool hideAlwaysOn) {
  active = false;
  if (!meshFile[0]) return;
  if (alwaysOn && !hideAlwaysOn) {
    Start();
    cleared = true;
    return;
  }
  shown = false;
  if (actor && actor->currentMotion) actor->actor->StopMotion(actor->currentMotion, 0.0f);
  if (actor) actor->currentMotion = nullptr;
  SyncInstance();
  for (int k = 0; k < 3; ++k) {
    CrewMember *h = held[k];
    held[k] = nullptr;  // emptied first: a member never stops itself through what it holds
    if (attachControllers[k]) attachControllers[k]->Release();
    if (h) h->attached = false, h->Stop(hideAlwaysOn);
  }
  motionInstance = nullptr;
  currentIndex = STEP_NO_INDEX;
  faded = false;
  walking = false;
  cleared = true;
}

// ---- Steps ----

int CrewMember::FindStepFor(int event) const {
  const int n = (int)steps.size();
  for (int i = 0; i < n; ++i) {
    if (steps[i].event != event) continue;
    if (event == PE_CLEARUP && crew && (role == ROLE_WHEEL_LEFT || role == ROLE_WHEEL_RIGHT)) {
      // The wheels mode picks one of the four CLEARUP steps; a script with fewer keeps the first.
      const int j = i + crew->wheelsMode;
      if (j < n && steps[j].event == PE_CLEARUP) return j;
    }
    return i;
  }
  return -1;
}

void CrewMember::PlayEvent(int event) {
  if (!meshFile[0]) return;
  const PitStep *s = CurrentStep();
  if (s && (s->event == event || s->block == event)) return;
  const int i = FindStepFor(event);
  if (i >= 0) StartStep(i);
}

void CrewMember::Release(int k, bool noDetachUpdate) {
  CrewMember *h = held[k];
  if (!h) return;
  h->attached = false;
  if (!noDetachUpdate) h->handedOver = true;
  held[k] = nullptr;
  if (attachControllers[k]) attachControllers[k]->Release();
  // A wheel let go goes onto the hub or the ground at once, not a frame later in the air (the
  // wheels come before their wheel men in the crew's order).
  if (h->role == ROLE_CAR_WHEEL) {
    h->PlaceWheel();
    h->SyncInstance();
  }
}

bool CrewMember::Hold(int k, CrewMember *m, bool noDetachUpdate) {
  if (actor && !attachNodes[k]) {
    TRACE(2, "%s has no attach node %d for %s", name, k + 1, m->name);
    return false;
  }
  Release(k, noDetachUpdate);
  held[k] = m;
  m->attached = true;
  if (attachControllers[k]) attachControllers[k]->SetTarget(m);
  return true;
}

void CrewMember::TakeAttachments(const PitStep &s) {
  if (!crew) return;
  for (int k = 0; k < 3; ++k) {
    if (s.attach[k] < 0 || s.attach[k] >= crew->memberCount) continue;
    CrewMember *m = &crew->members[s.attach[k]];
    if (held[k] == m) continue;
    Hold(k, m, s.noDetachUpdate);
  }
}

int CrewMember::StartStep(int i) {
  if (i < 0 || i >= (int)steps.size()) return i;
  if (walking) {
    if (segmentCount > 0) {
      rootPosition = segments[segmentCount - 1].endPoint;
      rootYaw = walkHeading;
    }
    walking = false;
  }
  if (const PitStep *cur = CurrentStep()) {
    if (cur->timer >= 1 && cur->timer <= 4 && crew) pitSounds.Stop(PITSOUND_AIRWRENCH, crew->slot);
    // A member let go as the step ends leaves its slot empty and its carrier untargeted.
    for (int k = 0; k < 3; ++k)
      if (cur->detachTime[k] != kStepTimeUnset) Release(k, cur->noDetachUpdate);
  }
  const PitStep &s = steps[i];
  if (s.snapToTarget) {
    position = targetPosition;
    ApplyPosition();
  }
  float speed = 1.0f;
  const PitStep *next = (i + 1 < (int)steps.size() && steps[i + 1].event == PIT_EVENT_CHAIN) ? &steps[i + 1] : nullptr;
  if (s.walkKind) {
    speed = PlanWalk(s.walkKind, s.walkAngle, next);
    if (speed == 0.0f) {
      TakeAttachments(s);
      if (next) return StartStep(i + 1);
      currentIndex = i;
      stepTime = stepPrevTime = 0.0f;
      return i;
    }
  }
  walkSpeed = speed * s.speed;
  faded = false;
  currentIndex = i;
  stepTime = stepPrevTime = 0.0f;
  stepLoopsDone = 0;
  PlayStepMotion(s);
  if (fuelController) {
    if (s.ik == 1) fuelController->SetMode(1);
    if (s.ik == 3) fuelController->SetMode(2);
    fuelController->enabled = s.ik != 0;
  }
  return i;
}

int CrewMember::GetStepParam() const {
  const PitStep *s = CurrentStep();
  return s ? s->param : 0;
}

void CrewMember::Update(float dt, uint32_t *payload) {
  if (walking) UpdateWalk(dt * walkSpeed * kWalkRootSpeed);
  const PitStep *s = faded ? nullptr : CurrentStep();
  if (s) {
    const float len = StepLength(*s);
    stepPrevTime = stepTime;
    stepTime += dt * walkSpeed;
    if (fuelController && len > 0.0f) fuelController->Follow(stepTime / len, stepTime < len * float(s->loops < 0 ? 1 : s->loops));
    if (s->timer >= 1 && s->timer <= 4 && crew) pitSounds.Play(PITSOUND_AIRWRENCH, crew->slot);
    // A looping step ends when it has played for its delay.
    bool ended = false;
    if (s->timer >= 1 && s->timer <= 6 && crew && stepTime >= crew->delays[s->timer]) ended = true;
    // Attachments and the clear mark in this update's window of the motion.
    for (int k = 0; k < 3; ++k) {
      if (held[k] && s->detachTime[k] >= stepPrevTime && s->detachTime[k] <= stepTime) {
        const bool wheelMan = role == ROLE_WHEEL_LEFT || role == ROLE_WHEEL_RIGHT;
        CrewMember *h = held[k];
        Release(k, s->noDetachUpdate);
        if (wheelMan && crew && k < 2)
          pitSounds.Play(h->role == ROLE_CAR_WHEEL && h->shownOnStart && h->handedOver ? PITSOUND_WHEEL_ON_BODYWORK
                                                                                        : PITSOUND_WHEEL_ON_FLOOR,
                         crew->slot);
        if (wheelMan && crew && k == 2) pitSounds.Play(PITSOUND_AIRGUN_DROP, crew->slot);
      }
    }
    for (int k = 0; k < 3; ++k) {
      if (s->attach[k] < 0 || !crew || s->attach[k] >= crew->memberCount) continue;
      CrewMember *m = &crew->members[s->attach[k]];
      if (held[k] == m || s->attachTime[k] < stepPrevTime || s->attachTime[k] > stepTime) continue;
      Hold(k, m, s->noDetachUpdate);
    }
    if (s->clearTime != 0 && float(s->clearTime) >= stepPrevTime && float(s->clearTime) <= stepTime) cleared = true;
    // The motion's end moves on to the CHAIN steps behind it.
    if (!ended && len > 0.0f && s->loops >= 0 && stepTime >= len * float(s->loops)) {
      const int i = currentIndex;
      if (i + 1 < (int)steps.size() && steps[i + 1].event == PIT_EVENT_CHAIN) {
        StartStep(i + 1);
      } else {
        for (int k = 0; k < 3; ++k) Release(k, s->noDetachUpdate);
        currentIndex = STEP_NO_INDEX;
      }
    } else if (ended) {
      faded = true;  // the member holds its pose and keeps what it holds
      // The nozzle's motion is over with the step: plugged in it stays wholly on the cap,
      // pulled out it goes back to the motion's hold.
      if (fuelController) fuelController->Follow(1.0f, false);
      if (s->timer <= 4 && crew) pitSounds.Stop(PITSOUND_AIRWRENCH, crew->slot);
    }
  }
  // The people stand on the pit lane's surface wherever their steps and walks take them.
  if (role >= ROLE_CHIEF && role <= ROLE_FUEL_RIGHT) rootPosition = PlaceOnGround(rootPosition);
  if (role == ROLE_CAR_WHEEL) PlaceWheel();
  SyncInstance();
  if (payload) PackRecord(payload);
}

Vector3 CrewMember::CarWheelPosition() const {
  if (!crew || wheelIndex < 0 || wheelIndex > 3) return Vector3{0, 0, 0};
  const Slot *car = crew->slot;
  if (!car) return crew->car.wheelPos[wheelIndex];  // a scripted car stands still in its box
  // Where the car's graphics draw the tyre now (its suspension and the car's own place in the
  // box), brought into the crew frame.
  const VehGraphics &g = car->vehicle.graphics;
  const float *t = g.wheels[wheelIndex].tyre.position;
  const Vector3 local{t[0] + g.shape.bodyOffset[0], t[1] + g.shape.bodyOffset[1], t[2] + g.shape.bodyOffset[2]};
  Vector3 world, out;
  g.view.orientation.TransformPoint(g.view.position, local, world);
  Matrix3 m;
  EulerToMatrix(crew->carOrientation, m);
  m.InverseTransformPoint(crew->carPosition, world, out);
  return out;
}

void CrewMember::PlaceWheel() {
  if (attached || !instance || !shown || wheelIndex < 0) return;
  // A wheel on the car (the one fitted, or the old one not yet taken off) turns with it in the
  // car's hub; any other lies flat on the ground, on its side.
  const bool onCar = shownOnStart ? handedOver : !handedOver;
  if (onCar) {
    angles.x = angles.z = 0.0f;
    SetPosition(CarWheelPosition(), 0.0f);
    return;
  }
  angles.x = 0.0f;
  angles.z = (wheelIndex % 2 == 0) ? 1.5708897f : -1.5708897f;
  rootYaw = angles.y = 0.0f;
  rootPosition = PlaceOnGround(position);
}

Vector3 CrewMember::PlaceOnGround(const Vector3 &p) {
  if (!crew) return p;
  Matrix3 m;
  EulerToMatrix(crew->carOrientation, m);
  Vector3 w;
  m.TransformPoint(crew->carPosition, p, w);
  HTreeQuery q{};
  q.x = w.x, q.y = w.y, q.z = w.z;
  q.maxAbove = 1000000.0;
  q.best = 1.0e37;
  q.leaf = groundHint;
  groundHint = hTree.FindSurface(q);
  if (!groundHint) return p;
  w.y = float(q.height) + groundOffset;
  Vector3 out;
  m.InverseTransformPoint(crew->carPosition, w, out);
  return out;
}

// ---- Walks ----

void CrewMember::AddPathPoint(int &counter, const Vector3 &p, float heading, bool waitForCar) {
  const Vector3 tangent = HeadingVector(heading);
  if (counter == 0) {
    segments[0].startPoint = p;
    segments[0].startTangent = tangent;
    segments[0].waitForCar = waitForCar;
  } else if (segmentCount < WALK_MAX_SEGMENTS) {
    WalkSegment &s = segments[segmentCount];
    if (segmentCount > 0) {
      s.startPoint = segments[segmentCount - 1].endPoint;
      s.startTangent = segments[segmentCount - 1].endTangent;
      s.waitForCar = waitForCar;
    }
    s.endPoint = p;
    s.endTangent = tangent;
    ++segmentCount;
  }
  ++counter;
}

void CrewMember::AddPathPointToward(int &counter, const Vector3 &p, bool waitForCar) {
  const Vector3 from = counter == 0 ? p : (segmentCount > 0 ? segments[segmentCount - 1].endPoint : segments[0].startPoint);
  AddPathPoint(counter, p, std::atan2(p.x - from.x, p.z - from.z), waitForCar);
}

float CrewMember::PlanWalk(int kind, float angle, const PitStep *) {
  if (!crew) return 0.0f;
  const CrewCar &car = crew->car;
  segmentCount = 0;
  int n = 0;
  const Vector3 R = rootPosition;
  const Vector3 G = car.garagePoint;
  Vector3 E = G;
  E.x += car.leftHandedPits ? 2.0f : -2.0f;
  const float h = car.garageYaw + 3.1417794f;
  if (kind >= 1 && kind <= 9) {
    AddPathPoint(n, E, h, false);
    AddPathPointToward(n, G, false);
    const Vector3 T = targetPosition;
    if ((crew->flags & CREW_WALK_OUT) && (car.leftHandedPits ? T.x < 0.0f : T.x > 0.0f)) {
      const Vector3 W{car.leftHandedPits ? 1.8f : -1.8f, T.y, -4.5f};
      AddPathPointToward(n, W, false);
      AddPathPointToward(n, Vector3{-W.x, T.y, -4.5f}, true);
    }
    AddPathPoint(n, T, angle + 3.1415927f, false);
    walkHeading = targetHeading;
  } else {
    AddPathPoint(n, R, rootYaw, false);
    if (kind == 11 && crew->localPlayer) {
      AddPathPoint(n, targetPosition, 0.0f, false);
      walkHeading = targetHeading;
    } else {
      AddPathPointToward(n, G, false);
      const Vector3 ahead = HeadingVector(h);
      AddPathPointToward(n, Vector3{E.x + ahead.x, E.y, E.z + ahead.z}, false);
      AddPathPoint(n, E, h + 3.1415927f, false);
      walkHeading = h;
    }
  }
  const Vector3 last = segmentCount > 0 ? segments[segmentCount - 1].endPoint : segments[0].startPoint;
  if (DistanceSquaredXZ(last, R) < 0.25f) {
    rootPosition = last;
    rootYaw = walkHeading;
    walking = false;
    segmentCount = 0;
    return 0.0f;
  }
  walkTotal = 0.0f;
  for (int i = 0; i < segmentCount; ++i) {
    WalkSegment &s = segments[i];
    const float len = s.MeasureLength();
    s.startTangent.Scale(len, s.startTangent);
    s.endTangent.Scale(len, s.endTangent);
    s.length = len;
    s.cumulativeStart = walkTotal;
    walkTotal += len;
  }
  rootPosition = segments[0].startPoint;
  if (kind >= 1 && kind <= 9) rootYaw = h + 3.1415927f;
  walkTravelled = 0.0f;
  lastRootPosition = rootPosition;
  segmentIndex = 0;
  walking = true;
  return WalkPlaySpeed(walkTotal, role);
}

void CrewMember::UpdateWalk(float moved) {
  const PitStep *cur = CurrentStep();
  if (cur && cur->walkKind == 0) return;
  if (moved <= 0.0f || segmentCount == 0) return;
  const float before = walkTravelled;
  const int segBefore = segmentIndex;
  walkTravelled += moved;
  if (walkTravelled >= walkTotal) {
    rootPosition = segments[segmentCount - 1].endPoint;
    rootYaw = walkHeading;
    walking = false;
    if (cur && cur->walkKind >= 10) {
      if (cur->walkKind == 11 && crew && crew->localPlayer)
        PlayEvent(PE_SETUP);
      else
        Stop(false);
    }
    return;
  }
  while (segmentIndex < segmentCount - 1 &&
         walkTravelled > segments[segmentIndex].cumulativeStart + segments[segmentIndex].length)
    ++segmentIndex;
  const WalkSegment &s = segments[segmentIndex];
  float t = s.length > 0.0f ? (walkTravelled - s.cumulativeStart) / s.length : 1.0f;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  const Vector3 P = s.PointAt(t);
  if (crew) {
    for (int i = 0; i < index && i < crew->memberCount; ++i) {
      const CrewMember &o = crew->members[i];
      if (!o.walking) continue;
      Vector3 d;
      Vector3::Subtract(o.lastRootPosition, P, d);
      if (d.LengthSquared() < 0.25f) {
        walkTravelled = before;
        segmentIndex = segBefore;
        rootPosition = lastRootPosition;
        return;
      }
    }
    if (s.waitForCar && crew->carInPlaceZ < -0.1f) {
      if (t * s.length >= 0.5f && segmentIndex + 1 < segmentCount) ++segmentIndex;
      walkTravelled = segments[segmentIndex].cumulativeStart;
      rootPosition = lastRootPosition = segments[segmentIndex].startPoint;
      return;
    }
  }
  const Vector3 Q = s.PointAt(t + 0.01f);
  rootPosition = P;
  rootYaw = std::atan2(-(Q.x - P.x), -(Q.z - P.z));
  lastRootPosition = P;
}

// ---- Records and snapshots ----

void CrewMember::PackRecord(uint32_t payload[4]) const {
  uint32_t w = payload[0] & 31u;
  if (!active) w |= 1u << 30;
  if (shown) w |= 1u << 31;
  const PitStep *s = CurrentStep();
  w |= (uint32_t(s ? currentIndex + 1 : 0) & 63u) << 5;
  payload[0] = w;
  const float p[3] = {rootPosition.x, rootPosition.y, rootPosition.z};
  const float half = rootYaw * 0.5f;
  const float q[4] = {0.0f, std::sin(half), 0.0f, std::cos(half)};
  uint8_t bytes[8];
  PackedPose::Pack(bytes, p, q);
  memcpy(&payload[1], bytes, 8);
  const float time = s ? stepTime : 0.0f;
  memcpy(&payload[3], &time, 4);
}

void CrewMember::ApplyRecord(const uint32_t payload[4]) {
  active = (payload[0] & (1u << 30)) == 0;
  if (!active) return;
  for (int k = 0; k < 3; ++k) held[k] = nullptr;
  shown = (payload[0] & (1u << 31)) != 0;
  float p[3], q[4];
  uint8_t bytes[8];
  memcpy(bytes, &payload[1], 8);
  PackedPose::Unpack(bytes, p, q);
  rootPosition = Vector3{p[0], p[1], p[2]};
  rootYaw = 2.0f * std::atan2(q[1], q[3]);
  const int n = int((payload[0] >> 5) & 63u);
  float time;
  memcpy(&time, &payload[3], 4);
  if (std::isfinite(time)) stepTime = stepPrevTime = time;
  if (n > 0 && n - 1 < (int)steps.size() && n - 1 != currentIndex) {
    currentIndex = n - 1;
    PlayStepMotion(steps[currentIndex]);
  }
  SetMotionTime();
  SyncInstance();
}

void CrewMember::SaveState(CrewMemberSnapshot &s) const {
  s = CrewMemberSnapshot{};
  s.active = active, s.shown = shown, s.attached = attached, s.handedOver = handedOver, s.cleared = cleared;
  s.position = position, s.angles = angles, s.targetPosition = targetPosition, s.targetHeading = targetHeading;
  s.rootPosition = rootPosition, s.rootYaw = rootYaw;
  for (int k = 0; k < 3; ++k) s.held[k] = held[k] ? held[k]->index : -1;
  s.walking = walking, s.walkTotal = walkTotal, s.walkTravelled = walkTravelled;
  s.lastRootPosition = lastRootPosition, s.segmentIndex = segmentIndex;
  for (int i = 0; i < WALK_MAX_SEGMENTS; ++i) s.segments[i] = segments[i];
  s.walkHeading = walkHeading;
  s.currentIndex = currentIndex;
  s.motionTime = stepTime;
  s.fuelMode = fuelController && fuelController->enabled ? fuelController->mode : -1;
  s.fuelWeight = fuelController ? fuelController->weight : 0.0f;
  s.fuelTwist = fuelController ? fuelController->twist : 0.0f;
  for (int k = 0; k < 2; ++k) s.armsOn[k] = arms[k] && arms[k]->IsEnabled() ? 1 : 0;
  s.glow = glow;
}

void CrewMember::RestoreState(const CrewMemberSnapshot &s) {
  active = s.active, shown = s.shown, attached = s.attached, handedOver = s.handedOver, cleared = s.cleared;
  position = s.position, angles = s.angles, targetPosition = s.targetPosition, targetHeading = s.targetHeading;
  rootPosition = s.rootPosition, rootYaw = s.rootYaw;
  glow = s.glow;
  ApplyGlow();
  for (int k = 0; k < 3; ++k) {
    held[k] = crew && s.held[k] >= 0 && s.held[k] < crew->memberCount ? &crew->members[s.held[k]] : nullptr;
    // Each carrier holds again what its slot held.
    if (attachControllers[k]) {
      if (held[k])
        attachControllers[k]->SetTarget(held[k]);
      else
        attachControllers[k]->Release();
    }
  }
  if (fuelController) {
    fuelController->enabled = s.fuelMode >= 0;
    fuelController->mode = s.fuelMode >= 0 && s.fuelMode <= 3 ? s.fuelMode : 0;
    fuelController->following = fuelController->mode == 1 || fuelController->mode == 2;
    fuelController->weight = s.fuelWeight < 0.0f ? 0.0f : (s.fuelWeight > 1.0f ? 1.0f : s.fuelWeight);
    fuelController->twist = s.fuelTwist;
    fuelController->armsEnabled = fuelController->weight != 0.0f;
  }
  for (int k = 0; k < 2; ++k)
    if (arms[k]) arms[k]->SetEnabled(s.armsOn[k] != 0);
  walking = s.walking, walkTotal = s.walkTotal, walkTravelled = s.walkTravelled;
  lastRootPosition = s.lastRootPosition, segmentIndex = s.segmentIndex;
  for (int i = 0; i < WALK_MAX_SEGMENTS; ++i) segments[i] = s.segments[i];
  walkHeading = s.walkHeading;
  currentIndex = s.currentIndex >= 0 && s.currentIndex < (int)steps.size() ? s.currentIndex : STEP_NO_INDEX;
  stepTime = stepPrevTime = s.motionTime;
  // The figure plays the saved step again from the saved time, and stands where it was.
  if (const PitStep *step = CurrentStep()) PlayStepMotion(*step);
  SetMotionTime();
  SyncInstance();
}

}  // namespace ktrn

/*
 * Finds a car's pieces in the session's scene, keeps a record of where each belongs, and shows the
 * car from those records. Init locates the root and its named children and fills the records;
 * setters such as SetWheelState and SetSteering change them, and Update copies them to the
 * instances once a frame. Pieces come off and go back through the attach and detach methods, which
 * keep the record's attached flag and the bits of view.partFlags in step. Clear undoes Init and
 * may be called again at any time.
 */
#include "presentation/vehgraphics.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "characters/steeringanimation.h"
#include "engine/engine.h"
#include "engine/scene/animtrack.h"
#include "engine/scene/instancegeometry.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "gui/options.h"
#include "multiplayer/netcomm.h"
#include "presentation/specialfx.h"
#include "presentation/vehicleskin.h"
#include "presentation/vidman.h"
#include "shell/game.h"
#include "shell/random.h"
#include "shell/sessionrole.h"
#include "shell/trace.h"
#include "vehicle/carscene.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/piecelaunchqueue.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

// The index is the wheel number used throughout: piece indices 0 to 3 and the wheel that an AUX
// tyre picks in Init follow this same order.
const char *const kTyreNames[GRAPHICS_WHEELS] = {"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE"};
const char *const kSpindleNames[GRAPHICS_WHEELS] = {"LFSPINDLE", "RFSPINDLE", "LRSPINDLE", "RRSPINDLE"};

// Detachable part kinds the collision registry re-pivots.
enum { PART_KIND_WING = 4, PART_KIND_DEBRIS = 5 };

bool Quiet() { return game.phase == PHASE_RUN; }

// Multiplies the distances already in the meshes, through the whole tree of children. The factor
// is therefore relative: going from scale 1 to 2 passes 2, and going back passes 0.5.
void ScaleLods(Instance *instance, float factor) {
  for (PtrListNode *n = instance->meshes.head; n; n = n->next) {
    Mesh *mesh = static_cast<Mesh *>(n->item);
    mesh->lodIn *= factor;
    mesh->lodOut *= factor;
  }
  for (PtrListNode *n = instance->children.head; n; n = n->next) ScaleLods(static_cast<Instance *>(n->item), factor);
}

// Forgets the instance without destroying it. The matrix needs its identity put back because the
// memset leaves it all zero, which would flatten whatever is turned by it.
void ClearPart(GraphicsPart &part) {
  memset(&part, 0, sizeof part);
  part.matrix.SetIdentity();
}

bool Contains(const char *text, const char *what) { return strstr(text, what) != nullptr; }

}  // namespace



// ---- Construction and loading ----

VehGraphics::VehGraphics(VehicleView &shown, VehicleShape &measured, VehicleEffectLevels &worked)
    : slot(nullptr), scene(nullptr), wheels{}, deformable(nullptr), auxTyres(nullptr), view(shown), shape(measured),
      levels(worked) {
  // ResetFields frees the suspension blocks and auxTyres, so the initialiser list has to null
  // those pointers before this call.
  ResetFields();
  lodScale = 1.0f;
  backfireDuration = 1.0f;
  Clear();
}

VehGraphics::~VehGraphics() { Clear(); }

// Puts the fields back to their empty state and frees the blocks this object allocated. Instances
// are merely forgotten here; destroying them is Clear's work, which has to come first while
// root.instance is still known.
void VehGraphics::ResetFields() {
  hasMotecDisplay = 0;
  ClearPart(root);
  shape.Reset();
  skinName.Assign("");
  skinApplied = 0;
  for (WheelGraphics &w : wheels) {
    // Freed before the memset, which would otherwise wipe the only pointer to the block. The same
    // order holds for auxTyres below.
    free(w.suspension);
    memset(&w, 0, sizeof w);
    ClearPart(w.tyre);
    ClearPart(w.spindle);
    w.blurLevel = 0;
    w.discGlowColour = 0;
  }
  ClearPart(frontWing);
  ClearPart(rearWing);
  for (GraphicsPart &d : debris) ClearPart(d);
  namedPiece = nullptr;
  intactVariant = damagedVariant = nullptr;
  cockpit = logo = suspensionInstance = helmet = arms = driverBody = steeringWheel = nullptr;
  steeringWheelExternal = warningLightInstance = backfire = dirtScreen = nullptr;
  screenDirt = nullptr;
  headlightPair = headlightSingle = nullptr;
  for (VehicleLights &l : lightSets) l = VehicleLights();
  driverTrackCount = 0;
  driverTrackMeshes[0] = driverTrackMeshes[1] = nullptr;
  steerTracks[0] = steerTracks[1] = nullptr;
  suspensionMesh = nullptr;
  for (int k = 0; k < 3; ++k) {
    eyePoint[k] = cameraTarget[k] = mirrorPosition[k] = steeringWheelAxis[k] = flowCenter[k] = 0.0f;
    seatOffset[k] = headOffset[k] = headRotation[k] = mirrorPlanePoint[k] = mirrorNormal[k] = 0.0f;
    for (auto &edge : mirrorEdges) edge[k] = 0.0f;
  }
  steering = throttleShown = brakeShown = 0.0f;
  gear = 0;
  headTilt = helmetRestX = 0.0f;
  cockpitValueA = cockpitValueB = 0.0f;
  memset(packedVisualState, 0, sizeof packedVisualState);
  memset(sentVisualState, 0, sizeof sentVisualState);
  viewMode = VIEW_INVALID;
  frontWheelsInCockpit = 0;
  tyresShown = driverShown = 0;
  rainLightOn = brakeLightRequest = brakeLightShown = set4LightRequest = set4LightShown = 0;
  headlightRequest = headlightShown = warningLightOn = 0;
  warningLightFrame = -1;
  warningLightFrames = 0;
  flashHeadlights = 0;
  flashPeriod = 0.0f;
  backfireFrame = 0;
  backfireStart = -FLT_MAX;
  backfireDuration = 1.0f;
  wetThreshold = 0.0f;
  // Zero means that no scale has been applied to any meshes. SetLodScale tests for it before
  // dividing by the old scale.
  lodScale = 0.0f;
  for (Material *&m : treadMaterials) m = nullptr;
  treadFrame = 0;
  effectPointsInUse = 0;
  memset(effectPoints, 0, sizeof effectPoints);
  FreeDeformableParts();
  auxTyreCount = 0;
  free(auxTyres);
  auxTyres = nullptr;
  bodyTint = 0;
  deformationFrozen = 0;
  view.Reset();
  levels.Reset();
  memset(pieceStates, 0, sizeof pieceStates);
  steeringHistory = FloatHistory();
}

// A second call finds root.instance null and only resets the fields again, so the constructor,
// Init and the destructor can each call it without asking whether a car is loaded.
void VehGraphics::Clear() {
  // The driver lets go of his actors and bindings before the instances they skin go.
  delete steeringAnimation;
  steeringAnimation = nullptr;
  // The scene may have gone with its session already; its teardown took the instances along.
  if (root.instance && scene && scene == GetCarScene()) {
    Instance::Destroy(root.instance);
    // The counterpart of AddGraphics at the end of Init, under the same condition that there is a
    // slot.
    if (slot) collisionRegistry.RemoveGraphics(&slot->vehicle);
  }
  scene = nullptr;
  ResetFields();
}

// Copies the instance's transform into the record, which from then on is the place the piece
// belongs: Update and AttachPart write it back to the instance. A null instance leaves a cleared
// record with attached at 0, and visibleAtLoad takes the active flag, not the shown one.
void VehGraphics::FillPart(GraphicsPart &part, Instance *instance, bool relative) {
  ClearPart(part);
  part.instance = instance;
  part.relativeCoords = relative ? 1 : 0;
  if (!instance) return;
  // The instance's own transform: pieces are placed relative to the root whatever their flags.
  instance->local.GetPosition(&part.position[0], &part.position[1], &part.position[2]);
  instance->local.GetAngles(&part.angles[0], &part.angles[1], &part.angles[2]);
  EulerToMatrix(Vector3{part.angles[0], part.angles[1], part.angles[2]}, part.matrix);
  part.attached = 1;
  int active = 0;
  instance->GetVisibility(nullptr, &active);
  part.visibleAtLoad = uint8_t(active);
}

// The wheel turns about the centre of the tyre's box: both pieces move there and their
// vertices back, so nothing is seen to move.
void VehGraphics::RecentreWheel(Instance *tyre, Instance *spindle) {
  if (!tyre) return;
  float lo[3], hi[3];
  ComputeInstanceBounds(tyre, lo, hi);
  // A box whose low side lies above its high side is empty, so there is no centre to move to.
  if (lo[0] > hi[0]) return;
  // For a tyre box from 0.6 to 0.9 in x the centre is 0.75: the instance moves by 0.75 and its
  // vertices by -0.75. The spindle uses the tyre's centre, not its own, so that both turn about
  // the same point.
  const float c[3] = {0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), 0.5f * (lo[2] + hi[2])};
  const float back[3] = {-c[0], -c[1], -c[2]};
  tyre->Translate(c[0], c[1], c[2]);
  ShiftVertices(tyre, back);
  if (spindle) {
    spindle->Translate(c[0], c[1], c[2]);
    ShiftVertices(spindle, back);
  }
}

// The order of the steps matters more than their numbers: load, find the root, recentre the
// wheels, record the pieces, then measure. A failed load does not stop it. The lookups then give
// null, the records stay empty, and the later methods test for a null instance.
void VehGraphics::Init(const char *specPath, int applySkin, int animArg, bool ghost) {
  (void)applySkin;
  (void)animArg;
  if (!specPath) specPath = "";
  const int slotIndex = slot ? slot->slotIndex : 0;
  const VehicleEntry *entry = slot ? vehicleDatabase.GetEntry(slot->vehicleIndex) : nullptr;
  // A game with "+dedicated" loads its cars as any game; the server program never comes here.
  const bool server = netComm.InServerRole();
  // A car already loaded is taken down first, since its instances and its registration would
  // otherwise be left behind when the records are overwritten.
  if (root.instance) Clear();

  // 1.
  if (!Quiet()) TRACE(2, "Entered VehGraphics::Init(%s)", entry ? entry->path.Get() : "");

  // 2. The car goes into the session's scene.
  if (!server) {
    scene = GetCarScene();
    int loadFlags = 0;
    switch (playerFile.shadows.value) {
      case 1:
      case 2: loadFlags = 0x20000; break;
      case 3: loadFlags = 0x30000; break;
      case 4: loadFlags = 0xF0000; break;
      default: loadFlags = 0; break;
    }
    if (ghost) deformationFrozen = 1;
    if (!scene) {
      TRACE(1, "Unable to read %s: %s", specPath, "no scene is loaded");
    } else {
      if (ghost) scene->flags |= SCENE_GHOST;
      if (scene->Load(specPath, loadFlags) != 0) {
        char message[ENGINE_ERROR_SIZE];
        Engine::GetLastError(nullptr, message, sizeof message);
        TRACE(1, "Unable to read %s: %s", specPath, message);
      }
      // The flag stands only for the duration of this Load. The scene is shared with the session's
      // other cars, so it is taken off again whether the load worked or not.
      scene->flags &= ~uint32_t(SCENE_GHOST);
    }
  }

  // 4. The root, tagged with the slot so that contacts can tell the cars apart.
  char rootName[INSTANCE_NAME_SIZE];
  // Slot 7 looks for "SLOT007". Without a slot the index is 0.
  SafeFormat(rootName, sizeof rootName, "SLOT%03d", slotIndex);
  Instance *rootInstance = scene ? scene->FindInstance(rootName, nullptr) : nullptr;
  if (!rootInstance) TRACE(1, "Could not find instance \"%s\"", rootName);
  // What the file left inactive stays so: the pieces remember it before the root is shown.
  uint8_t debrisActive[GRAPHICS_DEBRIS] = {};
  for (int k = 0; rootInstance && k < GRAPHICS_DEBRIS; ++k) {
    char name[INSTANCE_NAME_SIZE];
    SafeFormat(name, sizeof name, "DEBRIS%d", k);
    if (Instance *d = scene->FindInstance(name, rootInstance)) {
      int active = 0;
      d->GetVisibility(nullptr, &active);
      debrisActive[k] = uint8_t(active);
    }
  }
  if (rootInstance) {
    rootInstance->SetVisibility(1, 1, 1);
    FillPart(root, rootInstance, false);
    rootInstance->SetUserTag(slotIndex, INSTANCE_TAG1);
    ComputeInstanceBounds(rootInstance, &shape.rootBounds[0], &shape.rootBounds[3]);
    // Only the first mesh in the root's own list loses the flag; the meshes of its child instances
    // are not touched.
    if (rootInstance->meshes.head)
      static_cast<Mesh *>(rootInstance->meshes.head->item)->flags &= ~uint32_t(MESH_COLLISION_TARGET);
  }
  // The search is given this car's root because names such as "LFTIRE" recur in each car of the
  // shared scene. Without a root it gives null, and the steps below run through with empty parts.
  auto find = [&](const char *name) { return rootInstance ? scene->FindInstance(name, rootInstance) : nullptr; };

  // 5-6. Tyres and spindles.
  for (int i = 0; i < GRAPHICS_WHEELS; ++i) {
    WheelGraphics &w = wheels[i];
    Instance *tyre = server ? nullptr : find(kTyreNames[i]);
    Instance *spindle = server ? nullptr : find(kSpindleNames[i]);
    // Has to come before FillPart. The record must hold the recentred position, or Update would
    // put the tyre back at its old place with its vertices already shifted.
    RecentreWheel(tyre, spindle);
    FillPart(w.tyre, tyre, false);
    FillPart(w.spindle, spindle, false);
    // The record is filled even with no spindle to draw, because SetWheelState starts the tyre's
    // matrix from the spindle's.
    if (!spindle) {
      memcpy(w.spindle.position, w.tyre.position, sizeof w.spindle.position);
      memcpy(w.spindle.angles, w.tyre.angles, sizeof w.spindle.angles);
      w.spindle.matrix = w.tyre.matrix;
    }
  }

  // 7. Wings and the pieces that can come off.
  FillPart(frontWing, find("FWING"), true);
  FillPart(rearWing, find("RWING"), true);
  if (frontWing.instance) collisionRegistry.PreparePart(frontWing.instance, PART_KIND_WING);
  if (rearWing.instance) collisionRegistry.PreparePart(rearWing.instance, PART_KIND_WING);
  for (int k = 0; k < GRAPHICS_DEBRIS; ++k) {
    char name[INSTANCE_NAME_SIZE];
    SafeFormat(name, sizeof name, "DEBRIS%d", k);
    Instance *d = find(name);
    FillPart(debris[k], d, true);
    // FillPart has just read the flag after the root was shown, so the value saved before that
    // replaces it.
    debris[k].visibleAtLoad = debrisActive[k];
    if (d) collisionRegistry.PreparePart(d, PART_KIND_DEBRIS);
  }
  // The display counts as absent only when a car was really loaded and has no "MOTEC" piece. With
  // no root or no scene the flag is 1.
  hasMotecDisplay = (!rootInstance || !scene || find("MOTEC")) ? 1 : 0;

  // 3, 6, 8, 9 and 14.
  InitDrawing(entry, ghost);
  if (applySkin && !server) {
    RenameCarMaterials(slotIndex);
    // Delayed in a multiplayer session's practice while racing: the skin waits for the monitor
    // pages (Options::LeaveRace) so that loading a joining car does not stall the race.
    const bool delay = sessionRole.IsMultiplayer() && !options.inMenus && playerFile.delaySkinning.value &&
                       game.phase == PHASE_RUN && game.sessionKind != SESSION_RACE;
    if (!delay) ApplySkin();
    surfaceTable.BindSurfacesToMaterials();
  } else if (applySkin) {
    // Nothing is drawn in the server role, so there is no skin to wait for and the flag simply
    // says it is done.
    skinApplied = 1;
  }

  // 11.
  steeringHistory = FloatHistory();
  // The window is set on the class, not on this car's history, so 6 applies to each car's
  // steering.
  FloatHistory::SetWindow(6);
  helmet = find("HELMET");
  helmetRestX = 0.0f;
  if (helmet) {
    float y, z;
    helmet->local.GetPosition(&helmetRestX, &y, &z);
  }

  // 13. The whole car's box, and the lowest point the ride heights are measured from.
  float *carBounds = shape.carBounds;
  // Starts from the root's box and is widened by the wheels, spindles and wings. The debris pieces
  // do not widen it; they count only for the lowest point below.
  memcpy(carBounds, shape.rootBounds, sizeof shape.carBounds);
  for (const WheelGraphics &w : wheels) {
    MergeInstanceBounds(w.tyre.instance, &carBounds[0], &carBounds[3]);
    MergeInstanceBounds(w.spindle.instance, &carBounds[0], &carBounds[3]);
  }
  MergeInstanceBounds(frontWing.instance, &carBounds[0], &carBounds[3]);
  MergeInstanceBounds(rearWing.instance, &carBounds[0], &carBounds[3]);
  float &lowestPoint = shape.lowestPoint;
  lowestPoint = shape.rootBounds[1];
  for (const GraphicsPart &d : debris) {
    if (!d.instance || !d.visibleAtLoad) continue;
    // Taken from the loaded position, so re-pivoting the piece later changes nothing here.
    float lo[3], hi[3];
    ComputeInstanceBounds(d.instance, lo, hi);
    if (lo[1] > hi[1]) continue;
    // The piece's box is in its own frame, so its height is added. A bottom of -0.10 on a piece at
    // 0.08 gives -0.02, which replaces a root bottom of 0.05. Pieces inactive at load were skipped
    // above.
    if (lo[1] + d.position[1] < lowestPoint) lowestPoint = lo[1] + d.position[1];
  }

  // 16.
  if (entry) {
    memcpy(eyePoint, entry->eyePoint, sizeof eyePoint);
    memcpy(cameraTarget, entry->cameraTarget, sizeof cameraTarget);
    memcpy(mirrorPosition, entry->mirrorPos, sizeof mirrorPosition);
    memcpy(steeringWheelAxis, entry->steeringWheelAxis, sizeof steeringWheelAxis);
    memcpy(flowCenter, entry->flowCenter, sizeof flowCenter);
  }
  for (int k = 0; k < 3; ++k) seatOffset[k] = headRotation[k] = 0.0f;
  // Both the player's setting and the car's entry have to ask for it; a car without an entry never
  // shows them.
  frontWheelsInCockpit = (playerFile.wheelsVisibleInCockpit.value && entry && entry->frontWheelsInCockpit) ? 1 : 0;

  // 17. Tyre radii from the re-centred tyres.
  for (int i = 0; i < GRAPHICS_WHEELS; ++i) {
    WheelGraphics &w = wheels[i];
    VehicleShape::Wheel &measured = shape.wheels[i];
    // Stays as the radius when the tyre is missing, so that it is never zero.
    measured.radius = 0.25f;
    if (!w.tyre.instance) continue;
    memcpy(w.tyreLoadPosition, w.tyre.position, sizeof w.tyreLoadPosition);
    ComputeInstanceBounds(w.tyre.instance, &measured.tyreBounds[0], &measured.tyreBounds[3]);
    measured.radius = 0.3675f * (measured.tyreBounds[3] - measured.tyreBounds[0]);
    w.blurLevel = 0;
    w.tyre.instance->SetTextureFrame(0, nullptr, 0);
  }
  BuildSuspensionBending();

  // 18-19, what does not draw.
  memset(packedVisualState, 0, sizeof packedVisualState);
  steering = 0.0f;
  gear = 0;
  SetHeadTilt(0.0f);
  treadFrame = 0;
  static const char *const kTreads[3] = {"TREAD", "TREADMED", "TREADLOW"};
  // A car may lack any of the three, which leaves a null entry; each loop over treadMaterials
  // therefore tests the pointer.
  for (int k = 0; k < 3; ++k) treadMaterials[k] = rootInstance ? FindMaterial(kTreads[k], rootInstance, true) : nullptr;
  tyresShown = driverShown = 1;
  flashHeadlights = 0;
  // Spreads the periods a little from car to car: a draw of 0.5 gives 1.015625 * 0.67, about
  // 0.680, and a draw of 0 gives 0.67.
  flashPeriod = (randomSource.Uniform() * 0.03125f + 1.0f) * 0.67f;
  brakeLightRequest = set4LightRequest = headlightRequest = headlightShown = warningLightOn = 0;
  brakeLightShown = set4LightShown = 1;
  // The brake and reversing lamps are put on as the shown state says, so that the first frame
  // puts out whichever is not asked for.
  lightSets[3].Switch(true, LIGHT_BRAKE);
  lightSets[2].Switch(true, LIGHT_BRAKE);
  lightSets[4].Switch(true, LIGHT_HEAD);
  warningLightFrame = -1;
  warningLightFrames = warningLightInstance ? warningLightInstance->GetTextureFrameCount() : 0;
  // The freshly loaded meshes carry the distances from their file, which is what a scale of 1
  // stands for. Later calls of SetLodScale are measured against it.
  lodScale = 1.0f;

  // 20.
  if (slot) collisionRegistry.AddGraphics(&slot->vehicle);

  // 21. Spare and display tyres that ride with a wheel.
  auxTyreCount = 0;
  if (rootInstance) {
    for (PtrListNode *n = rootInstance->children.head; n; n = n->next) {
      Instance *child = static_cast<Instance *>(n->item);
      // Both parts must occur somewhere in the name, and only direct children of the root are
      // looked at. Tyres beyond GRAPHICS_AUX_TYRES are left where the file put them.
      if (!Contains(child->name, "AUX") || !Contains(child->name, "TIRE")) continue;
      if (auxTyreCount == GRAPHICS_AUX_TYRES) break;
      // The full array is allocated at the first match, so a car without such tyres has none.
      // ResetFields frees it.
      if (!auxTyres) auxTyres = static_cast<AuxTyre *>(calloc(GRAPHICS_AUX_TYRES, sizeof(AuxTyre)));
      if (!auxTyres) break;
      AuxTyre &a = auxTyres[auxTyreCount++];
      // A name with "RRTIRE" in it rides with wheel 3. One that matches none of the three, such as
      // "LFTIRE", falls to wheel 0.
      a.wheel = Contains(child->name, "RFTIRE") ? 1 : Contains(child->name, "LRTIRE") ? 2
                : Contains(child->name, "RRTIRE") ? 3 : 0;
      a.instance = child;
      // No key that Update works out equals -1: they are 0 to 3, 8 to 11, 16 to 19, or -8 to -5
      // while the blur level is -1. The first frame therefore sets the textures.
      a.shownLevel = -1;
      float p[3];
      child->local.GetPosition(&p[0], &p[1], &p[2]);
      // Kept relative to the wheel's recorded position, so Update can move the spare tyre by
      // adding the offset to wherever the wheel is.
      for (int k = 0; k < 3; ++k) a.offset[k] = p[k] - wheels[a.wheel].tyre.position[k];
    }
  }
  if (entry) bodyTint = entry->bodyTint;
  BuildDeformableParts();

  // 22. The driver's body, from the car entry's driver keys.
  if (!server && rootInstance && entry) {
    steeringAnimation = new SteeringAnimation;
    auto vec = [](const float v[3]) { return Vector3{v[0], v[1], v[2]}; };
    steeringAnimation->Setup(rootInstance, entry->steeringWheelType, entry->leftSideSteering != 0,
                             vec(entry->shiftStickPos), vec(entry->clutchPedalPos), vec(entry->brakePedalPos),
                             vec(entry->acceleratorPedalPos), entry->leftLegBendAngle, entry->rightLegBendAngle, slot,
                             !ghost);
    // An all-zero vector in the entry counts as not given, and the driver's position is then not
    // set from here.
    if (!vec(entry->externalDriverPos).IsZero()) steeringAnimation->SetExternalPosition(vec(entry->externalDriverPos));
    if (!vec(entry->firstPersonDriverPos).IsZero())
      steeringAnimation->SetFirstPersonPosition(vec(entry->firstPersonDriverPos));
    steeringAnimation->SetViewMode(viewMode);
  }
}

void VehGraphics::Reset(bool fromRecord) {
  // A reset that came from a record or the network takes the dents back; one of a car driven
  // here keeps them and tells the replay and the other nodes, whose records reset it there.
  if (fromRecord) {
    ResetDeformation();
  } else if (slot && (slot->GetControl() == CONTROL_PLAYER || slot->GetControl() == CONTROL_AI)) {
    SendResetRecord();
  }
  ResetShown();
}

void VehGraphics::ApplyResetRecord(float time) {
  // The car is whole again from the record's time on, but what it looked like before stays in
  // its event lists, so a replay going back past the reset shows the dents it had.
  AddRestore(time);
  ResetShown();
}

void VehGraphics::ResetShown() {
  // Cleared before the pieces go back on, because AttachDebris switches the lamps of pieces 2 and
  // 3 by this flag and would light them again.
  rainLightOn = 0;
  lightSets[2].Switch(false, LIGHT_RAIN);
  lightSets[3].Switch(false, LIGHT_RAIN);
  // Drawn anew at each reset, between 0.01 and 0.15: a draw of 0.5 gives 0.08.
  wetThreshold = 0.14f * randomSource.Uniform() + 0.01f;
  tyresShown = driverShown = 1;
  // Every piece goes back on the car. One that came off leaves the world with its loose copy
  // (the registry hangs its instance on the root again), and one still waiting to be thrown
  // off is not thrown, so nothing of a reset car is left on the track.
  for (int k = 0; k < pieceLaunches.count;) {
    if (slot && pieceLaunches.launches[k].slotIndex == slot->slotIndex) {
      // Closes the gap, keeping the order of the launches left. With 5 launches and k at 2, two
      // move down. The index stays put afterwards because the next launch now stands at k; for the
      // last one nothing is moved.
      memmove(&pieceLaunches.launches[k], &pieceLaunches.launches[k + 1],
              size_t(pieceLaunches.count - k - 1) * sizeof(PieceLaunch));
      --pieceLaunches.count;
    } else {
      ++k;
    }
  }
  AttachAllParts();
  for (WheelGraphics &w : wheels) w.trail.started = 0;  // a reset car starts fresh trails
  view.partFlags = VehicleView::kAllParts;
  SetViewMode(viewMode, true);
  flashHeadlights = 0;
  SetLodScale(1.0f);
  memset(packedVisualState, 0, sizeof packedVisualState);
  warningLightOn = 0;
  warningLightFrame = -1;
  backfireFrame = 0;
  backfireStart = -FLT_MAX;
  const float speed = playerFile.backfireAnimSpeed.value;
  // A setting below 1 counts as 1, which avoids a division by zero and caps the duration at 32. A
  // setting of 64 gives 0.5.
  backfireDuration = 32.0f / (speed > 1.0f ? speed : 1.0f);
  effectPointsInUse = 0;
  memset(effectPoints, 0, sizeof effectPoints);
  if (warningLightInstance) warningLightInstance->SetTextureFrame(0, nullptr, 0);
  if (backfire) backfire->SetTextureFrame(0, nullptr, 0);
  for (int k = 0; k < driverTrackCount; ++k) AnimTrackSet::Bind(driverTrackMeshes[k], steerTracks[k], 1.0f);
  if (steeringAnimation) steeringAnimation->Reset();
}

// ---- Frame ----

void VehGraphics::Update() {
  // 1.
  if (root.instance)
    root.instance->SetPositionOrientation(view.rootPosition.x, view.rootPosition.y, view.rootPosition.z, view.angles.x,
                                          view.angles.y, view.angles.z);
  // 2. Wheels and the glow of their brake discs.
  for (WheelGraphics &w : wheels) {
    // A piece that is off belongs to its loose body in the world. Writing the record to it here
    // would pull it back to the car.
    const GraphicsPart &t = w.tyre, &s = w.spindle;
    if (t.instance && t.attached)
      t.instance->SetPositionOrientation(t.position[0], t.position[1], t.position[2], t.angles[0], t.angles[1],
                                         t.angles[2]);
    if (s.instance && s.attached)
      s.instance->SetPositionOrientation(s.position[0], s.position[1], s.position[2], s.angles[0], s.angles[1],
                                         s.angles[2]);
    if (w.discGlowMesh[0]) {
      // The glow goes into the top byte over plain white: 0.5 gives 127 and so 0x7FFFFFFF, 1 gives
      // 0xFE in that byte. The glow has to lie between 0 and 1, since a larger value would run out
      // of the byte.
      const uint32_t colour = (uint32_t(w.discGlow * 254.0f + 0.5f) << 24) | 0xFFFFFFu;
      // Compared with the last colour sent, so the meshes' vertices are rewritten only when the
      // rounded glow really changes.
      if (colour != w.discGlowColour) {
        w.discGlowColour = colour;
        for (Mesh *m : w.discGlowMesh)
          if (m) m->SetSectionVertexColour(colour);
      }
    }
  }
  // 3. Spare tyres ride with their wheel and wear its tread.
  int rootShown = 0, rootActive = 0;
  if (root.instance) root.instance->GetVisibility(&rootShown, &rootActive);
  for (int k = 0; k < auxTyreCount; ++k) {
    AuxTyre &a = auxTyres[k];
    const WheelGraphics &w = wheels[a.wheel];
    const GraphicsPart &t = w.tyre;
    a.instance->SetPositionOrientation(t.position[0] + a.offset[0], t.position[1] + a.offset[1],
                                       t.position[2] + a.offset[2], t.angles[0], t.angles[1], t.angles[2]);
    int shown = 0, active = 0;
    a.instance->GetVisibility(&shown, &active);
    // In the exterior view the spare tyre follows the root's visibility; in the other views it is
    // hidden. The setter below is called only on a difference.
    const int wantShown = viewMode == VIEW_EXTERIOR ? rootShown : 0, wantActive = viewMode == VIEW_EXTERIOR ? rootActive : 0;
    if (shown != wantShown || active != wantActive) a.instance->SetVisibility(wantShown, wantActive, 1);
    // The tread frame is at most 3, so steps of 8 keep the pairs apart: blur 2 with tread 3 is 19.
    // SetTyreCompound's blur level of -1 also changes the key, which brings the new tread on here.
    const int shownKey = w.blurLevel * 8 + treadFrame;  // blur level and tread frame together
    if (shownKey != a.shownLevel) {
      a.shownLevel = shownKey;
      // The null material sets the frame for the tyre as a whole, so the tread materials have to
      // get theirs afterwards. A blur level still waiting at -1 shows frame 0.
      a.instance->SetTextureFrame(w.blurLevel < 0 ? 0 : w.blurLevel, nullptr, 0);
      for (Material *m : treadMaterials)
        if (m) a.instance->SetTextureFrame(treadFrame, m, 0);
    }
  }
  // 4.
  if (suspensionMesh && SuspensionBendingDue()) BendSuspension();
  // 5. The steering wheel turns about its axis: a full input is a third of a turn.
  if (steeringWheel || steeringWheelExternal) {
    Matrix3 m;
    m.SetIdentity();
    const float turn = steering * 2.0943952f;
    // Half input gives about 1.047 radians, 60 degrees. The axis is scaled by the angle, so that
    // holds only for an axis of unit length.
    m.RotateByVector(Vector3{steeringWheelAxis[0] * turn, steeringWheelAxis[1] * turn, steeringWheelAxis[2] * turn});
    Vector3 a;
    MatrixToEuler(m, a);
    if (steeringWheel) steeringWheel->SetOrientation(a.x, a.y, a.z);
    if (steeringWheelExternal) steeringWheelExternal->SetOrientation(a.x, a.y, a.z);
  }
  // 7. The arms hold the wheel in the viewed car only.
  if (arms && driverShown) {
    const bool viewed = slot && dynMan.viewSlot == slot && (viewMode == VIEW_EXTERIOR || viewMode == VIEW_COCKPIT);
    int shown = 0, active = 0;
    arms->GetVisibility(&shown, &active);
    if (viewed) {
      if (!shown || !active) arms->SetVisibility(1, 1, 1);
      // The track's position follows the steering directly: a centred wheel binds at 0.975 and
      // full positive input at 1.975. ResetShown binds at 1 until the next frame comes through
      // here.
      for (int k = 0; k < driverTrackCount; ++k)
        AnimTrackSet::Bind(driverTrackMeshes[k], steerTracks[k], steering + 1.0f - 0.025f);
    } else if (shown || active) {
      arms->SetVisibility(0, 0, 1);
    }
  }
  // 8 to 11.
  UpdateLights();
  // 12.
  if (deformationFrozen && slot && (slot->flags & SLOT_VISIBLE)) UpdateGhostFade();
  // 13. The driver's hands, feet and shifts follow what the car shows.
  if (steeringAnimation) {
    // Handed over before the driver's own update so that he moves with this frame's pedals.
    // Steering and gear have already reached him through SetSteering and SetGear.
    steeringAnimation->SetThrottle(throttleShown);
    steeringAnimation->SetBrake(brakeShown);
    steeringAnimation->Update((float)frameClocks.gameFrameTime);
  }
}

// ---- Inputs ----

void VehGraphics::UpdateTransform(const Vector3 &bodyPos, const Vector3 &eulerAngles, const Matrix3 &matrix) {
  // Only the view's pose changes here. The root instance itself moves at the next Update or
  // ApplyRootPose.
  view.SetPose(bodyPos, eulerAngles, matrix, Vector3{shape.bodyOffset[0], shape.bodyOffset[1], shape.bodyOffset[2]});
}

// Places the root at once, exactly as the first step of Update does, for callers that cannot wait
// for the frame. Wheels and other pieces keep their place relative to it.
void VehGraphics::ApplyRootPose() {
  if (netComm.InServerRole()) return;  // nothing is shown on the dedicated server
  if (root.instance)
    root.instance->SetPositionOrientation(view.rootPosition.x, view.rootPosition.y, view.rootPosition.z, view.angles.x,
                                          view.angles.y, view.angles.z);
}

// Input beyond -1 to 1 is cut off. An AI car's steering passes through the history, while other
// cars show the value as given. The driver gets the same value as the wheel, so that his hands
// stay on it.
void VehGraphics::SetSteering(float s) {
  Clamp(s, -1.0f, 1.0f);
  if (slot && slot->GetControl() == CONTROL_AI) {
    steeringHistory.Push(s, false);
    steering = steeringHistory.Get();
  } else {
    steering = s;
  }
  if (steeringAnimation) steeringAnimation->SetSteering(steering);
}

// A change of the gear shown is a shift of the driver's hand.
void VehGraphics::SetGear(int g) {
  // Has to be asked before the new gear is stored. Setting the gear already shown starts no shift.
  if (steeringAnimation && g != gear) steeringAnimation->StartShift();
  gear = g;
}

void VehGraphics::SetWheelState(int wheel, float hubHeight, float spinAngle, float steerAngle) {
  if (wheel < 0 || wheel >= GRAPHICS_WHEELS) return;
  WheelGraphics &w = wheels[wheel];
  view.wheels[wheel].height = hubHeight;
  // The view keeps the height as given, while the pieces hang on the root and need it without the
  // body offset: a hub at 0.10 with an offset of 0.30 stands at -0.20. Sideways and lengthways
  // positions stay as recorded before.
  w.tyre.position[1] = w.spindle.position[1] = hubHeight - shape.bodyOffset[1];
  view.wheels[wheel].spinAngle = spinAngle;
  // The spindle's matrix depends on steering and camber alone, so it is rebuilt only when the
  // steering angle changes.
  if (steerAngle != w.steerAngle) {
    w.steerAngle = steerAngle;
    w.spindle.matrix.SetFromYawPitch(steerAngle, w.camber);
    Vector3 a;
    MatrixToEuler(w.spindle.matrix, a);
    w.spindle.angles[0] = a.x;
    w.spindle.angles[1] = a.y;
    w.spindle.angles[2] = a.z;
  }
  // The tyre starts from the spindle afresh at each call and is then turned by the whole spin
  // angle. Rounding errors therefore do not build up from frame to frame.
  w.tyre.matrix = w.spindle.matrix;
  Vector3 a;
  w.tyre.matrix.RotateX(spinAngle, a);
  w.tyre.angles[0] = a.x;
  w.tyre.angles[1] = a.y;
  w.tyre.angles[2] = a.z;
}

// Takes finished matrices in place of angles. The height and spin kept in view.wheels and the
// wheel's stored steering angle are not updated by it.
void VehGraphics::SetWheelFromModel(int wheel, const Vector3 &hubPosition, const Matrix3 &tyreMatrix,
                                    const Matrix3 &spindleMatrix) {
  if (wheel < 0 || wheel >= GRAPHICS_WHEELS) return;
  WheelGraphics &w = wheels[wheel];
  const float *o = shape.bodyOffset;
  const float p[3] = {hubPosition.x - o[0], hubPosition.y - o[1], hubPosition.z - o[2]};
  memcpy(w.tyre.position, p, sizeof p);
  memcpy(w.spindle.position, p, sizeof p);
  w.tyre.matrix = tyreMatrix;
  w.spindle.matrix = spindleMatrix;
  Vector3 a;
  MatrixToEuler(tyreMatrix, a);
  w.tyre.angles[0] = a.x;
  w.tyre.angles[1] = a.y;
  w.tyre.angles[2] = a.z;
  MatrixToEuler(spindleMatrix, a);
  w.spindle.angles[0] = a.x;
  w.spindle.angles[1] = a.y;
  w.spindle.angles[2] = a.z;
}

const float kServerWheelRecords[GRAPHICS_WHEELS][3] = {{0.7890112f, -0.067998f, -1.286762f},
                                                      {0.78910935f, -0.067998f, -1.2867236f},
                                                      {0.7836793f, -0.06880999f, 1.3722308f},
                                                      {0.7836793f, -0.06880999f, 1.3722693f}};

// None of the arguments is used: each car gets the same four positions. No instance is looked up,
// so this works without a loaded scene.
void VehGraphics::SetFixedWheels(const char *, int, int, bool) {
  for (int i = 0; i < GRAPHICS_WHEELS; ++i) {
    WheelGraphics &w = wheels[i];
    memcpy(w.tyre.position, kServerWheelRecords[i], sizeof w.tyre.position);
    memcpy(w.tyre.angles, kServerWheelRecords[i], sizeof w.tyre.angles);
    memcpy(w.spindle.position, kServerWheelRecords[i], sizeof w.spindle.position);
    w.tyre.attached = 1;
    w.spindle.attached = 1;
  }
}

// Gives SetWheelState its starting point: the full position, the camber and a valid spindle
// matrix. Call it first, because SetWheelState changes only the height and the rotations.
void VehGraphics::InitWheelRecord(int wheel, const float where[3], float spinAngle, float steerAngle, float camber) {
  if (wheel < 0 || wheel >= GRAPHICS_WHEELS) return;
  WheelGraphics &w = wheels[wheel];
  for (int k = 0; k < 3; ++k) w.tyre.position[k] = w.spindle.position[k] = where[k] - shape.bodyOffset[k];
  view.wheels[wheel].height = where[1];
  view.wheels[wheel].spinAngle = spinAngle;
  // Stored together with the matrix built from it below, so a following SetWheelState with the
  // same angle rightly finds nothing to rebuild.
  w.steerAngle = steerAngle;
  w.camber = camber;
  w.spindle.matrix.SetFromYawPitch(steerAngle, camber);
  Vector3 a;
  MatrixToEuler(w.spindle.matrix, a);
  w.spindle.angles[0] = a.x;
  w.spindle.angles[1] = a.y;
  w.spindle.angles[2] = a.z;
  w.tyre.matrix = w.spindle.matrix;
  w.tyre.matrix.RotateX(spinAngle, a);
  w.tyre.angles[0] = a.x;
  w.tyre.angles[1] = a.y;
  w.tyre.angles[2] = a.z;
}

// The tyre shows the blur frame of its level; the tread materials keep the compound's frame.
void VehGraphics::SetTreadBlur(int wheel, float spinRate) {
  if (wheel < 0 || wheel >= GRAPHICS_WHEELS) return;
  WheelGraphics &w = wheels[wheel];
  const float rate = std::fabs(spinRate);
  // The sign was dropped above, so a wheel spinning backwards blurs alike. A rate of 20 gives
  // level 1, and exactly 64 already gives level 2.
  const int level = rate >= 64.0f ? 2 : rate >= 16.0f ? 1 : 0;
  if (level == w.blurLevel) return;
  w.blurLevel = level;
  if (!w.tyre.instance) return;
  // The order counts: this sets the blur frame on the whole tyre, tread included, and the loop
  // then puts the tread materials back to the compound's frame.
  w.tyre.instance->SetTextureFrame(level, nullptr, 0);
  for (Material *m : treadMaterials)
    if (m) w.tyre.instance->SetTextureFrame(treadFrame, m, 0);
}

// The next blur level set on each tyre puts the compound's tread frame on.
void VehGraphics::SetTyreCompound(int compound) {
  levels.tyreCompound = compound;
  // Compounds 5, 6 and 7 select frames 1, 2 and 3; any other compound shows frame 0.
  treadFrame = compound == 5 ? 1 : compound == 6 ? 2 : compound == 7 ? 3 : 0;
  // SetTreadBlur works out only 0, 1 or 2, so -1 makes its next call pass the test for an
  // unchanged level, even on a wheel whose speed has not changed.
  for (WheelGraphics &w : wheels) w.blurLevel = -1;
}

void VehGraphics::SetLodScale(float scale) {
  if (scale == lodScale) return;
  // Meshes hold the product of their own distance and the current scale, hence the ratio. From 2
  // to 3 the factor is 1.5. The test keeps out a division by the zero that ResetFields leaves.
  if (root.instance && lodScale > 0.0f) ScaleLods(root.instance, scale / lodScale);
  lodScale = scale;
}

void VehGraphics::GetCameraTarget(Vector3 &worldPoint, Vector3 &outAngles) const {
  // The target is a fixed point of the car, so the car's orientation and position carry it into
  // the world. The angles handed out are the car's own.
  view.orientation.TransformPoint(view.rootPosition, Vector3{cameraTarget[0], cameraTarget[1], cameraTarget[2]},
                                 worldPoint);
  outAngles = view.angles;
}

void VehGraphics::GetCockpitEyePose(const Vector3 &head, Vector3 &outPosition, Vector3 &outAngles) const {
  // Everything is added up in the car's frame, before the transform, so seat adjustments and head
  // movement turn along with the car.
  const Vector3 eye{eyePoint[0] + seatOffset[0] + head.x,
                    eyePoint[1] + seatOffset[1] + head.y + playerFile.seatAdjustmentUp.value,
                    eyePoint[2] + seatOffset[2] + head.z + playerFile.seatAdjustmentAft.value};
  view.orientation.TransformPoint(view.rootPosition, eye, outPosition);
  Matrix3 m = view.orientation;
  // Turns a copy, so the head's rotation does not leak into the car's orientation.
  m.RotateByVector(Vector3{headRotation[0], headRotation[1], headRotation[2]});
  MatrixToEuler(m, outAngles);
}

// Letter case does not matter. A null or unknown name leaves nothing selected, and the pointer
// leads into the debris array, so there is nothing to free.
void VehGraphics::SelectNamedPiece(const char *name) {
  namedPiece = nullptr;
  if (!name) return;
  for (GraphicsPart &d : debris)
    if (d.instance && !CompareNoCase(d.instance->name, name)) namedPiece = &d;
}

void VehGraphics::SelectVariants(const char *intactName, const char *damagedName) {
  intactVariant = damagedVariant = nullptr;
  if (!root.instance) return;
  // Searches only the root's direct children. A name that is null or not found leaves its variant
  // null, since both were cleared first.
  for (PtrListNode *n = root.instance->children.head; n; n = n->next) {
    Instance *child = static_cast<Instance *>(n->item);
    if (intactName && !CompareNoCase(child->name, intactName)) intactVariant = child;
    if (damagedName && !CompareNoCase(child->name, damagedName)) damagedVariant = child;
  }
}

bool VehGraphics::ApplyImpactIfHit(const Vector3 &point, const Vector3 &impact, const Vector3 &normal, float time,
                                   int kind) {
  // The impact is offered to the pieces in order: the first one it reaches bursts into the
  // contact effect there; one the impact reaches nowhere gives nothing.
  if (!slot || !root.instance) return false;
  // The pieces are tested in the root's frame, so the offset comes off. The contact effect further
  // down gets the point as it came in, without this shift.
  const float body[3] = {point.x - shape.bodyOffset[0], point.y - shape.bodyOffset[1], point.z - shape.bodyOffset[2]};
  bool hit = false;
  for (int i = 0; i < deformableCount && !hit; ++i) hit = deformable[i].TouchesForceField(body);
  // A car whose pieces could not be built still shows its contacts on the body.
  if (deformableCount == 0) hit = true;
  if (!hit) return false;
  const float p[3] = {point.x, point.y, point.z}, v[3] = {impact.x, impact.y, impact.z};
  const float n[3] = {normal.x, normal.y, normal.z};
  const ContactEffect e = SpawnContactEffect(slot->vehicle, p, v, n, time, kind);
  // The speed goes in as the impact, whose square root sets how much glass and smoke appears: four
  // times the speed gives twice as much.
  specialFX.EmitShards(e.point, e.velocity, e.normal, e.time, e.speed, e.colour);
  return true;
}

// ---- Pieces on and off ----

GraphicsPart *VehGraphics::PieceAt(int index) {
  // One numbering serves PieceAt, the bits of partFlags and the entries of pieceStates: tyres 0 to
  // 3, front wing 4, rear wing 5, debris from 6. Debris piece 2 is index 8, mask 0x100.
  if (index >= 0 && index < GRAPHICS_WHEELS) return &wheels[index].tyre;
  if (index == 4) return &frontWing;
  if (index == 5) return &rearWing;
  if (index >= 6 && index < GRAPHICS_PART_FLAGS) return &debris[index - 6];
  return nullptr;
}

// The reverse of PieceAt, by comparing addresses, so the part must be the member itself and not a
// copy. The root or a spindle gives -1, which SetPieceBit ignores.
int VehGraphics::PieceIndexOf(const GraphicsPart &part) const {
  for (int i = 0; i < GRAPHICS_WHEELS; ++i)
    if (&part == &wheels[i].tyre) return i;
  if (&part == &frontWing) return 4;
  if (&part == &rearWing) return 5;
  for (int k = 0; k < GRAPHICS_DEBRIS; ++k)
    if (&part == &debris[k]) return 6 + k;
  return -1;
}

void VehGraphics::SetPieceBit(int index, bool on) {
  if (index < 0 || index >= GRAPHICS_PART_FLAGS) return;
  // A set bit means the piece is on the car, the opposite of pieceStates, where 1 means it is off.
  if (on) view.partFlags = uint16_t(view.partFlags | (1u << index));
  else view.partFlags = uint16_t(view.partFlags & ~(1u << index));
}

// A piece the car's scene lacks is never off: there is nothing to show either way.
bool VehGraphics::IsPieceDetached(int index) const {
  const GraphicsPart *p = const_cast<VehGraphics *>(this)->PieceAt(index);
  return p && p->instance && !p->attached;
}

void VehGraphics::SetPieceDetached(int index, bool detached) {
  GraphicsPart *p = PieceAt(index);
  // Asking for the state a piece already has does nothing, so records may be applied repeatedly
  // without throwing a piece off twice.
  if (!p || !p->instance || IsPieceDetached(index) == detached) return;
  // The three groups need their own methods: a wheel takes its spindle along, a wing is the plain
  // case, and debris may carry lamps.
  if (index < GRAPHICS_WHEELS) {
    if (detached) DetachWheel(index);
    else AttachWheel(index);
  } else if (index < 6) {
    if (detached) DetachPart(*p);
    else AttachPart(*p);
  } else {
    if (detached) DetachDebris(index - 6);
    else AttachDebris(index - 6);
  }
}

void VehGraphics::AttachPart(GraphicsPart &part) {
  // The server program has no instance to hang or place, so the flag alone is the state there.
  if (sessionRole.IsServerProgram()) {
    part.attached = 1;
    return;
  }
  if (!part.instance || part.attached) return;
  Instance *i = part.instance;
  // The loose copy leaves the world; the registry hangs a piece it threw back on the root.
  collisionRegistry.ReleasePart(i);
  // ReleasePart may already have hung the piece on the root. If not, it leaves its present parent
  // first, so that it never has two.
  if (root.instance && i->parent != root.instance) {
    if (i->parent) i->parent->DetachChild(i);
    root.instance->AttachChild(i);
  }
  // The loose body has moved the instance about. Update does not place wings and debris, so the
  // recorded place has to be restored here.
  i->SetPositionOrientation(part.position[0], part.position[1], part.position[2], part.angles[0], part.angles[1],
                            part.angles[2]);
  part.attached = 1;
  SetPieceBit(PieceIndexOf(part), true);
  SetViewMode(viewMode, true);
}

void VehGraphics::DetachPart(GraphicsPart &part) {
  if (!part.instance || !part.attached) return;
  Instance *i = part.instance;
  // The part keeps its pointer to the unhooked instance, which is how AttachPart finds it again.
  if (root.instance && i->parent == root.instance) root.instance->DetachChild(i);
  part.attached = 0;
  SetPieceBit(PieceIndexOf(part), false);
  i->SetVisibility(1, 1, 1);
  // Out of sight until the loose piece's own body places it in the world.
  i->Translate(0.0f, -FLT_MAX, 0.0f);
  SetViewMode(viewMode, true);
}

void VehGraphics::AttachWheel(int wheel) {
  if (wheel < 0 || wheel >= GRAPHICS_WHEELS) return;
  WheelGraphics &w = wheels[wheel];
  // Unlike AttachPart, this goes on even when the wheel is already attached, so the registry is
  // asked only for a tyre that was really off. The tyre is not placed here, since Update writes
  // its recorded position each frame.
  if (w.tyre.instance && !w.tyre.attached) collisionRegistry.ReleasePart(w.tyre.instance);
  if (w.tyre.instance) w.tyre.attached = 1;
  SetPieceBit(wheel, true);
  if (w.spindle.instance) {
    w.spindle.attached = 1;
    w.spindle.instance->SetVisibility(1, 1, 0);
  }
  SetViewMode(viewMode, true);
}

// The tyre keeps its parent and place here; clearing its flag is what stops Update from moving it.
// The spindle does not fly off with it and is hidden instead.
void VehGraphics::DetachWheel(int wheel) {
  if (wheel < 0 || wheel >= GRAPHICS_WHEELS) return;
  WheelGraphics &w = wheels[wheel];
  if (w.tyre.instance) w.tyre.attached = 0;
  SetPieceBit(wheel, false);
  // Takes the sharp texture for the loose tyre, which would otherwise keep the blur it had at
  // speed.
  SetTreadBlur(wheel, 0.0f);
  if (w.spindle.instance) {
    w.spindle.attached = 0;
    w.spindle.instance->SetVisibility(0, 0, 1);
  }
  SetViewMode(viewMode, true);
}

// Debris pieces 0 to 4 carry the lamps of the light set of the same number.
void VehGraphics::AttachDebris(int piece) {
  // A piece that is already on returns here, so its lamps are not switched again.
  if (piece < 0 || piece >= GRAPHICS_DEBRIS || !debris[piece].instance || debris[piece].attached) return;
  AttachPart(debris[piece]);
  if (piece <= 1) {
    // The lamps went out when the piece came off, and requests may have changed since. They are
    // therefore lit from the current requests, not from what they showed before.
    lightSets[piece].Switch(headlightRequest != 0, LIGHT_HEAD);
    UpdateHeadlightProjectors();
  } else if (piece <= 3) {
    lightSets[piece].Switch(headlightRequest != 0, LIGHT_HEAD);
    lightSets[piece].Switch(brakeLightRequest != 0, LIGHT_BRAKE);
    lightSets[piece].Switch(rainLightOn != 0, LIGHT_RAIN);
  } else if (piece == 4) {
    lightSets[4].Switch(set4LightRequest != 0, LIGHT_HEAD);
  }
}

void VehGraphics::DetachDebris(int piece) {
  if (piece < 0 || piece >= GRAPHICS_DEBRIS) return;
  // The lamps go out while the piece still hangs on the car: once off, it may not switch them.
  if (piece <= 4 && debris[piece].instance && debris[piece].attached) {
    lightSets[piece].Switch(false, LIGHT_HEAD);
    if (piece == 2 || piece == 3) {
      lightSets[piece].Switch(false, LIGHT_BRAKE);
      lightSets[piece].Switch(false, LIGHT_RAIN);
    }
  }
  DetachPart(debris[piece]);
  // Comes after the piece is off, so that the projectors are worked out from the headlights still
  // on the car.
  if (piece <= 1) UpdateHeadlightProjectors();
}

void VehGraphics::AttachAllParts() {
  AttachPart(frontWing);
  AttachPart(rearWing);
  for (int i = 0; i < GRAPHICS_WHEELS; ++i) AttachWheel(i);
  for (int k = 0; k < GRAPHICS_DEBRIS; ++k) AttachDebris(k);
  // The attach methods return early for wings and debris the car lacks and leave their bits alone.
  // This sets the full mask whatever pieces the scene has.
  view.partFlags = VehicleView::kAllParts;
}

void VehGraphics::CapturePieceStates() {
  // A snapshot that ApplyPieceStates without arguments puts back later. A piece the scene lacks is
  // stored as 0, not detached.
  for (int i = 0; i < GRAPHICS_PART_FLAGS; ++i) pieceStates[i] = IsPieceDetached(i) ? 1 : 0;
}

void VehGraphics::ApplyPieceStates() {
  for (int i = 0; i < GRAPHICS_PART_FLAGS; ++i) SetPieceDetached(i, pieceStates[i] != 0);
}

void VehGraphics::ApplyPieceStates(uint32_t attachedFlags) {
  for (int i = 0; i < GRAPHICS_PART_FLAGS; ++i) {
    const bool on = (attachedFlags >> i) & 1u;
    pieceStates[i] = on ? 0 : 1;
    SetPieceDetached(i, !on);
    // Set separately because SetPieceDetached does nothing for a piece the scene lacks, yet its
    // bit must still follow the record. With bit 4 clear the front wing comes off, pieceStates[4]
    // becomes 1 and bit 4 of partFlags is cleared.
    SetPieceBit(i, on);
  }
}

void VehGraphics::TakeImpactEvents(VehicleImpact *events, int count, const Vehicle &car) {
  // The points emitted last time make way for the new ones.
  if (effectPointsInUse) {
    memset(effectPoints, 0, sizeof effectPoints);
    effectPointsInUse = 0;
  }
  // Points keep the index of their event, so unused ones in between stay zero. Events past
  // GRAPHICS_EFFECT_POINTS are not looked at and keep their flag.
  for (int k = 0; k < count && k < GRAPHICS_EFFECT_POINTS; ++k) {
    VehicleImpact &e = events[k];
    if (!e.flag) continue;
    EffectPoint &p = effectPoints[k];
    p.count = e.flag;
    p.spread = e.part;
    memcpy(p.point, e.point, sizeof p.point);
    if (e.velocityGiven) {
      memcpy(p.velocity, e.velocity, sizeof p.velocity);
    } else {
      // With no velocity given, the car's own motion at that point is used. It comes in the car's
      // frame and is turned to world axes, in which the sparks are let go.
      Vector3 local = car.GetPointVelocity(Vector3{e.point[0], e.point[1], e.point[2]}), world;
      car.orientation.Transform(local, world);
      p.velocity[0] = world.x, p.velocity[1] = world.y, p.velocity[2] = world.z;
    }
    effectPointsInUse = 1;
    // Marks the event as taken, so the same impact does not give sparks again at the next call.
    e.flag = 0;
  }
}

void VehGraphics::EmitEffectPoints(const Matrix3 &m, const Vector3 &position, const HTreeLeaf *hint) {
  ParticleSystem *sparks = specialFX.Shortcut(REACTION_SPARK);
  if (!sparks || !effectPointsInUse) return;
  for (const EffectPoint &p : effectPoints) {
    // Zero marks an unused entry, as left by the memset or by an event without a flag.
    if (p.count == 0) continue;
    Vector3 world;
    m.TransformPoint(position, Vector3{p.point[0], p.point[1], p.point[2]}, world);
    const float at[3] = {world.x, world.y, world.z};
    // The point has been carried into the world, while the velocity goes in as stored. Nothing is
    // cleared here: the points stay until the next TakeImpactEvents, so a second call before that
    // emits them again.
    sparks->SpawnParticles(at, p.count, p.velocity, p.spread, hint);
  }
}

}  // namespace ktrn

// What a car shows: its pieces per view mode, lamps, projectors, disc glow, suspension bending
// near the camera, warning lamp, backfire, windscreen dirt, ghost fade and the rear-view
// mirror's geometry. Every texture frame, projector and visibility is changed only when its
// value changes, so a car standing still costs next to nothing.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/scene/animtrack.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/projector.h"
#include "engine/scene/scene.h"
#include "engine/str.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "gui/onscreen.h"
#include "gui/options.h"
#include "multiplayer/replay.h"
#include "presentation/basecam.h"
#include "presentation/camman.h"
#include "presentation/localcamset.h"
#include "presentation/vehgraphics.h"

#include "characters/steeringanimation.h"
#include "presentation/vehicleskin.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

const float kDegreesToRadians = 0.0174543f;  // the settings' factor, not pi / 180

// Tolerates a null instance, so callers can pass pieces the car may not have without testing them
// first.
void Show(Instance *i, bool show) {
  if (i) i->SetVisibility(show ? 1 : 0, show ? 1 : 0, 1);
}

// False both for a piece the car lacks and for one that has come off, so view changes guarded by
// this leave lost pieces as they are.
bool Attached(const GraphicsPart &p) { return p.instance && p.attached; }

// CompareNoCase returns zero on a match, hence the negation. Sections without a material are
// passed over.
bool HasDiscGlow(Mesh *mesh) {
  for (int i = 0; i < mesh->sectionCount; ++i) {
    const Material *m = mesh->sections[i].material;
    if (m && !CompareNoCase(m->name, "DISCGLOW")) return true;
  }
  return false;
}

// Up to two meshes holding a "DISCGLOW" section: the spindle's from its last mesh to its first,
// then the tyre's.
void FindDiscGlow(WheelGraphics &w) {
  // Both entries are cleared first so a repeated search leaves no stale mesh behind. They fill in
  // order: a single find is in entry 0 and entry 1 stays null.
  w.discGlowMesh[0] = w.discGlowMesh[1] = nullptr;
  int found = 0;
  for (Instance *piece : {w.spindle.instance, w.tyre.instance}) {
    if (!piece) continue;
    // The list is walked forward only, so its meshes are gathered in an array to be visited
    // backwards. Meshes past the 64th are not looked at.
    Mesh *meshes[64];
    int count = 0;
    for (PtrListNode *n = piece->meshes.head; n && count < 64; n = n->next) meshes[count++] = static_cast<Mesh *>(n->item);
    for (int k = count - 1; k >= 0 && found < 2; --k)
      if (HasDiscGlow(meshes[k])) w.discGlowMesh[found++] = meshes[k];
    if (found == 2) return;
  }
}

// The car's projector of that name: one of its own instances', or a free one of the scene.
Projector *FindCarProjector(Scene *scene, Instance *root, const char *name) {
  // Goes through every projector list of the scene and takes the first match. Several cars can
  // have projectors of the same name, so one whose owner hangs under another car's root is
  // skipped; one without an owner is accepted.
  if (!scene || !root) return nullptr;
  for (PtrList &list : scene->projectors)
    for (PtrListNode *n = list.head; n; n = n->next) {
      Projector *p = static_cast<Projector *>(n->item);
      if (CompareNoCase(p->name, name)) continue;
      if (!p->owner || p->owner->Root() == root) return p;
    }
  return nullptr;
}

float VehgraphicsdrawDot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero-length vector has no direction and yields 0. The clamp is needed because rounding can
// push the quotient just past 1 or -1, where acos would return NaN.
float AngleBetween(const float a[3], const float b[3]) {
  const float la = std::sqrt(VehgraphicsdrawDot(a, a)), lb = std::sqrt(VehgraphicsdrawDot(b, b));
  if (la <= 0.0f || lb <= 0.0f) return 0.0f;
  float c = VehgraphicsdrawDot(a, b) / (la * lb);
  Clamp(c, -1.0f, 1.0f);
  return std::acos(c);
}

// A ray reflected in a plane of unit normal n.
void Reflect(const float r[3], const float n[3], float out[3]) {
  // Takes away twice the part of r along n, which turns that part round and keeps the rest. With r
  // = (1, 0, -1) and n = (0, 0, 1), d is -2 and the result is (1, 0, 1).
  const float d = 2.0f * VehgraphicsdrawDot(r, n);
  for (int k = 0; k < 3; ++k) out[k] = r[k] - d * n[k];
}

// The clock the lamps and the backfire run on: the replay's while one is viewed.
float LampClock() { return CamViewingReplay() ? replay.tape.currentTime : float(frameClocks.gameClock); }

}  // namespace

// ---- Loading ----

void VehGraphics::InitDrawing(const VehicleEntry *entry, bool ghost) {
  (void)entry;
  Instance *r = root.instance;
  const int slotIndex = slot ? slot->slotIndex : 0;
  // Gives null when the root, the scene or the named piece is missing. The members filled from it
  // may therefore be null, and the later methods count on testing them or passing them through
  // Show.
  auto find = [&](const char *name) { return r && scene ? scene->FindInstance(name, r) : nullptr; };
  // 6. The brake discs that glow.
  for (WheelGraphics &w : wheels) FindDiscGlow(w);
  // 8.
  logo = find("LOGO");
  cockpit = find("COCKPIT");
  suspensionInstance = find("SUSPENSION");
  helmet = find("HELMET");
  arms = find("ARMS");
  driverBody = find("BODY");
  // With the setting off the wheel is never looked up, so the null pointer alone keeps SetViewMode
  // from showing it.
  steeringWheel = playerFile.steeringWheelVisibleInCockpit.value ? find("WHEEL") : nullptr;
  steeringWheelExternal = find("WHEELEXT");
  backfire = find("BACKFIRE");
  warningLightInstance = find("WARNINGLIGHT");
  screenDirt = r ? FindMaterial("SCREEN_DIRT", r, true) : nullptr;
  dirtScreen = playerFile.windscreenDirtBuildup.value ? find("DIRTSCREEN") : nullptr;
  // A ghost gets no dirt screen. The pointer must be cleared along with the instance, because
  // SetViewMode and RestartScreenDirt would otherwise use a destroyed object.
  if (dirtScreen && ghost) {
    Instance::Destroy(dirtScreen);
    dirtScreen = nullptr;
  }
  // 9. Headlight projectors: the player's pair and single, or the opponents'.
  const bool player = slot && slot->GetControl() == CONTROL_PLAYER;
  headlightPair = FindCarProjector(scene, r, player ? "HL_2_PLR" : "HL_2_AI");
  headlightSingle = FindCarProjector(scene, r, player ? "HL_1_PLR" : "HL_1_AI");
  // The player's lamps need a setting of at least 1, the opponents' at least 2. A setting of 1
  // thus lights projectors for the player's car only.
  const bool allowed = playerFile.headlightEffects.value >= (player ? 1 : 2);
  for (Projector **p : {&headlightPair, &headlightSingle}) {
    if (!*p) continue;
    (*p)->SetOff();
    // UpdateHeadlightProjectors skips null pointers, so dropping the pointer after SetOff is
    // enough to stop it being lit again.
    if (!allowed) *p = nullptr;  // the setting keeps them dark for good
  }
  if (player && scene && r) scene->SetFocusInstance(r);
  // 14. Lamp sets 0 to 4 on debris pieces 0 to 4.
  for (int k = 0; k < GRAPHICS_LIGHT_SETS; ++k)
    lightSets[k].Init(slotIndex, LightOwner{debris[k].instance, &debris[k].attached}, k);
  // 15. The arms' steering tracks.
  driverTrackCount = 0;
  // Only the first two meshes of the arms are searched, so at most two tracks are stored. Entry i
  // of driverTrackMeshes is the mesh that entry i of steerTracks was found on, and
  // driverTrackCount covers both arrays.
  if (arms) {
    int meshes = 0;
    for (PtrListNode *n = arms->meshes.head; n && meshes < 2; n = n->next, ++meshes) {
      Mesh *mesh = static_cast<Mesh *>(n->item);
      if (AnimTrack *t = AnimTrackSet::FindTrack(mesh, "CATSTEER")) {
        driverTrackMeshes[driverTrackCount] = mesh;
        steerTracks[driverTrackCount++] = t;
      }
    }
  }
}

// Each vertex of the suspension follows the wheel whose pivot is nearest, more the further out
// it lies.
void VehGraphics::BuildSuspensionBending() {
  // Works in two passes: the first gives each vertex a wheel and counts them, the second allocates
  // each wheel's array to that count and fills it. The mesh's present shape is taken as the rest
  // shape, so running this on a mesh that BendSuspension has already moved would make the bent
  // shape the new rest.
  suspensionMesh = nullptr;
  if (!suspensionInstance) return;
  for (PtrListNode *n = suspensionInstance->meshes.head; n; n = n->next) {
    Mesh *m = static_cast<Mesh *>(n->item);
    // There is no break, so if several meshes have a lodIn of zero the last of them is used.
    if (m->lodIn == 0.0f) suspensionMesh = m;
  }
  if (!suspensionMesh) return;
  const int count = suspensionMesh->GetVertexCount();
  int perWheel[GRAPHICS_WHEELS] = {};
  // At least one element is requested, since malloc of zero bytes may return null and an empty
  // mesh would then look like a failed allocation.
  int *owner = static_cast<int *>(malloc(sizeof(int) * size_t(count > 0 ? count : 1)));
  if (!owner) {
    suspensionMesh = nullptr;
    return;
  }
  for (int v = 0; v < count; ++v) {
    // Stays -1 for a vertex whose position cannot be read, or when no wheel has a tyre. Such
    // vertices are not counted and belong to no wheel's array.
    owner[v] = -1;
    float x, y, z;
    if (!suspensionMesh->GetVertexPosition(v, &x, &y, &z)) continue;
    float best = FLT_MAX;
    for (int i = 0; i < GRAPHICS_WHEELS; ++i) {
      if (!wheels[i].tyre.instance) continue;
      const float dz = z - wheels[i].tyre.position[2];
      const float d = x * x + y * y + dz * dz;
      if (d < best) {
        best = d;
        owner[v] = i;
      }
    }
    if (owner[v] >= 0) ++perWheel[owner[v]];
  }
  for (int i = 0; i < GRAPHICS_WHEELS; ++i) {
    WheelGraphics &w = wheels[i];
    // Frees the array of an earlier call, so the method can be run again. The pointer and count
    // are reset together, so a wheel that gets no vertices or no memory is left with a count of 0,
    // which BendSuspension skips.
    free(w.suspension);
    w.suspension = nullptr;
    w.suspensionCount = 0;
    w.suspensionPivot[0] = w.suspensionPivot[1] = 0.0f;
    w.suspensionPivot[2] = w.tyre.position[2];
    if (!perWheel[i]) continue;
    w.suspension = static_cast<SuspensionVertex *>(calloc(size_t(perWheel[i]), sizeof(SuspensionVertex)));
    if (!w.suspension) continue;
    const Vector3 tyrePos{w.tyre.position[0], w.tyre.position[1], w.tyre.position[2]};
    // The weight below is 0 where a vertex lies 0.1 from the centre line and reaches 1 at 0.09
    // inside the tyre's x. For a tyre at x = 0.79 reach is 0.6, so a vertex at x = 0.4 gets (0.4 -
    // 0.1) / 0.6 = 0.5.
    const float reach = std::fabs(w.tyre.position[0]) - 0.19f;
    for (int v = 0; v < count; ++v) {
      if (owner[v] != i) continue;
      SuspensionVertex &sv = w.suspension[w.suspensionCount];
      // Points straight into the mesh's own vertex data, which BendSuspension writes through. The
      // entry is valid only while the mesh keeps that storage.
      sv.vertex = reinterpret_cast<float *>(suspensionMesh->GetVertex(v, VERTEX_LAYOUT_OWN));
      if (!sv.vertex) continue;
      memcpy(sv.rest, sv.vertex, sizeof sv.rest);
      Vector3 local;
      // Stores the rest position in the tyre's frame as it stands at this moment, so that
      // BendSuspension can place the vertex again from a new wheel position and tilt.
      w.tyre.matrix.InverseTransformPoint(tyrePos, Vector3{sv.rest[0], sv.rest[1], sv.rest[2]}, local);
      sv.local[0] = local.x, sv.local[1] = local.y, sv.local[2] = local.z;
      sv.weight = reach > 0.0f ? (std::fabs(sv.rest[0]) - 0.1f) / reach : 0.0f;
      ++w.suspensionCount;
    }
  }
  free(owner);
}

// Only the viewed car in detail (or any car of a replay being viewed), from outside, with the
// camera within 50 m.
bool VehGraphics::SuspensionBendingDue() const {
  if (viewMode != VIEW_EXTERIOR || !slot) return false;
  LocalCamSet *set = camMan.carSet;
  // In sub-view 1 of the car's own camera set the suspension is bent only when the front wheels
  // are shown in the cockpit.
  if (set && camMan.currentSet == set && set->subView == 1 && !frontWheelsInCockpit) return false;
  const bool detail = dynMan.viewSlot == slot && playerFile.playerDetail.value > 0;
  if (!detail && !CamViewingReplay()) return false;
  BaseCam *camera = camMan.GetActiveCamera();
  if (!camera) return false;
  // Car and camera positions have opposite signs: their sum is the offset between them.
  const Vector3 d{view.rootPosition.x + camera->position.x, view.rootPosition.y + camera->position.y,
                  view.rootPosition.z + camera->position.z};
  // Compares squared lengths, 2500 being 50 squared, which spares a square root.
  return d.LengthSquared() < 2500.0f;
}

// Works out where each vertex would be if it were fixed rigidly to its wheel, then moves it part
// of the way there by its weight. It starts from the rest position each time, so errors do not
// build up from frame to frame. Needs a non-null suspensionMesh.
void VehGraphics::BendSuspension() {
  for (const WheelGraphics &w : wheels) {
    if (!Attached(w.tyre) || !w.suspensionCount) continue;
    Vector3 up;
    w.spindle.matrix.Transform(Vector3{0.0f, 1.0f, 0.0f}, up);
    // Dropping z keeps only the wheel's sideways lean, so the frame built here turns about the
    // car's z axis alone. If nothing is left of the vector, upright is used instead of dividing by
    // zero.
    up.z = 0.0f;
    float l = up.Length();
    up = l > 0.0f ? Vector3{up.x / l, up.y / l, 0.0f} : Vector3{0.0f, 1.0f, 0.0f};
    // side = up x (0, 0, 1), forward = side x up.
    Vector3 side{up.y, -up.x, 0.0f};
    // With up = (0, 1, 0), side is (1, 0, 0) and forward (0, 0, 1), so an upright wheel gives an
    // unturned frame.
    l = side.Length();
    side = l > 0.0f ? Vector3{side.x / l, side.y / l, 0.0f} : Vector3{1.0f, 0.0f, 0.0f};
    const Vector3 forward{side.y * up.z - side.z * up.y, side.z * up.x - side.x * up.z, side.x * up.y - side.y * up.x};
    // x and y follow the wheel as it moves, while z stays at the pivot stored by
    // BuildSuspensionBending, so the suspension is not dragged along the car.
    const float origin[3] = {w.tyre.position[0], w.tyre.position[1], w.suspensionPivot[2]};
    for (int k = 0; k < w.suspensionCount; ++k) {
      const SuspensionVertex &sv = w.suspension[k];
      const float f[3] = {origin[0] + side.x * sv.local[0] + up.x * sv.local[1] + forward.x * sv.local[2],
                          origin[1] + side.y * sv.local[0] + up.y * sv.local[1] + forward.y * sv.local[2],
                          origin[2] + side.z * sv.local[0] + up.z * sv.local[1] + forward.z * sv.local[2]};
      float p[3];
      // Weight 0 keeps the rest position and weight 1 follows the wheel fully. A rest height of
      // 0.30 and a wheel-bound height of 0.34 at weight 0.5 give 0.32.
      for (int c = 0; c < 3; ++c) p[c] = sv.rest[c] + (f[c] - sv.rest[c]) * sv.weight;
      memcpy(sv.vertex, p, sizeof p);
    }
  }
  // The vertices were changed in memory, so the mark that the mesh is already uploaded no longer
  // holds and is cleared.
  suspensionMesh->flags &= ~uint32_t(MESH_UPLOADED);
}

// ---- View modes ----

bool VehGraphics::HasDetachedParts() const {
  // A piece the car never had is not counted as lost, which is why the instance is tested along
  // with the attached flag.
  if ((frontWing.instance && !frontWing.attached) || (rearWing.instance && !rearWing.attached)) return true;
  for (const GraphicsPart &d : debris)
    if (d.instance && !d.attached) return true;
  for (const WheelGraphics &w : wheels)
    if (w.tyre.instance && !w.tyre.attached) return true;
  return false;
}

// Shows tyres only if tyresShown allows it too, so a view change cannot bring back tyres hidden by
// SetTyresHidden. Tyres that have come off are not touched.
void VehGraphics::SetTyresVisible(int first, int count, bool show) {
  for (int i = first; i < first + count; ++i)
    if (Attached(wheels[i].tyre)) Show(wheels[i].tyre.instance, show && tyresShown);
}

// The view mode itself has not changed, so it is applied again with force; without that
// SetViewMode would return early and the tyres would keep their old state.
void VehGraphics::SetTyresHidden(bool hidden) {
  const uint8_t shown = hidden ? 0 : 1;
  if (shown == tyresShown) return;
  tyresShown = shown;
  SetViewMode(viewMode, true);
}

// Sets the whole car to a base state first and then makes the exceptions piece by piece. A car
// whose slot is not flagged visible is treated as hidden whatever mode is asked for. Callers use
// force when something other than the mode has changed.
void VehGraphics::SetViewMode(int mode, bool force) {
  // 1, 2.
  if (slot && !(slot->flags & SLOT_VISIBLE)) mode = VIEW_HIDDEN;
  if (mode == viewMode && !force) return;
  viewMode = mode;
  // A mode outside the known range is remembered but changes nothing on the car.
  if (mode < VIEW_EXTERIOR || mode > VIEW_HIDDEN) return;
  // 3. Sounds follow the view unless the monitor pages cover a race.
  const bool soundsFollow = !options.inMenus || CamViewingReplay();
  Instance *r = root.instance;
  if (r) {
    const bool local = slot && slot->GetControl() == CONTROL_PLAYER;
    // 4.
    if (mode == VIEW_EXTERIOR) {
      // The whole car is shown first and the unwanted pieces are hidden after it. Doing this last
      // would bring the hidden pieces back.
      r->SetVisibility(1, 1, 1);
      r->SetShadowEnabled(playerFile.shadows.value > 0, true);
      Show(cockpit, false);
      Show(dirtScreen, false);
      if (logo) logo->SetVisibility(1, local && garage.general[SET_FRONTTIRECOMPOUND].index == 0 ? 1 : 0, 1);
      // The cockpit wheel is hidden only if an external one is there to take its place; otherwise
      // it stays visible from outside as well.
      if (steeringWheelExternal) Show(steeringWheel, false);
      if (debris[5].instance && (!debris[5].attached || !debris[5].visibleAtLoad)) Show(debris[5].instance, false);
      if (!driverShown) {
        Show(arms, false);
        Show(helmet, false);
        Show(driverBody, false);
      }
      if (!tyresShown)
        for (WheelGraphics &w : wheels) Show(w.tyre.instance, false);
      // Showing the root also brought up pieces that were not visible when the car was loaded, so
      // they are hidden again here.
      for (int k = 0; k < GRAPHICS_DEBRIS; ++k)
        if (Attached(debris[k]) && !debris[k].visibleAtLoad) Show(debris[k].instance, false);
      // Both variants have just been shown with the car, so one must go: the intact one as soon as
      // a wing, debris piece or tyre is off, otherwise the damaged one.
      if (HasDetachedParts()) Show(intactVariant, false);
      else Show(damagedVariant, false);
    } else {
      // Everything goes off, then the root's first flag alone comes back on with a last argument
      // of 0, which leaves the children off. The pieces wanted inside are then shown one at a time
      // below.
      r->SetVisibility(0, 0, 1);
      r->SetVisibility(1, 0, 0);
      r->SetShadowEnabled(false, true);
      if (mode != VIEW_HIDDEN) {
        const bool cockpitView = mode == VIEW_COCKPIT;
        Show(cockpit, true);
        Show(dirtScreen, cockpitView);
        Show(steeringWheel, cockpitView);
        if (Attached(frontWing)) Show(frontWing.instance, true);
        if (Attached(debris[5]) && debris[5].visibleAtLoad) Show(debris[5].instance, true);
        // Each kind of inside view has its own setting, and bit 0 of it decides whether the car's
        // rear wing and rear tyres, wheels 2 and 3, are there to be seen behind.
        const int self = cockpitView ? playerFile.selfInCockpitRearview.value : playerFile.selfInTVRearview.value;
        if (self & 1) {
          if (Attached(rearWing)) Show(rearWing.instance, true);
          SetTyresVisible(2, 2, true);
        }
        if (cockpitView && frontWheelsInCockpit) {
          SetTyresVisible(0, 2, true);
          for (int i = 0; i < 2; ++i)
            if (Attached(wheels[i].spindle)) Show(wheels[i].spindle.instance, true);
          Show(suspensionInstance, true);
        }
        if (cockpitView && driverShown) Show(arms, true);
      }
    }
  }
  // The driver's bodies after the pieces, whose shows and hides take the car's children along.
  if (steeringAnimation) steeringAnimation->SetViewMode(mode);
  // The sounds and displays that follow belong to the slot, so a car without one is finished here.
  if (!slot) return;
  // The local player's cockpit displays show from the cockpit views only; hiding the car leaves
  // them as they are.
  if (slot->GetControl() == CONTROL_PLAYER && mode != VIEW_HIDDEN)
    onScreen.cockpit.SetDisplaysVisible(mode != VIEW_EXTERIOR);
  VehicleSound &sound = slot->vehicle.sound;
  if (mode == VIEW_EXTERIOR) {
    // 5.
    const int camMode = camMan.GetCameraMode();
    // The outside model is also drawn for these camera modes, yet the sound must be that of the
    // inside. This applies only to the car being viewed; every other car drawn from outside gets
    // the outside sound.
    const bool inside = dynMan.viewSlot == slot && (camMode == 2 || camMode == 4 || camMode == 7 || camMode == 8);
    if (inside) {
      if (soundsFollow) sound.SetInsideView(true);
      LocalCamSet *set = camMan.carSet;
      // The outside branch above has just shown the whole car, so the rear wing and rear tyres
      // have to be taken away after it. This is the same setting bit that governs them in the TV
      // view.
      if (set && camMan.currentSet == set && set->subView == 2 && !(playerFile.selfInTVRearview.value & 1)) {
        if (Attached(rearWing)) Show(rearWing.instance, false);
        for (int i = 2; i < 4; ++i) Show(wheels[i].tyre.instance, false);
      }
    } else if (soundsFollow) {
      sound.SetInsideView(false);
    }
  } else if (soundsFollow) {
    // 6.
    sound.SetInsideView(true);
  }
}

// ---- Lamps ----

void VehGraphics::UpdateHeadlightProjectors() {
  // The pair lights when both lamp pieces, debris 0 and 1, are on the car. With just one left the
  // single projector stands in for it, and with none both projectors are off. Lamps that are
  // switched off count as missing.
  const bool on = headlightShown != 0;
  const bool left = Attached(debris[0]) && on, right = Attached(debris[1]) && on;
  if (headlightPair) {
    if (left && right) headlightPair->SetOn();
    else headlightPair->SetOff();
  }
  if (headlightSingle) {
    if (left == right) {
      headlightSingle->SetOff();
    } else {
      float p[3];
      memcpy(p, headlightSingle->position, sizeof p);
      // Positive x is the left lamp's side. The absolute value makes the result independent of
      // where the projector was last put: from x = -0.6, a remaining left lamp moves it to 0.6.
      p[0] = left ? std::fabs(p[0]) : -std::fabs(p[0]);
      headlightSingle->SetPosition(p);
      headlightSingle->SetOn();
    }
  }
}

// Copies the requested states from the view and compares each with the state last shown, acting
// only on a difference. Lamp sets 2 and 3 serve rain, head and brake lights alike, so each Switch
// call names the kind it changes.
void VehGraphics::UpdateLights() {
  // The vehicle simulation, the safety car and the remote records set these.
  brakeLightRequest = view.brakeLight;
  set4LightRequest = view.reverseLight;
  headlightRequest = view.headlight;
  warningLightOn = view.warningLight;
  const float clock = LampClock();
  // 8. Rain lamps: flashing, or on in the wet above this car's own threshold.
  bool rain;
  if (flashHeadlights) {
    // Lit for the first 0.335 of every flashPeriod; a period of 0.67 would give equal times on and
    // off.
    rain = std::fmod(float(frameClocks.gameClock), flashPeriod) < 0.335f;
  } else {
    const WeatherConditions &c = weather.conditions;
    // The mean wetness on and off the racing path must exceed the threshold: 0.3 and 0.5 give 0.4,
    // which lights the lamps at a threshold of 0.35 but not at 0.4.
    rain = 0.5f * (c.onPathWetness + c.offPathWetness) > wetThreshold;
  }
  if (rain != (rainLightOn != 0)) {
    rainLightOn = rain ? 1 : 0;
    lightSets[2].Switch(rain, LIGHT_RAIN);
    lightSets[3].Switch(rain, LIGHT_RAIN);
  }
  // 9.
  if (headlightRequest != headlightShown) {
    // Stored before the projectors are updated, because UpdateHeadlightProjectors reads
    // headlightShown and not the request.
    headlightShown = headlightRequest;
    UpdateHeadlightProjectors();
    for (int set : {0, 1, 3, 2}) lightSets[set].Switch(headlightShown != 0, LIGHT_HEAD);
  }
  if (brakeLightRequest != brakeLightShown) {
    brakeLightShown = brakeLightRequest;
    lightSets[3].Switch(brakeLightShown != 0, LIGHT_BRAKE);
    lightSets[2].Switch(brakeLightShown != 0, LIGHT_BRAKE);
  }
  if (set4LightRequest != set4LightShown) {
    set4LightShown = set4LightRequest;
    lightSets[4].Switch(set4LightShown != 0, LIGHT_HEAD);
  }
  // 10. The warning lamp cycles through its lit frames.
  if (warningLightInstance) {
    // Frame 0 is the unlit lamp. With more than two frames the lit ones, from 1 up, are cycled:
    // with four frames, a clock times speed of 7 gives 7 % 3 + 1 = 2. With two or fewer a lit lamp
    // stays at frame 1.
    int frame = warningLightOn ? 1 : 0;
    if (warningLightOn && warningLightFrames > 2)
      frame = FloatToInt(clock * playerFile.warningLightAnimSpeed.value) % (warningLightFrames - 1) + 1;
    if (frame != warningLightFrame) {
      warningLightFrame = frame;
      warningLightInstance->SetTextureFrame(frame, nullptr, 0);
    }
  }
  // 11. Backfire.
  if (backfire) {
    // The time since TriggerBackfire picks the frame, rounded to the nearest: at speed 20 and t =
    // 0.08 it is frame 2. Before the start, as when a replay is wound back, and after the duration
    // it is frame 0.
    const float t = clock - backfireStart;
    const int frame = (t > 0.0f && t < backfireDuration) ? FloatToInt(playerFile.backfireAnimSpeed.value * t + 0.5f) : 0;
    if (frame != backfireFrame) {
      backfireFrame = frame;
      backfire->SetTextureFrame(0, nullptr, 0);
      backfire->SetTextureFrame(frame, nullptr, 0);
    }
  }
}

// Only notes the start; UpdateLights plays the frames from it. Both must use LampClock, or the
// elapsed time would mix two clocks. Triggering again during a backfire starts it over.
void VehGraphics::TriggerBackfire() { backfireStart = LampClock(); }

// The time-trial ghost fades as it nears the player's car.
void VehGraphics::UpdateGhostFade() {
  // Full opacity holds when there is no player slot, or in the menus when no replay is being
  // viewed.
  float factor = 1.0f;
  Slot *player = dynMan.playerSlot;
  if (!(options.inMenus && !CamViewingReplay()) && player) {
    const Vector3 &a = view.rootPosition, &b = player->vehicle.view.rootPosition;
    const float d = Vector3{a.x - b.x, a.y - b.y, a.z - b.z}.Length();
    const float near = playerFile.ghostMinAlphaDistance.value, far = playerFile.ghostMaxAlphaDistance.value;
    const float lo = playerFile.ghostMinAlphaValue.value, hi = playerFile.ghostMaxAlphaValue.value;
    // Linear between the two distances: with near 10, far 50, lo 0 and hi 1, a distance of 20
    // gives 0.25 and an alpha of 63. The two outer cases come first, so equal distances never
    // reach the division.
    if (d <= near) factor = lo;
    else if (d >= far) factor = hi;
    else factor = lo + (hi - lo) * (d - near) / (far - near);
  }
  if (ghostMaterial) ghostMaterial->SetAlpha(COLOUR_DIFFUSE, int(factor * 255.0f));
}

// ---- Driver's head and windscreen ----

void VehGraphics::SetHeadTilt(float angle) {
  // The angle is kept and passed to the steering animation even when the car has no helmet piece.
  headTilt = angle;
  if (steeringAnimation) steeringAnimation->SetHeadRoll(angle);
  if (!helmet) return;
  float x, y, z;
  helmet->local.GetPosition(&x, &y, &z);
  // x is taken from the rest position, not from the current one, so repeated calls do not make the
  // helmet drift. An angle of 0.5 puts it 0.1 to the side; y and z are kept.
  helmet->SetPositionOrientation(helmetRestX - 0.2f * angle, y, z, 0.0f, 0.0f, angle);
}

namespace {

// The dirt's stage: the first of the material's current level, when it animates.
TextureStage *DirtStage(Material *m) {
  // Null stands for no material, no stage or a single frame alike, so callers need only one test
  // before touching the animation.
  if (!m) return nullptr;
  TextureStage *s = m->GetStage(m->GetFirstStage(0));
  return s && s->frameCount > 1 ? s : nullptr;
}

// The material's animation on the instance's meshes starts again from its first frame.
void RestartAnimation(Instance *instance, Material *m, TextureStage *stage) {
  // The time lives in the stage and the current frame in each mesh section, so both have to be
  // reset. Sections marked as stopped must also lose that mark to run again.
  stage->clock = 0.0f;
  for (PtrListNode *n = instance->meshes.head; n; n = n->next) {
    Mesh *mesh = static_cast<Mesh *>(n->item);
    for (int i = 0; i < mesh->sectionCount; ++i)
      if (mesh->sections[i].material == m) {
        mesh->sections[i].frame = 0;
        mesh->sections[i].flags &= ~uint32_t(SECTION_ANIMATION_STOPPED);
      }
  }
}

}  // namespace

void VehGraphics::RestartScreenDirt() {
  TextureStage *stage = DirtStage(screenDirt);
  if (!stage || !dirtScreen) return;
  // Spreads the frames so that a full run lasts 300 whatever their number: 30 frames get 10 each.
  stage->frameTime = 300.0f / float(stage->frameCount);
  RestartAnimation(dirtScreen, screenDirt, stage);
}

void VehGraphics::SetPaused(bool paused) {
  TextureStage *stage = DirtStage(screenDirt);
  if (!stage) return;
  stage->frameTime = 300.0f / float(stage->frameCount);
  // The low four bits hold the animation type and the others are kept. Neither the clock nor the
  // frames are reset, so the dirt carries on from where it was.
  stage->animType = (stage->animType & ~0xFu) | uint32_t(paused ? ANIM_MANUAL : ANIM_ONESHOT);
}

// ---- Rear-view mirror ----

void VehGraphics::UpdateRearviewGeometry(const float offset[3]) {
  // Stored before the early returns below, so GetRearviewCamera has the current head offset even
  // when no new plane can be worked out and the old normal and edges remain.
  for (int k = 0; k < 3; ++k) headOffset[k] = offset[k];
  float eye[3], d[3];
  for (int k = 0; k < 3; ++k) {
    eye[k] = eyePoint[k] + offset[k];
    d[k] = eye[k] - mirrorPosition[k];
  }
  const float length = std::sqrt(VehgraphicsdrawDot(d, d));
  if (length == 0.0f) return;
  const float n[3] = {d[0] / length, d[1] / length, d[2] / length};
  // The plane point's z is found by dividing by n[2], so a plane parallel to the z axis has no
  // answer here.
  if (n[2] == 0.0f) return;
  memcpy(mirrorNormal, n, sizeof mirrorNormal);
  // The plane bisects eye and mirror; the plane point keeps the mirror's x and y.
  float mid[3];
  for (int k = 0; k < 3; ++k) mid[k] = 0.5f * (eye[k] + mirrorPosition[k]);
  float *p = mirrorPlanePoint;
  p[0] = mirrorPosition[0];
  p[1] = mirrorPosition[1];
  // Solves the plane equation for z at the mirror's x and y. With n = (0.6, 0, 0.8) and the point
  // 0.3 further along x than the middle, z lies 0.18 / 0.8 = 0.225 below the middle's.
  p[2] = mid[2] - (n[0] * (p[0] - mid[0]) + n[1] * (p[1] - mid[1])) / n[2];
  // The plane's horizontal axis (world up x normal) and vertical axis (normal x horizontal).
  float h[3] = {n[2], 0.0f, -n[0]};
  float hl = std::sqrt(VehgraphicsdrawDot(h, h));
  if (hl == 0.0f) h[0] = 1.0f, h[2] = 0.0f, hl = 1.0f;
  for (float &c : h) c /= hl;
  const float v[3] = {n[1] * h[2] - n[2] * h[1], n[2] * h[0] - n[0] * h[2], n[0] * h[1] - n[1] * h[0]};
  const float width = playerFile.rearviewWidth.value * kDegreesToRadians;
  const float height = playerFile.rearviewHeight.value * kDegreesToRadians;
  // The step grows with the eye's distance and the smaller view angle, so the search stays equally
  // fine for near and far mirrors. Angles of 0.5 and 0.25 at a distance of 0.8 give about 0.0064.
  const float step = (width < height ? width : height) * length * 0.031831f;
  float centre[3], reflectedCentre[3];
  for (int k = 0; k < 3; ++k) centre[k] = p[k] - eye[k];
  Reflect(centre, n, reflectedCentre);
  const float *axes[2] = {h, v};
  const float limits[2] = {0.5f * width, 0.5f * height};
  for (int a = 0; a < 2; ++a) {
    // The reflected ray turns away from the central one as the point moves out; where it has
    // turned by half the view's angle is the mirror's edge.
    float offsetFound = 0.1f, previous = 0.0f;
    // A step of zero, from a zero width or height setting, skips the search and leaves the edge at
    // 0.1.
    for (int i = 1; step > 0.0f && i <= 10000; ++i) {
      float ray[3], reflected[3];
      for (int k = 0; k < 3; ++k) ray[k] = p[k] + axes[a][k] * step * float(i) - eye[k];
      Reflect(ray, n, reflected);
      const float angle = AngleBetween(reflected, reflectedCentre);
      if (angle <= previous) break;  // stopped growing: 0.1 m either way
      if (angle >= limits[a]) {
        // Interpolates between the last two points. If the limit is 0.25 and the angle went from
        // 0.24 to 0.28 at i = 5, the edge is at 4.25 steps. The test for growth above guarantees a
        // divisor greater than zero.
        offsetFound = step * (float(i - 1) + (limits[a] - previous) / (angle - previous));
        break;
      }
      previous = angle;
    }
    for (int k = 0; k < 3; ++k) {
      // The search runs in one direction only and its distance is used for both sides. Entries 0
      // and 1 are the horizontal edges, 2 and 3 the vertical ones; GetRearviewCamera pairs them in
      // this order.
      mirrorEdges[2 * a][k] = p[k] - axes[a][k] * offsetFound;
      mirrorEdges[2 * a + 1][k] = p[k] + axes[a][k] * offsetFound;
    }
  }
}

// First fills in a fixed camera at the mirror with the car's own angles and the width and height
// from the settings. Only the player's car in the cockpit view, with a moving mirror set, goes on
// to replace these with values that follow the head.
void VehGraphics::GetRearviewCamera(Vector3 &outPosition, Vector3 &outAngles, float &width, float &height) const {
  const Vector3 mirror{mirrorPosition[0], mirrorPosition[1], mirrorPosition[2]};
  view.orientation.TransformPoint(view.rootPosition, mirror, outPosition);
  outAngles = view.angles;
  width = playerFile.rearviewWidth.value * kDegreesToRadians;
  height = playerFile.rearviewHeight.value * kDegreesToRadians;
  const int moving = playerFile.movingRearview.value;
  // An all-zero normal means there is no mirror plane to work with, so the fixed camera stands.
  const bool normal = mirrorNormal[0] != 0.0f || mirrorNormal[1] != 0.0f || mirrorNormal[2] != 0.0f;
  if (!slot || slot->GetControl() != CONTROL_PLAYER || viewMode != VIEW_COCKPIT || !normal || !moving) return;
  float eye[3];
  for (int k = 0; k < 3; ++k) eye[k] = eyePoint[k] + headOffset[k];
  if (moving & 1) {
    float rel[3];
    for (int k = 0; k < 3; ++k) rel[k] = eye[k] - mirrorPlanePoint[k];
    // The signed distance from the plane, which needs the unit normal. Taking it away twice puts
    // the eye as far behind the plane as it was in front: 0.4 before it becomes 0.4 behind.
    const float dist = VehgraphicsdrawDot(rel, mirrorNormal);
    for (int k = 0; k < 3; ++k) eye[k] -= 2.0f * dist * mirrorNormal[k];
    view.orientation.TransformPoint(view.rootPosition, Vector3{eye[0], eye[1], eye[2]}, outPosition);
  }
  // Turned from the camera toward the middle of the mirror.
  float look[3];
  for (int k = 0; k < 3; ++k) look[k] = mirrorPlanePoint[k] - eye[k];
  Matrix3 turn, m;
  // Yaw comes from x against z and pitch from the height against the horizontal length. A look of
  // (0, 0, 1) gives zero for both. The turn is in the car's frame, so it is combined with the
  // car's orientation afterwards.
  turn.SetFromYawPitch(std::atan2(look[0], look[2]), std::atan2(look[1], std::sqrt(look[0] * look[0] + look[2] * look[2])));
  Matrix3::Multiply(view.orientation, turn, m);
  MatrixToEuler(m, outAngles);
  if (moving & 2) {
    float rays[4][3];
    for (int e = 0; e < 4; ++e)
      for (int k = 0; k < 3; ++k) rays[e][k] = mirrorEdges[e][k] - eye[k];
    width = 0.5f * AngleBetween(rays[0], rays[1]);
    height = 0.5f * AngleBetween(rays[2], rays[3]);
  }
}

// ---- Skin ----

void VehGraphics::ApplySkin() {
  const int slotIndex = slot ? slot->slotIndex : 0;
  const VehicleEntry *entry = slot ? vehicleDatabase.GetEntry(slot->vehicleIndex) : nullptr;
  if (entry) {
    const char *name = nullptr;
    // The player's livery setting is only a first choice: a skinName that is already set replaces
    // it below. With neither, name stays null.
    if (slot->GetControl() == CONTROL_PLAYER && !playerFile.playerLivery.value.IsEmpty())
      name = playerFile.playerLivery.value.Get();
    if (!skinName.IsEmpty()) name = skinName.Get();
    char suffix[8];
    SafeFormat(suffix, sizeof suffix, "_%03d", slotIndex);
    // Holds a copy of the requested name, which ApplyVehicleSkin receives by pointer and may
    // change. The result goes into skinName, so a later call asks for the same skin again.
    DynString used(name ? name : "");
    ApplyVehicleSkin(*entry, name, &used, suffix, nullptr);
    skinName = used;
  }
  // Set even when there is no vehicle entry, so a car without one also counts as done.
  skinApplied = 1;
}

}  // namespace ktrn

// The graphics object of one car: its instance tree in the track scene (the root "SLOT%03d",
// tyres, spindles, wings and the pieces that can come off). Loading it measures the meshes into
// the car's shape record (tyre radii, the body box and its lowest point), which the car models
// read. Every car's vehicle holds one, drawing what the vehicle's view record says the car shows.
//
// What a car shows per view mode, its lamps, skin, tread and disc textures, steering wheel,
// suspension bending near the camera, warning lamp, backfire, ghost fade and the mirror's
// geometry are in vehgraphicsdraw.cpp and vehicleskin.cpp; the animated driver and the damage
// graphics are called at their places.
#pragma once
#include <cstdint>

#include "engine/str.h"
#include "engine/scene/instancegeometry.h"
#include "engine/vecmath.h"
#include "presentation/specialfx.h"
#include "presentation/vehiclelights.h"
#include "vehicle/carscene.h"
#include "vehicle/dynman.h"
#include "vehicle/vehicleeffectlevels.h"
#include "vehicle/vehicleshape.h"
#include "vehicle/vehicleview.h"

struct Instance;
struct Mesh;
struct Material;
struct Scene;
struct AnimTrack;
struct Projector;

namespace ktrn {

class SteeringAnimation;

class Slot;
class Vehicle;
struct VehicleEntry;
struct VehicleImpact;
struct DamageDescription;
struct HTreeLeaf;

// One named, movable piece of the car's scene.
struct GraphicsPart {
  Instance *instance;      // null when the scene has no such piece
  float position[3];       // relative to the car's root instance, as loaded
  float angles[3];         // orientation angles as loaded
  Matrix3 matrix;          // built from angles
  uint8_t attached;        // 1 while the piece hangs on the car
  uint8_t visibleAtLoad;   // the instance's own active flag after loading
  uint8_t relativeCoords;  // damage points are taken relative to the loaded position
};

enum ViewMode { VIEW_EXTERIOR = 0, VIEW_COCKPIT, VIEW_COCKPIT_SHELL, VIEW_HIDDEN, VIEW_INVALID = -1 };

enum {
  GRAPHICS_WHEELS = 4,
  GRAPHICS_PART_FLAGS = 14,
  GRAPHICS_DEBRIS = 8,
  GRAPHICS_LIGHT_SETS = 5,
  GRAPHICS_AUX_TYRES = 8,
  GRAPHICS_EFFECT_POINTS = 25,
  GRAPHICS_DEFORMABLE_PARTS = 11,
  VISUAL_STATE_BYTES = 22,
  VISUAL_STATE_SENT_BYTES = 18,
};

// The suspension-mesh vertices that follow one wheel (filled once suspension bending exists).
struct SuspensionVertex {
  float rest[3];
  float local[3];
  float weight;
  float *vertex;
};

// One wheel, in the order left front, right front, left rear, right rear. The record also
// carries the wheel's surface-emission state, which the vehicle simulation writes.
struct WheelGraphics {
  float emitA, emitB;   // emission fractions 0..1
  float emitAmounts[3];
  float lastEmitPoint[3];
  float lastEmitTime;
  int emitCount;
  GraphicsPart tyre;
  GraphicsPart spindle;
  float steerAngle;     // radians
  float camber;         // radians, as the car model gave it
  float tyreLoadPosition[3];
  Mesh *discGlowMesh[2];
  float discGlow;
  uint32_t discGlowColour;  // the vertex colour last written to the glow meshes
  int blurLevel;        // the tread-blur frame: 0 below 16 rad/s, 1 from 16, 2 from 64; -1 forces
  int suspensionCount;
  float suspensionPivot[3];
  SuspensionVertex *suspension;  // owned
  // --- What the wheel's emitters remember between frames (the levels are the vehicle's) ---
  WheelEmitterState emitter;  // the dust and tyre smoke let go last
  SkidMarkState trail;        // the tyre's skid marks on the road
  // --- end of the emitter memories ---
};

// A spare or display tyre that moves with a wheel.
struct AuxTyre {
  int wheel;
  float offset[3];  // from that wheel's tyre position
  Instance *instance;
  int shownLevel;   // blur level x 8 + tread frame last set; -1 none
};

// --- Body deformation: impacts dent the body and its pieces; the events are kept in time order
// so that any time can be shown again (replays seek and rewind). ---
enum { DAMAGE_EVENT_IMPACT = 0, DAMAGE_EVENT_EASE = 1, DAMAGE_EVENT_RESTORE = 2, DAMAGE_EVENTS = 20 };

struct DamageEvent {
  int32_t kind;
  float time;
  float point[3];   // an impact's point, in the piece's own frame
  float vector[3];  // and push
  float length;     // |vector|
};

enum { DEFORM_FACES = 7 };

// A triangle next to a vertex: the addresses of its three corners' positions, whose normal is
// taken again whenever the vertex has moved.
struct DeformableFace {
  const uint8_t *corner[3];
};

struct DeformableVertex {
  uint8_t *vertex;  // the mesh vertex: position, normal, then colour
  float rest[3];
  float limit2;     // squared largest movement
  float restNormal[3];
  uint32_t restColour;
  int faceCount;
  DeformableFace faces[DEFORM_FACES];
};

// One mesh of a piece: its vertex records are vertices[first .. first + count), sorted by
// rest z so that a triangle's neighbours are found by bisection.
struct DeformableMesh {
  Mesh *mesh;
  int first;
  int count;
};

// A region that moved vertices may not enter, with the vertices near enough to reach it.
struct ForceField {
  float centre[3];  // in the piece's own frame
  float radius2;
  int vertexCount;
  int *vertices;  // owned: indices into the part's vertices
};

// One piece that dents: the body, a wing or a debris piece.
struct DeformablePart {
  float time;
  GraphicsPart *part;
  int meshCount;
  DeformableMesh *meshes;  // owned
  int vertexCount;
  DeformableVertex *vertices;  // owned
  int forceFieldCount;
  ForceField *forceFields;  // owned
  int eventCount;
  DamageEvent events[DAMAGE_EVENTS];

  void AddImpact(float time, const float point[3], const float vector[3]);
  void AddEvent(const DamageEvent &e);
  // Shows the piece as the events up to t make it, applying from start (-1: the first event
  // later than the time shown now).
  void Evaluate(float t, int start);
  void MarkChanged();
  // Moved vertices take the damage colour and the mean normal of their faces; those at rest
  // their own colour and normal again.
  void Shade();
  // Whether an impact at a point of the body's frame reaches this piece: always without force
  // fields, else when the point lies inside one of them.
  bool TouchesForceField(const float point[3]) const;
  // Vertices at rest (none moved) and the largest offset from rest.
  int CountMoved(float *largest) const;
};

// A car's damage as a saved session keeps it: which pieces are off, every dentable piece's
// events and the headlight request.
enum { DAMAGE_SNAPSHOT_BYTES = 14 * 4 + GRAPHICS_DEFORMABLE_PARTS * (4 + DAMAGE_EVENTS * 36) + 1 };
struct DamageSnapshot {
  int32_t pieceStates[GRAPHICS_PART_FLAGS];
  struct Part {
    int32_t eventCount;
    DamageEvent events[DAMAGE_EVENTS];
  } parts[GRAPHICS_DEFORMABLE_PARTS];
  uint8_t headlightRequest;

  // The stored form: little-endian, DAMAGE_SNAPSHOT_BYTES long.
  void Write(uint8_t *out) const;
  // Reads the stored form as it is (false for a wrong size); RestoreDamage judges the records.
  bool Read(const uint8_t *in, int size);
};
// --- end of the body deformation ---

struct EffectPoint {
  uint8_t count;
  uint8_t spread;
  float point[3];
  float velocity[3];
};

class VehGraphics {
public:
  Slot *slot;  // owner: index, vehicle, control type and visibility are read from it
  Scene *scene;  // the scene the car was loaded into (null before Init and on a server)
  int hasMotecDisplay;
  GraphicsPart root;
  DynString skinName;
  uint8_t skinApplied;
  WheelGraphics wheels[GRAPHICS_WHEELS];
  GraphicsPart frontWing, rearWing;
  GraphicsPart debris[GRAPHICS_DEBRIS];
  GraphicsPart *namedPiece;
  Instance *intactVariant, *damagedVariant;
  Instance *cockpit, *logo, *suspensionInstance, *helmet, *arms, *driverBody, *steeringWheel,
      *steeringWheelExternal, *warningLightInstance, *backfire, *dirtScreen;
  Material *screenDirt;
  Projector *headlightPair, *headlightSingle;
  VehicleLights lightSets[GRAPHICS_LIGHT_SETS];
  int driverTrackCount;
  Mesh *driverTrackMeshes[2];
  AnimTrack *steerTracks[2];  // "CATSTEER" of each
  Mesh *suspensionMesh;       // the mesh suspension bending moves
  float eyePoint[3], cameraTarget[3], mirrorPosition[3], steeringWheelAxis[3], flowCenter[3];
  float seatOffset[3];
  float headOffset[3];    // the cockpit view's head displacement
  float headRotation[3];  // and its turn
  float mirrorPlanePoint[3], mirrorNormal[3], mirrorEdges[4][3];  // edges: -h, +h, -v, +v
  float steering;          // -1..1 as shown
  float throttleShown, brakeShown;
  int gear;
  float headTilt;
  float helmetRestX;
  float cockpitValueA, cockpitValueB;  // the two driver values of the cockpit animation
  uint8_t packedVisualState[VISUAL_STATE_BYTES];    // the effect state that graphics-state records carry
  uint8_t sentVisualState[VISUAL_STATE_SENT_BYTES];  // the state last sent
  int viewMode;  // ViewMode
  uint8_t frontWheelsInCockpit;
  uint8_t tyresShown, driverShown;
  uint8_t rainLightOn, brakeLightRequest, brakeLightShown, set4LightRequest, set4LightShown;
  uint8_t headlightRequest, headlightShown, warningLightOn;
  int warningLightFrame, warningLightFrames;
  uint8_t flashHeadlights;
  float flashPeriod;
  int backfireFrame;
  float backfireStart, backfireDuration;
  float wetThreshold;
  float lodScale;
  Material *treadMaterials[3];
  int treadFrame;
  uint8_t effectPointsInUse;
  EffectPoint effectPoints[GRAPHICS_EFFECT_POINTS];
  int deformableCount;
  DeformablePart *deformable;  // owned, GRAPHICS_DEFORMABLE_PARTS records once built
  int auxTyreCount;
  AuxTyre *auxTyres;  // owned, room for GRAPHICS_AUX_TYRES
  uint32_t bodyTint;
  uint8_t deformationFrozen;
  SteeringAnimation *steeringAnimation = nullptr;  // the driver's body; owned

  // What the car shows (its pose, wheels, parts and lamps): the car's own record, which the frame
  // update and the state records write.
  VehicleView &view;
  // The car's shape record: Init and SetFixedWheels measure into it; the body offset the car
  // model sets places the drawing on the body.
  VehicleShape &shape;
  // The effect levels the simulation works out for this car: a reload of the drawing starts
  // them again.
  VehicleEffectLevels &levels;
  FloatHistory steeringHistory;  // a computer-driven car's steering, shown as a running mean
  // --- What the engine's emitters remember between frames ---
  EngineEmitterState engineEmitter = {};
  ExhaustState exhaust = {};  // the pipes from the car's entry; amount = the low-speed exhaust
  // --- end of the engine's emitter memories ---

  VehGraphics(VehicleView &shown, VehicleShape &measured, VehicleEffectLevels &worked);
  ~VehGraphics();
  VehGraphics(const VehGraphics &) = delete;
  VehGraphics &operator=(const VehGraphics &) = delete;

  // Loads the expanded graphics description into the scene and finds the car's pieces.
  void Init(const char *specPath, int applySkin, int animArg, bool ghost);
  // Takes the pieces out of the scene and every field back to its constructed value.
  void Clear();
  void Free() { Clear(); }
  void Reset(bool fromRecord);
  // A reset record of this car applied at its time: a restore event in place of dropping the
  // dents, then the rest of a reset.
  void ApplyResetRecord(float time);
  // Places the root, the tyres, the spindles and the aux tyres for the frame.
  void Update();

  // Pose inputs.
  void UpdateTransform(const Vector3 &bodyPos, const Vector3 &eulerAngles, const Matrix3 &matrix);
  void ApplyRootPose();
  // The server program's wheels, in place of Init's: every car the same fixed wheel records
  // (the arguments, Init's, are not used).
  void SetFixedWheels(const char *specPath, int applySkin, int animArg, bool ghost);
  void SetSteering(float s);
  void SetThrottle(float t) { throttleShown = t; }
  void SetBrake(float b) { brakeShown = b; }
  void SetGear(int g);
  void SetCockpitValueA(float v) { cockpitValueA = v; }
  void SetCockpitValueB(float v) { cockpitValueB = v; }
  // Simplified-model cars: hub height (car space), spin and steer angle of a wheel.
  void SetWheelState(int wheel, float hubHeight, float spinAngle, float steerAngle);
  // The high-detail car: hub position (car space) and the tyre's and spindle's orientations.
  void SetWheelFromModel(int wheel, const Vector3 &hubPosition, const Matrix3 &tyreMatrix, const Matrix3 &spindleMatrix);
  // A wheel as the car model builds it: centre (car space), spin, steer and camber.
  void InitWheelRecord(int wheel, const float position[3], float spinAngle, float steerAngle, float camber);
  void SetTreadBlur(int wheel, float spinRate);  // the blur level for a wheel spin rate
  void SetTyreCompound(int compound);            // the tread frame follows the compound kind
  void SetLodScale(float scale);
  // Shows and hides the car's pieces for mode 0 exterior, 1 cockpit, 2 cockpit shell or
  // 3 hidden (3 whenever the slot's visibility bit is clear) and switches the car's sounds.
  // Asking for the current mode changes nothing unless forced.
  void SetViewMode(int mode, bool force = false);
  // The car's four tyres hidden while a pit crew carries its own wheels; a change re-applies
  // the view mode, which shows or hides them.
  void SetTyresHidden(bool hidden);
  // The player's head offset of the physics step: the mirror's plane and edges follow it.
  void UpdateRearviewGeometry(const float offset[3]);
  void ApplyHeadOffset(const float offset[3]) { UpdateRearviewGeometry(offset); }
  // The rear-view camera: the mirror in the world with the root's angles and the rear view's
  // width and height in radians; for the local player's cockpit with "Moving Rearview" set the
  // eye reflected in the mirror (bit 0) and the half-angles between the mirror's edges (bit 1).
  void GetRearviewCamera(Vector3 &outPosition, Vector3 &outAngles, float &width, float &height) const;
  // Which headlight projector shines: the pair with both lamps on the car, the single one on
  // the side that is left.
  void UpdateHeadlightProjectors();
  // The helmet leans with the head: its loaded x minus 0.2 x angle, turned by angle about z.
  void SetHeadTilt(float angle);
  // The windscreen dirt starts building up again from clean; pausing holds it.
  void RestartScreenDirt();
  void SetPaused(bool paused);
  // The skin of the slot's car: the player's livery (or the slot's own skin name) onto the
  // car's numbered materials.
  void ApplySkin();
  // The cameras' reference poses: the camera target point carried into the world by the root's
  // pose, with the root's angles; and the cockpit eye (eye point, seat offset, the head offset
  // given and the profile's seat adjustment) with the root turned by the head rotation.
  void GetCameraTarget(Vector3 &worldPoint, Vector3 &outAngles) const;
  void GetCockpitEyePose(const Vector3 &head, Vector3 &outPosition, Vector3 &outAngles) const;
  void SelectNamedPiece(const char *name);
  void SelectVariants(const char *intactName, const char *damagedName);
  // Fills the packed visual state from the wheels, brake glow, exhaust and effect points.
  const uint8_t *PackVisualState();
  // The record's length for a packed state: 6 when it carries no exhaust and effect points.
  static int VisualStateLength(const uint8_t *block);

  // --- Pieces that come off: 0-3 the tyres, 4 the front wing, 5 the rear wing, 6-13 debris. ---
  int32_t pieceStates[GRAPHICS_PART_FLAGS];  // 1: detached, as last captured or applied
  GraphicsPart *PieceAt(int index);
  bool IsPieceDetached(int index) const;
  void SetPieceDetached(int index, bool detached);
  // A piece goes back on the car: under the root at its loaded pose, its loose copy taken from
  // the collision registry (nothing for a piece without an instance or already on). The server
  // program only marks it as on the car.
  void AttachPart(GraphicsPart &part);
  void DetachPart(GraphicsPart &part);
  void AttachWheel(int wheel);
  void DetachWheel(int wheel);
  void AttachDebris(int piece);
  void DetachDebris(int piece);
  void AttachAllParts();
  void CapturePieceStates();
  void ApplyPieceStates();
  void ApplyPieceStates(uint32_t attachedFlags);  // one bit per piece, set while it is on
  bool HasDetachedParts() const;
  // The damage a saved session keeps, and putting it back on a freshly built car.
  void CaptureDamage(DamageSnapshot &out) const;
  void RestoreDamage(const DamageSnapshot &in);
  // The graphics reset of a car driven here, for the replay and the other nodes: class 2 type 8
  // with the game clock.
  void SendResetRecord();

  // Effects and deformation of the drawing side.
  void TriggerBackfire();
  void ResetAnimatedLayer() { RestartScreenDirt(); }
  void SetVisualState(const uint8_t *block);
  // An impact at a point (car coordinates) dents every piece near it, unless the car is a
  // ghost.
  void AddImpact(float time, const Vector3 &point, const Vector3 &impact);
  void AddEase(float time);     // dents deeper than 7.5 cm ease back to that
  void AddRestore(float time);  // every piece is as built again
  void EvaluateDeformation(float time);
  void ResetDeformation();
  // Builds the dentable pieces with the limits of the car's damage file (none: a metre, no
  // spheres), or with the limits given.
  void BuildDeformableParts();
  void BuildDeformableParts(const DamageDescription &limits);
  void FreeDeformableParts();
  // An applied impact record (point in car coordinates): where it meets the body, the contact
  // effect bursts into glass and smoke there. False when the car has no body to hit.
  bool ApplyImpactIfHit(const Vector3 &point, const Vector3 &impact, const Vector3 &normal, float time, int kind);
  // --- Sparks: the car's pending body impacts become the effect points (count, spread, point in
  // car coordinates and the velocity of that point), emitted once into the SPARK system. ---
  void TakeImpactEvents(VehicleImpact *events, int count, const Vehicle &car);
  void EmitEffectPoints(const Matrix3 &orientation, const Vector3 &position, const HTreeLeaf *hint);
  // --- end of the sparks ---

private:
  void ResetFields();
  void ResetShown();  // what a reset puts back besides the dents
  void InitDrawing(const VehicleEntry *entry, bool ghost);
  void BuildSuspensionBending();
  void BendSuspension();
  bool SuspensionBendingDue() const;
  void UpdateLights();
  void UpdateGhostFade();
  void SetTyresVisible(int first, int count, bool show);
  void SetPieceBit(int index, bool on);
  int PieceIndexOf(const GraphicsPart &part) const;
  void FillPart(GraphicsPart &part, Instance *instance, bool relative);
  void RecentreWheel(Instance *tyre, Instance *spindle);
};

// The server program's wheel records (lateral, vertical, longitudinal metres), whatever the car.
extern const float kServerWheelRecords[GRAPHICS_WHEELS][3];

// Settings and inputs of an expansion besides the vehicle entry.
struct GraphicsFileOptions {
  int control;            // the car's control type (1 and 2: opponents)
  int detail;             // -1: the profile's setting for the control type, else 0..3
  const char *extraFile;  // null, or a file copied in first that sets the state
};

// Expands the car's ".CAS" description for a slot into outPath. False when nothing was written.
bool PreprocessGraphicsSpec(const char *outPath, const VehicleEntry *entry, int slotIndex,
                            const GraphicsFileOptions &options);
// The same for the vehicle table's entry and the slot's control type.
bool PreprocessGraphicsSpec(const char *outPath, int vehicleIndex, int slotIndex, const char *extraFile);

}  // namespace ktrn

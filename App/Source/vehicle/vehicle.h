// The simulated car inside every slot: its pose and motion, mass, driver inputs, wheels,
// engine and gearbox, fuel, failures and its place on the track, with the objects that present
// and service it. A car moves in one of three ways, by its control type: the local player's car
// mirrors the one high-detail model, computer-driven cars run the simplified model kept here
// (40 Hz ticks of 1 to 64 substeps), and remote and replayed cars take the states they receive.
//
// The members stand in groups, in this order: owner, sound, remote-state block, view and
// graphics, scene-contact points, ghost flag, control type, pit-stop model, substeps, vehicle
// time, body, mass, driver inputs, wheels, aerodynamics and chassis, fuel, engine, gearbox and brakes,
// drafting, aerodynamic damage, track position, impacts, performance tables, failures,
// recovery, and the horn and sound levels with the frame counter.
//
// The work is split by topic: vehicle.cpp (construction, control, loading, the step),
// vehiclebuild.cpp (building the simplified model and the operations on a built model),
// vehicleforces.cpp (forces and integration), vehicleengine.cpp (engine, clutch and gearbox),
// vehiclefuel.cpp (fuel, mass and pit-stop operations) and vehiclestate.cpp (state exchange
// with the high-detail model, the records and the graphics).
#pragma once
#include <cstdint>

#include "engine/vecmath.h"
#include "presentation/vehgraphics.h"
#include "race/pitaction.h"
#include "vehicle/damagedesc.h"
#include "vehicle/performancetables.h"
#include "vehicle/vehicledesc.h"
#include "vehicle/vehicleeffectlevels.h"
#include "vehicle/vehicleshape.h"
#include "vehicle/vehiclesound.h"
#include "vehicle/vehicleview.h"

namespace ktrn {

class Slot;
class CarSetup;
class TireBrand;
struct HTreeLeaf;
struct Waypoint;

// Who moves a car.
enum VehicleControl {
  CONTROL_NONE = -1,   // the slot is not in use
  CONTROL_PLAYER = 0,  // the local player, through the high-detail model
  CONTROL_AI = 1,      // the simplified model, driven by the AI
  CONTROL_REMOTE = 2,  // another node's car, following its records
  CONTROL_REPLAY = 3,  // a replayed car
  CONTROL_GHOST = 4    // a replayed ghost car
};

enum {
  SUBSTEPS_MIN = 1,
  SUBSTEPS_MAX = 64,
  VEHICLE_GEARS = 8,          // reverse at index 0, then up to seven forward gears
  VEHICLE_LIFETIMES = 4,      // engine parts that wear out
  VEHICLE_HULL_POINTS = 13,
  VEHICLE_UNDERBODY_POINTS = 12,
  // The spark-point list: the hull points' contacts first, then the underbody's scrapes.
  VEHICLE_IMPACTS = VEHICLE_HULL_POINTS + VEHICLE_UNDERBODY_POINTS,
  VEHICLE_EXHAUSTS = 3,
  FEELER_FRONT = 4,  // the feeler at the front of the body's extent, on the centre line
  FAILURE_NONE = 0,
  FAILURE_DEGRADED = 1,
  FAILURE_FAILED = 2
};

// The exhaust-effect value that follows the engine instead of standing at a fixed level.
#define EXHAUST_FOLLOWS_ENGINE -789.0f
// kg per litre of fuel.
#define FUEL_DENSITY 0.74f

// A timing line's plane as scoring hands it to the crossing-time query.
struct TimingPlane {
  Vector3 normal;  // unit
  Vector3 point;   // on the plane
  int bodyPoint;   // 0..12: the hull point to test
};

// One wheel of the simplified model (0 front left, 1 front right, 2 rear left, 3 rear right).
struct VehicleWheel {
  // Geometry, relative to the centre of gravity in car coordinates.
  float mountX, mountZ;
  float centreHeight;   // present centre height (y)
  float shownHeight;    // centre height plus deflection, for the graphics and the centre point
  Vector3 worldPosition;  // of the centre
  Vector3 velocity;       // of the centre, car coordinates
  float spin;           // rad/s; negative while the car rolls forwards
  float angle;          // rotation angle, rad
  float steerAngle;
  float deflection;
  Vector3 normal;       // of the surface, car coordinates
  float verticalForce;
  float sliding;        // for the skid sounds
  float gripCapacity;   // the largest friction force at the present load
  float usage;          // friction usage: 1 while the tyre holds, below while it slides
  float brakeTemperature;  // K
  float driveTorque;
  float brakeTorque;
  float baseInertia, inertia, inverseInertia;  // spin inertia, effective (engine reflected) and its inverse
  float substep;        // s
  float radius;         // tyre radius
  float slipStiffness;
  float grip;           // present grip coefficient
  float dryGrip, wetGrip;
  float loadSensitivity, loadCap;
  float steerCos, steerSin;
  float latchX, latchZ;  // where the static-friction spring holds the wheel (world x, z)
  Vector3 contactPoint;  // car coordinates
  Vector3 tyreForce;     // car coordinates
  float jackHeight;      // the pit crew's jack under this wheel
  HTreeLeaf *leaf;       // the surface found last (the next query's hint)
  float deflectionRatio;
  float springRate;
  float damperRate;
  float normalSpeedLimit;
  float rollingResistance;
  float compression;     // tyre radius minus the centre's height above the surface
  float aeroShare;       // the load carried past the springs
  float shareWeights[3]; // of the vertical force, the pitch torque and the roll torque
  float loadShare;       // static share of the car's weight
  float staticLoad;      // N
  float treadGrip;       // remaining grip fraction of the tread: 1 new, never below 0.6875 by wear
  float wearRate;
  float tyreTemperature; // K
  uint8_t punctured;
  uint8_t onGround;

  // Weakens the tyre once: spring x 0.28, damper x 4, every grip x 0.3.
  void ApplyPuncture();
};

// One touch between a hull point of a car and something else, as the 40 Hz step collects and
// applies it.
enum { CONTACT_LIST_SIZE = 32, CONTACT_OBJECT = 2, CONTACT_CAR = 7, CONTACT_SCENE = 10 };
struct VehicleContact {
  int32_t point;        // hull point index; -1 a loose object's vertex
  float magnitude;      // impulse, N s
  float reversed;       // the magnitude the other party takes (filled by the step)
  float penetration;    // along the normal, m
  int32_t type;         // CONTACT_* or a registry object kind 0..6
  void *object;         // the other car's or the object's collision object
  int32_t polygon;
  Vector3 position;     // where the touched surface was met (world)
  Vector3 contactPoint; // midway between the hull point and the position (world)
  Vector3 direction;    // of the impulse, unit (world)
  Vector3 normal;       // unit, pointing at the car (world)
};

// The contacts of the car that is stepping: one list shared by every car (one steps at a time).
// When full, each further contact overwrites the last record, so the count never passes 32.
struct ContactList {
  VehicleContact records[CONTACT_LIST_SIZE];
  int count;
  VehicleContact &Take();
};
extern ContactList contactList;

// One pending spark point, handed to the graphics by the step: how many sparks, their spread,
// where they start (car coordinates) and, when the scrape gave it, how they fly (world); a
// contact's sparks fly with the car's own velocity at the point.
struct VehicleImpact {
  uint8_t flag;  // the spark count; 0 when nothing is pending
  uint8_t part;  // the spread
  uint8_t velocityGiven;
  float point[3];
  float velocity[3];
};

// The per-car values of the model that a saved session puts back.
struct VehicleModelRecord {
  float fuel;
  DamageDesc damage;
  int32_t failureState;
  float bodyDownforce;
  float engineFailure[VEHICLE_EXHAUSTS];
  float startTimer, crankingTime;
  float lifetimes[VEHICLE_LIFETIMES];
  struct Tyre {
    float treadGrip;
    float punctured;
    float springRate, damperRate;
    float dryGrip, wetGrip, grip;
    float temperature;
  } tyres[VEHICLE_WHEELS];
  int32_t compound;
  float localVelocity[3];
  float angularVelocity[3];
  float position[3];
  float angles[3];
  float velocity[3];
};

// What the high-detail model shows of the local player's car for the frame: the model's step
// writes it with the rest of the state it hands over, and the frame update passes it on.
struct HighDetailFrame {
  float steering;          // the steering value shown
  float cockpitA, cockpitB;  // two driver values of the cockpit animation
  int gear;
  float drivenWheelSpeed;  // of the driven wheels, for the transmission sound
  float drivetrainLoad;
  float tractionControl;   // the traction-control value; 4 x it is the sample's level
  float peak;              // the per-frame peak value, reset by every frame update
  Vector3 headOffset, headRotation;
  Vector3 wheelPosition[VEHICLE_WHEELS];  // hub positions, car coordinates
  Matrix3 tyreMatrix[VEHICLE_WHEELS], spindleMatrix[VEHICLE_WHEELS];
};

// The dedicated server's wheel positions of the simplified model (lateral, vertical,
// longitudinal metres), whatever the car.
extern const float kServerModelWheels[VEHICLE_WHEELS][3];

class Vehicle {
public:
  // 1. Owner.
  Slot *owner;
  int slotIndex;
  // 2. Sound.
  VehicleSound sound;
  // 3. Remote-state block: what records put in for cars that are not simulated here.
  Vector3 remotePosition;
  Matrix3 remoteOrientation;
  Vector3 remoteVelocity;
  float remoteEngineSpeed;
  float remoteThrottle;
  Vector3 remoteSample;  // the newest received sample of a remote car
  float displayHeight;   // of an interpolated car's centre of gravity above the ground
  HTreeLeaf *displayLeaf;
  // 4. What the car shows (the state records are packed from it), its shape as loaded, the
  // levels of its effects, and its drawing.
  VehicleView view;
  VehicleShape shape;
  VehicleEffectLevels effectLevels;
  VehGraphics graphics{view, shape, effectLevels};
  // 5. Scene-contact points: the feelers relative to the centre of gravity, and the copy the
  // collision registry tests (1 m further back).
  Vector3 feelers[FEELER_POINTS];
  Vector3 registryFeelers[FEELER_POINTS];
  uint8_t wingFeeler;  // a rear top feeler lies on the rear wing
  // 6-8. Ghost flag, control type, pit-stop model.
  uint8_t ghost;
  int control;  // VehicleControl
  PitAction pitAction;
  // 9. Substeps.
  int substepCount;           // 1..64
  float fastSubstepThreshold; // squared body rotation rate above which one more, shorter substep runs
  float substepLengths[3];    // 1/(40 n), 1/(40 (n + 1)), 1/(40 n)
  float substep;              // the length in use
  // 10. Vehicle time: where the car's motion has been advanced to (session seconds).
  float time;
  // 11. Body.
  Matrix3 orientation;  // columns are the car's axes in world coordinates
  Vector3 position;
  Vector3 angles;
  Vector3 velocity;         // world
  Vector3 localVelocity;    // car coordinates
  Vector3 angularVelocity;  // car coordinates
  // 12. Mass.
  float mass;          // the car without fuel and added mass
  float totalMass;
  float inverseMass;
  Vector3 force;       // accumulators, car coordinates
  Vector3 torque;
  Vector3 inertia;
  Vector3 inverseInertia;
  Vector3 torqueFactor;  // how much of each axis's torque turns the body
  float addedMass;     // kg of ballast or weight penalty
  Vector3 acceleration;       // world, of the last step
  Vector3 localAcceleration;
  Vector3 cgOffset;    // the graphics origin relative to the centre of gravity
  float referenceHeight;
  Vector3 wind;        // world
  // 13. Driver inputs.
  float throttle;  // 0..1
  float steering;  // -1..1
  float brake;     // 0..1
  float tickThrottle;   // the driver's throttle as the tick started
  float steeringLock;   // rad at full steering
  // 14. Wheels.
  VehicleWheel wheels[VEHICLE_WHEELS];
  Vector3 wheelCentre;  // mean of the four mount points
  // 15. Aerodynamics and chassis.
  float drag[3];        // per car axis
  float builtDrag;      // the drag along the car as built
  float downforce;      // N per (m/s)^2
  float builtDownforce;
  float bodyDownforce;  // the body-and-diffuser part of it
  float downforceArm;   // longitudinal position of the downforce
  float antiRoll;
  const TireBrand *tireBrand;
  int compound;         // index of the fitted compound; -1 none
  DamageDesc damage;    // part positions relative to the centre of gravity
  Vector3 undertray[UNDERTRAY_POINTS];
  Vector3 emissionPoint;
  Vector3 engineSoundPoint;
  float removalTimer;
  Vector3 removalSpot;
  // 16. Fuel (litres).
  float fuel;
  float fuelCapacity;
  float inverseFuelCapacity;
  float fuelRate;       // litres per second at full throttle and unit engine-speed factor
  float fuelEstimate;
  // 17. Engine.
  float engineSpeed;    // rad/s
  float idleSpeed;
  float revLimit;       // the largest engine speed
  float launchSpeed;    // held in first gear at full throttle during a launch
  float launchLimit;
  float engineInertia;  // engine and clutch
  float inverseEngineInertia;
  float engineTorque;
  float torqueZero;     // at the present speed: closed throttle
  float torqueRange;    // full throttle minus closed throttle
  float *torqueTable;   // owned: pairs every 32 rad/s from 0
  int torqueCount;      // pairs
  float lifetimes[VEHICLE_LIFETIMES];  // seconds of life left; the largest float without failures
  float startTimer;
  float starterTiming[3];  // delay, random spread, cranking time
  // 18. Limiter, gearbox and brakes.
  uint8_t hasLimiter;   // the car's "SpeedLimiter"
  uint8_t limiterOn;
  uint8_t launch;
  uint8_t gearboxFailed;
  int gear;             // -1 reverse, 0 neutral, 1.. forward
  int previousGear;     // -2 forces the next gearbox step to refresh ratio and inertias
  int requestedGear;
  float shiftTimer;
  float upshiftTime, downshiftTime;
  int forwardGears;
  float gearRatios[VEHICLE_GEARS];  // overall ratios; index 0 reverse (negative)
  float ratio;                      // of the current gear; 0 in neutral
  int wheelDrive;                   // WheelDrive
  float drivenSpeed;    // engine-equivalent speed of the driven wheels
  float upshiftSpeed;
  float downshiftSpeeds[VEHICLE_GEARS];
  float wheelSpeedLimit;
  float brakeMax[2];    // per wheel of the front and rear axles
  float brakeBase[2];
  float brakeHeating[2];
  float brakeCooling[2][2];
  // 19. Drafting: the velocity of the air that the cars around set in motion (world, m/s).
  Vector3 drafting;
  // 20. Aerodynamic damage.
  float aeroDamage, aeroDamageBase;
  float downforceFactor;
  float downforceFactors[2];
  // 21. Track position.
  mutable const Waypoint *nearestWaypoint;  // null until the first search and after a reset
  mutable Vector3 waypointSearchPosition;   // where the car was at that search
  // The lap distance worked out last and what it came from: the drivers near the car ask it
  // again and again while the car stands where it was (see GetLapDistance). Forgotten with the
  // nearest waypoint.
  mutable const Waypoint *lapDistanceWaypoint;
  mutable Vector3 lapDistancePosition;
  mutable float lapDistanceLap;
  mutable float lapDistance;
  Vector3 sceneCheckPosition;               // where the car was at the last scene-test decision
  Vector3 hullPoints[VEHICLE_HULL_POINTS];
  Vector3 pointAhead;       // car coordinates
  Vector3 pointAheadWorld;
  // Where the car's nose stood at the steward's last look for its timing lines, and when (the
  // line it passed since counts, see Steward::TestTimingLines); unset until the first look and
  // whenever the car is placed: a placement drives across nothing.
  Vector3 timingLook;
  float timingLookTime;
  bool timingLookSet;
  float boundingRadius;
  Vector3 referencePoint;   // the centre point (world) and its velocity
  Vector3 referenceVelocity;
  // 22. Impacts.
  VehicleImpact impacts[VEHICLE_IMPACTS];
  // Set by every record written into impacts: PostStep hands them to the graphics only then
  // (or while the graphics still show the last ones), not by a look at every record each step.
  uint8_t impactsPending;
  // 23. Performance.
  PerformanceTables performance;
  float performanceScale;
  float lastTableRefresh;
  uint32_t tablesId;  // new on every change of the tables, never repeated in the process
  // Everything the tables were last built from, as bits (see TablesKeyOf): a rebuild asked with
  // the same inputs (several hits in one tick, a hit in the tick of a refresh) keeps the tables
  // and their id. tablesKeyValid is false until a build and after anything else sets the tables.
  enum { TABLES_KEY_WORDS = 16 + 9 * VEHICLE_WHEELS };
  uint32_t tablesKey[TABLES_KEY_WORDS];
  bool tablesKeyValid;
  // The limit speeds asked last, by their curve (see LimitSpeedFor); a slot is overwritten by
  // the next curve that comes to it. The car's side of the question (mass, downforce, tables)
  // is one stamp for all of them, renewed when any of it changes.
  struct LimitSpeedMemo {
    uint32_t key[5];  // e, c, g.x, g.y, g.z as bits
    uint32_t stamp;   // limitSpeedStamp when remembered; 0 never is one
    float speed;
  };
  enum { LIMIT_SPEED_MEMOS = 1024 };
  mutable LimitSpeedMemo limitSpeedMemos[LIMIT_SPEED_MEMOS];
  mutable uint32_t limitSpeedCar[3];  // mass and downforce as bits, the tables' id: what the stamp stands for
  mutable uint32_t limitSpeedStamp;
  // 24. Failures.
  float engineFailure[VEHICLE_EXHAUSTS];  // exhaust effects: 0 off, EXHAUST_FOLLOWS_ENGINE, else a level
  int failureState;                       // FAILURE_*
  float failureTimers[4];                 // engine, brakes, gearbox, suspension; negative: spent
  // 25. Recovery.
  uint8_t offTrack;
  float upsideDownTimer;
  Vector3 lastGoodPosition;
  // 26. Horn, sound levels, records and the frame counter.
  uint8_t horn;
  float tcSoundLevel;  // 0..1
  int frameCounter;
  float lastGraphicsSend;  // session time of the last graphics-state record
  float lastSoundEvent;    // session time of the last backfire record
  // 27. View shake from contacts, read by the cameras: level, rate and the point (car coordinates).
  float shakeLevel, shakeRate;
  Vector3 shakePoint;
  // Car-to-car contact records of the car's own 40 Hz contact steps, counted for the tools.
  int32_t carContactRecords = 0;
  HighDetailFrame hdFrame; // the player's car as the high-detail model shows it
  Vector3 wheelDisplay[VEHICLE_WHEELS];  // where each wheel is shown (car coordinates)
  // ---- Wear and the pit plan (vehiclewear.cpp, race/driverstrategy.cpp) ----
  // The description's fuel-consumption factor; with the fuel estimate and the track's fuel use
  // it gives the litres a lap takes.
  float fuelUseFactor = 1.0f;
  // ---- end of the wear block ----
  // ---- Visual effects (vehicleeffects.cpp) ----
  // The spray thrown up under the car on a wet track: its levels (the spray at
  // WHEEL_LEVEL_SPRAY) and its emitter state, and the surface found under the car last.
  WheelEffectLevels bodySpray = {};
  WheelEmitterState bodySprayEmitter = {};
  HTreeLeaf *bodySprayLeaf = nullptr;
  // ---- end of the visual effects ----

  Vehicle();
  ~Vehicle();
  Vehicle(const Vehicle &) = delete;
  Vehicle &operator=(const Vehicle &) = delete;

  // ---- Construction, control, loading and the step (vehicle.cpp) ----
  void SetOwner(Slot *slot);
  // Changes the control type; with live during the running session the car is handed to or
  // from the high-detail model. Returns the new control type.
  int SetControl(int type, bool live);
  // Reads the car's physics description (and its setup) and builds its models. A description
  // that lacks a value the model divides by builds nothing: the car stays cleared and at rest.
  void LoadPhysics();
  // Substep count (1..64), the rotation rate that adds a substep and the substep lengths.
  void ConfigureSubsteps(const VehicleDesc &desc);
  // Advances the car's motion to a time, by control type.
  void StepDynamics(double time);
  void ClearState();   // the physical state and the model back to empty
  void StopMotion();   // at rest where it is
  bool IsPlayerSlot() const;      // the session's local player slot
  bool IsLocalPlayerCar() const;  // that slot on a node that drives: forwarded to the high-detail model
  // The simplified model exists (a description that passed its checks was built).
  bool HasModel() const { return torqueTable != nullptr; }
  // The high-detail side of control changes and loading (vehiclehandover.cpp).
  void HandToHighDetail(bool limiter);
  void TakeFromHighDetail();
  void LoadHighDetail();
  void StepHighDetail(double time);
  bool HighDetailLimiterOn() const;
  void StartHighDetailEngine();
  void StopHighDetailEngine();
  void FailHighDetailEngine();
  int PlaceHighDetail();
  void SetHighDetailVelocity();
  void StopHighDetailMotion();  // the player's high-detail model at rest where it is
  void SetHighDetailCompound(int wheel, int index);
  void HighDetailCentreOffset(Vector3 &offset) const;
  void SetHighDetailFuel(float litres);
  void HoldHighDetail(bool on);
  void JackHighDetail(const float heights[VEHICLE_WHEELS]);
  float HighDetailAeroValue() const;
  void OnRepairEventHighDetail();
  void OnServiceEventHighDetail();
  static int WaypointBranch(const Waypoint *waypoint);  // 0 track, 1 pit lane; 0 for none

  // ---- Visual effects (vehicleeffects.cpp) ----
  // After every 40 Hz step, for a car in view: the effect levels by control type (the
  // high-detail model's for the player, the simplified model's with their ramps for the AI,
  // the packed effect block for remote, replayed and ghost cars), handed to the emitters with
  // the exhaust, idle smoke, sparks and the spray under the car.
  void PostStep();
  // Once per frame after UpdateFrame, for a car in view: the trail marks under each wheel and,
  // for cars not simulated here, the skid and rolling sounds of the surface under them.
  void UpdateWheelSurfaceEffects();
  // The wetness where the car is: on the wet line's wetness profile by the car's distance
  // from that line, or the on-path wetness when on and off the path are alike.
  float EffectWetness(float *lineDistance) const;
  // Body point 0..24 of the spark mask (car coordinates): the 13 hull points, then the 12
  // underbody points.
  Vector3 BodyPoint(int index) const;

  // ---- Contacts (vehiclecontacts.cpp) ----
  // The 40 Hz contact step: finds the car's contacts, applies the impulses to both parties and
  // separates them.
  void Step();
  // Appends the contacts of the hull points with the nearby cars to the shared list.
  void FindContacts();
  // Gives the car's root instance its 13 test segments (from the point ahead, advanced by one
  // step of the relative velocity when given, to each hull point); the search radius.
  float UpdateSceneCollisionPoints(const Vector3 *relativeVelocity);
  // The impulse of a contact whose point, position and normal are set; other is the touched
  // car, or null for the scene.
  void ResolveContact(VehicleContact &contact, Vehicle *other, float friction);
  // Applies one contact impulse to this car (the only way a contact impulse enters a car).
  void ApplyContact(const VehicleContact &contact, bool damage);
  // Moves the car by factor x direction; the graphics and, for the local player, the
  // high-detail model follow.
  void Displace(float factor, const Vector3 &direction);
  // At a world point along a world unit normal: the car's normal speed there, its inverse
  // effective mass and, when asked, the tangential velocity (world).
  void GetContactResponse(const Vector3 &point, const Vector3 &normal, float *normalSpeed, float *inverseMass,
                          Vector3 *tangential) const;
  // Neither pushed nor moved by other cars: the safety car, or a car standing in its box.
  bool IsImmovable() const;
  // Damage from a contact impulse: comes with the damage model.
  void ApplyImpactDamage(const Vector3 &point, const Vector3 &impulse, const VehicleContact &contact);
  // ---- Loose objects and contact effects (vehiclecontacts.cpp; the collision issue) ----
  // A trackside or loose object near the car: of its mesh vertices strictly inside the car's
  // box, the one nearest the car's origin becomes a contact of the shared list (point -1);
  // false when none is inside.
  bool CollideWithPart(struct CollisionObject &object);
  // The car's box in car coordinates: its graphics' body bounds moved by the graphics offset,
  // or without graphics the extent of its hull points.
  void ContactBox(Vector3 &lo, Vector3 &hi) const;
  // The sound, the sparks and the wall-skid record of one applied contact of this severity.
  void ContactEffects(const VehicleContact &contact, float severity);
  // Hull points 10 and 11 sit on the rear wing: tested only while it is on the car.
  bool HullPointInUse(int point) const;
  // ---- end of the collision issue's block ----
  void UpdateConsumables(float dt);
  void UpdateSlow(float dt);
  void UpdateBrakeTemperatures(float dt);

  // ---- Track position (vehicletrack.cpp) ----
  // The queries share one nearest-waypoint search, repeated only after the car moved further
  // than 0.25 m; the cache is mutable so that the queries stay const.
  const Waypoint *GetNearestWaypoint() const;  // null only without waypoints
  float GetLapDistance() const;    // 0 .. lap length
  float GetPathDistance() const;   // not wrapped: across the start line by the scoring sector
  float GetRaceDistance() const;   // seconds of estimated lap time, not wrapped
  bool IsInGarage() const;         // within 2 m of the slot's garage spot
  bool IsOffTrack() const;         // more than 2 m beyond the track edge (cached waypoint only)
  bool IsOnPitLane() const;        // the cached waypoint lies on the pit lane
  bool IsPitLimiterOn() const;
  void SetPitLimiter(bool on);     // the local player's car only (high-detail side)
  // The point on the ground under the front tyres (world) and the car's velocity.
  void GetCentrePoint(Vector3 &point, Vector3 &pointVelocity) const;
  // When the car crossed a timing plane: never earlier than one 40 Hz step before its time.
  float GetLineCrossingTime(const TimingPlane &plane) const;
  // Whether the car must be tested against the trackside scene in this 40 Hz step.
  bool NeedsSceneCollision();
  // Carries the car's scene instance along the pit lane to its garage (scoring, outside races).
  void WalkToGarage();
  // Puts the car at a point (its orientation kept) with its scene instance, and tests the
  // instance against the finish and sector lines as a crossing car would touch them.
  void TouchTimingLinesAt(const Vector3 &point);
  // Small helpers of the driver (driver.cpp).
  float GetSpeed() const;  // length of the velocity
  void ShiftUp();          // one gear up unless in the top gear
  void ShiftDown();        // one gear down unless in neutral or reverse

  // ---- Performance tables and the driving queries (performancetables.cpp) ----
  // The AI's view of the car; rebuilt whenever the model changes. aiMode false builds the
  // reference tables from which the waypoint speed profile is computed.
  void UpdatePerformanceTables(bool aiMode);
  void NewTablesId();  // after any change of the tables: forgets the remembered limit speeds
  void TablesKeyOf(bool aiMode, uint32_t key[TABLES_KEY_WORDS]) const;
  float LookupTable(const PerformanceTable &table, float value) const;
  float TableMass() const { return totalMass > 0.0f ? totalMass : mass; }  // what the tables divide by
  // For a path point: vertical curvature e, gravity g in the path's frame, lateral curvature c.
  float GripMargin(float v, float e, const Vector3 &g, float c) const;
  float FindLimitSpeed(float e, const Vector3 &g, float c, float step) const;  // 0..128 m/s
  // FindLimitSpeed with a step of 16, remembered: the drivers ask it for the same waypoints
  // tick after tick, while its inputs (the curve, the mass, the downforce and the tables, which
  // change only through UpdatePerformanceTables) change far less often. The answer is exactly
  // FindLimitSpeed's.
  float LimitSpeedFor(float e, const Vector3 &g, float c) const;
  // The same remembered in the slot of a waypoint's index: the drivers ask for the waypoints
  // ahead tick after tick, each of which then keeps its own slot (on a path of up to
  // LIMIT_SPEED_MEMOS waypoints) and costs no hash.
  float LimitSpeedAt(uint32_t index, float e, const Vector3 &g, float c) const;
  // Inline: the speed planning asks it for every waypoint it projects ahead, tick after tick.
  // Each step of that projection waits for the one before, so the braking share is taken with
  // a single division after the square root: the braking force times sqrt(G^2 - s^2), over
  // G times the mass (the grip left, sqrt(G^2 - s^2) / G, as GripLeft gives it, then over the
  // mass), and the cap is tested before dividing.
  float GetAvailableDeceleration(float v, float e, const Vector3 &g, float c) const {
    const float m = TableMass();
    const float vv = v * v;
    const float load = vv * downforce - m * (vv * e + g.y);
    const float side = m * (vv * c - g.x);
    const float s = std::fabs(side);
    const float G = LookupPerformanceTable(side < 0.0f ? performance.corneringA : performance.corneringB, load);
    const float q = G * G - s * s;
    float a = 0.0f;
    if (q > 0.0f && G > 0.0f) {
      const float force = LookupPerformanceTable(performance.braking, load) * std::sqrt(q);
      const float gripMass = G * m;
      const float cap = performance.maxBrakeDeceleration;
      a = force > cap * gripMass ? cap : force / gripMass;
    }
    return a + performance.resistance * vv / m + g.z;
  }
  float GetAvailableAcceleration(float v, float e, const Vector3 &g, float c) const;
  float GetSteadyThrottle() const;
  float GetZeroTorqueThrottle() const;
  float GetLockBrakeFraction() const;
  float GetRevFraction() const;
  float GetHeadingCosine() const;

  // ---- Building and operations on a built model (vehiclebuild.cpp) ----
  // 0, or -1 when the description lacks what the model divides by (nothing is built then).
  // The file name only names the car in the trace messages.
  int BuildModel(CarSetup &setup, const VehicleDesc &desc, const char *fileName = "");
  void BuildFeelers(const VehicleDesc &desc);
  int AfterPlacing();  // the waypoint, the centre point and the high-detail model follow a new pose
  void SetTireCompound(int wheel, int index, bool rebuild);
  void SetTireCompounds(int front, int rear, bool rebuild);
  void SetPerformanceScale(float scale);
  // Places the car's reference point (on the ground under the graphics origin); returns the
  // control type, or the high-detail model's answer for the player's car.
  int SetPose(const Vector3 &point, const Vector3 &eulerAngles);
  int SetPose(const Vector3 &point, const Matrix3 &orient);
  int SetPoseDirect(const Vector3 &bodyPosition, const Vector3 &eulerAngles);
  // The reset key: a car standing (under 1 mph) off the pit lane and out of its garage is put
  // back on the track beside the nearest waypoint.
  void ResetToTrack();
  // The placement of the reset: at rest beside the nearest waypoint, a metre inside the edge of
  // the track's wider side, on its surface and facing along it; false without a waypoint.
  bool PlaceBesideTrack();
  void SetForwardSpeed(float speed);
  void RestoreState(const VehicleModelRecord &record);
  void SaveState(VehicleModelRecord &record) const;  // the counterpart of RestoreState
  void BuildWaypointSpeeds();
  void CheckStationary(float dt);
  void UpdateGarageDetail();
  // The rigid-body model file's unsprung mass and its mass-weighted height; the ballast height.
  void GetUnsprungMass(const char *modelFile, const float wheelHeights[VEHICLE_WHEELS], float *unsprung,
                       float *height) const;
  float GetBallastHeight(const char *modelFile) const;

  // ---- Forces and integration (vehicleforces.cpp) ----
  // The simplified model's tick: its substeps up to the session time.
  void RunSubsteps(double time);
  void AddAeroAndGravity();
  void ComputeWheelForces();
  // The same with the front wheels' steering angle, its cosine and its sine already worked out.
  void ComputeWheelForces(float steer, float steerCos, float steerSin);
  void WheelContact(int i);
  Vector3 TyreForce(int i);  // also kept as the wheel's tyreForce
  void IntegrateWheelSpin(int i);
  Vector3 GetPointVelocity(const Vector3 &point) const;
  void AddForceAtPoint(const Vector3 &point, const Vector3 &f);
  void Integrate(float dt);
  // Integrate without the Euler angles: nothing inside a tick reads them, so the substeps
  // leave them to be worked out once from the last orientation.
  void IntegrateSubstep(float dt);
  float GetWheelCompression(int i);
  void PlaceOnGround();
  void SetVelocity(const Vector3 &worldVelocity);
  float GetEffectiveInverseMass(const Vector3 &point, const Vector3 &direction) const;

  // ---- Engine, clutch and gearbox (vehicleengine.cpp) ----
  void RequestGear(int wanted);
  void StartEngine(int immediate);
  void StopEngine();
  void UpdateGearbox(float dt);
  void UpdateDrivetrain(float dt);
  void UpdateEngineSpeed(float dt);
  void SetupLifetimes(const VehicleDesc &desc);
  void ForceEngineFailure();
  float GetDriveSpeedFraction() const;
  // Engine torque at a speed (rad/s) and throttle from the torque table.
  float GetEngineTorque(float speed, float throttleIn) const;
  // Both parts of it: closed throttle and the full-throttle increment.
  void GetEngineTorqueParts(float speed, float *closed, float *increment) const;
  float MeanDrivenSpin() const;

  // ---- Fuel, mass and pit-stop operations (vehiclefuel.cpp) ----
  void SetFuel(float litres);
  void SetWeightPenalty(float kg);
  void UpdateMass();  // total and inverse mass from mass, fuel and added mass
  void SetPitHold(bool on);
  void SetJackHeights(const float heights[VEHICLE_WHEELS]);
  const char *GetTyreCompoundName() const;
  float GetAeroValue() const;

  // ---- The frame (vehicleframe.cpp) ----
  // Brings the graphics and the sound object up to the frame's session time t: the display
  // pose extrapolated from the last step, wheels, lights and the sound state, by control type.
  void UpdateFrame(float t);
  void UpdateSounds(bool viewed);
  // The tyres' sounds on the surface whose skid or road-noise sample is given.
  void UpdateSkidSound(int sample);
  void UpdateScrubSound();
  void UpdateRoadNoise(int sample, float speed);

  // ---- State exchange and the graphics (vehiclestate.cpp) ----
  void SyncFromHighDetail();
  void ApplyState(const Vector3 &pos, const Vector3 &eulerAngles, const Matrix3 &orient, const Vector3 &vel,
                  const Vector3 &angVel, const Vector3 &accel, int newGear);
  void ApplyEngineState(float speed, float fuelFraction, float throttleIn);
  void ApplyEngineSpeed(float speed, float throttleIn);
  void ApplyOrientation(const Matrix3 &orient, const Vector3 &accel);
  void ApplyNetworkState(double time);
  void SendGraphicsState();
  void RecordSoundEvent();
  void UpdateGraphicsTransform();
  void UpdateGraphicsAt(float t);  // the graphics show the car extrapolated to a time
  void RecordBodyImpact(int index, uint8_t flag, uint8_t part, const Vector3 &point);
  // --- Sparks under the car: the underbody point (0..11) that scrapes, the two spark bytes, the
  // point (car coordinates) and the sparks' velocity (world) go into that point's record of the
  // spark-point list, after the hull points' records. ---
  void RequestSparks(int point, uint8_t count, uint8_t spread, const float where[3], const float velocity[3]) {
    if (point < 0 || point >= VEHICLE_UNDERBODY_POINTS) return;
    VehicleImpact &i = impacts[VEHICLE_HULL_POINTS + point];
    impactsPending = 1;
    i.flag = count;
    i.part = spread;
    i.velocityGiven = 1;
    for (int k = 0; k < 3; ++k) {
      i.point[k] = where[k];
      i.velocity[k] = velocity[k];
    }
  }
  // --- end of the spark requests ---
  void SetGraphicsVectors(const Vector3 &a, const Vector3 &b);
  void UpdateExhaustEffects();
  float UpdateViewShake();
  void UpdateDisplayHeight(const Vector3 &point);
  void SetRemoteSamplePosition(const Vector3 &point);
  Vector3 GetReferencePointLocal() const;
  // The car-local point the pit crew's frame is offset by from the pit spot: x 0, the mean ride
  // height of the axles and the graphics reference's longitudinal place.
  Vector3 GetCrewPoint() const { return GetReferencePointLocal(); }
  Vector3 GetPositionForReferencePoint(const Vector3 &target, const Quaternion &q) const;
  void OnRepairEvent();
  void OnServiceEvent();

  // ---- Damage and its repairs (vehicledamage.cpp) ----
  // A contact's damage to a car under player or AI control: point and impulse in car
  // coordinates; the contact's normal and type go into the graphics' deformation record.
  void ApplyImpactDamage(const Vector3 &point, const Vector3 &impulse, const Vector3 &normal, int contactType);
  void AddAeroDamage(float amount);
  void AddAeroDamageFront(float amount);
  void AddAeroDamageMiddle(float amount);
  void AddAeroDamageRear(float amount);
  // A piece comes off: 0..3 wheels, 4 front wing, 5 rear wing, 6..13 body parts 0..7; others
  // are ignored. Received damage records reach the car through it too.
  void DetachPart(int part);
  void RepairBodywork();
  void RepairFrontWing();
  void RepairRearWing();
  // Whether a detachable piece (DetachPart's numbering) is still on the car.
  bool IsPieceAttached(int part) const;
  // The local player's high-detail tyre gives way (once).
  void PunctureHighDetail(int wheel);
};

// The third of the body a hit at longitudinal position z (car coordinates, forward is -z)
// damages: 0 front (z < -1), 1 middle, 2 rear (z >= 1).
int DamageBodyThird(float z);

// Packs a unit vector into three signed bytes (each component clamped to ±127).
void PackNormal(const Vector3 &v, int8_t out[3]);

// After a contact of the 40 Hz step: a wheel (hull points 0..3) that met the scene on a surface
// that takes wall marks, harder than the car's wall-skid threshold, queues a wall-skid record
// (records/wallskid.h). True when one was queued.
bool RecordWallSkid(const Vehicle &car, const VehicleContact &contact, float severity);

// The Euler angles of an orientation; an element rounded just past ±1 counts as ±1.
void OrientationAngles(const Matrix3 &m, Vector3 &angles);

}  // namespace ktrn

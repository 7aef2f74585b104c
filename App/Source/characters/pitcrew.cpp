/*
 * Runs a car's pit crew from text scripts to replay records. Load reads a list of scripts into
 * members with their steps, PlaceAtPit sets the crew frame over the pit spot, and Start makes
 * members active so that events can reach them. From then on Update sends events from two sources:
 * a stage counter that follows the car through the stop, and a timeline of event times filled by
 * ScheduleStop or ScheduleTenSecond. Both go through Deliver, which lets each active member pick
 * its own step. While a replay is viewed, members are moved by their records instead of by Update.
 */
#include "characters/pitcrew.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "engine/engine.h"
#include "engine/keyreader.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "engine/str.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "multiplayer/replay.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "race/pitcrew.h"
#include "race/steward.h"
#include "race/waypoint.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// The place in this table is the event number, so the order has to match the PE_ constants that
// index eventTimes.
const char *const kEventNames[PIT_EVENT_COUNT] = {
    "SETUP", "WAIT_CAR", "DIRECT_CAR", "STOP_CAR", "WORK_START", "SEND_CAR", "OVERSHOOT_START", "OVERSHOOT_END",
    "CLEARUP", "FRONT_JACK_UP", "FRONT_JACK_DOWN", "REAR_JACK_UP", "REAR_JACK_DOWN", "PITBOARD_DOWN",
    "PITBOARD_UP", "FUEL_FILL", "FUEL_VENT", "NO_FUEL", "WHEEL_LEFT_BOTH", "WHEEL_LEFT_FRONT",
    "WHEEL_LEFT_REAR", "WHEEL_RIGHT_BOTH", "WHEEL_RIGHT_FRONT", "WHEEL_RIGHT_REAR", "10SEC_PITBOARD_DOWN",
    "10SEC_PITBOARD_UP", "10SEC_FMAN_FLEFT", "10SEC_NMAN", "10SEC_RMAN", "10SEC_RMAN2", "10SEC_SMAN",
    "10SEC_SMAN2", "10SEC_SMAN3", "10SEC_SMAN4", "10SEC_STARTERREAR"};

// A name's place plus one is the index into delays: FRONT_RIGHT_DELAY is 1 and FUEL_VENT_DELAY is
// 6. Right comes before left here, unlike in the wheel numbering.
const char *const kDelayNames[6] = {"FRONT_RIGHT_DELAY", "FRONT_LEFT_DELAY", "REAR_RIGHT_DELAY",
                                    "REAR_LEFT_DELAY",   "FUEL_FILL_DELAY",  "FUEL_VENT_DELAY"};

// A name's place plus one is its CrewRole, so "TE" gives ROLE_CHIEF and "FR" gives ROLE_FUEL_RIG.
// Car wheels are not listed; they are recognised by kWheelActors when their MESH line is read.
const char *const kRoleNames[8] = {"TE", "WTL", "WTR", "FTL", "FTR", "FR", "FHL", "FHR"};

// The car wheels the crew handles: front left, front right, rear left, rear right; OFF the
// wheel taken off, ON the one put on.
const char *const kWheelActors[8] = {"WFLOFF", "WFLON", "WFROFF", "WFRON", "WRLOFF", "WRLON", "WRROFF", "WRRON"};

bool SameText(const char *a, const char *b) { return strcasecmp(a, b) == 0; }

// Drops double quotes and upper-cases the rest.
void CleanName(char *s) {
  // Works in place: the write pointer never passes the read pointer, since the text can only get
  // shorter.
  char *w = s;
  for (const char *r = s; *r; ++r)
    if (*r != '"') *w++ = char(toupper((unsigned char)*r));
  *w = 0;
}

float FrameTime(int frame) { return float(frame) / kScriptFramesPerSecond; }

// A replay file or a recording is being viewed: the crews follow their records then.
bool ViewingReplay() { return game.replayMode == REPLAY_VIEWING || replay.tape.IsViewing(); }

}  // namespace

int PitEventFromName(const char *name) {
  if (name)
    for (int i = 0; i < PIT_EVENT_COUNT; ++i)
      if (SameText(name, kEventNames[i])) return i;
  if (name && SameText(name, "CHAIN")) return PIT_EVENT_CHAIN;
  return PIT_EVENT_NONE;
}

const char *PitEventName(int event) { return event >= 0 && event < PIT_EVENT_COUNT ? kEventNames[event] : nullptr; }

// No name gives 0, a known name 1 to 6, and an unknown one 7.
int PitDelayFromName(const char *name) {
  if (!name || !name[0]) return 0;
  for (int i = 0; i < 6; ++i)
    if (SameText(name, kDelayNames[i])) return i + 1;
  return 7;
}

int CrewRoleFromName(const char *name) {
  if (name)
    for (int i = 0; i < 8; ++i)
      if (SameText(name, kRoleNames[i])) return i + 1;
  return ROLE_NONE;
}

// Picks the digit that replaces '$' in a motion name. A non-zero fuelAnimations decides for both
// sides; otherwise the cap's place does. A cap less than 0.4 from the centre line gives 3 or 4 by
// the sign of z, and one further out gives 2 when low and 1 when high. A cap at (0.8, 0.7, 1.2)
// gives 1, and at (0.1, 0.7, 1.2) gives 3.
int FuelCapVariant(const CrewCar &car, bool left) {
  if (car.fuelAnimations != 0) return car.fuelAnimations;
  const float *c = left ? car.capL : car.capR;
  if (std::fabs(c[0]) < 0.4f) return c[2] > 0.0f ? 3 : 4;
  return c[1] <= 0.59f ? 2 : 1;
}

// Without a database entry the fuel values stay as they were and the result is false, but the
// wheel positions and pit layout are still taken.
bool CrewCar::Fill(const Slot &s) {
  const VehicleEntry *e = vehicleDatabase.GetEntry(s.vehicleIndex);
  if (e) {
    fuelAnimations = e->fuelAnimations;
    fuelRigType = e->fuelRigType;
    for (int i = 0; i < 3; ++i) capL[i] = e->fuelCapPosL[i], capR[i] = e->fuelCapPosR[i];
    capAngleL = e->fuelCapAngleL * 0.01745433f;
    capAngleR = e->fuelCapAngleR * 0.01745433f;
    fuelTechDistance = e->fuelTechDistance;
  }
  // Where the car's graphics put its wheels: a car whose graphics are not loaded (the tools, a
  // dedicated host) keeps the defaults.
  const VehGraphics &g = s.vehicle.graphics;
  bodyOffset = Vector3{g.shape.bodyOffset[0], g.shape.bodyOffset[1], g.shape.bodyOffset[2]};
  // One non-zero coordinate on one wheel is enough to take all four positions as real.
  bool wheelsKnown = false;
  for (int w = 0; w < 4; ++w) {
    const float *p = g.wheels[w].tyre.position;
    if (p[0] != 0.0f || p[1] != 0.0f || p[2] != 0.0f) wheelsKnown = true;
  }
  if (wheelsKnown) {
    for (int w = 0; w < 4; ++w) {
      const float *p = g.wheels[w].tyre.position;
      wheelPos[w] = Vector3{p[0] + bodyOffset.x, p[1] + bodyOffset.y, p[2] + bodyOffset.z};
    }
    // Rear right minus front right along the car, so only the right side's wheels count.
    wheelbase = wheelPos[3].z - wheelPos[1].z;
  }
  leftHandedPits = aiDatabase.leftHandedPits;
  garageDepth = aiDatabase.garageDepth;
  return e != nullptr;
}

// ---- The car model's record ----

void PitCrew::SetPushing(bool on) {
  // Only a real change counts, so repeating the same value leaves pushChanges alone.
  const uint8_t v = on ? 1 : 0;
  if (v == pushing) return;
  pushing = v;
  ++pushChanges;
}

// ---- Lifecycle ----

PitCrew::PitCrew() {
  // ReadScript reads a member's index after resetting it, so the number given here has to survive
  // CrewMember::Reset.
  for (int i = 0; i < CREW_MAX_MEMBERS; ++i) members[i].index = i;
  Clear();
}

PitCrew::~PitCrew() { Clear(); }

void PitCrew::Clear() {
  for (CrewMember &m : members) m.Reset();
  if (root) Instance::Destroy(root);
  root = nullptr;
  memberCount = 0;
  chief = nullptr;
  loaded = false;
  partner = PIT_CREW_SLOTS;
  carPosition = carOrientation = Vector3{0, 0, 0};
  flags = 0;
  chiefClear = 0;
  stage = 0;
  wheelsMode = 0;
  timelineStart = 0.0f;
  timelineLast = -1.0f;
  for (float &t : eventTimes) t = kEventNever;
  for (float &d : delays) d = 0.0f;
}

int PitCrew::Load(Slot *owner, const char *listPath, const CrewMeshDesc *wheels[4], const char *rootName,
                  bool reduced) {
  // Clear zeroes flags and the partner, so it has to run before CREW_REDUCED is set below;
  // ParseScripts then reads that flag to decide how many scripts to take.
  Clear();
  slot = owner;
  if (slot) {
    slotIndex = slot->slotIndex;
    car.Fill(*slot);
    localPlayer = slot->GetControl() == CONTROL_PLAYER;
  }
  partner = PIT_CREW_SLOTS;
  // The crew's archive lies beside its list.
  char folder[260] = {};
  // Everything after the last backslash is dropped, or after the last slash when there is no
  // backslash. A bare file name leaves the folder empty, and then no search path is added or
  // removed.
  SafeCopy(folder, listPath ? listPath : "");
  char *cut = strrchr(folder, '\\');
  if (!cut) cut = strrchr(folder, '/');
  if (cut)
    cut[1] = 0;
  else
    folder[0] = 0;
  MasFile *archive = nullptr;
  if (folder[0]) Engine::AddSearchPath(folder, false);
  char archivePath[300];
  SafeFormat(archivePath, sizeof(archivePath), "%sPITANIMS.ZEK", folder);
  Engine::OpenMasFile(&archive, archivePath, false);
  if (reduced)
    flags |= CREW_REDUCED;
  else
    flags &= ~uint32_t(CREW_REDUCED);
  // The archive and the search path are there only while the scripts are parsed, so the meshes and
  // motions the scripts name have to be loaded inside this call.
  const int result = ParseScripts(listPath, wheels, rootName);
  if (archive) Engine::CloseMasFile(archive, false);
  if (folder[0]) Engine::RemoveSearchPath(folder, false);
  return result;
}

// Returns -1 when the list cannot be loaded, with the crew still untouched, or when the root
// instance cannot be made, by which time the old members are gone. Without a scene the root stays
// null and the scripts are read all the same.
int PitCrew::ParseScripts(const char *listPath, const CrewMeshDesc *wheels[4], const char *rootName) {
  FileBlock *list = listPath ? Engine::LoadFile(listPath) : nullptr;
  if (!list) return -1;
  for (CrewMember &m : members) m.Reset();  // their instances go before the root they hang on
  if (root) Instance::Destroy(root);
  root = nullptr;
  if (vidMan.scene && (vidMan.scene->CreateInstance(&root, rootName ? rootName : "PITCREW", INSTANCE_MOVABLE) != 0 || !root)) {
    TRACE(1, "Cannot make the pit crew's instance %s", rootName ? rootName : "");
    root = nullptr;
    delete list;
    return -1;
  }
  loaded = true;
  memberCount = 0;
  char folder[260] = {};
  SafeCopy(folder, listPath);
  char *cut = strrchr(folder, '\\');
  if (!cut) cut = strrchr(folder, '/');
  if (cut)
    cut[1] = 0;
  else
    folder[0] = 0;
  KeyReader kr;
  const char *p = reinterpret_cast<const char *>(list->data), *end = p + list->size;
  while (p < end) {
    const char *nl = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
    const char *lineEnd = nl ? nl : end;
    std::string text(p, lineEnd);
    p = nl ? nl + 1 : end;
    if (!kr.SetLine(text.c_str()) || kr.ParseLine() != KEYLINE_DATA) continue;
    char scriptPath[520];
    SafeFormat(scriptPath, sizeof(scriptPath), "%s%s", folder, kr.line);
    FileBlock *script = Engine::LoadFile(scriptPath);
    if (!script) continue;  // a missing script is skipped
    ReadScript(reinterpret_cast<const char *>(script->data), script->size, wheels);
    delete script;
    // A reduced crew ends after the first script that loads; missing ones before it do not count,
    // because they were skipped above.
    if (flags & CREW_REDUCED) break;
  }
  delete list;
  // ALWAYSON lines have already started their members while the scripts were read. This puts the
  // whole crew at rest again, and in session kinds 6 and 0 Stop is told not to hide the always-on
  // ones.
  for (int i = 0; i < memberCount; ++i) members[i].Stop(!(sessionKind == 6 || sessionKind == 0));
  flags &= ~uint32_t(CREW_RUNNING | CREW_TIMELINE);
  for (int i = 0; i < memberCount; ++i) members[i].ApplyPosition();
  chief = nullptr;
  for (int i = 0; i < memberCount; ++i)
    if (members[i].role == ROLE_CHIEF) {
      chief = &members[i];
      break;
    }
  return 0;
}

// Looks only at the members below the given index. An ATTACH key passes the holder's own index, so
// whatever a member carries must be declared earlier in the scripts than the member itself.
CrewMember *PitCrew::FindMember(const char *name, int before) {
  for (int i = 0; i < before && i < memberCount; ++i)
    if (SameText(members[i].name, name)) return &members[i];
  return nullptr;
}

// Reads one script line by line, with m as the member whose block is open. The order of the tests
// matters: a MOVE line can carry ROTATION and POSITION keys of its own, so it has to be handled
// before the plain ROTATION and POSITION lines, which are found by searching the whole line.
void PitCrew::ReadScript(const char *text, size_t length, const CrewMeshDesc *const wheels[4]) {
  KeyReader kr;
  CrewMember *m = nullptr;
  bool skipping = false;  // after a member whose mesh failed, up to the next ACTOR line
  const char *p = text, *end = text + length;
  while (p < end) {
    const char *nl = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
    const char *lineEnd = nl ? nl : end;
    // Lines of at most 511 characters; a longer one reads on as the next line.
    if (lineEnd - p > 511) lineEnd = p + 511, nl = nullptr;
    std::string raw(p, lineEnd);
    p = nl ? nl + 1 : lineEnd;
    if (raw.find('\0') != std::string::npos) raw.resize(raw.find('\0'));
    if (!kr.SetLine(raw.c_str())) continue;
    const int kind = kr.ParseLine();
    if (kind == KEYLINE_CLOSE_BRACE) {
      m = nullptr;
      skipping = false;
      continue;
    }
    if (kind != KEYLINE_DATA) continue;
    const char *line = kr.line;
    if (strstr(line, "ACTOR ")) {
      char name[CREW_NAME_SIZE] = {};
      if (sscanf(strstr(line, "ACTOR "), "ACTOR %63s", name) != 1) continue;
      CleanName(name);
      skipping = false;
      // The member beyond the last place is dropped together with its block; skipping stays on
      // until the next ACTOR line or closing brace.
      if (memberCount >= CREW_MAX_MEMBERS) {
        TRACE(1, "Too many crew members in %s", name);
        m = nullptr;
        skipping = true;
        continue;
      }
      m = &members[memberCount++];
      m->Reset();
      m->crew = this;
      m->role = CrewRoleFromName(name);
      SafeCopy(m->name, name);
      m->chiefOrBoard = SameText(name, "TE") || SameText(name, "PB");
      continue;
    }
    if (!m || skipping) continue;
    char first[260] = {}, second[260] = {};
    if (kr.GetNames("MESH", first, sizeof(first), second, sizeof(second))) {
      CleanName(first);
      CleanName(second);
      // Each '$' in the mesh name selects the fuel rig's model: 'R' for rig types 0 and 1, 'F' for
      // the others.
      for (char *c = first; *c; ++c)
        if (*c == '$') *c = (car.fuelRigType == 0 || car.fuelRigType == 1) ? 'R' : 'F';
      // Names stand in OFF and ON pairs, so half the index is the wheel and the low bit tells
      // which of the pair it is. "WRLON" is at 5, which makes wheel 2, rear left, the one put on.
      int wheel = -1;
      for (int i = 0; i < 8; ++i)
        if (SameText(m->name, kWheelActors[i])) wheel = i;
      int r;
      if (wheel >= 0)
        r = m->InitWheel(wheel / 2, (wheel & 1) != 0, wheels ? wheels[wheel / 2] : nullptr, root);
      else
        r = m->LoadNamedMesh(m->name, first, second, root, false);
      // A wheel that fails to load keeps its place, so later ATTACH keys still find it by name.
      // Another member gives its place back; it was the last one added, so lowering the count is
      // enough.
      if (r != 0 && wheel < 0) {
        m->Reset();
        --memberCount;
        m = nullptr;
        skipping = true;
      }
      continue;
    }
    float lod;
    if (kr.FindKey("LODOUT")) {
      if (kr.GetFloats("LODOUT", &lod)) m->lodOut = lod, m->ApplyLodOut();
      continue;
    }
    if (strstr(line, "MOVE")) {
      if (!kr.GetNames("MOVE", first, sizeof(first), second, sizeof(second))) continue;
      CleanName(first);
      // Fills in the motion name: '#' becomes 'R' and '$' the fuel cap variant. The side is read
      // two characters after the '$', so with variant 3 for the left cap "FILL$_L" becomes
      // "FILL3_L"; without an 'L' there the right cap is used. The remainder by 10 keeps the
      // result to one character.
      for (char *c = first; *c; ++c) {
        if (*c == '#') *c = 'R';
        if (*c == '$') {
          const bool left = c[1] && c[2] == 'L';
          *c = char('0' + (FuelCapVariant(car, left) % 10));
        }
      }
      // Starts from the defaults of PitStep, and a key that is absent from the line leaves its
      // default in place.
      PitStep s;
      int iv;
      float fv;
      char name[64];
      if (kr.GetInts("DEBUG", &iv)) s.debug = iv;
      if (kr.GetFloats("BLENDIN", &fv)) s.blendIn = fv;
      if (kr.GetFloats("BLENDOUT", &fv)) s.blendOut = fv;
      if (kr.GetInts("LOOP", &iv)) s.loops = iv;
      if (kr.GetNames("TIMER", name, sizeof(name), nullptr, 0)) s.timer = PitDelayFromName(name);
      if (kr.GetInts("RESETPOS", &iv)) s.resetPos = iv;
      if (kr.GetFloats("ROTATION", &fv)) s.rotation = fv * kScriptDegreesToRadians;
      if (kr.GetInts("POSITION", &iv)) s.snapToTarget = iv;
      if (kr.GetInts("REPOSITION", &iv)) s.reposition = iv != 0;
      if (kr.GetInts("SCALEZTRANS", &iv)) s.scaleZ = iv;
      for (int k = 0; k < 3; ++k) {
        char key[16], who[64], frame[64];
        snprintf(key, sizeof(key), "ATTACH%d", k + 1);
        if (kr.GetNames(key, who, sizeof(who), frame, sizeof(frame))) {
          CleanName(who);
          CrewMember *h = FindMember(who, m->index);
          // An unknown name leaves the slot at -1 and its time unset, so the step attaches nothing
          // there. The DETACH time is read regardless, because a step may let go of something an
          // earlier one took.
          if (h) {
            s.attach[k] = h->index;
            s.attachTime[k] = FrameTime(atoi(frame));
          }
        }
        snprintf(key, sizeof(key), "DETACH%d", k + 1);
        if (kr.GetInts(key, &iv)) s.detachTime[k] = FrameTime(iv);
      }
      if (kr.GetInts("NODETACHUPDATE", &iv)) s.noDetachUpdate = iv != 0;
      if (kr.GetInts("IK", &iv)) s.ik = iv;
      // The value has the form (kind,angle) with the angle in degrees. "(2,90)" gives kind 2 and a
      // quarter turn, while "(2)" sets the kind and leaves the angle at 0.
      if (kr.FindKey("WALK") && kr.token && kr.token[0] == '(') {
        int kindValue;
        float angle;
        const int n = sscanf(kr.token, "(%d,%f)", &kindValue, &angle);
        if (n >= 1) s.walkKind = kindValue;
        if (n == 2 && strchr(kr.token, ',') && strchr(kr.token, ',') < strchr(kr.token, ')'))
          s.walkAngle = angle * kScriptDegreesToRadians;
      }
      if (kr.GetNames("BLOCK", name, sizeof(name), nullptr, 0)) s.block = PitEventFromName(name);
      if (kr.GetInts("NOFORCEDUPDATE", &iv)) s.noForcedUpdate = iv;
      if (kr.GetInts("PARAM", &iv)) s.param = iv;
      // Cut down to whole seconds, so a mark less than one second into the step becomes 0, which
      // stands for never.
      if (kr.GetInts("CLEAR", &iv)) s.clearTime = int(FrameTime(iv));
      char motionFile[300];
      SafeFormat(motionFile, sizeof(motionFile), "%s.FXM", first);
      // Without a second name on the MOVE line the event goes in as null rather than as an empty
      // string.
      m->AddStep(motionFile, second[0] ? second : nullptr, s);
      continue;
    }
    if (strstr(line, "OFFSET")) {
      Vector3 v{0, 0, 0};
      sscanf(strstr(line, "OFFSET"), "OFFSET %f %f %f", &v.x, &v.y, &v.z);
      m->targetOffset = v;
      continue;
    }
    if (strstr(line, "ROTATION")) {
      float deg = 0.0f;
      if (sscanf(strstr(line, "ROTATION"), "ROTATION %f", &deg) == 1) m->angles.y = deg * kScriptDegreesToRadians;
      continue;
    }
    if (strstr(line, "POSITION")) {
      // Numbers missing from the line stay 0, here and for OFFSET.
      Vector3 v{0, 0, 0};
      sscanf(strstr(line, "POSITION"), "POSITION %f %f %f", &v.x, &v.y, &v.z);
      m->position = v;
      continue;
    }
    if (strstr(line, "ALWAYSON")) {
      m->alwaysOn = true;
      m->Start();
    }
  }
}

// ---- Placement, start and stop ----

void PitCrew::PlaceAtPit() {
  if (slot) {
    Vector3 P, A;
    if (steward.GetPitSpot(*slot, P, A)) {
      // The frame's origin is the pit spot moved back by the crew point's x and z along the spot's
      // own axes, so the car's crew point comes to lie over the spot. The height is the spot's
      // own.
      const Vector3 R = slot->vehicle.GetCrewPoint();
      Matrix3 m;
      EulerToMatrix(A, m);
      m.TransformPoint(P, Vector3{-R.x, 0.0f, -R.z}, carPosition);
      carOrientation = A;
      car.crewPoint = R;
      if (root) {
        root->SetPositionOrientation(carPosition.x, carPosition.y, carPosition.z, A.x, A.y, A.z);
        root->Show();
      }
      // The garage in the crew frame, for the walks.
      Vector3 G, GA;
      if (steward.GetGarageSpot(*slot, G, GA)) {
        m.InverseTransformPoint(carPosition, G, car.garagePoint);
        car.garageYaw = GA.y - A.y;
      }
    }
  }
  for (int i = 0; i < memberCount; ++i)
    if (members[i].alwaysOn) members[i].PlaceAtTarget();
  // The partner car sharing the box: the crew that was shown first keeps it.
  partner = PIT_CREW_SLOTS;
  // Takes the first other car in use with the same pitIndex and a crew, and makes the two each
  // other's partner. If that crew has not given up guidance, this one is stopped and hidden, which
  // sets CREW_NO_GUIDANCE on it; if the other already has the flag, this crew stays as it is.
  if (!slot) return;
  for (int i = 0; i < PIT_CREW_SLOTS; ++i) {
    Slot &other = slots[i];
    if (&other == slot || other.GetControl() == CONTROL_NONE || other.pitIndex != slot->pitIndex) continue;
    PitCrew *crew = CurrentPitCrew(other);
    if (!crew) continue;
    partner = i;
    crew->partner = slotIndex;
    if (!(crew->flags & CREW_NO_GUIDANCE)) StopCrew(true, false);
    break;
  }
}

void PitCrew::Reset() {
  PlaceAtPit();
  for (int i = 0; i < memberCount; ++i) members[i].AdjustToCar();
}

// Takes the suit's livery from the driver's body: a first texture stage named "BODY12" gives the
// suffix "12". Every link from the instance to the stage is tested, and where one is absent, or
// the name starts otherwise, the suffix stays empty. Setup runs on all members either way.
void PitCrew::ApplyDriverLivery() {
  char suffix[64] = {};
  if (slot) {
    // The car's wheels and body offset are known once its graphics are loaded.
    car.Fill(*slot);
    Instance *body = root ? slot->vehicle.graphics.driverBody : nullptr;
    Mesh *mesh = body && body->meshes.count == 1 ? static_cast<Mesh *>(body->meshes.ItemAt(0)) : nullptr;
    Material *material = mesh && mesh->sectionCount > 0 ? mesh->sections[0].material : nullptr;
    TextureStage *stage = material ? material->GetStage(material->GetFirstStage(0)) : nullptr;
    if (stage && strncasecmp(stage->name, "BODY", 4) == 0) SafeCopy(suffix, stage->name + 4);
  }
  for (int i = 0; i < memberCount; ++i) members[i].Setup(suffix);
}

void PitCrew::Start(bool walkOut, bool chiefOnly) {
  // A crew that already runs is not started again, as that would throw away its stage and wheels
  // mode; only the partner's crew is stood down.
  if (IsRunning()) {
    if (partner >= 0 && partner < PIT_CREW_SLOTS && slots[partner].GetControl() != CONTROL_NONE)
      if (PitCrew *other = CurrentPitCrew(slots[partner])) other->StopCrew(true, false);
    return;
  }
  // Members have to be started before SETUP is sent below, because Deliver passes over those that
  // are not active.
  for (int i = 0; i < memberCount; ++i)
    if (!chiefOnly || members[i].chiefOrBoard || &members[i] == chief) members[i].Start();
  if (walkOut)
    flags |= CREW_WALK_OUT;
  else
    flags &= ~uint32_t(CREW_WALK_OUT);
  flags &= ~uint32_t(CREW_WORK_DONE | CREW_NO_GUIDANCE);
  flags |= CREW_RUNNING;
  SendEvent(PE_SETUP);
  stage = 0;
  wheelsMode = 0;
  chiefClear = 0;
  // Starting this crew stands the partner car's crew down.
  if (partner >= 0 && partner < PIT_CREW_SLOTS && slots[partner].GetControl() != CONTROL_NONE)
    if (PitCrew *other = CurrentPitCrew(slots[partner])) other->StopCrew(true, false);
}

// Ends the run in one of three ways for each member. With hideAll everyone is stopped and hidden,
// and the crew gives up guidance of the box. With keepChief the local player's chief and board go
// back to their SETUP step and stay active. In the other cases the member stops, and the session
// kind decides about the always-on ones.
void PitCrew::StopCrew(bool hideAll, bool keepChief) {
  for (int i = 0; i < memberCount; ++i) {
    CrewMember &m = members[i];
    if (hideAll)
      m.Stop(true);
    else if (keepChief && m.chiefOrBoard && localPlayer)
      m.PlayEvent(PE_SETUP);
    else
      m.Stop(!(sessionKind == 6 || sessionKind == 0));
  }
  if (hideAll) flags |= CREW_NO_GUIDANCE;
  flags &= ~uint32_t(CREW_RUNNING | CREW_TIMELINE);
}

// Brings out the chief and the board without setting CREW_RUNNING, so Update moves them but no
// stage or timeline event is sent. It does nothing once the chief is active, which makes repeated
// calls harmless.
void PitCrew::PrepareIdle() {
  if (IsRunning() || !chief || chief->active) return;
  for (int i = 0; i < memberCount; ++i)
    if (members[i].chiefOrBoard) members[i].Start();
  const PitStep *s = chief->CurrentStep();
  // A chief already in a SETUP step, or in one whose block is SETUP, is left alone so that the
  // motion does not begin again.
  if (s && (s->event == PE_SETUP || s->block == PE_SETUP)) return;
  const int i = chief->FindStepFor(PE_SETUP);
  if (i >= 0) chief->StartStep(i);
}

void PitCrew::Deliver(int event) {
  // The hook hears of every event first, even when no member is active to play it.
  if (eventHook) eventHook(eventUser, event, now);
  for (int i = 0; i < memberCount; ++i)
    if (members[i].active) members[i].PlayEvent(event);
}

void PitCrew::SendEvent(int event) { Deliver(event); }

void PitCrew::NoteOvershoot(bool started) {
  if (chief) chief->PlayEvent(started ? PE_OVERSHOOT_START : PE_OVERSHOOT_END);
}

// ---- Schedule ----

void PitCrew::ScheduleStop(const PitStopPlan &plan) {
  float end = plan.base + plan.baseTail;
  for (float &t : eventTimes) t = kEventNever;
  if (plan.refuel) {
    // With fuelStart 2 and fuelLead 0.5 both events come at 2.5; a run of 6, a tail of 1 and a
    // vent of 0.5 then put the end at 10 or later.
    eventTimes[PE_FUEL_FILL] = eventTimes[PE_FUEL_VENT] = plan.fuelStart + plan.fuelLead;
    delays[5] = delays[6] = plan.fuelVent;
    end = std::fmax(end, plan.fuelTail + plan.fuelRun + eventTimes[PE_FUEL_FILL] + plan.fuelVent);
  } else if (plan.changeRear) {
    eventTimes[PE_NO_FUEL] = plan.base;
  }
  const float L = plan.leftWheelTime, R = plan.rightWheelTime;
  // The jacks go up with the earlier side and come down after the later one. With L 1.0, R 1.5,
  // wheelExtra 0.5 and wheelWork 4.0, they rise at 1.0 and drop at 6.0.
  const float first = std::fmin(L, R), down = std::fmax(L, R) + plan.wheelExtra + plan.wheelWork;
  if (plan.changeFront && plan.changeRear) {
    eventTimes[PE_FRONT_JACK_UP] = eventTimes[PE_REAR_JACK_UP] = first;
    eventTimes[PE_WHEEL_LEFT_BOTH] = L;
    eventTimes[PE_WHEEL_RIGHT_BOTH] = R;
    eventTimes[PE_FRONT_JACK_DOWN] = eventTimes[PE_REAR_JACK_DOWN] = down;
    wheelsMode = 3;
  } else if (plan.changeFront) {
    eventTimes[PE_FRONT_JACK_UP] = first;
    eventTimes[PE_WHEEL_LEFT_FRONT] = L;
    eventTimes[PE_WHEEL_RIGHT_FRONT] = R;
    eventTimes[PE_FRONT_JACK_DOWN] = down;
    wheelsMode = 1;
  } else if (plan.changeRear) {
    eventTimes[PE_REAR_JACK_UP] = first;
    eventTimes[PE_WHEEL_LEFT_REAR] = L;
    eventTimes[PE_WHEEL_RIGHT_REAR] = R;
    eventTimes[PE_REAR_JACK_DOWN] = down;
    wheelsMode = 2;
  } else {
    wheelsMode = 0;
  }
  if (plan.changeFront || plan.changeRear) end = std::fmax(end, down + plan.afterJack);
  // Maps a jitter of -1 to no delay, 0 to half a second and 1 to a full second. The indices cross
  // over because jitter follows the wheel numbering, left first, while the delay names put right
  // first.
  delays[1] = (plan.jitter[1] + 1.0f) / 2.0f;
  delays[2] = (plan.jitter[0] + 1.0f) / 2.0f;
  delays[3] = (plan.jitter[3] + 1.0f) / 2.0f;
  delays[4] = (plan.jitter[2] + 1.0f) / 2.0f;
  eventTimes[PE_PITBOARD_DOWN] = 0.0f;
  eventTimes[PE_PITBOARD_UP] = end - 3.6f;
  // No front wheels are changed, yet the front jack still gets its two events: up at once and down
  // a second before the last afterJack stretch. An end of 10 with afterJack 1 gives 8, and a short
  // stop is held at 0.
  if (eventTimes[PE_FRONT_JACK_UP] == kEventNever) {
    eventTimes[PE_FRONT_JACK_UP] = 0.0f;
    eventTimes[PE_FRONT_JACK_DOWN] = std::fmax(end - plan.afterJack - 1.0f, 0.0f);
  }
}

// Spreads the steps over d seconds. With d at 10 the board goes up at 6.4, RMAN2 and SMAN3 start
// at 5, SMAN2 at 2.5 and SMAN4 at 7.5.
void PitCrew::ScheduleTenSecond(float d) {
  for (float &t : eventTimes) t = kEventNever;
  eventTimes[PE_10SEC_PITBOARD_DOWN] = 0.0f;
  eventTimes[PE_10SEC_PITBOARD_UP] = d - 3.6f;
  eventTimes[PE_10SEC_FMAN_FLEFT] = 0.0f;
  eventTimes[PE_10SEC_NMAN] = 0.0f;
  eventTimes[PE_10SEC_RMAN] = 0.0f;
  eventTimes[PE_10SEC_RMAN2] = d / 2.0f;
  eventTimes[PE_10SEC_SMAN] = 0.0f;
  eventTimes[PE_10SEC_SMAN2] = d / 4.0f;
  eventTimes[PE_10SEC_SMAN3] = d / 2.0f;
  eventTimes[PE_10SEC_SMAN4] = 3.0f * d / 4.0f;
  eventTimes[PE_10SEC_STARTERREAR] = 0.0f;
}

// Moves the stop by x seconds. The fuel events keep their times and their delays grow by x
// instead. Unused events are passed over so that they still compare equal to kEventNever.
void PitCrew::ShiftSchedule(float x) {
  for (int i = 0; i < PIT_EVENT_COUNT; ++i)
    if (i != PE_FUEL_FILL && i != PE_FUEL_VENT && eventTimes[i] != kEventNever) eventTimes[i] += x;
  delays[5] += x;
  delays[6] += x;
}

void PitCrew::StartTimeline(float time) {
  if (!IsRunning()) return;
  timelineStart = time;
  // Below zero, so that events set for time 0 still fall inside the first window Update looks at.
  timelineLast = -1.0f;
  flags |= CREW_TIMELINE;
}

// ---- Update ----

void PitCrew::SetFittedTyreFrame(bool front, int compound) {
  const int frame = compound == 5 ? 1 : compound == 6 ? 2 : compound == 7 ? 3 : 0;
  // Kept even without a car, before the wheels are touched. Below, only the wheels to be put on at
  // the given end of the car get the new picture; the ones taken off keep theirs.
  fittedTyreFrame[front ? 0 : 1] = frame;
  if (!slot) return;
  Material *const *treads = slot->vehicle.graphics.treadMaterials;
  for (int i = 0; i < memberCount; ++i) {
    CrewMember &m = members[i];
    if (m.role != ROLE_CAR_WHEEL || !m.shownOnStart || !m.instance) continue;
    if ((m.wheelIndex < 2) != front) continue;
    for (int k = 0; k < 3; ++k)
      if (treads[k]) m.instance->SetTextureFrame(frame, treads[k], 1);
  }
}

// Projects the other cars in the pit lane onto the lane's direction and works out when each will
// draw level with this one. A car 40 behind at speed 20 arrives in 2 seconds and blocks the lane;
// at 120 behind it takes 6 and does not. A car moving away gives a negative time. Without a
// waypoint or a direction the lane counts as clear.
bool PitCrew::IsLaneClear() const {
  if (!slot) return true;
  const Vehicle &car = slot->vehicle;
  const Waypoint *w = car.GetNearestWaypoint();
  if (!w) return true;
  Vector3 d = w->toNext;
  d.NormalizeSafe();
  if (d.IsZero()) return true;
  const float here = Vector3::Dot(d, car.position);
  for (int i = 0; i < PIT_CREW_SLOTS; ++i) {
    const Slot &other = slots[i];
    if (&other == slot || other.GetControl() == CONTROL_NONE || !other.vehicle.pitAction.onPitLane) continue;
    const float s = Vector3::Dot(d, other.vehicle.velocity);
    // A car with no speed along the lane will not arrive, and dividing by its speed has to be
    // avoided.
    if (s == 0.0f) continue;
    const float t = (here - Vector3::Dot(d, other.vehicle.position)) / s;
    if (t > 0.0f && t < 5.0f) return false;
  }
  return true;
}

void PitCrew::Update(float time, float dt) {
  now = time;
  // A crew that serves a car on the track waits for the lane to clear before sending it off.
  if (slot) laneClear = IsLaneClear();
  const int owner = slotIndex < 0 ? RECORD_NO_OWNER : slotIndex;
  PackedRecord *r = outgoingRecords.Alloc();
  r->SetHeader(RECORD_PIT, 6, 16, owner, time, DELIVERY_LOCAL);
  memset(r->payload, 0, 16);
  // The top bit says that the crew runs and the lowest that the tyres are hidden;
  // ApplyTyresHiddenRecord reads the lowest back. The record goes out even for a crew that has not
  // been loaded.
  const uint32_t crewWord = (IsRunning() ? 0x80000000u : 0u) | (tyresHidden ? 1u : 0u);
  memcpy(r->payload, &crewWord, 4);
  if (!loaded) return;
  const float t = time - timelineStart;
  if (IsRunning()) {
    // True while an active member walks or is in a step with this PARAM. Param 2 therefore holds
    // back CLEARUP, and param 3 holds back the end of the run.
    auto busy = [this](int param) {
      for (int i = 0; i < memberCount; ++i) {
        const CrewMember &m = members[i];
        if (!m.active) continue;
        if (m.walking || m.GetStepParam() == param) return true;
      }
      return false;
    };
    // Can cut in at whatever stage the crew has reached. The test for stage 6 keeps CLEARUP from
    // being sent again on later frames.
    if ((flags & CREW_WORK_DONE) && stage != 6 && !busy(2)) {
      SendEvent(PE_CLEARUP);
      stage = 6;
    }
    // At most one stage is passed per frame, each waiting for its own condition. The limit 5625 in
    // stage 1 is a distance of 75 squared. Stage 5 has no case: the crew stays there until
    // CREW_WORK_DONE moves it on to stage 6.
    switch (stage) {
      case 0:
        if (chief && !chief->walking) SendEvent(PE_WAIT_CAR), stage = 1;
        break;
      case 1:
        if (pitState == 2 && chiefDistanceSquared < 5625.0f) SendEvent(PE_DIRECT_CAR), stage = 2;
        break;
      case 2:
        if (pitState == 3) SendEvent(PE_STOP_CAR), stage = 3;
        break;
      case 3:
        SendEvent(PE_WORK_START), stage = 4;
        break;
      case 4:
        if ((!chief || chief->GetStepParam() != 0) && pitState == 4 && engineRunning && laneClear)
          SendEvent(PE_SEND_CAR), stage = 5;
        break;
      case 6:
        if (!busy(3)) {
          StopCrew(false, true);
          return;
        }
        break;
      default:
        break;
    }
    if (flags & CREW_TIMELINE) {
      // Delivers what falls after the last frame's time and up to this one. An event at 5.0 goes
      // out on the frame that steps from 4.98 to 5.02, and the next window begins at 5.02, so it
      // is not sent twice.
      for (int e = 0; e < PIT_EVENT_COUNT; ++e)
        if (timelineLast < eventTimes[e] && eventTimes[e] <= t) Deliver(e);
    }
  }
  for (int i = 0; i < memberCount && !ViewingReplay(); ++i) {
    CrewMember &m = members[i];
    if (!m.active) continue;
    PackedRecord *mr = outgoingRecords.Alloc();
    mr->SetHeader(RECORD_PIT, 7, 16, owner, time, DELIVERY_LOCAL);
    // The member's index takes the low five bits, enough for 32 against a limit of 20;
    // ApplyMemberRecord uses it to find the member again.
    uint32_t words[4] = {uint32_t(i) & 31u, 0, 0, 0};
    m.Update(dt, words);
    memcpy(mr->payload, words, 16);
  }
  // Taken after the members have moved, since their update is where the chief's clear mark can be
  // reached.
  chiefClear = (!chief || chief->cleared) ? 1 : 0;
  timelineLast = t;
}

// Showing applies to all of the crew's wheels. Hiding takes only a put-on wheel that has been
// handed over and a taken-off wheel that has not; the rest stay in view. A reduced crew changes
// nothing and returns false.
bool PitCrew::ShowWheels(bool show) {
  if (flags & CREW_REDUCED) return false;
  for (int i = 0; i < memberCount; ++i) {
    CrewMember &m = members[i];
    if (m.role != ROLE_CAR_WHEEL) continue;
    if (show)
      m.shown = true;
    else if ((m.shownOnStart && m.handedOver) || (!m.shownOnStart && !m.handedOver))
      m.shown = false;
  }
  return true;
}

// ---- Snapshots and records ----

void PitCrew::SaveState(CrewSnapshot &s, float time) const {
  s.partner = partner;
  s.stage = stage;
  s.flags = flags;
  s.wheelsMode = wheelsMode;
  // Stored relative to the moment of saving, so that the elapsed time survives a change of clock.
  // A timeline begun at 100 and saved at 112 is kept as -12; restored at 500 it begins at 488,
  // again 12 seconds ago.
  s.timelineStart = timelineStart - time;
  s.timelineLast = timelineLast;
  memcpy(s.eventTimes, eventTimes, sizeof(eventTimes));
  memcpy(s.delays, delays, sizeof(delays));
  s.memberCount = memberCount;
  for (int i = 0; i < memberCount; ++i) members[i].SaveState(s.members[i]);
  s.tyresHidden = tyresHidden ? 1 : 0;
}

void PitCrew::RestoreState(const CrewSnapshot &s, float time) {
  partner = s.partner;
  stage = s.stage;
  flags = s.flags;
  wheelsMode = s.wheelsMode;
  timelineStart = s.timelineStart + time;
  timelineLast = s.timelineLast;
  memcpy(eventTimes, s.eventTimes, sizeof(eventTimes));
  memcpy(delays, s.delays, sizeof(delays));
  // The snapshot may hold another number of members than this crew, so only the places both have
  // are restored.
  const int n = memberCount < s.memberCount ? memberCount : s.memberCount;
  for (int i = 0; i < n; ++i) members[i].RestoreState(s.members[i]);
  tyresHidden = s.tyresHidden != 0;
  // Not part of the snapshot, so it is worked out again once the chief has been restored.
  chiefClear = (!chief || chief->cleared) ? 1 : 0;
}

// The crew's own records come back to it through the dispatcher every frame; only a viewed
// replay moves the members by them (a live crew would lose what its members hold).
void PitCrew::ApplyMemberRecord(const PackedRecord &record) {
  if (record.GetLength() < 16 || !ViewingReplay()) return;
  uint32_t words[4];
  memcpy(words, record.payload, 16);
  const int i = int(words[0] & 31u);
  // Five bits can name a place beyond the members loaded; such a record is ignored.
  if (i < memberCount) members[i].ApplyRecord(words);
}

void PitCrew::ApplyTyresHiddenRecord(const PackedRecord &record) {
  if (record.GetLength() < 4 || !ViewingReplay()) return;
  uint32_t w;
  memcpy(&w, record.payload, 4);
  tyresHidden = (w & 1u) != 0;
}

}  // namespace ktrn

#include "race/aidatabase.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

Vector3 Sub(const Vector3 &a, const Vector3 &b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }

float Distance2(const Vector3 &a, const Vector3 &b) { return Sub(a, b).LengthSquared(); }

// Squared distance with the height counted four times, for the zone search.
float WeightedDistance2(const Vector3 &a, const Vector3 &b) {
  const float dx = a.x - b.x, dy = 4.0f * (a.y - b.y), dz = a.z - b.z;
  return dx * dx + dz * dz + dy * dy;
}

float Horizontal2(const Vector3 &a, const Vector3 &b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}

// The point has passed the waypoint: its line point lies behind the point along the line.
bool Passed(const Waypoint &w, const Vector3 &point) {
  return (w.line.x - point.x) * w.lineDirection.x + (w.line.z - point.z) * w.lineDirection.z < 0.0f;
}

void CopySpot(const PathSpot *spot, Vector3 &position, Vector3 &orientation) {
  position = spot ? spot->position : Vector3{0, 0, 0};
  orientation = spot ? spot->orientation : Vector3{0, 0, 0};
}

}  // namespace

AIDatabase::AIDatabase()
    : garageDepth(-1.0f),
      grooveWidth(6.0f),
      grooveWidthWet(4.3125f),
      firstPitLaneBranch(1),
      firstGridBranch(2),
      firstPitBoxBranch(3),
      endBranches(4),
      aiStrength(1.0f),
      worstAdjust(0.5f),
      midAdjust(1.0f),
      bestAdjust(1.3f),
      qualRatio(1.005f),
      raceRatio(0.99f),
      leftHandedPits(false),
      waypointCount(0),
      waypoints(nullptr),
      lapLength(0.0f),
      sector1End(0.0f),
      sector2End(0.0f),
      estimatedLapTime(0.0f),
      fuelUse(0.0f),
      teleportSpots(nullptr),
      gridSpots(nullptr),
      pitSpots(nullptr),
      garageSpots(nullptr),
      scrSpots(nullptr),
      pitlanes(1),
      startinggrid(16),
      pitspots(52),
      garagespots(3),
      gridSpotCount(0),
      groovePhase(0),
      grooveDryness(0.0f),
      grooveCursor(0),
      announcedWaypoints(0),
      initialised(false) {
  aiFileName[0] = 0;
}

// ---- Lifecycle ----

void AIDatabase::SetDefaults() {
  garageDepth = -1.0f;
  grooveWidth = 6.0f;
  grooveWidthWet = 4.3125f;
  worstAdjust = 0.5f;
  midAdjust = 1.0f;
  bestAdjust = 1.3f;
  lapLength = 3.0f;
  sector1End = 1.0f;
  sector2End = 2.0f;
  estimatedLapTime = -1.0f;
  pitlanes = 1;
  startinggrid = 16;
  pitspots = 52;
  garagespots = 3;
  leftHandedPits = false;
  announcedWaypoints = 0;
  aiFileName[0] = 0;
  FreeWaypoints();
  FreeSpotTables();
}

GRes AIDatabase::Init() {
  TRACE(2, "Entered AIDatabase::Init()");
  SetDefaults();
  initialised = true;
  char name[256];
  if (trackDatabase.GetRaceValue(name, sizeof name, "AI Database File", nullptr) != 0)
    SafeCopy(name, playerFile.aiDatabaseFile.Get() ? playerFile.aiDatabaseFile.Get() : "");
  ReadPath(name);
  ComputeStrength();
  return 0;
}

void AIDatabase::ComputeStrength() {
  const int v = playerFile.aiDriverStrength.value;
  if (v <= 100) {
    const float t = float(v - 70) * (1.0f / 30.0f);
    aiStrength = (1.0f - t) * worstAdjust + t * midAdjust;
  } else {
    const float t = float(v - 100) * 0.05f;
    aiStrength = (1.0f - t) * midAdjust + t * bestAdjust;
  }
}

GRes AIDatabase::Restart() {
  TRACE(2, "Entered AIDatabase::Restart()");
  PrepareGeometry(CurrentDryness());
  LinkBranches();
  return 0;
}

void AIDatabase::LinkBranches() {
  for (int i = 0; i < waypointCount; ++i) {
    Waypoint &w = waypoints[i];
    if (w.branch >= firstPitBoxBranch) {
      Waypoint *n = FindNearestWaypoint(w.pos, 1);
      if (!n) continue;
      w.link = n;
      w.linkIndex = int(n - waypoints);
      w.dryLateral = (w.pos.x - n->pos.x) * n->perp.x + (w.pos.z - n->pos.z) * n->perp.z;
    } else if (w.branch == 1 && !w.link) {
      Waypoint *n = FindNearestWaypoint(w.pos, 0);
      bool onTrack = false;
      if (n) {
        const float e = (w.pos.x - n->pos.x) * n->perp.x + (w.pos.z - n->pos.z) * n->perp.z;
        onTrack = e < 0.0f ? -e < n->roomNegative : e < n->roomPositive;
      }
      w.link = onTrack ? n : nullptr;
      w.linkIndex = onTrack ? int(n - waypoints) : -1;
    }
  }
}

GRes AIDatabase::Post() {
  TRACE(2, "Entered AIDatabase::Post()");
  FreeSpotTables();
  FreeWaypoints();
  estimatedLapTime = -1.0f;
  return 0;
}

void AIDatabase::FreeWaypoints() {
  delete[] waypoints;
  waypoints = nullptr;
  waypointCount = 0;
}

void AIDatabase::FreeSpotTables() {
  delete[] teleportSpots;
  delete[] gridSpots;
  delete[] pitSpots;
  delete[] garageSpots;
  delete[] scrSpots;
  teleportSpots = gridSpots = pitSpots = garageSpots = scrSpots = nullptr;
  gridSpotCount = 0;
}

void AIDatabase::AllocateSpotTables() {
  FreeSpotTables();
  // The reader keeps the counts within their bounds; these hold for counts set by hand too.
  if (startinggrid < 16) startinggrid = 16;
  if (startinggrid > AIW_MAX_STARTINGGRID) startinggrid = AIW_MAX_STARTINGGRID;
  if (pitspots < 52) pitspots = 52;
  if (pitspots > AIW_MAX_PITSPOTS) pitspots = AIW_MAX_PITSPOTS;
  if (garagespots < 3) garagespots = 3;
  if (garagespots > AIW_MAX_GARAGESPOTS) garagespots = AIW_MAX_GARAGESPOTS;
  if (pitlanes < 0 || pitlanes > AIW_MAX_PITLANES) pitlanes = 1;
  const PathSpot empty = {Vector3{0, 0, 0}, Vector3{0, 0, 0}, nullptr};
  teleportSpots = new PathSpot[startinggrid];
  gridSpots = new PathSpot[startinggrid];
  for (int i = 0; i < startinggrid; ++i) teleportSpots[i] = gridSpots[i] = empty;
  gridSpotCount = startinggrid;
  pitSpots = new PathSpot[pitspots];
  for (int i = 0; i < pitspots; ++i) pitSpots[i] = empty;
  const int garages = pitspots * garagespots;
  garageSpots = new PathSpot[garages];
  scrSpots = new PathSpot[garages];
  for (int i = 0; i < garages; ++i) garageSpots[i] = scrSpots[i] = empty;
  firstPitLaneBranch = 1;
  firstGridBranch = pitlanes + 1;
  firstPitBoxBranch = pitlanes + 1 + startinggrid;
  endBranches = pitlanes + 1 + startinggrid + pitspots;
}

float AIDatabase::LapLength() { return lapLength; }

float AIDatabase::SplitDistance(int split) {
  if (split == 0) return sector1End;
  if (split == 1) return sector2End;
  return 0.0f;
}

// ---- Queries ----

Waypoint *AIDatabase::GetWaypoint(int index) {
  return waypoints && index >= 0 && index < waypointCount ? &waypoints[index] : nullptr;
}

Waypoint *AIDatabase::FindWaypoint(const Vector3 &point, Waypoint *hint) {
  Waypoint *best = nullptr, *candidate = nullptr;
  float e = FLT_MAX, a = 1e9f, limit = FLT_MAX;
  if (hint) {
    Waypoint *w = hint;
    float d = Horizontal2(point, w->pos);
    // A walk on a closed chain ends after one round even when every node is equally near.
    for (int k = 0; k < waypointCount && w->next && Horizontal2(point, w->next->pos) < d; ++k) {
      w = w->next;
      d = Horizontal2(point, w->pos);
    }
    Waypoint *back = hint;
    for (int k = 0; k < waypointCount && back->prev && Horizontal2(point, back->prev->pos) < d; ++k) {
      back = back->prev;
      d = Horizontal2(point, back->pos);
      w = back;
    }
    const float outside = w->DistanceOutside(point);
    if (outside < 0.0f) return w;
    best = candidate = w;
    e = WeightedDistance2(point, w->pos);
    a = outside;
    limit = (a + 30.0f) * (a + 30.0f);
  }
  for (int i = 0; i < waypointCount; ++i) {
    Waypoint &w = waypoints[i];
    if (w.branch != 0 && w.branch != 1) continue;
    const float e2 = WeightedDistance2(point, w.pos);
    if (e2 < e) {
      e = e2;
      best = &w;
    }
    if (a > 0.0f && e2 < limit) {
      const float g = w.DistanceOutside(point);
      if (g < a) {
        candidate = &w;
        a = g;
        limit = (g + 30.0f) * (g + 30.0f);
      }
    }
  }
  if (best && best->DistanceOutside(point) < 0.0f) return best;
  return candidate;
}

Waypoint *AIDatabase::FindNearestWaypoint(const Vector3 &point, int branch) {
  Waypoint *best = nullptr;
  float bestD = 1e37f;
  for (int i = 0; i < waypointCount; ++i) {
    Waypoint &w = waypoints[i];
    if (branch != -1 && w.branch != branch) continue;
    const float d = Distance2(w.line, point);
    if (d < bestD) {
      bestD = d;
      best = &w;
    }
  }
  if (best && Passed(*best, point)) return best->next;
  return best;
}

Waypoint *AIDatabase::FindWaypointOnBranch(const Vector3 &point, Waypoint *hint, int branch, bool checkAhead) {
  if (!hint) return FindNearestWaypoint(point, branch);
  Waypoint *start = hint;
  if (hint->branch != branch && hint->link && hint->link->branch == branch) start = hint->link;
  Waypoint *w = start;
  float d = Distance2(w->line, point);
  for (int k = 0; k < waypointCount; ++k) {
    if (!w->prev) return FindNearestWaypoint(point, branch);
    if (w->prev->branch != w->branch) break;
    const float dp = Distance2(w->prev->line, point);
    if (!(dp < d)) break;
    w = w->prev;
    d = dp;
  }
  Waypoint *f = start;
  for (int k = 0; k < waypointCount; ++k) {
    if (!f->next) return FindNearestWaypoint(point, branch);
    const float dn = Distance2(f->next->line, point);
    if (!(dn < d)) break;
    f = f->next;
    w = f;
    d = dn;
  }
  if (checkAhead && Passed(*w, point)) w = w->next;
  if (!w) return FindNearestWaypoint(point, branch);
  return w;
}

Waypoint *AIDatabase::AdvanceToNearest(const Vector3 &point, Waypoint *w) {
  if (!w || !w->next) return w;
  float walked = 0.0f;
  float d = Distance2(w->line, point);
  for (int k = 0; k < waypointCount && w->next; ++k) {
    const float dn = Distance2(w->next->line, point);
    if (!(dn < d) || walked + w->segmentLength > 200.0f) break;
    walked += w->segmentLength;
    w = w->next;
    d = dn;
  }
  return w;
}

float AIDatabase::GetLapDistance(const Vector3 &point) {
  Waypoint *w = FindWaypoint(point, nullptr);
  if (!w) return 0.0f;
  Vector3 u = Sub(w->Next()->pos, w->Prev()->pos);
  const float length = u.Length();
  float d = w->pathDistance;
  if (length > 0.0f) {
    u.Divide(u, length);
    d += Vector3::Dot(Sub(point, w->pos), u);
  }
  if (d < 0.0f) {
    d += lapLength;
    if (d < 0.0f) return 0.0f;
  } else if (d > lapLength) {
    d -= lapLength;
    if (d > lapLength) return lapLength;
  }
  return d;
}

// ---- Spots ----

bool AIDatabase::IsSpotSet(const Vector3 &position, const Vector3 &orientation) {
  return position.x != 0.0f || position.z != 0.0f || !orientation.IsZero();
}

bool AIDatabase::GetGridSpot(int index, Vector3 &position, Vector3 &orientation) const {
  CopySpot(nullptr, position, orientation);
  if (!gridSpots || gridSpotCount <= 0) return false;
  const PathSpot *spot = GetGridSpot(index);
  if (spot && !spot->IsEmpty()) {
    CopySpot(spot, position, orientation);
    return true;
  }
  if (index >= 0) {
    // Past the table the grid goes on in its columns as well.
    int n = index - 2;
    while (n >= gridSpotCount) n -= 2;
    while (n >= 0 && gridSpots[n].IsEmpty()) n -= 2;
    if (n >= 2 && !gridSpots[n - 2].IsEmpty()) {
      const float steps = float(index - n) / 2.0f;
      const Vector3 &p = gridSpots[n].position, &q = gridSpots[n - 2].position;
      position = Vector3{p.x + (p.x - q.x) * steps, p.y + (p.y - q.y) * steps, p.z + (p.z - q.z) * steps};
      orientation = gridSpots[n].orientation;
      return true;
    }
  }
  CopySpot(&gridSpots[0], position, orientation);
  return true;
}

bool AIDatabase::GetTeleportSpot(int index, Vector3 &position, Vector3 &orientation) const {
  const bool inside = teleportSpots && index >= 0 && index < gridSpotCount;
  CopySpot(inside ? &teleportSpots[index] : nullptr, position, orientation);
  return inside;
}

bool AIDatabase::GetPitSpot(int index, Vector3 &position, Vector3 &orientation, Waypoint **waypoint) const {
  const PathSpot *spot = GetPitSpot(index);
  CopySpot(spot, position, orientation);
  if (waypoint) *waypoint = spot ? spot->waypoint : nullptr;
  return spot != nullptr;
}

bool AIDatabase::GetGarageSpot(int team, int garage, Vector3 &position, Vector3 &orientation) const {
  const PathSpot *spot = GetGarageSpot(team, garage);
  CopySpot(spot, position, orientation);
  return spot != nullptr;
}

bool AIDatabase::GetScrSpot(int team, int garage, Vector3 &position, Vector3 &orientation) const {
  const bool inside = scrSpots && team >= 0 && team < pitspots && garage >= 0 && garage < garagespots;
  CopySpot(inside ? &scrSpots[team + garage * pitspots] : nullptr, position, orientation);
  return inside;
}

const PathSpot *AIDatabase::GetGridSpot(int index) const {
  return gridSpots && index >= 0 && index < gridSpotCount ? &gridSpots[index] : nullptr;
}

const PathSpot *AIDatabase::GetPitSpot(int pit) const {
  return pitSpots && pit >= 0 && pit < pitspots ? &pitSpots[pit] : nullptr;
}

const PathSpot *AIDatabase::GetGarageSpot(int pit, int garage) const {
  if (!garageSpots || pit < 0 || pit >= pitspots || garage < 0 || garage >= garagespots) return nullptr;
  return &garageSpots[pit + garage * pitspots];
}

int AIDatabase::CountValidPitSpots() const {
  int n = 0;
  while (n < 51) {
    const PathSpot *spot = GetPitSpot(n);
    if (!spot || spot->IsEmpty()) break;
    ++n;
  }
  return n;
}

}  // namespace ktrn

#include "tools/zektool/gentrack.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/masfile.h"
#include "engine/scene/imagefile.h"
#include "platform/sys_gfx.h"
#include "tools/zektool/gentext.h"

namespace zekgen {

namespace {

const double kPi = 3.14159265358979323846;
const double kPitLift = 0.02;  // the pit surfaces lie just above the grass they cross
const int kSafetyCarPit = 51;  // the safety car's pit (and its garage 0)
const double kRunOff = 20.0;   // metres of ground past the walls

double Smooth(double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  return t * t * (3 - 2 * t);
}

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

std::string Text(KeyReader &kr, const char *key) {
  char value[256];
  return kr.GetString(key, value, sizeof value) ? std::string(value) : std::string();
}

// The centre line as the segment list draws it, before the closure error is spread.
struct RawLine {
  struct Start {
    V3 p;
    double heading;  // forward = (cos h, 0, sin h); a left turn raises it
    double s;        // distance along the list
  };
  std::vector<Start> starts;  // one per segment, then the end
  const std::vector<TrackSegment> *segments = nullptr;

  void Build(const std::vector<TrackSegment> &list) {
    segments = &list;
    starts.clear();
    Start at{{0, 0, 0}, 0, 0};
    for (const TrackSegment &seg : list) {
      starts.push_back(at);
      at = Along(at, seg, seg.length);
    }
    starts.push_back(at);
  }

  static Start Along(const Start &from, const TrackSegment &seg, double d) {
    const V3 f{std::cos(from.heading), 0, std::sin(from.heading)};
    const V3 left{-f.z, 0, f.x};
    Start out = from;
    out.s = from.s + d;
    const double t = seg.length > 0 ? d / seg.length : 0;
    if (!seg.arc) {
      out.p = from.p + f * d;
    } else {
      const double sign = seg.degrees < 0 ? -1.0 : 1.0;
      const double a = d / seg.radius;
      out.p = from.p + f * (seg.radius * std::sin(a)) + left * (sign * seg.radius * (1 - std::cos(a)));
      out.heading = from.heading + sign * a;
    }
    out.p.y = from.p.y + seg.rise * Smooth(t);
    return out;
  }

  double Length() const { return starts.back().s; }

  V3 At(double s) const {
    // The last segment starting at or before s.
    size_t lo = 0, hi = segments->size() - 1;
    while (lo < hi) {
      const size_t mid = (lo + hi + 1) / 2;
      if (starts[mid].s <= s) lo = mid;
      else hi = mid - 1;
    }
    return Along(starts[lo], (*segments)[lo], s - starts[lo].s).p;
  }
};

// The closed centre line: the raw line with its closure error spread evenly along it.
struct Line {
  RawLine raw;
  double length = 0;
  V3 error;

  double Wrap(double s) const {
    s = std::fmod(s, length);
    return s < 0 ? s + length : s;
  }
  V3 At(double s) const {
    s = Wrap(s);
    return raw.At(s) - error * (s / length);
  }
  V3 Forward(double s) const {
    V3 d = At(s + 0.25) - At(s - 0.25);
    d.y = 0;
    return Normalised(d);
  }
  V3 Left(double s) const {
    const V3 f = Forward(s);
    return {-f.z, 0, f.x};
  }
  // A waypoint's perp: towards the right of the driving direction, the side of its right
  // width ("wp_width" gives the left width on its negative side, the right on its positive).
  V3 Perp(double s) const { return Left(s) * -1.0; }
  V3 Beside(double s, double lateral) const { return At(s) + Left(s) * lateral; }
};

double YawOf(V3 forward) { return std::atan2(-forward.x, -forward.z); }

}  // namespace

bool BoxesOnPositiveSide(const TrackSpec &spec) {
  // The track description's pit offset counts to the left; a waypoint's perp points to the right.
  return spec.pitOffset < 0;
}

// -------------------------------------------------------------------------------------------
// The parameter file

bool ReadTrackSpec(const char *path, TrackSpec &spec, std::string &error) {
  ParamFile in;
  if (!in.Open(path)) {
    error = std::string("cannot read ") + path;
    return false;
  }
  spec = TrackSpec();
  while (in.Next()) {
    KeyReader &kr = in.kr;
    const std::string &sec = in.section;
    if (in.sectionStart) {
      if (sec == "LAYOUT") spec.layouts.emplace_back();
      continue;
    }
    float a = 0, b = 0, c = 0;
    if (sec == "CIRCUIT") {
      if (kr.FindKey("Name")) spec.circuit = Text(kr, "Name");
      if (kr.FindKey("Venue")) spec.venue = Text(kr, "Venue");
      if (kr.GetFloats("RoadWidth", &a)) spec.roadWidth = a;
      if (kr.GetFloats("KerbWidth", &a)) spec.kerbWidth = a;
      if (kr.GetFloats("GrassWidth", &a)) spec.grassWidth = a;
      if (kr.GetFloats("WallHeight", &a)) spec.wallHeight = a;
      if (kr.GetFloats("StationSpacing", &a)) spec.spacing = a;
      if (kr.GetFloats("CloseDistance", &a)) spec.closeDistance = a;
      if (kr.GetFloats("CloseDegrees", &a)) spec.closeDegrees = a;
      if (kr.GetFloats("FinishAt", &a)) spec.finishAt = a;
      if (kr.GetFloats("Sectors", &a, &b)) spec.sector1 = a, spec.sector2 = b;
      if (kr.GetFloats("FuelUse", &a)) spec.fuelUse = a;
    } else if (sec == "SEGMENTS") {
      TrackSegment seg;
      if (kr.GetFloats("Straight", &a, &b)) {
        seg.length = a;
        seg.rise = b;
      } else if (kr.GetFloats("Arc", &a, &b, &c)) {
        seg.arc = true;
        seg.degrees = a;
        seg.radius = b;
        seg.rise = c;
        seg.length = std::fabs(a) * kPi / 180.0 * b;
      } else {
        error = "line " + std::to_string(in.lineNumber) + " of " + path + " is no Straight=(length,rise) or Arc=(degrees,radius,rise)";
        return false;
      }
      if (!(seg.length > 0) || (seg.arc && !(seg.radius > 0))) {
        error = "line " + std::to_string(in.lineNumber) + " of " + path + " gives a segment without length";
        return false;
      }
      spec.segments.push_back(seg);
    } else if (sec == "PITLANE") {
      if (kr.GetFloats("Entry", &a, &b)) spec.pitEntry = a, spec.pitEntryEnd = b;
      if (kr.GetFloats("Exit", &a, &b)) spec.pitExitStart = a, spec.pitExit = b;
      if (kr.GetFloats("Offset", &a)) spec.pitOffset = a;
      if (kr.GetFloats("Join", &a)) spec.pitJoin = a;
      if (kr.GetFloats("LaneWidth", &a)) spec.pitLaneWidth = a;
      if (kr.GetFloats("BoxDepth", &a)) spec.boxDepth = a;
      if (kr.GetFloats("GarageDepth", &a)) spec.garageDepth = a;
      int n = 0;
      if (kr.GetInts("Boxes", &n)) spec.pitBoxes = n;
      if (kr.GetFloats("BoxFirst", &a)) spec.boxFirst = a;
      if (kr.GetFloats("BoxSpacing", &a)) spec.boxSpacing = a;
    } else if (sec == "GRID") {
      if (kr.GetFloats("First", &a)) spec.gridFirst = a;
      if (kr.GetFloats("Step", &a)) spec.gridStep = a;
      if (kr.GetFloats("Column", &a)) spec.gridColumn = a;
    } else if (sec == "LAYOUT" && !spec.layouts.empty()) {
      TrackLayout &l = spec.layouts.back();
      if (kr.FindKey("Race")) l.race = Text(kr, "Race");
      if (kr.FindKey("Event")) l.event = Text(kr, "Event");
      if (kr.FindKey("Track")) l.track = Text(kr, "Track");
      int n = 0;
      if (kr.GetInts("Laps", &n)) l.laps = n;
      double t = 0;
      if (kr.GetDoubles("LapTime", &t) && t > 0) l.lapTime = t;
      if (kr.FindKey("PitOrder")) {
        const std::string names = Text(kr, "PitOrder");
        l.pitOrder.clear();
        for (size_t from = 0; from <= names.size();) {
          const size_t bar = std::min(names.find('|', from), names.size());
          if (bar > from) l.pitOrder.push_back(names.substr(from, bar - from));
          from = bar + 1;
        }
      }
      if (kr.GetInts("ReversePitOrder", &n)) l.reversePitOrder = n != 0;
    }
  }
  if (spec.circuit.empty()) error = std::string(path) + " names no circuit ([Circuit] Name=)";
  else if (spec.segments.empty()) error = std::string(path) + " lists no segments";
  else if (spec.layouts.empty()) error = std::string(path) + " gives no [Layout]";
  for (const TrackLayout &l : spec.layouts)
    if (error.empty() && l.race.empty()) error = std::string(path) + ": a layout without Race=";
  return error.empty();
}

// -------------------------------------------------------------------------------------------
// The model

namespace {

// Lateral offset of the pit lane's centre at a distance along the list.
double PitOffsetAt(const TrackSpec &spec, double s) {
  if (s < spec.pitEntryEnd)
    return spec.pitJoin + (spec.pitOffset - spec.pitJoin) * Smooth((s - spec.pitEntry) / (spec.pitEntryEnd - spec.pitEntry));
  if (s > spec.pitExitStart)
    return spec.pitJoin + (spec.pitOffset - spec.pitJoin) * Smooth((spec.pitExit - s) / (spec.pitExit - spec.pitExitStart));
  return spec.pitOffset;
}

int SectorOf(const TrackModel &m, double distance) {
  return distance < m.sector1End ? 0 : distance < m.sector2End ? 1 : 2;
}

// The two points of a row across the line, kept in place: a row of its own on the heap for each
// of thousands of rows is that many allocations.
using Row = std::array<int, 2>;

// A strip of quads between rows of points across the line; `closed` joins the last row to
// the first.
void StripRows(GenMesh &mesh, const std::vector<Row> &rows, bool closed, V3 facing,
               const std::vector<V3> *perRowFacing = nullptr) {
  const size_t n = rows.size();
  for (size_t r = 0; r + (closed ? 0 : 1) < n; ++r) {
    const Row &a = rows[r], &b = rows[(r + 1) % n];
    const V3 face = perRowFacing ? (*perRowFacing)[r] : facing;
    for (size_t k = 0; k + 1 < a.size(); ++k) mesh.AddQuad(a[k], a[k + 1], b[k + 1], b[k], face);
  }
}

}  // namespace

namespace {

// Numbers a circuit can be built from: finite, the sizes positive, and few enough stations and
// mesh rows that a mistyped spacing cannot ask for more memory than a circuit needs.
bool SpecIsSound(const TrackSpec &spec, std::string &error) {
  const double numbers[] = {spec.roadWidth, spec.kerbWidth, spec.grassWidth, spec.wallHeight, spec.spacing,
                            spec.closeDistance, spec.closeDegrees, spec.finishAt, spec.sector1, spec.sector2,
                            spec.pitEntry, spec.pitEntryEnd, spec.pitExitStart, spec.pitExit, spec.pitOffset, spec.pitJoin,
                            spec.pitLaneWidth, spec.boxDepth, spec.garageDepth, spec.boxFirst, spec.boxSpacing,
                            spec.gridFirst, spec.gridStep, spec.gridColumn, spec.fuelUse};
  for (double v : numbers)
    if (!std::isfinite(v) || std::fabs(v) > 1e6) {
      error = "a number of the circuit is not finite or out of range";
      return false;
    }
  double length = 0;
  for (const TrackSegment &seg : spec.segments) {
    if (!std::isfinite(seg.length) || !std::isfinite(seg.rise) || !std::isfinite(seg.degrees) || !(seg.length > 0) ||
        seg.length > 1e5 || std::fabs(seg.rise) > 1e3) {
      error = "a segment's length or rise is not finite or out of range";
      return false;
    }
    length += seg.length;
  }
  if (!(spec.spacing >= 0.5) || length / spec.spacing > 5000 || spec.segments.size() > 1000) {
    error = "the station spacing must be at least 0.5 m, with at most 5000 stations and 1000 segments";
    return false;
  }
  if (!(spec.roadWidth > 0 && spec.kerbWidth >= 0 && spec.grassWidth >= 0 && spec.pitLaneWidth > 0 && spec.boxDepth > 0 &&
        spec.garageDepth > 0 && spec.boxSpacing > 0 && spec.sector1 > 0 && spec.sector1 < spec.sector2 && spec.sector2 < 1)) {
    error = "widths, depths and box spacing must be positive, the sectors 0 < first < second < 1";
    return false;
  }
  return true;
}

}  // namespace

bool BuildTrack(const TrackSpec &spec, TrackModel &m, std::string &error) {
  m = TrackModel();
  if (spec.segments.empty() || spec.layouts.empty()) {
    error = "a circuit needs segments and a layout";
    return false;
  }
  if (!SpecIsSound(spec, error)) return false;
  Line line;
  line.raw.Build(spec.segments);
  line.length = m.rawLength = line.raw.Length();
  const RawLine::Start &end = line.raw.starts.back();
  line.error = end.p;  // the list starts at the origin
  const double turned = end.heading * 180.0 / kPi;
  m.closureMetres = Length(end.p);
  m.closureDegrees = std::fabs(std::remainder(turned, 360.0));
  if (m.closureMetres > spec.closeDistance || m.closureDegrees > spec.closeDegrees ||
      std::fabs(std::fabs(turned) - 360.0) > spec.closeDegrees) {
    error = "the segment list does not close: it ends " + Num(m.closureMetres, 2) + " m from its start, turned by " +
            Num(turned, 2) + " degrees (at most " + Num(spec.closeDistance, 2) + " m and " + Num(spec.closeDegrees, 2) +
            " degrees off a full turn are spread over the loop)";
    return false;
  }
  const double L = line.length;
  const double hr = spec.roadWidth / 2, edge = hr + spec.kerbWidth, outer = edge + spec.grassWidth;
  const double side = spec.pitOffset < 0 ? -1.0 : 1.0;  // the side of the pit lane
  const double laneHalf = spec.pitLaneWidth / 2;
  if (!(spec.pitEntry < spec.pitEntryEnd && spec.pitEntryEnd < spec.pitExitStart && spec.pitExitStart < spec.pitExit &&
        spec.pitExit - spec.pitEntry < L)) {
    error = "the pit lane's Entry and Exit must follow one another along the loop";
    return false;
  }
  const double lastBox = spec.boxFirst + spec.pitBoxes * spec.boxSpacing;  // the safety car's pit
  // The pads reach at least a whole box past the outermost garages: a car leaving the last
  // garage (the safety car's) needs room ahead of it to turn out to the lane, one entering the
  // first garage room behind it. The garages of a box lie a quarter box to either side of it.
  const double padFrom = spec.boxFirst - 1.25 * spec.boxSpacing, padTo = lastBox + spec.boxSpacing;
  if (spec.pitBoxes < 1 || spec.pitBoxes > kSafetyCarPit || padFrom < spec.pitEntryEnd || padTo > spec.pitExitStart) {
    error = "the pit boxes (and the safety car's pit after them), with a box's room at either end, must lie on the straight "
            "part of the pit lane";
    return false;
  }

  // Stations of the main loop, from the finish line on.
  const int n = int(std::lround(L / spec.spacing));
  if (n < 8) {
    error = "the loop is too short for its station spacing";
    return false;
  }
  std::vector<double> stationS(size_t(n) + 1);
  for (int i = 0; i <= n; ++i) stationS[size_t(i)] = spec.finishAt + L * i / n;
  m.mainCount = n;
  m.waypoints.resize(size_t(n));
  double distance = 0;
  std::vector<double> stationDistance(size_t(n) + 1);
  for (int i = 0; i < n; ++i) {
    GenWaypoint &w = m.waypoints[size_t(i)];
    w.pos = line.At(stationS[size_t(i)]);
    w.perp = line.Perp(stationS[size_t(i)]);
    stationDistance[size_t(i)] = distance;
    w.distance = distance;
    distance += Length(line.At(stationS[size_t(i) + 1]) - w.pos);
  }
  stationDistance[size_t(n)] = distance;
  m.lapLength = distance;
  m.sector1End = m.lapLength * spec.sector1;
  m.sector2End = m.lapLength * spec.sector2;
  // Distance along the list of a lap distance, through the stations.
  const auto sAtDistance = [&](double d) {
    d = std::fmod(d, m.lapLength);
    if (d < 0) d += m.lapLength;
    int i = 0;
    while (i + 1 < n && stationDistance[size_t(i) + 1] <= d) ++i;
    const double span = stationDistance[size_t(i) + 1] - stationDistance[size_t(i)];
    const double t = span > 0 ? (d - stationDistance[size_t(i)]) / span : 0;
    return line.Wrap(stationS[size_t(i)] + t * (stationS[size_t(i) + 1] - stationS[size_t(i)]));
  };
  const auto distanceAtS = [&](double s) {
    double u = line.Wrap(s - spec.finishAt);
    const int i = std::min(n - 1, int(u / (L / n)));
    const double t = (u - L * i / n) / (L / n);
    return stationDistance[size_t(i)] + t * (stationDistance[size_t(i) + 1] - stationDistance[size_t(i)]);
  };

  // The dry line leans towards the inside of the bends, smoothed along the loop.
  const double maxLateral = hr - 1.5;
  std::vector<double> lean(size_t(n), 0.0);
  for (int i = 0; i < n; ++i) {
    const V3 a = m.waypoints[size_t((i + n - 1) % n)].pos, b = m.waypoints[size_t(i)].pos,
             c = m.waypoints[size_t((i + 1) % n)].pos;
    V3 f1 = b - a, f2 = c - b;
    f1.y = f2.y = 0;
    f1 = Normalised(f1);
    f2 = Normalised(f2);
    const V3 left1{-f1.z, 0, f1.x};
    const double angle = std::atan2(Dot(f2, left1), Dot(f2, f1));
    const double curvature = angle / spec.spacing;  // 1/m, positive to the left
    lean[size_t(i)] = Clamp(curvature * 40.0, -1.0, 1.0) * maxLateral;
  }
  for (int pass = 0; pass < 4; ++pass) {
    std::vector<double> next(size_t(n), 0.0);
    const int half = 6;
    for (int i = 0; i < n; ++i) {
      double sum = 0;
      for (int k = -half; k <= half; ++k) sum += lean[size_t((i + k + n) % n)];
      next[size_t(i)] = sum / (2 * half + 1);
    }
    lean.swap(next);
  }
  for (int i = 0; i < n; ++i) {
    GenWaypoint &w = m.waypoints[size_t(i)];
    w.width[0] = w.width[1] = hr;
    w.width[2] = w.width[3] = edge + spec.grassWidth / 2;  // a broken car stops on the grass
    w.dwidth[0] = w.dwidth[1] = outer;
    w.dwidth[2] = w.dwidth[3] = spec.kerbWidth;
    // The lean is reckoned to the left; the line's offset runs along perp, to the right.
    w.dry = -Clamp(lean[size_t(i)], -maxLateral, maxLateral);
    w.wet = 0;
    w.sector = SectorOf(m, w.distance);
    w.branch = 0;
    w.prev = (i + n - 1) % n;
    w.next = (i + 1) % n;
  }

  // The pit complex on its side of the road, over the rows of the surfaces (at half the station
  // spacing) that reach into its span: out to its outer wall behind the garages, narrowing at a
  // slant to the grass's edge where the lane bends away from the road and back onto it.
  const int rows = 2 * n;
  const auto inPitSpan = [&](double s) {
    return s >= spec.pitEntry - spec.spacing && s <= spec.pitExit + spec.spacing;
  };
  const double pitReach = std::fabs(spec.pitOffset) + laneHalf + spec.boxDepth + spec.garageDepth;
  double spanFrom = -1.0, spanTo = -1.0;
  for (int r = 0; r < rows; ++r) {
    const double s0 = L * r / rows, s1 = L * (r + 1) / rows;
    if (inPitSpan(s0) || inPitSpan(s1)) {
      if (spanFrom < 0.0) spanFrom = s0;
      spanTo = s1;
    }
  }
  const auto reachAt = [&](double s) {
    if (spanFrom < 0.0) return outer;
    if (s < spec.pitEntryEnd) return outer + (pitReach - outer) * Clamp((s - spanFrom) / (spec.pitEntryEnd - spanFrom), 0, 1);
    if (s > spec.pitExitStart) return outer + (pitReach - outer) * Clamp((spanTo - s) / (spanTo - spec.pitExitStart), 0, 1);
    return pitReach;
  };

  // The pit lane: branch 1, from the road to its own line beside the straight and back.
  const double entryDistance = distanceAtS(spec.pitEntry), exitDistance = distanceAtS(spec.pitExit);
  for (int i = 0; i < n; ++i) {
    if (m.waypoints[size_t(i)].distance <= entryDistance) m.mainEntry = i;
    if (m.mainExit < 0 && m.waypoints[size_t(i)].distance >= exitDistance) m.mainExit = i;
  }
  if (m.mainExit < 0) m.mainExit = 0;  // the exit lies past the last station: the finish line
  if (m.mainEntry < 0 || m.mainExit < 0) {
    error = "the pit lane's ends do not meet the loop";
    return false;
  }
  const int pitN = int(std::lround((spec.pitExit - spec.pitEntry) / spec.spacing));
  if (pitN < 2) {
    error = "the pit lane is shorter than two stations";
    return false;
  }
  m.pitFirst = n;
  m.pitCount = pitN + 1;
  std::vector<V3> pitPos(size_t(pitN) + 1);
  for (int k = 0; k <= pitN; ++k) {
    const double s = spec.pitEntry + (spec.pitExit - spec.pitEntry) * k / pitN;
    pitPos[size_t(k)] = line.Beside(s, PitOffsetAt(spec, s));
    pitPos[size_t(k)].y += kPitLift;
  }
  for (int k = 0; k <= pitN; ++k) {
    const double s = spec.pitEntry + (spec.pitExit - spec.pitEntry) * k / pitN;
    GenWaypoint w;
    w.pos = pitPos[size_t(k)];
    V3 dir = pitPos[size_t(std::min(k + 1, pitN))] - pitPos[size_t(std::max(k - 1, 0))];
    dir.y = 0;
    dir = Normalised(dir);
    w.perp = {dir.z, 0, -dir.x};  // to the right, as on the loop
    w.width[0] = w.width[1] = w.width[2] = w.width[3] = laneHalf;
    // The boxes and garages lie on the outer side: the zone reaches over them to the complex's
    // wall, and no further where the wall slants in (beyond it a car must meet the wall).
    const double reach = std::max(laneHalf, reachAt(s) - std::fabs(PitOffsetAt(spec, s)));
    w.dwidth[0] = BoxesOnPositiveSide(spec) ? laneHalf : reach;
    w.dwidth[1] = BoxesOnPositiveSide(spec) ? reach : laneHalf;
    w.distance = distanceAtS(s);
    w.sector = SectorOf(m, w.distance);
    w.branch = 1;
    w.prev = k == 0 ? m.mainEntry : n + k - 1;
    w.next = k == pitN ? m.mainExit : n + k + 1;
    w.link = k == pitN ? m.mainExit : -1;
    m.waypoints.push_back(w);
  }
  m.waypoints[size_t(m.mainEntry)].link = m.pitFirst;

  // The grid: two staggered columns behind the line, pole position on the left.
  for (int i = 0; i < 16; ++i) {
    const double s = sAtDistance(m.lapLength - (spec.gridFirst + i * spec.gridStep));
    GenSpot spot;
    spot.pos = line.Beside(s, (i % 2 == 0 ? 1.0 : -1.0) * spec.gridColumn);
    spot.yaw = YawOf(line.Forward(s));
    m.grid.push_back(spot);
  }

  // The pits: a box beside the lane and two garages behind it; the safety car's pit after them.
  const double boxLateral = spec.pitOffset + side * (laneHalf + spec.boxDepth / 2);
  const double garageLateral = spec.pitOffset + side * (laneHalf + spec.boxDepth + spec.garageDepth / 2);
  for (int t = 0; t <= spec.pitBoxes; ++t) {
    GenPit pit;
    pit.index = t < spec.pitBoxes ? t : kSafetyCarPit;
    const double s = spec.boxFirst + t * spec.boxSpacing;
    const double yaw = YawOf(line.Forward(s));
    pit.pit.pos = line.Beside(s, boxLateral);
    pit.pit.pos.y += kPitLift;
    pit.pit.yaw = yaw;
    const int garages = t < spec.pitBoxes ? 2 : 1;
    for (int g = 0; g < garages; ++g) {
      GenSpot spot;
      const double along = garages == 2 ? (g == 0 ? -0.25 : 0.25) * spec.boxSpacing : 0.0;
      spot.pos = line.Beside(s + along, garageLateral);
      spot.pos.y += kPitLift;
      spot.yaw = yaw;
      pit.garages.push_back(spot);
    }
    m.pits.push_back(pit);
  }

  // Surfaces, in world coordinates, on the rows at half the station spacing.
  const V3 up{0, 1, 0};
  GenMesh road = NewMesh("ROAD", "ROAD"), kerbs = NewMesh("KERBS", "KERB"), grass = NewMesh("GRASS", "GRASS"),
          walls = NewMesh("WALLS", "WALL"), pits = NewMesh("PITLANE", "PIT");
  // Room for what the rows below add (the run-off and the open wall at most), made once: a
  // table grown step by step copies itself at every step.
  const auto makeRoom = [rows](GenMesh &mesh, size_t verticesPerRow, size_t indicesPerRow) {
    mesh.vertices.reserve(verticesPerRow * size_t(rows));
    mesh.normals.reserve(verticesPerRow * size_t(rows));
    mesh.triangles.reserve(indicesPerRow * size_t(rows));
  };
  makeRoom(road, 2, 6);
  makeRoom(kerbs, 4, 12);
  makeRoom(grass, 12, 24);
  makeRoom(walls, 6, 12);
  std::vector<Row> roadRows, kerbLeft, kerbRight, grassLeft, grassRight;
  std::vector<V3> rowFacingLeftWall;
  std::vector<Row> wallLeft;
  for (std::vector<Row> *list : {&roadRows, &kerbLeft, &kerbRight, &grassLeft, &grassRight, &wallLeft})
    list->reserve(size_t(rows));
  rowFacingLeftWall.reserve(size_t(rows));
  for (int r = 0; r < rows; ++r) {
    const double s = L * r / rows;
    const V3 left = line.Left(s);
    const auto at = [&](double lateral) { return line.Beside(s, lateral); };
    roadRows.push_back({road.AddVertex(at(-hr), up), road.AddVertex(at(hr), up)});
    kerbLeft.push_back({kerbs.AddVertex(at(hr), up), kerbs.AddVertex(at(edge), up)});
    kerbRight.push_back({kerbs.AddVertex(at(-edge), up), kerbs.AddVertex(at(-hr), up)});
    grassLeft.push_back({grass.AddVertex(at(edge), up), grass.AddVertex(at(outer), up)});
    grassRight.push_back({grass.AddVertex(at(-outer), up), grass.AddVertex(at(-edge), up)});
    const V3 inwardLeft = left * side;  // the wall away from the pits faces the road
    wallLeft.push_back({walls.AddVertex(at(-side * outer), inwardLeft),
                        walls.AddVertex(at(-side * outer) + up * spec.wallHeight, inwardLeft)});
    rowFacingLeftWall.push_back(inwardLeft);
  }
  StripRows(road, roadRows, true, up);
  StripRows(kerbs, kerbLeft, true, up);
  StripRows(kerbs, kerbRight, true, up);
  StripRows(grass, grassLeft, true, up);
  StripRows(grass, grassRight, true, up);
  StripRows(walls, wallLeft, true, up, &rowFacingLeftWall);
  // A quad of wall from one point beside the line to another, facing the side `toward` names.
  // Its normal is the wall's own: a collision takes the triangle's plane from it, and a wall
  // that runs at a slant to the line would not be met where it stands.
  const auto wallQuad = [&](double s0, double lat0, double s1, double lat1, V3 toward) {
    const V3 p0 = line.Beside(s0, lat0), p1 = line.Beside(s1, lat1);
    V3 facing = Normalised(V3{p1.z - p0.z, 0, p0.x - p1.x});
    if (Dot(facing, toward) < 0) facing = facing * -1.0;
    const int a = walls.AddVertex(p0, facing), b = walls.AddVertex(p0 + up * spec.wallHeight, facing);
    const int c = walls.AddVertex(p1 + up * spec.wallHeight, facing), d = walls.AddVertex(p1, facing);
    walls.AddQuad(a, b, c, d, facing);
  };
  const auto groundQuad = [&](double s0, double s1, double near, double far) {
    const int a = grass.AddVertex(line.Beside(s0, near), up), b = grass.AddVertex(line.Beside(s0, far), up);
    const int c = grass.AddVertex(line.Beside(s1, far), up), d = grass.AddVertex(line.Beside(s1, near), up);
    grass.AddQuad(a, b, c, d, up);
  };
  // The pit's side is fenced along the pit complex by its outer wall, behind the garages,
  // instead of the wall beside the grass. Where the lane bends away from the road and back
  // the wall runs at a slant between the two: a car that ends up there is led back to the
  // track, not caught in a corner.
  const double pitSide = side;
  for (int r = 0; r < rows; ++r) {
    const double s0 = L * r / rows, s1 = L * (r + 1) / rows;
    const V3 inward = line.Left(s0) * (pitSide < 0 ? 1.0 : -1.0);
    if (!(inPitSpan(s0) || inPitSpan(s1)))
      wallQuad(s0, pitSide * outer, s1, pitSide * outer, inward);
    else
      wallQuad(s0, pitSide * reachAt(s0), s1, pitSide * reachAt(s1), inward);
  }
  // Ground past the walls on both sides, and on the pit's side out to the pit complex's wall:
  // a car that spins off the road, or off the pit lane where it leaves and joins the road,
  // comes to rest there and drives back, where an edge of the world would let it fall out of
  // the race for good.
  for (int r = 0; r < rows; ++r) {
    const double s0 = L * r / rows, s1 = L * (r + 1) / rows;
    for (const double toward : {-1.0, 1.0}) {
      if (toward == pitSide && (inPitSpan(s0) || inPitSpan(s1)))
        groundQuad(s0, s1, toward * outer, toward * (pitReach + 1.0));
      else
        groundQuad(s0, s1, toward * outer, toward * (outer + kRunOff));
    }
  }
  // The pit wall between the grass and the pit lane, just off the lane's inner edge wherever
  // that lies beyond the grass: a car on the lane stays on it, one on the track off it. Both
  // faces stop a car.
  {
    const auto wallLateral = [&](double s) { return std::fabs(PitOffsetAt(spec, s)) - laneHalf - 0.25; };
    const int steps = std::max(1, int(std::lround((spec.pitExit - spec.pitEntry) / (spec.spacing / 2))));
    for (int k = 0; k < steps; ++k) {
      const double s0 = spec.pitEntry + (spec.pitExit - spec.pitEntry) * k / steps;
      const double s1 = spec.pitEntry + (spec.pitExit - spec.pitEntry) * (k + 1) / steps;
      const double l0 = wallLateral(s0), l1 = wallLateral(s1);
      if (l0 < outer || l1 < outer) continue;
      const V3 toRoad = line.Left(s0) * -pitSide;
      wallQuad(s0, pitSide * l0, s1, pitSide * l1, toRoad);
      wallQuad(s0, pitSide * l0, s1, pitSide * l1, toRoad * -1.0);
    }
  }
  // The pit lane and, beside it, the boxes and garage pads (the complex's wall stands behind the
  // garages).
  {
    std::vector<Row> lane;
    const int steps = 2 * pitN;
    for (int k = 0; k <= steps; ++k) {
      const double s = spec.pitEntry + (spec.pitExit - spec.pitEntry) * k / steps;
      const double o = PitOffsetAt(spec, s);
      V3 a = line.Beside(s, o - laneHalf), b = line.Beside(s, o + laneHalf);
      a.y += kPitLift;
      b.y += kPitLift;
      lane.push_back({pits.AddVertex(a, up), pits.AddVertex(b, up)});
    }
    StripRows(pits, lane, false, up);
    std::vector<Row> pads;
    // Towards the exit the pads run on to the end of the lane's straight: the safety car sent
    // out of its garage for a rolling start heads across the lane for the main track and
    // covers some 30 m before it is off the pads, and ground that ends sooner drops it out of
    // the world (it then never leads the field, and the start may never be given).
    const double from = padFrom, to = spec.pitExitStart;
    const double inner = spec.pitOffset + side * laneHalf, far = spec.pitOffset + side * (laneHalf + spec.boxDepth + spec.garageDepth);
    const int padSteps = std::max(1, int(std::lround((to - from) / (spec.spacing / 2))));
    for (int k = 0; k <= padSteps; ++k) {
      const double s = from + (to - from) * k / padSteps;
      V3 a = line.Beside(s, std::min(inner, far)), b = line.Beside(s, std::max(inner, far));
      a.y += kPitLift;
      b.y += kPitLift;
      pads.push_back({pits.AddVertex(a, up), pits.AddVertex(b, up)});
    }
    StripRows(pits, pads, false, up);
  }
  m.meshes.clear();
  for (GenMesh *mesh : {&road, &kerbs, &grass, &pits, &walls}) m.meshes.push_back(std::move(*mesh));
  // Four trees beside the pit straight, placed by the scene (movable, so the wind sways them):
  // a cone of 8 m on its own base, in its own coordinates.
  for (int t = 1; t <= 4; ++t) {
    char name[16];
    snprintf(name, sizeof name, "LPTREE%02d", t);
    GenMesh tree = NewMesh(name, "TREE");
    const int sides = 8;
    const double radius = 1.5 + 0.25 * t, height = 8.0;
    const int top = tree.AddVertex(V3{0, height, 0}, V3{0, 1, 0});
    std::vector<int> ring;
    for (int k = 0; k < sides; ++k) {
      const double a = 2.0 * kPi * k / sides;
      const V3 out{std::cos(a), 0.0, std::sin(a)};
      ring.push_back(tree.AddVertex(V3{radius * out.x, 0.0, radius * out.z}, out));
    }
    for (int k = 0; k < sides; ++k) {
      const double a = 2.0 * kPi * (k + 0.5) / sides;
      tree.AddTriangle(top, ring[k], ring[(k + 1) % sides], V3{std::cos(a), 0.3, std::sin(a)});
    }
    m.meshes.push_back(std::move(tree));
  }

  // Timing triggers: upright quads across the way, facing the cars that reach them.
  const double margin = 1.0;
  const auto addTrigger = [&](const char *name, const char *response, double s, double leftEnd, double rightEnd) {
    GenTrigger t;
    t.name = name;
    t.response = response;
    t.distance = distanceAtS(s);
    const V3 f = line.Forward(s);
    t.facing = f * -1.0;
    const V3 a = line.Beside(s, leftEnd), b = line.Beside(s, rightEnd);
    t.corner[0] = a + V3{0, -1, 0};
    t.corner[1] = a + V3{0, 3, 0};
    t.corner[2] = b + V3{0, 3, 0};
    t.corner[3] = b + V3{0, -1, 0};
    GenMesh mesh = NewMesh(name, "TRIGGER");
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = mesh.AddVertex(t.corner[k], t.facing);
    mesh.AddQuad(v[0], v[1], v[2], v[3], t.facing);
    m.meshes.push_back(std::move(mesh));
    m.triggers.push_back(t);
  };
  // A line across the main track reaches over the pit lane where that runs beside it, and over
  // the boxes: a car driving out of a box just short of the line crosses it before it is on
  // the lane.
  const auto acrossMain = [&](const char *name, double s) {
    double lo = -(outer + margin), hi = outer + margin;
    const double u = s;
    if (u >= spec.pitEntry && u <= spec.pitExit) {
      const double o = PitOffsetAt(spec, u);
      const double boxSide = u >= padFrom && u <= spec.pitExitStart ? spec.boxDepth : 0.0;
      const double a = o - side * (laneHalf + margin), b = o + side * (laneHalf + boxSide + margin);
      lo = std::min(lo, std::min(a, b));
      hi = std::max(hi, std::max(a, b));
    }
    addTrigger(name, "TIMING", s, hi, lo);
  };
  acrossMain("XFINISH", line.Wrap(spec.finishAt));
  acrossMain("XSECTOR1", sAtDistance(m.sector1End));
  acrossMain("XSECTOR2", sAtDistance(m.sector2End));
  addTrigger("XPITIN", "PITSTOP", spec.pitEntryEnd, spec.pitOffset + laneHalf + margin, spec.pitOffset - laneHalf - margin);
  addTrigger("XPITOUT", "PITSTOP", spec.pitExitStart, spec.pitOffset + laneHalf + margin, spec.pitOffset - laneHalf - margin);

  // The ambient sound sources sit on small blocks in world coordinates (a source sounds from the
  // centre of its mesh; the scene tags each with its kind): the crowd's stand behind the
  // spectators of the main straight, the air horns beside it, the public address's speaker
  // before the grid, and the pit-exit light on the pit wall where the lane ends, on which the
  // pit horn sounds.
  const auto addBlock = [&](const char *name, int64_t colour, V3 centre, V3 half) {
    GenMesh block = NewMesh(name, name);
    block.colour = colour;
    const V3 lo = centre - half, hi = centre + half;
    const V3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                     {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const int faces[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
    const V3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (int f = 0; f < 6; ++f) {
      int v[4];
      for (int k = 0; k < 4; ++k) v[k] = block.AddVertex(c[faces[f][k]], normals[f]);
      block.AddQuad(v[0], v[1], v[2], v[3], normals[f]);
    }
    m.meshes.push_back(std::move(block));
  };
  const auto lifted = [](V3 p, double up) { return V3{p.x, p.y + up, p.z}; };
  addBlock("AMBCROWD01", 0x8C7A5A, lifted(line.Beside(sAtDistance(110.0), 18.0), 2.0), V3{5.0, 2.0, 5.0});
  addBlock("AMBHORNS01", 0x9C8060, lifted(line.Beside(sAtDistance(135.0), 17.0), 1.0), V3{1.0, 1.0, 1.0});
  addBlock("AMBPA01", 0xB0A890, lifted(line.Beside(sAtDistance(40.0), 15.0), 5.0), V3{0.6, 0.8, 0.6});
  addBlock("PTLIT02", 0xE0E0E0, lifted(line.Beside(spec.pitExitStart, spec.pitOffset - side * (laneHalf + 1.0)), 3.0),
           V3{0.3, 0.6, 0.3});
  // Corner warnings: a trigger across the road 100 m before each bend of 25 degrees or more,
  // graded by its radius (1 the tightest, 6 the widest), at most six of each hand.
  int cornersOfHand[2] = {0, 0};
  for (size_t k = 0; k < spec.segments.size(); ++k) {
    const TrackSegment &seg = spec.segments[k];
    if (!seg.arc || std::fabs(seg.degrees) < 25.0) continue;
    const int hand = seg.degrees > 0 ? 0 : 1;  // positive turns to the left
    if (cornersOfHand[hand] >= 6) continue;
    const double radii[5] = {25, 50, 80, 120, 180};
    int grade = 6;
    for (int g = 0; g < 5 && grade == 6; ++g)
      if (seg.radius < radii[g]) grade = g + 1;
    // Names are unique per hand and grade: a second bend of a grade already used takes the
    // next free grade above it.
    static const char *const kHands[2] = {"L", "R"};
    bool placed = false;
    for (int g = grade; g <= 6 && !placed; ++g) {
      const std::string name = std::string("XCORNER") + kHands[hand] + std::to_string(g);
      bool used = false;
      for (const GenTrigger &t : m.triggers) used = used || t.name == name;
      if (used) continue;
      addTrigger(name.c_str(), "CORNER", line.Wrap(line.raw.starts[k].s - 100.0), outer + margin, -(outer + margin));
      ++cornersOfHand[hand];
      placed = true;
    }
  }

  // The pit-exit light: a lamp on a post beside the end of the pit lane, on the side away from
  // the boxes, facing the cars that leave. Its picture's frames are the light's states: 0 off,
  // 1 green, 2 red, 3 off, 4 the dark half of the blinking.
  {
    const double s = spec.pitExitStart;
    const V3 f = line.Forward(s), facing = f * -1.0;
    const V3 foot = line.Beside(s, spec.pitOffset - side * (laneHalf + 1.5));
    const V3 across = line.Left(s);
    GenMesh lamp = NewMesh("PTLIT01", "PITEXITLIGHT");
    lamp.texture = "PTLIT01.BMP";
    lamp.frames = 5;
    const double half = 0.5, low = 3.0, high = 4.0;
    const V3 a = foot + across * half + V3{0, low, 0}, b = foot + across * half + V3{0, high, 0},
             c = foot + across * -half + V3{0, high, 0}, d = foot + across * -half + V3{0, low, 0};
    const int v0 = lamp.AddVertex(a, facing, 0, 1), v1 = lamp.AddVertex(b, facing, 0, 0),
              v2 = lamp.AddVertex(c, facing, 1, 0), v3 = lamp.AddVertex(d, facing, 1, 1);
    lamp.AddQuad(v0, v1, v2, v3, facing);
    GenMesh post = NewMesh("PTPOST01", "PITEXITPOST");
    const V3 p0 = foot + across * 0.1, p1 = foot + across * -0.1;
    const int w0 = post.AddVertex(p0, facing), w1 = post.AddVertex(p0 + V3{0, low, 0}, facing),
              w2 = post.AddVertex(p1 + V3{0, low, 0}, facing), w3 = post.AddVertex(p1, facing);
    post.AddQuad(w0, w1, w2, w3, facing);
    m.meshes.push_back(std::move(lamp));
    m.meshes.push_back(std::move(post));
  }

  // The start gantry over the line: a beam on two posts, one on the pit wall where the lane
  // runs beside the line (else beyond the grass), one behind the far wall, and the panel of the
  // start lights hung under the beam, facing the grid. The panel's picture's frames are the
  // lights' states: 0 dark, 1 to 5 that many red lamps, 6 green.
  {
    const double s = line.Wrap(spec.finishAt);
    const V3 f = line.Forward(s), across = line.Left(s), facing = f * -1.0;
    double pitPost = outer + 0.5;
    if (s >= spec.pitEntry && s <= spec.pitExit) pitPost = std::max(edge + 0.5, std::fabs(PitOffsetAt(spec, s)) - laneHalf - 0.25);
    const double near = side * pitPost, far = -side * (outer + 0.5);
    const double beamLow = 6.0, beamHigh = 6.8, ground = line.At(s).y;
    GenMesh gantry = NewMesh("STGANTRY", "GANTRY");
    gantry.colour = 0x6A5A20;  // painted ochre: no grey in the sky to pass for a shadow
    // A box on the line at the gantry, centred `lateral` across the track, with those half
    // sizes across and along, from y0 to y1 above the line.
    const auto box = [&](double lateral, double halfLateral, double halfAlong, double y0, double y1) {
      const V3 c = line.Beside(s, 0.0);
      V3 k[8];
      for (int i = 0; i < 8; ++i) {
        const double a = (i & 1) ? halfAlong : -halfAlong, b = lateral + ((i & 2) ? halfLateral : -halfLateral);
        k[i] = c + f * a + across * b;
        k[i].y = ground + ((i & 4) ? y1 : y0);
      }
      const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
      const V3 normals[6] = {{0, -1, 0}, {0, 1, 0}, across * -1.0, across, f * -1.0, f};
      for (int q = 0; q < 6; ++q) {
        int v[4];
        for (int i = 0; i < 4; ++i) v[i] = gantry.AddVertex(k[faces[q][i]], normals[q]);
        gantry.AddQuad(v[0], v[1], v[2], v[3], normals[q]);
      }
    };
    box(near, 0.25, 0.25, -0.5, beamHigh);
    box(far, 0.25, 0.25, -0.5, beamHigh);
    box((near + far) / 2, std::fabs(near - far) / 2, 0.3, beamLow, beamHigh);
    m.meshes.push_back(std::move(gantry));

    // The panel shows on both faces (the TV cameras past the line look back at it), the lamps
    // coming on from the left as each side sees them.
    GenMesh panel = NewMesh("STLITE", "STARTLIGHTS");
    panel.texture = "STLITE.BMP";
    panel.frames = 7;
    const double half = 2.5, low = beamLow - 1.0, high = beamLow;
    for (int face = 0; face < 2; ++face) {
      const V3 toward = face == 0 ? facing : f, left = face == 0 ? across : across * -1.0;
      const V3 centre = line.Beside(s, 0.0) + toward * 0.35;
      const V3 a = centre + left * half, b = centre + left * -half;
      const V3 pa{a.x, ground + low, a.z}, pb{a.x, ground + high, a.z}, pc{b.x, ground + high, b.z},
          pd{b.x, ground + low, b.z};
      const int v0 = panel.AddVertex(pa, toward, 0, 1), v1 = panel.AddVertex(pb, toward, 0, 0),
                v2 = panel.AddVertex(pc, toward, 1, 0), v3 = panel.AddVertex(pd, toward, 1, 1);
      panel.AddQuad(v0, v1, v2, v3, toward);
    }
    m.meshes.push_back(std::move(panel));
  }

  // Each team's pit box: the garage door behind it (shut while the box has no car), the tent
  // over the garage's mouth, the sign above the door that shows the team's logo (material
  // "PBOX%02d", its own plain picture until then) and the stand-in crew the program shows while
  // the player's car comes in. The safety car's pit has none of them.
  const auto addSlab = [&](const std::string &name, const std::string &material, int64_t colour, double s, double lateral,
                           double halfAlong, double halfAcross, double y0, double y1) {
    GenMesh slab = NewMesh(name.c_str(), material.c_str());
    slab.colour = colour;
    const V3 f = line.Forward(s), l = line.Left(s), c = line.Beside(s, lateral);
    const double base = c.y + kPitLift;
    V3 k[8];
    for (int i = 0; i < 8; ++i) {
      const double a = (i & 1) ? halfAlong : -halfAlong, b = (i & 2) ? halfAcross : -halfAcross;
      k[i] = c + f * a + l * b;
      k[i].y = base + ((i & 4) ? y1 : y0);
    }
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    const V3 normals[6] = {{0, -1, 0}, {0, 1, 0}, l * -1.0, l, f * -1.0, f};
    for (int q = 0; q < 6; ++q) {
      int v[4];
      for (int i = 0; i < 4; ++i) v[i] = slab.AddVertex(k[faces[q][i]], normals[q]);
      slab.AddQuad(v[0], v[1], v[2], v[3], normals[q]);
    }
    m.meshes.push_back(std::move(slab));
  };
  const double boxBack = spec.pitOffset + side * (laneHalf + spec.boxDepth);
  for (int t = 0; t < spec.pitBoxes; ++t) {
    const double s = spec.boxFirst + t * spec.boxSpacing;
    char name[24];
    snprintf(name, sizeof name, "PDOOR%02d", t);
    addSlab(name, "PITDOOR", 0x8A8F96, s, boxBack + side * 0.1, 0.45 * spec.boxSpacing, 0.1, 0.0, 3.5);
    snprintf(name, sizeof name, "PTENT%02d", t);
    addSlab(name, "PITTENT", 0xE8E4D8, s, boxBack + side * 0.6, 0.48 * spec.boxSpacing, 1.6, 3.6, 3.75);
    snprintf(name, sizeof name, "PCREW%02d", t);
    addSlab(name, "PITCREWSTANDIN", 0xE07020, s + 0.38 * spec.boxSpacing, boxBack - side * 0.6, 0.22, 0.18, 0.0, 1.8);
    // The sign faces the lane: its picture runs along the lane, upright.
    const V3 f = line.Forward(s), toLane = line.Left(s) * -side;
    const V3 c = line.Beside(s, boxBack - side * 0.05);
    char material[16];
    snprintf(name, sizeof name, "PBOXSIGN%02d", t);
    snprintf(material, sizeof material, "PBOX%02d", t);
    GenMesh sign = NewMesh(name, material);
    sign.texture = std::string(material) + ".BMP";
    const double half = 2.6, low = 3.9, high = 5.2;
    // The picture reads left to right from the lane: facing a sign on the road's right one has
    // the road's forward on one's left, so u 0 lies at the sign's forward end (on the road's
    // left, at its rear end).
    const V3 along = f * (side < 0 ? 1.0 : -1.0);
    const int v0 = sign.AddVertex(c + along * -half + V3{0, low, 0}, toLane, 1, 1),
              v1 = sign.AddVertex(c + along * -half + V3{0, high, 0}, toLane, 1, 0),
              v2 = sign.AddVertex(c + along * half + V3{0, high, 0}, toLane, 0, 0),
              v3 = sign.AddVertex(c + along * half + V3{0, low, 0}, toLane, 0, 1);
    sign.AddQuad(v0, v1, v2, v3, toLane);
    m.meshes.push_back(std::move(sign));
  }

  // The grid's people before the race: four figures beside the front two rows, in their own
  // coordinates (the scene places them, movable so that they can sway).
  for (int g = 1; g <= 4; ++g) {
    char name[16];
    snprintf(name, sizeof name, "GRIDCREW%02d", g);
    GenMesh figure = NewMesh(name, "GRIDCREW");
    figure.colour = g % 2 ? 0xD03030 : 0x3050D0;
    const double hw = 0.25, hd = 0.16, h = 1.75;
    const V3 c8[8] = {{-hw, 0, -hd}, {hw, 0, -hd}, {-hw, 0, hd}, {hw, 0, hd}, {-hw, h, -hd}, {hw, h, -hd}, {-hw, h, hd}, {hw, h, hd}};
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    const V3 normals[6] = {{0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}};
    for (int q = 0; q < 6; ++q) {
      int v[4];
      for (int i = 0; i < 4; ++i) v[i] = figure.AddVertex(c8[faces[q][i]], normals[q]);
      figure.AddQuad(v[0], v[1], v[2], v[3], normals[q]);
    }
    m.meshes.push_back(std::move(figure));
  }
  return true;
}

// -------------------------------------------------------------------------------------------
// Files

std::string TrackFolder(const TrackSpec &spec) { return "GameData/Locations/" + spec.circuit; }
std::string TrackArchiveName(const TrackSpec &spec) { return spec.layouts.front().race + ".ZEK"; }

namespace {

std::string P3(V3 v, int decimals = 3) {
  const double a[3] = {v.x, v.y, v.z};
  return Tuple(a, 3, decimals);
}

std::string Ori(double yaw) {
  const double a[3] = {0, yaw, 0};
  return Tuple(a, 3, 5);
}

std::string GameDataPath(const TrackSpec &spec, const std::string &file) {
  return "GAMEDATA\\LOCATIONS\\" + spec.circuit + "\\" + file;
}

}  // namespace

std::string TrackAiText(const TrackSpec &spec, const TrackModel &m, const TrackLayout &layout) {
  std::string out;
  Add(out, "// %s: the AI paths, grid, pits and garages of %s\n", layout.race.c_str(), layout.track.c_str());
  out += "[Features]\npitlanes=1\nstartinggrid=16\npitspots=52\ngaragespots=3\n\n";
  for (const char *section : {"[GRID]", "[TELEPORT]"}) {
    out += section;
    out += "\n";
    for (size_t i = 0; i < m.grid.size(); ++i) {
      Add(out, "GridIndex=%d\n", int(i));
      out += "Pos=" + P3(m.grid[i].pos) + "\n";
      out += "Ori=" + Ori(m.grid[i].yaw) + "\n";
    }
    out += "\n";
  }
  out += "[PITS]\n";
  for (const GenPit &pit : m.pits) {
    Add(out, "TeamIndex=%d\n", pit.index);
    out += "PitPos=" + P3(pit.pit.pos) + "\n";
    out += "PitOri=" + Ori(pit.pit.yaw) + "\n";
    for (size_t g = 0; g < pit.garages.size(); ++g) {
      const GenSpot &s = pit.garages[g];
      const double pos[4] = {double(g), s.pos.x, s.pos.y, s.pos.z};
      const double ori[4] = {double(g), 0, s.yaw, 0};
      out += "GarPos=" + Tuple(pos, 4, 3) + "\n";
      out += "GarOri=" + Tuple(ori, 4, 5) + "\n";
    }
  }
  out += "\n";
  out += "lap_length=" + Num(m.lapLength, 3) + "\n";
  out += "sector_1_length=" + Num(m.sector1End, 3) + "\n";
  out += "sector_2_length=" + Num(m.sector2End, 3) + "\n";
  out += "FuelUse=" + Num(spec.fuelUse, 3) + "\n";
  // The side of the boxes: on the negative side of the pit lane's perps when set.
  Add(out, "LeftHandedPits=%d\n", BoxesOnPositiveSide(spec) ? 0 : 1);
  Add(out, "number_waypoints=%d\n", int(m.waypoints.size()));
  // The waypoints make most of the file: each is appended in place, in a text given its room
  // once (about 250 bytes a waypoint), as a text grown step by step copies itself every time.
  out.reserve(out.size() + 256 * m.waypoints.size());
  for (const GenWaypoint &w : m.waypoints) {
    const double pos[3] = {w.pos.x, w.pos.y, w.pos.z}, perp[3] = {w.perp.x, w.perp.y, w.perp.z};
    out += "wp_pos=";
    AddTuple(out, pos, 3, 3);
    out += "\nwp_perp=";
    AddTuple(out, perp, 3, 5);
    out += "\nwp_width=";
    AddTuple(out, w.width, 4, 3);
    out += "\nwp_dwidth=";
    AddTuple(out, w.dwidth, 4, 3);
    const double path[2] = {w.dry, w.wet};
    out += "\nwp_path=";
    AddTuple(out, path, 2, 3);
    Add(out, "\nwp_score=(%d,%s)\n", w.sector, Num(w.distance, 3).c_str());
    Add(out, "wp_branchID=%d\n", w.branch);
    Add(out, "wp_ptrs=(%d,%d,%d)\n", w.prev, w.next, w.link);
  }
  return out;
}

std::string MainViewText(const TrackModel &m) {
  // Behind the last grid spot, looking along the grid and down onto it, so that the whole grid
  // is in the picture.
  V3 at, ahead{0, 0, -1};
  if (!m.grid.empty()) {
    const V3 first = m.grid.front().pos, last = m.grid.back().pos;
    V3 along = first - last;
    along.y = 0;
    if (Length(along) > 0) ahead = Normalised(along);
    at = last - ahead * 30.0;
    at.y = last.y + 10.0;
  }
  // A view looks along +z at angles (0, 0, 0); the first angle lifts it, the second turns it.
  // A view's position is the negated eye point (its camera transform moves the world by it).
  const double pitch = -15.0 * kPi / 180.0, heading = std::atan2(-ahead.x, ahead.z);
  std::string out = "VIEW=MAINVIEW\n{\n  CLEAR=TRUE\n  COLOR=(110,160,220)\n  SIZE=(1,1)\n  CENTER=(0.5,0.5)\n";
  out += "  FOV=(75,50)\n  CLIPPLANES=(0.5,3000)\n";
  Add(out, "  POS=(%s,%s,%s)\n  ORIENT=(%s,%s,0)\n", Num(-at.x, 3).c_str(), Num(-at.y, 3).c_str(), Num(-at.z, 3).c_str(),
      Num(pitch, 6).c_str(), Num(heading, 6).c_str());
  // The mirror: the main view's child, placed by the game from the viewed car's mirror.
  out += "  VIEW=REARVIEW\n  {\n    SIZE=(0.3,0.12)\n    CENTER=(0.5,0.08)\n    FOV=(40,12)\n"
         "    CLIPPLANES=(0.5,500)\n    CLEAR=TRUE\n    COLOR=(110,160,220)\n  }\n}\n";
  return out;
}

V3 TreePosition(const TrackModel &m, double distance, double across) {
  const GenWaypoint *best = nullptr;
  for (int k = 0; k < m.mainCount && k < (int)m.waypoints.size(); ++k)
    if (!best || std::fabs(m.waypoints[k].distance - distance) < std::fabs(best->distance - distance))
      best = &m.waypoints[k];
  if (!best) return V3{0, 0, 0};
  return V3{best->pos.x + best->perp.x * across, best->pos.y, best->pos.z + best->perp.z * across};
}

std::string TrackSceneText(const TrackSpec &spec, const TrackModel &m, const TrackLayout &layout) {
  std::string out;
  Add(out, "// %s: %s\n", layout.race.c_str(), layout.track.c_str());
  out += "MASFILE=\"" + GameDataPath(spec, TrackArchiveName(spec)) + "\"\n";
  // The sky's textures load with the scene from the regional archive of the tracks' shared folder.
  out += "MASFILE=\"GAMEDATA\\LOCATIONS\\SHARED\\SKIES_CENTRAL.ZEK\"\n";
  out += "AMBIENTCOLOR=(110,110,120)\n";
  out += MainViewText(m);
  // The sun, from behind the grid's right shoulder and high up.
  const V3 sun = Normalised(V3{0.3, -0.8, 0.5});
  Add(out, "LIGHT=SUN\n{\n  TYPE=DIRECTIONAL\n  COLOR=(255,250,240)\n  DIR=(%s,%s,%s)\n}\n", Num(sun.x, 6).c_str(),
      Num(sun.y, 6).c_str(), Num(sun.z, 6).c_str());
  for (const GenMesh &mesh : m.meshes) {
    bool trigger = false;
    std::string response;
    for (const GenTrigger &t : m.triggers)
      if (t.name == mesh.name) trigger = true, response = t.response;
    out += "INSTANCE=" + mesh.name + "\n{\n";
    if (mesh.name.compare(0, 8, "GRIDCREW") == 0 && m.grid.size() >= 4) {
      // Beside the front two rows, outboard of each car.
      const GenSpot &spot = m.grid[size_t(mesh.name.back() - '1')];
      const V3 left{std::cos(spot.yaw), 0.0, -std::sin(spot.yaw)};
      const double across = (mesh.name.back() % 2 ? 1.0 : -1.0) * 2.2;
      // The pose after the mesh: loading a mesh gives the instance the mesh's own pose.
      Add(out, "  MOVEABLE=TRUE\n  MESHFILE=%s.VMH\n  POS=(%s,%s,%s) ORIENT=(0,%s,0)\n", mesh.name.c_str(),
          Num(spot.pos.x + left.x * across, 2).c_str(), Num(spot.pos.y, 2).c_str(),
          Num(spot.pos.z + left.z * across, 2).c_str(), Num(spot.yaw, 4).c_str());
    } else if (mesh.name.compare(0, 6, "LPTREE") == 0) {
      // Behind the spectators on the main straight, 12 m apart.
      const V3 at = TreePosition(m, 60.0 + 12.0 * (mesh.name.back() - '1'), -19.0);
      Add(out, "  MOVEABLE=TRUE\n  MESHFILE=%s.VMH\n  POS=(%s,%s,%s)\n", mesh.name.c_str(), Num(at.x, 2).c_str(),
          Num(at.y, 2).c_str(), Num(at.z, 2).c_str());
    } else if (mesh.name.compare(0, 3, "AMB") == 0 || mesh.name == "PTLIT02") {
      // Sound sources, not ground: "SPECIAL2" is the ambient kind (the pit-exit light gets its
      // pit horn from race control).
      const int kind = mesh.name == "AMBCROWD01" ? 1 : mesh.name == "AMBHORNS01" ? 2 : mesh.name == "AMBPA01" ? 6 : 0;
      if (kind) Add(out, "  SPECIAL2=(%d)\n", kind);
      out += "  MESHFILE=" + mesh.name + ".VMH\n";
    } else if (mesh.name == "STGANTRY" || mesh.name == "STLITE") {
      // Over the road: no ground for the cars' height queries.
      out += "  MESHFILE=" + mesh.name + ".VMH\n";
    } else if (trigger) {
      out += "  MESHFILE=" + mesh.name + ".VMH VISIBLE=FALSE\n";
      out += "  RESPONSE=(VEHICLE," + response + ")\n";
    } else if (mesh.material == "WALL") {
      out += "  MESHFILE=" + mesh.name + ".VMH COLLTARGET=TRUE\n";
    } else if (mesh.name == "ROAD" || mesh.name == "PITLANE" || mesh.name == "KERBS") {
      // The cars' shadows fall on the driving surfaces.
      out += "  MESHFILE=" + mesh.name + ".VMH HATTARGET=TRUE SHADOWRECEIVER=(TRUE,NONE)\n";
    } else {
      out += "  MESHFILE=" + mesh.name + ".VMH HATTARGET=TRUE\n";
    }
    out += "}\n";
  }
  out += SkySceneText(m);
  return out;
}

std::string TrackCamText(const TrackModel &m) {
  // TV cameras round the lap: one every 150 m of the main loop, on posts 22 m beside the road
  // (sides taking turns), each taking the cars within 100 m of the road beside it and zooming
  // on them. Camera positions, like views', are negated world points.
  std::string out = "// The track's TV cameras, made by zektool.\n";
  if (m.mainCount <= 0 || m.waypoints.empty()) return out;
  const double spacing = 150.0;
  const int count = std::max(1, int(m.lapLength / spacing));
  for (int c = 0; c < count; ++c) {
    const double want = m.lapLength * c / count + spacing / 2;
    const GenWaypoint *best = &m.waypoints[0];
    for (int k = 0; k < m.mainCount && k < int(m.waypoints.size()); ++k)
      if (std::fabs(m.waypoints[size_t(k)].distance - want) < std::fabs(best->distance - want))
        best = &m.waypoints[size_t(k)];
    const double across = (c % 2 == 0 ? 22.0 : -22.0);
    const V3 at{best->pos.x + best->perp.x * across, best->pos.y + 6.0, best->pos.z + best->perp.z * across};
    Add(out, "TrackingCam=TV%02d\n{\n", c + 1);
    Add(out, "  Position=(%s,%s,%s)\n", Num(-at.x, 2).c_str(), Num(-at.y, 2).c_str(), Num(-at.z, 2).c_str());
    out += "  Fov=(50,36)\n  ClipPlanes=(1,1500)\n  Flags1=(1)\n  TrackingRate=(4)\n";
    Add(out, "  ActivationLocation=(%s,%s,%s)\n", Num(-best->pos.x, 2).c_str(), Num(-best->pos.y, 2).c_str(),
        Num(-best->pos.z, 2).c_str());
    out += "  ActivationRadius=(100)\n}\n";
  }
  return out;
}

std::string TrackGridScriptText() {
  // The people standing on the grid before the race sway, each at its own pace.
  std::string people = "GridAnimations\n{\n";
  for (int g = 1; g <= 4; ++g)
    Add(people, "  GridAnimation\n  {\n    Instance = GRIDCREW%02d\n    Period = %.1f\n  }\n", g, 1.6 + 0.3 * g);
  people += "}\n";
  // The pre-race presentation: the TV cameras take the race, the walk along the grid shows the
  // title and each row, then the camera goes back to the player's.
  return people + "PreRacePresentation\n{\n"
         "  CinematicEvent\n  {\n    Type = CAMERA_ACQUIRE_CONTROL\n  }\n"
         "  CinematicEvent\n  {\n    Type = GRIDWALK\n    Probability = 1.0\n  }\n"
         "  CinematicEvent\n  {\n    Type = CAMERA_SELECT\n    Camera = <player>\n  }\n"
         "  CinematicEvent\n  {\n    Type = CAMERA_SET_LAST\n    Camera = <original>\n  }\n"
         "  CinematicEvent\n  {\n    Type = CAMERA_RELEASE_CONTROL\n  }\n"
         "  CinematicEvent\n  {\n    Type = SCRIPT_END\n  }\n}\n";
}

std::vector<TrackArchivePicture> TrackLightPictures() {
  // The pit-exit light's five frames: off, green, red, off, and the blinking's dark half.
  static const uint32_t colours[5] = {0x202020, 0x20E040, 0xE02020, 0x202020, 0x303030};
  std::vector<TrackArchivePicture> out;
  for (int f = 0; f < 5; ++f) {
    std::vector<uint32_t> px(16 * 16, 0xFF000000u | colours[f]);
    ImageView view = {reinterpret_cast<uint8_t *>(px.data()), 16 * 4, 16, 16, SYS_GFX_A8R8G8B8};
    std::vector<uint8_t> bytes;
    if (!EncodeDdsImage(&bytes, &view, 1, false)) bytes.clear();
    char name[32];
    snprintf(name, sizeof name, "PTLIT01%02d.DDS", f);
    out.push_back({name, std::vector<unsigned char>(bytes.begin(), bytes.end())});
  }
  // The start lights' seven frames: five round lamps on a black panel, all dark (a deep red),
  // then one to five of them red from the left, then all green.
  const int w = 64, h = 16;
  for (int f = 0; f < 7; ++f) {
    std::vector<uint32_t> px(size_t(w) * h, 0xFF000000u);
    for (int lamp = 0; lamp < 5; ++lamp) {
      const uint32_t colour = f == 6 ? 0xFF20E040u : lamp < f ? 0xFFF02020u : 0xFF4A0C0Cu;
      const double cx = 6.5 + 12.75 * lamp, cy = 7.5;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 5.2 * 5.2) px[size_t(y) * w + size_t(x)] = colour;
    }
    ImageView view = {reinterpret_cast<uint8_t *>(px.data()), w * 4, w, h, SYS_GFX_A8R8G8B8};
    std::vector<uint8_t> bytes;
    if (!EncodeDdsImage(&bytes, &view, 1, false)) bytes.clear();
    char name[32];
    snprintf(name, sizeof name, "STLITE%02d.DDS", f);
    out.push_back({name, std::vector<unsigned char>(bytes.begin(), bytes.end())});
  }
  return out;
}

namespace {

TrackArchivePicture DdsPicture(const std::string &name, std::vector<uint32_t> &px, int w, int h) {
  ImageView view = {reinterpret_cast<uint8_t *>(px.data()), w * 4, w, h, SYS_GFX_A8R8G8B8};
  std::vector<uint8_t> bytes;
  if (!EncodeDdsImage(&bytes, &view, 1, false)) bytes.clear();
  return {name, std::vector<unsigned char>(bytes.begin(), bytes.end())};
}

// The capitals in 5 x 7 dots, a row a byte (the high five bits of each of the low five).
const uint8_t kCapitals[26][7] = {
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11},
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},
    {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}};

}  // namespace

std::vector<TrackArchivePicture> TrackBoxPictures(int boxes) {
  // Light grey with a dark frame: a sign waiting for its team.
  std::vector<TrackArchivePicture> out;
  const int w = 16, h = 8;
  for (int b = 0; b < boxes; ++b) {
    std::vector<uint32_t> px(size_t(w) * h, 0xFFC8C8C8u);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (x == 0 || y == 0 || x == w - 1 || y == h - 1) px[size_t(y) * w + size_t(x)] = 0xFF404040u;
    char name[32];
    snprintf(name, sizeof name, "PBOX%02d.DDS", b);
    out.push_back(DdsPicture(name, px, w, h));
  }
  return out;
}

std::vector<TrackArchivePicture> TeamLogoPictures(const std::vector<std::string> &teams) {
  std::vector<TrackArchivePicture> out;
  const int w = 64, h = 32, dot = 3;
  for (const std::string &team : teams) {
    if (team.empty()) continue;
    const std::string four = team.substr(0, std::min<size_t>(4, team.size()));
    bool seen = false;
    for (const TrackArchivePicture &p : out) seen = seen || p.name == "Logo" + four + ".DDS";
    if (seen) continue;
    // The team's own colour from its name, a white band under its initial and a dark frame.
    uint32_t hash = 2166136261u;
    for (char c : team) hash = (hash ^ uint8_t(c)) * 16777619u;
    const uint32_t ground = 0xFF000000u | (0x40 + (hash & 0x7F)) << 16 | (0x40 + ((hash >> 8) & 0x7F)) << 8 |
                            (0x40 + ((hash >> 16) & 0x7F));
    std::vector<uint32_t> px(size_t(w) * h, ground);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t &p = px[size_t(y) * w + size_t(x)];
        if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) p = 0xFF181818u;
        else if (y >= h - 7 && y < h - 4) p = 0xFFF0F0F0u;
      }
    const char initial = char(toupper((unsigned char)team[0]));
    if (initial >= 'A' && initial <= 'Z') {
      const uint8_t *glyph = kCapitals[initial - 'A'];
      const int left = (w - 5 * dot) / 2, top = 3;
      for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c)
          if (glyph[r] & (0x10 >> c))
            for (int dy = 0; dy < dot; ++dy)
              for (int dx = 0; dx < dot; ++dx)
                px[size_t(top + r * dot + dy) * w + size_t(left + c * dot + dx)] = 0xFFFFFFFFu;
    }
    out.push_back(DdsPicture("Logo" + four + ".DDS", px, w, h));
  }
  return out;
}

std::string TrackGdbText(const TrackSpec &spec, const TrackLayout &layout) {
  std::string out = layout.race + "\n{\n";
  out += "  EventName = " + layout.event + "\n";
  out += "  TrackName = " + layout.track + "\n";
  out += "  VenueName = " + spec.venue + "\n";
  Add(out, "  RaceLaps = %d\n", layout.laps);
  if (layout.lapTime > 0) {
    Add(out, "  Race Laptime = %.3f\n", layout.lapTime);
    Add(out, "  Qualify Laptime = %.3f\n", layout.lapTime);
  }
  out += "  Max Vehicles = 16\n";
  out += "  AI Database File = " + GameDataPath(spec, layout.race + ".AIW") + "\n";
  if (!layout.pitOrder.empty()) {
    out += "  PITORDER\n  {\n";
    for (const std::string &team : layout.pitOrder) out += "    " + team + "\n";
    out += "  }\n";
    if (layout.reversePitOrder) out += "  ReversePitOrder = True\n";
  }
  out += "}\n";
  return out;
}

std::string TrackAniText(const TrackModel &m) {
  std::string out =
      "// The track's animated people: two flag marshals, one on each side of the track, and four\n"
      "// spectators beside the main straight, all the trackside figure of the character recipes,\n"
      "// stood on the ground and turned to face the track.\n"
      "MOTIONS=(MARSHAL)\n{\n  FILES=(Marshal_Idle.lma|Marshal_Wave.lma|Marshal_Wave.lma)\n}\n"
      "MOTIONS=(CROWD)\n{\n  FILES=(Marshal_Idle.lma|Marshal_Wave.lma)\n}\n";
  // The main-loop waypoint nearest a lap distance, and a point across the track from it
  // (negative: to the left of the driving direction).
  const auto place = [&m](double distance, double across) {
    const GenWaypoint *best = nullptr;
    for (int k = 0; k < m.mainCount && k < (int)m.waypoints.size(); ++k)
      if (!best || std::fabs(m.waypoints[k].distance - distance) < std::fabs(best->distance - distance))
        best = &m.waypoints[k];
    V3 p{0, 0, 0};
    if (best) p = V3{best->pos.x + best->perp.x * across, best->pos.y + 1.0, best->pos.z + best->perp.z * across};
    return "(" + Num(p.x, 2) + "," + Num(p.y, 2) + "," + Num(p.z, 2) + ")";
  };
  const auto object = [&out](const char *kind, const char *set, const std::string &pos) {
    out += std::string("OBJECT=(") + kind + ")\n{\n  ACTORFILE=Marshal_A.lma\n  MESHFILE=MARSHAL.VMH\n  MOTIONS=(" + set +
           ")\n  POS=" + pos + "\n  ONGROUND=(TRUE)\n  AUTOROTATE=(TOWARDS)\n}\n";
  };
  object("FLAGMARSHAL", "MARSHAL", place(700.0, -11.0));
  object("FLAGMARSHAL", "MARSHAL", place(1500.0, 11.0));
  for (int k = 0; k < 4; ++k) object("SPECTATOR", "CROWD", place(100.0 + 6.0 * k, -13.0));
  return out;
}


// The track's pictures for the circuit pages, all drawn from the track's own centre line: the
// map ("<3>thmb.tga") with its hot spots ("<3>hs.txt": the middle of each corner, in the map's
// pixels), an information picture of the same size and drawing with the timing sectors in
// colour ("<3>Info.jpg": the readers go by
// content, so it is TGA data) and the chooser's icon ("<4>ICON.bmp"). Layouts of one circuit
// share its line; each draws it in its own colour, so that the chooser's icons tell them apart.
namespace {

std::vector<unsigned char> TgaOf(const std::vector<uint32_t> &px, int w, int h) {
  ImageView view = {reinterpret_cast<uint8_t *>(const_cast<uint32_t *>(px.data())), w * 4, w, h, SYS_GFX_A8R8G8B8};
  std::vector<uint8_t> bytes;
  // Run-length packed: the pictures are mostly their flat background.
  if (!EncodeTgaImage(&bytes, view, 32, true)) bytes.clear();
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

const uint32_t kMapGround = 0xFF16263Cu, kMapRim = 0xFFC8A028u, kMapPit = 0xFF6A7688u, kMapLine = 0xFFF0D060u;

// The colour a layout's line is drawn in: the first layout light grey-white, the next ones
// each a colour of their own.
uint32_t LayoutInk(int index) {
  static const uint32_t inks[] = {0xFFE8ECF2u, 0xFF60C8F0u, 0xFF78E078u, 0xFFF08C8Cu};
  return inks[size_t(index < 0 ? 0 : index) % (sizeof inks / sizeof inks[0])];
}

struct MapCanvas {
  int w, h;
  std::vector<uint32_t> px;
  // The world's x and z into the picture: the main loop fills it less a margin, north up.
  double minX = 0, minZ = 0, scale = 1, margin = 0;
  MapCanvas(const TrackModel &m, int width, int height, double edge) : w(width), h(height), margin(edge) {
    px.assign(size_t(w) * size_t(h), kMapGround);
    double maxX = -1e30, maxZ = -1e30;
    minX = minZ = 1e30;
    for (int k = 0; k < m.mainCount && k < int(m.waypoints.size()); ++k) {
      const V3 p = m.waypoints[size_t(k)].pos;
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
    }
    const double spanX = std::max(maxX - minX, 1.0), spanZ = std::max(maxZ - minZ, 1.0);
    scale = std::min((w - 2 * margin) / spanX, (h - 2 * margin) / spanZ);
    // Centred on both axes.
    minX -= ((w - 2 * margin) / scale - spanX) / 2;
    minZ -= ((h - 2 * margin) / scale - spanZ) / 2;
  }
  std::pair<double, double> At(const V3 &p) const { return {margin + (p.x - minX) * scale, h - margin - (p.z - minZ) * scale}; }
  void Dot(double cx, double cy, double r, uint32_t c) {
    for (int y = int(std::floor(cy - r)); y <= int(std::ceil(cy + r)); ++y)
      for (int x = int(std::floor(cx - r)); x <= int(std::ceil(cx + r)); ++x)
        if (x >= 0 && x < w && y >= 0 && y < h && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
          px[size_t(y) * size_t(w) + size_t(x)] = c;
  }
  void Line(std::pair<double, double> a, std::pair<double, double> b, double r, uint32_t c) {
    const double len = std::hypot(b.first - a.first, b.second - a.second);
    const int steps = std::max(1, int(std::ceil(len * 2)));
    for (int i = 0; i <= steps; ++i) {
      const double t = double(i) / steps;
      Dot(a.first + (b.first - a.first) * t, a.second + (b.second - a.second) * t, r, c);
    }
  }
  void Rim() {
    for (int x = 0; x < w; ++x) px[size_t(x)] = px[size_t(h - 1) * size_t(w) + size_t(x)] = kMapRim;
    for (int y = 0; y < h; ++y) px[size_t(y) * size_t(w)] = px[size_t(y) * size_t(w) + size_t(w - 1)] = kMapRim;
  }
};

// The main loop (and, on pictures large enough, the pit lane) with the start and finish line
// across the track at the first waypoint; with `sectors` each timing sector in a colour of its
// own in place of the ink.
std::vector<uint32_t> DrawTrackMap(const TrackModel &m, int w, int h, uint32_t ink, bool sectors) {
  static const uint32_t sectorInks[3] = {0xFFE05050u, 0xFF50A0F0u, 0xFFF0D060u};
  const double edge = std::max(6.0, std::min(w, h) / 10.0), thick = std::max(1.0, std::min(w, h) / 80.0);
  MapCanvas c(m, w, h, edge);
  const int n = std::min(m.mainCount, int(m.waypoints.size()));
  if (w >= 160 && m.pitCount > 1)
    for (int k = m.pitFirst; k + 1 < m.pitFirst + m.pitCount && k + 1 < int(m.waypoints.size()); ++k)
      c.Line(c.At(m.waypoints[size_t(k)].pos), c.At(m.waypoints[size_t(k + 1)].pos), thick * 0.5, kMapPit);
  for (int k = 0; k < n; ++k) {
    const int sector = m.waypoints[size_t(k)].sector;
    const uint32_t colour = sectors && sector >= 0 && sector < 3 ? sectorInks[sector] : ink;
    c.Line(c.At(m.waypoints[size_t(k)].pos), c.At(m.waypoints[size_t((k + 1) % n)].pos), thick, colour);
  }
  if (n > 0) {
    const GenWaypoint &line = m.waypoints[0];
    const double across = thick * 3.5 / c.scale;
    const V3 a{line.pos.x - line.perp.x * across, 0, line.pos.z - line.perp.z * across};
    const V3 b{line.pos.x + line.perp.x * across, 0, line.pos.z + line.perp.z * across};
    c.Line(c.At(a), c.At(b), std::max(1.0, thick * 0.75), kMapLine);
  }
  c.Rim();
  return c.px;
}

}  // namespace

std::vector<int> TrackCorners(const TrackModel &m, int most) {
  std::vector<int> corners;
  const int n = std::min(m.mainCount, int(m.waypoints.size()));
  if (n < 3 || most <= 0) return corners;
  // The heading change at each waypoint (radians, either way).
  std::vector<double> turn(size_t(n), 0.0);
  for (int k = 0; k < n; ++k) {
    const V3 a = m.waypoints[size_t((k + n - 1) % n)].pos, b = m.waypoints[size_t(k)].pos,
             c = m.waypoints[size_t((k + 1) % n)].pos;
    const double h1 = std::atan2(b.z - a.z, b.x - a.x), h2 = std::atan2(c.z - b.z, c.x - b.x);
    double d = h2 - h1;
    while (d > kPi) d -= 2 * kPi;
    while (d < -kPi) d += 2 * kPi;
    turn[size_t(k)] = d;
  }
  // A corner is a run of waypoints that turn one way, together at least 20 degrees; its spot
  // is the waypoint where half its turn is done. The runs start after a straight waypoint, so
  // none is cut in two by the start of the list.
  const double bent = 0.2 * kPi / 180.0, enough = 20.0 * kPi / 180.0;
  int start = 0;
  while (start < n && std::fabs(turn[size_t(start)]) >= bent) ++start;
  if (start == n) return corners;
  for (int i = 1; i <= n;) {
    const int k = (start + i) % n;
    const double sign = turn[size_t(k)];
    if (std::fabs(sign) < bent) {
      ++i;
      continue;
    }
    double total = 0;
    int j = i;
    std::vector<int> run;
    while (j <= n) {
      const double t = turn[size_t((start + j) % n)];
      if (std::fabs(t) < bent || (t > 0) != (sign > 0)) break;
      total += t;
      run.push_back((start + j) % n);
      ++j;
    }
    if (std::fabs(total) >= enough) {
      double half = 0;
      int spot = run.front();
      for (int r : run) {
        half += turn[size_t(r)];
        spot = r;
        if (std::fabs(half) >= std::fabs(total) / 2) break;
      }
      corners.push_back(spot);
    }
    i = j > i ? j : i + 1;
  }
  // In lap order; too many: the first ones of the lap are kept.
  std::sort(corners.begin(), corners.end(),
            [&m](int a, int b) { return m.waypoints[size_t(a)].distance < m.waypoints[size_t(b)].distance; });
  if (int(corners.size()) > most) corners.resize(size_t(most));
  return corners;
}

std::vector<TrackPicture> TrackPictures(const TrackSpec &spec, const TrackModel &m, const TrackLayout &layout) {
  std::vector<TrackPicture> out;
  const std::string folder = TrackFolder(spec) + "/";
  const std::string three = layout.race.substr(0, 3), four = layout.race.substr(0, 4);
  int index = 0;
  for (size_t i = 0; i < spec.layouts.size(); ++i)
    if (spec.layouts[i].race == layout.race) index = int(i);
  const uint32_t ink = LayoutInk(index);
  out.push_back(
      {folder + three + "thmb.tga", TgaOf(DrawTrackMap(m, kTrackMapW, kTrackMapH, ink, false), kTrackMapW, kTrackMapH)});
  const MapCanvas place(m, kTrackMapW, kTrackMapH, std::max(6.0, std::min(int(kTrackMapW), int(kTrackMapH)) / 10.0));
  const std::vector<int> corners = TrackCorners(m, 9);
  std::string spots = "// The corners of the track map, in its pixels: a click plays the corner's commentary.\n";
  Add(spots, "NumCoordinates=%d\n", int(corners.size()));
  for (int k : corners) {
    const std::pair<double, double> p = place.At(m.waypoints[size_t(k)].pos);
    Add(spots, "Coordinate=(%d,%d)\n", int(std::lround(p.first)), int(std::lround(p.second)));
  }
  out.push_back({folder + three + "hs.txt", std::vector<unsigned char>(spots.begin(), spots.end())});
  // The information picture shows the timing sectors on the same drawing.
  out.push_back(
      {folder + three + "Info.jpg", TgaOf(DrawTrackMap(m, kTrackMapW, kTrackMapH, ink, true), kTrackMapW, kTrackMapH)});
  out.push_back(
      {folder + four + "ICON.bmp", TgaOf(DrawTrackMap(m, kTrackIconW, kTrackIconH, ink, false), kTrackIconW, kTrackIconH)});
  return out;
}

bool WriteTrack(const TrackSpec &spec, const TrackModel &m, const std::string &outDir) {
  const std::string folder = TrackFolder(spec);
  // The track's surfaces and triggers, then its sky.
  std::vector<GenMesh> meshes = m.meshes;
  for (GenMesh &sky : SkyMeshes(m)) meshes.push_back(std::move(sky));
  std::vector<std::vector<unsigned char>> bytes(meshes.size());
  std::vector<std::string> names(meshes.size());
  std::vector<MasPackItem> items(meshes.size());
  for (size_t i = 0; i < meshes.size(); ++i) {
    if (!BuildVmh(meshes[i], bytes[i])) return false;
    names[i] = meshes[i].name + ".VMH";
    items[i] = {names[i].c_str(), bytes[i].data(), uint32_t(bytes[i].size())};
  }
  std::vector<TrackArchivePicture> pictures = TrackLightPictures();
  for (TrackArchivePicture &p : TrackBoxPictures(spec.pitBoxes)) pictures.push_back(std::move(p));
  for (const TrackArchivePicture &p : pictures) {
    if (p.bytes.empty()) {
      fprintf(stderr, "zektool: the picture %s was not made\n", p.name.c_str());
      return false;
    }
    items.push_back({p.name.c_str(), p.bytes.data(), uint32_t(p.bytes.size())});
  }
  if (!MakeOutFolder(outDir, folder) || !WriteSkyArchive(outDir)) return false;
  // The teams' logos for the pit boxes' signs, in the game data's shared archive.
  std::vector<std::string> teams;
  for (const TrackLayout &layout : spec.layouts)
    for (const std::string &team : layout.pitOrder) teams.push_back(team);
  if (!teams.empty()) {
    const std::vector<TrackArchivePicture> logos = TeamLogoPictures(teams);
    std::vector<MasPackItem> logoItems;
    for (const TrackArchivePicture &p : logos) {
      if (p.bytes.empty()) {
        fprintf(stderr, "zektool: the logo %s was not made\n", p.name.c_str());
        return false;
      }
      logoItems.push_back({p.name.c_str(), p.bytes.data(), uint32_t(p.bytes.size())});
    }
    const std::string logoArchive = OutPath(outDir, "GameData/shared/TEAMMAPS.ZEK");
    if (!MakeOutFolder(outDir, "GameData/shared") ||
        WriteMasFile(logoArchive.c_str(), logoItems.data(), int(logoItems.size()), true) != 0) {
      fprintf(stderr, "zektool: cannot write the logo archive %s\n", logoArchive.c_str());
      return false;
    }
  }
  const std::string archive = OutPath(outDir, folder + "/" + TrackArchiveName(spec));
  if (WriteMasFile(archive.c_str(), items.data(), int(items.size()), true) != 0) {
    fprintf(stderr, "zektool: cannot write the archive %s\n", archive.c_str());
    return false;
  }
  for (const TrackLayout &layout : spec.layouts) {
    if (!WriteOutFile(outDir, folder + "/" + layout.race + ".TRK", TrackSceneText(spec, m, layout)) ||
        !WriteOutFile(outDir, folder + "/" + layout.race + ".AIW", TrackAiText(spec, m, layout)) ||
        !WriteOutFile(outDir, folder + "/" + layout.race + ".gdb", TrackGdbText(spec, layout)) ||
        !WriteOutFile(outDir, folder + "/" + layout.race + ".ani", TrackAniText(m)) ||
        !WriteOutFile(outDir, folder + "/" + layout.race + ".CAM", TrackCamText(m)) ||
        !WriteOutFile(outDir, folder + "/" + layout.race + ".grd", TrackGridScriptText()))
      return false;
    for (const TrackPicture &p : TrackPictures(spec, m, layout))
      if (p.bytes.empty() || !WriteOutFile(outDir, p.path, p.bytes)) return false;
  }
  return true;
}

}  // namespace zekgen

// Reading the track's AI file: the counts of the spot tables, the grid, teleport, pit, garage
// and scr spots, the track's AI tuning values and the waypoint chain. Whatever the file says,
// nothing is written outside the tables: counts and indices the tables cannot hold are
// refused with a trace, and the waypoints that were read are always linked.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/datafile.h"
#include "engine/keyreader.h"
#include "engine/str.h"
#include "race/aidatabase.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

enum Section { SECTION_NONE, SECTION_FEATURES, SECTION_GRID, SECTION_TELEPORT, SECTION_PITS };

// A float made an int without leaving the int range (the conversion of an out-of-range float
// is undefined): non-numbers give 0.
int SafeTruncate(float v) {
  if (!std::isfinite(v)) return 0;
  // 2147483520 is the largest float below 2 to the 31st, so the values cut off here are that one
  // and those an int cannot hold.
  if (v >= 2147483520.0f) return 2147483647;
  // The lowest int is written as a subtraction because 2147483648 without its sign does not fit an
  // int.
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return int(v);
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3. A NaN fails the comparison, stays a
// NaN through the addition and ends as 0.
int SafeRound(float v) { return SafeTruncate(v < 0.0f ? v - 0.5f : v + 0.5f); }

// Reads line by line and keeps its place in the members: the open section and the last index key
// decide where a value goes, so the order of the lines matters. The three bool flags for skipped
// or long lines limit each kind of trace to one per reader.
class AiwReader {
public:
  AIDatabase &db;
  const char *name;
  KeyReader kr;
  int section = SECTION_NONE;
  // -1 until a GridIndex key arrives, so that a position or orientation before it is skipped
  // instead of landing in spot 0.
  int gridIndex = -1;
  int teamIndex = -1;
  int current = -1;          // the waypoint the keys apply to; -1 before "number_waypoints"
  bool hadCount = false;     // "number_waypoints" was accepted
  bool skippedWaypoints = false;
  bool skippedSpots = false;
  bool longLines = false;

  // A null name becomes an empty string because the traces print it with %s.
  AiwReader(AIDatabase &owner, const char *fileName) : db(owner), name(fileName ? fileName : "") {}

  void Read(DataFile &file) {
    for (;;) {
      const int got = kr.ReadLine(file);
      if (got == 0) break;
      if (got < 0) {
        if (!longLines) TRACE(1, "%s: a line longer than %d characters was skipped", name, KeyReader::kMaxLine);
        longLines = true;
        continue;
      }
      // Section names count only as written; the normalised line is upper-cased.
      char raw[KeyReader::kBufferSize];
      SafeCopy(raw, kr.line);
      const int kind = kr.ParseLine();
      // An open section ends only at an empty line or at the end of the file. A header that
      // follows without an empty line between is taken as a line of the open section and does not
      // start its own.
      if (section != SECTION_NONE) {
        if (kind != KEYLINE_EMPTY) {
          if (kind == KEYLINE_DATA || kind == KEYLINE_CLOSE_BRACE) SectionLine();
          continue;
        }
        EndSection();
        continue;  // the empty line holds nothing more
      }
      if (strstr(raw, "[Features]")) {
        section = SECTION_FEATURES;
        continue;
      }
      if (strstr(raw, "[GRID]")) {
        section = SECTION_GRID;
        gridIndex = -1;
        continue;
      }
      if (strstr(raw, "[TELEPORT]")) {
        // The grid and teleport sections share gridIndex, so it is reset here; otherwise the last
        // index of [GRID] would still apply to the first teleport lines.
        section = SECTION_TELEPORT;
        gridIndex = -1;
        continue;
      }
      if (strstr(raw, "[PITS]")) {
        section = SECTION_PITS;
        teamIndex = -1;
        continue;
      }
      if (kind != KEYLINE_DATA && kind != KEYLINE_CLOSE_BRACE) continue;
      if (!DatabaseKey()) WaypointKey();
    }
    // A file may stop inside a section without an empty line; the tables for a closing [Features]
    // are still allocated this way.
    if (section != SECTION_NONE) EndSection();
  }

  void EndSection() {
    // Allocation waits for the end of the section so that it sees all the counts, whatever their
    // order in the file.
    if (section == SECTION_FEATURES) db.AllocateSpotTables();
    section = SECTION_NONE;
  }

  void Refuse(const char *key, long long value) {
    TRACE(1, "%s: %s=%lld is outside what the tables can hold and was ignored", name, key, value);
  }

  void SkipSpot() {
    if (!skippedSpots)
      TRACE(1, "%s: spot lines for indices outside the spot tables were skipped", name);
    skippedSpots = true;
  }

  void SkipWaypointKey() {
    if (!skippedWaypoints)
      TRACE(1, "%s: waypoint lines before \"number_waypoints\" or beyond its count were skipped", name);
    skippedWaypoints = true;
  }

  void SectionLine() {
    int v = 0;
    float a = 0, b = 0, c = 0, d = 0;
    switch (section) {
      case SECTION_FEATURES:
        if (kr.GetInts("pitlanes", &v)) {
          if (v < 0 || v > AIW_MAX_PITLANES) Refuse("pitlanes", v);
          else db.pitlanes = v;
        } else if (kr.GetInts("startinggrid", &v)) {
          // A count above the maximum is refused and the former one stays, while a small or
          // negative one is raised to the minimum: 10 becomes 16. The pit and garage counts below
          // follow the same rule with 52 and 3.
          if (v > AIW_MAX_STARTINGGRID) Refuse("startinggrid", v);
          else db.startinggrid = v < 16 ? 16 : v;
        } else if (kr.GetInts("pitspots", &v)) {
          if (v > AIW_MAX_PITSPOTS) Refuse("pitspots", v);
          else db.pitspots = v < 52 ? 52 : v;
        } else if (kr.GetInts("garagespots", &v)) {
          if (v > AIW_MAX_GARAGESPOTS) Refuse("garagespots", v);
          else db.garagespots = v < 3 ? 3 : v;
        }
        break;
      case SECTION_GRID:
      case SECTION_TELEPORT: {
        if (kr.GetInts("GridIndex", &v)) {
          // Stored unchecked, since the range is tested where a position or orientation uses it. A
          // bad index therefore makes the lines after it be skipped, not applied to the previous
          // spot.
          gridIndex = v;
          break;
        }
        const bool pos = kr.GetFloats("Pos", &a, &b, &c) != 0;
        const bool ori = !pos && kr.GetFloats("Ori", &a, &b, &c) != 0;
        if (!pos && !ori) break;
        PathSpot *spot = nullptr;
        if (section == SECTION_GRID) {
          if (gridIndex >= 0 && gridIndex < AIW_GRID_KEYS && gridIndex < db.gridSpotCount && db.gridSpots)
            spot = &db.gridSpots[gridIndex];
        } else if (gridIndex >= 0 && gridIndex < db.startinggrid && gridIndex < db.gridSpotCount && db.teleportSpots) {
          spot = &db.teleportSpots[gridIndex];
        }
        if (!spot) {
          SkipSpot();
          break;
        }
        (pos ? spot->position : spot->orientation) = Vector3{a, b, c};
        break;
      }
      case SECTION_PITS: {
        if (kr.GetInts("TeamIndex", &v)) {
          teamIndex = v;
          break;
        }
        const bool pitPos = kr.GetFloats("PitPos", &a, &b, &c) != 0;
        const bool pitOri = !pitPos && kr.GetFloats("PitOri", &a, &b, &c) != 0;
        if (pitPos || pitOri) {
          if (teamIndex >= 0 && teamIndex < AIW_PIT_KEYS && teamIndex < db.pitspots && db.pitSpots) {
            PathSpot &spot = db.pitSpots[teamIndex];
            (pitPos ? spot.position : spot.orientation) = Vector3{a, b, c};
          } else {
            SkipSpot();
          }
          break;
        }
        int which = 0;  // 1 garage position, 2 garage orientation, 3 scr position, 4 scr orientation
        if (kr.GetFloats("GarPos", &d, &a, &b, &c)) which = 1;
        else if (kr.GetFloats("GarOri", &d, &a, &b, &c)) which = 2;
        else if (kr.GetFloats("ScrPos", &d, &a, &b, &c)) which = 3;
        else if (kr.GetFloats("ScrOri", &d, &a, &b, &c)) which = 4;
        if (!which) break;
        // The garage number shares its line with three coordinates and is read as a float: 2.9
        // means garage 2, and -0.5 becomes 0 and passes the range test below.
        const int g = SafeTruncate(d);
        PathSpot *table = which <= 2 ? db.garageSpots : db.scrSpots;
        // Each index needs its own test, as a bad pair can still fall inside the table: with
        // pitspots at 52, team 60 of garage 0 would overwrite team 8 of garage 1.
        if (!table || teamIndex < 0 || teamIndex >= db.pitspots || g < 0 || g >= db.garagespots) {
          SkipSpot();
          break;
        }
        PathSpot &spot = table[teamIndex + g * db.pitspots];
        ((which & 1) ? spot.position : spot.orientation) = Vector3{a, b, c};
        break;
      }
      default:
        break;
    }
  }

  // The database keys; true when the line held one.
  bool DatabaseKey() {
    int v = 0;
    float f = 0;
    if (kr.GetInts("number_waypoints", &v)) {
      // Only one count is accepted, because a second would throw away the waypoints read so far. A
      // refused value leaves hadCount false, so a later valid count can still be taken.
      if (hadCount || v < AIW_MIN_WAYPOINTS || v > AIW_MAX_WAYPOINTS) {
        if (hadCount) TRACE(1, "%s: a second number_waypoints=%d was ignored", name, v);
        else Refuse("number_waypoints", v);
        // True even for a refused count: the line was recognised and must not be tried as a
        // waypoint key.
        return true;
      }
      db.FreeWaypoints();
      db.waypoints = new Waypoint[v];
      db.waypointCount = v;
      db.announcedWaypoints = v;
      current = 0;
      hadCount = true;
      return true;
    }
    // In these returns the comma operator stores the value first and then yields true.
    if (kr.GetInts("LeftHandedPits", &v)) return db.leftHandedPits = v != 0, true;
    if (kr.GetFloats("GarageDepth", &f)) return db.garageDepth = f, true;
    // Held at 0.5 or more, so 0.3 is stored as 0.5; BestAdjust below is held at 1.3 or less.
    if (kr.GetFloats("WorstAdjust", &f)) return db.worstAdjust = f < 0.5f ? 0.5f : f, true;
    if (kr.GetFloats("MidAdjust", &f)) return db.midAdjust = f, true;
    if (kr.GetFloats("BestAdjust", &f)) return db.bestAdjust = f > 1.3f ? 1.3f : f, true;
    if (kr.GetFloats("QualRatio", &f)) return db.qualRatio = f, true;
    if (kr.GetFloats("RaceRatio", &f)) return db.raceRatio = f, true;
    if (kr.GetFloats("lap_length", &f)) return db.lapLength = f, true;
    if (kr.GetFloats("sector_1_length", &f)) return db.sector1End = f, true;
    if (kr.GetFloats("sector_2_length", &f)) return db.sector2End = f, true;
    if (kr.GetFloats("FuelUse", &f)) return db.fuelUse = f, true;
    if (kr.GetFloats("GrooveWidth", &f)) return db.grooveWidth = f, true;
    if (kr.GetFloats("GrooveWidthWet", &f)) return db.grooveWidthWet = f, true;
    return false;
  }

  void WaypointKey() {
    // The position of a key in this list is its case number in the switch below, so both have to
    // change together.
    static const char *const keys[] = {"wp_branchID", "wp_path",  "wp_event", "wp_wpse",      "wp_pos",
                                       "wp_galpha",   "wp_groove_lat", "wp_score", "wp_perp", "wp_width",
                                       "wp_dwidth",   "wp_bitfields",  "wp_ptrs"};
    int which = -1;
    for (int k = 0; k < int(sizeof keys / sizeof keys[0]) && which < 0; ++k)
      if (kr.FindKey(keys[k])) which = k;
    // Unknown keys are passed over silently before the waypoint index is tested; only a known key
    // without a waypoint to go to is traced.
    if (which < 0) return;
    if (current < 0 || current >= db.waypointCount) {
      SkipWaypointKey();
      return;
    }
    Waypoint &w = db.waypoints[current];
    int i0 = 0, i1 = 0, i2 = 0;
    float a = 0, b = 0, c = 0, d = 0;
    switch (which) {
      case 0:
        if (kr.GetInts(keys[which], &i0)) w.branch = i0;
        break;
      case 1:
        if (kr.GetFloats(keys[which], &a, &b)) w.dryLateral = a, w.wetLateral = b;
        break;
      case 2:
        if (kr.GetFloats(keys[which], &a, &b, &c)) {
          w.speedScale = a;
          // The same two fields are set by wp_wpse as ints; when a waypoint has both keys, the
          // later line wins.
          w.speedKind = SafeRound(b);
          w.fixedSpeed = SafeRound(c);
        }
        break;
      case 3:
        if (kr.GetInts(keys[which], &i0, &i1)) w.speedKind = i0, w.fixedSpeed = i1;
        break;
      case 4:
        if (kr.GetFloats(keys[which], &a, &b, &c)) w.pos = w.line = Vector3{a, b, c};
        break;
      case 5:
        if (kr.GetFloats(keys[which], &a)) w.grooveAlpha = a;
        break;
      case 6:
        if (kr.GetFloats(keys[which], &a)) w.grooveLateral = a;
        break;
      case 7:
        if (kr.GetFloats(keys[which], &a, &b)) w.sector = SafeTruncate(a), w.pathDistance = b;
        break;
      case 8:
        if (kr.GetFloats(keys[which], &a, &b, &c)) w.perp = Vector3{a, b, c};
        break;
      case 9:
        if (kr.GetFloats(keys[which], &a, &b, &c, &d)) w.width[0] = a, w.width[1] = b, w.width[2] = c, w.width[3] = d;
        break;
      case 10:
        if (kr.GetFloats(keys[which], &a, &b, &c, &d))
          w.dwidth[0] = a, w.dwidth[1] = b, w.dwidth[2] = c, w.dwidth[3] = d;
        break;
      case 11:
        if (kr.GetInts(keys[which], &i0)) w.bitfields = i0;
        break;
      case 12:
        // Only the indices are kept here, since they may name waypoints further down the file;
        // LinkWaypoints turns them into pointers after reading. Any key after this one belongs to
        // the next waypoint, so wp_ptrs has to come last in its block.
        if (kr.GetInts(keys[which], &i0, &i1, &i2)) w.prevIndex = i0, w.nextIndex = i1, w.linkIndex = i2;
        ++current;  // the block ends here even when its values could not be read
        break;
    }
  }
};

}  // namespace

void AIDatabase::ReadFile(DataFile &file, const char *name) {
  FreeWaypoints();
  // Allocated before reading so that spot lines have tables to go to even when the file has no
  // [Features] section.
  AllocateSpotTables();
  leftHandedPits = false;
  announcedWaypoints = 0;
  AiwReader reader(*this, name);
  reader.Read(file);

  // Done after the whole file is read, because the pit positions and the waypoints can come in
  // either order.
  for (int t = 0; pitSpots && t < pitspots; ++t)
    pitSpots[t].waypoint = FindNearestWaypoint(pitSpots[t].position, 1);

  // Without an accepted count, two waypoints are made that are each other's previous and next, so
  // the chain is closed: 0, 1, 0.
  if (!reader.hadCount) {
    FreeWaypoints();
    waypoints = new Waypoint[2];
    waypointCount = 2;
    waypoints[0].prevIndex = waypoints[0].nextIndex = 1;
    waypoints[1].prevIndex = waypoints[1].nextIndex = 0;
    waypoints[1].line = Vector3{0.0f, 0.0f, 1.0f};
  }
  LinkWaypoints();
  for (int i = 0; i < waypointCount; ++i) waypoints[i].UpdateDirection();
}

// False means the path was null or empty or the file did not open, and the database is then
// unchanged. True means only that the file was opened and read, even if it held no usable
// waypoints.
bool AIDatabase::ReadPath(const char *path) {
  if (!path || !path[0]) return false;
  DataFile file;
  if (!file.OpenRead(path, 1)) return false;
  ReadFile(file, path);
  file.Close();
  SafeCopy(aiFileName, path);
  return true;
}

// Turns the stored indices into pointers within the waypoint array, which hold only as long as
// that array does.
void AIDatabase::LinkWaypoints() {
  for (int i = 0; i < waypointCount; ++i) {
    Waypoint &w = waypoints[i];
    int *indices[3] = {&w.prevIndex, &w.nextIndex, &w.linkIndex};
    Waypoint **links[3] = {&w.prev, &w.next, &w.link};
    for (int k = 0; k < 3; ++k) {
      const int n = *indices[k];
      // An index outside the array gives a null pointer and is itself set to -1, so the two agree:
      // with 100 waypoints, 99 is linked and 100 is not.
      if (n >= 0 && n < waypointCount) {
        *links[k] = &waypoints[n];
      } else {
        *links[k] = nullptr;
        *indices[k] = -1;
      }
    }
  }
}

}  // namespace ktrn

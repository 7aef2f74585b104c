// The track's AI file: the input is read as a session reads it, then the session's preparation
// and the queries run on what was read. The tables must keep their bounds, every link must
// point into the waypoint array, and nothing may be written outside the tables.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_common.h"
#include "race/aidatabase.h"

using ktrn::AIDatabase;
using ktrn::Waypoint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("track.AIW", data, size)) Fuzz_Fail("cannot store the input on disk");
  static AIDatabase db;
  db.SetDefaults();
  if (!db.ReadPath("track.AIW")) Fuzz_Fail("an existing file was not read");
  if (db.pitlanes < 0 || db.pitlanes > ktrn::AIW_MAX_PITLANES) Fuzz_Fail("pit lanes out of bounds");
  if (db.startinggrid < 16 || db.startinggrid > ktrn::AIW_MAX_STARTINGGRID || db.gridSpotCount != db.startinggrid)
    Fuzz_Fail("grid table out of bounds");
  if (db.pitspots < 52 || db.pitspots > ktrn::AIW_MAX_PITSPOTS) Fuzz_Fail("pit table out of bounds");
  if (db.garagespots < 3 || db.garagespots > ktrn::AIW_MAX_GARAGESPOTS) Fuzz_Fail("garage table out of bounds");
  if (db.waypointCount < 2 || db.waypointCount > ktrn::AIW_MAX_WAYPOINTS) Fuzz_Fail("waypoint count");
  for (int i = 0; i < db.waypointCount; ++i) {
    const Waypoint &w = db.waypoints[i];
    const Waypoint *links[3] = {w.prev, w.next, w.link};
    const int indices[3] = {w.prevIndex, w.nextIndex, w.linkIndex};
    for (int k = 0; k < 3; ++k)
      if (indices[k] == -1 ? links[k] != nullptr : links[k] != db.waypoints + indices[k]) Fuzz_Fail("a broken link");
  }
  for (int t = 0; t < db.pitspots; ++t) {
    const Waypoint *w = db.pitSpots[t].waypoint;
    if (w && (w < db.waypoints || w >= db.waypoints + db.waypointCount)) Fuzz_Fail("a pit spot's waypoint");
  }

  // The session's preparation and the queries walk the chain however it is linked.
  db.PrepareGeometry(0.5f);
  db.LinkBranches();
  db.DrawPath();
  for (int k = 0; k < 20; ++k) db.Update();
  Vector3 p = db.waypoints[db.waypointCount - 1].pos, o;
  Waypoint *hint = db.FindWaypoint(p, nullptr);
  db.FindWaypoint(Vector3{p.x + 3.0f, p.y, p.z - 2.0f}, hint);
  db.FindWaypointOnBranch(p, hint, 1, true);
  db.AdvanceToNearest(p, hint);
  db.GetLapDistance(p);
  for (int i = -1; i <= db.startinggrid; ++i) db.GetGridSpot(i, p, o);
  db.GetPitSpot(db.pitspots - 1, p, o, &hint);
  db.GetGarageSpot(db.pitspots - 1, db.garagespots - 1, p, o);
  db.Post();
  return 0;
}

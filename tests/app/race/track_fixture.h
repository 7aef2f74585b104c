// A small hand-made track for the track-position, driver and pit-lane tests: waypoints placed
// along x (perp +z), installed into the global AI database on top of the slots fixture and
// taken out again when the test ends, so the database never frees them.
#pragma once
#include <vector>

#include "race/aidatabase.h"
#include "tests/app/vehicle/slots_fixture.h"

class TrackTest : public SlotsTest {
protected:
  std::vector<ktrn::Waypoint> wps;

  void TearDown() override {
    Uninstall();
    SlotsTest::TearDown();
  }

  // n waypoints `spacing` apart along +x from x0, path distances from d0, widths 5 m and
  // drivable widths 7 m either side; linked in order, closed when asked.
  void Build(int n, float spacing, float x0 = 0.0f, float d0 = 0.0f, bool closed = false) {
    wps.assign(n, ktrn::Waypoint());
    for (int i = 0; i < n; ++i) {
      ktrn::Waypoint &w = wps[i];
      w.pos = Vector3{x0 + spacing * i, 0, 0};
      w.line = w.pos;
      w.lineDirection = Vector3{1, 0, 0};
      w.perp = Vector3{0, 0, 1};
      w.width[0] = w.width[1] = 5.0f;
      w.dwidth[0] = w.dwidth[1] = 7.0f;
      w.pathDistance = d0 + spacing * i;
      w.branch = 0;
      w.sector = 0;
      w.prev = i > 0 ? &wps[i - 1] : (closed ? &wps[n - 1] : nullptr);
      w.next = i + 1 < n ? &wps[i + 1] : (closed ? &wps[0] : nullptr);
    }
    Install();
  }

  void Install() {
    ktrn::aiDatabase.waypoints = wps.data();
    ktrn::aiDatabase.waypointCount = int(wps.size());
  }
  static void Uninstall() {
    ktrn::aiDatabase.waypoints = nullptr;
    ktrn::aiDatabase.waypointCount = 0;
    ktrn::aiDatabase.lapLength = 0.0f;
    ktrn::aiDatabase.estimatedLapTime = 0.0f;
  }

  // Puts a car of a slot at a place with the given waypoint cached, so no search runs.
  static void Place(ktrn::Vehicle &v, const Vector3 &p, const ktrn::Waypoint *cached) {
    v.position = p;
    v.nearestWaypoint = cached;
    v.waypointSearchPosition = p;
  }
};

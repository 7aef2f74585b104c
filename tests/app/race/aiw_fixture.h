// Small AI files and waypoint chains for the AI database tests, and a look at the trace log.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "race/aidatabase.h"
#include "shell/trace.h"
#include "tests/scratch_test.h"

// One waypoint block of an AI file.
inline std::string WaypointBlock(int branch, float x, float y, float z, int prev, int next, int link = -1,
                                 float distance = 0.0f, float dry = 0.0f, float wet = 0.0f) {
  char text[1024];
  snprintf(text, sizeof text,
           "wp_pos=(%g,%g,%g)\nwp_perp=(1,0,0)\nwp_path=(%g,%g)\nwp_score=(0,%g)\nwp_width=(6,6,8,8)\n"
           "wp_dwidth=(7,7,1,1)\nwp_branchID=(%d)\nwp_ptrs=(%d,%d,%d)\n",
           x, y, z, dry, wet, distance, branch, prev, next, link);
  return text;
}

// A closed main-track loop of n waypoints on a straight line along -z, `spacing` apart (the
// last one links back to the first across the gap).
inline std::string StraightLoop(int n, float spacing) {
  std::string text = "number_waypoints=" + std::to_string(n) + "\n";
  for (int i = 0; i < n; ++i)
    text += WaypointBlock(0, 0.0f, 0.0f, -spacing * i, (i + n - 1) % n, (i + 1) % n, -1, spacing * i);
  return text;
}

// An AI database that frees what it holds when the test ends.
struct ScopedDatabase {
  ktrn::AIDatabase db;
  ~ScopedDatabase() { db.Post(); }
  ktrn::AIDatabase *operator->() { return &db; }
};

// Captures the trace log's level-1 and level-2 messages while it lives.
class TraceCatcher {
public:
  TraceCatcher() {
    file_ = open_memstream(&text_, &size_);
    ktrn::trace.file = file_;
    ktrn::trace.level = 2;
  }
  ~TraceCatcher() {
    Stop();
    free(text_);
  }
  std::string Text() {
    if (file_) fflush(file_);
    return std::string(text_ ? text_ : "", size_);
  }
  int Count(const std::string &needle) {
    const std::string t = Text();
    int n = 0;
    for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) ++n;
    return n;
  }
  void Stop() {
    if (!file_) return;
    ktrn::trace.file = nullptr;
    ktrn::trace.level = 0;
    fflush(file_);
    kept_ = std::string(text_ ? text_ : "", size_);
    fclose(file_);
    file_ = nullptr;
  }

private:
  FILE *file_ = nullptr;
  char *text_ = nullptr;
  size_t size_ = 0;
  std::string kept_;
};

// A chain built in memory: waypoint i at (0, 0, -spacing i), perp +x, on the main track, with
// next links closing the loop when asked; its geometry prepared for a dry track.
inline void MakeChain(ktrn::AIDatabase &db, int n, float spacing, bool closed) {
  db.SetDefaults();
  db.waypoints = new ktrn::Waypoint[n];
  db.waypointCount = n;
  for (int i = 0; i < n; ++i) {
    ktrn::Waypoint &w = db.waypoints[i];
    w.pos = w.line = Vector3{0.0f, 0.0f, -spacing * float(i)};
    w.perp = Vector3{1, 0, 0};
    w.branch = 0;
    w.pathDistance = spacing * float(i);
    w.width[0] = w.width[1] = 6.0f;
    w.dwidth[0] = w.dwidth[1] = 7.0f;
    w.prevIndex = i > 0 ? i - 1 : (closed ? n - 1 : -1);
    w.nextIndex = i + 1 < n ? i + 1 : (closed ? 0 : -1);
  }
  db.LinkWaypoints();
  for (int i = 0; i < n; ++i) db.waypoints[i].UpdateDirection();
  db.PrepareGeometry(1.0f);
}

// Every waypoint's links are null or inside the array, and agree with its indices.
inline bool ChainIsLinked(const ktrn::AIDatabase &db) {
  for (int i = 0; i < db.waypointCount; ++i) {
    const ktrn::Waypoint &w = db.waypoints[i];
    const ktrn::Waypoint *links[3] = {w.prev, w.next, w.link};
    const int indices[3] = {w.prevIndex, w.nextIndex, w.linkIndex};
    for (int k = 0; k < 3; ++k) {
      if (indices[k] == -1 ? links[k] != nullptr : links[k] != db.waypoints + indices[k]) return false;
    }
  }
  return true;
}

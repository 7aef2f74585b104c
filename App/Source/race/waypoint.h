// One node of a drivable path of the track, and the places where cars stand.
#pragma once
#include "engine/vecmath.h"

namespace ktrn {

struct Waypoint;

// A place where a car can stand. A spot whose six numbers are all 0 is empty.
struct PathSpot {
  Vector3 position;
  Vector3 orientation;  // three angles
  Waypoint *waypoint;   // pit spots only: the pit-lane waypoint ahead of the spot

  bool IsEmpty() const { return position.IsZero() && orientation.IsZero(); }
};

enum { WAYPOINT_ROOM_STEPS = 8, WAYPOINT_TURN_ANGLES = 4 };

// What the track's AI file gives for a node and what the path geometry derives from it. The
// line point is where the drivers aim: the node's position moved across the track by the
// current lateral offset, which moves between the dry and the wet line with the wetness.
struct Waypoint {
  float projectedSpeed;  // the AI drivers' braking look-ahead keeps its guess here
  Vector3 pos;           // centre of the track
  Vector3 toNext;        // next.pos - pos (pos - prev.pos for the last node)
  float dryLateral, wetLateral;  // racing lines across the track, metres along perp
  Vector3 perp;          // unit vector across the track
  float width[4];        // track edges (negative, positive side), then where a disabled car stops
  float segmentLength;   // line point to the next node's line point
  float linkDistance;    // line point to the link's line point
  int sector;            // timing sector 0, 1 or 2
  float pathDistance;    // lap distance of the node
  float pitDistance;     // distance along the pit lane
  float roomNegative, roomPositive;  // room beside the line point
  float dwidth[4];       // drivable widths (negative, positive), extra widths beyond the edges
  float outerNegative, outerPositive;  // the track limits on either side
  float lateralCurvature, verticalCurvature;
  Vector3 gravity;       // in the node's frame (lateral, normal, along)
  float speedScale;      // factor on the AI's cornering speed here
  float limitSpeed, profileSpeed, time;  // speed profile of one car (m/s, m/s, s)
  Vector3 line;          // the current racing-line point
  float currentLateral;
  Vector3 lineDirection; // unit direction to the next line point
  float turnRadiusNext, turnRadiusLink;
  float heading;         // of lineDirection, radians
  float turnAngles[WAYPOINT_TURN_ANGLES];  // towards the line points of the 2nd to 5th nodes ahead
  float roomAheadNegative[WAYPOINT_ROOM_STEPS];  // [n]: distance to the first node with at most n+1 m of room
  float roomAheadPositive[WAYPOINT_ROOM_STEPS];
  Waypoint *prev, *next, *link;
  float grooveAlpha;     // opacity of the rubbered groove
  float grooveLateral;   // the groove strip's offset from the dry line
  int prevIndex, nextIndex, linkIndex;  // -1 = none
  int branch;            // 0 main track, then pit lanes, grid-spot and pit-box branches
  int bitfields;         // kept as read
  int speedKind, fixedSpeed;  // kind 1: the AI drives fixedSpeed here

  Waypoint();  // all zero but gravity (0, -9.81, 0), speedScale 1, indices and branch -1
  void Reset();

  // Chain ends: a missing neighbour is the node itself.
  Waypoint *Prev() { return prev ? prev : this; }
  Waypoint *Next() { return next ? next : this; }

  void SetGroove(float dryness);     // currentLateral and the line point
  void UpdateDirection();            // toNext
  // Line direction, segment length, rooms, outer widths, link distance, heading, turn angles.
  // firstGridBranch: nodes of grid and pit-box branches are left alone.
  void UpdateLine(int firstGridBranch);
  void UpdateTurnRadii();
  // The room-ahead tables; at most maxSteps nodes are visited (the chain's node count).
  void UpdateRoomAhead(int maxSteps);
  float GetRoomAhead(float side) const;
  float PitDistanceTo(const Waypoint *other) const;
  // How far a point lies outside this node's zone; negative inside.
  float DistanceOutside(const Vector3 &point) const;
};

// 1 / radius of the circle through three points of a plane; 0 when they are collinear.
float CircleCurvature(float x1, float y1, float x2, float y2, float x3, float y3);

}  // namespace ktrn

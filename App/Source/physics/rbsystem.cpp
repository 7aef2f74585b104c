/*
 * Ties rigid bodies together with joints, hinges and bars and finds the forces that hold them, by
 * solving J M^-1 J^T lambda = rhs. Tables are sized by Reserve, filled by the Add calls and wired
 * up by Build, which orders the constraints, hands out row numbers and picks the matrix storage.
 * From then on Solve refreshes the geometry, lets each body add its share of matrix and right-hand
 * side, and leaves lambda in the vector, from which ApplyConstraintForces loads the bodies.
 * SolveWithHeldFactor does the same from the previous factor while that still fits. With a pattern
 * solver, the storage is shared between systems.
 */
#include "physics/rbsystem.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/str.h"
#include "physics/rbpattern.h"

namespace ktrn {

// The stiffness acts on position error and the damping on velocity error, so an error e follows
// e'' + 256 e' + 16384 e = 0. As 256 squared is 4 * 16384, that is critical damping: the error
// decays as (1 + at) exp(-128 t) without swinging past zero. Changing one of the two alone loses
// this.
double constraintStiffness = 16384.0;
double constraintDamping = 256.0;

static void Message(char *out, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Without a buffer the text is dropped, so callers may pass null; a text that is too long is cut
// to fit and still terminated.
static void Message(char *out, size_t size, const char *format, ...) {
  if (!out || size == 0) return;
  va_list args;
  va_start(args, format);
  vsnprintf(out, size, format, args);
  va_end(args);
}

// The caller owns the copy and frees it with delete[]. Null stays null, which is how an unnamed
// constraint is kept. The cast to unsigned char is needed because toupper is undefined for
// negative values.
static char *CopyUpper(const char *text) {
  if (!text) return nullptr;
  size_t len = strlen(text);
  char *copy = new char[len + 1];
  for (size_t i = 0; i < len; i++) copy[i] = (char)toupper((unsigned char)text[i]);
  copy[len] = 0;
  return copy;
}

// The axis of length 1, or false when it has no direction. It is first divided by its largest
// component, so that no square overflows (1e200) or vanishes (1e-200) on the way; an axis
// whose result is not of length 1 within rounding is refused rather than left to do nothing.
static bool UnitAxis(const Vector3d &axis, Vector3d *unit) {
  // This has to come first: fmax ignores a NaN operand, so the largest component alone would not
  // reveal one.
  if (!Finite(axis)) return false;
  const double largest = std::fmax(std::fabs(axis.x), std::fmax(std::fabs(axis.y), std::fabs(axis.z)));
  if (!(largest > 0.0)) return false;
  // The axis (0, 3, 4) becomes (0, 0.75, 1) here, its length is then 1.25, and the result is (0,
  // 0.6, 0.8).
  const Vector3d scaled(axis.x / largest, axis.y / largest, axis.z / largest);
  const double length = std::sqrt(scaled.LengthSquared());
  *unit = Vector3d(scaled.x / length, scaled.y / length, scaled.z / length);
  return std::fabs(unit->LengthSquared() - 1.0) <= 1e-12;
}

// ---- anchors --------------------------------------------------------------------------------

bool RigidBody::AllocateAnchors() {
  // On entry the counts say how many anchors Attach has asked for on this body. They become the
  // room of the new arrays and start again from zero, so that the Add...Anchor calls can fill the
  // arrays in turn. Pointers to the old anchors are dead after this, which is why Build sets those
  // of each constraint again.
  delete[] jointAnchors;
  delete[] hingeAnchors;
  delete[] barAnchors;
  jointAnchors = jointAnchorCount > 0 ? new JointAnchor[jointAnchorCount]() : nullptr;
  hingeAnchors = hingeAnchorCount > 0 ? new HingeAnchor[hingeAnchorCount]() : nullptr;
  barAnchors = barAnchorCount > 0 ? new BarAnchor[barAnchorCount]() : nullptr;
  jointAnchorRoom = jointAnchorCount;
  hingeAnchorRoom = hingeAnchorCount;
  barAnchorRoom = barAnchorCount;
  jointAnchorCount = hingeAnchorCount = barAnchorCount = 0;
  return true;
}

// The point is kept in the body's own frame, where it does not move, and the world arm is worked
// out from it again after each motion. The transposed rotation serves as the inverse. Null is
// returned once the room set by AllocateAnchors is used up.
JointAnchor *RigidBody::AddJointAnchor(const Vector3d &worldPoint, int32_t firstRow, uint8_t side) {
  if (jointAnchorCount >= jointAnchorRoom) return nullptr;
  JointAnchor *a = &jointAnchors[jointAnchorCount++];
  a->localOffset = orientation.ApplyTransposed(worldPoint - position);
  a->worldArm = orientation.Apply(a->localOffset);
  a->firstRow = firstRow;
  a->side = side;
  return a;
}

// Both ends of a hinge get the same first row and opposite sides. The owner is kept because the
// positive end needs the other body's axis to measure the misalignment.
HingeAnchor *RigidBody::AddHingeAnchor(const Vector3d &worldAxis, int32_t firstRow, uint8_t side,
                                       BodyHinge *owner) {
  if (hingeAnchorCount >= hingeAnchorRoom) return nullptr;
  HingeAnchor *a = &hingeAnchors[hingeAnchorCount++];
  MakePerpendicularPair(orientation.ApplyTransposed(worldAxis), &a->localAxis, &a->localPerp1, &a->localPerp2);
  a->worldPerp1 = orientation.Apply(a->localPerp1);
  a->worldPerp2 = orientation.Apply(a->localPerp2);
  a->hinge = owner;
  a->firstRow = firstRow;
  a->side = side;
  return a;
}

// Both ends carry the same length, though only the positive end's copy enters the right-hand side.
// The direction stays zero until UpdateGeometry works it out from the two end points.
BarAnchor *RigidBody::AddBarAnchor(const Vector3d &worldPoint, int32_t row, uint8_t side, double length) {
  if (barAnchorCount >= barAnchorRoom) return nullptr;
  BarAnchor *a = &barAnchors[barAnchorCount++];
  a->localOffset = orientation.ApplyTransposed(worldPoint - position);
  a->worldArm = orientation.Apply(a->localOffset);
  a->row = row;
  a->side = side;
  a->length = length;
  a->direction = Vector3d();
  return a;
}

// A body's share of the constraint Jacobian, one entry per row, laid out component by
// component so that the pair products of one row with all the others run as vector code. The
// side's sign is folded into each row (a change of sign is exact, so nothing rounds otherwise).
// Plain doubles, so that the scratch table on the stack costs nothing to set up.
struct BodyRows {
  int count;
  int row[kMaxConstraintRows];
  double linear[3][kMaxConstraintRows];
  double angular[3][kMaxConstraintRows];
  double massLinear[3][kMaxConstraintRows];  // inverse mass * linear
  double weighted[3][kMaxConstraintRows];    // world inverse inertia * angular
};

// The slot i is local to the body, while row is the number in the whole system. With the sign
// folded in, the product of two rows comes out positive for equal sides and negative for opposite
// ones, so the matrix loop needs no test of sides.
static void PutRow(BodyRows &rows, int row, bool side, const Vector3d &linear, const Vector3d &angular) {
  const int i = rows.count++;
  const double sign = side ? 1.0 : -1.0;
  rows.row[i] = row;
  rows.linear[0][i] = sign * linear.x;
  rows.linear[1][i] = sign * linear.y;
  rows.linear[2][i] = sign * linear.z;
  rows.angular[0][i] = sign * angular.x;
  rows.angular[1][i] = sign * angular.y;
  rows.angular[2][i] = sign * angular.z;
}

// The body's rows in anchor order (joints, hinges, bars).
static void CollectRows(const RigidBody &b, BodyRows &rows, bool weigh) {
  // LinkPairCells and AddConstraintTerms both walk the rows in the order produced here, and the
  // cell offsets stored by the one are read by the other. The order may therefore depend on the
  // anchor lists alone, not on the body's present position or on which rows are disabled.
  rows.count = 0;
  for (int a = 0; a < b.jointAnchorCount; a++) {
    const JointAnchor &j = b.jointAnchors[a];
    const Vector3d &r = j.worldArm;
    // The arm crossed with each world axis, written out.
    PutRow(rows, j.firstRow, j.side, Vector3d(1, 0, 0), Vector3d(0.0, r.z, -r.y));
    // For the y axis, r x (0, 1, 0) = (-r.z, 0, r.x); the neighbouring rows follow in the same
    // way.
    PutRow(rows, j.firstRow + 1, j.side, Vector3d(0, 1, 0), Vector3d(-r.z, 0.0, r.x));
    PutRow(rows, j.firstRow + 2, j.side, Vector3d(0, 0, 1), Vector3d(r.y, -r.x, 0.0));
  }
  for (int a = 0; a < b.hingeAnchorCount; a++) {
    const HingeAnchor &h = b.hingeAnchors[a];
    // A hinge restrains turning alone, so its rows have no linear part; the point of rotation must
    // be held by a joint or bars.
    PutRow(rows, h.firstRow, h.side, Vector3d(), h.worldPerp1);
    PutRow(rows, h.firstRow + 1, h.side, Vector3d(), h.worldPerp2);
  }
  for (int a = 0; a < b.barAnchorCount; a++) {
    const BarAnchor &br = b.barAnchors[a];
    PutRow(rows, br.row, br.side, br.direction, Cross(br.worldArm, br.direction));
  }
  // Callers that want just the row numbers skip this, and the two weighted tables then hold
  // indeterminate values that must not be read.
  if (weigh) {
    const Matrix3d &m = b.worldInverseInertia;
    const double im = b.inverseMass;
    for (int i = 0; i < rows.count; i++) {
      const double x = rows.angular[0][i], y = rows.angular[1][i], z = rows.angular[2][i];
      rows.weighted[0][i] = m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z;
      rows.weighted[1][i] = m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z;
      rows.weighted[2][i] = m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z;
      rows.massLinear[0][i] = im * rows.linear[0][i];
      rows.massLinear[1][i] = im * rows.linear[1][i];
      rows.massLinear[2][i] = im * rows.linear[2][i];
    }
  }
}

// Adds this body's share of the right-hand side and, if asked, of the matrix. Both are sums over
// bodies, so they must have been cleared, the geometry must be current, and the outside forces
// must already be in force and torque. The right-hand side is minus the relative acceleration of
// positive against negative end, stabilisation included. Two joint ends at rest with the positive
// one 0.001 too far along x give -0.001 * 16384 = -16.384 in the first row.
void RigidBody::AddConstraintTerms(bool withMatrix) {
  double *b = rhs;
  const double k = constraintStiffness, c = constraintDamping;
  const Vector3d &w = angularVelocity;
  Vector3d a = force * inverseMass;
  // Euler's equation in world axes: the gyroscopic torque w x L is taken off the applied torque
  // before the inverse inertia is applied.
  Vector3d alpha = worldInverseInertia.Apply(torque - Cross(w, angularMomentum));
  // The acceleration the rows see at the body point of arm r, with the stabilisation terms:
  //   (position + r) k + (velocity + w x r) c + a + alpha x r + w x (w x r)
  // = base + r (k - w.w) + beta x r + w (w.r),
  // the body's own part (base) and the turning parts (beta) worked out once for all its anchors.
  const Vector3d base = position * k + velocity * c + a;
  // Damping contributes (w x r) c and turning alpha x r; both are cross products with r, so one
  // vector covers them.
  const Vector3d beta = w * c + alpha;
  // From w x (w x r) = w (w.r) - r (w.w): the second part merges with the spring on r, and the
  // first stays as the last term of each anchor's sum.
  const double spring = k - Dot(w, w);

  for (int i = 0; i < jointAnchorCount; i++) {
    const JointAnchor &j = jointAnchors[i];
    const Vector3d &r = j.worldArm;
    Vector3d q = base + r * spring + Cross(beta, r) + w * Dot(w, r);
    double *bi = b + j.firstRow;
    // The positive end is subtracted and the negative one added, so that whatever the two ends
    // share, such as a common acceleration, cancels in the row.
    if (j.side) {
      bi[0] -= q.x;
      bi[1] -= q.y;
      bi[2] -= q.z;
    } else {
      bi[0] += q.x;
      bi[1] += q.y;
      bi[2] += q.z;
    }
  }

  for (int i = 0; i < hingeAnchorCount; i++) {
    const HingeAnchor &h = hingeAnchors[i];
    const Vector3d &d1 = h.worldPerp1, &d2 = h.worldPerp2;
    // For the perpendicular unit vectors d1 and d2 this is the hinge axis, and wn is the body's
    // spin about it.
    Vector3d n = Cross(d1, d2);
    double wn = Dot(w, n);
    // These account for a pair d1, d2 that tilts with the body but does not spin about the axis.
    // Its rates are w x d1 - wn d2 and w x d2 + wn d1, and their products with w are -wn (w.d2)
    // and +wn (w.d1). This is why gyro1 is subtracted and gyro2 added on both sides.
    double gyro1 = Dot(w, d2) * wn, gyro2 = Dot(w, d1) * wn;
    double *bi = b + h.firstRow;
    if (h.side) {
      const BodyHinge *owner = h.hinge;
      // The axis misalignment is already a relative quantity, so it enters once, on the positive
      // side; adding it at the negative end too would count it twice. Both axes are turned out of
      // their own body's frame, since after drift they no longer coincide.
      Vector3d negativeAxis = owner->negativeBody->orientation.Apply(owner->negativeAnchor->localAxis);
      Vector3d theta;
      RotationBetween(negativeAxis, orientation.Apply(h.localAxis), &theta);
      Vector3d s = theta * k + beta;
      bi[0] -= Dot(s, d1) - gyro1;
      bi[1] -= Dot(s, d2) + gyro2;
    } else {
      bi[0] += Dot(beta, d1) - gyro1;
      bi[1] += Dot(beta, d2) + gyro2;
    }
  }

  for (int i = 0; i < barAnchorCount; i++) {
    const BarAnchor &br = barAnchors[i];
    const Vector3d &r = br.worldArm;
    Vector3d p = base + r * spring + Cross(beta, r) + w * Dot(w, r);
    // The direction points from the negative to the positive end, so the two ends' contributions
    // together give k times the present distance. Taking k * length off the positive one leaves
    // the stretch: a bar of 0.5 that measures 0.501 at rest puts -16.384 into its row.
    double q = Dot(br.direction, p);
    if (br.side)
      b[br.row] -= q - k * br.length;
    else
      b[br.row] += q;
  }

  // With a held factor the right-hand side is needed alone, and the cells hold that factor, which
  // adding terms here would destroy.
  if (!withMatrix) return;
  // Every pair of this body's rows once, written into the lower triangle: first the products of
  // one row with all later ones, then their sums into the matrix cells worked out at build.
  BodyRows rows;
  CollectRows(*this, rows, true);
  const int count = rows.count;
  double v[kMaxConstraintRows];
  // The stored offsets count from the first cell of row 0, which requires the rows to lie one
  // after another in a single block.
  double *const cells = count > 0 ? matrix[0] : nullptr;
  const int32_t *cell = pairCells;
  for (int p = 0; p < count; p++) {
    const double l0 = rows.linear[0][p], l1 = rows.linear[1][p], l2 = rows.linear[2][p];
    const double a0 = rows.angular[0][p], a1 = rows.angular[1][p], a2 = rows.angular[2][p];
    // The products go to a plain local array first; this loop then has no scattered writes and can
    // run as vector code, which the next one, with its indirect cells, can hardly do.
    for (int q = p; q < count; q++)
      v[q] = (l0 * rows.massLinear[0][q] + l1 * rows.massLinear[1][q] + l2 * rows.massLinear[2][q]) +
             (a0 * rows.weighted[0][q] + a1 * rows.weighted[1][q] + a2 * rows.weighted[2][q]);
    for (int q = p; q < count; q++) cells[cell[q - p]] += v[q];
    // Row p has count - p pairs. With three rows the table holds 3 + 2 + 1 = 6 offsets, and the
    // rows begin at 0, 3 and 5.
    cell += count - p;
  }
}

// Adds this body's share of J M^-1 J^T lambda to out at a cost that grows with the number of rows,
// not of pairs. The loads must be summed over all anchors before a row is read back, hence the two
// passes. The arrays must not overlap, or later bodies would read a lambda already changed by
// earlier ones, and out has to start from zero.
void RigidBody::AddConstraintProduct(const double *lambda, double *out) const {
  // The rows' forces on this body, as ApplyConstraintForces adds them (a row of linear part l and
  // angular part r x l carries the force l at arm r); then what the acceleration they give
  // (a at the centre, alpha turning) shows in each row: l . (a + alpha x r), without the rows
  // written out.
  Vector3d f, t;
  for (int i = 0; i < jointAnchorCount; i++) {
    const JointAnchor &j = jointAnchors[i];
    const double *l = lambda + j.firstRow;
    const Vector3d load(l[0], l[1], l[2]);
    if (j.side) {
      f += load;
      t += Cross(j.worldArm, load);
    } else {
      f -= load;
      t -= Cross(j.worldArm, load);
    }
  }
  for (int i = 0; i < hingeAnchorCount; i++) {
    const HingeAnchor &h = hingeAnchors[i];
    const double *l = lambda + h.firstRow;
    // A hinge's two numbers are torques about its perpendiculars, so they add nothing to the
    // force.
    const Vector3d turn = h.worldPerp1 * l[0] + h.worldPerp2 * l[1];
    if (h.side)
      t += turn;
    else
      t -= turn;
  }
  for (int i = 0; i < barAnchorCount; i++) {
    const BarAnchor &br = barAnchors[i];
    const Vector3d load = br.direction * lambda[br.row];
    if (br.side) {
      f += load;
      t += Cross(br.worldArm, load);
    } else {
      f -= load;
      t -= Cross(br.worldArm, load);
    }
  }
  // The body's whole response to the loads; the loops below read it at each anchor with the same
  // sign that the load had.
  const Vector3d a = f * inverseMass, alpha = worldInverseInertia.Apply(t);
  for (int i = 0; i < jointAnchorCount; i++) {
    const JointAnchor &j = jointAnchors[i];
    const Vector3d q = a + Cross(alpha, j.worldArm);
    double *o = out + j.firstRow;
    if (j.side) {
      o[0] += q.x;
      o[1] += q.y;
      o[2] += q.z;
    } else {
      o[0] -= q.x;
      o[1] -= q.y;
      o[2] -= q.z;
    }
  }
  for (int i = 0; i < hingeAnchorCount; i++) {
    const HingeAnchor &h = hingeAnchors[i];
    double *o = out + h.firstRow;
    // A pure turning row sees the angular acceleration alone, wherever the hinge sits on the body.
    const double q1 = Dot(h.worldPerp1, alpha), q2 = Dot(h.worldPerp2, alpha);
    if (h.side) {
      o[0] += q1;
      o[1] += q2;
    } else {
      o[0] -= q1;
      o[1] -= q2;
    }
  }
  for (int i = 0; i < barAnchorCount; i++) {
    const BarAnchor &br = barAnchors[i];
    const double q = Dot(br.direction, a + Cross(alpha, br.worldArm));
    if (br.side)
      out[br.row] += q;
    else
      out[br.row] -= q;
  }
}

// Works out once where each product of two rows goes, so that a solve needs no row lookups. It
// reads the final row numbers and the final matrix, and has to run again whenever either changes.
void RigidBody::LinkPairCells() {
  delete[] pairCells;
  pairCells = nullptr;
  BodyRows rows;
  CollectRows(*this, rows, false);
  const int count = rows.count;
  // A body without constraints keeps a null table; AddConstraintTerms then has no rows and does
  // not touch it.
  if (count == 0 || !matrix) return;
  // One entry for each pair with q >= p, the diagonal included: count (count + 1) / 2.
  pairCells = new int32_t[(size_t)count * (count + 1) / 2];
  int32_t *cell = pairCells;
  for (int p = 0; p < count; p++)
    for (int q = p; q < count; q++) {
      // The larger number is taken as the matrix row, which keeps the cell in the lower triangle,
      // the half the solvers read. In a system of 40 rows, a body with rows 7 and 3 in this order
      // gets 7 * 40 + 7 = 287, 7 * 40 + 3 = 283 and 3 * 40 + 3 = 123.
      const int rp = rows.row[p], rq = rows.row[q];
      *cell++ = (int32_t)(rp >= rq ? matrix[rp] + rq - matrix[0] : matrix[rq] + rp - matrix[0]);
    }
}

// Coupling is marked by row numbers, not by computed products, so a product that happens to be
// zero in the present position still counts. The pattern therefore holds for every later position.
void RigidBody::MarkPattern(double **pattern) const {
  BodyRows rows;
  CollectRows(*this, rows, false);
  for (int p = 0; p < rows.count; p++)
    for (int q = p; q < rows.count; q++)
      pattern[rows.row[p]][rows.row[q]] = pattern[rows.row[q]][rows.row[p]] = 1.0;
}

// ---- constraint geometry ----------------------------------------------------------------------

void BodyJoint::UpdateGeometry() {
  positiveAnchor->worldArm = positiveBody->orientation.Apply(positiveAnchor->localOffset);
  negativeAnchor->worldArm = negativeBody->orientation.Apply(negativeAnchor->localOffset);
}

// The positive end's perpendiculars are fixed in its body and simply turn with it. Those of the
// negative end are worked out afresh each time, because that body turns about the axis relative to
// the first.
void BodyHinge::UpdateGeometry() {
  HingeAnchor *p = positiveAnchor, *n = negativeAnchor;
  const Matrix3d &rp = positiveBody->orientation, &rn = negativeBody->orientation;
  p->worldPerp1 = rp.Apply(p->localPerp1);
  p->worldPerp2 = rp.Apply(p->localPerp2);
  // The negative end follows the positive one, so both ends measure about the same axes.
  n->localPerp1 = rn.ApplyTransposed(p->worldPerp1);
  // The two cross products remove from perpendicular 1 whatever part lies along the negative
  // body's own axis. The second perpendicular must come first, since it needs the value that the
  // next line overwrites. The results are not scaled back to length 1: for axes tilted by 0.01
  // radian they are about 0.99995 long.
  n->localPerp2 = Cross(n->localAxis, n->localPerp1);
  n->localPerp1 = Cross(n->localPerp2, n->localAxis);
  n->worldPerp1 = rn.Apply(n->localPerp1);
  n->worldPerp2 = rn.Apply(n->localPerp2);
}

// Both ends need their arms before the direction can be found, and both store the same direction,
// from negative to positive; the sign of the end is applied where the rows are made.
void BodyBar::UpdateGeometry() {
  positiveAnchor->worldArm = positiveBody->orientation.Apply(positiveAnchor->localOffset);
  negativeAnchor->worldArm = negativeBody->orientation.Apply(negativeAnchor->localOffset);
  Vector3d d = Normalise((positiveBody->position + positiveAnchor->worldArm) -
                         (negativeBody->position + negativeAnchor->worldArm));
  positiveAnchor->direction = d;
  negativeAnchor->direction = d;
}

// Takes the present distance as the bar's length, so its stretch term becomes zero. The arms are
// worked out from the orientations here, so UpdateGeometry need not have run since the bodies
// moved.
void BodyBar::ResetLength() {
  Vector3d pp = positiveBody->position + positiveBody->orientation.Apply(positiveAnchor->localOffset);
  Vector3d np = negativeBody->position + negativeBody->orientation.Apply(negativeAnchor->localOffset);
  double len = (pp - np).Length();
  positiveAnchor->length = len;
  negativeAnchor->length = len;
}

// ---- system -----------------------------------------------------------------------------------

RigidBodySystem::RigidBodySystem()
    : bodyCount(0), bodies(nullptr), jointCount(0), joints(nullptr), hingeCount(0), hinges(nullptr), barCount(0),
      bars(nullptr), rowCount(0), matrixStorage(nullptr), matrixRows(nullptr), vector(nullptr),
      patternSolver(nullptr), inverse(nullptr), bodyRoom(0), jointRoom(0), hingeRoom(0), barRoom(0) {}

RigidBodySystem::~RigidBodySystem() { Clear(); }

// Returns the system to its empty state, which makes it fit for Reserve as well as for the
// destructor. The names belong to the constraints and must be freed before the arrays that hold
// them.
void RigidBodySystem::Clear() {
  delete[] bodies;
  for (int i = 0; i < jointCount; i++) delete[] joints[i].name;
  for (int i = 0; i < hingeCount; i++) delete[] hinges[i].name;
  for (int i = 0; i < barCount; i++) delete[] bars[i].name;
  delete[] joints;
  delete[] hinges;
  delete[] bars;
  // A pattern solver owns its cells, row links and vector, and other systems may be using them, so
  // they are freed only when Build allocated them here. The pointer has to be tested before it is
  // set to null below.
  if (!patternSolver) {
    delete[] matrixStorage;
    delete[] matrixRows;
    delete[] vector;
  }
  delete[] inverse;
  inverse = nullptr;
  factorHeld = false;
  bodies = nullptr;
  joints = nullptr;
  hinges = nullptr;
  bars = nullptr;
  matrixStorage = nullptr;
  matrixRows = nullptr;
  vector = nullptr;
  patternSolver = nullptr;
  bodyCount = jointCount = hingeCount = barCount = rowCount = 0;
  bodyRoom = jointRoom = hingeRoom = barRoom = 0;
  sparse.Release();
}

// A null name finds nothing, and unnamed entries are skipped; otherwise the first match counts,
// whatever its case.
RigidBody *RigidBodySystem::FindBody(const char *name) const {
  for (int i = 0; i < bodyCount; i++)
    if (bodies[i].name && name && CompareNoCase(bodies[i].name, name) == 0) return &bodies[i];
  return nullptr;
}

BodyBar *RigidBodySystem::FindBar(const char *name) const {
  for (int i = 0; i < barCount; i++)
    if (bars[i].name && name && CompareNoCase(bars[i].name, name) == 0) return &bars[i];
  return nullptr;
}

// Loads are accumulated by adding, so they have to start from zero before new ones are applied.
void RigidBodySystem::ClearForces() {
  for (int i = 0; i < bodyCount; i++) {
    bodies[i].force = Vector3d();
    bodies[i].torque = Vector3d();
  }
}

void RigidBodySystem::UpdateGeometry() {
  for (int i = 0; i < jointCount; i++) joints[i].UpdateGeometry();
  for (int i = 0; i < hingeCount; i++) hinges[i].UpdateGeometry();
  for (int i = 0; i < barCount; i++) bars[i].UpdateGeometry();
}

// Cuts a row out of the system: its couplings become zero, its diagonal 1 and its right-hand side
// 0, so its force comes out as 0 and the other rows do not feel it. This must follow the last
// body's terms, which would otherwise fill the row again.
void RigidBodySystem::FixRow(int i) {
  if (i < 0 || i >= rowCount) return;
  if (patternSolver) {
    patternSolver->FixRow(i);
    return;
  }
  for (int c = 0; c < rowCount; c++) {
    matrixRows[i][c] = 0.0;
    matrixRows[c][i] = 0.0;
  }
  matrixRows[i][i] = 1.0;
  vector[i] = 0.0;
}

// The result in the vector lasts until the storage is used again. With a pattern solver that
// includes use by another system bound to the same one, so the forces must be applied before
// another system solves.
void RigidBodySystem::Solve() {
  if (rowCount == 0) return;
  if (patternSolver) {
    // Bodies add into the cells, and the last solve left its factor there, so both matrix and
    // vector start from zero. The pattern solver's clear also moves its count on, which tells
    // other systems that their factor is gone.
    patternSolver->Clear();
  } else {
    memset(matrixStorage, 0, sizeof(double) * (size_t)rowCount * rowCount);
    memset(vector, 0, sizeof(double) * (size_t)rowCount);
  }
  UpdateGeometry();
  for (int i = 0; i < bodyCount; i++) bodies[i].AddConstraintTerms();
  ForEachDisabledRow([this](int row) { FixRow(row); });
  if (patternSolver) {
    patternSolver->FactorSolve();
    // Read straight after the own factorisation: as long as the solver still shows this number, no
    // other system has replaced the factor.
    heldFactorCount = patternSolver->FactorCount();
  } else {
    sparse.Solve(matrixRows, vector, rowCount, inverse);
  }
  factorHeld = true;
  // Disabled rows are built into the factor as cut out, so it fits just this set. The hinge
  // perpendiculars saved next fix the basis in which the hinge rows were factorised.
  DisabledSet(heldDisabled);
  for (int i = 0; i < hingeCount; i++) {
    hinges[i].factorPerp1 = hinges[i].positiveAnchor->worldPerp1;
    hinges[i].factorPerp2 = hinges[i].positiveAnchor->worldPerp2;
  }
}

// One bit for each constraint, numbered through joints, then hinges, then bars. With three joints,
// the hinge of index 2 has bit 5; bit 70 would be bit 6 of the second word. Two words hold 128
// constraints.
void RigidBodySystem::DisabledSet(uint64_t out[2]) const {
  out[0] = out[1] = 0;
  int bit = 0;
  auto mark = [&](int32_t state) {
    if (IsDisabled(state)) out[bit >> 6] |= uint64_t(1) << (bit & 63);
    bit++;
  };
  for (int i = 0; i < jointCount; i++) mark(joints[i].state);
  for (int i = 0; i < hingeCount; i++) mark(hinges[i].state);
  for (int i = 0; i < barCount; i++) mark(bars[i].state);
}

// Solves for the bodies' present state with the factor of the last Solve, one step of refinement
// making up for the change since then. It falls back to a full Solve whenever the factor does not
// fit, so callers get a usable result either way.
void RigidBodySystem::SolveWithHeldFactor() {
  if (rowCount == 0) return;
  uint64_t disabled[2];
  DisabledSet(disabled);
  // The factor must exist, must have been made with the same constraints disabled and, in shared
  // storage, must not have been overwritten since.
  const bool held = factorHeld && disabled[0] == heldDisabled[0] && disabled[1] == heldDisabled[1] &&
                    (!patternSolver || patternSolver->FactorCount() == heldFactorCount);
  if (!held) {
    Solve();
    return;
  }
  UpdateGeometry();
  // A hinge's two rows measure about perpendiculars that turn with its positive body, which may
  // spin (a wheel turns by a tenth of a radian in half a sub-step): its rows then span the same
  // plane as at the factor, turned by an angle about the axis. The factor serves in the old
  // basis, the right-hand side is turned into it and the solution back. A hinge whose axis
  // itself tilted noticeably needs the matrix afresh.
  for (int i = 0; i < hingeCount; i++) {
    BodyHinge &h = hinges[i];
    const Vector3d &p1 = h.positiveAnchor->worldPerp1;
    // The cosine and sine of the turn: the present first perpendicular measured along the two old
    // ones.
    const double c = Dot(p1, h.factorPerp1), s = Dot(p1, h.factorPerp2);
    const double r2 = c * c + s * s;
    // The sum of squares is 1 while the perpendicular stays in the old plane and falls by the
    // squared sine of its angle to that plane. The limit is reached at a sine of about 0.032, or
    // 1.8 degrees. Written as a negation, the test also sends a NaN to the full solve.
    if (!(r2 > 0.999)) {
      Solve();
      return;
    }
    // Scaled so that the squares add up to 1; turning into the old basis and back then cancels
    // exactly but for rounding.
    const double r = 1.0 / std::sqrt(r2);
    h.turnCos = c * r;
    h.turnSin = s * r;
  }
  // A factor is reused once: the next call makes a new one, so the drift cannot build up over
  // several steps.
  factorHeld = false;
  if (patternSolver)
    patternSolver->ClearVector();
  else
    memset(vector, 0, sizeof(double) * (size_t)rowCount);
  for (int i = 0; i < bodyCount; i++) bodies[i].AddConstraintTerms(false);
  // The inert rows keep a zero right-hand side (the factor already holds them as such).
  ForEachDisabledRow([&](int row) { vector[row] = 0.0; });
  // The substitution overwrites the vector, but the residual needs the original right-hand side.
  double rhs[kMaxConstraintRows];
  memcpy(rhs, vector, sizeof(double) * (size_t)rowCount);
  SubstituteHeld();
  // One pass of refinement against the present matrix, applied to the solution without
  // assembling it (J M^-1 J^T, body by body): what the factor's drift leaves of the residual
  // is of the second order in the drift.
  double product[kMaxConstraintRows];
  memset(product, 0, sizeof(double) * (size_t)rowCount);
  for (int i = 0; i < bodyCount; i++) bodies[i].AddConstraintProduct(vector, product);
  double solution[kMaxConstraintRows];
  memcpy(solution, vector, sizeof(double) * (size_t)rowCount);
  // The residual under the present geometry. Solving for it with the same factor gives the
  // correction that is added to the first solution below.
  for (int i = 0; i < rowCount; i++) vector[i] = rhs[i] - product[i];
  // The product knows nothing of disabled rows and shows in them the acceleration that the other
  // forces cause. Left in place, that would give a disabled constraint a force, since its row in
  // the factor has a diagonal of 1.
  ForEachDisabledRow([&](int row) { vector[row] = 0.0; });
  SubstituteHeld();
  for (int i = 0; i < rowCount; i++) vector[i] += solution[i];
}

// The held factor's solve in the present rows' basis: each hinge's right-hand side turned back
// into the basis of the factor, solved, and the result turned forward again.
void RigidBodySystem::SubstituteHeld() {
  for (int i = 0; i < hingeCount; i++) {
    const BodyHinge &h = hinges[i];
    double *b = vector + h.positiveAnchor->firstRow;
    // Both values are copied because each result needs both. With a turn of 0.1 radian, (1, 0)
    // becomes about (0.995, 0.0998) here, and the opposite turn after the solve would bring it
    // back to (1, 0).
    const double b1 = b[0], b2 = b[1];
    b[0] = h.turnCos * b1 - h.turnSin * b2;
    b[1] = h.turnSin * b1 + h.turnCos * b2;
  }
  if (patternSolver)
    patternSolver->SolveFactored();
  else
    sparse.SolveFactored(matrixRows, inverse, vector, rowCount);
  for (int i = 0; i < hingeCount; i++) {
    const BodyHinge &h = hinges[i];
    double *l = vector + h.positiveAnchor->firstRow;
    const double y1 = l[0], y2 = l[1];
    l[0] = h.turnCos * y1 + h.turnSin * y2;
    l[1] = h.turnCos * y2 - h.turnSin * y1;
  }
}

// Adds the solved forces to the bodies with the signs the rows were built with: plus on the
// positive end, minus on the negative. Each end uses its own arm, so this belongs directly after a
// solve, before the geometry is updated again. A second call would add the same forces twice.
void RigidBodySystem::ApplyConstraintForces() {
  if (rowCount == 0) return;
  const double *l = vector;
  for (int i = 0; i < jointCount; i++) {
    const BodyJoint &j = joints[i];
    int r = j.positiveAnchor->firstRow;
    Vector3d f(l[r], l[r + 1], l[r + 2]);
    j.positiveBody->AddForceAtArm(j.positiveAnchor->worldArm, f);
    j.negativeBody->SubtractForceAtArm(j.negativeAnchor->worldArm, f);
  }
  for (int i = 0; i < hingeCount; i++) {
    const BodyHinge &h = hinges[i];
    int r = h.positiveAnchor->firstRow;
    // The two ends use their own perpendiculars, the same ones that entered the matrix, so that
    // the torque applied is the one solved for.
    h.positiveBody->torque += h.positiveAnchor->worldPerp1 * l[r] + h.positiveAnchor->worldPerp2 * l[r + 1];
    h.negativeBody->torque -= h.negativeAnchor->worldPerp1 * l[r] + h.negativeAnchor->worldPerp2 * l[r + 1];
  }
  for (int i = 0; i < barCount; i++) {
    const BodyBar &b = bars[i];
    Vector3d f = b.positiveAnchor->direction * l[b.positiveAnchor->row];
    b.positiveBody->AddForceAtArm(b.positiveAnchor->worldArm, f);
    b.negativeBody->SubtractForceAtArm(b.negativeAnchor->worldArm, f);
  }
}

void RigidBodySystem::HalfStep(double h) {
  for (int i = 0; i < bodyCount; i++) bodies[i].HalfStep(h);
}

// Returns the smallest ratio that any body reports, but at most 1, which is also the result for a
// system without bodies.
double RigidBodySystem::FullStep(double h) {
  double ratio = 1.0;
  for (int i = 0; i < bodyCount; i++) {
    double r = bodies[i].FullStep(h);
    if (r < ratio) ratio = r;
  }
  return ratio;
}

// The bodies go back to another state, so the factor is given up and the next solve starts afresh.
void RigidBodySystem::Restore() {
  factorHeld = false;
  for (int i = 0; i < bodyCount; i++) bodies[i].Restore();
}

// The caller supplies a table with room for each body, and the body must be one of this system's,
// since its index is found by pointer subtraction. Without connectedOnly the whole system is
// marked at once.
void RigidBodySystem::MarkConnected(const RigidBody *body, bool connectedOnly, bool *marked) const {
  for (int i = 0; i < bodyCount; i++) marked[i] = !connectedOnly;
  marked[body - bodies] = true;
  if (!connectedOnly) return;
  // Spread the mark along every constraint that still acts until nothing new is reached.
  auto spread = [&](const RigidBody *self, RigidBody *positive, RigidBody *negative, bool &grew) {
    // The body at the other end, or null when the constraint does not touch this one.
    RigidBody *other = positive == self ? negative : negative == self ? positive : nullptr;
    if (other && !marked[other - bodies]) {
      marked[other - bodies] = true;
      grew = true;
    }
  };
  bool grew = true;
  // One pass may not be enough, since bodies are visited by index. With bodies 0, 1 and 2 in a
  // chain, starting from 2, the first pass marks 1, the second marks 0 and the third finds nothing
  // new and ends the loop.
  while (grew) {
    grew = false;
    for (int b = 0; b < bodyCount; b++) {
      if (!marked[b]) continue;
      const RigidBody *self = &bodies[b];
      for (int i = 0; i < jointCount; i++)
        if (!IsDisabled(joints[i].state)) spread(self, joints[i].positiveBody, joints[i].negativeBody, grew);
      for (int i = 0; i < hingeCount; i++)
        if (!IsDisabled(hinges[i].state)) spread(self, hinges[i].positiveBody, hinges[i].negativeBody, grew);
      for (int i = 0; i < barCount; i++)
        if (!IsDisabled(bars[i].state)) spread(self, bars[i].positiveBody, bars[i].negativeBody, grew);
    }
  }
}

// The limit on bodyCount protects the callers' mark tables on the stack, which have
// kMaxSystemBodies entries. A null pointer or a body of another system is refused.
bool RigidBodySystem::OwnsBody(const RigidBody *body) const {
  return body && body >= bodies && body < bodies + bodyCount && bodyCount <= kMaxSystemBodies;
}

// Moving a body leaves its anchors valid, as they are stored relative to it. The number of bodies
// is returned whether or not anything moved.
int RigidBodySystem::Translate(RigidBody *body, const Vector3d &offset, bool connectedOnly) {
  if (!OwnsBody(body)) return bodyCount;
  bool marked[kMaxSystemBodies];
  MarkConnected(body, connectedOnly, marked);
  for (int i = 0; i < bodyCount; i++)
    if (marked[i]) bodies[i].position += offset;
  return bodyCount;
}

// Moves the given body to the wanted position and orientation and carries the marked others along
// as if all were one rigid piece, so their relative positions and angles stay as they were.
int RigidBodySystem::Place(RigidBody *body, const Vector3d &position, const Vector3d &eulerAngles,
                           bool connectedOnly) {
  if (!OwnsBody(body)) return bodyCount;
  bool marked[kMaxSystemBodies];
  MarkConnected(body, connectedOnly, marked);
  Matrix3d m;
  m.SetFromEuler(eulerAngles);
  // Copied, because the loop also reaches the body itself and overwrites its position and
  // orientation while later bodies still need the old ones.
  Matrix3d rb = body->orientation;
  Vector3d xb = body->position;
  Matrix3d d;
  // The turn from the old orientation to the new one; applied to each body from the left, it turns
  // them about world axes.
  Matrix3d::Multiply(m, rb.Transposed(), &d);
  for (int i = 0; i < bodyCount; i++) {
    if (!marked[i]) continue;
    RigidBody &b = bodies[i];
    // The offset is first taken into the old frame of the leading body and then out of its new
    // one. For that body itself the offset is zero, so it lands exactly on the given position.
    b.position = position + m.Apply(rb.ApplyTransposed(b.position - xb));
    Matrix3d o;
    Matrix3d::Multiply(d, b.orientation, &o);
    b.SetOrientation(o.ToEuler());
  }
  return bodyCount;
}

// ---- ordering ---------------------------------------------------------------------------------

int RigidBodySystem::OrderConstraints() {
  // Looks for an order that keeps constraints sharing a body close together, which tends to limit
  // the fill-in of the factor. The first row of each constraint is left in its state field, from
  // which Build takes it; the return value is the number of rows. The order also decides whether a
  // pattern solver accepts the system, since patterns are compared row by row, so changing the
  // search or its cost can lose that match.
  int total = jointCount + hingeCount + barCount;
  if (total > kMaxConstraints) return 0;
  RigidBody *pos[kMaxConstraints], *neg[kMaxConstraints];
  int rows[kMaxConstraints];
  for (int i = 0; i < jointCount; i++) {
    pos[i] = joints[i].positiveBody;
    neg[i] = joints[i].negativeBody;
    rows[i] = 3;
  }
  for (int i = 0; i < hingeCount; i++) {
    // Constraints are numbered through here, joints first, then hinges, then bars, as in the final
    // write-back.
    int c = jointCount + i;
    pos[c] = hinges[i].positiveBody;
    neg[c] = hinges[i].negativeBody;
    rows[c] = 2;
  }
  for (int i = 0; i < barCount; i++) {
    int c = jointCount + hingeCount + i;
    pos[c] = bars[i].positiveBody;
    neg[c] = bars[i].negativeBody;
    rows[c] = 1;
  }
  struct Pair {
    uint8_t i, j;
  };
  // The pairs that share a body do not depend on the order, so they are listed once. Their numbers
  // are stored as bytes, which limits how far kMaxConstraints can grow.
  std::vector<Pair> pairs;
  for (int i = 0; i < total; i++)
    for (int j = i + 1; j < total; j++)
      if (pos[i] == pos[j] || pos[i] == neg[j] || neg[i] == pos[j] || neg[i] == neg[j])
        pairs.push_back(Pair{(uint8_t)i, (uint8_t)j});

  // These two are inverse to each other: position gives the place of a constraint, sequence the
  // constraint at a place. Each swap must change both. The best places found so far are in saved.
  int position[kMaxConstraints], sequence[kMaxConstraints], saved[kMaxConstraints], start[kMaxConstraints];
  for (int i = 0; i < total; i++) position[i] = sequence[i] = saved[i] = i;
  // Sums the squared distance between the first rows of each coupled pair, filling start on the
  // way. For a joint, hinge and bar that all couple, this order gives starts 0, 3, 5 and a cost of
  // 9 + 25 + 4 = 38; with the bar in the middle the starts are 0, 3, 4 and the cost is 9 + 16 + 1
  // = 26.
  auto cost = [&]() {
    int sum = 0;
    for (int k = 0; k < total; k++) {
      start[sequence[k]] = sum;
      sum += rows[sequence[k]];
    }
    int64_t c = 0;
    for (const Pair &p : pairs) {
      int64_t d = start[p.i] - start[p.j];
      c += d * d;
    }
    return c;
  };
  int64_t best = cost();
  bool improved = true;
  while (improved) {
    improved = false;
    for (int i = 0; i < total; i++) {
      for (int step = -1; step <= 1; step += 2) {
        // Shifts the constraint one place at a time in the same direction for as long as each swap
        // lowers the cost.
        for (;;) {
          int from = position[i], to = from + step;
          if (to < 0 || to >= total) break;
          int other = sequence[to];
          sequence[to] = i;
          sequence[from] = other;
          position[i] = to;
          position[other] = from;
          int64_t c = cost();
          // Equal cost is not accepted: the cost is a whole number that cannot fall below zero, so
          // strict improvement guarantees that the search ends.
          if (c < best) {
            best = c;
            for (int k = 0; k < total; k++) saved[k] = position[k];
            improved = true;
            continue;
          }
          // The last swap did not pay: both tables are restored from the best order.
          for (int k = 0; k < total; k++) {
            position[k] = saved[k];
            sequence[saved[k]] = k;
          }
          break;
        }
      }
    }
  }
  // The last trial may have been a rejected one, whose starts would be wrong for the order kept.
  cost();  // row starts of the final order
  for (int i = 0; i < jointCount; i++) joints[i].state = start[i];
  for (int i = 0; i < hingeCount; i++) hinges[i].state = start[jointCount + i];
  for (int i = 0; i < barCount; i++) bars[i].state = start[jointCount + hingeCount + i];
  int n = 0;
  for (int i = 0; i < total; i++) n += rows[i];
  return n;
}

// The result is symmetric with a marked diagonal, in the form that both the pattern solvers and
// the sparse analysis take.
void RigidBodySystem::BuildPattern(double **pattern, int n) const {
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++) pattern[r][c] = 0.0;
  for (int i = 0; i < bodyCount; i++) bodies[i].MarkPattern(pattern);
}

// ---- building ---------------------------------------------------------------------------------

void RigidBodySystem::Reserve(int bodyTotal, int jointTotal, int hingeTotal, int barTotal) {
  // The tables get their full size here and do not grow later, because constraints point to bodies
  // and hinge anchors to hinges, and moving an array would break those links. Negative totals
  // count as none. Whatever the system held before is gone.
  Clear();
  bodyRoom = bodyTotal > 0 ? bodyTotal : 0;
  jointRoom = jointTotal > 0 ? jointTotal : 0;
  hingeRoom = hingeTotal > 0 ? hingeTotal : 0;
  barRoom = barTotal > 0 ? barTotal : 0;
  bodies = bodyRoom ? new RigidBody[bodyRoom] : nullptr;
  joints = jointRoom ? new BodyJoint[jointRoom]() : nullptr;
  hinges = hingeRoom ? new BodyHinge[hingeRoom]() : nullptr;
  bars = barRoom ? new BodyBar[barRoom]() : nullptr;
}

RigidBody *RigidBodySystem::AddBody(const char *name, double mass, const Vector3d &inertia,
                                    const Vector3d &position, const Vector3d &eulerAngles,
                                    const Vector3d &velocity, const Vector3d &angularVelocity, char *message,
                                    size_t messageSize) {
  // The checks run before a slot is taken, so a refused body leaves the system as it was. On
  // refusal the result is null and the reason is in the message.
  if (!name || !*name) {
    Message(message, messageSize, "Body %d must be named\n", bodyCount);
    return nullptr;
  }
  if (FindBody(name)) {
    Message(message, messageSize, "Two bodies named \"%s\"\n", name);
    return nullptr;
  }
  if (bodyCount >= kMaxSystemBodies) {
    Message(message, messageSize, "Too many bodies: at most %d\n", kMaxSystemBodies);
    return nullptr;
  }
  if (bodyCount >= bodyRoom) {
    Message(message, messageSize, "No room for body \"%s\"\n", name);
    return nullptr;
  }
  // Written as a negation so that a NaN, which fails every comparison, is refused too; an infinite
  // mass needs the second test.
  if (!(mass > 0.0) || !std::isfinite(mass)) {
    Message(message, messageSize, "Body \"%s\" must have a positive mass\n", name);
    return nullptr;
  }
  if (!(inertia.x > 0.0 && inertia.y > 0.0 && inertia.z > 0.0) || !Finite(inertia)) {
    Message(message, messageSize, "Body \"%s\" must have positive moments of inertia\n", name);
    return nullptr;
  }
  if (!Finite(position) || !Finite(eulerAngles) || !Finite(velocity) || !Finite(angularVelocity)) {
    Message(message, messageSize, "Invalid number in body \"%s\"\n", name);
    return nullptr;
  }
  RigidBody *b = &bodies[bodyCount++];
  char *upper = CopyUpper(name);
  b->Init(upper, mass, inertia);
  // The upper-case copy is freed here, so Init must not hold on to the pointer it was given.
  delete[] upper;
  b->position = position;
  b->SetOrientation(eulerAngles);
  b->velocity = velocity;
  b->SetAngularVelocity(angularVelocity);
  return b;
}

// Shared checks of every constraint: both bodies belong to this system and differ, the tables
// have room for its rows, and its own list (count of room, of this kind) has room for it.
static bool CheckConstraint(const RigidBodySystem &s, RigidBody *positive, RigidBody *negative, int rows,
                            const char *kind, int count, int room, char *message, size_t messageSize) {
  // Only bodies already added count, not the reserved slots behind them. The check works on
  // addresses and so also catches a body of another system.
  auto ours = [&](RigidBody *b) { return b && b >= s.bodies && b < s.bodies + s.bodyCount; };
  if (!ours(positive) || !ours(negative)) {
    // If the positive body is valid, the other one is to blame and its name is shown; a null body
    // gives an empty name.
    Message(message, messageSize, "Invalid body name \"%s\" in hinge or joint\n",
            ours(positive) ? (negative && negative->name ? negative->name : "")
                           : (positive && positive->name ? positive->name : ""));
    return false;
  }
  if (positive == negative) {
    Message(message, messageSize, "Body \"%s\" is tied to itself in hinge or joint\n", positive->name);
    return false;
  }
  if (s.jointCount + s.hingeCount + s.barCount >= kMaxConstraints) {
    Message(message, messageSize, "Too many constraints: at most %d\n", kMaxConstraints);
    return false;
  }
  // Joints take three rows, hinges two and bars one. Checking here keeps the fixed tables of
  // kMaxConstraintRows entries on the stack large enough for the later solves.
  if (3 * s.jointCount + 2 * s.hingeCount + s.barCount + rows > kMaxConstraintRows) {
    Message(message, messageSize, "Too many constraint rows: at most %d\n", kMaxConstraintRows);
    return false;
  }
  if (count >= room) {
    Message(message, messageSize, "No room for %s %d\n", kind, count);
    return false;
  }
  return true;
}

// Fills the parts every constraint has and counts one more anchor on each of its bodies.
template <class C>
static C *Attach(C *c, const char *name, RigidBody *positive, RigidBody *negative, int32_t RigidBody::*anchorCount) {
  // The anchor counts raised here are requests that AllocateAnchors turns into arrays; the anchors
  // themselves do not exist until Build. The copied name belongs to the constraint and is freed by
  // Clear or DropConstraints.
  c->name = CopyUpper(name);
  c->positiveBody = positive;
  c->negativeBody = negative;
  c->state = 0;
  positive->*anchorCount += 1;
  negative->*anchorCount += 1;
  return c;
}

BodyJoint *RigidBodySystem::AddJoint(const char *name, RigidBody *positive, RigidBody *negative,
                                     const Vector3d &point, char *message, size_t messageSize) {
  if (!CheckConstraint(*this, positive, negative, 3, "joint", jointCount, jointRoom, message, messageSize))
    return nullptr;
  // Checked before Attach, since that takes the slot and raises the counts of both bodies, which
  // nothing would undo.
  if (!Finite(point)) {
    Message(message, messageSize, "Invalid point in joint %d\n", jointCount);
    return nullptr;
  }
  BodyJoint *j = Attach(&joints[jointCount++], name, positive, negative, &RigidBody::jointAnchorCount);
  j->point = point;
  return j;
}

BodyHinge *RigidBodySystem::AddHinge(const char *name, RigidBody *positive, RigidBody *negative,
                                     const Vector3d &axis, char *message, size_t messageSize) {
  if (!CheckConstraint(*this, positive, negative, 2, "hinge", hingeCount, hingeRoom, message, messageSize))
    return nullptr;
  Vector3d unit;
  if (!UnitAxis(axis, &unit)) {
    Message(message, messageSize, "Hinge %d needs a non-zero axis\n", hingeCount);
    return nullptr;
  }
  BodyHinge *h = Attach(&hinges[hingeCount++], name, positive, negative, &RigidBody::hingeAnchorCount);
  // Stored with length 1, so the caller's axis may have any length.
  h->axis = unit;
  return h;
}

BodyBar *RigidBodySystem::AddBar(const char *name, RigidBody *positive, RigidBody *negative,
                                 const Vector3d &positivePoint, const Vector3d &negativePoint, char *message,
                                 size_t messageSize) {
  if (!CheckConstraint(*this, positive, negative, 1, "bar", barCount, barRoom, message, messageSize))
    return nullptr;
  if (!Finite(positivePoint) || !Finite(negativePoint)) {
    Message(message, messageSize, "Invalid point in bar %d\n", barCount);
    return nullptr;
  }
  // With both ends at the same point the bar would have no direction to act along.
  if (!((positivePoint - negativePoint).LengthSquared() > 0.0)) {
    Message(message, messageSize, "Bar %d has zero length\n", barCount);
    return nullptr;
  }
  BodyBar *b = Attach(&bars[barCount++], name, positive, negative, &RigidBody::barAnchorCount);
  b->positivePoint = positivePoint;
  b->negativePoint = negativePoint;
  return b;
}

// Returns 0 on success and -1 with a message on failure. The steps depend on each other: arrays
// before anchors, order before row numbers, and the final matrix before the bodies' cell offsets.
int RigidBodySystem::Build(char *message, size_t messageSize) {
  if (bodyCount > kMaxSystemBodies) {
    Message(message, messageSize, "Too many bodies: at most %d\n", kMaxSystemBodies);
    return -1;
  }
  if (jointCount + hingeCount + barCount > kMaxConstraints) {
    Message(message, messageSize, "Too many constraints: at most %d\n", kMaxConstraints);
    return -1;
  }
  for (int i = 0; i < bodyCount; i++) bodies[i].AllocateAnchors();
  int n = OrderConstraints();
  if (n > kMaxConstraintRows) {
    Message(message, messageSize, "Too many constraint rows: at most %d\n", kMaxConstraintRows);
    return -1;
  }
  for (int i = 0; i < jointCount; i++) {
    BodyJoint &j = joints[i];
    // Both ends share the row numbers and differ in side, 1 for positive and 0 for negative. The
    // bodies must still be where the world point was given for, because the offsets are taken from
    // their present position and orientation.
    j.positiveAnchor = j.positiveBody->AddJointAnchor(j.point, j.state, 1);
    j.negativeAnchor = j.negativeBody->AddJointAnchor(j.point, j.state, 0);
    // The field carried the first row up to here; from now on it is what IsDisabled reads, and 0
    // is its starting value.
    j.state = 0;
    j.UpdateGeometry();
  }
  for (int i = 0; i < hingeCount; i++) {
    BodyHinge &h = hinges[i];
    h.positiveAnchor = h.positiveBody->AddHingeAnchor(h.axis, h.state, 1, &h);
    h.negativeAnchor = h.negativeBody->AddHingeAnchor(h.axis, h.state, 0, &h);
    h.state = 0;
    h.UpdateGeometry();
  }
  for (int i = 0; i < barCount; i++) {
    BodyBar &b = bars[i];
    // The rest length comes from the two given points; ResetLength can replace it later by the
    // distance the bodies then have.
    double length = (b.positivePoint - b.negativePoint).Length();
    b.positiveAnchor = b.positiveBody->AddBarAnchor(b.positivePoint, b.state, 1, length);
    b.negativeAnchor = b.negativeBody->AddBarAnchor(b.negativePoint, b.state, 0, length);
    b.state = 0;
    b.UpdateGeometry();
  }
  rowCount = n;
  factorHeld = false;
  if (n > 0) {
    matrixStorage = new double[(size_t)n * n];
    matrixRows = new double *[n];
    for (int i = 0; i < n; i++) matrixRows[i] = matrixStorage + (size_t)i * n;
    // The new matrix serves as scratch space for the pattern. Its marks need no cleaning up, as
    // Solve zeroes the cells before it adds to them.
    BuildPattern(matrixRows, n);
    int index = ChoosePatternSolver(matrixRows, n);
    if (index >= 0) {
      PatternSolver *solver = GetPatternSolver(index);
      // The solver brings storage of its own to which its code is bound, so the matrix used for
      // the comparison is no longer needed. Every system bound to this solver works in the same
      // cells and vector.
      delete[] matrixStorage;
      delete[] matrixRows;
      matrixStorage = solver->Storage();
      matrixRows = solver->Rows();
      vector = solver->Vector();
      patternSolver = solver;
    }
    // Without a matching solver the system keeps its own matrix and gets a vector and the list of
    // pivot reciprocals that the held factor needs.
    if (!patternSolver) {
      vector = new double[n]();
      inverse = new double[n]();
      sparse.Analyse(matrixRows, n);
    }
  }
  // Done last, because the cell offsets are measured from the matrix finally chosen. Without rows
  // the pointers are null and LinkPairCells returns early.
  for (int i = 0; i < bodyCount; i++) {
    bodies[i].rhs = vector;
    bodies[i].matrix = matrixRows;
    bodies[i].LinkPairCells();
  }
  return 0;
}

// Leaves the bodies free of each other but in place, with their motion untouched.
void RigidBodySystem::DropConstraints() {
  factorHeld = false;
  for (int i = 0; i < bodyCount; i++) {
    RigidBody &b = bodies[i];
    delete[] b.jointAnchors;
    delete[] b.hingeAnchors;
    delete[] b.barAnchors;
    b.jointAnchors = nullptr;
    b.hingeAnchors = nullptr;
    b.barAnchors = nullptr;
    delete[] b.pairCells;
    b.pairCells = nullptr;
    b.jointAnchorCount = b.hingeAnchorCount = b.barAnchorCount = 0;
    b.jointAnchorRoom = b.hingeAnchorRoom = b.barAnchorRoom = 0;
  }
  for (int i = 0; i < jointCount; i++) delete[] joints[i].name;
  for (int i = 0; i < hingeCount; i++) delete[] hinges[i].name;
  for (int i = 0; i < barCount; i++) delete[] bars[i].name;
  // The names are already freed; with the counts at zero, a later Clear does not free them again.
  jointCount = hingeCount = barCount = 0;
}

// The solver is recognised by its address, and the null that follows the last table entry ends the
// search. A system that runs on its own sparse factor gives -1.
int RigidBodySystem::PatternSolverIndex() const {
  if (!patternSolver) return -1;
  for (int index = 0;; index++) {
    PatternSolver *solver = GetPatternSolver(index);
    if (!solver) return -1;
    if (solver == patternSolver) return index;
  }
}

}  // namespace ktrn

// Bodies tied by joints, hinges and bars: constraint forces, disabling, placing, row order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "physics/rbpattern.h"
#include "physics/rbsystem.h"
#include "tests/physics/rigidbody_testcar.h"

using namespace ktrn;

namespace {

char msg[256];

// A pivot too heavy to move noticeably and a 1 kg bob on a 1 m bar, swinging from horizontal.
void BuildPendulum(RigidBodySystem *s) {
  s->Reserve(2, 0, 0, 1);
  RigidBody *pivot = s->AddBody("pivot", 1e9, Vector3d(1e9, 1e9, 1e9), Vector3d(0, 2, 0), Vector3d(), Vector3d(),
                                Vector3d(), msg, sizeof msg);
  RigidBody *bob = s->AddBody("bob", 1.0, Vector3d(0.01, 0.01, 0.01), Vector3d(1, 2, 0), Vector3d(), Vector3d(),
                              Vector3d(), msg, sizeof msg);
  ASSERT_TRUE(s->AddBar("rod", bob, pivot, bob->position, pivot->position, msg, sizeof msg));
  ASSERT_EQ(s->Build(msg, sizeof msg), 0) << msg;
  ASSERT_EQ(s->rowCount, 1);
}

void StepWithGravityOn(RigidBodySystem *s, RigidBody *falling, double h) {
  for (int pass = 0; pass < 2; pass++) {
    s->ClearForces();
    falling->force += Vector3d(0, -9.81 * falling->mass, 0);
    s->Solve();
    s->ApplyConstraintForces();
    if (pass == 0)
      s->HalfStep(h / 2);
    else
      s->FullStep(h);
  }
}

double Distance(const RigidBody &a, const RigidBody &b) { return (a.position - b.position).Length(); }

}  // namespace

TEST(RigidBodySystem, PendulumKeepsItsLengthForTenSeconds) {
  RigidBodySystem s;
  BuildPendulum(&s);
  RigidBody *pivot = s.FindBody("PIVOT"), *bob = s.FindBody("Bob");
  ASSERT_TRUE(pivot && bob);
  const double h = 1.0 / 400.0;
  double worst = 0.0, lowest = 10.0;
  for (int i = 0; i < 4000; i++) {
    StepWithGravityOn(&s, bob, h);
    worst = std::fmax(worst, std::fabs(Distance(*bob, *pivot) - 1.0));
    lowest = std::fmin(lowest, bob->position.y);
  }
  // The bob really swung through the bottom. The bar's rows leave out the turning of the bar
  // itself, so the spring term holds it stretched by about v^2 / (L k) at the bottom, where
  // v^2 = 2 g L: that is the drift allowed, never more.
  EXPECT_LT(lowest, 1.01);
  EXPECT_LT(worst, 1.25 * 2.0 * 9.81 / constraintStiffness);
  EXPECT_TRUE(std::isfinite(bob->position.x));
  // Energy is not pumped in: the bob never rises above its starting height by more than drift.
  EXPECT_LT(bob->position.y, 2.0 + 2e-3);
}

TEST(RigidBodySystem, DisabledConstraintsLetBodiesMoveFreely) {
  // Disabled bar: the bob falls as if the bar did not exist.
  {
    RigidBodySystem s;
    BuildPendulum(&s);
    RigidBody *bob = s.FindBody("bob");
    s.FindBar("ROD")->state |= kConstraintDisabled;
    for (int i = 0; i < 400; i++) StepWithGravityOn(&s, bob, 1.0 / 400.0);
    EXPECT_NEAR(bob->position.y, 2.0 - 0.5 * 9.81, 1e-9);
    EXPECT_NEAR(bob->velocity.y, -9.81, 1e-9);
    EXPECT_NEAR(bob->position.x, 1.0, 1e-12);
    EXPECT_EQ(s.vector[0], 0.0);
  }
  // Disabled joint in a chain: its body falls, while the bar further along still holds.
  {
    RigidBodySystem s;
    s.Reserve(3, 1, 0, 1);
    RigidBody *a = s.AddBody("a", 1e9, Vector3d(1e9, 1e9, 1e9), Vector3d(0, 0, 0), Vector3d(), Vector3d(), Vector3d(),
                             msg, sizeof msg);
    RigidBody *b = s.AddBody("b", 2.0, Vector3d(0.1, 0.1, 0.1), Vector3d(0, -1, 0), Vector3d(), Vector3d(),
                             Vector3d(), msg, sizeof msg);
    RigidBody *c = s.AddBody("c", 3.0, Vector3d(0.1, 0.1, 0.1), Vector3d(5, 0, 0), Vector3d(), Vector3d(),
                             Vector3d(), msg, sizeof msg);
    BodyJoint *j = s.AddJoint("hang", b, a, Vector3d(0, -0.5, 0), msg, sizeof msg);
    ASSERT_TRUE(j);
    ASSERT_TRUE(s.AddBar(nullptr, c, a, Vector3d(5, 0, 0), Vector3d(4, 0, 0), msg, sizeof msg));
    ASSERT_EQ(s.Build(msg, sizeof msg), 0);
    j->state |= kConstraintDisabled;
    for (int i = 0; i < 400; i++) {
      for (int pass = 0; pass < 2; pass++) {
        s.ClearForces();
        b->force = Vector3d(0, -9.81 * 2.0, 0);
        c->force = Vector3d(-30.0, 0, 0);  // pushes along the bar, which must carry it
        s.Solve();
        s.ApplyConstraintForces();
        if (pass == 0)
          s.HalfStep(1.0 / 800.0);
        else
          s.FullStep(1.0 / 400.0);
      }
    }
    EXPECT_NEAR(b->position.y, -1.0 - 0.5 * 9.81, 1e-9);
    EXPECT_NEAR(c->position.x, 5.0, 1e-6);
    int barRow = s.bars[0].positiveAnchor->row;
    EXPECT_NEAR(s.vector[barRow], 30.0, 1e-6);
    for (int k = 0; k < 3; k++) EXPECT_EQ(s.vector[j->positiveAnchor->firstRow + k], 0.0);
  }
}

TEST(RigidBodySystem, FullStepRatioOfEmptyAndCalmSystems) {
  RigidBodySystem empty;
  empty.HalfStep(0.001);
  EXPECT_EQ(empty.FullStep(0.002), 1.0);
  RigidBodySystem s;
  BuildPendulum(&s);
  s.ClearForces();
  s.HalfStep(0.001);
  EXPECT_EQ(s.FullStep(0.002), 1.0);
}

TEST(RigidBodySystem, CarHoldsTogetherUnderLoad) {
  RigidBodySystem s;
  ASSERT_TRUE(testcar::BuildCar(&s));
  EXPECT_EQ(s.rowCount, 40);
  EXPECT_EQ(s.PatternSolverIndex(), 0);
  double restLength[20];
  for (int i = 0; i < 20; i++) restLength[i] = s.bars[i].positiveAnchor->length;
  for (int i = 0; i < 800; i++) testcar::StepCar(&s, 1.0 / 400.0, i < 400 ? 150.0 : -80.0);
  RigidBody *body = s.FindBody("body");
  // Settled on its tires and rolling, not exploded.
  EXPECT_GT(body->position.y, 0.2);
  EXPECT_LT(body->position.y, 0.4);
  for (int i = 0; i < 20; i++) {
    BodyBar &b = s.bars[i];
    Vector3d pp = b.positiveBody->position + b.positiveBody->orientation.Apply(b.positiveAnchor->localOffset);
    Vector3d np = b.negativeBody->position + b.negativeBody->orientation.Apply(b.negativeAnchor->localOffset);
    EXPECT_NEAR((pp - np).Length(), restLength[i], 1e-4) << i;
  }
  for (int i = 0; i < 4; i++) {
    BodyJoint &j = s.joints[i];
    Vector3d pp = j.positiveBody->position + j.positiveAnchor->worldArm;
    Vector3d np = j.negativeBody->position + j.negativeAnchor->worldArm;
    EXPECT_LT((pp - np).Length(), 1e-4);
    BodyHinge &h = s.hinges[i];
    Vector3d wheelAxis = h.positiveBody->orientation.Apply(h.positiveAnchor->localAxis);
    Vector3d spindleAxis = h.negativeBody->orientation.Apply(h.negativeAnchor->localAxis);
    EXPECT_GT(Dot(wheelAxis, spindleAxis), 1.0 - 1e-7);
    // The drive torque turned the wheels about their axle.
    EXPECT_GT(std::fabs(Dot(h.positiveBody->angularVelocity, wheelAxis)), 0.1);
  }
}

TEST(RigidBodySystem, PlaceMovesRigidlyAndKeepsWorldVelocity) {
  RigidBodySystem s;
  ASSERT_TRUE(testcar::BuildCar(&s));
  RigidBody *body = s.FindBody("body");
  for (int i = 0; i < s.bodyCount; i++) s.bodies[i].velocity = Vector3d(0, 0, -20);
  RigidBody *wheel = s.FindBody("rr_wheel");
  double before = Distance(*body, *wheel);
  EXPECT_EQ(s.Place(body, Vector3d(100, 5, -40), Vector3d(0, M_PI / 2, 0), true), 9);
  EXPECT_NEAR(body->position.x, 100, 1e-12);
  EXPECT_NEAR(body->position.z, -40, 1e-12);
  EXPECT_NEAR(Distance(*body, *wheel), before, 1e-12);
  // The rear right wheel (x -0.75, z 1.4 from the centre) after a quarter turn about y.
  EXPECT_NEAR(wheel->position.x, 100 + 1.4, 1e-12);
  EXPECT_NEAR(wheel->position.z, -40 + 0.75, 1e-12);
  EXPECT_NEAR(wheel->velocity.z, -20, 0);  // world velocity kept, not turned with the car
  Vector3d e = body->orientation.ToEuler();
  EXPECT_NEAR(e.y, M_PI / 2, 1e-12);

  // A corner whose every constraint is disabled stays behind when the chassis moves.
  for (int i = 0; i < s.jointCount; i++)
    if (s.joints[i].positiveBody == wheel) s.joints[i].state |= kConstraintDisabled;
  for (int i = 0; i < s.hingeCount; i++)
    if (s.hinges[i].positiveBody == wheel) s.hinges[i].state |= kConstraintDisabled;
  Vector3d wheelBefore = wheel->position;
  s.Place(body, Vector3d(0, 0, 0), Vector3d(), true);
  EXPECT_EQ(wheel->position.x, wheelBefore.x);
  EXPECT_NEAR(s.FindBody("rr_spindle")->position.x, -0.68, 1e-12);
  // And the detached wheel alone moves alone.
  s.Place(wheel, Vector3d(7, 0.3, 7), Vector3d(), true);
  EXPECT_NEAR(body->position.x, 0, 1e-12);
  // Without connected-only everything moves.
  s.Place(wheel, Vector3d(-7, 0.3, 7), Vector3d(), false);
  EXPECT_NEAR(body->position.x, -14, 1e-9);
}

TEST(RigidBodySystem, OrderingKeepsChainsAndCouplesOnlySharedBodies) {
  // Chain A-B, B-C, C-D of joints: already optimal, rows 0, 3, 6.
  RigidBodySystem chain;
  chain.Reserve(5, 3, 0, 0);
  RigidBody *b[5];
  const char *names[5] = {"a", "b", "c", "d", "e"};
  for (int i = 0; i < 5; i++)
    b[i] = chain.AddBody(names[i], 1, Vector3d(1, 1, 1), Vector3d(i, 0, 0), Vector3d(), Vector3d(), Vector3d(), msg,
                         sizeof msg);
  for (int i = 0; i < 3; i++) ASSERT_TRUE(chain.AddJoint(nullptr, b[i], b[i + 1], Vector3d(i + 0.5, 0, 0), msg, sizeof msg));
  ASSERT_EQ(chain.Build(msg, sizeof msg), 0);
  for (int i = 0; i < 3; i++) EXPECT_EQ(chain.joints[i].positiveAnchor->firstRow, 3 * i);
  // Joints 0 and 2 share no body: their block is zero in the pattern.
  std::vector<double> cells(81);
  std::vector<double *> rows(9);
  for (int r = 0; r < 9; r++) rows[r] = &cells[r * 9];
  chain.BuildPattern(rows.data(), 9);
  for (int r = 0; r < 3; r++)
    for (int c = 6; c < 9; c++) EXPECT_EQ(rows[r][c], 0.0);
  EXPECT_EQ(rows[0][3], 1.0);
  EXPECT_EQ(chain.PatternSolverIndex(), -1);

  // Bars A-C, B-D and A-B in that order: moving A-B between its neighbours lowers the cost.
  RigidBodySystem bars;
  bars.Reserve(4, 0, 0, 3);
  for (int i = 0; i < 4; i++)
    b[i] = bars.AddBody(names[i], 1, Vector3d(1, 1, 1), Vector3d(i, i * i, 0), Vector3d(), Vector3d(), Vector3d(), msg,
                        sizeof msg);
  bars.AddBar(nullptr, b[0], b[2], b[0]->position, b[2]->position, msg, sizeof msg);
  bars.AddBar(nullptr, b[1], b[3], b[1]->position, b[3]->position, msg, sizeof msg);
  bars.AddBar(nullptr, b[0], b[1], b[0]->position, b[1]->position, msg, sizeof msg);
  ASSERT_EQ(bars.Build(msg, sizeof msg), 0);
  EXPECT_EQ(bars.bars[0].positiveAnchor->row, 0);
  EXPECT_EQ(bars.bars[2].positiveAnchor->row, 1);
  EXPECT_EQ(bars.bars[1].positiveAnchor->row, 2);
}

TEST(RigidBodySystem, PatternSolverAgreesWithGeneralSolverOnTheCar) {
  RigidBodySystem s;
  ASSERT_TRUE(testcar::BuildCar(&s));
  ASSERT_EQ(s.PatternSolverIndex(), 0);
  for (int i = 0; i < 200; i++) testcar::StepCar(&s, 1.0 / 400.0, 200.0);
  // Assemble once through the attached solver, keep a copy, then solve both ways.
  PatternSolver *solver = s.patternSolver;
  solver->Clear();
  s.ClearForces();
  testcar::AddCarForces(&s, 200.0);
  s.UpdateGeometry();
  for (int i = 0; i < s.bodyCount; i++) s.bodies[i].AddConstraintTerms();
  const int n = s.rowCount;
  std::vector<double> copy(n * n), b(n);
  std::vector<double *> rows(n);
  for (int r = 0; r < n; r++) {
    rows[r] = &copy[r * n];
    for (int c = 0; c <= r; c++) rows[r][c] = s.matrixRows[r][c];
    b[r] = s.vector[r];
  }
  solver->FactorSolve();
  std::vector<double> pattern(n * n);
  std::vector<double *> prow(n);
  for (int r = 0; r < n; r++) prow[r] = &pattern[r * n];
  s.BuildPattern(prow.data(), n);
  SparseFactor general;
  ASSERT_TRUE(general.Analyse(prow.data(), n));
  general.Solve(rows.data(), b.data(), n);
  double scale = 0;
  for (int i = 0; i < n; i++) scale = std::fmax(scale, std::fabs(b[i]));
  ASSERT_GT(scale, 100.0);  // real loads, not an empty system
  for (int i = 0; i < n; i++) EXPECT_NEAR(s.vector[i], b[i], 1e-9 * scale) << i;
}

namespace {

// One corner of the test car alone (a wheel on a spindle, five bars to a body): ten rows, which
// no fixed pattern takes, so the general solver serves it.
bool BuildCorner(RigidBodySystem *s) {
  s->Reserve(3, 1, 1, 5);
  RigidBody *body = s->AddBody("body", 150.0, Vector3d(200.0, 220.0, 60.0), Vector3d(0, 0.35, 0), Vector3d(),
                               Vector3d(), Vector3d(), msg, sizeof msg);
  RigidBody *spindle = s->AddBody("spindle", 8.0, Vector3d(0.05, 0.05, 0.05), Vector3d(0.68, 0.3, 0), Vector3d(),
                                  Vector3d(), Vector3d(), msg, sizeof msg);
  RigidBody *wheel = s->AddBody("wheel", 12.0, Vector3d(0.9, 0.6, 0.6), Vector3d(0.75, 0.3, 0), Vector3d(), Vector3d(),
                                Vector3d(), msg, sizeof msg);
  if (!body || !spindle || !wheel) return false;
  if (!s->AddJoint(nullptr, wheel, spindle, wheel->position, msg, sizeof msg)) return false;
  if (!s->AddHinge(nullptr, wheel, spindle, Vector3d(1, 0, 0), msg, sizeof msg)) return false;
  const Vector3d outer[5] = {{0.66, 0.45, -0.02}, {0.66, 0.45, 0.02}, {0.70, 0.15, -0.02}, {0.70, 0.15, 0.02},
                             {0.68, 0.30, 0.12}};
  const Vector3d inner[5] = {{0.35, 0.47, -0.2}, {0.35, 0.47, 0.2}, {0.30, 0.12, -0.25}, {0.30, 0.12, 0.25},
                             {0.30, 0.31, 0.12}};
  for (int b = 0; b < 5; b++)
    if (!s->AddBar(nullptr, spindle, body, outer[b], inner[b], msg, sizeof msg)) return false;
  return s->Build(msg, sizeof msg) == 0;
}

// Gravity, a push on the spindle and a torque on the body: loads that reach every row.
void LoadCorner(RigidBodySystem *s) {
  for (int i = 0; i < s->bodyCount; i++) s->bodies[i].force += Vector3d(0, -9.81 * s->bodies[i].mass, 0);
  s->bodies[1].force += Vector3d(40.0, 300.0, -120.0);
  s->bodies[0].torque += Vector3d(30.0, -20.0, 50.0);
}

std::vector<double> Solution(const RigidBodySystem &s) { return std::vector<double>(s.vector, s.vector + s.rowCount); }

}  // namespace

// The midpoint's solve with the factor of the sub-step's start: the wheels spin fast and the
// body turns, so the matrix has moved, yet the answer is the fresh solve's to 2 parts in 10^4 of
// the largest force. Without a held factor (used up, the shared storage factorised by another
// system, a constraint disabled since) it is the fresh solve exactly.
TEST(RigidBodySystem, HeldFactorSolvesTheMidpointLikeAFreshFactor) {
  struct Case {
    const char *name;
    bool car;  // the 40-row car (fixed pattern) or a lone corner (general solver)
  };
  for (const Case &c : {Case{"car", true}, Case{"corner", false}}) {
    SCOPED_TRACE(c.name);
    RigidBodySystem s;
    ASSERT_TRUE(c.car ? testcar::BuildCar(&s) : BuildCorner(&s));
    ASSERT_EQ(s.PatternSolverIndex(), c.car ? 0 : -1);
    auto load = [&] {
      s.ClearForces();
      if (c.car)
        testcar::AddCarForces(&s, 200.0);
      else
        LoadCorner(&s);
    };
    if (c.car)
      for (int i = 0; i < 100; i++) testcar::StepCar(&s, 1.0 / 400.0, 200.0);
    for (int i = 0; i < s.bodyCount; i++) {
      RigidBody &b = s.bodies[i];
      const bool wheel = b.name && strstr(b.name, "WHEEL");
      b.SetAngularVelocity(wheel ? b.orientation.Apply(Vector3d(90.0, 0, 0)) : Vector3d(0.4, 0.6, -0.3));
    }
    const double h = 1.0 / 400.0;  // the model's step
    auto toMidpoint = [&] {
      load();
      s.Solve();
      s.ApplyConstraintForces();
      s.HalfStep(h / 2);
      load();
    };
    toMidpoint();
    s.SolveWithHeldFactor();
    const std::vector<double> held = Solution(s);
    s.Solve();
    const std::vector<double> fresh = Solution(s);
    double scale = 0.0, drift = 0.0;
    for (double v : fresh) scale = std::fmax(scale, std::fabs(v));
    ASSERT_GT(scale, 50.0);
    for (int i = 0; i < s.rowCount; i++) EXPECT_NEAR(held[i], fresh[i], 2e-4 * scale) << "row " << i;
    // The start's matrix alone would be off by much more: the motion is real.
    s.Restore();
    load();
    s.Solve();
    for (int i = 0; i < s.rowCount; i++) drift = std::fmax(drift, std::fabs(s.vector[i] - fresh[i]));
    EXPECT_GT(drift, 1e-3 * scale);

    // Falling back: each way of losing the factor gives the fresh solve to the last bit.
    enum Loss { USED, SHARED, DISABLED };
    for (Loss loss : {USED, SHARED, DISABLED}) {
      SCOPED_TRACE(testing::Message() << "loss " << loss);
      if (loss == SHARED && !c.car) continue;  // the general solver's storage is its own
      s.Restore();
      toMidpoint();
      RigidBodySystem other;
      if (loss == USED) s.SolveWithHeldFactor();
      if (loss == SHARED && c.car) {
        ASSERT_TRUE(testcar::BuildCar(&other));
        testcar::StepCar(&other, 1.0 / 400.0, 0.0);
      }
      if (loss == DISABLED) s.bars[0].state |= kConstraintDisabled;
      s.SolveWithHeldFactor();
      const std::vector<double> again = Solution(s);
      s.Solve();
      for (int i = 0; i < s.rowCount; i++) EXPECT_EQ(again[i], s.vector[i]) << "row " << i;
      s.bars[0].state &= ~kConstraintDisabled;
    }
  }
}

namespace {

// The constraint terms written out from their definition, row by row: the matrix J M^-1 J^T and,
// for the joint and bar rows, the right-hand side of the stabilised acceleration constraint.
struct DenseTerms {
  std::vector<double> matrix, rhs;
  std::vector<bool> checked;
};

DenseTerms TermsByDefinition(const RigidBodySystem &s) {
  const int n = s.rowCount;
  const int columns = 6 * s.bodyCount;
  std::vector<double> jacobian((size_t)n * columns, 0.0);
  DenseTerms t{std::vector<double>((size_t)n * n, 0.0), std::vector<double>(n, 0.0), std::vector<bool>(n, false)};
  auto put = [&](int row, const RigidBody *b, double sign, const Vector3d &linear, const Vector3d &angular) {
    double *j = &jacobian[(size_t)row * columns + 6 * (b - s.bodies)];
    const double v[6] = {linear.x, linear.y, linear.z, angular.x, angular.y, angular.z};
    for (int k = 0; k < 6; k++) j[k] += sign * v[k];
  };
  // What a body point at arm r must accelerate by, spring and damper included.
  auto pointTerm = [](const RigidBody &b, const Vector3d &r) {
    const double k = constraintStiffness, c = constraintDamping;
    const Vector3d &w = b.angularVelocity;
    const Vector3d alpha = b.worldInverseInertia.Apply(b.torque - Cross(w, b.angularMomentum));
    return (b.position + r) * k + (b.velocity + Cross(w, r)) * c + b.force * b.inverseMass + Cross(alpha, r) +
           Cross(w, Cross(w, r));
  };
  const Vector3d axes[3] = {Vector3d(1, 0, 0), Vector3d(0, 1, 0), Vector3d(0, 0, 1)};
  for (int i = 0; i < s.jointCount; i++) {
    const BodyJoint &j = s.joints[i];
    const Vector3d q = pointTerm(*j.negativeBody, j.negativeAnchor->worldArm) -
                       pointTerm(*j.positiveBody, j.positiveAnchor->worldArm);
    for (int k = 0; k < 3; k++) {
      const int row = j.positiveAnchor->firstRow + k;
      put(row, j.positiveBody, 1.0, axes[k], Cross(j.positiveAnchor->worldArm, axes[k]));
      put(row, j.negativeBody, -1.0, axes[k], Cross(j.negativeAnchor->worldArm, axes[k]));
      t.rhs[row] = k == 0 ? q.x : k == 1 ? q.y : q.z;
      t.checked[row] = true;
    }
  }
  for (int i = 0; i < s.hingeCount; i++) {
    const BodyHinge &h = s.hinges[i];
    const int row = h.positiveAnchor->firstRow;
    put(row, h.positiveBody, 1.0, Vector3d(), h.positiveAnchor->worldPerp1);
    put(row, h.negativeBody, -1.0, Vector3d(), h.negativeAnchor->worldPerp1);
    put(row + 1, h.positiveBody, 1.0, Vector3d(), h.positiveAnchor->worldPerp2);
    put(row + 1, h.negativeBody, -1.0, Vector3d(), h.negativeAnchor->worldPerp2);
  }
  for (int i = 0; i < s.barCount; i++) {
    const BodyBar &b = s.bars[i];
    const BarAnchor &p = *b.positiveAnchor, &m = *b.negativeAnchor;
    put(p.row, b.positiveBody, 1.0, p.direction, Cross(p.worldArm, p.direction));
    put(p.row, b.negativeBody, -1.0, m.direction, Cross(m.worldArm, m.direction));
    t.rhs[p.row] = Dot(m.direction, pointTerm(*b.negativeBody, m.worldArm)) -
                   (Dot(p.direction, pointTerm(*b.positiveBody, p.worldArm)) - constraintStiffness * p.length);
    t.checked[p.row] = true;
  }
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++) {
      double sum = 0.0;
      for (int bi = 0; bi < s.bodyCount; bi++) {
        const RigidBody &b = s.bodies[bi];
        const double *jr = &jacobian[(size_t)r * columns + 6 * bi], *jc = &jacobian[(size_t)c * columns + 6 * bi];
        const Vector3d ar(jr[3], jr[4], jr[5]), ac(jc[3], jc[4], jc[5]);
        sum += b.inverseMass * (jr[0] * jc[0] + jr[1] * jc[1] + jr[2] * jc[2]) + Dot(ar, b.worldInverseInertia.Apply(ac));
      }
      t.matrix[(size_t)r * n + c] = sum;
    }
  return t;
}

}  // namespace

// The assembly works body by body with its terms regrouped for speed; on a corner far from the
// origin, with the wheel spinning, the body turning and every body loaded, it must give the
// terms as defined: the coupling of every pair of rows, and each joint's and bar's right-hand
// side, to rounding of the largest terms involved.
TEST(RigidBodySystem, AssembledTermsMatchTheirDefinition) {
  RigidBodySystem s;
  ASSERT_TRUE(BuildCorner(&s));
  ASSERT_FALSE(s.patternSolver);
  s.Place(&s.bodies[0], Vector3d(350.0, 12.0, -80.0), Vector3d(0.05, 0.6, -0.03), false);
  ASSERT_GT(s.bodies[2].position.x, 340.0);
  s.bodies[0].velocity = Vector3d(28.0, -0.4, 9.0);
  s.bodies[0].SetAngularVelocity(Vector3d(0.3, 1.2, -0.5));
  s.bodies[1].velocity = Vector3d(27.5, 0.3, 9.4);
  s.bodies[1].SetAngularVelocity(Vector3d(-0.8, 1.0, 2.0));
  s.bodies[2].velocity = Vector3d(27.0, 0.1, 9.6);
  s.bodies[2].SetAngularVelocity(s.bodies[2].orientation.Apply(Vector3d(90.0, 0.5, -0.7)));
  LoadCorner(&s);
  const int n = s.rowCount;
  memset(s.matrixStorage, 0, sizeof(double) * (size_t)n * n);
  memset(s.vector, 0, sizeof(double) * (size_t)n);
  s.UpdateGeometry();
  for (int i = 0; i < s.bodyCount; i++) s.bodies[i].AddConstraintTerms();
  const DenseTerms want = TermsByDefinition(s);
  double largestCell = 0.0;
  for (double v : want.matrix) largestCell = std::fmax(largestCell, std::fabs(v));
  ASSERT_GT(largestCell, 0.0);
  for (int r = 0; r < n; r++)
    for (int c = 0; c <= r; c++)
      EXPECT_NEAR(s.matrixRows[r][c], want.matrix[(size_t)r * n + c], 1e-12 * largestCell) << r << "," << c;
  // The spring on the world position makes terms of about 6e6 whose difference is the row's.
  const double largestTerm = constraintStiffness * 400.0;
  int checked = 0;
  for (int r = 0; r < n; r++) {
    if (!want.checked[r]) continue;
    checked++;
    EXPECT_NEAR(s.vector[r], want.rhs[r], 1e-11 * largestTerm) << r;
  }
  EXPECT_EQ(checked, 8);
  // The product worked body by body, without the matrix, is the matrix times the vector, for
  // loads on every row and on one row of each kind alone.
  std::vector<std::vector<double>> loads;
  loads.push_back(std::vector<double>(n));
  for (int r = 0; r < n; r++) loads[0][r] = 900.0 * std::sin(1.7 * r + 0.3) + (r % 3 ? 50.0 : -400.0);
  for (int r : {1, s.hinges[0].positiveAnchor->firstRow + 1, s.bars[3].positiveAnchor->row}) {
    loads.push_back(std::vector<double>(n, 0.0));
    loads.back()[r] = -750.0;
  }
  for (const std::vector<double> &lambda : loads) {
    std::vector<double> product(n, 0.0);
    for (int i = 0; i < s.bodyCount; i++) s.bodies[i].AddConstraintProduct(lambda.data(), product.data());
    double largestLoad = 0.0;
    for (double v : lambda) largestLoad = std::fmax(largestLoad, std::fabs(v));
    for (int r = 0; r < n; r++) {
      double expected = 0.0;
      for (int c = 0; c < n; c++) expected += want.matrix[(size_t)r * n + c] * lambda[c];
      EXPECT_NEAR(product[r], expected, 1e-12 * largestCell * largestLoad * n) << r;
    }
  }
}

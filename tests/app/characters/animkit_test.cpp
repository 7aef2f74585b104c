// The animation kit on small skeletons built in the test: motion time and loops, the play order
// and the motion queue, blending and skinning, repositioning, the actor's transform and the
// controllers with the two-link solver.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "characters/animactor.h"
#include "tests/app/characters/actor_fixture.h"
#include "characters/animcontroller.h"
#include "characters/skeletalmotion.h"

using namespace ktrn;

namespace {

// A chain along +x: Root at the origin, then links of one metre.
std::unique_ptr<AnimActor> Chain() {
  return MakeActor({{"Root", -1, 0, 0, 0}, {"A", 0, 1, 0, 0}, {"B", 1, 1, 0, 0}, {"C", 2, 1, 0, 0}});
}

// A motion whose one part moves the node along x from 0 to `length` over T seconds.
std::unique_ptr<SkeletalMotion> Slide(const char *node, float T, float length = 1.0f) {
  std::unique_ptr<SkeletalMotion> m(new SkeletalMotion);
  MotionPart p{};
  p.name = node;
  p.poseRotation = p.bindRotation = AnimQuatIdentity();
  p.poseScale = p.bindScale = AnimVec(1, 1, 1);
  if (T > 0) {
    p.positionKeys.push_back(AnimVectorKey{0.0f, AnimVec(0, 0, 0)});
    p.positionKeys.push_back(AnimVectorKey{T, AnimVec(length, 0, 0)});
  }
  m->parts.push_back(p);
  m->UpdateMaxTime();
  return m;
}

PlaybackInfo Info(float blendIn, int loops, bool now = true, bool mix = false) {
  PlaybackInfo i;
  i.blendInTime = blendIn;
  i.numLoops = loops;
  i.playNow = now;
  i.mix = mix;
  return i;
}

void ExpectNear3(const Vector3 &v, float x, float y, float z, float eps = 1e-4f) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
}

}  // namespace

TEST(TwoLinkSolution, MiddleNodePerReach) {
  const struct {
    float L2, d;
    float m, h;
    bool reachable;
  } cases[] = {
      {1, 3, 1.0f, 0.00001f, false},      // beyond L1 + L2: stretched towards the goal
      {1, 1, 0.5f, 0.8660254f, true},     // reachable: bent towards b
      {2, 1, 0.0f, 1.0f, false},          // so close that m would be negative: S + L1 v
      {1, 2, 1.0f, 0.00001f, false},      // exactly L1 + L2
  };
  for (const auto &c : cases) {
    const Vector3 S = AnimVec(1, 2, 3), E = AnimVec(2, 2, 3), H = AnimVec(2 + c.L2, 2, 3);
    const Vector3 G = AnimVec(1 + c.d, 2, 3);
    // b is not at right angles to the goal: only its part across the way counts.
    const TwoLinkSolution s = TwoLinkIKSolver::Solve(S, E, H, G, AnimVec(0.5f, -2, 0));
    SCOPED_TRACE(c.d);
    EXPECT_NEAR(s.m, c.m, 1e-5f);
    EXPECT_NEAR(s.h, c.h, 1e-5f);
    EXPECT_EQ(s.reachable, c.reachable);
    ExpectNear3(s.middle, 1 + c.m, 2 - c.h, 3, 1e-5f);
  }
}

TEST(TwoLinkIKSolver, UpdateBringsTheEndToAReachableGoal) {
  auto actor = Chain();
  auto *solver = new TwoLinkIKSolver(actor.get(), actor->FindNode("A"), actor->FindNode("B"), actor->FindNode("C"));
  ExpectNear3(solver->goal, 3, 0, 0);  // the end node where it was made
  EXPECT_EQ(solver->GetType(), 1191937);
  EXPECT_STREQ(solver->GetTypeString(), "TwoLinkIKSolver");
  solver->SetGoal(AnimVec(2, 1, 0));
  solver->SetBendDirection(AnimVec(0, 1, 0));
  actor->AddController(solver);
  actor->Update(0.1f, true);
  ExpectNear3(actor->FindNode("A")->world.GetPosition(), 1, 0, 0);
  ExpectNear3(actor->FindNode("C")->world.GetPosition(), 2, 1, 0);
  const Vector3 b = actor->FindNode("B")->world.GetPosition();
  EXPECT_GT(b.y, 0.5f);  // bent towards the bend direction
  EXPECT_NEAR(AnimVec(b.x - 1, b.y, b.z).Length(), 1.0f, 1e-4f);

  // A goal node overrides the goal; a disabled solver leaves the pose alone.
  solver->SetGoalNode(actor->FindNode("Root"));
  solver->SetEnabled(false);
  actor->Update(0.1f, true);
  ExpectNear3(actor->FindNode("C")->world.GetPosition(), 3, 0, 0);
  solver->SetEnabled(true);
  actor->Update(0.1f, true);
  ExpectNear3(solver->goal, 0, 0, 0);
}

TEST(AnimController, ControllersRunInTheOrderAdded) {
  struct Recorder : AnimController {
    Recorder(AnimActor *a, std::string *log, char tag) : AnimController(a), log(log), tag(tag) {}
    void Update(float) override { *log += tag; }
    AnimController *Clone(AnimActor *other) override { return new Recorder(other, log, tag); }
    int GetType() const override { return 1; }
    const char *GetTypeString() const override { return "Recorder"; }
    std::string *log;
    char tag;
  };
  auto actor = Chain();
  std::string log;
  actor->AddController(new Recorder(actor.get(), &log, 'b'));
  actor->AddController(new Recorder(actor.get(), &log, 'a'));
  actor->AddController(new Recorder(actor.get(), &log, 'c'));
  actor->controllers[1]->SetEnabled(false);
  actor->Update(0.1f, true);
  actor->Update(0.1f, false);  // no deform: no controller
  EXPECT_EQ(log, "bc");
  actor->RemoveAllControllers(true);
  EXPECT_TRUE(actor->controllers.empty());
}

TEST(MotionInstance, TimeAndLoops) {
  auto actor = Chain(), other = Chain();
  auto two = Slide("A", 2.0f), none = Slide("A", 0.0f);
  PlaybackInfo three = Info(0, 3);
  MotionInstance *mi = actor->PlayMotion(two.get(), &three);
  MotionInstance *still = other->PlayMotion(none.get(), &three);
  for (int i = 0; i < 11; i++) actor->Update(0.5f, false), other->Update(0.5f, false);  // 5.5 s
  EXPECT_EQ(mi->currentLoop, 2);
  EXPECT_DOUBLE_EQ(mi->currentTime, 1.5);
  EXPECT_FLOAT_EQ(mi->previousTime, 1.0f);
  EXPECT_DOUBLE_EQ(mi->lastTimeStep, 0.5);
  EXPECT_DOUBLE_EQ(still->currentTime, 0.0);
  for (int i = 0; i < 3; i++) actor->Update(0.5f, false);  // 7 s
  EXPECT_EQ(mi->currentLoop, 3);
  EXPECT_DOUBLE_EQ(mi->currentTime, 2.0);
  EXPECT_TRUE(mi->HasEnded());

  // Forever: the loop counts on and the time wraps, also several loops in one step and backwards.
  MotionInstance f;
  f.motion = two.get();
  f.numLoops = -1;
  f.Update(4.5f);
  EXPECT_EQ(f.currentLoop, 2);
  EXPECT_DOUBLE_EQ(f.currentTime, 0.5);
  f.playSpeed = -1.0f;
  f.Update(1.0f);
  EXPECT_DOUBLE_EQ(f.currentTime, 1.5);
  // A paused instance keeps its time and its weight.
  f.paused = true;
  f.weight = 0.25f;
  f.Update(1.0f);
  EXPECT_DOUBLE_EQ(f.currentTime, 1.5);
  EXPECT_FLOAT_EQ(f.weight, 0.25f);
}

TEST(MotionSystem, PlayOrderByPriorityThenStart) {
  auto actor = Chain();
  auto m = Slide("A", 1.0f);
  PlaybackInfo low = Info(0, -1), high = Info(0, -1), mix = Info(0, -1, true, true);
  high.priorityLevel = 5;
  mix.priorityLevel = 9;
  MotionInstance *a = actor->PlayMotion(m.get(), &low);
  MotionInstance *h = actor->PlayMotion(m.get(), &high);
  MotionInstance *b = actor->PlayMotion(m.get(), &low);
  MotionInstance *x = actor->PlayMotion(m.get(), &mix);
  const std::vector<MotionInstance *> expected = {a, b, h, x};
  EXPECT_EQ(actor->motionSystem.instances, expected);
  EXPECT_EQ(actor->motionSystem.CurrentInstance(), h);  // the mix instance is never current
}

TEST(MotionSystem, QueuedMotionWaitsForTheInstanceBeforeIt) {
  for (bool fade : {true, false}) {
    SCOPED_TRACE(fade ? "stopped with a fade" : "stopped at once");
    auto actor = Chain();
    auto loop = Slide("A", 1.0f), next = Slide("A", 1.0f);
    PlaybackInfo forever = Info(0, -1), queued = Info(0, 1, false);
    MotionInstance *first = actor->PlayMotion(loop.get(), &forever);
    MotionInstance *waiting = actor->PlayMotion(next.get(), &queued);
    EXPECT_TRUE(waiting->paused);
    EXPECT_FALSE(actor->motionSystem.ContainsInstance(waiting));
    ASSERT_EQ(actor->motionSystem.QueueCount(), 1);
    for (int i = 0; i < 10; i++) actor->Update(0.35f, false);
    EXPECT_EQ(actor->motionSystem.QueueCount(), 1);  // a loop without end never lets it start

    actor->StopMotion(first, fade ? 0.5f : 0.0f);
    EXPECT_EQ(first->stopping, fade);
    if (!fade) {
      actor->Update(0.1f, false);  // the stopped instance leaves at this update
      EXPECT_FALSE(actor->motionSystem.ContainsInstance(first));
      EXPECT_EQ(actor->motionSystem.QueueCount(), 1);
    }
    actor->Update(0.1f, false);
    EXPECT_EQ(actor->motionSystem.QueueCount(), 0);
    EXPECT_TRUE(actor->motionSystem.ContainsInstance(waiting));
    EXPECT_FALSE(waiting->paused);
    EXPECT_EQ(actor->motionSystem.CurrentInstance(), waiting);
    for (int i = 0; i < 6 && fade; i++) actor->Update(0.1f, false);
    EXPECT_FALSE(actor->motionSystem.ContainsInstance(first));  // faded out and deleted
  }
}

TEST(MotionSystem, FinishedInstanceHoldsItsEndUntilAnotherStarts) {
  auto actor = Chain();
  auto once = Slide("A", 1.0f, 0.5f), next = Slide("A", 1.0f);
  PlaybackInfo one = Info(0, 1);
  MotionInstance *mi = actor->PlayMotion(once.get(), &one);
  for (int i = 0; i < 5; i++) actor->Update(0.5f, true);
  EXPECT_TRUE(actor->motionSystem.IsPlaying());
  EXPECT_TRUE(actor->motionSystem.ContainsInstance(mi));
  EXPECT_DOUBLE_EQ(mi->currentTime, 1.0);
  ExpectNear3(actor->FindNode("A")->world.GetPosition(), 0.5f, 0, 0);  // the end of the motion
  EXPECT_FLOAT_EQ(mi->weight, 1.0f);

  // Queued behind it, the next one starts at once; the finished one then fades by its blend-out.
  PlaybackInfo queued = Info(0, -1, false);
  MotionInstance *n = actor->PlayMotion(next.get(), &queued);
  actor->Update(0.1f, false);
  EXPECT_TRUE(actor->motionSystem.ContainsInstance(n));
  EXPECT_TRUE(mi->stopping);
  for (int i = 0; i < 4; i++) actor->Update(0.1f, false);
  EXPECT_FALSE(actor->motionSystem.ContainsInstance(mi));

  // A removed queue entry never plays.
  MotionInstance *never = actor->PlayMotion(once.get(), &queued);
  EXPECT_TRUE(actor->motionSystem.RemoveQueueEntry(0));
  EXPECT_FALSE(actor->motionSystem.RemoveQueueEntry(0));
  actor->StopMotion(n, 0);
  for (int i = 0; i < 3; i++) actor->Update(0.1f, false);
  EXPECT_FALSE(actor->motionSystem.IsPlaying());
  (void)never;
}

TEST(MotionSystem, OnlyMixInstancesPlaying) {
  auto actor = Chain();
  auto m = Slide("A", 1.0f);
  PlaybackInfo mix = Info(0, -1, true, true), queued = Info(0, 1, false);
  actor->PlayMotion(m.get(), &mix);
  actor->PlayMotion(m.get(), &queued);
  for (int i = 0; i < 5; i++) actor->Update(0.1f, false);
  EXPECT_TRUE(actor->motionSystem.IsPlaying());
  EXPECT_EQ(actor->motionSystem.CurrentInstance(), nullptr);
  EXPECT_EQ(actor->motionSystem.QueueCount(), 1);
}

TEST(AnimActor, BlendsByWeightAndMixesLast) {
  auto actor = Chain();
  auto slide = Slide("A", 1.0f, 2.0f);
  PlaybackInfo blend = Info(1.0f, -1);
  MotionInstance *mi = actor->PlayMotion(slide.get(), &blend);
  actor->Update(0.5f, true);  // weight 0.5; the motion puts A at x 1 at 0.5 s; the bind pose at 1
  EXPECT_FLOAT_EQ(mi->weight, 0.5f);
  ExpectNear3(actor->FindNode("A")->world.GetPosition(), 1.0f, 0, 0);
  actor->Update(0.25f, true);  // weight 0.75, A at 1.5 in the motion: 0.25 x 1 + 0.75 x 1.5
  ExpectNear3(actor->FindNode("A")->world.GetPosition(), 1.375f, 0, 0);
  ExpectNear3(actor->FindNode("C")->world.GetPosition(), 3.375f, 0, 0);  // children follow

  // A mix instance played below in priority still goes on top.
  auto hold = Slide("A", 1.0f, 0.0f);
  PlaybackInfo mix = Info(0, -1, true, true);
  mix.priorityLevel = -1;
  actor->PlayMotion(hold.get(), &mix);
  actor->Update(0.1f, true);
  ExpectNear3(actor->FindNode("A")->world.GetPosition(), 0, 0, 0);
}

TEST(AnimActor, SkinsByWeightsWithTheInverseBind) {
  auto actor = Chain();
  AnimMesh mesh;
  mesh.node = 0;
  mesh.orgVertexCount = 3;
  mesh.positions = {AnimVec(1.5f, 0.2f, 0), AnimVec(2.5f, 0.2f, 0), AnimVec(2, 0, 0)};
  mesh.normals.resize(3);
  mesh.orgVertices = {0, 1, 2};
  mesh.skinned = true;
  mesh.influenceStart = {0, 1, 2, 4};
  mesh.influences = {{1, 1.0f}, {2, 1.0f}, {1, 0.5f}, {2, 0.5f}};
  actor->meshes.push_back(mesh);
  actor->nodes[0].mesh = 0;
  std::vector<std::string> messages;
  actor->FinishLoading(messages, "", 0, false);
  EXPECT_EQ(actor->GetSkinnedMesh(actor->FindNode("Root")), &actor->meshes[0]);
  EXPECT_EQ(actor->GetSkinnedMesh(actor->FindNode("A")), nullptr);

  // Turn A by 90 degrees about z: its vertex turns about (1, 0, 0), B's rides along.
  std::unique_ptr<SkeletalMotion> turn(new SkeletalMotion);
  MotionPart p{};
  p.name = "A";
  p.posePosition = AnimVec(1, 0, 0);
  p.poseRotation = AnimQuatFromAxisAngle(AnimVec(0, 0, 1), 1.5707963f);
  p.poseScale = AnimVec(1, 1, 1);
  turn->parts.push_back(p);
  PlaybackInfo now = Info(0, -1);
  actor->PlayMotion(turn.get(), &now);
  actor->Update(0.1f, true);
  const float *d = actor->meshes[0].deformed.data();
  EXPECT_NEAR(d[0], 0.8f, 1e-5f);
  EXPECT_NEAR(d[1], 0.5f, 1e-5f);
  EXPECT_NEAR(d[3], 0.8f, 1e-5f);  // B's vertex: (1.5, 0.2) relative to A, turned
  EXPECT_NEAR(d[4], 1.5f, 1e-5f);
  // Half A, half B: the mean of the two rigid results for the bind position (2, 0).
  EXPECT_NEAR(d[6], 1.0f, 1e-5f);
  EXPECT_NEAR(d[7], 1.0f, 1e-5f);
}

TEST(AnimActor, TransformByMultiplicationOrder) {
  auto actor = Chain();
  actor->rotation = AnimQuatFromAxisAngle(AnimVec(0, 0, 1), 1.5707963f);
  actor->scale = AnimVec(2, 1, 1);
  actor->position = AnimVec(5, 0, 0);
  actor->multiplicationOrder = 0;  // scale, then rotate: x is scaled, then turned onto y
  actor->Update(0, true);
  ExpectNear3(actor->transform.TransformPoint(AnimVec(1, 0, 0)), 5, 2, 0);
  actor->multiplicationOrder = 1;  // rotate, then scale: x turns onto y, which is not scaled
  actor->Update(0, true);
  ExpectNear3(actor->transform.TransformPoint(AnimVec(1, 0, 0)), 5, 1, 0);
  actor->multiplicationOrder = 2;  // the transform stays as it is
  actor->position = AnimVec(-7, 3, 1);
  actor->Update(0, true);
  ExpectNear3(actor->transform.GetPosition(), 5, 0, 0);
}

TEST(AnimActor, RepositioningMovesTheActorByTheNodesTravel) {
  for (bool flag : {false, true}) {
    SCOPED_TRACE(flag ? "repositioning flag on" : "off");
    auto actor = Chain();
    actor->repositionNode = actor->FindNode("A");
    actor->repositionMask = REPOSITION_POSITION;
    auto walk = Slide("A", 1.0f, 2.0f);  // A from x 0 to 2 over a second, forever
    PlaybackInfo info = Info(0, -1);
    info.repositioning = flag;
    actor->PlayMotion(walk.get(), &info);
    for (int i = 0; i < 3; i++) actor->Update(0.25f, true);
    EXPECT_NEAR(actor->position.x, 1.5f, 1e-5f);
    ExpectNear3(actor->FindNode("A")->world.GetPosition(), 0, 0, 0);  // pinned where the motion starts
    actor->Update(0.5f, true);  // wraps into loop 1 at 0.25
    // Off: to the end of the motion and on from its start; on: straight back from 0.75 to 0.25.
    EXPECT_NEAR(actor->position.x, flag ? 0.5f : 2.5f, 1e-5f);
  }
}

TEST(AnimActor, SettingAWorldMatrixCarriesTheNodesBelow) {
  auto actor = Chain();
  actor->Update(0, true);
  AnimMatrix m = actor->FindNode("A")->world;
  m.SetPosition(AnimVec(1, 5, 0));
  actor->SetNodeWorldMatrix(actor->FindNode("A"), m);
  ExpectNear3(actor->FindNode("C")->world.GetPosition(), 3, 5, 0);
  ExpectNear3(actor->FindNode("A")->local.GetPosition(), 1, 5, 0);  // relative to Root at the origin
  ExpectNear3(actor->FindNode("Root")->world.GetPosition(), 0, 0, 0);
}

// Cinematic scripts: events, their timing and camera effects, saved states, and the grid walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/crand.h"
#include "presentation/basecam.h"
#include "presentation/cinematicdirector.h"
#include "presentation/gridwalk.h"
#include "race/aidatabase.h"
#include "race/waypoint.h"
#include "tests/app/presentation/cam_fixture.h"
#include "tests/app/presentation/trace_lines.h"

using namespace camtest;

namespace {

// A script of events, each a list of "key = value" lines.
std::string Script(const char *name, std::initializer_list<std::initializer_list<const char *>> events) {
  // The name stands on its own line, then one brace block holds a CinematicEvent block per event.
  // An event's position in the list, from 0, is the index that eventIndex and the log report.
  std::string s = std::string(name) + "\n{\n";
  for (const auto &e : events) {
    s += "  CinematicEvent\n  {\n";
    for (const char *line : e) s += std::string("    ") + line + "\n";
    s += "  }\n";
  }
  return s + "}\n";
}

// Gathers the director's callbacks in one string, so a single comparison checks their order as
// well as their content. The text grows until a test clears it.
class Log : public CinematicObserver {
public:
  std::string text;
  void EventDone(int index, int type) override { text += "done " + std::to_string(index) + " " + CinematicTypeName(type) + "; "; }
  void Action(const char *what, const char *name, int value) override {
    text += std::string(what) + (name ? std::string(" ") + name : "") + (name ? "" : " " + std::to_string(value)) + "; ";
  }
};

class CinematicTest : public CamSessionTest {
protected:
  CinematicDirector *director = nullptr;
  Log log;

  // A fatal assertion in a called function returns from that function alone, so SetUp has to ask
  // after each call whether to go on. Stopping early leaves director null, which TearDown can
  // still delete.
  void SetUp() override {
    CamSessionTest::SetUp();
    if (HasFatalFailure()) return;
    StartSession();
    if (HasFatalFailure()) return;
    // A fixed seed makes the random draws the same on each run.
    CSrand(1);
    director = new CinematicDirector;
    director->observer = &log;
  }
  void TearDown() override {
    delete director;
    // aiDatabase outlives the test, so its array is freed and pointer and count are cleared
    // together. Tests that expect no grid rely on finding it empty.
    delete[] aiDatabase.gridSpots;
    aiDatabase.gridSpots = nullptr;
    aiDatabase.gridSpotCount = 0;
    CamSessionTest::TearDown();
  }
  // Reset, the file, the script and Begin.
  void Play(const std::string &text, const char *name = "S") {
    // The order matters: SelectScript fails on a director that was never reset, and it needs the
    // file loaded. A failed ASSERT here leaves Play but not the calling test.
    WriteFile("s.grd", text);
    director->Reset();
    ASSERT_TRUE(director->LoadFile("s.grd"));
    ASSERT_TRUE(director->SelectScript(name));
    ASSERT_TRUE(director->Begin());
  }
  // Frames until the state leaves 4 (at most n); the frames run.
  int RunFrames(int n) {
    // Counts the updates that returned RUNNING. The update that ends the run has been made but is
    // not in the count, so a run over in its sixth frame gives 5. At the limit n the loop stops
    // before making another update.
    int k = 0;
    while (k < n && director->Update() == CINE_STATE_RUNNING) ++k;
    return k;
  }
  // Sixteen spots in two staggered columns, 8 apart along z: spot 0 at (-2, 0, 0), spot 1 at (2,
  // 0, -8), spot 2 at (-2, 0, -16). The old array is freed first, so a repeated call does not
  // leak.
  static void Grid() {
    delete[] aiDatabase.gridSpots;
    aiDatabase.gridSpots = new PathSpot[16];
    aiDatabase.gridSpotCount = 16;
    for (int i = 0; i < 16; ++i)
      aiDatabase.gridSpots[i] = PathSpot{Vector3{(i & 1) ? 2.0f : -2.0f, 0.0f, -8.0f * float(i)}, Vector3{0, 0, 0}, nullptr};
  }
  // Slots 0 to 2 are already filled by the session, so Cars(4) adds slot 3 alone.
  static void Cars(int n) {
    for (int i = 3; i < n; ++i) Car(i, 0, -20.0f * float(i), i + 1);
  }
};

// One update completes at most three events here, even when all are due. The first frame does
// events 0 to 2 and leaves event 3 armed; the second does the rest. Running out of events without
// a SCRIPT_END ends in FAILED, not FINISHED.
TEST_F(CinematicTest, FiveEventsAtTimeZeroTakeTwoFrames) {
  for (bool end : {false, true}) {
    std::string text = end ? Script("S", {{"Type = WAIT"}, {"Type = WAIT"}, {"Type = WAIT"}, {"Type = WAIT"},
                                          {"Type = WAIT"}, {"Type = SCRIPT_END"}})
                           : Script("S", {{"Type = WAIT"}, {"Type = WAIT"}, {"Type = WAIT"}, {"Type = WAIT"}, {"Type = WAIT"}});
    Play(text);
    // The log carries over from the previous pass of the loop, so it is emptied before the frames
    // that are compared.
    log.text.clear();
    EXPECT_EQ(director->Update(), CINE_STATE_RUNNING);
    EXPECT_EQ(log.text, "done 0 WAIT; done 1 WAIT; done 2 WAIT; ");
    EXPECT_EQ(director->eventIndex, 3);
    EXPECT_EQ(director->event->phase, CINE_PHASE_ARMED);
    EXPECT_EQ(director->Update(), end ? CINE_STATE_FINISHED : CINE_STATE_FAILED);
    EXPECT_FALSE(director->IsActive());
  }
}

TEST_F(CinematicTest, ProbabilityIterationsAndWait) {
  struct Case {
    const char *probability, *iterations;
    int fired;
  };
  // Probability 0 passes the event over whatever its iterations; at 1.0 it fires as often as
  // Iterations says, and 0 or a negative count still fires once.
  for (Case c : {Case{"0", "3", 0}, Case{"1.0", "3", 3}, Case{"1.0", "0", 1}, Case{"1.0", "-4", 1}}) {
    // The joined strings are temporaries that live until the end of this full expression, by which
    // time Script has copied them. Keeping the list of c_str pointers in a variable first would
    // leave them dangling.
    Play(Script("S", {{"Type = FLY_OVER", (std::string("Probability = ") + c.probability).c_str(),
                       (std::string("Iterations = ") + c.iterations).c_str()},
                      {"Type = SCRIPT_END"}}));
    log.text.clear();
    RunFrames(10);
    size_t fired = 0;
    for (size_t at = 0; (at = log.text.find("FLY_OVER", at)) != std::string::npos; ++at) ++fired;
    EXPECT_EQ(int(fired), c.fired) << c.probability << " " << c.iterations;
    EXPECT_EQ(director->state, CINE_STATE_FINISHED);
  }
  // "Wait" "no" keeps the clock: the second event fires 0.5 s after the first, not 1.5 s.
  struct Timing {
    const char *wait;
    int frames;
  };
  // At 0.25 s a frame, "no" ends at 1.5 s on the running clock, which is 6 frames. With "yes" the
  // clock starts again after the first event, so the end comes at 1 + 1.5 = 2.5 s, or 10 frames.
  for (Timing t : {Timing{"no", 6}, Timing{"yes", 10}}) {
    frameClocks.gameFrameTime = 0.25;
    Play(Script("S", {{"Type = WAIT", "Time = +1", (std::string("Wait = ") + t.wait).c_str()},
                      {"Type = WAIT", "Time = 1.5"},
                      {"Type = SCRIPT_END"}}));
    EXPECT_EQ(RunFrames(100) + 1, t.frames) << t.wait;
  }
}

TEST_F(CinematicTest, CamerasTargetsAndControl) {
  BaseCam *start = camMan.GetActiveCamera();
  ASSERT_NE(start, nullptr);
  ASSERT_NE(start, camMan.carSet->nose);
  // Events 1, 2 and 5 name no camera, an unknown camera and a place no car holds. They are skipped
  // without a "done" entry and do not stop the script. Camera names match whatever their case.
  Play(Script("S", {{"Type = CAMERA_ACQUIRE_CONTROL"},
                    {"Type = CAMERA_SELECT", "Camera = <none>"},
                    {"Type = CAMERA_SELECT", "Camera = NOSUCHCAM"},
                    {"Type = CAMERA_SELECT", "Camera = nosecam"},
                    {"Type = CAMERA_TARGET_SELECT", "Position = 3"},
                    {"Type = CAMERA_TARGET_SELECT", "Position = 9"},
                    {"Type = CAMERA_SET_LAST", "Camera = <original>"},
                    {"Type = CAMERA_RELEASE_CONTROL"}}));
  // A single update first, so that the hold on the camera can be seen before the release event
  // drops it again.
  director->Update();
  EXPECT_TRUE(camMan.temporaryView);
  RunFrames(10);
  EXPECT_EQ(log.text, "acquire 0; done 0 CAMERA_ACQUIRE_CONTROL; select NOSECAM; done 3 CAMERA_SELECT; target 2; "
                      "done 4 CAMERA_TARGET_SELECT; last " + std::string(start->Name()) +
                      "; done 6 CAMERA_SET_LAST; release 0; done 7 CAMERA_RELEASE_CONTROL; ");
  EXPECT_EQ(director->state, CINE_STATE_FAILED);  // no SCRIPT_END
  // Releasing control ends the temporary view but leaves the camera and the viewed car where the
  // script put them; it is the Reset below that undoes those.
  EXPECT_FALSE(camMan.temporaryView);
  EXPECT_EQ(camMan.GetActiveCamera(), camMan.carSet->nose);
  EXPECT_EQ(dynMan.viewSlot, &slots[2]);  // the car in third place
  // Reset after the end gives the camera and the viewed car back.
  director->Reset();
  EXPECT_EQ(camMan.GetActiveCamera(), start);
  EXPECT_EQ(dynMan.viewSlot, &slots[0]);
  EXPECT_EQ(director->state, CINE_STATE_RESET);
}

TEST_F(CinematicTest, CommentaryHoldsUntilStop) {
  Play(Script("S", {{"Type = COMMENTARY_START", "Commentary = WEATHER"}, {"Type = SCRIPT_END"}}));
  // The commentary's name has already been turned into a number when the event is read, before any
  // update.
  EXPECT_EQ(director->event->target, 3);
  EXPECT_EQ(RunFrames(50), 50);
  EXPECT_EQ(director->eventIndex, 0);
  // Stop goes to RESET, not FINISHED. Updates then change nothing and Begin refuses, so playing
  // again takes the whole sequence in Play.
  director->Stop();
  EXPECT_EQ(director->state, CINE_STATE_RESET);
  EXPECT_EQ(director->Update(), CINE_STATE_RESET);
  EXPECT_FALSE(director->Begin());
  // An unknown commentary is skipped.
  Play(Script("S", {{"Type = COMMENTARY_START", "Commentary = JOKE"}, {"Type = SCRIPT_END"}}));
  EXPECT_EQ(director->Update(), CINE_STATE_FINISHED);
}

TEST_F(CinematicTest, TriggerTimesAndTheTriggerFlag) {
  const float times[2] = {4.0f, 7.5f};
  struct Case {
    int count;
    float time;
  };
  // TimeTrigger counts from 1: with two times given, trigger 2 is times[1], so 7.5 replaces the
  // event's own Time. With fewer than two given, Time = 1.25 stands.
  for (Case c : {Case{2, 7.5f}, Case{0, 1.25f}, Case{1, 1.25f}}) {
    WriteFile("t.grd", Script("S", {{"Type = WAIT", "Time = 1.25", "TimeTrigger = 2"}}));
    director->Reset();
    // The triggers go in before SelectScript because the first event's time is already settled
    // when that call returns.
    director->SetTimeTriggers(c.count, times);
    ASSERT_TRUE(director->LoadFile("t.grd"));
    ASSERT_TRUE(director->SelectScript("S"));
    EXPECT_FLOAT_EQ(director->event->time, c.time) << c.count;
  }
  TraceLines lines;
  // Counts are limited to 0 to 16, and each of the two bad counts leaves one trace line. The array
  // really holds 40 floats, so the oversized count does not point past its end.
  float many[40] = {};
  director->SetTimeTriggers(40, many);
  EXPECT_EQ(director->triggerCount, 16);
  director->SetTimeTriggers(-3, many);
  EXPECT_EQ(director->triggerCount, 0);
  EXPECT_EQ(lines.Take().size(), 2u);

  Play(Script("S", {{"Type = WAIT_TRIGGER"}, {"Type = SCRIPT_END"}}));
  EXPECT_EQ(RunFrames(5), 5);
  director->triggerFlag = true;
  EXPECT_EQ(director->Update(), CINE_STATE_FINISHED);
}

TEST_F(CinematicTest, SavedStateRestoresEventsAndCameraEffects) {
  const std::string text = Script("S", {{"Type = CAMERA_ACQUIRE_CONTROL"},
                                        {"Type = CAMERA_SELECT", "Camera = NOSECAM"},
                                        {"Type = WAIT", "Time = 5"},
                                        {"Type = SCRIPT_END"}});
  Play(text);
  const float triggers[3] = {1, 2, 3};
  director->SetTimeTriggers(3, triggers);
  director->triggerFlag = true;
  director->Update();
  // By now the two camera events are done and the third waits for 5 s, hence index 2 in the saved
  // state.
  director->Update();
  CinematicState saved;
  director->SaveState(saved);
  EXPECT_EQ(saved.eventIndex, 2);
  EXPECT_EQ(saved.controlTaken, 1);

  // A fresh session: the camera back with the player, the script read again.
  director->Reset();
  // Moves the view off the nose camera, so that finding it active later shows LoadState brought it
  // back.
  camMan.SelectStartView();
  ASSERT_NE(camMan.GetActiveCamera(), camMan.carSet->nose);
  ASSERT_TRUE(director->LoadFile("s.grd"));
  ASSERT_TRUE(director->SelectScript("S"));
  // The state holds an index, not the events themselves, so the file and script must be in place
  // first. Loading also takes camera control again and selects the script's camera.
  director->LoadState(saved);
  CinematicState again;
  director->SaveState(again);
  // A byte comparison takes in any padding too, so a new field in CinematicState must be filled
  // the same way on each save.
  EXPECT_EQ(0, memcmp(&saved, &again, sizeof saved));
  EXPECT_TRUE(camMan.temporaryView);
  EXPECT_EQ(camMan.GetActiveCamera(), camMan.carSet->nose);
  EXPECT_EQ(director->event->type, CINE_WAIT);
  EXPECT_FLOAT_EQ(director->triggerTimes[2], 3.0f);
  // A saved count above the room is clamped.
  saved.triggerCount = 40;
  director->LoadState(saved);
  EXPECT_EQ(director->triggerCount, 16);
}

// A run that failed on an event that does not parse is saved at that event and read back there.
TEST_F(CinematicTest, SavedStateOfARunFailedOnABrokenEvent) {
  // The third event has no Type, which is what makes it unreadable.
  Play(Script("S", {{"Type = CAMERA_ACQUIRE_CONTROL"}, {"Type = WAIT", "Time = 0"}, {"Time = 1"}, {"Type = SCRIPT_END"}}));
  RunFrames(8);
  CinematicState saved, again;
  director->SaveState(saved);
  ASSERT_EQ(saved.state, CINE_STATE_FAILED);
  ASSERT_EQ(saved.eventIndex, 2);
  director->LoadState(saved);
  director->SaveState(again);
  EXPECT_EQ(again.eventIndex, 2);
  EXPECT_EQ(0, memcmp(&saved, &again, sizeof saved));
}

// The failures end in different states: selecting before a Reset leaves CONSTRUCTED, a script that
// is not found leaves RESET, and a script found without events gives FAILED.
TEST_F(CinematicTest, FailuresLeaveNothingToPlay) {
  CinematicDirector fresh;
  EXPECT_FALSE(fresh.SelectScript("S"));  // no Reset yet
  EXPECT_EQ(fresh.state, CINE_STATE_CONSTRUCTED);
  EXPECT_FALSE(fresh.Begin());
  director->Reset();
  EXPECT_FALSE(director->LoadFile("missing.grd"));
  EXPECT_FALSE(director->SelectScript("PreRacePresentation"));
  EXPECT_EQ(director->state, CINE_STATE_RESET);
  WriteFile("n.grd", "S\n{\n  Wait = no\n}\n");
  ASSERT_TRUE(director->LoadFile("n.grd"));
  EXPECT_FALSE(director->SelectScript("S"));  // no event
  EXPECT_EQ(director->state, CINE_STATE_FAILED);
  director->state = 9;
  EXPECT_FALSE(director->Begin());
  EXPECT_EQ(director->state, CINE_STATE_FAILED);
}

TEST_F(CinematicTest, GridPathPointsFollowTheCars) {
  Grid();
  struct Case {
    int cars, points;
  };
  // The path has five points more than there are cars: 16 give 21, 4 give 9, 1 gives 6.
  for (Case c : {Case{16, 21}, Case{4, 9}, Case{1, 6}}) {
    Vector3 p[GRIDWALK_POINTS];
    EXPECT_EQ(GridWalk::BuildPath(p, c.cars), c.points) << c.cars;
  }
  Vector3 p[GRIDWALK_POINTS];
  GridWalk::BuildPath(p, 16);
  // Point 3 lies between the pole and the second spot, negated and lowered.
  EXPECT_FLOAT_EQ(p[3].x, 0.0f);
  EXPECT_FLOAT_EQ(p[3].y, -0.65f);
  // The first two spots lie at z 0 and -8; their middle is -4, negated 4. Neighbouring points are
  // 8 apart, so point 2 is at 4 - 8 = -4 and point 20 at 4 + 8 * 17 = 140.
  EXPECT_FLOAT_EQ(p[3].z, 4.0f);
  EXPECT_FLOAT_EQ(p[2].z, -4.0f);
  EXPECT_FLOAT_EQ(p[0].y, -0.65f - 2.25f);
  EXPECT_FLOAT_EQ(p[20].z, 4.0f + 8.0f * 17);
  // Without a grid there is no path.
  delete[] aiDatabase.gridSpots;
  aiDatabase.gridSpots = nullptr;
  aiDatabase.gridSpotCount = 0;
  EXPECT_EQ(GridWalk::BuildPath(p, 16), 0);
}

TEST_F(CinematicTest, GridWalkShowsARowEveryTwoSecondsAndHolds) {
  Grid();
  Cars(4);
  ASSERT_EQ(dynMan.usedCount, 4);
  frameClocks.gameFrameTime = 0.05;
  GridWalk walk;
  walk.Reset();
  std::vector<int> rows;
  int frame = 0, result = 0;
  float travelled = 0.0f;
  // The limit of 1000 frames, 50 s of game time, keeps a walk that never ends from hanging the
  // test.
  while (frame < 1000 && !(result = walk.Update())) {
    ++frame;
    ASSERT_NE(walk.camera, nullptr);
    // The camera manager drops the override after one frame, so the walk has to set it again in
    // each update.
    EXPECT_EQ(camMan.overrideCamera, walk.camera);
    EXPECT_TRUE(camMan.skipUpdate);
    const MovementPath &path = walk.camera->path;
    // Never past the point it travels to.
    if (walk.pathIndex > 0 && walk.pathIndex < path.count) {
      EXPECT_LE(path.parameter, path.points[walk.pathIndex].length + 1e-3f) << frame;
    }
    EXPECT_GE(path.parameter, travelled);
    travelled = path.parameter;
    // The exact comparison catches the one frame in which a row's timer has just been set and not
    // yet run down.
    if (walk.rowTimer == 2.0f && walk.state == 4) rows.push_back(frame);
  }
  EXPECT_EQ(result, 1);
  // The title 1 s (20 frames of 0.05 s and the steps around it), then a row every 2 s, then the
  // 3 s hold.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_GE(rows[0], 22);
  EXPECT_LE(rows[0], 26);
  for (size_t k = 1; k < rows.size(); ++k) {
    // 2 s at 0.05 s a frame is 40 frames; up to two more are allowed for the steps between rows.
    EXPECT_GE(rows[k] - rows[k - 1], 40) << k;
    EXPECT_LE(rows[k] - rows[k - 1], 42) << k;
  }
  EXPECT_GE(frame - rows[3], 40 + 60);  // the last row's 2 s, then the 3 s hold
  EXPECT_LE(frame - rows[3], 42 + 63);
  // One advance per row, and one row per car: four here, three in the scripted walk below.
  EXPECT_EQ(walk.overlayAdvances, 4);
  EXPECT_EQ(walk.camera->lodMultiplier, 1.25f);
}

// On its way to a point the camera slows to rest on it and never passes it.
TEST_F(CinematicTest, GridWalkCameraComesToRestOnItsPoint) {
  Grid();
  frameClocks.gameFrameTime = 0.05;
  GridWalk walk;
  ASSERT_EQ(walk.Start(), 0);
  const MovementPath &path = walk.camera->path;
  // Puts the camera on point 2 with point 3 as its goal. A whole segment away the wanted rate is
  // the full one; it falls towards 0 as the goal nears.
  walk.pathIndex = 3;
  walk.camera->path.parameter = path.points[2].length;
  EXPECT_NEAR(walk.DesiredRate(), walk.maxRate, 1e-4);
  const float target = path.points[3].length;
  float before = path.parameter;
  for (int frame = 0; frame < 2000; ++frame) {
    // Moves the camera without Update, so the walk's states cannot pick a new goal in the
    // meantime.
    walk.MoveCamera(true);
    ASSERT_LE(path.parameter, target + 1e-3f) << frame;
    ASSERT_GE(path.parameter, before) << frame;
    before = path.parameter;
  }
  EXPECT_NEAR(path.parameter, target, 0.02f);
  EXPECT_LT(walk.camera->movementRate, 0.02f);
  EXPECT_NEAR(walk.DesiredRate(), 0.0f, 0.02f);
}

TEST_F(CinematicTest, GridWalkFinishAndMusic) {
  struct Case {
    int arcade, arcadeMusic, simMusic;
    bool faded;
  };
  // The music fades when the setting for the mode being played is off. The other mode's setting
  // has the opposite value in each case, so reading the wrong one fails the test.
  for (Case c : {Case{0, 1, 0, true}, Case{0, 0, 1, false}, Case{1, 1, 0, false}, Case{1, 0, 1, true}}) {
    playerFile.arcadeMode.value = c.arcade;
    playerFile.musicOnTrackArcade.value = c.arcadeMusic;
    playerFile.musicOnTrackSim.value = c.simMusic;
    GridWalk walk;
    walk.Finish();
    EXPECT_EQ(walk.musicFadedOut, c.faded) << c.arcade << c.arcadeMusic << c.simMusic;
    walk.musicFadedOut = false;
    walk.Finish();  // a second time changes nothing
    EXPECT_FALSE(walk.musicFadedOut);
  }
  playerFile.musicOnTrackArcade.value = playerFile.musicOnTrackArcade.def;
  playerFile.musicOnTrackSim.value = playerFile.musicOnTrackSim.def;
}

// No grid is built here, so there is no path to walk: the first update reports the end and the
// view stays as it was.
TEST_F(CinematicTest, GridWalkWithoutACameraEndsAtOnce) {
  const int mode = camMan.GetCameraMode();
  GridWalk walk;
  EXPECT_EQ(walk.Update(), 1);
  EXPECT_EQ(walk.camera, nullptr);
  EXPECT_EQ(camMan.GetCameraMode(), mode);
  // In a script the event completes at once.
  Play(Script("S", {{"Type = GRIDWALK"}, {"Type = SCRIPT_END"}}));
  EXPECT_EQ(director->Update(), CINE_STATE_FINISHED);
}

TEST_F(CinematicTest, GridWalkInAScriptReportsRows) {
  Grid();
  frameClocks.gameFrameTime = 0.1;
  Play(Script("S", {{"Type = GRIDWALK"}, {"Type = SCRIPT_END"}}));
  // The named times make 10 + 60 + 30 = 100 frames; the remaining ten or so go on the steps
  // between them.
  EXPECT_NEAR(RunFrames(200), 110, 2);  // title 1 s, three rows of 2 s, the hold 3 s, at 0.1 s
  EXPECT_EQ(log.text, "gridwalk row 0; gridwalk row 1; gridwalk row 2; done 0 GRIDWALK; done 1 SCRIPT_END; ");
  EXPECT_TRUE(director->gridWalk.finished);
  // The walk went to the trackside cameras; its end brings back the start view (cockpit).
  EXPECT_EQ(camMan.GetCameraMode(), CAMMODE_COCKPIT);
}

}  // namespace

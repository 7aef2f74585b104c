// Runs "zektool hdv build" on the high-detail fixture car, with its tire brand in the working
// folder's vehicles folder.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace {

class HdvTool : public ToolRunTest {
protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    std::filesystem::create_directories(P("GameData/Teams/Test"));
    for (const auto &e : std::filesystem::directory_iterator(std::string(ZEK_FIXTURES) + "/hdvehicle"))
      std::filesystem::copy_file(e.path(), P("GameData/Teams/Test/" + e.path().filename().string()));
  }
  bool HasLine(const std::string &line) const { return ("\n" + out).find("\n" + line + "\n") != std::string::npos; }
  int Lines(const std::string &start) const {
    const std::string text = "\n" + out;
    int n = 0;
    for (size_t at = text.find("\n" + start); at != std::string::npos; at = text.find("\n" + start, at + 1)) ++n;
    return n;
  }
};

const std::string kHdvCar = "--hdc GameData/Teams/Test/HDCAR.HDC";

}  // namespace

TEST_F(HdvTool, BuildsTheCarAndPrintsItsValues) {
  ASSERT_EQ(Tool("hdv build " + kHdvCar + " --head GameData/Teams/Test/HDCAR.HED --eye 0,0.6,-0.2"), 0) << err;
  const char *lines[] = {
      "chassis mass 539",
      "given inertia 820 900 260",
      "scales rate 1 damper 1 axle 0 0",
      "tire FL radius 0.32000000000000001 spring 290000 damper 450 pressure 150 lowspeed 14",
      "tire RR radius 0.34000000000000002 spring 287600 damper 450 pressure 148 lowspeed 14",
      "gear 0 -13.090909090909092",
      "gear 1 11",
      "gear 6 4.5454545454545459",
      "downshift 1 418.87902047863906",
      "revlimit 1099.5574287564275 lower 1086.4674593664699 upper 1112.6473981463851 upshift 1055.5751316061703",
      "torque 0 0 -20 110",
      "final drive 4 0.25",
      "head springs 6 capacity 6 minori -0.087266462599716474 -0.087266462599716474 -0.087266462599716474",
      "thirdsprings 1 23611.111111111106 0",
  };
  for (const char *l : lines) EXPECT_TRUE(HasLine(l)) << l << "\n" << out;
  // Without graphics the wheels stand where the physical model file has them (x +-0.8).
  EXPECT_EQ(out.find("wheel FL position 0.80000001192092896 "), out.find("wheel FL position")) << out;
  EXPECT_NE(out.find("\nwheel RR position -0.80000001192092896 "), std::string::npos);
  EXPECT_EQ(Lines("torque "), 70);
  EXPECT_EQ(Lines("brake "), 4);
  EXPECT_EQ(Lines("static "), 4);
  EXPECT_EQ(Lines("message "), 0) << out;
}

TEST_F(HdvTool, HalfRateGameTypeAndSetup) {
  Write("short.svm", "[GENERAL]\nFuelSetting=9\n\n");
  ASSERT_EQ(Tool("hdv build " + kHdvCar + " --half-rate --game-type 8 --setup short.svm"), 0) << err;
  EXPECT_NE(out.find("\nscales rate 0.60499999999999998 damper 0.72999999999999998 axle 0.2"), std::string::npos)
      << out;
  EXPECT_FALSE(HasLine("scales rate 0.60499999999999998 damper 0.72999999999999998 axle 0 0"));
  EXPECT_NE(out.find("\ntire RL radius 0.34000000000000002 spring 322000.00584125519 damper 414.00000751018524 "
                     "pressure 200 lowspeed 17.5\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nbrake RL torque 2600 fadeinverse 0.010471975511965976 temperature 423.16000000000003 "),
            std::string::npos);
  EXPECT_NE(out.find("\nbrake FR torque 3200 fadeinverse 0.010471975511965976 temperature 473.16000000000003 "),
            std::string::npos);
  EXPECT_NE(out.find("\nfuel 10 120 "), std::string::npos);
  EXPECT_TRUE(HasLine("head springs 0 capacity 0 minori 0 0 0"));  // no head file given
}

TEST_F(HdvTool, RefusedCarsAndBadArgumentsExitWithAMessage) {
  std::string text = Read("GameData/Teams/Test/HDCAR.HDC");
  text.replace(text.find("Mass=620.0"), 10, "Mass=60.0");
  Write("GameData/Teams/Test/LIGHT.HDC", text);
  EXPECT_EQ(Tool("hdv build --hdc GameData/Teams/Test/LIGHT.HDC"), 1);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("Vehicle \"GameData/Teams/Test/LIGHT.HDC\" leaves its chassis a mass of -21 kg\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("zektool: the car was refused\n"), std::string::npos);

  EXPECT_EQ(Tool("hdv build --hdc Missing.HDC"), 1);
  EXPECT_NE(err.find("Vehicle description \"Missing.HDC\" could not be read\n"), std::string::npos) << err;
  struct Case {
    const char *words, *message;
  } cases[] = {
      {"hdv build", "usage: zektool hdv build --hdc FILE"},
      {"hdv", "usage: zektool hdv build --hdc FILE"},
      {"hdv build --hdc A.HDC --eye 1,2", "--eye needs three numbers X,Y,Z"},
      {"hdv build --hdc A.HDC --game-type 9", "--game-type needs 0 to 8"},
      {"hdv build --hdc A.HDC --frobnicate", "usage: zektool hdv build --hdc FILE"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Tool(c.words), 1) << c.words;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.words << ": " << err;
  }
}

// The run verb: the car on the flat ground fixture, one line every N steps and after the last,
// each with every field; a script's gear is asked for directly; bad grounds and scripts are
// refused.
TEST_F(HdvTool, RunsTheCarOnAGroundAndPrintsItsState) {
  const std::string ground = " --ground " + std::string(ZEK_FIXTURES) + "/ground/flat";
  Write("drive.txt", "# time steer throttle brake handbrake clutch gear\n0 0 0.3 0 0 0 2\n");
  ASSERT_EQ(Tool("hdv run " + kHdvCar + ground + " --speed 10 --seconds 1.01 --every 100 --script drive.txt"), 0) << err;
  EXPECT_EQ(Lines("t="), 5) << out;  // after steps 100 to 400 and the last, 404
  const std::string last = out.substr(out.rfind("\nt=") + 1);
  for (const char *field : {"t=1.00999999 ", " pos=", " vel=", " euler=", " load=", " grip=", " spin=", " depth=", " slide=",
                            " engine=", " clutchside=", " gear=2 ", " flat=", " substeps=", " rawthrottle=0.3 ",
                            " rawbrake=0 ", " rawsteer=0 ", " throttle=", " brake=", " steer=", " clutch=",
                            " shiftclutch=", " target=2 ", " shiftcode=", " ignition=1 ", " starter=", " oil=",
                            " water=", " fuel=", " reason=0 ", " aids=", " braketorque=", " tread=", " pressure=",
                            " wear=", " braketemp="})
    EXPECT_NE(last.find(field), std::string::npos) << field << "\n" << last;
  double x, y, z;
  ASSERT_EQ(sscanf(last.c_str() + last.find(" pos=") + 5, "%lf,%lf,%lf", &x, &y, &z), 3);
  EXPECT_LT(z, -8.0) << "rolled forwards from the origin";
  double loads[4];
  ASSERT_EQ(sscanf(last.c_str() + last.find(" load=") + 6, "%lf,%lf,%lf,%lf", &loads[0], &loads[1], &loads[2],
                   &loads[3]),
            4);
  for (double l : loads) EXPECT_GT(l, 0.0) << "on the ground";

  EXPECT_NE(Tool("hdv run " + kHdvCar + " --ground nowhere --seconds 1"), 0);
  EXPECT_NE(err.find("scene"), std::string::npos) << err;
  Write("bad.txt", "0 0 2 0 0 0 1\n");
  EXPECT_NE(Tool("hdv run " + kHdvCar + ground + " --seconds 1 --script bad.txt"), 0);
  EXPECT_NE(err.find("script line 1"), std::string::npos) << err;
  EXPECT_NE(Tool("hdv run " + kHdvCar + ground), 0) << "the run needs its length";

  double tread[12];
  const char *t = last.c_str() + last.find(" tread=") + 7;
  int read = 0;
  for (; read < 12; ++read) {
    char *end;
    tread[read] = strtod(t, &end);
    if (end == t) break;
    t = *end == ',' ? end + 1 : end;
  }
  EXPECT_EQ(read, 12) << "three zones of four tires";
  for (int i = 0; i < read; ++i) EXPECT_TRUE(std::isfinite(tread[i])) << "tread temperature " << i;
}

// A profile's automatic gearbox, and the driver's inputs from the keyboard through the input
// manager: the Accelerate key held, the car pulls away through the gears.
TEST_F(HdvTool, RunsWithAProfileAndKeyboardInput) {
  const std::string ground = " --ground " + std::string(ZEK_FIXTURES) + "/ground/flat";
  Write("auto.PLR", "[ Game Options ]\nShift Mode=\"3\"\n");
  Write("keys.txt", "0 key down 0x1E\n");
  ASSERT_EQ(Tool("hdv run " + kHdvCar + ground + " --place 0,0,190,0 --seconds 6 --every 400 --profile auto.PLR --input keys.txt"),
            0)
      << err;
  const std::string last = out.substr(out.rfind("\nt=") + 1);
  EXPECT_NE(last.find(" rawthrottle=1 "), std::string::npos) << last;
  int gear = -9;
  ASSERT_EQ(sscanf(last.c_str() + last.find(" gear=") + 6, "%d", &gear), 1);
  EXPECT_GE(gear, 2) << last;
  EXPECT_NE(last.find(" shiftcode=6 "), std::string::npos) << "changed up by the automatic gearbox: " << last;

  EXPECT_NE(Tool("hdv run " + kHdvCar + ground + " --seconds 1 --profile missing.PLR"), 0);
  EXPECT_NE(err.find("cannot read the profile missing.PLR"), std::string::npos) << err;
  Write("bad.txt", "0 key sideways 5\n");
  EXPECT_NE(Tool("hdv run " + kHdvCar + ground + " --seconds 1 --input bad.txt"), 0);
  EXPECT_NE(err.find("bad.txt"), std::string::npos) << err;
}

// The sample car is built as a session builds the player's car (its graphics, its head) and
// rests on its tyres with its centre of gravity where its description puts it: CGHeight over
// the floor, the floor at the ride height over the road.
TEST_F(HdvTool, TheSampleCarIsBuiltAsASessionBuildsItAndRestsAtItsDesignHeight) {
  std::filesystem::copy(ZEK_DATA_DIR, P("data"), std::filesystem::copy_options::recursive);
  const std::string car = " --hdc GameData/shared/ZEK_Q9.HDC";
  auto inData = [&](const std::string &words) {
    return RunShell("cd '" + P("data") + "' && '" + ZEKTOOL_PATH + "' " + words + " >'" + P("out.txt") + "' 2>'" +
                    P("err.txt") + "'");
  };
  ASSERT_EQ(inData("hdc dump GameData/shared/ZEK_Q9.HDC"), 0) << Read("err.txt");
  const std::string dump = "\n" + Read("out.txt");
  double cgHeight = 0.0, ride = 0.0, offset[3] = {0.0, 0.0, 0.0};
  ASSERT_EQ(sscanf(dump.c_str() + dump.find("\nCGHeight ") + 10, "%lf", &cgHeight), 1);
  const size_t rideAt = dump.find("\nrange FRONTLEFT 2 ");
  ASSERT_NE(rideAt, std::string::npos);
  ASSERT_EQ(sscanf(dump.c_str() + dump.find(" value ", rideAt) + 7, "%lf", &ride), 1);

  ASSERT_EQ(inData("hdv build" + car), 0) << Read("err.txt");
  const std::string build = "\n" + Read("out.txt");
  int springs = 0;
  ASSERT_EQ(sscanf(build.c_str() + build.find("\nhead springs ") + 14, "%d", &springs), 1);
  EXPECT_GT(springs, 0) << "the car's own head physics";
  ASSERT_EQ(sscanf(build.c_str() + build.find("\ncentreofmass offset ") + 21, "%lf %lf %lf", &offset[0], &offset[1],
                   &offset[2]),
            3);
  double graphics[3];
  ASSERT_EQ(sscanf(build.c_str() + build.find("\ngraphics offset ") + 17, "%lf %lf %lf", &graphics[0], &graphics[1],
                   &graphics[2]),
            3);
  EXPECT_LT(graphics[1], -cgHeight - 0.01) << "the floor is the graphics' lowest point, above the origin";

  Write("data/hold.txt", "0 0 0 1 0 0 -2\n");
  ASSERT_EQ(inData("hdv run" + car + " --ground '" + std::string(ZEK_FIXTURES) +
                   "/ground/flat' --seconds 2 --every 800 --script hold.txt"),
            0)
      << Read("err.txt");
  const std::string run = "\n" + Read("out.txt");
  const std::string last = run.substr(run.rfind("\nt=") + 1);
  double x, y, z;
  ASSERT_EQ(sscanf(last.c_str() + last.find(" pos=") + 5, "%lf,%lf,%lf", &x, &y, &z), 3);
  EXPECT_NEAR(y + offset[1], cgHeight + ride, 0.02) << last;
  double loads[4];
  ASSERT_EQ(sscanf(last.c_str() + last.find(" load=") + 6, "%lf,%lf,%lf,%lf", &loads[0], &loads[1], &loads[2],
                   &loads[3]),
            4);
  for (double l : loads) EXPECT_GT(l, 1000.0) << "on its tyres: " << last;
}

namespace {

// One state line of "hdv run": the fields the sample car's checks read.
struct RunState {
  double t = 0.0, vel[3] = {0.0, 0.0, 0.0}, euler[3] = {0.0, 0.0, 0.0}, load[4] = {0.0, 0.0, 0.0, 0.0};
  double pos[3] = {0.0, 0.0, 0.0}, spin[4] = {0.0, 0.0, 0.0, 0.0};
};

bool Field(const std::string &line, const char *key, double *values, int count) {
  const size_t at = line.find(std::string(" ") + key + "=");
  if (at == std::string::npos) return false;
  const char *p = line.c_str() + at + strlen(key) + 2;
  for (int k = 0; k < count; ++k) {
    char *end;
    values[k] = strtod(p, &end);
    if (end == p) return false;
    p = *end == ',' ? end + 1 : end;
  }
  return true;
}

std::vector<RunState> States(const std::string &text) {
  std::vector<RunState> states;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = " " + text.substr(at, end - at);
    at = end + 1;
    RunState s;
    if (Field(line, "t", &s.t, 1) && Field(line, "pos", s.pos, 3) && Field(line, "vel", s.vel, 3) &&
        Field(line, "euler", s.euler, 3) && Field(line, "load", s.load, 4) && Field(line, "spin", s.spin, 4))
      states.push_back(s);
  }
  return states;
}

}  // namespace

// The sample car on the tool, as a session drives it: a straight stop from 100 km/h with the
// anti-lock brakes allowed at level 2 keeps its heading, stops no more than a tenth longer than
// without them, and stands with every wheel exactly still; in a slow steering ramp at about
// 100 km/h in third it reaches the tyres' limit (about 1.6 g) with no wheel leaving the road.
TEST_F(HdvTool, TheSampleCarStopsStraightWithAntiLockAndCornersAtItsLimitOnFourWheels) {
  std::filesystem::copy(ZEK_DATA_DIR, P("data"), std::filesystem::copy_options::recursive);
  // The profile's level ("Pro") allows the aid; the profile chooses it, with the other aids off.
  auto run = [&](const std::string &words) {
    const int code = RunShell("cd '" + P("data") + "' && '" + ZEKTOOL_PATH + "' hdv run --hdc GameData/shared/ZEK_Q9.HDC"
                              " --ground '" + std::string(ZEK_FIXTURES) + "/ground/flat' --every 4 " + words + " >'" +
                              P("out.txt") + "' 2>'" + P("err.txt") + "'");
    EXPECT_EQ(code, 0) << Read("err.txt");
    return States(Read("out.txt"));
  };
  const double kDegree = 3.141592653589793 / 180.0;

  Write("data/brake.txt", "0 0 0 1 0 0 -2\n");
  double distance[2] = {-1.0, -1.0};
  for (int level : {0, 2}) {
    SCOPED_TRACE("anti-lock level " + std::to_string(level));
    Write("data/stop.PLR", "[ Game Options ]\nShift Mode=\"3\"\nAuto Clutch=\"1\"\nAuto Reverse=\"0\"\nThrottle Control=\"0\"\n"
                           "Stability Control=\"0\"\nAntilock Brakes=\"" +
                               std::to_string(level) + "\"\n");
    const std::vector<RunState> states = run("--speed 27.7778 --seconds 4 --profile stop.PLR --script brake.txt");
    ASSERT_GT(states.size(), 300u);
    double &d = distance[level ? 1 : 0];
    for (const RunState &s : states) {
      EXPECT_LT(fabs(s.euler[1] - states[0].euler[1]), 2.0 * kDegree) << "t " << s.t;
      const bool still = s.spin[0] == 0.0 && s.spin[1] == 0.0 && s.spin[2] == 0.0 && s.spin[3] == 0.0;
      if (d < 0.0 && still && std::hypot(s.vel[0], s.vel[2]) < 0.05) {
        d = std::hypot(s.pos[0] - states[0].pos[0], s.pos[2] - states[0].pos[2]);
      } else if (d >= 0.0) {
        EXPECT_TRUE(still) << "a wheel turns at rest, t " << s.t;
      }
    }
    ASSERT_GT(d, 20.0) << "never came to rest";
  }
  EXPECT_LE(distance[1], 1.1 * distance[0]) << "without the aid " << distance[0] << " m";

  std::string ramp;
  for (int k = 0; k <= 480; ++k) {
    const double t = 0.025 * k, share = t / 15.0;
    char line[64];
    snprintf(line, sizeof line, "%.3f %.4f %.4f 0 0 0 3\n", t, 0.5 * share, 0.14 + 0.35 * share);
    ramp += line;
  }
  Write("data/ramp.txt", ramp);
  // The tyres' own limit: no aid steps in.
  Write("data/ramp.PLR", "[ Game Options ]\nShift Mode=\"0\"\nAuto Clutch=\"1\"\nThrottle Control=\"0\"\nAntilock Brakes=\"0\"\n"
                         "Stability Control=\"0\"\n");
  const std::vector<RunState> states = run("--speed 27.7778 --seconds 12 --profile ramp.PLR --script ramp.txt");
  ASSERT_GT(states.size(), 1000u);
  double most = 0.0, speedThen = 0.0;
  for (size_t i = 5; i + 5 < states.size(); ++i) {
    const RunState &a = states[i - 5], &b = states[i + 5], &s = states[i];
    const double dt = b.t - a.t, speed = std::hypot(s.vel[0], s.vel[2]);
    const double ax = (b.vel[0] - a.vel[0]) / dt, az = (b.vel[2] - a.vel[2]) / dt;
    const double lateral = fabs(ax * s.vel[2] - az * s.vel[0]) / speed / 9.81;
    if (lateral > most) most = lateral, speedThen = speed;
    if (s.t <= 0.5) continue;  // set down by the placement
    for (int w = 0; w < 4; ++w) ASSERT_GT(s.load[w], 0.0) << "wheel " << w << " lifted at t " << s.t;
  }
  EXPECT_GT(most, 1.45) << "the tyres' limit";
  EXPECT_LT(most, 1.9);
  EXPECT_NEAR(speedThen * 3.6, 100.0, 15.0);
}

// A profile as the game makes a new one, on the sample content: full throttle from rest in first
// with the wheel straight pulls the sample car away straight (its traction control keeps the
// rear wheels from spinning up and losing their side grip), up to first gear's top speed.
TEST_F(HdvTool, ANewProfileOnTheSampleContentPullsAwayStraightOnFullThrottle) {
  std::filesystem::copy(ZEK_DATA_DIR, P("data"), std::filesystem::copy_options::recursive);
  auto inData = [&](const std::string &words) {
    return RunShell("cd '" + P("data") + "' && '" + ZEKTOOL_PATH + "' " + words + " >'" + P("out.txt") + "' 2>'" +
                    P("err.txt") + "'");
  };
  ASSERT_EQ(inData("profile new Fresh Save"), 0) << Read("err.txt");
  ASSERT_TRUE(std::filesystem::exists(P("data/Save/Fresh/Fresh.PLR")));
  Write("data/launch.txt", "0 0 0 1 0 0 1\n0.5 0 1 0 0 0 1\n");
  ASSERT_EQ(inData("hdv run --hdc GameData/shared/ZEK_Q9.HDC --ground '" + std::string(ZEK_FIXTURES) +
                   "/ground/flat' --seconds 5 --every 8 --profile Save/Fresh/Fresh.PLR --script launch.txt"),
            0)
      << Read("err.txt");
  const std::string text = Read("out.txt");
  const std::vector<RunState> states = States(text);
  ASSERT_GT(states.size(), 200u);
  const RunState &first = states.front(), &last = states.back();
  const double kDegree = 3.141592653589793 / 180.0;
  for (const RunState &s : states) {
    EXPECT_LT(fabs(s.euler[1] - first.euler[1]), kDegree) << "t " << s.t;
    EXPECT_LT(fabs(s.pos[0] - first.pos[0]), 0.3) << "sideways at t " << s.t;
  }
  EXPECT_GT(first.pos[2] - last.pos[2], 50.0) << "forward is -z";
  EXPECT_GT(std::hypot(last.vel[0], last.vel[2]), 24.0) << "first gear's top speed";
  EXPECT_NE(text.find("aids=traction"), std::string::npos) << "the traction control acted";
}

// The sample car held in first at a standstill with the clutch in, by the automatic clutch or
// by the driver's own foot, as at the start lights or in the pit box: it stays in gear with its
// engine idling between its idle speeds, and with the automatic clutch pulls away on the
// throttle. (An idle throttle too small for the engine's drag let it die in a few seconds, and
// the restart after the stall put the car in neutral.)
TEST_F(HdvTool, TheSampleCarHeldInGearWithTheClutchInIdlesAndPullsAway) {
  std::filesystem::copy(ZEK_DATA_DIR, P("data"), std::filesystem::copy_options::recursive);
  const double kRpm = 3.141592653589793 / 30.0;  // rad/s per rpm: the sample car idles at 3000-4000 rpm
  struct Case {
    const char *name;
    int autoClutch;
    const char *script;
    bool pullsAway;
  };
  const Case cases[] = {
      {"automatic clutch", 1, "0 0 0 0 0 0 -2\n0.5 0 0 0 0 0 1\n10 0 1 0 0 0 1\n", true},
      {"the driver's clutch", 0, "0 0 0 0 0 1 -2\n0.5 0 0 0 0 1 1\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Write("data/hold.PLR", std::string("[ Game Options ]\nShift Mode=\"0\"\nAuto Clutch=\"") +
                               std::to_string(c.autoClutch) + "\"\n");
    Write("data/hold.txt", c.script);
    ASSERT_EQ(RunShell("cd '" + P("data") + "' && '" + ZEKTOOL_PATH + "' hdv run --hdc GameData/shared/ZEK_Q9.HDC" +
                       " --ground '" + std::string(ZEK_FIXTURES) +
                       "/ground/flat' --seconds 13 --every 40 --profile hold.PLR --script hold.txt >'" + P("out.txt") +
                       "' 2>'" + P("err.txt") + "'"),
              0)
        << Read("err.txt");
    const std::string text = Read("out.txt");
    double start[3] = {0.0, 0.0, 0.0};
    bool started = false;
    int lines = 0;
    double gone = 0.0, outOfGearAt = -1.0, slowest = 1e9, fastest = 0.0;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = " " + text.substr(at, end - at);
      at = end + 1;
      double t, gear, engine, pos[3];
      if (!Field(line, "t", &t, 1) || !Field(line, "gear", &gear, 1) || !Field(line, "engine", &engine, 1) ||
          !Field(line, "pos", pos, 3))
        continue;
      ++lines;
      if (t < 1.0) continue;  // first gear goes in, with a jolt of the clutch's driven side
      if (gear != 1.0 && outOfGearAt < 0.0) outOfGearAt = t;
      if (!started) {
        started = true;
        for (int k = 0; k < 3; ++k) start[k] = pos[k];
      }
      if (t < 9.9) slowest = std::min(slowest, engine), fastest = std::max(fastest, engine);
      gone = std::hypot(pos[0] - start[0], pos[2] - start[2]);
    }
    EXPECT_LT(outOfGearAt, 0.0) << "out of gear at t " << outOfGearAt;
    EXPECT_GT(slowest, 3000.0 * kRpm) << "idling";
    EXPECT_LT(fastest, 4000.0 * kRpm) << "idling";
    EXPECT_GT(lines, 100);
    if (c.pullsAway)
      EXPECT_GT(gone, 15.0) << "three seconds of full throttle from rest";
    else
      EXPECT_LT(gone, 0.05) << "held still";
  }
}

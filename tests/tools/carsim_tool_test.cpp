// Runs "zektool carsim" on the simplified model's fixture car, with its tyre brand in the
// working folder's vehicles folder.
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace {

// Runs the simulator on a copied car and reads its text output back as numbers. SetUp places the
// car files in the scratch folder, and the three readers below then search the output of the
// latest run: one for a whole line, one for the values after a key, one for a timed progress line.
// The tests cover the printed build, the drive itself, the options that alter it and the input
// that must be refused.
class CarsimTool : public ToolRunTest {
protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    std::filesystem::create_directories(P("GameData/Teams/Sim"));
    for (const auto &e : std::filesystem::directory_iterator(std::string(ZEK_FIXTURES) + "/simcar"))
      std::filesystem::copy_file(e.path(), P("GameData/Teams/Sim/" + e.path().filename().string()));
  }
  // The newline put before the output lets the first line match like the others, and the one after
  // the text stops "mass 600" from matching a longer line.
  bool HasLine(const std::string &line) const { return ("\n" + out).find("\n" + line + "\n") != std::string::npos; }
  // The values of the line that starts with the key.
  std::vector<double> Values(const std::string &key) const {
    std::vector<double> v;
    // The added newline shifts positions by one, and the match begins at the newline before the
    // key, so the result is exactly the key's position in the unshifted output. The space after
    // the key keeps "wheel 2" from matching a longer number.
    const size_t at = ("\n" + out).find("\n" + key + " ");
    if (at == std::string::npos) return v;
    std::istringstream line(out.substr(at + key.size() + 1, out.find('\n', at) - at - key.size() - 1));
    // Reading stops at the first word that is not a number. A missing key gives an empty list, so
    // callers check the size before they index.
    for (double x; line >> x;) v.push_back(x);
    return v;
  }
  // Speed and gear of the progress line at a time.
  bool Progress(const std::string &t, double *speed, int *gear) const {
    const size_t at = ("\n" + out).find("\nt=" + t + " ");
    if (at == std::string::npos) return false;
    // The %*s skips the time without storing it, so success means two stored values. When no line
    // has that time the function returns earlier and leaves the caller's speed and gear untouched.
    return sscanf(out.c_str() + at, "t=%*s speed=%lf gear=%d", speed, gear) == 2;
  }
};

const std::string kCarsimCar = "GameData/Teams/Sim/SIMCAR.HDC";

}  // namespace

TEST_F(CarsimTool, PrintsTheBuildAndDrivesTheCarUpTheGears) {
  ASSERT_EQ(Tool("carsim " + kCarsimCar), 0) << err;
  const char *lines[] = {"mass 600", "totalmass 644.4", "inertia 900 1000 250", "torquetable 49",
                         "downforce 1.7 0.225", "substeps 2"};
  for (const char *l : lines) EXPECT_TRUE(HasLine(l)) << l << "\n" << out;
  const std::vector<double> gears = Values("gears");
  ASSERT_EQ(gears.size(), 7u) << out;
  // The list begins with a negative ratio at index 0 and ends with the lowest forward one checked
  // here, at index 6.
  EXPECT_NEAR(gears[0], -15.19, 1e-9);
  EXPECT_NEAR(gears[6], 4.9, 1e-9);
  EXPECT_EQ(Values("downshift").size(), 6u);
  const std::vector<double> wheel = Values("wheel 2");
  ASSERT_EQ(wheel.size(), 8u) << out;
  EXPECT_NEAR(wheel[0], 0.78, 1e-6);     // half the rear track, left positive
  EXPECT_NEAR(wheel[2], 1.35, 1e-6);     // half the wheelbase behind the centre of gravity
  EXPECT_NEAR(wheel[3], 0.275, 1e-6);    // load share
  EXPECT_NEAR(wheel[7], 0.32399, 1e-4);  // tyre radius
  const std::vector<double> cg = Values("cgoffset");
  ASSERT_EQ(cg.size(), 3u);
  EXPECT_NEAR(cg[2], -0.15, 1e-6);
  // Twenty progress lines; faster at every one, second gear within two seconds.
  int lines20 = 0;
  // Starting below zero lets the first progress line pass even if the car has not yet moved.
  double last = -1.0;
  for (int k = 1; k <= 20; ++k) {
    char t[8];
    // One decimal matches the printed times: step 1 asks for "0.5", step 4 for "2.0" and step 20
    // for "10.0", which still fits the buffer.
    snprintf(t, sizeof t, "%.1f", k * 0.5);
    double speed;
    int gear;
    ASSERT_TRUE(Progress(t, &speed, &gear)) << t << "\n" << out;
    EXPECT_GT(speed, last) << t;
    last = speed;
    if (k == 4) {
      EXPECT_GE(gear, 2);
    }
    ++lines20;
  }
  EXPECT_EQ(lines20, 20);
  EXPECT_GT(last, 50.0);
  EXPECT_EQ(out.find("message"), std::string::npos) << out;
}

TEST_F(CarsimTool, SecondsAndThrottleChangeTheRun) {
  ASSERT_EQ(Tool("carsim --seconds 2 --throttle 0.3 " + kCarsimCar), 0) << err;
  double speed;
  int gear;
  EXPECT_TRUE(Progress("2.0", &speed, &gear));
  // A two second run must have no line for 2.5. This failed search leaves speed as read at 2.0,
  // which is the value kept as slow below.
  EXPECT_FALSE(Progress("2.5", &speed, &gear));
  const double slow = speed;
  ASSERT_EQ(Tool("carsim --seconds 2 " + kCarsimCar), 0) << err;
  ASSERT_TRUE(Progress("2.0", &speed, &gear));
  EXPECT_GT(speed, slow + 5.0);
  ASSERT_EQ(Tool("carsim --seconds 0 " + kCarsimCar), 0) << err;
  // The whole output is searched, so a build line containing "t=" would also break this check.
  EXPECT_EQ(out.find("t="), std::string::npos);
}

TEST_F(CarsimTool, BrokenFilesAndBadArgumentsAreRefused) {
  std::string car = ReadFileText(P(kCarsimCar));
  // The 11 characters are the setting and its trailing space. The text must stand in the fixture
  // exactly so, because replace throws when find has no match.
  car.replace(car.find("Mass=600.0 "), 11, "");
  Write("GameData/Teams/Sim/NOMASS.HDC", car);
  EXPECT_NE(Tool("carsim GameData/Teams/Sim/NOMASS.HDC"), 0);
  EXPECT_NE(err.find("Mass missing or not positive"), std::string::npos) << err;
  // The refusal must come before anything is printed, so a bad car leaves no half written build.
  EXPECT_TRUE(out.empty()) << out;
  EXPECT_NE(Tool("carsim GameData/Teams/Sim/NONE.HDC"), 0);
  EXPECT_NE(err.find("cannot be simulated"), std::string::npos) << err;
  // A trailing space marks the commands that get the valid car appended below, so that the option
  // alone is at fault. The other two end early: one lacks a car, the other a value for its option.
  const char *bad[] = {"carsim", "carsim --seconds", "carsim --seconds x " , "carsim --throttle 2 ",
                       "carsim --seconds -1 ", "carsim --speed 3 "};
  for (const char *b : bad) {
    EXPECT_NE(Tool(std::string(b) + (std::string(b).back() == ' ' ? kCarsimCar : "")), 0) << b;
    EXPECT_FALSE(err.empty()) << b;
  }
}

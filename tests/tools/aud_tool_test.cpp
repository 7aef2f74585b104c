// "zektool aud dump" on fixture sound files and on the generated car's, and "zektool carsound"
// rendering the generated car: its engine note's pitch and level measured on the rendered file.
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/tools/tool_run.h"

namespace {

// The path contains spaces, so the commands below wrap it in single quotes. The doubled
// backslashes are C++ escapes for single ones.
const char kCar[] = "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07003_ZEK_Q9.car";

class AudTool : public ToolRunTest {
protected:
  // Whole lines are compared: "tranny ramp 1" is not satisfied by "tranny ramp 10". The newline
  // put before the text lets its first line match as well.
  static bool Has(const std::string &text, const std::string &line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
  }
  // One value of the line that starts with `prefix`: the word after `key`.
  static double Value(const std::string &text, const std::string &prefix, const std::string &key) {
    // Extraction inside the condition moves w on from the key to the word after it, which is then
    // converted. A matching line without the key is passed over and the search goes on. If nothing
    // is found the result is NAN, which equals no number and so fails the checks that use it.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, prefix.size(), prefix) != 0) continue;
      std::istringstream words(line);
      for (std::string w; words >> w;)
        if (w == key && words >> w) return std::stod(w);
    }
    return NAN;
  }
  // Left channel of a rendered 16-bit stereo file over [from, to) seconds.
  std::vector<double> Left(const std::string &name, double from, double to) {
    const std::string b = Read(name);
    std::vector<double> v;
    // 44 bytes is the length of the WAV header. A file shorter than that gives no samples, and Rms
    // then returns 0.
    if (b.size() < 44) return v;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(b.data());
    // The sample rate is little-endian from byte 24. Three bytes are read, enough for rates below
    // 16777216.
    const int rate = p[24] | (p[25] << 8) | (p[26] << 16);
    // A frame is four bytes, a 16-bit left sample followed by a 16-bit right one. The loop stops
    // at the last whole frame if `to` lies past the end of the file.
    const size_t frames = (b.size() - 44) / 4;
    for (size_t i = size_t(from * rate); i < size_t(to * rate) && i < frames; ++i)
      v.push_back(int16_t(p[44 + 4 * i] | (p[45 + 4 * i] << 8)) / 32768.0);
    return v;
  }
  static double Rms(const std::vector<double> &v) {
    double sum = 0.0;
    for (double x : v) sum += x * x;
    return v.empty() ? 0.0 : std::sqrt(sum / double(v.size()));
  }
  // Rising zero crossings per second.
  static double Frequency(const std::vector<double> &v, double seconds) {
    // A plain periodic note rises through zero once per cycle: 200 crossings in 0.8 s give 250 Hz.
    // `seconds` must be the length of the span that v was cut from, or the result is scaled
    // wrongly.
    int n = 0;
    for (size_t i = 1; i < v.size(); ++i)
      if (v[i - 1] < 0.0 && v[i] >= 0.0) ++n;
    return n / seconds;
  }
};

// The defaults are read first and the car's file over them, so the expected lines mix three
// sources: values from the car, names left from default.aud, and the tool's built-in values where
// neither file sets one.
TEST_F(AudTool, DumpReadsACarFileOverTheDefaults) {
  Write("default.aud",
        "// shared names\n"
        "VS_INSIDE_POWER_ENGINE_1=\"in_engine.wav\"\n"
        "VS_OUTSIDE_POWER_ENGINE_1=\"shared_engine.wav\"\n"
        "VS_OUTSIDE_WIND_NOISE=\"wind.wav\"\n"
        "VS_INSIDE_SHIFT_UP_1=click.wav\n"
        "VS_OUTSIDE_NO_SUCH_SLOT=\"x.wav\"\n"
        "EngineRange=80\n");
  // With ".wav" added the name has 304 characters, so the cut to 63 loses the extension too.
  const std::string longName(300, 'n');
  // The block under EngineRPM=5 tells two things apart: its MinimumRPM must reach no group, yet
  // its SplutterAmount must still take effect. The block under EngineRPM=1 carries no side or load
  // in its name and is expected in all four groups of index 1.
  Write("car.aud",
        "VS_OUTSIDE_ENGINE_1=\"car_engine.wav\"  // only the outside engine\n"
        "VS_OUTSIDE_COAST_ENGINE_2=\"" + longName + ".wav\"\n"
        "EngineRPM=5\n{\n  MinimumRPM=1111\n  SplutterAmount=0.7\n}\n"
        "EngineRPM=1\n{\n  MinimumRPM=2000\n  MaximumRPM=4000\n  NaturalRPM=3000\n}\n"
        "EngineLoadBlendInside=(0.5,0.5)\n"
        "BrakeBlendSpeeds=(30,20)\n"
        "BrakeFadeSpeeds=(30,45)\n"
        "BrakePressure=-1\n"
        "TrannyInitialRampRPM=0\n"
        "TrannyPower2RPMTorqueOutside=(6000,500)\n"
        "ShiftShape=0.8\n"
        "non-playerEngineVolumeMinimum=0.2\n");
  ASSERT_EQ(Tool("aud dump --default default.aud car.aud"), 0) << err;
  // `line` must match a whole line of the dump, and `why` is the rule it stands for, printed when
  // the check fails. Several pairs show one side changed and the other untouched, such as the
  // outside transmission point at 6000 and 500 against the inside one at 8192 and 1024.
  struct Case {
    const char *line, *why;
  } cases[] = {
      {"slot 5 POWER_ENGINE_1 inside \"in_engine.wav\" outside \"car_engine.wav\"", "ENGINE_1 is POWER_ENGINE_1"},
      {"slot 14 WIND_NOISE inside \"\" outside \"wind.wav\"", "a name only the defaults give stays"},
      {"slot 24 SHIFT_UP_1 inside \"CLICK.WAV\" outside \"\"", "an unquoted name is read as normalised"},
      {"group inside coast 1 min 2000 max 4000 natural 3000", "EngineRPM fills every group"},
      {"group inside power 1 min 2000 max 4000 natural 3000", "EngineRPM fills every group"},
      {"group outside coast 1 min 2000 max 4000 natural 3000", "EngineRPM fills every group"},
      {"group outside power 1 min 2000 max 4000 natural 3000", "EngineRPM fills every group"},
      {"group outside power 0 min 0 max 0 natural 0", "the index-5 header fills nothing"},
      {"splutter 0.7 backfire 0", "the index-5 block's lines are ordinary lines"},
      {"load inside low 0.5 high 0.501", "an empty load band becomes its midpoint"},
      {"load outside low -1 high 0", "the other side keeps the default"},
      {"brakes ramp 10 blend 60 70 fade 100 150 pressure 0.125", "a falling blend and a negative pressure are refused"},
      {"tranny ramp 1", "a ramp of 0 rpm becomes 1"},
      {"tranny outside point power2 rpm 6000 torque 500", "a transmission point"},
      {"tranny inside point power2 rpm 8192 torque 1024", "the other side keeps the default"},
      {"distance engine range 80 shape 0.5 ambient 2.5", "the defaults' distance stays"},
      {"distance shift range 70 shape 0.8 ambient 2.5", "the car's distance value"},
      {"volume player 0.35 0.4 0.25", "the player's trio at its defaults"},
      {"volume other 0.2 0.4 0.25", "the other cars' trio"},
  };
  for (const Case &c : cases) EXPECT_TRUE(Has(out, c.line)) << c.why << ": " << c.line << "\n" << out;
  // A 300-character name is cut to the 63 characters its field holds.
  EXPECT_TRUE(Has(out, "slot 1 COAST_ENGINE_2 inside \"\" outside \"" + std::string(63, 'n') + "\"")) << out;
  // A defaults file that cannot be read ends the run with an error; the car's file is not dumped
  // on its own.
  EXPECT_EQ(Tool("aud dump --default missing.aud car.aud"), 1);
  EXPECT_NE(err.find("cannot read missing.aud"), std::string::npos) << err;
}

// First chosen lines are compared word for word, then the slot lines are walked to check that the
// outside samples exist as files.
TEST_F(AudTool, TheGeneratedCarNamesItsSamplesAndItsEngine) {
  const std::string data = ZEK_DATA_DIR;
  ASSERT_EQ(Tool("aud dump --default '" + data + "/GameData/Teams/default.aud' '" + data + "/GameData/shared/ZEK_Q9.AUD'"), 0)
      << err;
  for (const char *line : {"slot 5 POWER_ENGINE_1 inside \"zek_engine.wav\" outside \"zek_engine.wav\"",
                           "slot 14 WIND_NOISE inside \"zek_air.wav\" outside \"zek_air.wav\"",
                           "slot 26 SHIFT_UP_3 inside \"zek_click.wav\" outside \"zek_click.wav\"",
                           "slot 52 ENGINE_STARTER inside \"zek_starter.wav\" outside \"zek_starter.wav\"",
                           "slot 41 HIT_WALL_1 inside \"zek_hit.wav\" outside \"zek_hit.wav\"",
                           "slot 50 HIT_OTHERCAR_5 inside \"zek_hit.wav\" outside \"zek_hit.wav\"",
                           "slot 51 HIT_CONE inside \"zek_hit.wav\" outside \"zek_hit.wav\"",
                           "slot 54 SPEED_LIMITER_TOGGLE inside \"zek_toggle.wav\" outside \"zek_toggle.wav\"",
                           "slot 55 LAUNCH_CONTROL_TOGGLE inside \"zek_toggle.wav\" outside \"zek_toggle.wav\"",
                           "slot 57 HORN inside \"zek_horn.wav\" outside \"zek_horn.wav\"",
                           "group outside power 0 min 3000 max 10000 natural 6500",
                           "group inside power 0 min 3000 max 10000 natural 6500", "load outside low -1 high 0"})
    EXPECT_TRUE(Has(out, line)) << line << "\n" << out;
  // Every sample named is in the sound folder.
  std::istringstream in(out);
  int named = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 5, "slot ") != 0) continue;
    // Nine characters, the word, the space and the opening quote, are skipped after q. The length
    // also drops the closing quote: for a line ending in outside "a.wav" the size is q + 15,
    // leaving 5 characters.
    const size_t q = line.rfind("outside \"");
    const std::string name = line.substr(q + 9, line.size() - q - 10);
    // Only the engine slots past the one engine note are left to the car's own file.
    const int number = std::stoi(line.substr(5));
    // Among slots 0 to 9 a name is expected for slot 5 alone; from slot 10 on an empty name is a
    // failure.
    EXPECT_EQ(name.empty(), number < 10 && number != 5) << line;
    if (name.empty()) continue;
    ++named;
    EXPECT_TRUE(std::filesystem::exists(data + "/GameData/Sounds/" + name)) << name;
  }
  // The loop checks just the lines it meets, so the count is what catches slot lines missing from
  // the dump.
  EXPECT_EQ(named, 50);
}

// The hit, toggle and horn samples: 16-bit mono at 22050 Hz; the knock and the beep die away,
// the horn is a loop that keeps its level and joins cleanly.
TEST_F(AudTool, TheGeneratedHitToggleAndHornSamples) {
  const std::string sounds = std::string(ZEK_DATA_DIR) + "/GameData/Sounds/";
  struct Case {
    const char *file;
    bool dies;
  } cases[] = {{"zek_hit.wav", true}, {"zek_toggle.wav", true}, {"zek_horn.wav", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string b = ReadFileText(sounds + c.file);
    // This must be an ASSERT, as the header bytes are read next. More than 1000 data bytes also
    // give at least 500 samples, so the eighths taken below are not empty.
    ASSERT_GT(b.size(), 44u + 1000u);
    EXPECT_LT(b.size(), 20000u) << "small";
    const uint8_t *p = reinterpret_cast<const uint8_t *>(b.data());
    EXPECT_EQ(p[22] | (p[23] << 8), 1) << "mono";
    EXPECT_EQ(p[24] | (p[25] << 8) | (p[26] << 16), 22050);
    EXPECT_EQ(p[34] | (p[35] << 8), 16);
    std::vector<double> v;
    // The bound i + 1 keeps a stray odd byte at the end from being read as half a sample.
    for (size_t i = 44; i + 1 < b.size(); i += 2) v.push_back(int16_t(p[i] | (p[i + 1] << 8)) / 32768.0);
    const size_t part = v.size() / 8;
    const double head = Rms(std::vector<double>(v.begin(), v.begin() + part));
    const double tail = Rms(std::vector<double>(v.end() - part, v.end()));
    // Two silent ends would pass the horn's comparison below, so the level at the start has to be
    // real.
    EXPECT_GT(head, 0.05);
    if (c.dies) {
      EXPECT_LT(tail, head * 0.2);
    } else {
      EXPECT_NEAR(tail, head, head * 0.1);
      // `step` is the largest jump between neighbouring samples inside the loop. The jump from the
      // last sample back to the first may be no larger, so the seam does not stand out from the
      // wave itself.
      double step = 0.0;
      for (size_t i = 1; i < v.size(); ++i) step = std::fmax(step, std::fabs(v[i] - v[i - 1]));
      EXPECT_LE(std::fabs(v.front() - v.back()), step) << "the loop joins without a click";
    }
  }
}

TEST_F(AudTool, CarsoundRendersTheEngineNoteByEngineSpeedAndThrottle) {
  std::error_code ec;
  // The copy lets the commands below name the data folder as plain "data". The error_code form
  // reports a failure through ec instead of throwing.
  std::filesystem::copy(ZEK_DATA_DIR, P("data"), std::filesystem::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  const double natural = 6500.0;  // midway between the idle speed and the rev limit
  // The script runs three one-second parts: 8125 rpm (1.25 * 6500) with open throttle, the same
  // speed with closed throttle, then 4875 rpm (0.75 * 6500) open with an up-shift. The windows
  // measured below start 0.1 s into a part and stop 0.1 s before its end, clear of the changes.
  Write("script.txt", "# high, open; high, closed; low, open with a shift\n"
                      "0 rpm " + std::to_string(1.25 * natural) + " throttle 1\n"
                      "1 rpm " + std::to_string(1.25 * natural) + " throttle 0\n"
                      "2 rpm " + std::to_string(0.75 * natural) + " throttle 1 shift up\n"
                      "3 end\n");
  ASSERT_EQ(Tool(std::string("carsound data '") + kCar + "' script.txt out.wav"), 0) << err;
  std::istringstream first(out);
  std::string word;
  double minimum = 0.0, maximum = 0.0;
  first >> word >> minimum >> maximum;
  ASSERT_EQ(word, "range") << out;
  // The range is wider than the engine's own 3000 to 10000 rpm: 2820 at the bottom and 10200 at
  // the top.
  EXPECT_NEAR(minimum, 3000.0 * 0.94, 1.0);
  EXPECT_NEAR(maximum, 10000.0 * 1.02, 1.0);
  // Pitch follows engine speed in proportion. Both expected values fit a note of 200 Hz at 6500
  // rpm: 1.25 * 200 = 250 here and 0.75 * 200 = 150 for the low part.
  EXPECT_NEAR(Frequency(Left("out.wav", 0.1, 0.9), 0.8), 250.0, 5.0);
  EXPECT_NEAR(Frequency(Left("out.wav", 2.1, 2.9), 0.8), 150.0, 3.0);
  // r is the engine speed's place in the printed range: (8125 - 2820) / (10200 - 2820), about
  // 0.719. The open level is then 0.930 and the closed one 0.530, a ratio of about 1.755.
  // Comparing a ratio cancels any gain common to both parts.
  const double r = (1.25 * natural - minimum) / (maximum - minimum);
  const double expected = (0.75 + 0.25 * r) / (0.35 + 0.25 * r);
  EXPECT_NEAR(Rms(Left("out.wav", 0.1, 0.9)) / Rms(Left("out.wav", 1.1, 1.9)) / expected, 1.0, 0.03);
  // The shift: one of the three up-shift samples, one step louder for the player's car.
  const double playerPriority = Value(out, "2.00 slot 2", "priority");
  const double slot = Value(out, "2.00 slot 2", "slot");
  EXPECT_TRUE(slot >= 24 && slot <= 26) << out;
  EXPECT_EQ(playerPriority, 2.0) << out;

  Write("ai.txt", "0 rpm 5000 throttle 0.5 shift up\n0.05 end\n");
  ASSERT_EQ(Tool(std::string("carsound data '") + kCar + "' ai.txt ai.wav --ai"), 0) << err;
  // The same shift rendered with --ai has priority 1 against the player's 2.
  EXPECT_EQ(Value(out, "0.00 slot 2", "priority"), 1.0) << out;
  // A script line it cannot read is refused by its number.
  Write("bad.txt", "0 rpm 5000 throttle 0.5\n0.5 rpm fast throttle 1\n1 end\n");
  EXPECT_EQ(Tool(std::string("carsound data '") + kCar + "' bad.txt bad.wav"), 1);
  EXPECT_NE(err.find("bad.txt:2:"), std::string::npos) << err;
}

}  // namespace

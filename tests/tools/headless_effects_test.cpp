// The headless race with every car's effects on the sample's own effects file: computer cars in
// view emit their wheel effects, heard among the simulation's events, the effects log no
// complaint, and the race still ends with every car finished.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/filehelp.h"
#include "gamesetup/vehicledatabase.h"
#include "presentation/specialfx.h"
#include "race/results.h"
#include "shell/headlessrun.h"
#include "tests/app/vehicle/passing_events.h"
#include "tests/tools/headless_session.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

class Heard : public PassingEvents {
public:
  std::set<int> wheelSlots;  // computer cars that emitted a wheel effect
  long long wheels = 0;
  void WheelEffects(SurfaceEffect &s, const float *levels, WheelEmitterState &state, float time,
                    const float position[3], const float velocity[3], const HTreeLeaf *leaf, int slot) override {
    ++wheels;
    if (slot >= 0 && slot < SLOT_COUNT && slots[slot].GetControl() == CONTROL_AI) wheelSlots.insert(slot);
    PassingEvents::WheelEffects(s, levels, state, time, position, velocity, leaf, slot);
  }
};

class HeadlessEffectsTest : public HeadlessSessionTest {};

TEST_F(HeadlessEffectsTest, ComputerCarsEmitWheelEffectsAndEveryCarFinishes) {
  Heard heard;
  HeadlessRun run;
  run.dataFiles = &shippedDataFiles;
  const int result = run.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=1 trace=2");
  ASSERT_EQ(result, 0);
  const std::string trace = ReadFileText((dir / "UserData/Log/trace.txt").string());
  ASSERT_EQ(run.sessions, 1) << trace;
  EXPECT_GT(heard.wheels, 0);
  EXPECT_GE(heard.wheelSlots.size(), 2u) << "several computer cars slid, grooved or smoked";
  // The sample's effects read, made their systems and ran without a complaint: the effects'
  // only messages are those of their lifecycle.
  size_t at = 0;
  int effectLines = 0;
  while ((at = trace.find('\n', at)) != std::string::npos) {
    ++at;
    const std::string line = trace.substr(at, trace.find('\n', at) - at);
    if (line.compare(0, 12, "specialfx.cp") != 0 && line.compare(0, 12, "particlesyst") != 0) continue;
    ++effectLines;
    EXPECT_NE(line.find("Entered SpecialFX::"), std::string::npos) << line;
  }
  EXPECT_GT(effectLines, 0) << "the effects' lifecycle is in the log";

  ResultsReader reader;
  ASSERT_TRUE(reader.ReadFile((dir / "UserData/Log/Results/raceresults.txt").c_str())) << reader.errorText;
  ASSERT_FALSE(reader.slots.empty());
  for (const ResultsSlot &s : reader.slots) EXPECT_GE(s.raceSeconds, 0.0) << "slot " << s.slot << ": " << s.raceTime;
}

}  // namespace

// The headless race with every car's effects: computer cars in view emit their wheel effects
// through the surfaces, heard by a listener, and the race still ends with every car finished.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/filehelp.h"
#include "gamesetup/vehicledatabase.h"
#include "presentation/specialfx.h"
#include "race/results.h"
#include "shell/headlessrun.h"
#include "tests/tools/headless_session.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

class Heard : public EffectEmitListener {
public:
  std::set<int> wheelSlots;  // computer cars that emitted a wheel effect
  long long wheels = 0;
  void OnWheel(const SurfaceEffect *, const float *, float, const float *, const float *, int slot) override {
    ++wheels;
    if (slot >= 0 && slot < SLOT_COUNT && slots[slot].GetControl() == CONTROL_AI) wheelSlots.insert(slot);
  }
  void OnEngine(const float *, float, const float *, const float *, int) override {}
  void OnBodyPoint(float, float, const float *, const float *, const float *, int) override {}
};

class HeadlessEffectsTest : public HeadlessSessionTest {};

TEST_F(HeadlessEffectsTest, ComputerCarsEmitWheelEffectsAndEveryCarFinishes) {
  // The sample's surfaces throw no particles: here the road throws dust and tyre smoke and
  // takes skid marks, and the data check is told of the changed file.
  const std::string tec = (dir / "GameData/Locations/specialfx.tec").string();
  std::string text = ReadFileText(tec);
  const std::string road = "MATERIALS=\"ROAD,PIT\"\n";
  const size_t at = text.find(road);
  ASSERT_NE(at, std::string::npos);
  text.insert(at + road.size(), "REACTION=DUST MAX=64\nREACTION=TIRESMOKE MAX=64\nREACTION=SKID MAX=64\n");
  ASSERT_TRUE(WriteFileText(tec, text));
  std::vector<DataFileSum> sums(shippedDataFiles.sums, shippedDataFiles.sums + shippedDataFiles.count);
  for (DataFileSum &s : sums)
    if (std::string(s.path) == "GameData\\Locations\\specialfx.tec")
      ASSERT_TRUE(FileChecksum(tec.c_str(), DATA_CHECK_MODULUS_SEED, DATA_CHECK_WEIGHT_SEED, &s.checksum));
  const DataFileTable table = {sums.data(), int(sums.size())};

  Heard heard;
  specialFX.emitListener = &heard;
  HeadlessRun run;
  run.dataFiles = &table;
  const int result = run.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=1 trace=2");
  specialFX.emitListener = nullptr;
  ASSERT_EQ(result, 0);
  const std::string trace = ReadFileText((dir / "UserData/Log/trace.txt").string());
  ASSERT_EQ(run.sessions, 1) << trace;
  EXPECT_GT(heard.wheels, 0);
  EXPECT_GE(heard.wheelSlots.size(), 2u) << "several computer cars slid, grooved or smoked";

  ResultsReader reader;
  ASSERT_TRUE(reader.ReadFile((dir / "UserData/Log/Results/raceresults.txt").c_str())) << reader.errorText;
  ASSERT_FALSE(reader.slots.empty());
  for (const ResultsSlot &s : reader.slots) EXPECT_GE(s.raceSeconds, 0.0) << "slot " << s.slot << ": " << s.raceTime;
}

}  // namespace

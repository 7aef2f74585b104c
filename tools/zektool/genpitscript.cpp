#include "tools/zektool/genpitscript.h"

#include <vector>

#include "tools/zektool/gentext.h"

namespace zekgen {

namespace {

struct Key {
  const char *name;
  const char *value;
};

struct Event {
  const char *note;  // written as a comment above the event; may be empty
  std::vector<Key> keys;
};

}  // namespace

std::string PitScriptText() {
  // The sample track has no trackside or pit cameras: the cuts use the car's own views, which
  // every car set has ("SWINGMAN" orbits the car, "TVCOCKPIT" looks down over the driver,
  // "NOSECAM" looks ahead from the nose). A trigger time the pit model did not set leaves the
  // event's own time.
  const Event events[] = {
      {"The camera is the script's until it gives it back, on the player's car.",
       {{"Type", "CAMERA_ACQUIRE_CONTROL"}}},
      {"", {{"Type", "CAMERA_TARGET_SELECT"}, {"Driver", "<PLAYER>"}}},
      {"From outside as the crew gathers round.", {{"Type", "CAMERA_SELECT"}, {"Camera", "SWINGMAN"}}},
      {"Until the hose goes in.", {{"Type", "WAIT"}, {"Time", "2.0"}, {"TimeTrigger", "1"}}},
      {"", {{"Type", "CAMERA_SELECT"}, {"Camera", "TVCOCKPIT"}}},
      {"Until the first axle's wheels come off.", {{"Type", "WAIT"}, {"Time", "0.0"}, {"TimeTrigger", "2"}}},
      {"", {{"Type", "CAMERA_SELECT"}, {"Camera", "NOSECAM"}}},
      {"Until the second axle's.", {{"Type", "WAIT"}, {"Time", "0.0"}, {"TimeTrigger", "3"}}},
      {"", {{"Type", "CAMERA_SELECT"}, {"Camera", "SWINGMAN"}}},
      {"Two seconds before the car is let go the player has the view back.", {{"Type", "WAIT_TRIGGER"}}},
      {"", {{"Type", "CAMERA_SELECT"}, {"Camera", "<original>"}}},
      {"", {{"Type", "CAMERA_RELEASE_CONTROL"}}},
      {"", {{"Type", "SCRIPT_END"}}},
  };
  std::string out = "// The player's pit stop, shown by the car's own cameras.\nPitstop\n{\n";
  for (const Event &e : events) {
    if (*e.note) out += std::string("  // ") + e.note + "\n";
    out += "  CinematicEvent\n  {\n";
    for (const Key &k : e.keys) out += std::string("    ") + k.name + " = " + k.value + "\n";
    out += "  }\n";
  }
  out += "}\n";
  return out;
}

bool GenerateSamplePitScript(const std::string &outDir) {
  return WriteOutFile(outDir, "Scripts/pitstop.grd", PitScriptText());
}

}  // namespace zekgen

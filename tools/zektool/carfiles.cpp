/*
 * Loads a car's description and setup for a command: configuration and tire brands first, then the
 * physics file, then an optional setup file over it. Both files are probed before either is
 * parsed, so a bad path is refused before the description is touched. The trace output of each
 * read is captured, to be handed back and to supply the reason when a read fails.
 */
#include "tools/zektool/carfiles.h"

#include <cstdio>

#include "engine/datafile.h"
#include "gamesetup/carsetup.h"
#include "physics/tiremanager.h"
#include "shell/config.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/zektool.h"
#include "vehicle/vehicledesc.h"

namespace {

bool Opens(const char *path) {
  DataFile probe;
  if (!probe.OpenRead(path, 0)) return false;
  probe.Close();
  return true;
}

// The last message of a failed read, else a plain reason.
bool Refuse(const std::vector<std::string> &messages, const char *reason, const char *file) {
  if (!messages.empty()) ZekFail("%s", messages.back().c_str());
  else ZekFail("%s %s", reason, file);
  return false;
}

}  // namespace

bool LoadCarForTool(const char *physicsFile, const char *setupFile, ktrn::VehicleDesc &desc, ktrn::CarSetup &setup,
                    std::vector<std::string> &messages) {
  ktrn::config.ReadWithoutWriting();  // a working folder without one keeps the defaults; nothing is written
  ktrn::tireManager.LoadBrands();
  if (!Opens(physicsFile)) return ZekFail("cannot open %s", physicsFile), false;
  if (setupFile && !Opens(setupFile)) return ZekFail("cannot open %s", setupFile), false;
  TraceCaptureStart(1);
  const int physics = desc.ReadFile(physicsFile, setup, ktrn::VEHICLE_READ_PHYSICS);
  messages = TraceCaptureStop();
  if (physics != 0) return Refuse(messages, "cannot read", physicsFile);
  if (!setupFile) return true;
  TraceCaptureStart(1);
  const int overlay = desc.ReadFile(setupFile, setup, ktrn::VEHICLE_READ_SETUP);
  std::vector<std::string> more = TraceCaptureStop();
  messages.insert(messages.end(), more.begin(), more.end());
  // Refuse gets only the second read's messages: with the joined list, a setup read that traced
  // nothing would be blamed on the last line of the physics read.
  if (overlay != 0) return Refuse(more, "cannot read", setupFile);
  return true;
}

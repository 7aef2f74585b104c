// zektool aiw: reads a track's AI waypoint file as a session does and shows what it holds, and
// computes a car's speed profile and lap-time estimate on a track.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/cipher.h"
#include "engine/datafile.h"
#include "engine/engine.h"
#include "gamesetup/carsetup.h"
#include "physics/tiremanager.h"
#include "race/aidatabase.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/trackscene.h"
#include "tools/zektool/zektool.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicledesc.h"

using namespace ktrn;

namespace {

const char kUsage[] = "usage: zektool aiw info FILE | zektool aiw speeds TRACKFILE HDCFILE";

// Lets the callers report a missing file by name before ReadPath, whose result they do not look
// at.
bool Opens(const char *path) {
  DataFile probe;
  if (!probe.OpenRead(path, 1)) return false;
  probe.Close();
  return true;
}

// The indices of a spot table whose entries are set, ascending.
void PrintSpots(const char *label, const PathSpot *table, int count) {
  printf("%s:", label);
  // A null table prints its label with an empty list.
  for (int i = 0; table && i < count; ++i)
    if (AIDatabase::IsSpotSet(table[i].position, table[i].orientation)) printf(" %d", i);
  printf("\n");
}

int Info(const char *file) {
  if (!Opens(file)) return ZekFail("cannot open %s", file);
  // Info fills a database of its own, not the global aiDatabase that Speeds works on.
  std::unique_ptr<AIDatabase> db(new AIDatabase);
  db->SetDefaults();
  TraceCaptureStart(1);
  db->ReadPath(file);
  const std::vector<std::string> messages = TraceCaptureStop();

  printf("pitlanes: %d\n", db->pitlanes);
  printf("startinggrid: %d\n", db->startinggrid);
  printf("pitspots: %d\n", db->pitspots);
  printf("garagespots: %d\n", db->garagespots);
  printf("waypoints announced: %d\n", db->announcedWaypoints);
  printf("waypoints: %d\n", db->waypointCount);
  std::map<int, int> branches;
  // A branch number seen for the first time starts from 0, and the map keeps the numbers sorted,
  // so the lines come out in ascending order and without empty branches.
  for (int i = 0; i < db->waypointCount; ++i) ++branches[db->waypoints[i].branch];
  for (const auto &b : branches) printf("branch %d: %d\n", b.first, b.second);
  const struct {
    const char *label;
    float value;
  } values[] = {{"lap_length", db->lapLength},     {"sector_1_length", db->sector1End}, {"sector_2_length", db->sector2End},
                {"WorstAdjust", db->worstAdjust}, {"MidAdjust", db->midAdjust},        {"BestAdjust", db->bestAdjust},
                {"QualRatio", db->qualRatio},     {"RaceRatio", db->raceRatio},        {"FuelUse", db->fuelUse}};
  for (const auto &v : values) printf("%s: %.4f\n", v.label, double(v.value));
  PrintSpots("grid spots", db->gridSpots, db->gridSpotCount);
  PrintSpots("teleport spots", db->teleportSpots, db->gridSpotCount);
  PrintSpots("pit spots", db->pitSpots, db->pitspots);
  printf("garage spots:");
  for (int t = 0; db->garageSpots && t < db->pitspots; ++t)
    for (int g = 0; g < db->garagespots; ++g) {
      // The table is stored garage by garage across the pit spots: with 20 pit spots, garage 2 of
      // spot 3 is entry 3 + 2 * 20 = 43 and prints as "3/2".
      const PathSpot &s = db->garageSpots[t + g * db->pitspots];
      if (AIDatabase::IsSpotSet(s.position, s.orientation)) printf(" %d/%d", t, g);
    }
  printf("\n");
  int closesAfter = 0;
  if (db->waypointCount > 0) {
    const Waypoint *first = &db->waypoints[0], *w = first;
    // Follows the links from waypoint 0 for at most waypointCount steps, so the walk ends even if
    // the links enter a loop that leaves waypoint 0 out. Links 0, 1, 2, 0 close after 3; a null
    // link, or no return to waypoint 0, counts as open.
    for (int step = 1; step <= db->waypointCount && w->next; ++step) {
      w = w->next;
      if (w == first) {
        closesAfter = step;
        break;
      }
    }
  }
  if (closesAfter) printf("chain: closes after %d\n", closesAfter);
  else printf("chain: open\n");
  for (const std::string &m : messages) printf("%s\n", ZekEscaped(m.c_str()).c_str());
  db->Post();
  // Output is buffered, so a write error may show only at this flush; it then becomes the verb's
  // failing exit code.
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

// The graphics of a car without its scene: wheel centres where the physics file's track and
// wheelbase put them, on the floor y = 0.
void WheelsFromDescription(const VehicleDesc &desc, VehGraphics &graphics) {
  const float front = float(desc.frontWheelTrack) * 0.5f, rear = float(desc.rearWheelTrack) * 0.5f;
  const float left = float(desc.leftWheelBase) * 0.5f, right = float(desc.rightWheelBase) * 0.5f;
  // Wheels 0 and 1 are the front pair, 2 and 3 the rear, with the front at negative z. A front
  // track of 1.6 and a left wheelbase of 2.6 put wheel 0 at x = 0.8, z = -1.3.
  const float x[4] = {front, -front, rear, -rear};
  const float z[4] = {-left, -right, left, right};
  for (int i = 0; i < 4; ++i) {
    graphics.wheels[i].tyre.position[0] = x[i];
    graphics.wheels[i].tyre.position[1] = 0.0f;
    graphics.wheels[i].tyre.position[2] = z[i];
  }
}

int Speeds(const char *trackFile, const char *carFile) {
  const std::string track = trackFile;
  const size_t dot = track.find_last_of('.');
  const size_t slash = track.find_last_of("/\\");
  // A dot counts as the start of an extension only after the last slash: "tracks/oval.TRK" becomes
  // "tracks/oval.AIW", while "tracks/a.b/oval" becomes "tracks/a.b/oval.AIW".
  const std::string aiw = (dot == std::string::npos || (slash != std::string::npos && dot < slash) ? track
                                                                                                    : track.substr(0, dot)) +
                          ".AIW";
  if (!Opens(aiw.c_str())) return ZekFail("cannot open %s", aiw.c_str());

  // The time reported at the end covers loading the track and the car as well as computing the
  // speeds.
  const auto start = std::chrono::steady_clock::now();
  TrackScene trackScene;
  char message[1024];
  if (trackScene.Load(trackFile, message, sizeof message) != 0) return ZekFail("%s", message);

  config.ReadWithoutWriting();  // a working folder without one keeps the defaults; nothing is written
  // The key comes from the configuration, so it is set after that is read and before the tyre
  // brands and the car file are.
  Cipher_SetDefaultKey(config.cipherKey);
  tireManager.LoadBrands();
  game.sessionKind = SESSION_RACE;
  std::unique_ptr<VehicleDesc> desc(new VehicleDesc);
  std::unique_ptr<CarSetup> setup(new CarSetup);
  std::unique_ptr<Vehicle> car(new Vehicle);
  car->control = CONTROL_AI;
  TraceCaptureStart(1);
  int result = desc->ReadFile(carFile, *setup, VEHICLE_READ_PHYSICS);
  // The car is built only from a description that was read, with its wheel centres in place first.
  // BuildModel's result replaces the read's, so one check below covers both.
  if (result == 0) {
    WheelsFromDescription(*desc, car->graphics);
    car->ConfigureSubsteps(*desc);
    result = car->BuildModel(*setup, *desc, carFile);
  }
  // Ends the capture on success and failure alike, before any return. These messages are printed
  // only on failure; the second capture replaces them otherwise.
  std::vector<std::string> messages = TraceCaptureStop();
  desc->Destroy();
  if (result != 0) {
    for (const std::string &m : messages) fprintf(stderr, "%s\n", ZekEscaped(m.c_str()).c_str());
    return ZekFail("%s: the car cannot be simulated", carFile);
  }

  aiDatabase.SetDefaults();
  TraceCaptureStart(1);
  aiDatabase.ReadPath(aiw.c_str());
  // BuildWaypointSpeeds is given no path and leaves its results in the global aiDatabase, so the
  // path must be read and restarted before the call.
  aiDatabase.Restart();
  car->BuildWaypointSpeeds();
  messages = TraceCaptureStop();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The rows and the lap time go to standard output, the messages and the computing time to
  // standard error, so the table can be compared between runs without the timing in it.
  for (int i = 0; i < aiDatabase.waypointCount; ++i) {
    const Waypoint &w = aiDatabase.waypoints[i];
    printf("%d %d %.3f %.6f %.6f %.3f %.3f %.3f\n", i, w.branch, double(w.pathDistance), double(w.lateralCurvature),
           double(w.verticalCurvature), double(w.limitSpeed), double(w.profileSpeed), double(w.time));
  }
  printf("Estimated lap time: %.3f\n", double(aiDatabase.estimatedLapTime));
  for (const std::string &m : messages) fprintf(stderr, "%s\n", ZekEscaped(m.c_str()).c_str());
  fprintf(stderr, "computed in %.3f s\n", seconds);
  aiDatabase.Post();
  tireManager.Free();
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

}  // namespace

// argv[0] is the verb itself, so "info FILE" arrives with argc 3. A wrong word or a wrong number
// of words ends in the usage message.
int VerbAiw(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "info") == 0) return Info(argv[2]);
  if (argc == 4 && strcmp(argv[1], "speeds") == 0) return Speeds(argv[2], argv[3]);
  return ZekFail("%s", kUsage);
}

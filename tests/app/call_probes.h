// Call probes: the app tests stand between the program and a few callees at link time (the
// linker's --wrap, listed in tests/CMakeLists.txt), so a test can see how often and in which
// order the program calls work that other subsystems do. Every probe passes the call on to the
// real function unless the test asks for a fixed answer.
#pragma once
#include <string>
#include <vector>

enum ProbeAnswer { PASS = 0, NO = 1, YES = 2 };

struct CallProbes {
  bool logging;                   // keep the call log below
  std::vector<std::string> log;   // "Driver::Update 16", ... in call order
  int driverUpdates[17];          // by slot index
  int registryUpdates;            // CollisionRegistry::Update
  int registryPostFrames;         // CollisionRegistry::PostFrame
  int registryDepth;              // inside CollisionRegistry::Update
  int directPlayerSteps;          // Vehicle::StepDynamics outside the registry's update
  int directStepsByTenth[10];     // ... by the step-in-second counter modulo 10
  int draftingUpdates;
  int consumableUpdates;
  int scoringUpdates;             // VehicleScoring::Update
  int gridAnimationFrees;
  int safetyCarDeploys;
  int safetyCarParks;
  int moveToStart[17];
  int resultsWritten[17];
  int gridOrdersApplied;          // NetComm::ApplyGridOrder
  int gridOrdersBuilt;            // NetComm::BuildGridOrder
  long noCaseComparisons;         // CompareNoCase, from outside the engine's own sources
  long listIndexings;             // PtrList::ItemAt, the same
  // Fixed answers; all zero (the program answers itself) before the first Reset too. (The
  // session's role is a test's own: tests/app/test_session_role.h.)
  int updatePath;                 // PASS, or Driver::UpdatePath answers NO or YES
  bool fixedLapDistance;          // Vehicle::GetLapDistance gives lapDistance
  float lapDistance;
  bool fixedRaceDistance;         // Vehicle::GetRaceDistance gives raceDistance[slot index]
  float raceDistance[17];

  void Reset();
  void Log(const std::string &entry) {
    if (logging) log.push_back(entry);
  }
};

extern CallProbes probes;

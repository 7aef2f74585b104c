// What the dedicated server pays for the car states it receives: the server on the sample track
// and 8 or 16 peers made of the session's code (zektool mp peer), each driving from its grid
// spot along the grid's direction, every second one slowly (5 m/s: on the start straight for
// the whole window) and the others at 40 m/s (straight on off the circuit at its first bend,
// and far from it after a few seconds). Child processes on loopback, one iteration each, in
// real time. Over 20 s of the practice, once every peer drives and the fast ones have left the
// circuit: the server's share of one core and its processor time per received car state (each
// peer sends twenty a second).
#include <benchmark/benchmark.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/program_run.h"

using programrun::Child;
using programrun::WaitForText;

namespace {

const double kSettle = 10.0;  // seconds of driving before the window
const double kWindow = 20.0;  // seconds measured
const double kStatesPerSecond = 20.0;

struct Spot {
  double x, y, z, yaw;
};

// The grid spots of the sample track's AI file, in index order.
std::vector<Spot> GridSpots(const std::string &content) {
  const std::string text = ReadFileText(content + "/GameData/Locations/Nuerburgring/GPNuerburgring.AIW");
  std::vector<Spot> spots;
  const size_t grid = text.find("[GRID]");
  if (grid == std::string::npos) return spots;
  const std::string block = text.substr(grid, text.find("\n[", grid + 1) - grid);
  const std::regex spot("Pos=\\(([-0-9.]+),([-0-9.]+),([-0-9.]+)\\)\\s*Ori=\\([-0-9.]+,([-0-9.]+),[-0-9.]+\\)");
  for (std::sregex_iterator i(block.begin(), block.end(), spot), end; i != end; ++i)
    spots.push_back({atof((*i)[1].str().c_str()), atof((*i)[2].str().c_str()), atof((*i)[3].str().c_str()),
                     atof((*i)[4].str().c_str())});
  return spots;
}

void ServerStates(benchmark::State &state) {
  const int peers = int(state.range(0));
  const std::string root = MakeScratchFolderRemovedAtExit("zek_bench_server_states");
  auto fail = [&](const std::string &why) { state.SkipWithError(why.c_str()); };
  for (auto _ : state) {
    const std::string run = root + "/run" + std::to_string(peers);
    const std::string srv = run + "/srv";
    if (!programrun::CopyContent(ZEK_DATA_DIR, srv)) return fail("cannot copy the content");
    WriteFileText(srv + "/UserData/DedicatedServer.ini", programrun::ServerSettings(false));
    const int port = programrun::FreeHostPort();
    if (!port || !programrun::SetProfileValue(srv, "Host Port Start", std::to_string(port))) return fail("no port");
    const std::string profile = ReadFileText(srv + "/UserData/Headless/Headless.PLR");
    std::smatch car;
    if (!std::regex_search(profile, car, std::regex("\nVehicle File=\"[^\"]*\\\\([^\\\\\"]+)\""))) return fail("no car");
    const std::vector<Spot> spots = GridSpots(srv);
    if (int(spots.size()) < peers) return fail("too few grid spots");

    Child server;
    if (!server.Start(srv, {ZEKDEDICATED_PATH, "config=Headless.ini", "+auto", "trace=1"}, true)) return fail("no server");
    const std::string out = srv + "/stdout.txt";
    if (!WaitForText(out, "event loaded", 120)) return fail("the server did not load its event");
    std::smatch m;
    const std::string said = ReadFileText(out);
    if (!std::regex_search(said, m, std::regex("\nhosting \"E2E Server\" on port ([0-9]+)\n"))) return fail("no port said");
    const std::string address = std::string("127.0.0.1:").append(m[1].str());

    std::vector<std::unique_ptr<Child>> drivers;
    const double peerSeconds = 120.0 + kSettle + kWindow;
    for (int k = 0; k < peers; ++k) {
      const std::string dir = run + "/p" + std::to_string(k);
      if (!programrun::CopyContent(ZEK_DATA_DIR, dir)) return fail("cannot copy the content");
      const Spot &s = spots[size_t(k)];
      const double speed = k % 2 == 0 ? 5.0 : 40.0;
      char drive[5][32];
      snprintf(drive[0], 32, "%.3f", s.x);
      snprintf(drive[1], 32, "%.3f", s.y);
      snprintf(drive[2], 32, "%.3f", s.z);
      snprintf(drive[3], 32, "%.3f", speed * std::sin(s.yaw));
      snprintf(drive[4], 32, "%.3f", speed * std::cos(s.yaw));
      drivers.push_back(std::make_unique<Child>());
      if (!drivers.back()->Start(dir, {ZEKTOOL_PATH, "mp", "peer", address, "--name", std::string("P").append(std::to_string(k)), "--vehicle",
                                       car[1].str(), "--drive", drive[0], drive[1], drive[2], drive[3], drive[4],
                                       "--seconds", std::to_string(int(peerSeconds))},
                                 false))
        return fail("no peer");
    }
    const std::string full = std::string("| Players: ").append(std::to_string(peers)).append(" / 16 |");
    if (!WaitForText(out, full, 90)) return fail("not every player joined");
    for (auto &d : drivers)
      if (!WaitForText(d->dir + "/stdout.txt", "\ndrive slot ", 60)) return fail("a peer does not drive");
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));

    const auto begin = std::chrono::steady_clock::now();
    const double serverBegin = server.RunningCpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(kWindow));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double cpu = server.RunningCpuSeconds() - serverBegin;
    server.Signal(SIGTERM);
    server.Wait(60);
    for (auto &d : drivers) d->Wait(30);
    state.SetIterationTime(wall);
    state.counters["peers"] = peers;
    state.counters["server_core_pct"] = 100.0 * cpu / wall;
    state.counters["server_us_per_state"] = 1e6 * cpu / (double(peers) * kStatesPerSecond * wall);
  }
}

BENCHMARK(ServerStates)->Arg(8)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

// The dedicated server under a race, as its operator plans with it: the server on the sample
// track, two headless games whose cars the computer drives, and (for the full grid) fourteen
// more peers made of the session's code (zektool mp peer), each driving from its grid spot
// along the grid's direction at 40 m/s. Child processes on loopback, one iteration each, in
// real time. Over 60 s from the green flag: the server's share of one core (user and system time
// from /proc over wall time) and its resident memory, each game's share of a core, and what a
// client receives per second (the games' "Network totals" and the peers' --stats, over their
// whole session), mean and largest.
#include <benchmark/benchmark.h>

#include <signal.h>

#include <algorithm>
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

const double kWindow = 60.0;  // seconds measured from the green flag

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

void MpRace(benchmark::State &state) {
  const int peers = int(state.range(0));
  const std::string root = MakeScratchFolderRemovedAtExit("zek_bench_mp_race");
  auto fail = [&](const std::string &why) { state.SkipWithError(why.c_str()); };
  for (auto _ : state) {
    const std::string run = root + "/run" + std::to_string(peers);
    const std::string srv = run + "/srv";
    if (!programrun::CopyContent(ZEK_DATA_DIR, srv)) return fail("cannot copy the content");
    WriteFileText(srv + "/UserData/DedicatedServer.ini", programrun::ServerSettings(true));
    const int port = programrun::FreeHostPort();
    if (!port || !programrun::SetProfileValue(srv, "Host Port Start", std::to_string(port))) return fail("no port");
    const std::string profile = ReadFileText(srv + "/UserData/Headless/Headless.PLR");
    std::smatch car;
    if (!std::regex_search(profile, car, std::regex("\nVehicle File=\"[^\"]*\\\\([^\\\\\"]+)\""))) return fail("no car");
    const std::vector<Spot> spots = GridSpots(srv);
    if (int(spots.size()) < 2 + peers) return fail("too few grid spots");

    Child server;
    if (!server.Start(srv, {ZEKDEDICATED_PATH, "config=Headless.ini", "+auto", "trace=2"}, true)) return fail("no server");
    const std::string out = srv + "/stdout.txt";
    if (!WaitForText(out, "event loaded", 120)) return fail("the server did not load its event");
    std::smatch m;
    const std::string said = ReadFileText(out);
    if (!std::regex_search(said, m, std::regex("\nhosting \"E2E Server\" on port ([0-9]+)\n"))) return fail("no port said");
    std::string address = "127.0.0.1:";
    address += m[1].str();

    std::vector<std::unique_ptr<Child>> games;
    for (const char *name : {"Kim", "Lee"}) {
      const std::string dir = run + "/" + name;
      if (!programrun::CopyContent(ZEK_DATA_DIR, dir)) return fail("cannot copy the content");
      games.push_back(std::make_unique<Child>());
      if (!games.back()->Start(dir, {ZEK_PATH, "config=Headless.ini", "skipoptions", "aiplayer", "+connect", address, "+name",
                                     name, "trace=2"},
                               false))
        return fail("no game");
    }
    for (auto &g : games)
      if (!WaitForText(g->dir + "/UserData/Log/trace.txt", "aiplayer: the computer drives slot", 60))
        return fail("a game's car is not driven");
    // The peers join in the practice (the race takes no joins) and drive on until the end.
    std::vector<std::unique_ptr<Child>> drivers;
    const double peerSeconds = 240.0 + kWindow;
    for (int k = 0; k < peers; ++k) {
      const std::string dir = run + "/p" + std::to_string(k);
      if (!programrun::CopyContent(ZEK_DATA_DIR, dir)) return fail("cannot copy the content");
      const Spot &s = spots[size_t(2 + k)];
      char drive[5][32];
      snprintf(drive[0], 32, "%.3f", s.x);
      snprintf(drive[1], 32, "%.3f", s.y);
      snprintf(drive[2], 32, "%.3f", s.z);
      snprintf(drive[3], 32, "%.3f", 40.0 * std::sin(s.yaw));
      snprintf(drive[4], 32, "%.3f", 40.0 * std::cos(s.yaw));
      drivers.push_back(std::make_unique<Child>());
      if (!drivers.back()->Start(dir, {ZEKTOOL_PATH, "mp", "peer", address, "--name", std::string("P").append(std::to_string(k)), "--vehicle",
                                       car[1].str(), "--drive", drive[0], drive[1], drive[2], drive[3], drive[4],
                                       "--connection", "2", "--stats", "--seconds", std::to_string(int(peerSeconds))},
                                 false))
        return fail("no peer");
    }
    std::string full = "| Players: ";
    full.append(std::to_string(2 + peers)).append(" / 16 |");
    if (!WaitForText(out, full, 90)) return fail("not every player joined");
    for (auto &d : drivers)
      if (!WaitForText(d->dir + "/stdout.txt", "\ndrive slot ", 60)) return fail("a peer does not drive");
    server.Type("next session");
    if (!WaitForText(out, "| Session: Race - Green |", 180)) return fail("no green flag");

    const auto begin = std::chrono::steady_clock::now();
    const double serverBegin = server.RunningCpuSeconds();
    std::vector<double> gameBegin;
    for (auto &g : games) gameBegin.push_back(g->RunningCpuSeconds());
    std::this_thread::sleep_for(std::chrono::duration<double>(kWindow));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double serverShare = (server.RunningCpuSeconds() - serverBegin) / wall;
    const double resident = server.ResidentMegabytes();
    std::vector<double> gameShare;
    for (size_t i = 0; i < games.size(); ++i) gameShare.push_back((games[i]->RunningCpuSeconds() - gameBegin[i]) / wall);

    // The server first (its results), then the games; the peers hear the session end.
    server.Signal(SIGTERM);
    server.Wait(60);
    for (auto &g : games) g->Signal(SIGTERM);
    for (auto &g : games) g->Wait(60);
    for (auto &d : drivers) d->Wait(30);
    std::vector<double> received;
    for (auto &g : games) received.push_back(programrun::ReceivedPerSecond(g->dir + "/UserData/Log/trace.txt"));
    for (auto &d : drivers) {
      const std::string text = ReadFileText(d->dir + "/stdout.txt");
      std::smatch b;
      if (std::regex_search(text, b, std::regex("\nbytes in ([0-9]+) out [0-9]+ seconds ([0-9.]+)\n")) &&
          atof(b[2].str().c_str()) > 0.0)
        received.push_back(atof(b[1].str().c_str()) / atof(b[2].str().c_str()));
      else
        received.push_back(-1.0);
    }
    if (std::count(received.begin(), received.end(), -1.0) > 0) return fail("a client gave no byte count");
    double sum = 0.0, most = 0.0;
    for (double r : received) {
      sum += r;
      most = std::max(most, r);
    }
    state.SetIterationTime(wall);
    state.counters["cars"] = 2 + peers;
    state.counters["server_core_pct"] = 100.0 * serverShare;
    state.counters["server_rss_MB"] = resident;
    state.counters["client_rx_Bps_mean"] = sum / double(received.size());
    state.counters["client_rx_Bps_max"] = most;
    state.counters["game_core_pct_Kim"] = 100.0 * gameShare[0];
    state.counters["game_core_pct_Lee"] = 100.0 * gameShare[1];
  }
}

BENCHMARK(MpRace)->Arg(0)->Arg(14)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

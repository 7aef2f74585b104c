// Loading a player profile: a full .PLR (every setting the game writes, some 830 lines) read
// into the profile as the game does when the player picks it. Once with the lines as the game
// saves them, once with their order reversed, as a hand-edited or foreign file may have them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "gamesetup/plrfile.h"

using namespace ktrn;

namespace fs = std::filesystem;

namespace {

// A working folder of its own holding UserData/Bench/Bench.PLR as a new profile saves it.
struct ProfileFolder {
  fs::path folder;
  PlayerFile *profile = nullptr;

  bool Make() {
    std::error_code ec;
    std::random_device random;
    folder = fs::temp_directory_path(ec) / ("zek_bench_profile_" + std::to_string(random()));
    if (!fs::create_directories(folder, ec)) return false;
    fs::current_path(folder, ec);
    if (ec) return false;
    profile = new PlayerFile;
    profile->saveFolder.Assign("UserData\\");
    return profile->Create("Bench") == 0;
  }

  ~ProfileFolder() {
    delete profile;
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(ec), ec);
    fs::remove_all(folder, ec);
  }
};

std::vector<std::string> ReadLines(const fs::path &file) {
  std::vector<std::string> lines;
  FILE *f = fopen(file.c_str(), "rb");
  if (!f) return lines;
  char line[1024];
  while (fgets(line, sizeof line, f)) lines.push_back(line);
  fclose(f);
  return lines;
}

bool WriteLines(const fs::path &file, const std::vector<std::string> &lines) {
  FILE *f = fopen(file.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  for (const std::string &line : lines) ok = ok && fputs(line.c_str(), f) >= 0;
  return fclose(f) == 0 && ok;
}

void LoadProfile(benchmark::State &state, bool reversed) {
  ProfileFolder made;
  if (!made.Make()) {
    state.SkipWithError("cannot make the profile");
    return;
  }
  fs::path file = made.folder / "UserData" / "Bench" / "Bench.PLR";
  std::vector<std::string> lines = ReadLines(file);
  if (reversed) {
    std::vector<std::string> back(lines.rbegin(), lines.rend());
    if (!WriteLines(file, back)) {
      state.SkipWithError("cannot rewrite the profile");
      return;
    }
  }
  for (auto _ : state) {
    if (made.profile->Load(1) != 0) {
      state.SkipWithError("the profile did not load");
      break;
    }
  }
  state.counters["lines"] = (double)lines.size();
  state.SetItemsProcessed(state.iterations() * (int64_t)lines.size());
}

void BM_ProfileLoad(benchmark::State &state) { LoadProfile(state, false); }
void BM_ProfileLoadReversed(benchmark::State &state) { LoadProfile(state, true); }

}  // namespace

BENCHMARK(BM_ProfileLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProfileLoadReversed)->Unit(benchmark::kMicrosecond);

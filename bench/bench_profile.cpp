// Loading a player profile: a full .PLR (every setting the game writes, some 830 lines) read
// into the profile as the game does when the player picks it. Once with the lines as the game
// saves them, once with their order reversed, as a hand-edited or foreign file may have them,
// and once as a megabyte of blank lines, which must load in well under a second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "gamesetup/plrfile.h"
#include "platform/sys_public.h"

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
    if (!Sys_ChangeFolder(folder.c_str())) return false;
    profile = new PlayerFile;
    profile->saveFolder.Assign("UserData\\");
    return profile->Create("Bench") == 0;
  }

  ~ProfileFolder() {
    delete profile;
    std::error_code ec;
    Sys_ChangeFolder(fs::temp_directory_path(ec).c_str());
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

// The file's lines: as saved, reversed, or the header line followed by a megabyte of blank
// lines (a damaged or hostile file whose size must not make the load slow).
enum Shape { AS_SAVED, REVERSED, BLANK_MEGABYTE };

void LoadProfile(benchmark::State &state, Shape shape) {
  ProfileFolder made;
  if (!made.Make()) {
    state.SkipWithError("cannot make the profile");
    return;
  }
  fs::path file = made.folder / "UserData" / "Bench" / "Bench.PLR";
  std::vector<std::string> lines = ReadLines(file);
  if (shape == REVERSED) std::reverse(lines.begin(), lines.end());
  if (shape == BLANK_MEGABYTE) {
    lines.resize(1);  // the data-file header line
    lines.resize(1 + (1 << 20), "\n");
  }
  if (shape != AS_SAVED && !WriteLines(file, lines)) {
    state.SkipWithError("cannot rewrite the profile");
    return;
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

void BM_ProfileLoad(benchmark::State &state) { LoadProfile(state, AS_SAVED); }
void BM_ProfileLoadReversed(benchmark::State &state) { LoadProfile(state, REVERSED); }
void BM_ProfileLoadBlankMegabyte(benchmark::State &state) { LoadProfile(state, BLANK_MEGABYTE); }

}  // namespace

BENCHMARK(BM_ProfileLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProfileLoadReversed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProfileLoadBlankMegabyte)->Unit(benchmark::kMillisecond);

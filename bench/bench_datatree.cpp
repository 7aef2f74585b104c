// Loading tree documents with very many siblings: 300 000 lines below one node, and 300 000
// top-level lines of one name (so all fall in one hash bucket). Appending a node must not walk
// its siblings, or such a file takes minutes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "engine/datatree.h"

namespace fs = std::filesystem;

namespace {

const int kLines = 300000;

// A document in a scratch file of its own, removed at the end.
struct TreeDocument {
  fs::path file;

  bool Make(bool nested) {
    std::error_code ec;
    std::random_device random;
    file = fs::temp_directory_path(ec) / ("zek_bench_tree_" + std::to_string(random()) + ".txt");
    FILE *f = fopen(file.c_str(), "wb");
    if (!f) return false;
    bool ok = !nested || fputs("Parent\n{\n", f) >= 0;
    for (int i = 0; ok && i < kLines; ++i) ok = fprintf(f, "Entry = %d\n", i) > 0;
    if (nested) ok = ok && fputs("}\n", f) >= 0;
    return fclose(f) == 0 && ok;
  }

  ~TreeDocument() {
    std::error_code ec;
    fs::remove(file, ec);
  }
};

void LoadSiblings(benchmark::State &state, bool nested) {
  TreeDocument document;
  if (!document.Make(nested)) {
    state.SkipWithError("cannot write the document");
    return;
  }
  for (auto _ : state) {
    DataTree tree;
    if (!tree.Load(document.file.c_str(), nullptr)) {
      state.SkipWithError("the document did not load");
      break;
    }
    benchmark::DoNotOptimize(tree.buckets[0]);
  }
  state.counters["lines"] = kLines;
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_TreeLoadChildren(benchmark::State &state) { LoadSiblings(state, true); }
void BM_TreeLoadTopLevel(benchmark::State &state) { LoadSiblings(state, false); }

}  // namespace

BENCHMARK(BM_TreeLoadChildren)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeLoadTopLevel)->Unit(benchmark::kMillisecond);

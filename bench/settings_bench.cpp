// Accessor cost: the save-icon switch is asked on every draw; it should cost about what a plain
// load of a global does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/settings_store.h"

namespace {

int g_plain = 1;

void load_store() {
  static bool done = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "kestr_bench_XXXXXX").string();
    if (!mkdtemp(dir.data())) return false;
    app::g_store.Reset(dir, [] {});
    app::Get();
    std::filesystem::remove_all(dir);
    return true;
  }();
  (void)done;
}

void BM_PlainGlobalLoad(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(g_plain);
    int v = g_plain;
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_PlainGlobalLoad);

// The same load behind a call the compiler cannot inline: what any accessor called from another
// module costs at least.
__attribute__((noinline)) int plain_through_call() { return g_plain; }

void BM_PlainGlobalLoadThroughCall(benchmark::State& state) {
  for (auto _ : state) {
    int v = plain_through_call();
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_PlainGlobalLoadThroughCall);

void BM_HideSaveIcon(benchmark::State& state) {
  load_store();
  for (auto _ : state) {
    int v = kestr_HideSaveIcon();
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_HideSaveIcon);

}  // namespace

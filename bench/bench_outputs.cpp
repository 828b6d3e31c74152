// Cost of putting outputs in place as the tools do (OutputFile::commit): a region table
// (160,000 bytes) saved over the old one, as vlptv edit saves; and a numbered set of 100 and
// 2,400 pictures of 4 KB each replacing an older set of the same length with -y, as a render
// into out/m%04d.png does. Each includes syncing what is written to the disk before the rename
// and the folder after, and for the set, setting the old files aside so that a failure partway
// leaves them whole. The files are written before the clock runs: only the commit is timed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/common/output_file.h"

namespace {

namespace fs = std::filesystem;

fs::path fresh_folder()
{
    char pattern[] = "/tmp/vlptv-bench-outputs-XXXXXX";
    return mkdtemp(pattern);
}

void put(const fs::path& path, size_t bytes)
{
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'p');
}

std::string numbered(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "m%04d.png", n);
    return name;
}

void BM_TableSaved(benchmark::State& state)
{
    const fs::path dir = fresh_folder();
    put(dir / "t.dat", 160000);
    for (auto _ : state) {
        state.PauseTiming();
        tools::OutputFile out(dir / "t.dat", tools::Existing::replace);
        put(out.temp(), 160000);
        state.ResumeTiming();
        out.commit();
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_TableSaved)->Unit(benchmark::kMillisecond);

void BM_SetReplaced(benchmark::State& state)
{
    const int files = static_cast<int>(state.range(0));
    const fs::path dir = fresh_folder();
    for (int n = 1; n <= files; n++) {
        put(dir / numbered(n), 4096);
    }
    for (auto _ : state) {
        state.PauseTiming();
        tools::OutputFile out(dir / "m%04d.png", tools::Existing::replace);
        for (int n = 1; n <= files; n++) {
            put(out.temp().parent_path() / numbered(n), 4096);
        }
        state.ResumeTiming();
        out.commit();
    }
    state.counters["files"] = files;
    fs::remove_all(dir);
}
BENCHMARK(BM_SetReplaced)->Arg(100)->Arg(2400)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// ListFile of a local folder with 1,000 and with 100,000 entries: the folder
// is read, each entry examined without following links, sorted by name and
// given its virtual path. Reports the time per entry, the bytes a listing
// keeps per entry, and the process's peak resident memory. A listing must
// grow as n log n in time and linearly in memory. ListAnswer times the whole
// answer of POST /file/list for 1,000 entries: the view and its JSON bytes.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLIX_BENCH=ON
//   ninja -C build-bench bench_tree
//   build-bench/bench/tree/bench_tree --benchmark_filter='/1000$'
//   build-bench/bench/tree/bench_tree --benchmark_filter='/100000$'
//   build-bench/bench/tree/bench_tree --benchmark_filter='ListAnswer'
// (one size per run, so that the peak memory belongs to that size)

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "engines/native/native.hpp"
#include "logic/storages.hpp"
#include "logic/tree.hpp"
#include "model/db.hpp"
#include "msg/envelope.hpp"
#include "msg/fileinfo.hpp"
#include "support/memory_http.hpp"

namespace {

using namespace pellix;

// Peak resident set size in kB (VmHWM).
double peakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr);
    }
    return 0;
}

// Bytes the allocator has handed out, large blocks (mapped separately) included.
std::size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A folder of n empty files with names of mixed length, made once per size.
std::string folderWith(std::int64_t n) {
    static std::map<std::int64_t, std::string> made;
    if (auto it = made.find(n); it != made.end()) return it->second;
    std::string tmpl = (std::filesystem::temp_directory_path() / "pellix-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    for (std::int64_t i = 0; i < n; ++i) {
        // Names in no particular order so that sorting has work to do.
        const std::string name = tmpl + "/file-" + std::to_string((i * 7919) % n) + (i % 3 ? ".txt" : ".mkv");
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) std::abort();
        ::close(fd);
    }
    made[n] = tmpl;
    std::atexit([] {
        for (const auto& [size, path] : made) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    });
    return tmpl;
}

// Mounts root at /bench with the native engine, alone in the tree.
bool mountAtBench(benchmark::State& state, const std::string& root) {
    logic::unmountAll();
    auto engine = native::New();
    model::Storage record;
    record.MountPath = "/bench";
    record.Engine = "native";
    record.Status = "work";
    record.Extra = "{\"root_path\":\"" + root + "\"}";
    if (!logic::initStorage(engine, record)) {
        state.SkipWithError("mount failed");
        return false;
    }
    return true;
}

void BM_ListFile(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const std::string root = folderWith(n);

    if (!mountAtBench(state, root)) return;

    std::size_t kept = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto listing = logic::ListFile("/bench");
        if (!listing || static_cast<std::int64_t>((*listing)->size()) != n) {
            state.SkipWithError("listing failed");
            return;
        }
        kept = heapInUse() - before;
        benchmark::DoNotOptimize(listing);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["time_per_entry"] =
        benchmark::Counter(static_cast<double>(n) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["kept_bytes_per_entry"] = static_cast<double>(kept) / static_cast<double>(n);
    state.counters["peak_rss_kb"] = peakRssKb();
    logic::unmountAll();
}

BENCHMARK(BM_ListFile)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The answer's envelope written to a response as the file endpoints write
// it; gives the body's size.
std::size_t answer(const msg::ListFileResp& view) {
    support::MemoryExchange ex("POST", "/file/list");
    msg::WriteResp(ex.ctx, msg::WriteSuccess([&](util::JsonWriter& w) { msg::WriteJson(w, view); }));
    return ex.writer.body.size();
}

// The whole answer of POST /file/list for a local folder: ViewListFile (the
// listing, the folder setting read from the database) and the envelope's
// JSON bytes written to a response held in memory. Reports the time and
// the answer's bytes per entry.
void BM_ListAnswer(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const std::string root = folderWith(n);
    const std::string db = root + ".db";
    if (!model::OpenDb(db)) {
        state.SkipWithError("database failed");
        return;
    }

    if (!mountAtBench(state, root)) return;

    std::size_t bytes = 0;
    for (auto _ : state) {
        auto view = logic::ViewListFile("/bench");
        if (!view || !view->List || static_cast<std::int64_t>(view->List->size()) != n) {
            state.SkipWithError("listing failed");
            return;
        }
        bytes = answer(*view);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["time_per_entry"] =
        benchmark::Counter(static_cast<double>(n) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_entry"] = static_cast<double>(bytes) / static_cast<double>(n);
    logic::unmountAll();
    model::CloseDb();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
}

BENCHMARK(BM_ListAnswer)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

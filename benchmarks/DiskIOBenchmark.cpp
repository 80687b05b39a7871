// File digests of a 1 GiB file beside sha256sum and md5sum, and merge_move of 10,000
// files into an existing folder beside one `mv -t` of the same files. The peer tools
// run as child processes on the same files in the same run. See docs/benchmarks.md
// ("Disk I/O") for the command and results. Times are wall-clock times: the peer tools
// spend theirs in child processes.

#include "common/diskio/MoveFile.h"
#include "common/encryption/encryption.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kHashFileBytes = 1ull << 30;  // 1 GiB
constexpr int kMergeFileCount = 10000;
constexpr std::size_t kMergeFileBytes = 100;

// One scratch folder for the whole run (under $TMPDIR or /tmp), removed at exit.
class Scratch {
public:
    Scratch()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/tq-bench-diskio-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        folder = pattern;
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string folder;
};

Scratch& scratch()
{
    static Scratch instance;
    return instance;
}

// The 1 GiB file, written once, of bytes that are not all alike.
const std::string& hashFile()
{
    static const std::string kPath = [] {
        const std::string file = scratch().folder + "/one-gibibyte";
        std::ofstream out(file, std::ios::binary);
        std::vector<char> block(1 << 20);
        std::uint32_t value = 12345;
        for (char& c : block) {
            value = value * 1103515245u + 12345u;
            c = static_cast<char>(value >> 16);
        }
        for (std::uint64_t written = 0; written < kHashFileBytes; written += block.size()) {
            block[0] = static_cast<char>(written >> 20);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        if (!out)
            throw std::runtime_error("cannot write the 1 GiB file");
        return file;
    }();
    return kPath;
}

// Runs a program from an argument list with its output discarded; the exit code.
int runQuietly(const std::vector<std::string>& arguments)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Sha256File(benchmark::State& state)
{
    const std::string& file = hashFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(Common::Encryption::sha256_file(file));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHashFileBytes));
}

void Md5File(benchmark::State& state)
{
    const std::string& file = hashFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(Common::Encryption::md5_file(file));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHashFileBytes));
}

void PeerTool(benchmark::State& state, const char* tool)
{
    const std::string& file = hashFile();
    for (auto _ : state) {
        if (runQuietly({tool, file}) != 0)
            state.SkipWithError("the tool failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHashFileBytes));
}

// A source folder of kMergeFileCount files and an empty target folder.
std::vector<std::string> prepareMerge(const std::string& source, const std::string& target)
{
    std::error_code ignored;
    fs::remove_all(source, ignored);
    fs::remove_all(target, ignored);
    fs::create_directories(source);
    fs::create_directories(target);
    const std::string content(kMergeFileBytes, 'm');
    std::vector<std::string> files;
    files.reserve(kMergeFileCount);
    for (int i = 0; i < kMergeFileCount; ++i) {
        files.push_back(source + "/file-" + std::to_string(i));
        std::ofstream(files.back(), std::ios::binary) << content;
    }
    return files;
}

void MergeMove(benchmark::State& state)
{
    const std::string source = scratch().folder + "/merge-source";
    const std::string target = scratch().folder + "/merge-target";
    for (auto _ : state) {
        state.PauseTiming();
        prepareMerge(source, target);
        state.ResumeTiming();
        if (!dio::merge_move(source, target, 0))
            state.SkipWithError("merge_move failed");
    }
    state.SetItemsProcessed(state.iterations() * kMergeFileCount);
}

void MvTool(benchmark::State& state)
{
    const std::string source = scratch().folder + "/mv-source";
    const std::string target = scratch().folder + "/mv-target";
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> arguments = {"mv", "-t", target};
        const std::vector<std::string> files = prepareMerge(source, target);
        arguments.insert(arguments.end(), files.begin(), files.end());
        state.ResumeTiming();
        if (runQuietly(arguments) != 0)
            state.SkipWithError("mv failed");
    }
    state.SetItemsProcessed(state.iterations() * kMergeFileCount);
}

}  // namespace

BENCHMARK(Sha256File)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(PeerTool, sha256sum, "sha256sum")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(Md5File)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(PeerTool, md5sum, "md5sum")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(MergeMove)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(MvTool)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

BENCHMARK_MAIN();

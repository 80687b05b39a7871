// Log lines through the whole logging path (LogLine, output lock, log stream, ring side,
// ring) from 1 and 8 threads, with the ring side plain and AES-encrypted.
//
// The logging library reads its settings (the log key among them) before main. So main
// prepares a settings store with a log key in a temporary folder and runs this program once
// more with XDG_CONFIG_HOME pointing there; the real user's settings are never touched.
#include "common/chatter_lib/ChatterAes.h"
#include "common/chatter_lib/ChatterLibInitializer.h"
#include "common/chatter_lib/CircularBuffer.h"
#include "common/chatter_lib/LogLine.h"
#include "common/chatter_lib/SetLogEncryptMode.h"
#include "common/settings/Settings.h"
#include "platform/registry/Registry.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kPreparedSwitch = "--logging-store-prepared";
constexpr const char* kBenchmarkLogKey = "Bench-log-key-16";

// A typical line of the hub link: a few text items and numbers, about 90 bytes with its header.
void logTypicalLine(int counter)
{
    logDebug() << "Comm thread: sent frame" << counter << "to node" << 22 << "port" << 20497
               << "bytes" << 1432;
}

template <int Mode>
void setMode(const benchmark::State&)
{
    setLogEncryptMode(Mode);
}

void BM_LogLine(benchmark::State& state)
{
    int counter = 0;
    for (auto _ : state)
        logTypicalLine(++counter);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LogLine)
    ->Name("LogLine/plain")
    ->Setup(setMode<ChatterLib::EncryptNone>)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(BM_LogLine)
    ->Name("LogLine/encrypted")
    ->Setup(setMode<ChatterLib::EncryptAll>)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

void BM_Printf(benchmark::State& state)
{
    int counter = 0;
    for (auto _ : state)
        chatter_printf_debug("Comm thread: sent frame %d to node %d port %d bytes %d", ++counter,
                             22, 20497, 1432);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Printf)
    ->Name("Printf/plain")
    ->Setup(setMode<ChatterLib::EncryptNone>)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

// The console table, then the figure of the task: how many times one thread's lines per
// second the threads write together, in this run.
class ThreadRatioReporter : public benchmark::ConsoleReporter {
public:
    ThreadRatioReporter()
        : benchmark::ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("items_per_second");
            if (run.error_occurred || rate == run.counters.end())
                continue;
            // Repeated: the median stands for the repetitions; single: the run itself.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            Figure& figure = figures[run.run_name.function_name][run.threads];
            if (median || !figure.fromMedian)
                figure = Figure{rate->second.value, median};
        }
    }

    void Finalize() override
    {
        benchmark::ConsoleReporter::Finalize();
        std::printf("\nLines per second of all threads against one thread, same run:\n");
        for (const auto& [name, byThreads] : figures) {
            const auto one = byThreads.find(1);
            if (one == byThreads.end() || one->second.linesPerSecond <= 0)
                continue;
            for (const auto& [threads, figure] : byThreads) {
                if (threads == 1)
                    continue;
                std::printf("  %-20s %2lld threads %6.2f M/s, 1 thread %6.2f M/s: %.2f x\n",
                            name.c_str(), static_cast<long long>(threads),
                            figure.linesPerSecond / 1e6, one->second.linesPerSecond / 1e6,
                            figure.linesPerSecond / one->second.linesPerSecond);
            }
        }
        double load[3] = {0, 0, 0};
        if (getloadavg(load, 3) == 3)
            std::printf("Load average %.2f %.2f %.2f on %ld processors\n", load[0], load[1],
                        load[2], sysconf(_SC_NPROCESSORS_ONLN));
        std::fflush(stdout);
    }

private:
    struct Figure {
        double linesPerSecond = 0;
        bool fromMedian = false;
    };
    std::map<std::string, std::map<std::int64_t, Figure>> figures;
};

bool prepareStore(const std::string& root)
{
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    // The log key is an installation setting: a machine-wide store of the benchmark's own.
    setenv("TQ_MACHINE_REGISTRY", (root + "/machine").c_str(), 1);
    Registry::Key key;
    if (Registry::createKey(Registry::Hive::CurrentUser, u"Software\\Brindle\\Zovodev",
                            Registry::KEY_ALL_ACCESS, key) != Registry::ERROR_SUCCESS)
        return false;
    key.close();
    Registry::Key machine;
    if (Registry::createKey(Registry::Hive::LocalMachine, u"Software\\Brindle\\Zovodev",
                            Registry::KEY_ALL_ACCESS, machine) != Registry::ERROR_SUCCESS)
        return false;
    const std::u16string keyText(
        kBenchmarkLogKey, kBenchmarkLogKey + std::char_traits<char>::length(kBenchmarkLogKey));
    if (Registry::setValue(machine, u"log_encryption_key", Registry::REG_SZ, keyText.data(),
                           static_cast<std::uint32_t>(keyText.size() * sizeof(char16_t))) !=
        Registry::ERROR_SUCCESS)
        return false;
    const Settings settings;
    settings.writeValue("system_log_enable", "0");
    return settings.getLogEncryptionKey() == kBenchmarkLogKey;
}

// The encrypted figures mean nothing unless the library got the key: one encrypted line must
// decrypt again.
bool libraryEncrypts()
{
    ChatterLib::ChatterLibInitializer* library = ChatterLib::ChatterLibInitializer::global();
    if (!library)
        return false;
    CircularBuffer& ring = *library->GetCircularBuffer();
    ring.clear();
    setLogEncryptMode(ChatterLib::EncryptAll);
    logDebug() << "probe";
    setLogEncryptMode(ChatterLib::DefaultEncrypted);
    try {
        return ChatterLib::detail::decrypt_aes(ring.lines().front(), kBenchmarkLogKey)
                   .find("]: probe") != std::string::npos;
    } catch (const std::exception&) {
        return false;
    }
}

// Runs this program again on a prepared store and returns its exit code.
int rerunWithStore(int argc, char** argv)
{
    char pattern[] = "/tmp/logging-benchmark-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::cerr << "cannot make a temporary folder\n";
        return 1;
    }
    const std::string root = pattern;
    int status = 1;
    if (prepareStore(root)) {
        std::vector<char*> args(argv, argv + argc);
        std::string prepared = kPreparedSwitch;
        args.push_back(&prepared[0]);
        args.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            execv("/proc/self/exe", args.data());
            _exit(127);
        }
        int waited = 0;
        if (child > 0 && waitpid(child, &waited, 0) == child && WIFEXITED(waited))
            status = WEXITSTATUS(waited);
    } else {
        std::cerr << "cannot prepare the settings store\n";
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[argc - 1], kPreparedSwitch) != 0)
        return rerunWithStore(argc, argv);
    --argc;
    if (!libraryEncrypts()) {
        std::cerr << "the logging library did not get the benchmark's log key\n";
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ThreadRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// Hub link on loopback: one frame and its receipt token through the transport and through
// the blocking send of comms::Communication, beside a raw TCP ping-pong of the same
// bytes; pooled sends per second; frame build and parse.
// See docs/benchmarks.md ("Hub link") for the command and results.

#include "comms/Communication.h"
#include "comms/CommunicationObj.h"
#include "comms/HubClient.h"
#include "comms/MessageContainer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The 84-byte registration frame: what the program sends most.
comms::MessagePtr registration()
{
    comms::MessagePtr msg(message_create());
    const char name[20] = "Screenshot";
    message_add_part(msg.get(), 20, name);
    hub_build_header(msg.get(), 3u, 0u, 30u, 40000u, 2u, 12345u);
    return msg;
}

std::vector<std::uint8_t> registrationBytes()
{
    comms::MessagePtr msg = registration();
    const message_buffer_s frame = message_serialize(msg.get());
    return std::vector<std::uint8_t>(frame.buffer.get(), frame.buffer.get() + frame.length);
}

std::uint32_t accept_all(comms::CommunicationObj, message_s*, void*)
{
    return 0;
}

// Counts completions. A waiter first watches the count for a moment, as the blocking
// send does (comms::Communication::send), and then sleeps until the number is reached.
struct Done {
    static constexpr auto kWatch = std::chrono::microseconds(200);

    std::mutex lock;
    std::condition_variable changed;
    std::atomic<std::uint64_t> completed{0};
    std::atomic<std::uint64_t> failed{0};

    static void done(int status, void* user)
    {
        auto* self = static_cast<Done*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->failed += status != 0 ? 1 : 0;
        ++self->completed;
        self->changed.notify_all();
    }
    void waitFor(std::uint64_t n)
    {
        const auto until = std::chrono::steady_clock::now() + kWatch;
        while (completed.load(std::memory_order_acquire) < n)
            if (std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            } else {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return completed >= n; });
                return;
            }
    }
};

// A sender and a receiver transport in this process.
struct TransportPair {
    comms::CommunicationObj sender = nullptr;
    comms::CommunicationObj receiver = nullptr;
    TransportPair()
    {
        create_communication(1, 0, &receiver, accept_all, nullptr);
        create_communication(2, 0, &sender, accept_all, nullptr);
    }
    ~TransportPair()
    {
        destroy_communication(&sender);
        destroy_communication(&receiver);
    }
};

void BM_FrameAndReceiptRoundTrip(benchmark::State& state)
{
    TransportPair pair;
    comms::MessagePtr msg = registration();
    Done done;
    std::uint64_t sent = 0;
    for (auto _ : state) {
        send_message(pair.sender, msg.get(), communication_port(pair.receiver), Done::done, &done);
        done.waitFor(++sent);
    }
    if (done.failed)
        state.SkipWithError("a send failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The program's own road: comms::Communication::send with the hub header in front (the
// same 84 bytes: the header and one 20-byte field), waiting for the delivery; the
// receiver stands in for the hub and answers every frame with token 0.
void BM_BlockingSendRoundTrip(benchmark::State& state)
{
    comms::CommunicationObj hub = nullptr;
    create_communication(3, 0, &hub, accept_all, nullptr);
    {
        comms::CommunicationOptions options;
        options.hub.unregisterWaitPolls = 0;  // the stand-in never confirms
        comms::Communication link(communication_port(hub), 30, 0, "Screenshot", {}, false, options);
        comms::Message message(comms::kMsgPing);
        const char name[20] = "Screenshot";
        message.add_field(sizeof name, name);
        try {
            for (auto _ : state)
                link.send(comms::kHubNodeId, comms::kHubNodePort, 1, message, 5000);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
    }
    destroy_communication(&hub);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

int loopbackListener(std::uint16_t* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 1);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    *port = ntohs(address.sin_port);
    return fd;
}

// Reads count bytes; polling: never sleeps in the kernel, asks again at once instead.
bool readExactly(int fd, std::uint8_t* out, std::size_t count, bool polling)
{
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::recv(fd, out + got, count - got, polling ? MSG_DONTWAIT : 0);
        if (n < 0 && polling && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The same exchange without the transport: write the frame, read the 4-byte token, on
// one TCP connection whose server reads the frame by its total field. Blocking: both
// threads sleep in recv until the bytes are there. Polling: neither ever sleeps, which
// is the floor the loopback itself sets.
void rawPingPong(benchmark::State& state, bool polling)
{
    std::uint16_t port = 0;
    const int listener = loopbackListener(&port);
    std::thread server([listener, polling] {
        const int fd = ::accept(listener, nullptr, nullptr);
        std::vector<std::uint8_t> frame(65536);
        const std::uint8_t token[4] = {0, 0, 0, 0};
        while (readExactly(fd, frame.data(), 4, polling)) {
            std::uint32_t total;
            std::memcpy(&total, frame.data(), 4);
            if (total < 8 || total > frame.size() ||
                !readExactly(fd, frame.data() + 4, total - 4, polling))
                break;
            if (::send(fd, token, 4, MSG_NOSIGNAL) != 4)
                break;
        }
        ::close(fd);
    });
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);

    const std::vector<std::uint8_t> frame = registrationBytes();
    std::uint8_t token[4];
    for (auto _ : state) {
        if (::send(client, frame.data(), frame.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(frame.size()) ||
            !readExactly(client, token, 4, polling)) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    ::close(client);
    server.join();
    ::close(listener);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_RawTcpPingPong(benchmark::State& state)
{
    rawPingPong(state, false);
}

void BM_RawTcpPingPongPolling(benchmark::State& state)
{
    rawPingPong(state, true);
}

// Many sends in flight at once: up to 26 connections, the rest queued, connections
// reused from the pool.
void BM_PooledSends(benchmark::State& state)
{
    TransportPair pair;
    comms::MessagePtr msg = registration();
    const auto batch = static_cast<std::uint64_t>(state.range(0));
    Done done;
    std::uint64_t sent = 0;
    for (auto _ : state) {
        for (std::uint64_t i = 0; i < batch; ++i)
            send_message(pair.sender, msg.get(), communication_port(pair.receiver), Done::done,
                         &done);
        sent += batch;
        done.waitFor(sent);
    }
    if (done.failed)
        state.SkipWithError("a send failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(sent));
}

void BM_SerializeRegistration(benchmark::State& state)
{
    comms::MessagePtr msg = registration();
    for (auto _ : state) {
        message_clear_serialized(msg.get());
        benchmark::DoNotOptimize(message_serialize(msg.get()));
    }
}

void BM_ParseRegistration(benchmark::State& state)
{
    const std::vector<std::uint8_t> frame = registrationBytes();
    for (auto _ : state) {
        comms::MessagePtr parsed(
            message_from_bytes(static_cast<std::uint32_t>(frame.size()), frame.data()));
        benchmark::DoNotOptimize(parsed.get());
    }
}

}  // namespace

BENCHMARK(BM_FrameAndReceiptRoundTrip)->UseRealTime();
BENCHMARK(BM_BlockingSendRoundTrip)->UseRealTime();
BENCHMARK(BM_RawTcpPingPong)->UseRealTime();
BENCHMARK(BM_RawTcpPingPongPolling)->UseRealTime();
BENCHMARK(BM_PooledSends)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerializeRegistration);
BENCHMARK(BM_ParseRegistration);

// The console report, and at its end the round trips' times as multiples of the raw
// ping-pongs' in this run (the medians when repeated).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (single || median)
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override
    {
        for (const char* transport : {"BM_FrameAndReceiptRoundTrip", "BM_BlockingSendRoundTrip"})
            for (const char* raw : {"BM_RawTcpPingPong", "BM_RawTcpPingPongPolling"})
                if (times.count(transport) && times.count(raw) && times[raw] > 0)
                    GetOutputStream() << withoutPrefix(transport) << " / " << withoutPrefix(raw)
                                      << ": " << times[transport] / times[raw] << " x\n";
        ConsoleReporter::Finalize();
    }

private:
    static std::string withoutPrefix(const std::string& name) { return name.substr(3); }

    std::map<std::string, double> times;
};

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

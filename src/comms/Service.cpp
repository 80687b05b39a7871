#include "comms/Service.h"

#include "common/utils/ThreadWrapper.h"

#include <boost/asio/defer.hpp>

namespace comms {

service_s::service_s(std::chrono::microseconds pollWindow, const std::string& threadName)
    : work(boost::asio::make_work_guard(io)), retryTimer(io), pollWindow(pollWindow)
{
    thread = boost::thread(nsUtils::ThreadWrapper([this] { io.run(); }, threadName));
}

service_s::~service_s()
{
    if (thread.joinable() && !onCommThread()) {
        stop();
        thread.join();
    }
}

void service_s::stop()
{
    io.stop();
}

void service_s::join()
{
    if (thread.joinable())
        thread.join();
}

bool service_s::onCommThread() const
{
    return thread.get_id() == boost::this_thread::get_id();
}

void service_s::pollBriefly()
{
    if (pollWindow.count() <= 0)
        return;
    pollUntil = std::chrono::steady_clock::now() + pollWindow;
    // A chain of handlers is already queued, and the later pollUntil extends it, so there is at
    // most one chain.
    if (polling)
        return;
    polling = true;
    boost::asio::defer(io, [this] { keepPolling(); });
}

void service_s::keepPolling()
{
    if (std::chrono::steady_clock::now() >= pollUntil) {
        polling = false;
        return;
    }
    boost::asio::defer(io, [this] { keepPolling(); });
}

}  // namespace comms

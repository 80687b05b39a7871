#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/thread/thread.hpp>

#include <chrono>
#include <string>

namespace comms {

// The transport's I/O service and the "Comm thread" that runs it (or another thread of
// the transport, named as given). The work guard keeps the run loop going while there is
// nothing to do; only stop() ends it.
struct service_s {
    // pollWindow: how long the Comm thread keeps polling (instead of sleeping in the
    // reactor) after a step that expects an answer soon; zero never polls.
    explicit service_s(std::chrono::microseconds pollWindow = std::chrono::microseconds(0),
                       const std::string& threadName = "Comm thread");
    ~service_s();
    service_s(const service_s&) = delete;
    service_s& operator=(const service_s&) = delete;

    // Ends the run loop: no further handler runs.
    void stop();
    // Waits for the Comm thread to end. Called on the Comm thread itself it raises the
    // thread library's resource exception.
    void join();
    bool onCommThread() const;
    // On the Comm thread, after a step whose answer (a token, the next frame) usually
    // comes within microseconds: for the poll window the thread looks for ready events
    // without sleeping, so that the answer is not delayed by waking a sleeping thread.
    // It then blocks in the reactor as before.
    void pollBriefly();

    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    // Retries the creation of the listener, and paces accepting after a shortage of
    // descriptors.
    boost::asio::steady_timer retryTimer;
    boost::thread thread;

private:
    // Re-queued while the window lasts: a queued handler makes the run loop look for
    // ready events without blocking.
    void keepPolling();

    const std::chrono::steady_clock::duration pollWindow;
    // Comm thread only.
    std::chrono::steady_clock::time_point pollUntil;
    bool polling = false;
};

}  // namespace comms

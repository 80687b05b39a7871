#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/thread/thread.hpp>

namespace comms {

// The transport's I/O service and the "Comm thread" that runs it. The work guard keeps
// the run loop going while there is nothing to do; only stop() ends it.
struct service_s {
    service_s();
    ~service_s();
    service_s(const service_s&) = delete;
    service_s& operator=(const service_s&) = delete;

    // Ends the run loop: no further handler runs.
    void stop();
    // Waits for the Comm thread to end. Called on the Comm thread itself it raises the
    // thread library's resource exception.
    void join();
    bool onCommThread() const;

    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    // Retries the creation of the listener, and paces accepting after a shortage of
    // descriptors.
    boost::asio::steady_timer retryTimer;
    boost::thread thread;
};

}  // namespace comms

#pragma once

// The time-out of one wait of a connection (a connect, a write, a read), kept without
// re-arming a system timer at every step. A step only notes its deadline; the timer
// underneath stays armed at the earliest deadline it has been asked for and, when it
// fires, either reports the expiry (the wait is still under way and its deadline has
// passed), moves on to the deadline of the wait now under way, or goes quiet (no wait
// under way). A connection that exchanges frames back to back therefore re-arms its
// timer about once per time-out period instead of twice per exchange, and every
// time-out still fires at its own deadline.
//
// Comm thread only, like the connection that owns it.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace comms {

class WaitDeadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit WaitDeadline(boost::asio::io_context& io);
    WaitDeadline(const WaitDeadline&) = delete;
    WaitDeadline& operator=(const WaitDeadline&) = delete;

    // Called when a watched wait is still under way at its deadline; the wait then
    // counts as ended. Set once by the owner.
    std::function<void()> onExpired;

    // The wait starting now must end within ms milliseconds.
    void watch(std::uint32_t ms);
    // The wait under way ended; its deadline no longer counts.
    void end();
    bool watching() const { return m_watching; }

private:
    void startTimer(Clock::time_point at);
    void handleTimer();

    boost::asio::steady_timer m_timer;
    // The timer's handler may come after this object is gone (destroying the timer
    // completes its wait later); it looks here first.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
    Clock::time_point m_deadline;
    // The expiry of the timer's outstanding wait, valid while m_timerRunning.
    Clock::time_point m_timerExpiry;
    // Tells the outstanding wait's handler from those of waits replaced since.
    std::uint32_t m_timerEpoch = 0;
    bool m_timerRunning = false;
    bool m_watching = false;
};

}  // namespace comms

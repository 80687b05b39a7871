#include "comms/WaitDeadline.h"

namespace comms {

WaitDeadline::WaitDeadline(boost::asio::io_context& io) : m_timer(io) {}

void WaitDeadline::watch(std::uint32_t ms)
{
    m_deadline = Clock::now() + std::chrono::milliseconds(ms);
    m_watching = true;
    // A timer that fires earlier re-arms itself for this deadline when it does.
    if (!m_timerRunning || m_deadline < m_timerExpiry)
        startTimer(m_deadline);
}

void WaitDeadline::end()
{
    m_watching = false;
}

void WaitDeadline::startTimer(Clock::time_point at)
{
    const std::uint32_t epoch = ++m_timerEpoch;
    m_timerRunning = true;
    m_timerExpiry = at;
    // Replaces any outstanding wait, whose handler then sees an abort.
    m_timer.expires_at(at);
    m_timer.async_wait(
        [this, alive = std::weak_ptr<char>(m_alive), epoch](const boost::system::error_code& ec) {
            if (ec || alive.expired() || epoch != m_timerEpoch)
                return;
            handleTimer();
        });
}

void WaitDeadline::handleTimer()
{
    m_timerRunning = false;
    if (!m_watching)
        return;
    if (Clock::now() < m_deadline) {
        startTimer(m_deadline);
        return;
    }
    m_watching = false;
    if (onExpired)
        onExpired();
}

}  // namespace comms

#include "comms/Service.h"

#include "common/utils/ThreadWrapper.h"

namespace comms {

service_s::service_s() : work(boost::asio::make_work_guard(io)), retryTimer(io)
{
    thread = boost::thread(nsUtils::ThreadWrapper([this] { io.run(); }, "Comm thread"));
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

}  // namespace comms

/*
 * Keeps raw pointers to unfinished completion records in two sets under one lock. A completion
 * takes its record out first; abandonAll() empties both sets in one step and settles what is left.
 */
#include "comms/PendingCompletions.h"

#include "comms/FutureStatus.h"
#include "comms/UserCallbackHolder.h"

namespace comms {

namespace {

constexpr int kNotDelivered = 1;

template <typename Record>
void settle(const std::set<Record*>& records)
{
    for (Record* record : records) {
        // The result goes in before the reference is dropped, because that drop may destroy the
        // record.
        record->promise.set_value(kNotDelivered);
        misc::CStyleCallbackData::release(record);
    }
}

}  // namespace

PendingCompletions::~PendingCompletions()
{
    abandonAll();
}

void PendingCompletions::add(FutureStatus* record)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_blocking.insert(record);
}

void PendingCompletions::add(UserCallbackHolder* record)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_async.insert(record);
}

void PendingCompletions::remove(FutureStatus* record)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_blocking.erase(record);
}

void PendingCompletions::remove(UserCallbackHolder* record)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_async.erase(record);
}

void PendingCompletions::abandonAll()
{
    std::set<FutureStatus*> blocking;
    std::set<UserCallbackHolder*> async;
    {
        // Swapping under the lock lets settle() wake waiters without holding it; a second call, as
        // from the destructor, finds empty sets.
        std::lock_guard<std::mutex> guard(m_lock);
        blocking.swap(m_blocking);
        async.swap(m_async);
    }
    settle(blocking);
    settle(async);
}

}  // namespace comms

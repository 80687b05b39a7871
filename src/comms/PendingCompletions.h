#pragma once

// The completion records of one hub connection whose completion has not run yet. The
// transport drops sends that are still queued or under way when it is destroyed,
// without calling their completion; the connection then settles those records itself
// (result 1, not delivered) instead of leaking them and leaving their futures broken.

#include <mutex>
#include <set>

namespace comms {

class FutureStatus;
class UserCallbackHolder;

class PendingCompletions {
public:
    PendingCompletions() = default;
    ~PendingCompletions();
    PendingCompletions(const PendingCompletions&) = delete;
    PendingCompletions& operator=(const PendingCompletions&) = delete;

    void add(FutureStatus* record);
    void add(UserCallbackHolder* record);
    // Called by a completion before it fills the record.
    void remove(FutureStatus* record);
    void remove(UserCallbackHolder* record);
    // Once no completion can run any more: every record left gets the result 1 and its
    // completion's reference is dropped. The completion functions are not called.
    void abandonAll();

private:
    std::mutex m_lock;
    std::set<FutureStatus*> m_blocking;
    std::set<UserCallbackHolder*> m_async;
};

}  // namespace comms

#pragma once

// Binds a member function taking (node id, port, sequence, payload values by value) to
// the arguments of a processor signal (the payload values by constant reference), so
// that an object can register its member functions as message handlers:
//
//   dispatch.register_handler<comms::kMsgSystemStateDump, Basin::DumpDetail>(
//       comms::detail::bind_mem_fn_helper(this, &msg_thd::handleReceivedSystemStateDump));
//
// The object must outlive the registration.

#include "comms/CommunicationObj.h"

#include <cstdint>

namespace comms::detail {

template <typename C, typename... P>
class bind_mem_fn_impl {
public:
    using MemberFunction = void (C::*)(CommType, CommId, std::uint32_t, P...);

    bind_mem_fn_impl(C* object, MemberFunction function) : m_object(object), m_function(function) {}

    // The member function gets copies of the payload values.
    void operator()(CommType sender, unsigned short senderPort, unsigned int sequence,
                    const P&... values) const
    {
        (m_object->*m_function)(sender, senderPort, sequence, values...);
    }

private:
    C* m_object;
    MemberFunction m_function;
};

template <typename C, typename... P>
bind_mem_fn_impl<C, P...> bind_mem_fn_helper(C* object, void (C::*function)(CommType, CommId,
                                                                            std::uint32_t, P...))
{
    return bind_mem_fn_impl<C, P...>(object, function);
}

}  // namespace comms::detail

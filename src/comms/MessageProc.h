#pragma once

// The typed processors of the dispatcher. MessageProc<T, P1[, P2]> decodes a message of
// type T into the payload values P1 (and P2) and emits a Boost.Signals2 signal with the
// sender, its port, the sequence number and the values. Strings are read as serialized
// fields, every other payload type as one raw fixed-size field (comms/MessageFields.h).
// The unused trailing parameters are NotAParam.

#include "comms/BaseMessageProc.h"
#include "comms/MessageFields.h"

#include <boost/function.hpp>
#include <boost/signals2/signal.hpp>

#include <string>
#include <type_traits>

namespace comms {

// The placeholder of a payload parameter that is not there.
struct NotAParam {};

namespace detail {

inline void read_payload(const Message& message, std::string& value)
{
    serialized_read(message, value);
}

template <typename P>
void read_payload(const Message& message, P& value)
{
    read_fixed(message, value);
}

}  // namespace detail

template <MessageType T, typename P1>
class MessageProc1 : public BaseMessageProc {
public:
    using Signal = boost::signals2::signal<void(CommType, unsigned short, unsigned int, const P1&)>;
    using Handler = boost::function<void(CommType, unsigned short, unsigned int, const P1&)>;

    MessageProc1() : BaseMessageProc(T) {}

    void process_message(CommType sender, unsigned short senderPort, unsigned int sequence,
                         const Message& message) override
    {
        message.rewind();
        P1 value1{};
        detail::read_payload(message, value1);
        signal(sender, senderPort, sequence, value1);
    }

    bool has_handlers() const override { return !signal.empty(); }

    Signal signal;
};

template <MessageType T, typename P1, typename P2>
class MessageProc2 : public BaseMessageProc {
public:
    using Signal =
        boost::signals2::signal<void(CommType, unsigned short, unsigned int, const P1&, const P2&)>;
    using Handler =
        boost::function<void(CommType, unsigned short, unsigned int, const P1&, const P2&)>;

    MessageProc2() : BaseMessageProc(T) {}

    void process_message(CommType sender, unsigned short senderPort, unsigned int sequence,
                         const Message& message) override
    {
        message.rewind();
        P1 value1{};
        P2 value2{};
        detail::read_payload(message, value1);
        detail::read_payload(message, value2);
        signal(sender, senderPort, sequence, value1, value2);
    }

    bool has_handlers() const override { return !signal.empty(); }

    Signal signal;
};

template <MessageType T, typename P1, typename P2 = NotAParam, typename P3 = NotAParam,
          typename P4 = NotAParam, typename P5 = NotAParam, typename P6 = NotAParam,
          typename P7 = NotAParam, typename P8 = NotAParam, typename P9 = NotAParam,
          typename P10 = NotAParam>
class MessageProc : public std::conditional_t<std::is_same_v<P2, NotAParam>, MessageProc1<T, P1>,
                                              MessageProc2<T, P1, P2>> {
    static_assert(!std::is_same_v<P1, NotAParam>, "a processor decodes at least one payload value");
    static_assert(std::is_same_v<P3, NotAParam> && std::is_same_v<P4, NotAParam> &&
                      std::is_same_v<P5, NotAParam> && std::is_same_v<P6, NotAParam> &&
                      std::is_same_v<P7, NotAParam> && std::is_same_v<P8, NotAParam> &&
                      std::is_same_v<P9, NotAParam> && std::is_same_v<P10, NotAParam>,
                  "processors decode at most two payload values");
};

}  // namespace comms

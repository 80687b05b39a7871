#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>

// Window messages over X11: a message number travels as the first data item of a
// ClientMessage event of format 32 sent to one of a program's windows, and a message
// registered by name is an atom of the display.
namespace X11WindowMessage {

// The message number carried by a native event that Qt hands to a native event filter,
// or nothing when the event is not such a ClientMessage.
std::optional<std::uint32_t> messageNumber(const QByteArray& eventType, const void* message);

// Registers a message name with the display named by DISPLAY (the name's atom, made
// when missing). 0 when the display cannot be reached.
std::uint32_t registerMessage(const std::string& name);

// Sends the message number to one window. False when the display cannot be reached or
// the window does not exist.
bool send(std::uint32_t window, std::uint32_t number);

// Sends the message number to every top-level window of the display. X delivers
// asynchronously, so this returns once the requests are flushed, not once handled.
// The number of windows it was sent to; -1 when the display cannot be reached.
int broadcast(std::uint32_t number);

}  // namespace X11WindowMessage

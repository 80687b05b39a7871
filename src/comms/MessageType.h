#pragma once

// The message type numbers of the hub protocol that this program meets. A message's
// type travels as a 32-bit field of the hub header; the dispatcher compares types as
// signed 32-bit numbers.

#include <cstdint>

namespace comms {

enum MessageType : std::int32_t {
    kMsgShutdown = 1,  // in: the hub asks the program to quit
    kMsgRegister = 2,  // out: registration with the hub's router
    kMsgUnregister = 3,  // out: unregistration
    kMsgPing = 6,  // in and out: presence search
    kMsgPingReply = 7,  // in: answer to a ping
    kMsgNotice10 = 10,  // in: node notices (node id, port)
    kMsgNotice11 = 11,
    kMsgNotice12 = 12,
    kMsgSetLogEncryptMode = 47,  // in: int mode
    kMsgScreenshotSettingsRequest = 305,  // out: one byte, value 1
    kMsgScreenshotSettings = 306,  // in: colour, tool (two strings)
    kMsgSystemStateDump = 400,  // in: Basin::DumpDetail
    kMsgUploadImageComplete = 410,  // out: the uploaded file's path (string)
    kMsgWatchdogCheckIn = 2012,  // out: no payload
};

}  // namespace comms

#include "common/utils/UnableToSuspendThreadException.h"

#include "platform/crash/TextBuilder.h"

namespace utils {

UnableToSuspendThreadException::UnableToSuspendThreadException(std::uint32_t threadId,
                                                               std::uint32_t errorCode) noexcept
    : threadId(threadId), errorCode(errorCode)
{
    // Cut to kMessageSize - 1 characters by the builder.
    platform::TextBuilder text(message, sizeof message);
    text.append("Unable to suspend thread ").appendDecimal(threadId);
    text.append(" due to error ").appendDecimal(errorCode);
}

}  // namespace utils

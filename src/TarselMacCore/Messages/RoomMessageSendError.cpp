/*
 * Words a failed room send in two forms, both chosen by the error's kind: a sentence for the user
 * and a fixed identifier for code that handles it as a std::exception.
 */
#include "TarselMacCore/Messages/RoomMessageSendError.h"

namespace TarselMacCore {

QString RoomMessageSendError::description() const
{
    switch (m_kind) {
    case Kind::preflight:
    case Kind::rejected:
        return m_text;
    case Kind::deliveryUnknown:
        return QStringLiteral("Delivery is unknown. Check this room before retrying; the message may already "
                              "have been accepted.");
    case Kind::invalidTarget:
        return QStringLiteral(
            "This room changed before the message could be sent. Refresh the room and try again.");
    }
    return {};
}

const char *RoomMessageSendError::what() const noexcept
{
    // Only string literals are returned, so nothing is allocated and the pointer stays valid after
    // the error object is gone. The detail in m_text is left to description().
    switch (m_kind) {
    case Kind::preflight:
        return "RoomMessageSendError.preflight";
    case Kind::rejected:
        return "RoomMessageSendError.rejected";
    case Kind::deliveryUnknown:
        return "RoomMessageSendError.deliveryUnknown";
    case Kind::invalidTarget:
        return "RoomMessageSendError.invalidTarget";
    }
    return "RoomMessageSendError";
}

} // namespace TarselMacCore

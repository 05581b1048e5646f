#pragma once

#include <QString>

#include <exception>

namespace TarselMacCore {

// How a room message send ended short of an acknowledgment. `deliveryUnknown` means the message may
// already have been accepted: the user must look before retrying.
class RoomMessageSendError : public std::exception {
public:
    enum class Kind { preflight, rejected, deliveryUnknown, invalidTarget };

    static RoomMessageSendError preflight(QString text) { return {Kind::preflight, std::move(text)}; }
    static RoomMessageSendError rejected(QString text) { return {Kind::rejected, std::move(text)}; }
    static RoomMessageSendError deliveryUnknown() { return {Kind::deliveryUnknown, {}}; }
    static RoomMessageSendError invalidTarget() { return {Kind::invalidTarget, {}}; }

    Kind kind() const { return m_kind; }
    // The sentence shown to the user.
    QString description() const;
    const char *what() const noexcept override;

    bool operator==(const RoomMessageSendError &other) const
    {
        return m_kind == other.m_kind && m_text == other.m_text;
    }

private:
    RoomMessageSendError(Kind kind, QString text)
        : m_kind(kind)
        , m_text(std::move(text))
    {
    }

    Kind m_kind;
    QString m_text; // preflight and rejected only
};

} // namespace TarselMacCore

#pragma once

#include "ZuzodozizOrir/Assistant/AssistantOpaqueID.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <exception>

namespace ZuzodozizOrir {

// Who wrote an event of the assistant conversation ("user" or "assistant" on the wire).
enum class AssistantConversationRole { user, assistant };

class AssistantConversationEventError : public std::exception {
public:
    enum class Kind {
        unsupportedSchemaVersion,
        invalidPayload,
        payloadTooLarge,
        textTooLarge,
        invalidTimestamp,
        tooManyParents,
        duplicateParent,
        selfReference,
    };
    explicit AssistantConversationEventError(Kind kind, quint32 version = 0)
        : m_kind(kind)
        , m_version(version)
    {
    }
    Kind kind() const { return m_kind; }
    // The schema version found, for unsupportedSchemaVersion.
    quint32 version() const { return m_version; }
    const char *what() const noexcept override;
    bool operator==(const AssistantConversationEventError &other) const
    {
        return m_kind == other.m_kind && m_version == other.m_version;
    }

private:
    Kind m_kind;
    quint32 m_version;
};

// One message of the assistant conversation in plaintext: author, causal parents (the events it follows,
// in order), creation time and text. An event never carries its own id: the id of the envelope or
// segment that holds it is handed to validation, so an event cannot name itself as a parent nor be moved
// under another id unnoticed. Exists only in a valid state.
class AssistantConversationEvent {
public:
    static constexpr quint32 schemaVersion = 1;
    static constexpr qsizetype maximumParentCount = 16;
    static constexpr qsizetype maximumTextBytes = 900'000;
    static constexpr qsizetype maximumPayloadBytes = 1'048'576;
    static constexpr qint64 maximumTimestampMilliseconds = 9'007'199'254'740'991;

    // Validates against `eventID`, the id the event will be stored under; throws
    // AssistantConversationEventError.
    static AssistantConversationEvent make(AssistantConversationRole role,
                                           QList<AssistantOpaqueID> parentEventIDs,
                                           qint64 createdAtMilliseconds, QString text,
                                           const AssistantOpaqueID &eventID);

    // The payload as sealed: canonical JSON (sorted keys, no white space, "/" unescaped), so one event
    // has one byte form. Throws payloadTooLarge above 1 MiB.
    QByteArray encodedPayload() const;
    // The only way to read an event: strict keys first, integers must be integer tokens within their
    // width, then the rules above against the id the payload was stored under. Throws
    // AssistantConversationEventError.
    static AssistantConversationEvent decode(QByteArrayView payload,
                                             const AssistantOpaqueID &authenticatingID);

    AssistantConversationRole role() const { return m_role; }
    const QList<AssistantOpaqueID> &parentEventIDs() const { return m_parentEventIDs; }
    qint64 createdAtMilliseconds() const { return m_createdAtMilliseconds; }
    const QString &text() const { return m_text; }

    bool operator==(const AssistantConversationEvent &) const = default;

private:
    AssistantConversationEvent() = default;

    AssistantConversationRole m_role = AssistantConversationRole::user;
    QList<AssistantOpaqueID> m_parentEventIDs;
    qint64 m_createdAtMilliseconds = 0;
    QString m_text;
};

} // namespace ZuzodozizOrir

#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"
#include "ZuzodozizOrir/Text/CanonicalEquality.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace ZuzodozizOrir {

// What the Watch asks of the phone.
enum class AssistantWatchRelayAction { status, history, send };

// One request of the Watch to its paired phone about the assistant conversation. It exists only in a
// valid state: the constructor and decode() check every rule, and its fields cannot change afterwards, so
// the phone's fence and ledger judge exactly what was checked.
//
// Rules, in the order they are checked (the first broken one throws invalidRequest):
//  - the schema version is 1 and the pairing generation lies in 1 ... 2^53 - 1;
//  - the connection id is 1 to 256 bytes without control or format characters;
//  - the account scope identifier and the account generation come together, the identifier in its form;
//  - a branch head is an event id;
//  - `status` carries nothing else; `history` carries the account and no text; `send` carries the account
//    and a prompt of at most 8192 bytes that is not blank and holds no control or format character other
//    than tab and line feed.
// Equality is field by field, texts compared as canonically equivalent Unicode.
class AssistantWatchRelayRequest {
public:
    static constexpr quint32 version = 1;
    static constexpr qsizetype maximumEncodedBytes = 24576;
    static constexpr qsizetype maximumPromptBytes = 8192;
    static constexpr qsizetype maximumConnectionIDBytes = 256;

    // Throws AssistantWatchRelayError::invalidRequest.
    AssistantWatchRelayRequest(QUuid requestID, AssistantWatchRelayAction action, quint64 pairingGeneration,
                               QString connectionID, std::optional<QString> accountScopeIdentifier = {},
                               std::optional<QUuid> accountGeneration = {}, std::optional<QString> text = {},
                               std::optional<QString> branchHeadID = {});

    quint32 schemaVersion() const { return m_schemaVersion; }
    const QUuid &requestID() const { return m_requestID; }
    AssistantWatchRelayAction action() const { return m_action; }
    quint64 pairingGeneration() const { return m_pairingGeneration; }
    const QString &connectionID() const { return m_connectionID; }
    const std::optional<QString> &accountScopeIdentifier() const { return m_accountScopeIdentifier; }
    const std::optional<QUuid> &accountGeneration() const { return m_accountGeneration; }
    const std::optional<QString> &text() const { return m_text; }
    const std::optional<QString> &branchHeadID() const { return m_branchHeadID; }

    // Throws invalidRequest; a request that exists always passes.
    void validate() const;

    // One JSON object with its keys in sorted order, absent fields left out, "/" unescaped and UUIDs in
    // upper case, so equal requests give equal bytes. Throws payloadTooLarge above 24576 bytes.
    QByteArray encoded() const;
    // Above 24576 bytes throws payloadTooLarge without parsing; JSON that does not read as a request
    // throws the reader's DecodingError (unknown keys are ignored, null is absent, UUIDs in either letter
    // case); a request that breaks a rule throws invalidRequest.
    static AssistantWatchRelayRequest decode(QByteArrayView bytes);

    ZUZODOZIZORIR_CANONICAL_FIELDS(schemaVersion_, requestID_, action_, pairingGeneration_, connectionID_,
                                   accountScopeIdentifier_, accountGeneration_, text_, branchHeadID_)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(AssistantWatchRelayRequest)

private:
    AssistantWatchRelayRequest(quint32 schemaVersion, QUuid requestID, AssistantWatchRelayAction action,
                               quint64 pairingGeneration, QString connectionID,
                               std::optional<QString> accountScopeIdentifier,
                               std::optional<QUuid> accountGeneration, std::optional<QString> text,
                               std::optional<QString> branchHeadID);

    quint32 m_schemaVersion;
    QUuid m_requestID;
    AssistantWatchRelayAction m_action;
    quint64 m_pairingGeneration;
    QString m_connectionID;
    std::optional<QString> m_accountScopeIdentifier;
    std::optional<QUuid> m_accountGeneration;
    std::optional<QString> m_text;
    std::optional<QString> m_branchHeadID;
};

} // namespace ZuzodozizOrir

template <> struct ZuzodozizOrir::EnumText<ZuzodozizOrir::AssistantWatchRelayAction> {
    static constexpr std::string_view typeName = "AssistantWatchRelayAction";
    static constexpr std::array names{
        std::pair{ZuzodozizOrir::AssistantWatchRelayAction::status, std::string_view("status")},
        std::pair{ZuzodozizOrir::AssistantWatchRelayAction::history, std::string_view("history")},
        std::pair{ZuzodozizOrir::AssistantWatchRelayAction::send, std::string_view("send")},
    };
};

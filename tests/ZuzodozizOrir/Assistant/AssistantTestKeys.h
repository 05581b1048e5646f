#pragma once

// The fixed material of the known-answer cases: recovery key 00..1f, data key 20..3f, key id 40..4f,
// nonce 50..5b, the account scope of http://localhost with user "user-1".
#include "ZuzodozizOrir/Assistant/AssistantCiphertextError.h"
#include "ZuzodozizOrir/Assistant/AssistantKeys.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace AssistantTestKeys {

inline QByteArray counting(int first, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(first + i));
    return bytes;
}

inline ZuzodozizOrir::AssistantRecoveryKey recoveryKey()
{
    return ZuzodozizOrir::AssistantRecoveryKey::fromRawRepresentation(counting(0x00, 32));
}
inline ZuzodozizOrir::AssistantDataKey dataKey()
{
    return ZuzodozizOrir::AssistantDataKey::fromRawRepresentation(counting(0x20, 32));
}
inline ZuzodozizOrir::AssistantKeyID keyID()
{
    return ZuzodozizOrir::AssistantKeyID::fromRawRepresentation(counting(0x40, 16));
}
inline QByteArray nonce()
{
    return counting(0x50, 12);
}
inline const QString scope =
    QStringLiteral("account-v1-fc567aaac4953e961d707102f24cc9e6e596fc18d21f40498420c0ffe8c19dd0");
inline const QString eventID = QStringLiteral("AAECAwQFBgcICQoLDA0ODw");
// The 111-byte payload of the user event "hello" at 0 ms without parents.
inline const QByteArray helloPayload = R"({"createdAtMilliseconds":0,"kind":"message","parentEventIds":[],)"
                                       R"("role":"user","schemaVersion":1,"text":"hello"})";

// The case of the AssistantCiphertextError an operation throws, or nothing.
template <typename F> std::optional<ZuzodozizOrir::AssistantCiphertextError::Kind> failure(F &&operation)
{
    try {
        operation();
    } catch (const ZuzodozizOrir::AssistantCiphertextError &error) {
        return error.kind();
    }
    return std::nullopt;
}

} // namespace AssistantTestKeys

#pragma once

#include "ZuzodozizOrir/Assistant/AssistantKeys.h"

#include <QString>
#include <QStringView>

#include <exception>

namespace ZuzodozizOrir {

class AssistantRecoveryCodeError : public std::exception {
public:
    enum class Kind { invalidFormat, checksumMismatch };
    explicit AssistantRecoveryCodeError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override;
    bool operator==(const AssistantRecoveryCodeError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

// The text form of the recovery key that the user holds: "TRSLK1." and the 32 key bytes as unpadded
// base64url (50 characters). Also reads the older "TRS1.<body>.<checksum>" form, only when asked to.
// Pure; nothing is logged, cached or kept.
namespace AssistantRecoveryCode {

QString encode(const AssistantRecoveryKey &key);

// The current form only. White space around the code is ignored; nothing inside it is tolerated (no
// grouping, no case folding, no padding). Throws AssistantRecoveryCodeError::invalidFormat.
AssistantRecoveryKey decode(const QString &code);

// The legacy form only: white space inside the body is removed, the checksum may be in either case and
// is compared in constant time. Throws invalidFormat or checksumMismatch.
AssistantRecoveryKey decodeLegacyTRS1(const QString &code);

} // namespace AssistantRecoveryCode

} // namespace ZuzodozizOrir

#pragma once

#include "ZuzodozizOrir/CompanionLink/Connection.h"

#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// The pairing invitation the computer shows as a QR code:
// tarsel://pair?address=…&fingerprint=…&token=…&hostId=…&challengeId=…&hostProof=…&access=…[&name=…]
struct PairingInvite {
    Connection connection; // pinned, https; named after the invitation's cleaned name when it has one
    QString credential;    // "zuv_pair_" + 43 base64url characters
    QString hostId;        // equal to the fingerprint
    QString challengeId;   // a UUID, exactly as received
    QString hostProof;     // 43 characters of A-Z a-z 0-9 _ -
    QString access;        // "full" or "approvals"

    bool operator==(const PairingInvite &) const = default;

    // No value for any link that breaks the format.
    static std::optional<PairingInvite> parse(const QString &url);
    // The invitation's display name, cleaned of line breaks and controls and cut to 80 characters; empty
    // when nothing is left.
    static QString cleanedName(const QString &name);
};

} // namespace ZuzodozizOrir

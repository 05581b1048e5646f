#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// The verified outcome of one composer send.
struct ComposerAcknowledgment {
    QString threadId;                 // always the thread the send was addressed to
    std::optional<QString> messageId; // passes the id rule when present
    bool queued = false;              // the computer queued the message instead of posting it at once

    bool operator==(const ComposerAcknowledgment &) const = default;

    // Reads and verifies the computer's reply to a send of `rawText` (the draft as the user wrote it; it is
    // trimmed here) to `expectedThreadId`. Throws DecodingError for a malformed reply, and APIError
    // transport errors for a reply that does not prove the send ("The send acknowledgment could not be
    // verified.") or whose echo is not the user's own text as sent ("The send acknowledgment did not
    // match this message.").
    static ComposerAcknowledgment decode(QByteArrayView reply, const QString &expectedThreadId,
                                         const QString &rawText);
};

} // namespace ZuzodozizOrir

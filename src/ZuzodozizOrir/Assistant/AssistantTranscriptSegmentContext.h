#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// The authenticated place of one transcript segment: account, conversation, segment, revision and the
// SHA-256 of the blob of the segment it follows. It is not stored in the blob; whoever opens a segment
// names the context it expects, so a blob moved to another place fails authentication. Made only through
// `make`, so every context that exists is valid.
class AssistantTranscriptSegmentContext {
public:
    // The three ids must pass assistantIsValidTranscriptIdentifier (invalidTranscriptContext), the
    // revision must be at least 1 (invalidRevision), the previous hash absent, empty or 32 bytes
    // (invalidPreviousHash); absent and empty are the same. Throws AssistantCiphertextError.
    static AssistantTranscriptSegmentContext
    make(QString accountID, QString threadID, QString segmentID, quint64 revision,
         std::optional<QByteArray> previousEncryptedSegmentHash = {});

    const QString &accountID() const { return m_accountID; }
    const QString &threadID() const { return m_threadID; }
    const QString &segmentID() const { return m_segmentID; }
    quint64 revision() const { return m_revision; }
    // Empty for a segment without parents, else 32 bytes.
    const QByteArray &previousEncryptedSegmentHash() const { return m_previousHash; }

    bool operator==(const AssistantTranscriptSegmentContext &) const = default;

private:
    AssistantTranscriptSegmentContext() = default;

    QString m_accountID;
    QString m_threadID;
    QString m_segmentID;
    quint64 m_revision = 0;
    QByteArray m_previousHash;
};

} // namespace ZuzodozizOrir

#pragma once

// Objects for the outbox, event store and archive tests: sealed envelopes, segment blobs that pass the
// outbox's structural checks, and the case of the error an operation throws.
#include "AssistantTestKeys.h"

#include "ZuzodozizOrir/Assistant/AssistantCiphertextCodec.h"
#include "ZuzodozizOrir/Assistant/AssistantCiphertextEnvelope.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutboxError.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentContext.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QUrl>

#include <optional>

#include <sys/stat.h>

namespace AssistantStorageTest {

using ZuzodozizOrir::AssistantEncryptedOutboxError;
using OutboxKind = AssistantEncryptedOutboxError::Kind;

// A version-2 envelope of a fresh event in `threadID`, sealed under the test recovery key and scope.
inline QByteArray sealedEnvelope(const ZuzodozizOrir::AssistantOpaqueID &eventID,
                                 const ZuzodozizOrir::AssistantOpaqueID &threadID,
                                 const QByteArray &payload = "{}")
{
    return ZuzodozizOrir::AssistantCiphertextCodec()
        .seal(payload, AssistantTestKeys::recoveryKey(), 1, AssistantTestKeys::scope, threadID, eventID)
        .toBytes();
}

inline QByteArray sealedEnvelope(const ZuzodozizOrir::AssistantOpaqueID &eventID)
{
    return sealedEnvelope(eventID, ZuzodozizOrir::AssistantOpaqueID::generate());
}

// The stored legacy fixture: a version-1 envelope without an account scope.
inline QByteArray legacyEnvelope()
{
    QFile file(QStringLiteral(TARSEL_TEST_DATA_DIR "/Assistant/event-envelope-v1.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed();
}

// A blob of `size` bytes with the segment header ("TTRS", 1, key id) and random bytes after it: what
// the outbox checks, not what a codec would open.
inline QByteArray segmentBlob(qsizetype size,
                              const ZuzodozizOrir::AssistantKeyID &keyID = AssistantTestKeys::keyID())
{
    QByteArray blob = "TTRS";
    blob.append(char(1));
    blob.append(keyID.rawRepresentation());
    blob.append(ZuzodozizOrir::assistantSecureRandomBytes(size - blob.size()));
    return blob;
}

inline ZuzodozizOrir::AssistantTranscriptSegmentContext
context(const QString &threadID, const QString &segmentID, quint64 revision = 1)
{
    return ZuzodozizOrir::AssistantTranscriptSegmentContext::make(AssistantTestKeys::scope, threadID,
                                                                  segmentID, revision);
}

// The case of the AssistantEncryptedOutboxError an operation throws, or nothing.
template <typename F> std::optional<OutboxKind> outboxFailure(F &&operation)
{
    try {
        operation();
    } catch (const AssistantEncryptedOutboxError &error) {
        return error.kind();
    }
    return std::nullopt;
}

inline QUrl folderURL(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

inline mode_t modeOf(const QString &path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

// The names in a folder, dot files included.
inline QStringList namesIn(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

} // namespace AssistantStorageTest

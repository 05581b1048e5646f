#pragma once

#include "TarselMacCore/Drive/AssistantDriveFreshness.h"
#include "TarselMacCore/Transport/TransportCore.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncTransport.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QList>

#include <memory>

namespace ZuzodozizOrir {
class AssistantEncryptedOutbox;
}

namespace TarselMacCore {

// Key wraps and transcript segments of the encrypted assistant history (and the legacy event envelopes),
// stored on the user's Drive through the server. Identifiers and blobs are checked before sending, records
// where they are read. The Drive view and grant revisions last seen for each family are named by later
// change requests and demanded back by downloads: the freshness memo, shared by copies of this client and
// never by clients made separately.
class AssistantDriveClient final : public ZuzodozizOrir::AssistantDriveSyncTransport {
public:
    explicit AssistantDriveClient(TransportCore core);

    QCoro::Task<> verifyAssistantAccount(QString accountScopeIdentifier) const override;

    // The legacy event envelopes.
    QCoro::Task<ZuzodozizOrir::NativeAssistantDriveListing> listAssistantDriveObjects() const override;
    // One envelope of at most 1,400,000 bytes, returned exactly as received once it reads as an envelope
    // of that event with a supported version shape. Nothing is decrypted or compared with the account.
    QCoro::Task<QByteArray> downloadAssistantEnvelope(QString eventID) const override;
    // Sends the queued bytes unchanged, only a version-2 envelope of the entry's event with a scope, a
    // non-zero key epoch and a well-formed hash; the receipt must name the same event and hash.
    QCoro::Task<ZuzodozizOrir::NativeAssistantDriveReceipt>
    uploadAssistantEnvelope(ZuzodozizOrir::AssistantEncryptedOutboxEntry entry) const override;

    // Drains an outbox's queue of event envelopes outside a synchronisation: each version-2 envelope, in the
    // queue's order, is uploaded and then acknowledged before the next; legacy version-1 envelopes are never
    // written again and stay queued. The first failure stops the flush and is thrown (an envelope that does
    // not read as its entry's, or an entry that was no longer queued at its acknowledgement, as
    // `unreadable`); the entries acknowledged before it stay acknowledged. A cancelled token stops it
    // before the next entry. The outbox's file work runs on a worker thread (its lock may wait).
    QCoro::Task<QList<ZuzodozizOrir::NativeAssistantDriveReceipt>>
    flushAssistantOutbox(std::shared_ptr<ZuzodozizOrir::AssistantEncryptedOutbox> outbox,
                         ZuzodozizOrir::CancellationToken token = {}) const;

    QCoro::Task<ZuzodozizOrir::NativeAssistantKeyWrapListing> listAssistantKeyWraps() const override;
    QCoro::Task<ZuzodozizOrir::NativeAssistantKeyWrapReceipt>
    uploadAssistantKeyWrap(QByteArray blob) const override;
    QCoro::Task<QByteArray> downloadAssistantKeyWrap(QString keyID, QString digest) const override;
    QCoro::Task<ZuzodozizOrir::NativeAssistantKeyWrapDeleteReceipt>
    deleteAssistantKeyWrap(QString keyID, QString digest, QString replacementSHA256) const override;

    QCoro::Task<ZuzodozizOrir::NativeAssistantSegmentListing> listAssistantSegments() const override;
    // GET …/segments?changesSince=<since>: the server answers only what changed after that revision, or
    // (a revision it does not know, or a server that keeps no changes) the whole listing.
    QCoro::Task<ZuzodozizOrir::NativeAssistantSegmentListing>
    listAssistantSegmentChanges(QString since) const override;
    QCoro::Task<QByteArray>
    downloadAssistantSegment(ZuzodozizOrir::NativeAssistantSegmentObject segment) const override;
    QCoro::Task<ZuzodozizOrir::NativeAssistantSegmentReceipt>
    uploadAssistantSegment(ZuzodozizOrir::AssistantEncryptedSegmentOutboxEntry entry) const override;

private:
    using Memo = std::shared_ptr<AssistantDriveFreshness>;

    static QCoro::Task<ZuzodozizOrir::NativeAssistantDriveListing>
    listAssistantDriveObjectsIn(TransportCore core);
    static QCoro::Task<QByteArray> downloadAssistantEnvelopeIn(TransportCore core, QString eventID);
    static QCoro::Task<QList<ZuzodozizOrir::NativeAssistantDriveReceipt>>
    flushAssistantOutboxIn(TransportCore core,
                           std::shared_ptr<ZuzodozizOrir::AssistantEncryptedOutbox> outbox,
                           ZuzodozizOrir::CancellationToken token);
    static QCoro::Task<ZuzodozizOrir::NativeAssistantDriveReceipt>
    uploadAssistantEnvelopeIn(TransportCore core, ZuzodozizOrir::AssistantEncryptedOutboxEntry entry);
    static QCoro::Task<ZuzodozizOrir::NativeAssistantKeyWrapReceipt>
    uploadAssistantKeyWrapIn(TransportCore core, Memo memo, QByteArray blob);
    static QCoro::Task<QByteArray> downloadAssistantKeyWrapIn(TransportCore core, Memo memo, QString keyID,
                                                              QString digest);
    static QCoro::Task<ZuzodozizOrir::NativeAssistantKeyWrapDeleteReceipt>
    deleteAssistantKeyWrapIn(TransportCore core, Memo memo, QString keyID, QString digest,
                             QString replacementSHA256);
    static QCoro::Task<QByteArray>
    downloadAssistantSegmentIn(TransportCore core, Memo memo,
                               ZuzodozizOrir::NativeAssistantSegmentObject segment);
    static QCoro::Task<ZuzodozizOrir::NativeAssistantSegmentReceipt>
    uploadAssistantSegmentIn(TransportCore core, Memo memo,
                             ZuzodozizOrir::AssistantEncryptedSegmentOutboxEntry entry);

    TransportCore m_core;
    Memo m_freshness;
};

} // namespace TarselMacCore

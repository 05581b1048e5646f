#pragma once

#include "ZuzodozizOrir/Assistant/AssistantDriveRecords.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutboxEntry.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedSegmentOutboxEntry.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace ZuzodozizOrir {

// The server operations the Drive synchronisation of the encrypted assistant history uses. Every one
// may fail; the transport checks what it sends and receives, the synchronisation decides what to do.
// The binary operations (key wraps and segments) default to failing with binaryTransportUnavailable,
// so a transport of legacy event envelopes alone serves the legacy mode and stops the segment mode at
// its first binary call.
class AssistantDriveSyncTransport {
public:
    virtual ~AssistantDriveSyncTransport() = default;

    // Returns when the session still belongs to the account with that scope identifier.
    virtual QCoro::Task<> verifyAssistantAccount(QString accountScopeIdentifier) const = 0;

    // Legacy event envelopes, one Drive file per event.
    virtual QCoro::Task<NativeAssistantDriveListing> listAssistantDriveObjects() const = 0;
    virtual QCoro::Task<QByteArray> downloadAssistantEnvelope(QString eventID) const = 0;
    virtual QCoro::Task<NativeAssistantDriveReceipt>
    uploadAssistantEnvelope(AssistantEncryptedOutboxEntry entry) const = 0;

    // Wrapped data keys.
    virtual QCoro::Task<NativeAssistantKeyWrapListing> listAssistantKeyWraps() const;
    virtual QCoro::Task<QByteArray> downloadAssistantKeyWrap(QString keyID, QString digest) const;
    virtual QCoro::Task<NativeAssistantKeyWrapReceipt> uploadAssistantKeyWrap(QByteArray blob) const;
    virtual QCoro::Task<NativeAssistantKeyWrapDeleteReceipt>
    deleteAssistantKeyWrap(QString keyID, QString digest, QString replacementSHA256) const;

    // Sealed transcript segments.
    virtual QCoro::Task<NativeAssistantSegmentListing> listAssistantSegments() const;
    // What changed since the listing whose view revision is `since`. An answer whose `changesSince` is
    // `since` holds only that; any other answer is a whole listing. By default the whole listing, as from
    // a server that keeps no changes.
    virtual QCoro::Task<NativeAssistantSegmentListing> listAssistantSegmentChanges(QString since) const;
    virtual QCoro::Task<QByteArray> downloadAssistantSegment(NativeAssistantSegmentObject segment) const;
    virtual QCoro::Task<NativeAssistantSegmentReceipt>
    uploadAssistantSegment(AssistantEncryptedSegmentOutboxEntry entry) const;
};

} // namespace ZuzodozizOrir

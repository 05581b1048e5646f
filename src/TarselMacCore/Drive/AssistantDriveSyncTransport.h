#pragma once

#include "TarselMacCore/Drive/AssistantDriveRecords.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutboxEntry.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedSegmentOutboxEntry.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace TarselMacCore {

// The server operations the Drive synchronisation of the encrypted assistant history uses. Every one
// may fail; the transport checks what it sends and receives, the synchronisation decides what to do.
class AssistantDriveSyncTransport {
public:
    virtual ~AssistantDriveSyncTransport() = default;

    // Returns when the session still belongs to the account with that scope identifier.
    virtual QCoro::Task<> verifyAssistantAccount(QString accountScopeIdentifier) const = 0;

    // Legacy event envelopes, one Drive file per event.
    virtual QCoro::Task<NativeAssistantDriveListing> listAssistantDriveObjects() const = 0;
    virtual QCoro::Task<QByteArray> downloadAssistantEnvelope(QString eventID) const = 0;
    virtual QCoro::Task<NativeAssistantDriveReceipt>
    uploadAssistantEnvelope(ZuzodozizOrir::AssistantEncryptedOutboxEntry entry) const = 0;

    // Wrapped data keys.
    virtual QCoro::Task<NativeAssistantKeyWrapListing> listAssistantKeyWraps() const = 0;
    virtual QCoro::Task<QByteArray> downloadAssistantKeyWrap(QString keyID, QString digest) const = 0;
    virtual QCoro::Task<NativeAssistantKeyWrapReceipt> uploadAssistantKeyWrap(QByteArray blob) const = 0;
    virtual QCoro::Task<NativeAssistantKeyWrapDeleteReceipt>
    deleteAssistantKeyWrap(QString keyID, QString digest, QString replacementSHA256) const = 0;

    // Sealed transcript segments.
    virtual QCoro::Task<NativeAssistantSegmentListing> listAssistantSegments() const = 0;
    virtual QCoro::Task<QByteArray> downloadAssistantSegment(NativeAssistantSegmentObject segment) const = 0;
    virtual QCoro::Task<NativeAssistantSegmentReceipt>
    uploadAssistantSegment(ZuzodozizOrir::AssistantEncryptedSegmentOutboxEntry entry) const = 0;
};

} // namespace TarselMacCore

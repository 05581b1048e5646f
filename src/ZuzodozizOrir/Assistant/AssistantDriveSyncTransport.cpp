/*
 * Supplies the fallback bodies of the key wrap and segment operations, so a transport overrides
 * just those its server offers. The rest hand back a task that fails with
 * binaryTransportUnavailable.
 */
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncTransport.h"

#include "ZuzodozizOrir/Assistant/AssistantDriveSyncError.h"

namespace ZuzodozizOrir {

namespace {

// The co_return is never reached, but it makes this a coroutine. The exception is therefore kept
// in the task and thrown where the caller awaits it, not at the call.
template <typename T> QCoro::Task<T> unavailable()
{
    throw AssistantDriveSyncError(AssistantDriveSyncError::Kind::binaryTransportUnavailable);
    co_return T{};
}

} // namespace

QCoro::Task<NativeAssistantKeyWrapListing> AssistantDriveSyncTransport::listAssistantKeyWraps() const
{
    return unavailable<NativeAssistantKeyWrapListing>();
}

QCoro::Task<QByteArray> AssistantDriveSyncTransport::downloadAssistantKeyWrap(QString, QString) const
{
    return unavailable<QByteArray>();
}

QCoro::Task<NativeAssistantKeyWrapReceipt>
AssistantDriveSyncTransport::uploadAssistantKeyWrap(QByteArray) const
{
    return unavailable<NativeAssistantKeyWrapReceipt>();
}

QCoro::Task<NativeAssistantKeyWrapDeleteReceipt>
AssistantDriveSyncTransport::deleteAssistantKeyWrap(QString, QString, QString) const
{
    return unavailable<NativeAssistantKeyWrapDeleteReceipt>();
}

QCoro::Task<NativeAssistantSegmentListing> AssistantDriveSyncTransport::listAssistantSegments() const
{
    return unavailable<NativeAssistantSegmentListing>();
}

// The revision is ignored. The call is virtual, so a transport that overrides
// listAssistantSegments alone answers here with its whole listing too.
QCoro::Task<NativeAssistantSegmentListing>
AssistantDriveSyncTransport::listAssistantSegmentChanges(QString) const
{
    return listAssistantSegments();
}

QCoro::Task<QByteArray>
AssistantDriveSyncTransport::downloadAssistantSegment(NativeAssistantSegmentObject) const
{
    return unavailable<QByteArray>();
}

QCoro::Task<NativeAssistantSegmentReceipt>
AssistantDriveSyncTransport::uploadAssistantSegment(AssistantEncryptedSegmentOutboxEntry) const
{
    return unavailable<NativeAssistantSegmentReceipt>();
}

} // namespace ZuzodozizOrir

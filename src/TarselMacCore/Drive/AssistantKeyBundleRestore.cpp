#include "TarselMacCore/Drive/AssistantKeyBundleRestore.h"

#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Assistant/AssistantCiphertextError.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveChecks.h"
#include "ZuzodozizOrir/Assistant/AssistantKeyEnvelopeCodec.h"

namespace TarselMacCore {

using namespace ZuzodozizOrir;

namespace {

constexpr qsizetype mostWrapsListed = 1000;

} // namespace

QCoro::Task<AssistantKeyBundle>
restoreOrCreateAssistantKeyBundle(std::shared_ptr<const AssistantDriveSyncTransport> transport,
                                  AssistantRecoveryKey recoveryKey, QString accountID,
                                  CancellationToken token)
{
    auto identityBeforeListing = transport->verifyAssistantAccount(accountID);
    co_await std::move(identityBeforeListing);
    auto wrapListing = transport->listAssistantKeyWraps();
    const NativeAssistantKeyWrapListing listing = co_await std::move(wrapListing);
    auto identityAfterListing = transport->verifyAssistantAccount(accountID);
    co_await std::move(identityAfterListing);

    // The record admits only a ready listing of at most 1,000 wraps; a transport that builds listings
    // itself is held to the same.
    if (listing.status != AssistantDriveListingStatus::ready || listing.keyWraps.size() > mostWrapsListed)
        throw TarselTransportError::unreadable();

    if (listing.keyWraps.isEmpty()) {
        AssistantDataKey dataKey = AssistantDataKey::generate();
        AssistantKeyID keyID = AssistantKeyID::generate();
        co_return AssistantKeyBundle(std::move(recoveryKey), std::move(dataKey), std::move(keyID));
    }

    for (qsizetype index = 0; index < listing.keyWraps.size(); ++index) {
        const NativeAssistantKeyWrapObject &wrap = listing.keyWraps.at(index);
        token.throwIfCancelled();
        auto wrapDownload = transport->downloadAssistantKeyWrap(wrap.keyId, wrap.sha256);
        const QByteArray blob = co_await std::move(wrapDownload);
        auto identityAfterDownload = transport->verifyAssistantAccount(accountID);
        co_await std::move(identityAfterDownload);
        if (AssistantDriveChecks::sha256Hex(blob) != wrap.sha256)
            throw TarselTransportError::unreadable();
        try {
            const AssistantUnwrappedDataKey unwrapped =
                AssistantKeyEnvelopeCodec::unwrap(blob, recoveryKey, accountID);
            co_return AssistantKeyBundle(std::move(recoveryKey), unwrapped);
        } catch (const AssistantCiphertextError &) {
            // Another recovery key's wrap, or one bound to another account: try the next, and leave it on
            // Drive (it may be another device's until the synchronisation replaces it).
        }
    }
    throw TarselTransportError::unreadable();
}

} // namespace TarselMacCore

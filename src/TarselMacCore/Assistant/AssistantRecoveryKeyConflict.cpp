/*
 * Decides whether a failed history sync came from a recovery key made on this computer while the
 * account's history is already wrapped by another key. The error kind is tested first, so the key
 * wraps are listed only for the one failure that can mean this. A ready listing then goes to a
 * plain comparison of key ids, and every doubt on the way ends in false.
 */
#include "TarselMacCore/Assistant/AssistantRecoveryKeyConflict.h"

#include "Platform/PlatformWords.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncError.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"

namespace TarselMacCore::AssistantRecoveryKeyConflict {

QString message()
{
    return Platform::PlatformWords::local(QStringLiteral(
        "This Mac has a new recovery key, but this account already has Ask Tarsel history from "
        "another device. In Settings, forget this Mac's recovery key, then restore with your "
        "existing recovery code."));
}

bool isForeignAccountKey(const ZuzodozizOrir::NativeAssistantKeyWrapListing &listing,
                         const ZuzodozizOrir::AssistantKeyID &localKeyID)
{
    // Wraps carry their key id as text, so the raw local id is encoded once and compared in that
    // form.
    const QString local = ZuzodozizOrir::AssistantBase64URL::encode(localKeyID.rawRepresentation());
    if (listing.keyWraps.isEmpty())
        return false;
    // One match settles it: with wraps A and B, local id B returns false on the second pass, while
    // local id C runs out of wraps and returns true.
    for (const ZuzodozizOrir::NativeAssistantKeyWrapObject &wrap : listing.keyWraps) {
        if (wrap.keyId == local)
            return false;
    }
    return true;
}

QCoro::Task<bool> diagnose(std::exception_ptr error,
                           std::shared_ptr<const ZuzodozizOrir::AssistantDriveSyncTransport> transport,
                           ZuzodozizOrir::AssistantKeyID localKeyID)
{
    using ZuzodozizOrir::AssistantDriveSyncError;
    try {
        // std::rethrow_exception requires a non-null pointer, so a null error has to be answered
        // before it.
        if (error)
            std::rethrow_exception(error);
        co_return false;
    } catch (const AssistantDriveSyncError &failure) {
        if (failure.kind() != AssistantDriveSyncError::Kind::invalidKeyWrap)
            co_return false;
    } catch (...) {
        co_return false;
    }
    if (!transport)
        co_return false;
    std::optional<ZuzodozizOrir::NativeAssistantKeyWrapListing> listing;
    try {
        auto request = transport->listAssistantKeyWraps();
        listing = co_await std::move(request);
    } catch (...) {
        co_return false;
    }
    // Wraps of a listing that is not ready prove nothing about the account's keys.
    if (listing->status != ZuzodozizOrir::AssistantDriveListingStatus::ready)
        co_return false;
    co_return isForeignAccountKey(*listing, localKeyID);
}

} // namespace TarselMacCore::AssistantRecoveryKeyConflict

/*
 * Answers questions about backup and sync by combining the sources held in the struct. Snapshot
 * times go through snapshotTime, which prefers the receipt over the snapshot status; conversation
 * sync values come from the receipt alone. Nothing is cached, so each call reflects the fields as
 * they stand.
 */
#include "ZuzodozizOrir/Models/LocalFirstStatus.h"

#include <cmath>

namespace ZuzodozizOrir {

namespace {

std::optional<double> usable(const std::optional<double> &time)
{
    // The isfinite test is needed beside the comparison because positive infinity is also greater
    // than 0.
    if (time && std::isfinite(*time) && *time > 0)
        return time;
    return std::nullopt;
}

// The two callables pick the same kind of time from each source's type, which keeps the order of
// preference in one place for three getters.
template <typename FromBackup, typename FromSnapshot>
std::optional<double> snapshotTime(const LocalFirstStatus &status, FromBackup fromBackup,
                                   FromSnapshot fromSnapshot)
{
    // An unusable receipt time does not end the search: with 0 in the receipt and 1700000000000 in
    // the snapshot, the snapshot's value is returned.
    if (status.receipt && status.receipt->backup)
        if (const std::optional<double> time = usable(fromBackup(*status.receipt->backup)))
            return time;
    if (status.snapshot)
        return usable(fromSnapshot(*status.snapshot));
    return std::nullopt;
}

} // namespace

StorageDestination LocalFirstStatus::storageDestination() const
{
    if (receipt)
        if (const std::optional<StorageDestination> word = receipt->destination())
            return *word;
    return capability.storageDestination();
}

std::optional<double> LocalFirstStatus::lastVerifiedSnapshotAt() const
{
    return snapshotTime(
        *this, [](const CompanionReceipt::Backup &b) { return b.lastVerifiedAt; },
        [](const LocalSnapshotStatus &s) { return s.lastVerifiedAt; });
}

std::optional<double> LocalFirstStatus::lastSuccessfulSnapshotAt() const
{
    return snapshotTime(
        *this, [](const CompanionReceipt::Backup &b) { return b.lastSuccessAt; },
        [](const LocalSnapshotStatus &s) { return s.lastSuccessAt; });
}

std::optional<double> LocalFirstStatus::lastAttemptAt() const
{
    return snapshotTime(
        *this, [](const CompanionReceipt::Backup &b) { return b.lastAttemptAt; },
        [](const LocalSnapshotStatus &s) { return s.lastAttemptAt; });
}

bool LocalFirstStatus::conversationSyncReported() const
{
    return receipt && receipt->conversationSync;
}

std::optional<double> LocalFirstStatus::lastConversationPushAt() const
{
    // The check has to come first, since it guards the dereference of both receipt and
    // conversationSync.
    return conversationSyncReported() ? usable(receipt->conversationSync->lastPushAt) : std::nullopt;
}

std::optional<double> LocalFirstStatus::lastConversationPullAt() const
{
    return conversationSyncReported() ? usable(receipt->conversationSync->lastPullAt) : std::nullopt;
}

std::optional<QString> LocalFirstStatus::conversationSyncOutcome() const
{
    // Passed on as received, without a filter like usable(), so an empty text still counts as an
    // outcome.
    return conversationSyncReported() ? receipt->conversationSync->lastOutcome : std::nullopt;
}

} // namespace ZuzodozizOrir

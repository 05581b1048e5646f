/*
 * Reads three storage status routes, each through readStatus, which sends a GET built by
 * statusRequest and decodes the reply into the requested type. The three single reads pass an
 * error on unchanged. localFirstStatusIn runs the reads in sequence and merges them into one
 * record, where the capability reply decides whether the snapshot route is asked at all. It checks
 * the token after each await, so a reply that arrives after cancellation is not used.
 */
#include "ZuzodozizOrir/CompanionClient/CompanionStatusReads.h"
#include "ZuzodozizOrir/CompanionClient/CompanionReplyDecoding.h"

namespace ZuzodozizOrir {

namespace {

const QString capabilityPath = QStringLiteral("/api/workspace/google/status");
const QString snapshotPath = QStringLiteral("/api/workspace/snapshots/policy");
const QString receiptPath = QStringLiteral("/api/workspace/companion/status");

template <typename T> QCoro::Task<T> readStatus(CompanionClient client, QString path, CancellationToken token)
{
    auto sending = CompanionClient::sendIn(client, CompanionStatusReads::statusRequest(client, path), token);
    const CompanionResponse response = co_await std::move(sending);
    co_return CompanionClient::decodeReply<T>(response.body);
}

} // namespace

// The load attribute makes Qt skip its own cache, the save attribute keeps the reply out of it,
// and the header asks caches along the way to do the same. The confirmed send in CompanionWrites
// uses this for its health check too.
CompanionRequest CompanionStatusReads::statusRequest(const CompanionClient &client, const QString &path)
{
    CompanionRequest request = client.makeRequest("GET", path);
    request.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.request.setRawHeader("Cache-Control", "no-cache, no-store");
    return request;
}

QCoro::Task<WorkspaceBackupCapability>
CompanionStatusReads::workspaceBackupCapabilityIn(CompanionClient client, CancellationToken token)
{
    auto reading = readStatus<WorkspaceBackupCapability>(std::move(client), capabilityPath, std::move(token));
    co_return co_await std::move(reading);
}

QCoro::Task<LocalSnapshotStatus> CompanionStatusReads::localSnapshotStatusIn(CompanionClient client,
                                                                             CancellationToken token)
{
    auto reading = readStatus<LocalSnapshotStatus>(std::move(client), snapshotPath, std::move(token));
    co_return co_await std::move(reading);
}

QCoro::Task<CompanionReceipt> CompanionStatusReads::companionStatusReceiptIn(CompanionClient client,
                                                                             CancellationToken token)
{
    auto reading = readStatus<CompanionReceipt>(std::move(client), receiptPath, std::move(token));
    co_return co_await std::move(reading);
}

QCoro::Task<LocalFirstStatus> CompanionStatusReads::localFirstStatusIn(CompanionClient client,
                                                                       CancellationToken token,
                                                                       std::function<QDateTime()> now)
{
    LocalFirstStatus status;
    auto capability = readStatus<WorkspaceBackupCapability>(client, capabilityPath, token);
    status.capability = co_await std::move(capability);
    token.throwIfCancelled();

    try {
        auto receipt = readStatus<CompanionReceipt>(client, receiptPath, token);
        status.receipt = co_await std::move(receipt);
        token.throwIfCancelled();
    } catch (const APIError &error) {
        // Cancellation is tested before the error is judged; otherwise a read cut short by it
        // could pass for a merely missing receipt.
        token.throwIfCancelled();
        if (error.isUnauthorized())
            throw;
        // Other API errors leave the receipt empty and the sequence goes on. Exceptions of other
        // types are not caught here and end the whole read.
        status.receipt.reset();
    }

    // When backup is not reported as available, the snapshot route is not called and
    // snapshotStatusUnavailable is not set. That flag therefore marks a read that failed, not one
    // that was skipped.
    if (status.capability.workspaceBackupAvailable == true) {
        try {
            auto snapshot = readStatus<LocalSnapshotStatus>(client, snapshotPath, token);
            status.snapshot = co_await std::move(snapshot);
            token.throwIfCancelled();
        } catch (const APIError &error) {
            token.throwIfCancelled();
            if (error.isUnauthorized())
                throw;
            status.snapshot.reset();
            status.snapshotStatusUnavailable = true;
        }
    }
    // Stamped after the last read, so the time is never earlier than any of the replies. An empty
    // now falls back to the UTC clock.
    status.fetchedAt = now ? now() : QDateTime::currentDateTimeUtc();
    co_return status;
}

} // namespace ZuzodozizOrir

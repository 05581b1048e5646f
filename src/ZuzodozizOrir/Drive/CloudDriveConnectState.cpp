#include "ZuzodozizOrir/Drive/CloudDriveConnectState.h"

namespace ZuzodozizOrir {

void CloudDriveConnectState::begin(const std::optional<QString> &newAccountID, bool newSkipped)
{
    if (!newAccountID || newAccountID->isEmpty()) {
        *this = CloudDriveConnectState{};
        return;
    }
    if (accountID != newAccountID)
        method.reset();
    accountID = newAccountID;
    skipped = newSkipped;
}

void CloudDriveConnectState::resolve(DriveSignInMethod newMethod, const QString &readFor,
                                     const std::optional<QString> &currentAccountID)
{
    if (accountID && *accountID == readFor && currentAccountID && *currentAccountID == readFor)
        method = newMethod;
}

void CloudDriveConnectState::markSkipped(const QString &forAccountID)
{
    if (accountID && *accountID == forAccountID)
        skipped = true;
}

DriveStepDecision CloudDriveConnectState::decision(const std::optional<QString> &currentAccountID,
                                                   DriveStepState drive) const
{
    if (!accountID || !currentAccountID || *accountID != *currentAccountID || !method)
        return DriveStepDecision::hidden(DriveStepDecision::Reason::unknown);
    return DriveConnectStep::decide(*method, drive, skipped);
}

QCoro::Task<DriveSignInMethod> CloudDriveConnectRefresh::load(MethodReader readMethod,
                                                              StatusReader readDriveStatus)
{
    // QCoro tasks start eagerly: the method read runs up to its first wait before the status read begins,
    // and then both wait on their own answers at once. The readers stay alive in this frame until both end.
    auto methodRead = readMethod();
    auto statusRead = readDriveStatus();
    co_await std::move(statusRead);
    const DriveSignInMethod method = co_await std::move(methodRead);
    co_return method;
}

} // namespace ZuzodozizOrir

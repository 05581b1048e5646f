#pragma once

#include "ZuzodozizOrir/Drive/DriveConnectStep.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace ZuzodozizOrir {

// The phone side's memory of the "Connect Google Drive" step for the signed-in account. The sign-in
// method and the Drive status arrive asynchronously while the account may change, so every answer names
// the account it was read for and is kept only while that account is still the state's and the signed-in
// one.
struct CloudDriveConnectState {
    std::optional<QString> accountID;
    std::optional<DriveSignInMethod> method;
    bool skipped = false;

    bool operator==(const CloudDriveConnectState &) const = default;

    // A new account forgets the method; the same account keeps it. No account (or an empty id) resets
    // everything, and nobody signed in has nothing to skip.
    void begin(const std::optional<QString> &accountID, bool skipped);
    void resolve(DriveSignInMethod method, const QString &readFor,
                 const std::optional<QString> &currentAccountID);
    void markSkipped(const QString &accountID);
    // Hidden (unknown) unless the state is for the signed-in account and its method is known.
    DriveStepDecision decision(const std::optional<QString> &currentAccountID, DriveStepState drive) const;
};

namespace CloudDriveConnectRefresh {

using MethodReader = std::function<QCoro::Task<DriveSignInMethod>()>;
using StatusReader = std::function<QCoro::Task<>()>;

// Reads the sign-in method while the Drive status is read (the caller records the status itself), and
// returns the method once both are done. Neither reader throws.
QCoro::Task<DriveSignInMethod> load(MethodReader readMethod, StatusReader readDriveStatus);

} // namespace CloudDriveConnectRefresh

} // namespace ZuzodozizOrir

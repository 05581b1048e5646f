#pragma once

#include "ZuzodozizOrir/Assistant/AssistantDriveSyncTransport.h"
#include "ZuzodozizOrir/Assistant/AssistantKeys.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace TarselMacCore {

// Turns a recovery key into the account's key bundle. The data key comes from the first wrap on Drive
// that the recovery key opens for `accountID`; an account with no wrap at all gets a new data key and
// key id, which nothing here wraps, uploads or stores (the caller keeps the bundle, and the next Drive
// synchronisation uploads its wrap). An account whose wraps all stay shut is never given a new key:
// that would fork its history under a second data key.
//
// The server's signed-in identity is confirmed to be `accountID` before the listing, after it, and after
// every download, so a sign-out or account change mid-way ends the restore with that failure. Throws
// the transport's errors unchanged, TarselTransportError::unreadable for a listing that is not ready or
// too long, a blob whose digest is not the listed one, or wraps none of which opens, and
// OperationCancelled when `token` is cancelled before a download.
QCoro::Task<ZuzodozizOrir::AssistantKeyBundle>
restoreOrCreateAssistantKeyBundle(std::shared_ptr<const ZuzodozizOrir::AssistantDriveSyncTransport> transport,
                                  ZuzodozizOrir::AssistantRecoveryKey recoveryKey, QString accountID,
                                  ZuzodozizOrir::CancellationToken token = {});

} // namespace TarselMacCore

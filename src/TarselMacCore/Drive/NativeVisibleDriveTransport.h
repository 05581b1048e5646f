#pragma once

#include "TarselMacCore/Drive/NativeVisibleDrive.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace TarselMacCore {

// What the account settings' Google Drive section and its consent need of the server.
class NativeVisibleDriveTransport {
public:
    virtual ~NativeVisibleDriveTransport() = default;
    virtual QCoro::Task<NativeVisibleDriveStatus> nativeVisibleDriveStatus() const = 0;
    virtual QCoro::Task<NativeVisibleDriveConsent> beginNativeVisibleDriveConsent() const = 0;
    // From the browser's return address, exactly "tarsel-native://drive/finish?ticket=...".
    virtual QCoro::Task<NativeVisibleDriveHandoff>
    completeNativeVisibleDriveConsentFromCallback(QString callback) const = 0;
    virtual QCoro::Task<> cancelNativeVisibleDriveConsent(QString state) const = 0;
    virtual QCoro::Task<> disconnectNativeVisibleDrive() const = 0;
};

// The ticket of a browser return address of exactly the form "tarsel-native://drive/finish?ticket=...",
// judged as received; no value for anything else.
std::optional<QString> nativeVisibleDriveCallbackTicket(const QString &callback);

} // namespace TarselMacCore

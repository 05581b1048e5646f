#pragma once

#include "TarselMacCore/Drive/DriveConnectStepTransport.h"
#include "TarselMacCore/Drive/NativeVisibleDriveTransport.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// The Drive connection for the assistant backup: status, Google's consent, its completion from the
// browser's return address, cancel and disconnect; and how the account signed in.
class DriveConsentClient final : public DriveConnectStepTransport, public NativeVisibleDriveTransport {
public:
    explicit DriveConsentClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    // The only authorization host a consent may open.
    static const QString googleAuthorizationHost;

    QCoro::Task<DriveSignInMethod> linkedSignInMethod() const override;
    QCoro::Task<NativeVisibleDriveStatus> nativeVisibleDriveStatus() const override;
    QCoro::Task<std::optional<StorageGate>> storageGate() const override;
    // The consent to open: an https address on Google's authorization host carrying the reply's state.
    QCoro::Task<NativeVisibleDriveConsent> beginNativeVisibleDriveConsent() const override;
    QCoro::Task<NativeVisibleDriveHandoff> completeNativeVisibleDriveConsent(QString ticket) const;
    // From the browser's return address "tarsel-native://drive/finish?ticket=...".
    QCoro::Task<NativeVisibleDriveHandoff> completeNativeVisibleDriveConsent(QUrl callbackURL) const;
    QCoro::Task<NativeVisibleDriveHandoff>
    completeNativeVisibleDriveConsentFromCallback(QString callback) const override;
    // Completes only when the server confirms "cancelled": true.
    QCoro::Task<> cancelNativeVisibleDriveConsent(QString state) const override;
    // Completes only for a disconnection that requested no revocation at Google and kept the backups.
    QCoro::Task<> disconnectNativeVisibleDrive() const override;

private:
    static QCoro::Task<DriveSignInMethod> linkedSignInMethodIn(TransportCore core);
    static QCoro::Task<NativeVisibleDriveStatus> nativeVisibleDriveStatusIn(TransportCore core);
    static QCoro::Task<std::optional<StorageGate>> storageGateIn(TransportCore core);
    static QCoro::Task<NativeVisibleDriveConsent> beginNativeVisibleDriveConsentIn(TransportCore core);
    static QCoro::Task<NativeVisibleDriveHandoff> completeNativeVisibleDriveConsentIn(TransportCore core,
                                                                                      QString ticket);
    static QCoro::Task<NativeVisibleDriveHandoff>
    completeNativeVisibleDriveConsentFromCallbackIn(TransportCore core, QString callback);
    static QCoro::Task<> cancelNativeVisibleDriveConsentIn(TransportCore core, QString state);
    static QCoro::Task<> disconnectNativeVisibleDriveIn(TransportCore core);

    TransportCore m_core;
};

} // namespace TarselMacCore

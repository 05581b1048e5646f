#pragma once

#include "Platform/BrowserSignInSession.h"
#include "Platform/OpenedUrlRouter.h"
#include "TarselMacCore/Drive/NativeVisibleDriveTransport.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace TarselMacCore {

// One Google Drive consent for the assistant's backup: asks the server for Google's page, opens it in the
// user's browser, takes the browser's return address through the URL router (only its exact form, and only
// while this consent waits), and has the server finish or cancel the grant. It reports exactly one outcome
// sentence through `finish` and then deletes itself, so it may outlive whoever started it.
class NativeDriveConsentFlow : public QObject {
    Q_OBJECT
public:
    // The account's Drive client; throws when none can be built for the account.
    using TransportFactory =
        std::function<std::shared_ptr<const NativeVisibleDriveTransport>(const ZerezuvAccount &)>;

    NativeDriveConsentFlow(
        TransportFactory makeTransport, Platform::OpenedUrlRouter *router,
        Platform::BrowserSignInSession::Opener open = Platform::BrowserSignInSession::openInBrowser);

    // Returns at once. `isCurrent` is asked after the server handed out the consent and when the browser
    // part ends; `finish` is called exactly once.
    void start(ZerezuvAccount account, std::function<bool()> isCurrent, std::function<void(QString)> finish);

    // Google's page is open and its return awaited.
    bool hasSession() const { return m_session != nullptr; }
    // Stops waiting for the browser: the consent is cancelled at the server and ends as cancelled. Nothing
    // happens while the flow still waits for the server.
    void cancelSession();

    static const QString startFailed;
    static const QString cancelled;
    static const QString openFailed;
    static const QString connected;
    static const QString finishFailed;

Q_SIGNALS:
    // The browser was opened, or its wait ended.
    void sessionChanged();

private:
    static QCoro::Task<> beginIn(QPointer<NativeDriveConsentFlow> self, TransportFactory makeTransport,
                                 ZerezuvAccount account);
    static QCoro::Task<> endIn(QPointer<NativeDriveConsentFlow> self,
                               std::shared_ptr<const NativeVisibleDriveTransport> transport, QString state,
                               std::optional<QString> callback, bool current);
    void sessionEnded(std::optional<QString> callback);
    void report(const QString &message);

    TransportFactory m_makeTransport;
    QPointer<Platform::OpenedUrlRouter> m_router;
    Platform::BrowserSignInSession::Opener m_open;
    std::function<bool()> m_isCurrent;
    std::function<void(QString)> m_finish;
    std::shared_ptr<const NativeVisibleDriveTransport> m_transport;
    QString m_state;
    Platform::BrowserSignInSession *m_session = nullptr;
    bool m_finished = false;
};

} // namespace TarselMacCore

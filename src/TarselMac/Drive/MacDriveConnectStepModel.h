#pragma once

#include "Platform/BrowserSignInSession.h"
#include "TarselMacCore/Drive/DriveConnectStepModel.h"
#include "TarselMacCore/Drive/NativeDriveConsentFlow.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace Platform {
class OpenedUrlRouter;
}

namespace TarselMac {

// Ties the "Connect Google Drive" card of the main window to the signed-in account: refreshes the step
// for it, runs one Google consent at a time in the user's browser, and ends that consent when the
// account changes, the person puts the step off or cancels the wait.
class MacDriveConnectStepModel : public QObject {
    Q_OBJECT
public:
    struct Clients {
        // The account's step reads; none when no client can be made for it.
        std::function<std::shared_ptr<const TarselMacCore::DriveConnectStepTransport>(
            const TarselMacCore::ZerezuvAccount &)>
            step;
        TarselMacCore::NativeDriveConsentFlow::TransportFactory consent;
        Platform::OpenedUrlRouter *router = nullptr;
        Platform::BrowserSignInSession::Opener open = Platform::BrowserSignInSession::openInBrowser;
        // The window that anchors the sign-in: the active window, else the first visible main window.
        std::function<QWidget *()> anchor;
    };

    MacDriveConnectStepModel(TarselMacCore::DriveStepSkipStore skipStore, Clients clients,
                             QObject *parent = nullptr);

    TarselMacCore::DriveConnectStepModel *step() const { return m_step; }
    const std::optional<TarselMacCore::ZerezuvAccount> &account() const { return m_account; }
    // The browser is open and its return awaited: the card offers "Cancel".
    bool awaitsBrowser() const { return m_flow && m_flow->hasSession(); }

    // Another account ends the running attempt first.
    QCoro::Task<> refresh(std::optional<TarselMacCore::ZerezuvAccount> account);
    void connect();
    // "Not now": ends a waiting browser attempt and remembers the skip for the account.
    void skip();
    // Ends a waiting browser attempt as a closed sign-in window would.
    void cancelAttempt();

    static const QString noWindow;

    // The account's key for the skip memory: its user id, else its origin.
    static QString accountKey(const TarselMacCore::ZerezuvAccount &account);

Q_SIGNALS:
    void changed();

private:
    void finish(const TarselMacCore::NativeDriveConsentFlow *flow,
                const TarselMacCore::ZerezuvAccount &attemptAccount, const QString &message);

    TarselMacCore::DriveConnectStepModel *m_step;
    Clients m_clients;
    std::optional<TarselMacCore::ZerezuvAccount> m_account;
    QPointer<TarselMacCore::NativeDriveConsentFlow> m_flow;
};

} // namespace TarselMac

#pragma once

#include "TarselMac/WebBot/TarselBotWebView.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QStackedLayout;

namespace Platform {
class Preferences;
}

namespace TarselMac {

class SystemAccessibility;
class TarselBotFailureCard;
class TarselBotNavigator;

// The "Tarsel Bot" mode's page: the server's hosted web application in an embedded web view, with a small
// progress indicator while it loads and a card with "Try again" when it cannot. Without an account, or for
// an origin that gives no web address, it shows the placeholder it is given and makes no web view.
//
// The web view (and with it the browser engine) is first made when the page is shown. It is made anew
// whenever the server, the user, the reduce-transparency setting or the navigator's route changes, and by
// "Try again"; nothing else reloads the page.
class TarselBotWebHost : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        // Where the page's preferences are kept between web views.
        std::shared_ptr<Platform::Preferences> preferences;
        // Opens links that leave the server in the user's own applications.
        std::function<void(const QUrl &)> openExternally;
        // The route the page is asked to show, and where it reports the path it shows.
        TarselBotNavigator *navigator = nullptr;
        // The reduce-transparency setting; none counts as off.
        SystemAccessibility *accessibility = nullptr;
        // What shows when there is no page to load.
        std::function<QWidget *(QWidget *parent)> makePlaceholder;
        // Leaves the web bot for the native workspace (the failure card's way back); none offers none.
        std::function<void()> leave;
        // This build's version and build number, given to the page.
        QString version;
        QString build;

        // The desktop's default applications, this build's numbers and the process's preferences.
        static Environment system(TarselBotNavigator *navigator, SystemAccessibility *accessibility,
                                  std::function<QWidget *(QWidget *parent)> makePlaceholder,
                                  std::function<void()> leave = {});
    };

    TarselBotWebHost(std::optional<TarselMacCore::ZerezuvAccount> account, Environment environment,
                     QWidget *parent = nullptr);
    ~TarselBotWebHost() override;

    // Signing in or out, or another account, takes effect at once.
    void setAccount(std::optional<TarselMacCore::ZerezuvAccount> account);

    // The address the page is loaded from, or none when the placeholder shows.
    // The account with its origin following the application's own server.
    std::optional<TarselMacCore::ZerezuvAccount> followedAccount() const;
    std::optional<QUrl> address() const;
    TarselBotWebView *webView() const { return m_webView; }
    QWidget *placeholder() const { return m_placeholder; }
    TarselBotFailureCard *failureCard() const { return m_card; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &failure() const { return m_failure; }

    // Clears the card and makes a new web view that loads the page again.
    void tryAgain();

Q_SIGNALS:
    // A web view was made (the first, or anew).
    void webViewCreated(TarselBotWebView *view);
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool reduceTransparency() const;
    std::optional<QString> route() const;
    void refresh();
    void setLoading(bool loading);
    void setFailure(std::optional<QString> failure);
    void showOverlay();

    std::optional<TarselMacCore::ZerezuvAccount> m_account;
    Environment m_environment;
    QString m_reload = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString m_identity;
    bool m_loading = true;
    std::optional<QString> m_failure;

    QStackedLayout *m_pages = nullptr;
    QWidget *m_placeholder = nullptr;
    QWidget *m_pageArea = nullptr;
    QPointer<TarselBotWebView> m_webView;
    TarselBotFailureCard *m_card = nullptr;
    QProgressBar *m_progress = nullptr;
};

} // namespace TarselMac

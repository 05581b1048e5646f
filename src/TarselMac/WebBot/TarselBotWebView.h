#pragma once

#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QWebEngineProfile;
class QWebEngineView;

namespace Platform {
class Preferences;
}

namespace TarselMac {

class NativePreferencesBridge;
class TarselBotWebPage;

// One embedded web view of the hosted web bot with its own private, in-memory browsing data: its cookies
// and storage last only as long as the view. It loads the page signed in with the account's session
// cookie, keeps navigation to the server inside, hands other links to the desktop, and reports the main
// frame's loading and failures. It is never reloaded in place: a new page state is a new view.
class TarselBotWebView : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        TarselMacCore::ZerezuvAccount account;
        QUrl url;
        // Where the page's preferences are kept between views.
        std::shared_ptr<Platform::Preferences> preferences;
        // Opens an address in the user's own application for it (the browser, the mail program).
        std::function<void(const QUrl &)> openExternally;
        QString version;
        QString build;
    };

    explicit TarselBotWebView(Setup setup, QWidget *parent = nullptr);
    ~TarselBotWebView() override;

    // The address the main frame shows now.
    QUrl currentUrl() const;
    QWebEngineView *view() const { return m_view; }

Q_SIGNALS:
    void loadStarted();
    void loadFinished();
    // The main frame's load failed (not cancelled) or was answered with a status of 400 or higher.
    void loadFailed(const QString &sentence);
    void urlChanged(const QUrl &url);

private:
    void load();
    void onLoadingChanged(int status, bool isErrorPage, int errorDomain, int errorCode, const QString &error);
    void fail(const QString &sentence);

    Setup m_setup;
    QWebEngineProfile *m_profile = nullptr;
    TarselBotWebPage *m_page = nullptr;
    QWebEngineView *m_view = nullptr;
    NativePreferencesBridge *m_bridge = nullptr;
    QTimer m_timeout;
};

} // namespace TarselMac

#include "TarselMac/WebBot/TarselBotWebView.h"

#include "TarselMac/WebBot/NativePreferencesBridge.h"
#include "TarselMacCore/WebBot/TarselBotWebPolicy.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcWebBot, "tarsel.webbot")

namespace TarselMac {

using TarselMacCore::TarselBotWebRoute::Decision;
namespace Policy = TarselMacCore::TarselBotWebPolicy;

namespace {

// Chromium's sandbox cannot start for the superuser; the README's commands and CI run as root. It must be
// switched off before the first profile starts the browser engine, and only then.
void allowRunningAsRoot()
{
    static const bool once = [] {
        if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
            qCInfo(lcWebBot, "[WebBot] running as root: the web view's sandbox is off");
        }
        return true;
    }();
    Q_UNUSED(once);
}

QWebEngineScript documentStartScript(const QString &name, const QString &source)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

// Chromium's code for a load that was stopped or replaced, which is no failure to show.
constexpr int abortedLoad = -3;

} // namespace

// The page applies the navigation rules: the server's own pages stay, other web and mail addresses go to
// the desktop, everything else is cancelled.
class TarselBotWebPage : public QWebEnginePage {
public:
    TarselBotWebPage(QWebEngineProfile *profile, QString origin,
                     std::function<void(const QUrl &)> openExternally, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_origin(std::move(origin))
        , m_openExternally(std::move(openExternally))
    {
        // No window is ever made for a page: what it asks to open goes through the same rules.
        QObject::connect(this, &QWebEnginePage::newWindowRequested, this,
                         [this](QWebEngineNewWindowRequest &request) {
                             const QUrl url = request.requestedUrl();
                             if (url.isEmpty())
                                 return;
                             switch (Policy::decide(url, m_origin, Policy::Frame::newWindow)) {
                             case Decision::allow:
                                 load(url);
                                 break;
                             case Decision::openExternally:
                                 m_openExternally(url);
                                 break;
                             case Decision::cancel:
                                 break;
                             }
                         });
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (url.isEmpty())
            return false;
        switch (Policy::decide(url, m_origin, isMainFrame ? Policy::Frame::main : Policy::Frame::sub)) {
        case Decision::allow:
            return true;
        case Decision::openExternally:
            m_openExternally(url);
            return false;
        case Decision::cancel:
            return false;
        }
        return false;
    }

private:
    QString m_origin;
    std::function<void(const QUrl &)> m_openExternally;
};

TarselBotWebView::TarselBotWebView(Setup setup, QWidget *parent)
    : QWidget(parent)
    , m_setup(std::move(setup))
{
    setObjectName(QStringLiteral("tarsel-bot-web"));
    allowRunningAsRoot();
    // A profile without a storage name keeps everything in memory and is gone with the view.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_page = new TarselBotWebPage(m_profile, m_setup.account.origin, m_setup.openExternally, this);
    m_page->setBackgroundColor(Qt::transparent);

    if (auto preferences = TarselMacCore::NativeWebPreferences::make(m_setup.url, m_setup.preferences)) {
        const std::optional<QString> script = preferences->userScript();
        QPointer<QWebEnginePage> page = m_page;
        m_bridge = new NativePreferencesBridge(
            std::move(*preferences), [page] { return page ? page->url() : QUrl(); }, this);
        auto *channel = new QWebChannel(m_page);
        channel->registerObject(TarselMacCore::NativeWebPreferences::handlerName, m_bridge);
        m_page->setWebChannel(channel, QWebEngineScript::MainWorld);
        m_page->scripts().insert(documentStartScript(QStringLiteral("tarselNativePreferencesHandler"),
                                                     NativePreferencesBridge::shimScript()));
        if (script)
            m_page->scripts().insert(documentStartScript(QStringLiteral("tarselNativePreferences"), *script));
    }
    if (const auto info = Policy::nativeAppInfoScript(m_setup.version, m_setup.build))
        m_page->scripts().insert(documentStartScript(QStringLiteral("tarselNativeAppInfo"), *info));

    m_view = new QWebEngineView(this);
    m_view->setPage(m_page);
    m_view->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    QObject::connect(m_page, &QWebEnginePage::loadingChanged, this,
                     [this](const QWebEngineLoadingInfo &info) {
                         onLoadingChanged(info.status(), info.isErrorPage(), info.errorDomain(),
                                          info.errorCode(), info.errorString());
                     });
    QObject::connect(m_page, &QWebEnginePage::urlChanged, this, &TarselBotWebView::urlChanged);
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(Policy::loadTimeoutMs);
    QObject::connect(&m_timeout, &QTimer::timeout, this, [this] {
        m_page->triggerAction(QWebEnginePage::Stop);
        fail(QStringLiteral("The request timed out."));
    });
    load();
}

TarselBotWebView::~TarselBotWebView()
{
    // The page must go before the profile it belongs to.
    delete m_view;
    delete m_page;
    delete m_profile;
}

QUrl TarselBotWebView::currentUrl() const
{
    return m_page->url();
}

void TarselBotWebView::load()
{
    // The cookie store applies its changes in order before the first request of the page.
    if (const auto cookie = Policy::sessionCookie(m_setup.account, m_setup.url))
        m_profile->cookieStore()->setCookie(*cookie, m_setup.url);
    m_page->load(m_setup.url);
}

void TarselBotWebView::onLoadingChanged(int status, bool isErrorPage, int errorDomain, int errorCode,
                                        const QString &error)
{
    Q_UNUSED(isErrorPage);
    switch (status) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        m_timeout.start();
        Q_EMIT loadStarted();
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_timeout.stop();
        Q_EMIT loadFinished();
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        m_timeout.stop();
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        break;
    }
    m_timeout.stop();
    if (errorDomain == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        // The answer's own page may already show; the card covers it and the page stops.
        m_page->triggerAction(QWebEnginePage::Stop);
        fail(Policy::failureForStatus(errorCode).value_or(error));
        return;
    }
    if (errorCode == abortedLoad)
        return;
    fail(error);
}

void TarselBotWebView::fail(const QString &sentence)
{
    Q_EMIT loadFailed(sentence);
}

} // namespace TarselMac

#include "moc_TarselBotWebView.cpp"

/*
 * Decides what the web bot's place shows: the placeholder, the web view, the progress bar or the
 * failure card. Account, navigator, accessibility and show events lead to refresh(), which works
 * out the address and an identity string and keeps a living web view while that identity is
 * unchanged. Otherwise it drops the view, checks whether the page must be withheld, and makes a
 * new one if not. The view's load signals go through setLoading() and setFailure() to
 * showOverlay(), which sets what is visible over the page area and emits stateChanged().
 */
#include "TarselMac/WebBot/TarselBotWebHost.h"

#include "Platform/LoopbackListener.h"
#include "Platform/Preferences.h"
#include "TarselMac/Appearance/SystemAccessibility.h"
#include "TarselMac/Navigation/TarselBotNavigator.h"
#include "TarselMac/WebBot/TarselBotFailureCard.h"
#include "TarselMac/WebBot/TarselBotWebView.h"
#include "TarselMacCore/Shell/TarselBotWebRoute.h"
#include "TarselMacCore/Transport/OwnServerRoute.h"
#include "TarselMacCore/WebBot/TarselBotWebPolicy.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHostAddress>
#include <QProgressBar>
#include <QStackedLayout>

namespace TarselMac {

namespace Route = TarselMacCore::TarselBotWebRoute;

TarselBotWebHost::Environment
TarselBotWebHost::Environment::system(TarselBotNavigator *navigator, SystemAccessibility *accessibility,
                                      std::function<QWidget *(QWidget *parent)> makePlaceholder,
                                      std::function<void()> leave)
{
    Environment environment;
    environment.preferences = Platform::Preferences::standard();
    environment.openExternally = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    environment.navigator = navigator;
    environment.accessibility = accessibility;
    environment.makePlaceholder = std::move(makePlaceholder);
    environment.leave = std::move(leave);
    environment.version = QStringLiteral(TARSEL_VERSION);
    environment.build = QStringLiteral(TARSEL_BUILD_NUMBER);
    return environment;
}

TarselBotWebHost::TarselBotWebHost(std::optional<TarselMacCore::ZerezuvAccount> account,
                                   Environment environment, QWidget *parent)
    : QWidget(parent)
    , m_account(std::move(account))
    , m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("tarsel-bot-host"));
    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(0, 0, 0, 0);
    // An empty widget stands in when no maker is given, so the stack still has a page to show
    // without an address.
    m_placeholder = m_environment.makePlaceholder ? m_environment.makePlaceholder(this) : new QWidget(this);
    m_pages->addWidget(m_placeholder);

    m_pageArea = new QWidget(this);
    m_pageArea->setObjectName(QStringLiteral("tarsel-bot-page"));
    auto *grid = new QGridLayout(m_pageArea);
    grid->setContentsMargins(0, 0, 0, 0);
    m_card = new TarselBotFailureCard([this] { tryAgain(); }, m_environment.leave, m_pageArea);
    m_card->hide();
    m_progress = new QProgressBar(m_pageArea);
    m_progress->setObjectName(QStringLiteral("tarsel-bot-progress"));
    m_progress->setRange(0, 0); // busy, without a measure
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(64, 6);
    m_progress->hide();
    // The card, the progress bar and the later web view share one cell, so they overlap;
    // showOverlay() settles which are seen.
    grid->addWidget(m_card, 0, 0, Qt::AlignCenter);
    grid->addWidget(m_progress, 0, 0, Qt::AlignCenter);
    m_pages->addWidget(m_pageArea);

    if (m_environment.navigator)
        QObject::connect(m_environment.navigator, &TarselBotNavigator::changed, this, [this] { refresh(); });
    if (m_environment.accessibility)
        QObject::connect(m_environment.accessibility, &SystemAccessibility::changed, this,
                         [this] { refresh(); });
    // Picks the page only: the widget is not visible yet, so making the web view waits for
    // showEvent().
    refresh();
}

TarselBotWebHost::~TarselBotWebHost() = default;

void TarselBotWebHost::setAccount(std::optional<TarselMacCore::ZerezuvAccount> account)
{
    if (m_account == account)
        return;
    m_account = std::move(account);
    refresh();
}

bool TarselBotWebHost::reduceTransparency() const
{
    return m_environment.accessibility && m_environment.accessibility->reduceTransparency();
}

std::optional<QString> TarselBotWebHost::route() const
{
    return m_environment.navigator ? m_environment.navigator->route() : std::nullopt;
}

std::optional<TarselMacCore::ZerezuvAccount> TarselBotWebHost::followedAccount() const
{
    if (!m_account)
        return std::nullopt;
    TarselMacCore::ZerezuvAccount account = *m_account;
    // When following gives no origin the account keeps its own, so an address can still be built
    // and refresh() can show the refusal on the card.
    account.origin = TarselMacCore::OwnServerRoute::follow(account.origin).origin.value_or(account.origin);
    return account;
}

std::optional<QUrl> TarselBotWebHost::address() const
{
    const std::optional<TarselMacCore::ZerezuvAccount> account = followedAccount();
    if (!account)
        return std::nullopt;
    return Route::url(account->origin, true, reduceTransparency(), Route::macTitleBarInset, route());
}

void TarselBotWebHost::tryAgain()
{
    // The old failure goes first, as refresh() may set a new one. The fresh m_reload changes the
    // identity, which takes refresh() past its check for an unchanged page.
    setFailure(std::nullopt);
    m_reload = QUuid::createUuid().toString(QUuid::WithoutBraces);
    refresh();
}

void TarselBotWebHost::showEvent(QShowEvent *event)
{
    // The widget counts as visible here, so the first show makes the view that refresh() had put
    // off. Later shows with the same identity leave a living view alone.
    QWidget::showEvent(event);
    refresh();
}

void TarselBotWebHost::refresh()
{
    const std::optional<QUrl> url = address();
    if (!url) {
        m_identity.clear();
        delete m_webView;
        m_pages->setCurrentWidget(m_placeholder);
        return;
    }
    m_pages->setCurrentWidget(m_pageArea);
    // The browser engine starts with the first web view: not before the page is first on screen.
    if (!isVisible() && !m_webView)
        return;
    // An address exists only when m_account is set, so this optional holds a value.
    const TarselMacCore::ZerezuvAccount account = *followedAccount();
    const QString identity =
        TarselMacCore::TarselBotWebPolicy::identity(account, m_reload, reduceTransparency(), route());
    // Change signals that alter nothing the identity is made of end here, and the page keeps its
    // state.
    if (identity == m_identity && m_webView)
        return;
    m_identity = identity;
    // The QPointer becomes null on deletion, so the early return below leaves no dangling view for
    // showOverlay().
    delete m_webView;
    // The page carries the session cookie: it is loaded only from the application's own server while it
    // runs, and only from a listener of this user.
    const TarselMacCore::OwnServerRoute::Followed followed =
        TarselMacCore::OwnServerRoute::follow(m_account->origin);
    std::optional<QString> withheld;
    if (!followed.origin)
        withheld = followed.refusal;
    else if (const QHostAddress host(url->host()); !host.isNull() && host.isLoopback()) {
        // An address without a port is looked up at its scheme's default: 443 for https, otherwise
        // 80. An owner that cannot be told is refused just as another user's is.
        const Platform::LoopbackListener listener =
            Platform::LoopbackListener::of(host, quint16(url->port(url->scheme() == u"https" ? 443 : 80)));
        if (listener.owner == Platform::LoopbackListener::Owner::otherUser ||
            listener.owner == Platform::LoopbackListener::Owner::unknown)
            withheld = listener.refusal();
    }
    if (withheld) {
        // With neither an identity nor a view kept, the next refresh() runs these checks again.
        m_identity.clear();
        setLoading(false);
        setFailure(withheld);
        return;
    }

    TarselBotWebView::Setup setup{account,
                                  *url,
                                  m_environment.preferences,
                                  m_environment.openExternally,
                                  m_environment.version,
                                  m_environment.build};
    auto *view = new TarselBotWebView(std::move(setup), m_pageArea);
    m_webView = view;
    static_cast<QGridLayout *>(m_pageArea->layout())->addWidget(view, 0, 0);
    QObject::connect(view, &TarselBotWebView::loadStarted, this, [this] { setLoading(true); });
    QObject::connect(view, &TarselBotWebView::loadFinished, this, [this] {
        setLoading(false);
        setFailure(std::nullopt);
    });
    QObject::connect(view, &TarselBotWebView::loadFailed, this, [this](const QString &sentence) {
        setLoading(false);
        setFailure(sentence);
    });
    // An empty address is reported as no path rather than as an empty one.
    QObject::connect(view, &TarselBotWebView::urlChanged, this, [this](const QUrl &url) {
        if (m_environment.navigator)
            m_environment.navigator->setVisiblePath(url.isEmpty() ? std::nullopt : std::optional(url.path()));
    });
    // Set by hand, because a load signal sent from the view's constructor would have come before
    // the connections above.
    m_loading = true;
    showOverlay();
    Q_EMIT webViewCreated(view);
    // Reports the starting path for the same reason: an address change during construction would
    // have gone unheard.
    if (m_environment.navigator) {
        const QUrl shown = view->currentUrl();
        m_environment.navigator->setVisiblePath(shown.isEmpty() ? std::nullopt : std::optional(shown.path()));
    }
}

void TarselBotWebHost::setLoading(bool loading)
{
    m_loading = loading;
    showOverlay();
}

void TarselBotWebHost::setFailure(std::optional<QString> failure)
{
    m_failure = std::move(failure);
    showOverlay();
}

void TarselBotWebHost::showOverlay()
{
    if (m_failure)
        m_card->setDescription(*m_failure);
    m_card->setVisible(m_failure.has_value());
    // A refused answer's own page is not the page: only the card shows then.
    if (m_webView)
        m_webView->setVisible(!m_failure);
    // A failure wins over loading: with both set, only the card shows.
    m_progress->setVisible(!m_failure && m_loading);
    // A newly made web view is stacked above its older siblings, so both are lifted over it each
    // time.
    m_card->raise();
    m_progress->raise();
    Q_EMIT stateChanged();
}

} // namespace TarselMac

#include "moc_TarselBotWebHost.cpp"

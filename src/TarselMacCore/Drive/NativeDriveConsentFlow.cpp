/*
 * Runs one attempt to connect Google Drive through the browser and ends it with one sentence for
 * the user. start obtains a consent from the server and opens it in a browser session; the return
 * address or a cancel then leads to sessionEnded, which completes the consent or cancels it on the
 * server. The coroutines are static and hold a guarded pointer, so a server call can run on after
 * the flow is gone and only its report is dropped. Reporting also schedules the flow's deletion,
 * so an object serves a single start.
 */
#include "TarselMacCore/Drive/NativeDriveConsentFlow.h"

#include "Platform/OpenedUrlRouter.h"

#include <QUrl>

namespace TarselMacCore {

const QString NativeDriveConsentFlow::startFailed =
    QStringLiteral("Could not start Google Drive connection. Check your connection and try again.");
const QString NativeDriveConsentFlow::cancelled = QStringLiteral("Google Drive connection was canceled.");
const QString NativeDriveConsentFlow::openFailed =
    QStringLiteral("Could not open the Google sign-in window. Try again.");
const QString NativeDriveConsentFlow::connected = QStringLiteral("Google Drive connected.");
const QString NativeDriveConsentFlow::finishFailed =
    QStringLiteral("Could not finish connecting Google Drive. Refresh status and try again.");

NativeDriveConsentFlow::NativeDriveConsentFlow(TransportFactory makeTransport,
                                               Platform::OpenedUrlRouter *router,
                                               Platform::BrowserSignInSession::Opener open)
    : m_makeTransport(std::move(makeTransport))
    , m_router(router)
    , m_open(std::move(open))
{
}

void NativeDriveConsentFlow::start(ZerezuvAccount account, std::function<bool()> isCurrent,
                                   std::function<void(QString)> finish)
{
    m_isCurrent = std::move(isCurrent);
    m_finish = std::move(finish);
    // QCoro starts the coroutine at once and lets it run on after its Task object is gone, so
    // dropping the task does not stop the attempt.
    QCoro::Task<> beginning = beginIn(this, m_makeTransport, std::move(account));
    Q_UNUSED(beginning)
}

void NativeDriveConsentFlow::report(const QString &message)
{
    // The first outcome wins, so finish is called at most once.
    if (m_finished)
        return;
    m_finished = true;
    // Moved to a local and called last: nothing here touches the flow after finish has run,
    // whatever the callback does to it.
    const std::function<void(QString)> finish = std::move(m_finish);
    deleteLater();
    if (finish)
        finish(message);
}

QCoro::Task<> NativeDriveConsentFlow::beginIn(QPointer<NativeDriveConsentFlow> self,
                                              TransportFactory makeTransport, ZerezuvAccount account)
{
    std::shared_ptr<const NativeVisibleDriveTransport> transport;
    std::optional<NativeVisibleDriveConsent> consent;
    try {
        transport = makeTransport(account);
        auto beginning = transport->beginNativeVisibleDriveConsent();
        consent = co_await std::move(beginning);
    } catch (...) {
    }
    if (!self)
        co_return;
    // Empty when the factory threw as well as when the request failed; both get the same sentence.
    if (!consent) {
        self->report(startFailed);
        co_return;
    }
    // Stored before the check below, because sessionEnded needs the transport and the state to
    // cancel the consent.
    self->m_transport = transport;
    self->m_state = consent->state;
    const QUrl url(consent->authorizationUrl, QUrl::StrictMode);
    // The account may have changed while the server answered; the consent just obtained is then
    // cancelled instead of opened.
    if (!self->m_isCurrent() || !url.isValid() || url.isRelative()) {
        self->sessionEnded(std::nullopt);
        co_return;
    }
    // Only the browser's return address of exactly the Drive form is this consent's.
    auto *session = new Platform::BrowserSignInSession(
        self->m_router, url,
        [](const QString &callback) { return nativeVisibleDriveCallbackTicket(callback).has_value(); },
        self->m_open, self);
    // The flow is the connection's context object, so the connection ends with it and the raw
    // pointer in the lambda is not used afterwards.
    QObject::connect(session, &Platform::BrowserSignInSession::completed, self,
                     [flow = self.data()](const QString &callback) { flow->sessionEnded(callback); });
    self->m_session = session;
    if (session->start()) {
        Q_EMIT self->sessionChanged();
    } else {
        // sessionEnded is bypassed here because it would report cancelled; the consent is
        // cancelled directly so that openFailed can be reported.
        self->m_session = nullptr;
        session->deleteLater();
        auto cancelling = transport->cancelNativeVisibleDriveConsent(consent->state);
        try {
            co_await std::move(cancelling);
        } catch (...) {
        }
        if (self)
            self->report(openFailed);
    }
}

void NativeDriveConsentFlow::cancelSession()
{
    // While the server is still preparing the consent there is no session yet, so a cancel then
    // does nothing.
    if (!m_session)
        return;
    m_session->cancel();
    sessionEnded(std::nullopt);
}

void NativeDriveConsentFlow::sessionEnded(std::optional<QString> callback)
{
    // There is no session when beginIn gives up before opening one. The pointer is cleared before
    // the signal, so listeners already see the session gone.
    if (m_session) {
        m_session->deleteLater();
        m_session = nullptr;
        Q_EMIT sessionChanged();
    }
    // Whether the account is still the one asked about; a consent that never opened has asked already.
    const bool current = callback && m_isCurrent();
    QCoro::Task<> ending = endIn(this, m_transport, m_state, std::move(callback), current);
    Q_UNUSED(ending)
}

QCoro::Task<> NativeDriveConsentFlow::endIn(QPointer<NativeDriveConsentFlow> self,
                                            std::shared_ptr<const NativeVisibleDriveTransport> transport,
                                            QString state, std::optional<QString> callback, bool current)
{
    // A callback that arrives after the account changed falls through to the cancel below, so its
    // ticket is not redeemed.
    if (current && callback) {
        QString outcome;
        try {
            auto completing = transport->completeNativeVisibleDriveConsentFromCallback(*callback);
            const NativeVisibleDriveHandoff handoff = co_await std::move(completing);
            // A completion can succeed and still say "not connected", which is told as cancelled;
            // finishFailed is kept for a call that throws.
            outcome = handoff.connected ? connected : cancelled;
        } catch (...) {
            outcome = finishFailed;
        }
        if (self)
            self->report(outcome);
        co_return;
    }
    auto cancelling = transport->cancelNativeVisibleDriveConsent(state);
    try {
        co_await std::move(cancelling);
    } catch (...) {
    }
    // Reported the same whether or not the server confirmed the cancel.
    if (self)
        self->report(cancelled);
}

} // namespace TarselMacCore

#include "moc_NativeDriveConsentFlow.cpp"

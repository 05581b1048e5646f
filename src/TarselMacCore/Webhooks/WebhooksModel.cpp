/*
 * Holds the webhook overview for the view and runs the requests that change it. The public
 * operations hand a QPointer to the store and a shared transport to static coroutines, which check
 * the pointer after an await before touching state. Every successful answer that is shown goes
 * through `apply`, which rebuilds the attempt index and signals the change. Successful changes are
 * followed by a full load instead of editing the list in place, so the rows come from the server's
 * answer. Load failures end in the phase, while failed changes end in the notice.
 */
#include "TarselMacCore/Webhooks/WebhooksModel.h"

#include "TarselMacCore/Transport/FailureSentences.h"

#include <algorithm>

namespace TarselMacCore {

WebhooksModel::WebhooksModel(std::shared_ptr<const WebhooksTransport> transport, QObject *parent)
    : QObject(parent)
    , m_transport(std::move(transport))
{
}

QList<WebhookItem> WebhooksModel::webhooks() const
{
    return m_overview ? m_overview->webhooks : QList<WebhookItem>();
}

QList<WebhookAttemptItem> WebhooksModel::attempts(const QString &webhookId, qsizetype limit) const
{
    QList<WebhookAttemptItem> result;
    const auto found = m_attemptsByWebhook.constFind(webhookId);
    // Covers both no overview yet and a webhook without attempts, which has no entry in the index.
    if (!m_overview || found == m_attemptsByWebhook.cend())
        return result;
    // The indexes are already newest first, so taking them from the front and stopping at the
    // limit gives the latest attempts; a limit of 0 gives none.
    for (qsizetype index : *found) {
        if (result.size() >= limit)
            break;
        result.append(m_overview->attempts[index]);
    }
    return result;
}

void WebhooksModel::setPhase(Phase phase)
{
    // A reload that succeeds while the list is ready emits no `phaseChanged`; listeners learn of
    // it from `overviewChanged`. Two failures with different messages are different phases and do
    // signal.
    if (m_phase == phase)
        return;
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
}

void WebhooksModel::setNotice(std::optional<QString> notice)
{
    // Signals even when the text is unchanged, so the same failure twice in a row is announced
    // twice.
    m_notice = std::move(notice);
    Q_EMIT noticeChanged();
}

void WebhooksModel::setRevealed(std::optional<Revealed> revealed)
{
    m_revealed = std::move(revealed);
    Q_EMIT revealedChanged();
}

void WebhooksModel::dismissSecret()
{
    if (m_revealed)
        setRevealed(std::nullopt);
}

void WebhooksModel::dismissNotice()
{
    if (m_notice)
        setNotice(std::nullopt);
}

void WebhooksModel::apply(WebhookOverview overview)
{
    m_overview = std::move(overview);
    // The indexes are positions in the overview just replaced, so the old ones must go before
    // anything reads attempts through them.
    m_attemptsByWebhook.clear();
    const QList<WebhookAttemptItem> &attempts = m_overview->attempts;
    for (qsizetype index = 0; index < attempts.size(); ++index)
        m_attemptsByWebhook[attempts[index].webhookId].append(index);
    // Sorts positions, not the attempts themselves. With attempts w1 at time 10, w2 at 20 and w1
    // at 30, the entry for w1 starts as [0, 2] and becomes [2, 0]. Equal times keep the overview's
    // order because the sort is stable.
    for (QList<qsizetype> &indexes : m_attemptsByWebhook)
        std::stable_sort(indexes.begin(), indexes.end(), [&](qsizetype a, qsizetype b) {
            return attempts[a].receivedAt > attempts[b].receivedAt;
        });
    // Comes after the index is complete, since a listener such as the list model reads the
    // attempts at once. The phase turns ready last, when the rows have been announced.
    Q_EMIT overviewChanged();
    setPhase({Phase::Kind::ready, {}});
}

QCoro::Task<> WebhooksModel::load()
{
    return loadIn(this, m_transport);
}

// Leaves the phase alone until the answer arrives, so a reload over a ready list does not go back
// to loading. A failure changes only the phase; the previous overview stays in memory. Nothing is
// thrown to the awaiting caller, which `createIn` and `actIn` rely on.
QCoro::Task<> WebhooksModel::loadIn(QPointer<WebhooksModel> self,
                                    std::shared_ptr<const WebhooksTransport> transport)
{
    try {
        auto loading = transport->webhookOverview();
        WebhookOverview overview = co_await std::move(loading);
        if (self)
            self->apply(std::move(overview));
    } catch (...) {
        if (self)
            self->setPhase(Phase::failed(currentFailureSentence(FailedOperation::webhooks)));
    }
}

QCoro::Task<> WebhooksModel::refreshQuietly()
{
    return refreshIn(this, m_transport);
}

// Needs no null check before its first phase test: a QCoro task starts running at the call, when
// `self` is still the caller.
QCoro::Task<> WebhooksModel::refreshIn(QPointer<WebhooksModel> self,
                                       std::shared_ptr<const WebhooksTransport> transport)
{
    // Only over a list that is shown: a failed or first load is the view's own to make.
    if (self->m_phase.kind != Phase::Kind::ready)
        co_return;
    try {
        auto loading = transport->webhookOverview();
        WebhookOverview overview = co_await std::move(loading);
        // The phase is tested again because a load may have failed during the await. Comparing the
        // overviews keeps an unchanged answer from rebuilding the index and signalling.
        if (self && self->m_phase.kind == Phase::Kind::ready && self->m_overview != overview)
            self->apply(std::move(overview));
    } catch (...) {
    }
}

QCoro::Task<bool> WebhooksModel::create(WebhookDraft draft)
{
    return createIn(this, m_transport, std::move(draft));
}

QCoro::Task<bool> WebhooksModel::createIn(QPointer<WebhooksModel> self,
                                          std::shared_ptr<const WebhooksTransport> transport,
                                          WebhookDraft draft)
{
    // A draft with a problem sends nothing; its problem becomes the notice and the result is
    // false.
    if (const auto problem = draft.problem()) {
        self->setNotice(*problem);
        co_return false;
    }
    WebhookCredential credential;
    try {
        auto creating = transport->createWebhook(draft.createBody());
        credential = co_await std::move(creating);
    } catch (...) {
        if (self)
            self->setNotice(currentFailureSentence(FailedOperation::webhooks));
        co_return false;
    }
    // The server has accepted the creation by now, so the result is true even when the store is
    // gone.
    if (!self)
        co_return true;
    // Revealed before the reload, so the credential is shown even if that reload fails. The result
    // stays true in that case too, because `loadIn` keeps its failure to itself.
    self->setRevealed(Revealed{draft.name, std::move(credential)});
    auto reloading = loadIn(self, transport);
    co_await std::move(reloading);
    co_return true;
}

QCoro::Task<> WebhooksModel::setEnabled(WebhookItem webhook, bool enabled)
{
    // Only turning on is held back, and a webhook that does not say whether verification is
    // pending counts as not pending.
    if (enabled && webhook.verificationPending.value_or(false)) {
        setNotice(QStringLiteral("Send a request to ") + webhook.name +
                  QStringLiteral(" before turning it on."));
        // This method is not a coroutine itself, so it returns an empty one that has already
        // finished.
        return []() -> QCoro::Task<> { co_return; }();
    }
    return actIn(this, m_transport, Action::update, std::move(webhook),
                 {{"enabled", enabled}, {"verificationPending", false}});
}

QCoro::Task<> WebhooksModel::rotate(WebhookItem webhook)
{
    return actIn(this, m_transport, Action::rotate, std::move(webhook), {});
}

QCoro::Task<> WebhooksModel::test(WebhookItem webhook)
{
    return actIn(this, m_transport, Action::test, std::move(webhook), {});
}

QCoro::Task<> WebhooksModel::remove(WebhookItem webhook)
{
    return actIn(this, m_transport, Action::remove, std::move(webhook), {});
}

// Runs one action, reports it and reloads. `changes` is used by the update alone, and `credential`
// is filled by the rotation alone, which is how the code after the switch tells a rotation apart.
// A failed request sets the notice and skips the reload.
QCoro::Task<> WebhooksModel::actIn(QPointer<WebhooksModel> self,
                                   std::shared_ptr<const WebhooksTransport> transport, Action action,
                                   WebhookItem webhook, nlohmann::json changes)
{
    std::optional<WebhookCredential> credential;
    try {
        switch (action) {
        case Action::update: {
            auto updating = transport->updateWebhook(webhook.id, changes);
            co_await std::move(updating);
            break;
        }
        case Action::rotate: {
            auto rotating = transport->rotateWebhook(webhook.id);
            credential = co_await std::move(rotating);
            break;
        }
        case Action::test: {
            auto testing = transport->testWebhook(webhook.id);
            co_await std::move(testing);
            break;
        }
        case Action::remove: {
            auto deleting = transport->deleteWebhook(webhook.id);
            co_await std::move(deleting);
            break;
        }
        }
    } catch (...) {
        if (self)
            self->setNotice(currentFailureSentence(FailedOperation::webhooks));
        co_return;
    }
    if (!self)
        co_return;
    // An update falls through all three branches: it sets no notice, and the reloaded row shows
    // the result.
    if (credential)
        self->setRevealed(Revealed{webhook.name, std::move(*credential)});
    else if (action == Action::test)
        self->setNotice(QStringLiteral("Sent a test call to ") + webhook.name + u'.');
    else if (action == Action::remove)
        self->setNotice(QStringLiteral("Deleted ") + webhook.name + u'.');
    auto reloading = loadIn(self, transport);
    co_await std::move(reloading);
}

} // namespace TarselMacCore

#include "moc_WebhooksModel.cpp"

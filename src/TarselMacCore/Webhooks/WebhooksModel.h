#pragma once

#include "TarselMacCore/Webhooks/WebhookDraft.h"
#include "TarselMacCore/Webhooks/WebhooksTransport.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace TarselMacCore {

// The Webhooks tab's store: the last overview, the listing's phase, a one-line notice and the credential
// of the latest creation or new secret until the user dismisses it (held here only, never written
// anywhere). Made by its view and dropped with it: every operation holds the store by QPointer, so a reply
// that arrives after the view went touches nothing. No busy marks and no fence: the last load to finish
// wins.
class WebhooksModel : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { loading, ready, failed };
        Kind kind = Kind::loading;
        QString message;
        bool operator==(const Phase &) const = default;
        static Phase failed(QString message) { return {Kind::failed, std::move(message)}; }
    };
    struct Revealed {
        QString name; // as the user typed it, or the webhook's listed name
        WebhookCredential credential;
        bool operator==(const Revealed &) const = default;
    };

    static constexpr qsizetype attemptsPerRow = 3;

    explicit WebhooksModel(std::shared_ptr<const WebhooksTransport> transport, QObject *parent = nullptr);

    const Phase &phase() const { return m_phase; }
    const std::optional<WebhookOverview> &overview() const { return m_overview; }
    const std::optional<QString> &notice() const { return m_notice; }
    const std::optional<Revealed> &revealed() const { return m_revealed; }
    // The overview's webhooks in the server's order (none before a load).
    QList<WebhookItem> webhooks() const;
    // That webhook's newest `limit` attempts, from an index built at load.
    QList<WebhookAttemptItem> attempts(const QString &webhookId, qsizetype limit) const;

    QCoro::Task<> load();
    // Reads the overview again while it is on screen, to show calls as they land: a new answer replaces
    // what is shown only when it differs, and a failure leaves the shown list as it is (the next read or
    // a load says what is wrong).
    QCoro::Task<> refreshQuietly();
    QCoro::Task<bool> create(WebhookDraft draft);
    QCoro::Task<> setEnabled(WebhookItem webhook, bool enabled);
    QCoro::Task<> rotate(WebhookItem webhook);
    QCoro::Task<> test(WebhookItem webhook);
    QCoro::Task<> remove(WebhookItem webhook);
    void dismissSecret();
    void dismissNotice();

Q_SIGNALS:
    void phaseChanged();
    void overviewChanged();
    void noticeChanged();
    void revealedChanged();

private:
    enum class Action { update, rotate, test, remove };

    static QCoro::Task<> loadIn(QPointer<WebhooksModel> self,
                                std::shared_ptr<const WebhooksTransport> transport);
    static QCoro::Task<> refreshIn(QPointer<WebhooksModel> self,
                                   std::shared_ptr<const WebhooksTransport> transport);
    static QCoro::Task<bool> createIn(QPointer<WebhooksModel> self,
                                      std::shared_ptr<const WebhooksTransport> transport, WebhookDraft draft);
    static QCoro::Task<> actIn(QPointer<WebhooksModel> self,
                               std::shared_ptr<const WebhooksTransport> transport, Action action,
                               WebhookItem webhook, nlohmann::json changes);

    void setPhase(Phase phase);
    void setNotice(std::optional<QString> notice);
    void setRevealed(std::optional<Revealed> revealed);
    void apply(WebhookOverview overview);

    std::shared_ptr<const WebhooksTransport> m_transport;
    Phase m_phase;
    std::optional<WebhookOverview> m_overview;
    QHash<QString, QList<qsizetype>> m_attemptsByWebhook; // newest first, into m_overview->attempts
    std::optional<QString> m_notice;
    std::optional<Revealed> m_revealed;
};

} // namespace TarselMacCore

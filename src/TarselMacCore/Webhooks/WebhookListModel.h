#pragma once

#include "TarselMacCore/Routines/KeyedListModel.h"
#include "TarselMacCore/Webhooks/WebhooksModel.h"

#include <QPointer>

#include <functional>

namespace TarselMacCore {

// What one webhook's row shows: the webhook, its latest attempts and its teammate's name.
struct WebhookListRow {
    WebhookItem webhook;
    QList<WebhookAttemptItem> attempts;
    QString teammate;

    QString id() const { return webhook.id; }
    bool operator==(const WebhookListRow &) const = default;
};

// The Webhooks tab's rows over a `WebhooksModel`, kept by webhook id: a reload or a renamed teammate
// changes only the rows it touches.
class WebhookListModel : public KeyedListModel<WebhookListRow> {
public:
    using TeammateName = std::function<QString(const QString &botId)>;

    WebhookListModel(WebhooksModel *store, TeammateName teammateName, QObject *parent = nullptr);

    // Reads the store and the teammates' names again (call when the fleet changes).
    void sync();

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QPointer<WebhooksModel> m_store;
    TeammateName m_teammateName;
};

} // namespace TarselMacCore

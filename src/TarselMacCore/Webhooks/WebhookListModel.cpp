/*
 * Builds the webhook rows from the store's overview and answers the view's role queries. Each
 * `overviewChanged` from the store runs `sync()`, which joins a webhook with its latest attempts
 * and its teammate's name and hands the whole list to the keyed base class through `replace`.
 */
#include "TarselMacCore/Webhooks/WebhookListModel.h"

namespace TarselMacCore {

WebhookListModel::WebhookListModel(WebhooksModel *store, TeammateName teammateName, QObject *parent)
    : KeyedListModel<WebhookListRow>(parent)
    , m_store(store)
    , m_teammateName(std::move(teammateName))
{
    connect(store, &WebhooksModel::overviewChanged, this, &WebhookListModel::sync);
    // The store may have loaded before this model existed, so its signal alone would leave the
    // first rows out.
    sync();
}

void WebhookListModel::sync()
{
    QList<WebhookListRow> next;
    // The QPointer is null once the store is destroyed; the rows then become an empty list.
    if (m_store) {
        for (const WebhookItem &webhook : m_store->webhooks())
            next.append({webhook, m_store->attempts(webhook.id, WebhooksModel::attemptsPerRow),
                         m_teammateName ? m_teammateName(webhook.botId) : QString()});
    }
    replace(next);
}

QVariant WebhookListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const WebhookListRow &row = at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.webhook.name;
    case Qt::AccessibleTextRole:
        return QStringList{row.webhook.name, row.teammate, row.webhook.statusLabel()}.join(
            QStringLiteral(", "));
    case IdRole:
        return row.webhook.id;
    default:
        return {};
    }
}

} // namespace TarselMacCore

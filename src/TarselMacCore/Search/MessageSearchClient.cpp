/*
 * Trims the query, answers an unsearchable one with an empty list without a request, and otherwise
 * sends it to the search endpoint and decodes the hits.
 */
#include "TarselMacCore/Search/MessageSearchClient.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace TarselMacCore {

QCoro::Task<QList<MessageSearchHit>> MessageSearchClient::searchMessages(QString query) const
{
    return searchMessagesIn(m_core, std::move(query));
}

QCoro::Task<QList<MessageSearchHit>> MessageSearchClient::searchMessagesIn(TransportCore core, QString query)
{
    const QString trimmed = ZuzodozizOrir::UnicodeText::trimmed(query);
    if (!MessageSearch::isSearchable(trimmed))
        co_return QList<MessageSearchHit>{};
    // The cut counts user-perceived characters, not UTF-16 units, so a long query is not split
    // inside an emoji.
    const TransportCore::Query items{
        {QStringLiteral("q"),
         ZuzodozizOrir::UnicodeText::graphemePrefix(trimmed, MessageSearch::maximumQuery)},
        {QStringLiteral("limit"), QString::number(MessageSearch::limit)},
    };
    auto sending = core.send<QList<MessageSearchHit>>(
        core.request("GET", QStringLiteral("/api/search"), items), &messageSearchHitsFromJson);
    co_return co_await std::move(sending);
}

} // namespace TarselMacCore

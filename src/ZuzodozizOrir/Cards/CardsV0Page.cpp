/*
 * Turns the companion's page JSON into one thread's cards. The envelope is checked first and
 * throws on a fault; only then are the cards parsed and filtered against the page's own thread id.
 */
#include "ZuzodozizOrir/Cards/CardsV0Page.h"

#include "ZuzodozizOrir/Cards/CardV0Error.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace ZuzodozizOrir {

CardsV0Page CardsV0Page::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    const QString schemaVersion = Json::required<QString>(value, "schemaVersion");
    if (schemaVersion != QLatin1String(CardV0::schemaVersion.data(), qsizetype(CardV0::schemaVersion.size())))
        throw CardV0Error(QStringLiteral("page schemaVersion ") + schemaVersion);

    CardsV0Page page;
    page.threadId = Json::required<QString>(value, "threadId");
    const auto &cards = Json::requiredWith(value, "cards", &Json::expectArray);
    for (const auto &card : CardV0::parseList(cards)) {
        // Both ids may be empty here, in which case a card without a thread id matches.
        if (UnicodeText::canonicallyEqual(card.threadId(), page.threadId))
            page.cards.append(card);
    }
    return page;
}

} // namespace ZuzodozizOrir

/*
 * Keeps a bounded, sorted collection of deliverables and fills it from conversations. Ingest picks
 * the messages of each teammate and room, has the extractor scan them and passes everything to
 * merge in one batch, so sorting and trimming happen once. Merge is where duplicates, order and
 * capacity are enforced; filtering and writing JSON only read the items.
 */
#include "TarselMacCore/Deliverables/DeliverableLibrary.h"

#include "TarselMacCore/Deliverables/DeliverableExtractor.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QHash>

#include <algorithm>

namespace TarselMacCore {

using ZuzodozizOrir::Message;

bool DeliverableLibrary::merge(const QList<Deliverable> &incoming)
{
    QHash<QString, qsizetype> index; // id -> position in `items`
    index.reserve(items.size() + incoming.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString id = items[i].id();
        if (!index.contains(id)) // of two stored entries with one id, the first stays
            index.insert(id, i);
    }
    QList<Deliverable> added;
    for (const Deliverable &item : incoming) {
        const QString id = item.id();
        if (index.contains(id))
            continue;
        // The -1 marks an id as taken, so a repeat later in the same batch is skipped, and it can
        // never equal a position in the check below.
        index.insert(id, -1);
        added.append(item);
    }
    // With nothing new the items stay untouched, even if they were loaded unsorted or with
    // duplicates.
    if (added.isEmpty())
        return false;
    QList<Deliverable> all;
    all.reserve(index.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Keeps the first of equal ids: for stored ids A, B, A the index holds A at 0 and B at 1,
        // so position 2 is dropped.
        if (index.value(items[i].id()) == i)
            all.append(items[i]);
    }
    all.append(added);
    // Ids are unique by now, so the tie-break leaves no two entries equal and the order does not
    // depend on how the input was arranged.
    std::sort(all.begin(), all.end(), [](const Deliverable &a, const Deliverable &b) {
        if (a.at != b.at)
            return a.at > b.at;
        return a.id() < b.id(); // code-unit order
    });
    // The newest come first, so the cut removes the oldest: of 1003 entries the last three go.
    if (all.size() > capacity)
        all.resize(capacity);
    items = std::move(all);
    return true;
}

bool DeliverableLibrary::ingest(const ZuzodozizOrir::Fleet &fleet, const TranscriptMap &transcripts,
                                DeliverableCandidateCache *cache)
{
    // Static because the lambda returns references; it must outlive the call that hands it out.
    static const QList<Message> none;
    auto messagesOf = [&](const QString &threadId,
                          const std::optional<QList<Message>> &own) -> const QList<Message> & {
        const auto found = transcripts.constFind(threadId);
        // A thread that is present wins even when its list is empty; the fleet's own messages are
        // not consulted then.
        if (found != transcripts.constEnd())
            return *found;
        return own ? *own : none;
    };
    QList<Deliverable> found;
    // Teammates come before rooms, and merge keeps the first entry per id. A place the same sender
    // mentions in both is therefore stored with the teammate's thread and message.
    for (const ZuzodozizOrir::Bot &bot : fleet.bots)
        found += DeliverableExtractor::extract(messagesOf(bot.threadId, bot.messages), bot.id, bot.name,
                                               bot.threadId, cache);
    for (const ZuzodozizOrir::Room &room : fleet.groups)
        found += DeliverableExtractor::extract(messagesOf(room.threadId, room.messages), room.id, room.name,
                                               room.threadId, cache);
    return merge(found);
}

QList<Deliverable> DeliverableLibrary::filtered(const std::optional<QString> &botId,
                                                std::optional<Deliverable::Kind> kind,
                                                const QString &query) const
{
    namespace UnicodeText = ZuzodozizOrir::UnicodeText;
    // A blank query trims to nothing and leaves the text test out. Otherwise one matching field is
    // enough, while the teammate and kind conditions must hold as well.
    const QString needle = UnicodeText::trimmed(query);
    QList<Deliverable> result;
    for (const Deliverable &item : items) {
        if (botId && item.botId != *botId)
            continue;
        if (kind && item.kind != *kind)
            continue;
        if (!needle.isEmpty() && !UnicodeText::containsIgnoringCase(item.title, needle) &&
            !UnicodeText::containsIgnoringCase(item.location, needle) &&
            !UnicodeText::containsIgnoringCase(item.botName, needle))
            continue;
        result.append(item);
    }
    return result;
}

DeliverableLibrary DeliverableLibrary::fromJson(const nlohmann::json &value)
{
    namespace Json = ZuzodozizOrir::Json;
    Json::expectObject(value);
    return {Json::required<QList<Deliverable>>(value, "items")};
}

nlohmann::json DeliverableLibrary::toJson() const
{
    // Starts as an array, not a default null value, so an empty library still writes "items" as a
    // list that fromJson can read.
    nlohmann::json list = nlohmann::json::array();
    for (const Deliverable &item : items)
        list.push_back(item.toJson());
    nlohmann::json object = nlohmann::json::object();
    object["items"] = std::move(list);
    return object;
}

} // namespace TarselMacCore

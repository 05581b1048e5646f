/*
 * Keeps teammates, rooms, messages and cards by thread and answers queries over them. hydrate
 * replaces the fleet and drops the cards, so hydrateCardsV0 has to follow it; prepend and merge
 * then fold in message pages, and upsert decides which copy of a card stands. visibleTranscript,
 * lastVisibleMessage and pendingApprovals share branchPositions and so agree on what the active
 * branch is. Card order and freshness rest on instant, where an unreadable stamp counts as oldest.
 * The lookups that return pointers point into the stored lists, so a pointer must not be kept
 * across a change to them.
 */
#include "ZuzodozizOrir/Store/CompanionState.h"
#include "ZuzodozizOrir/Store/VisibleBranch.h"

#include "ZuzodozizOrir/Cards/CardV0Presentation.h"
#include "ZuzodozizOrir/Cards/CardV0Timestamp.h"
#include "ZuzodozizOrir/Models/OptionalTruth.h"
#include "ZuzodozizOrir/SeedCard/SeedCardContract.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

namespace ZuzodozizOrir {

namespace {

// Text order by code point. QString's own operator< compares UTF-16 units, which puts the characters
// above the surrogates (U+E000 to U+FFFF) after those outside the Basic Multilingual Plane.
bool codePointLess(const QString &a, const QString &b)
{
    // Swaps the two top ranges: U+E000 to U+FFFF moves down to D800 to F7FF, and the surrogates
    // move up to F800 to FFFF. U+FF01 thus ranks F701, below the F83D of the lead surrogate of
    // U+1F600, though its raw unit FF01 is above D83D.
    const auto rank = [](char16_t unit) -> char32_t {
        if (unit >= 0xE000)
            return char32_t(unit) - 0x800;
        if (unit >= 0xD800)
            return char32_t(unit) + 0x2000;
        return unit;
    };
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char32_t x = rank(a[i].unicode());
        const char32_t y = rank(b[i].unicode());
        if (x != y)
            return x < y;
    }
    // When one text begins with the other, the shorter comes first.
    return a.size() < b.size();
}

// The id settles equal times, so messages with different ids get one fixed order however they were
// stored. merge relies on this, as it sorts the values of a hash.
bool byTimeThenId(const Message &a, const Message &b)
{
    if (a.at != b.at)
        return a.at < b.at;
    return codePointLess(a.id, b.id);
}

// A card time as milliseconds; a stamp that names no instant is the earliest possible one.
qint64 instant(const QString &stamp)
{
    // Such a card sorts first in ascending lists and last in descending ones, and in upsert it
    // cannot replace a card with a readable stamp.
    if (const auto date = CardV0Timestamp::date(stamp))
        return date->toMSecsSinceEpoch();
    return std::numeric_limits<qint64>::min();
}

// Both the kind and the request id must match; for cards that are neither approvals nor questions
// the answer is false.
bool bothAnswerableWithSameRequest(const CardV0 &a, const CardV0 &b)
{
    if (const auto *x = std::get_if<ApprovalRequestCardV0>(&a.payload)) {
        const auto *y = std::get_if<ApprovalRequestCardV0>(&b.payload);
        return y && x->requestId == y->requestId;
    }
    if (const auto *x = std::get_if<QuestionCardV0>(&a.payload)) {
        const auto *y = std::get_if<QuestionCardV0>(&b.payload);
        return y && x->requestId == y->requestId;
    }
    return false;
}

} // namespace

const Bot *CompanionState::bot(const QString &id) const
{
    const auto it = std::find_if(bots.cbegin(), bots.cend(), [&](const Bot &b) { return b.id == id; });
    return it == bots.cend() ? nullptr : &*it;
}

// When several teammates name one thread, the first in the list is its owner; pendingApprovals
// repeats this rule in its own table.
const Bot *CompanionState::botForThread(const QString &threadId) const
{
    const auto it =
        std::find_if(bots.cbegin(), bots.cend(), [&](const Bot &b) { return b.threadId == threadId; });
    return it == bots.cend() ? nullptr : &*it;
}

const Room *CompanionState::roomForThread(const QString &threadId) const
{
    const auto it =
        std::find_if(rooms.cbegin(), rooms.cend(), [&](const Room &r) { return r.threadId == threadId; });
    return it == rooms.cend() ? nullptr : &*it;
}

QList<Message> CompanionState::transcript(const QString &threadId) const
{
    return messages.value(threadId);
}

namespace {

// Positions in `stored` of the active branch, oldest first; every position when the thread has no usable
// leaf. Positions rather than copies: the glance walks every branch of the account after each change, and
// copying messages was most of its time.
QList<qsizetype> branchPositions(const QList<Message> &stored, const Bot *owner)
{
    const auto everything = [&] {
        // The parentheses matter: with braces this would be a list holding the size as its one
        // element.
        QList<qsizetype> all(stored.size());
        std::iota(all.begin(), all.end(), qsizetype(0));
        return all;
    };
    // A thread without a teammate, such as one used by a room alone, has no branches to choose
    // from and shows everything.
    if (!owner || !owner->activeLeafId)
        return everything();

    QHash<QString, qsizetype> index; // the later of two messages with one id wins
    index.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i)
        index.insert(stored[i].id, i);
    // A leaf that is not stored shows the whole thread rather than an empty one.
    auto current = index.constFind(*owner->activeLeafId);
    if (current == index.cend())
        return everything();

    // Each position reached is the one its id indexes, so a position seen twice is an id seen twice.
    std::vector<bool> visited(size_t(stored.size()), false);
    // Walks from the leaf to its ancestors. With a at 0, b at 1 and c at 2, both children of a,
    // and c as the leaf, the chain is 2, 0 and is turned into 0, 2; b is left out. The walk ends
    // at a message without a parent, at one already visited or at a parent that is not stored.
    QList<qsizetype> chain;
    while (true) {
        const qsizetype at = *current;
        if (visited[size_t(at)])
            break; // the parent links loop; each message is shown once
        visited[size_t(at)] = true;
        chain.append(at);
        const Message &message = stored[at];
        if (!message.parentId)
            break;
        current = index.constFind(*message.parentId);
        if (current == index.cend())
            break; // the rest of the branch is not stored
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

} // namespace

QList<Message> CompanionState::visibleTranscript(const QString &threadId) const
{
    const QList<Message> stored = transcript(threadId);
    const Bot *owner = botForThread(threadId);
    const QList<qsizetype> positions = branchPositions(stored, owner);
    // Positions are distinct, so as many as there are messages, in rising order, means every
    // message in stored order. The list is then returned as it is, sharing its data instead of
    // copying each message.
    if (positions.size() == stored.size() && std::is_sorted(positions.cbegin(), positions.cend()))
        return stored;
    QList<Message> chain;
    chain.reserve(positions.size());
    for (const qsizetype at : positions)
        chain.append(stored[at]);
    return chain;
}

// With a usable leaf this is the leaf itself, otherwise the message stored last. Working on
// positions means a single message is copied, where visibleTranscript may build a whole list.
std::optional<Message> lastVisibleMessage(const CompanionState &state, const QString &threadId)
{
    const auto stored = state.messages.constFind(threadId);
    if (stored == state.messages.cend())
        return std::nullopt;
    const QList<qsizetype> positions = branchPositions(*stored, state.botForThread(threadId));
    if (positions.isEmpty())
        return std::nullopt;
    return stored->at(positions.last());
}

QList<CompanionState::PendingApproval> CompanionState::pendingApprovals() const
{
    // The first teammate of a thread owns its branch, as botForThread answers; looked up once here.
    QHash<QString, const Bot *> owners;
    owners.reserve(bots.size());
    for (const Bot &b : bots) {
        if (!owners.contains(b.threadId))
            owners.insert(b.threadId, &b);
    }
    QList<QString> threads;
    for (const Bot &b : bots)
        threads.append(b.threadId);
    for (const Room &r : rooms)
        threads.append(r.threadId);

    QList<PendingApproval> pending;
    for (const QString &threadId : threads) {
        const auto stored = messages.constFind(threadId);
        if (stored == messages.cend())
            continue;
        // A thread missing from owners gives a null owner, which selects all its messages. For a
        // teammate's thread, a request on a branch that is not active is not pending.
        for (const qsizetype at : branchPositions(*stored, owners.value(threadId))) {
            const Message &message = stored->at(at);
            // A card waits when it has a request id, no answer and is not marked dismissed; a
            // dismissed field that is absent leaves it waiting.
            if (message.card && message.card->requestId && !message.card->answered &&
                !isTrue(message.card->dismissed))
                pending.append({threadId, message});
        }
    }
    // Newest first; on equal times the order of threads and of messages within them is kept.
    std::stable_sort(pending.begin(), pending.end(), [](const PendingApproval &a, const PendingApproval &b) {
        return a.message.at > b.message.at;
    });
    return pending;
}

// Versions are user texts with the same parent. Two absent parents also compare equal, so user
// texts that open the thread are versions of one another. The result runs oldest first and
// includes the message itself when it is stored; other roles and kinds give an empty list.
QList<Message> CompanionState::versions(const Message &message, const QString &threadId) const
{
    if (message.role != Message::Role::user || message.kind != Message::Kind::text)
        return {};
    QList<Message> result;
    for (const Message &stored : messages.value(threadId)) {
        if (stored.role == Message::Role::user && stored.kind == Message::Kind::text &&
            stored.parentId == message.parentId)
            result.append(stored);
    }
    std::stable_sort(result.begin(), result.end(), byTimeThenId);
    return result;
}

// Counts conversations, not messages; a hidden teammate does not count even when unread.
int CompanionState::unreadCount() const
{
    int count = 0;
    for (const Bot &b : bots)
        count += (b.unread && !isTrue(b.hidden)) ? 1 : 0;
    for (const Room &r : rooms)
        count += r.unread ? 1 : 0;
    return count;
}

// Sorted by creation, so a later update does not move a card within its thread.
QList<CardV0> CompanionState::cardsV0ForThread(const QString &threadId) const
{
    QList<CardV0> cards = cardsV0.value(threadId);
    std::stable_sort(cards.begin(), cards.end(), [](const CardV0 &a, const CardV0 &b) {
        return instant(a.createdAt()) < instant(b.createdAt());
    });
    return cards;
}

QList<CardV0> CompanionState::cardsV0AwaitingPerson() const
{
    // Threads are visited in roster order (teammates, then rooms), each once, so cards of different
    // threads with equal instants keep a stable order from call to call.
    QList<QString> threads;
    QSet<QString> seen;
    const auto note = [&](const QString &threadId) {
        if (!seen.contains(threadId)) {
            seen.insert(threadId);
            threads.append(threadId);
        }
    };
    for (const Bot &b : bots)
        note(b.threadId);
    for (const Room &r : rooms)
        note(r.threadId);

    QList<CardV0> waiting;
    for (const QString &threadId : threads) {
        for (const CardV0 &card : cardsV0.value(threadId)) {
            if (card.isAwaitingPerson())
                waiting.append(card);
        }
    }
    // Here the update time decides, latest first, unlike the creation order within a thread.
    std::stable_sort(waiting.begin(), waiting.end(), [](const CardV0 &a, const CardV0 &b) {
        return instant(a.updatedAt()) > instant(b.updatedAt());
    });
    return waiting;
}

// Each listed thread gets an entry even when the fleet carries no messages for it, so it is found
// and reads as empty. The cursor and the streaming and reasoning text are left as they were.
void CompanionState::hydrate(const Fleet &fleet)
{
    bots = fleet.bots;
    rooms = fleet.groups;
    messages.clear();
    hasMore.clear();
    cardsV0.clear();
    for (const Bot &b : bots) {
        messages.insert(b.threadId, b.messages.value_or(QList<Message>()));
        hasMore.insert(b.threadId, b.hasMore.value_or(false));
    }
    for (const Room &r : rooms) {
        messages.insert(r.threadId, r.messages.value_or(QList<Message>()));
        hasMore.insert(r.threadId, r.hasMore.value_or(false));
    }
}

// Starts from an empty list, so stored cards the page does not name disappear. Going through
// upsert settles a card id that occurs twice in the page, and cards of another thread are skipped.
void CompanionState::hydrateCardsV0(const CardsV0Page &page)
{
    QList<CardV0> list;
    for (const CardV0 &card : page.cards) {
        if (card.threadId() == page.threadId)
            upsert(card, list);
    }
    cardsV0.insert(page.threadId, list);
}

// Puts older messages in front without sorting, so the page's own order is kept. Where an id is
// already stored, the stored copy stays; merge does the opposite.
void CompanionState::prepend(const ThreadPage &page, const QString &threadId)
{
    const QList<Message> existing = messages.value(threadId);
    QSet<QString> known;
    for (const Message &message : existing)
        known.insert(message.id);
    QList<Message> combined;
    for (const Message &message : page.messages) {
        if (!known.contains(message.id))
            combined.append(message);
    }
    combined.append(existing);
    messages.insert(threadId, combined);
    // A page that does not say whether more exists ends the paging here, while merge leaves the
    // earlier answer in place.
    hasMore.insert(threadId, page.hasMore.value_or(false));
}

void CompanionState::merge(const ThreadPage &page, const QString &threadId)
{
    // A list taken whole from the computer may hold an id twice; the later copy is the one kept.
    QHash<QString, Message> byId;
    for (const Message &message : messages.value(threadId))
        byId.insert(message.id, message);
    for (const Message &incoming : page.messages) {
        const auto stored = byId.find(incoming.id);
        // The incoming copy passes through preserveReceipt together with the stored one instead of
        // simply overwriting it. An id repeated within the page meets its own first copy here.
        if (stored != byId.end())
            *stored = SeedCardContract::preserveReceipt(*stored, incoming);
        else
            byId.insert(incoming.id, incoming);
    }
    // A hash has no useful order, so the whole thread is sorted afresh.
    QList<Message> sorted = byId.values();
    std::sort(sorted.begin(), sorted.end(), byTimeThenId);
    messages.insert(threadId, sorted);
    if (page.hasMore)
        hasMore.insert(threadId, *page.hasMore);
}

// Keeps the first part of the cursor and replaces what follows: "x:41" with 42 becomes "x:42".
// Without a number or a cursor nothing changes. The new number is not compared with the old one,
// so the caller decides whether it moves forward.
void CompanionState::advance(std::optional<qint64> seq)
{
    if (!seq || !cursor)
        return;
    const QStringList pieces = cursor->split(u':', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return;
    cursor = pieces.first() + u':' + QString::number(*seq);
}

void CompanionState::clearStream(const QString &threadId)
{
    streaming.remove(threadId);
    reasoning.remove(threadId);
}

// Replaces in place, so a newer copy keeps the card's position in the list.
void CompanionState::upsert(const CardV0 &card, QList<CardV0> &list)
{
    const auto stored =
        std::find_if(list.begin(), list.end(), [&](const CardV0 &c) { return c.cardId() == card.cardId(); });
    if (stored == list.end()) {
        list.append(card);
        return;
    }
    // An answer is never undone by a stale unanswered copy of the same request.
    if (stored->isAnswered() && !card.isAnswered() && bothAnswerableWithSameRequest(*stored, card))
        return;
    // Equal instants fall through, so the copy that arrives last wins.
    if (instant(card.updatedAt()) < instant(stored->updatedAt()))
        return;
    *stored = card;
}

std::optional<TaskCardLine> CompanionState::taskLine(const QString &threadId) const
{
    // Points into the local list below, so that list has to live until taskLine has used the card.
    const CardV0 *chosen = nullptr;
    qint64 chosenAt = 0;
    const QList<CardV0> cards = cardsV0.value(threadId);
    for (const CardV0 &card : cards) {
        // Cards of other kinds are passed over, however recent they are.
        if (!std::holds_alternative<RunningTaskCardV0>(card.payload) &&
            !std::holds_alternative<FinishedTaskCardV0>(card.payload))
            continue;
        const qint64 at = instant(card.updatedAt());
        if (!chosen || at >= chosenAt) { // on equal instants the card stored later wins
            chosen = &card;
            chosenAt = at;
        }
    }
    if (!chosen)
        return std::nullopt;
    return CardV0Presentation::taskLine(*chosen);
}

std::optional<QString> CompanionState::answeredOn(const QString &threadId, const Message &message) const
{
    const auto stored = cardsV0.constFind(threadId);
    if (stored == cardsV0.cend())
        return std::nullopt;
    // A card that mirrors a message is found by this prefix: message "m7" is looked up as card
    // "msg:m7".
    const QString key = QStringLiteral("msg:") + message.id;
    const auto card =
        std::find_if(stored->cbegin(), stored->cend(), [&](const CardV0 &c) { return c.cardId() == key; });
    if (card == stored->cend())
        return std::nullopt;

    QString requestId;
    // Set in both answered branches; the remaining path returns before it could be read.
    CardDeviceKindV0 device;
    if (const auto *approval = std::get_if<ApprovalRequestCardV0>(&card->payload);
        approval && approval->answered) {
        requestId = approval->requestId;
        device = approval->answered->deviceKind;
    } else if (const auto *question = std::get_if<QuestionCardV0>(&card->payload);
               question && question->answered) {
        requestId = question->requestId;
        device = question->answered->deviceKind;
    } else {
        return std::nullopt;
    }
    // A card under the same key may belong to another request, and its answer must not be shown
    // for this one. A message without a request id has nothing to contradict and passes.
    if (message.card && message.card->requestId && *message.card->requestId != requestId)
        return std::nullopt;
    return QStringLiteral("Answered on ") + CardV0Presentation::deviceLabel(device);
}

} // namespace ZuzodozizOrir

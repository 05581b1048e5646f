// The welcome question card inside the companion state: finding it, deciding whether an answer or a start
// may be written now, and folding the server's reply into the stored conversation.
#include "ZuzodozizOrir/Store/CompanionState.h"

#include "ZuzodozizOrir/Models/OptionalTruth.h"
#include "ZuzodozizOrir/SeedCard/SeedCardContract.h"
#include "ZuzodozizOrir/SeedCard/SeedCardResult.h"

#include <QSet>

#include <algorithm>

namespace ZuzodozizOrir {

namespace {

// An outcome for a start attempt counts as settled here even when it is `uncertain`.
// mergeSeedAnswer uses this to refuse a different verdict for the same attempt.
bool isTerminal(SeedAnswerStatus status)
{
    return status == SeedAnswerStatus::started || status == SeedAnswerStatus::uncertain ||
           status == SeedAnswerStatus::notStarted;
}

// The position of the first message with `id`, or -1.
qsizetype positionOf(const QList<Message> &list, const QString &id)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id == id)
            return i;
    }
    return -1;
}

} // namespace

// Walks parent links from the leaf up to the root, then reverses, so the result runs oldest first
// and its last element is the active leaf. An empty result makes seedCard find nothing, which in
// turn blocks writing and merging.
QList<Message> CompanionState::seedActivePath(const QString &threadId) const
{
    const QList<Message> stored = messages.value(threadId);
    std::optional<QString> leaf;
    // The owner's chosen leaf wins over storage order. The last stored message stands in only when
    // no bot owns the thread or its bot has no active leaf.
    if (const Bot *owner = botForThread(threadId); owner && owner->activeLeafId)
        leaf = owner->activeLeafId;
    else if (!stored.isEmpty())
        leaf = stored.last().id;
    if (!leaf)
        return {};

    QHash<QString, qsizetype> index; // the later of two messages with one id wins
    for (qsizetype i = 0; i < stored.size(); ++i)
        index.insert(stored[i].id, i);
    auto current = index.constFind(*leaf);
    // A leaf id that is not stored yields no branch; it does not fall back to the last stored
    // message.
    if (current == index.cend())
        return {};

    QSet<QString> visited;
    QList<Message> path;
    while (true) {
        const Message &message = stored[*current];
        if (visited.contains(message.id))
            return {}; // looping links prove no branch at all
        visited.insert(message.id);
        path.append(message);
        if (!message.parentId)
            break;
        current = index.constFind(*message.parentId);
        // A parent that is not stored ends the walk but keeps what was gathered, so the branch
        // then starts at its oldest reachable message.
        if (current == index.cend())
            break;
    }
    std::reverse(path.begin(), path.end());
    return path;
}

// Returns a copy of the card only if the bot is known, not hidden and owns this thread, the thread
// belongs to no room, and the card lies on the active branch. A card on another branch of the same
// thread is not found.
std::optional<Message> CompanionState::seedCard(const QString &botId, const QString &threadId,
                                                const QString &cardId) const
{
    const Bot *owner = bot(botId);
    if (!owner || isTrue(owner->hidden) || owner->threadId != threadId)
        return std::nullopt;
    if (roomForThread(threadId))
        return std::nullopt;
    const QList<Message> path = seedActivePath(threadId);
    const qsizetype at = positionOf(path, cardId);
    if (at < 0)
        return std::nullopt;
    // Recognition is judged against the whole stored thread, not just the active branch.
    if (!SeedCardContract::isRecognized(path[at], messages.value(threadId)))
        return std::nullopt;
    return path[at];
}

// Returns the reason a write is refused, or nullopt when it may go ahead. The first failing check
// supplies the text, so the order decides which message the user sees.
std::optional<QString> CompanionState::seedWriteBlocker(const QString &botId, const QString &threadId,
                                                        const QString &cardId) const
{
    const std::optional<Message> card = seedCard(botId, threadId, cardId);
    if (!card || !card->card)
        return QStringLiteral("Open the current bot conversation to answer this question.");
    if (const Bot *owner = bot(botId); owner && isTrue(owner->busy))
        return QStringLiteral("This bot is working. Wait for it to finish before starting this saved task.");

    const OptionCard &options = *card->card;
    // Before an answer exists, the card is the reference point; afterwards it is the saved answer,
    // so that answer does not count as newer work in the loop below.
    const QString target = options.seedAnswer ? options.seedAnswer->messageId : cardId;
    const QList<Message> path = seedActivePath(threadId);
    const qsizetype at = positionOf(path, target);
    // seedCard has already found the card on this branch, so this fails only for a receipt whose
    // message lies elsewhere or is not stored.
    if (at < 0)
        return QStringLiteral("The saved answer is not on this branch. Check status to confirm its record.");

    if (options.seedAnswer) {
        const Message &answer = path[at];
        // The receipt alone is not enough: the message it names must be a user text that matches
        // the answer recorded on the card exactly.
        const bool confirmed = answer.role == Message::Role::user && answer.kind == Message::Kind::text &&
                               answer.text && options.answered &&
                               SeedCardContract::exactText(*answer.text, *options.answered);
        if (!confirmed)
            return QStringLiteral(
                "The saved answer could not be confirmed. Check status before starting it.");
    }
    // Only user messages after the reference point block. With the path card, answer, bot reply
    // the start is still allowed; a further user message refuses it.
    for (qsizetype i = at + 1; i < path.size(); ++i) {
        if (path[i].role == Message::Role::user)
            return QStringLiteral(
                "This conversation contains newer work. This earlier question can no longer start a task.");
    }
    return std::nullopt;
}

// Works on copies and runs each check before touching `bots` or `messages`, so a rejected result
// leaves the state as it was. Keep new checks above the first write.
SeedMergeOutcome CompanionState::mergeSeedAnswer(const QString &botId, const QString &threadId,
                                                 const QString &cardId, const SeedCardResult &result)
{
    const std::optional<Message> stored = seedCard(botId, threadId, cardId);
    if (!stored)
        return SeedMergeOutcome::rejected;
    // The reply must describe the same card: both the id and the signature have to match the
    // stored one.
    if (!result.isValid() || result.cardMessage.id != stored->id ||
        SeedCardContract::signature(*stored) != SeedCardContract::signature(result.cardMessage))
        return SeedMergeOutcome::rejected;

    QList<Message> thread = messages.value(threadId);
    const QList<Message> path = seedActivePath(threadId);
    const qsizetype cardAt = positionOf(path, cardId);
    if (cardAt < 0)
        return SeedMergeOutcome::rejected;

    const std::optional<Message> &answer = result.userMessage;
    bool appendAnswer = false;
    if (answer) {
        if (!answer->parentId)
            return SeedMergeOutcome::rejected;
        // The answer replies to the card or to something after it on the branch.
        const qsizetype parentAt = positionOf(path, *answer->parentId);
        if (parentAt < 0 || parentAt < cardAt)
            return SeedMergeOutcome::rejected;
        // Searches the whole thread, so an answer already stored on another branch is noticed and
        // not appended a second time.
        const qsizetype existingAt = positionOf(thread, answer->id);
        if (existingAt < 0) {
            // A new answer must extend the leaf. On the path card, b, a parent of `card` passes
            // the position check above but is refused here, because b is already last.
            if (path.isEmpty() || *answer->parentId != path.last().id)
                return SeedMergeOutcome::rejected;
            appendAnswer = true;
        } else {
            // The same reply may arrive again. It is accepted without appending when the stored
            // message matches in role, kind, text and parent.
            const Message &existing = thread[existingAt];
            const bool same = !existing.seedContextInvalid && existing.role == Message::Role::user &&
                              existing.kind == Message::Kind::text && !existing.from && existing.text &&
                              answer->text && SeedCardContract::exactText(*existing.text, *answer->text) &&
                              existing.parentId && *existing.parentId == *answer->parentId;
            // An answer stored off the active branch gives -1 here, which is never greater than
            // `cardAt`, so it is rejected along with one placed before the card.
            const qsizetype onPath = positionOf(path, answer->id);
            if (!same || onPath <= cardAt)
                return SeedMergeOutcome::rejected;
        }
    }

    const Message merged = SeedCardContract::preserveReceipt(*stored, result.cardMessage);

    // Once a receipt is stored, the card stays bound to that answer: a reply without a receipt,
    // with another message id or with different answer text is refused.
    if (const auto &storedReceipt = stored->card->seedAnswer) {
        const OptionCard &incoming = *result.cardMessage.card;
        if (!incoming.seedAnswer || incoming.seedAnswer->messageId != storedReceipt->messageId)
            return SeedMergeOutcome::rejected;
        if (!stored->card->answered || !incoming.answered ||
            !SeedCardContract::exactText(*stored->card->answered, *incoming.answered))
            return SeedMergeOutcome::rejected;
        const SeedAnswerReceipt &next = *incoming.seedAnswer;
        // A settled attempt keeps its verdict: stored `started` with incoming `notStarted` for the
        // same attempt is rejected, while a different attempt passes this check.
        if (next.status != SeedAnswerStatus::recorded && next.attempt == storedReceipt->attempt &&
            isTerminal(storedReceipt->status) && next.status != SeedAnswerStatus::starting &&
            next.status != storedReceipt->status)
            return SeedMergeOutcome::rejected;
    }

    // `cardAt` indexes the branch, not the stored list, so the card has to be located again in
    // `thread`.
    const qsizetype k = positionOf(thread, cardId);
    if (k < 0 || !merged.card)
        return SeedMergeOutcome::rejected;

    if (thread[k].card) {
        OptionCard &card = *thread[k].card;
        // Just the purpose, answer and receipt are taken over; the other fields of the stored card
        // stay. A missing purpose does not erase the stored one.
        card.purpose = merged.card->purpose ? merged.card->purpose : stored->card->purpose;
        card.answered = merged.card->answered;
        card.seedAnswer = merged.card->seedAnswer;
    }
    if (answer && appendAnswer) {
        thread.append(*answer);
        if (*answer->parentId == path.last().id) {
            for (Bot &b : bots) {
                if (b.id == botId) {
                    // Moving the leaf makes the new answer the end of the path that seedActivePath
                    // returns next.
                    b.activeLeafId = answer->id;
                    break;
                }
            }
        }
    }
    messages.insert(threadId, thread);
    return SeedMergeOutcome::accepted;
}

// Looks through the recognized cards of the whole thread, other branches included, for a receipt
// naming this message. Any status but `started` counts as unresolved, `uncertain` and `notStarted`
// too; without a matching receipt the answer is false.
bool CompanionState::unresolvedSeedAnswerUser(const QString &threadId, const QString &messageId) const
{
    const QList<Message> thread = messages.value(threadId);
    for (const Message &message : thread) {
        if (!SeedCardContract::isRecognized(message, thread))
            continue;
        const auto &receipt = message.card->seedAnswer;
        if (!receipt || receipt->messageId != messageId)
            continue;
        if (receipt->status != SeedAnswerStatus::started)
            return true;
    }
    return false;
}

} // namespace ZuzodozizOrir

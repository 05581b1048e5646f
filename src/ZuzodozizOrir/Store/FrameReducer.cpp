// The frame reducer: folds the computer's event stream into the companion state, one frame at a time.
#include "ZuzodozizOrir/Store/CompanionState.h"

#include "ZuzodozizOrir/Overloaded.h"
#include "ZuzodozizOrir/SeedCard/SeedCardContract.h"
#include "ZuzodozizOrir/Store/MessageIndex.h"

#include <algorithm>

namespace ZuzodozizOrir {

namespace {

// Stores the message under its id, in place when the thread already holds it (keeping a newer welcome
// receipt), else at the end. Frames never sort a thread: it holds its messages in arrival order.
void upsertMessage(CompanionState &state, const Message &message, const QString &threadId)
{
    // Creates an empty transcript for a thread not seen before, so a message can arrive ahead of
    // its bot or room. The list and its index live in separate hashes, so taking the second
    // reference leaves the first one valid.
    QList<Message> &list = state.messages[threadId];
    MessageIndex &index = state.messageIndex[threadId];
    // Must come before the lookup: hydration, history pages or a bot frame may have swapped the
    // whole list, and positions from the old one would point at the wrong messages.
    index.sync(list);
    const qsizetype at = index.position(message.id);
    if (at >= 0)
        index.replace(list, at, SeedCardContract::preserveReceipt(list.at(at), message));
    else
        index.append(list, message);
}

// Returns null when no bot owns the thread, as with a room's thread. The pointer leads into
// `state.bots`, so use it before that list changes.
Bot *firstBotForThread(CompanionState &state, const QString &threadId)
{
    for (Bot &b : state.bots) {
        if (b.threadId == threadId)
            return &b;
    }
    return nullptr;
}

void applyMessage(CompanionState &state, const Frame::Message &frame)
{
    // Looks up through a const view, so an unknown thread gets no empty entry and the hash is not
    // detached.
    const auto stored = std::as_const(state.messages).find(frame.threadId);
    if (stored != state.messages.cend()) {
        MessageIndex &index = state.messageIndex[frame.threadId];
        index.sync(*stored);
        const qsizetype at = index.position(frame.message.id);
        if (at >= 0) {
            // The answer to a welcome card is already confirmed in the card's receipt: a late echo of it
            // must not move the branch or clear the live text.
            if (index.confirmsAnswer(frame.message.id))
                return;
            const Message &existing = stored->at(at);
            // A message already stored as a welcome card with a receipt is only updated in place.
            // Falling through would make this old card the active leaf and hide whatever follows
            // it on the branch.
            if (existing.card && existing.card->seedAnswer && SeedCardContract::canonical(existing)) {
                upsertMessage(state, frame.message, frame.threadId);
                return;
            }
        }
    }
    upsertMessage(state, frame.message, frame.threadId);
    // A full message frame extends the conversation, so its message becomes the tip of the bot's
    // visible branch. Room threads have no owner here and skip this.
    if (Bot *owner = firstBotForThread(state, frame.threadId))
        owner->activeLeafId = frame.message.id;
    // The finished reply now stands in the transcript, so keeping the live copy would show it
    // twice. User messages and other kinds leave a reply in progress alone.
    if (frame.message.role == Message::Role::bot && frame.message.kind == Message::Kind::text)
        state.clearStream(frame.threadId);
}

// Changes content only: unlike a message frame, a patch moves no active leaf and keeps the live
// text. A patch for an unknown id is appended.
void applyMessagePatch(CompanionState &state, const Frame::MessagePatch &frame)
{
    upsertMessage(state, frame.message, frame.threadId);
}

void applyThread(CompanionState &state, const Frame::Thread &frame)
{
    if (Bot *owner = firstBotForThread(state, frame.threadId))
        owner->activeLeafId = frame.activeLeafId;
    // Live text belongs to the branch that was active until now, so it goes even when no bot owns
    // the thread.
    state.clearStream(frame.threadId);
}

void applyBot(CompanionState &state, const Bot &incoming)
{
    const auto stored =
        std::find_if(state.bots.begin(), state.bots.end(), [&](const Bot &b) { return b.id == incoming.id; });
    if (stored == state.bots.end()) {
        state.bots.append(incoming);
        // Messages that arrived before this bot are kept; the frame's own list is used only when
        // the thread has no transcript yet.
        if (!state.messages.contains(incoming.threadId))
            state.messages.insert(incoming.threadId, incoming.messages.value_or(QList<Message>()));
        return;
    }
    // A frame that carries messages replaces the stored transcript outright, even with an empty
    // list. The index is left alone because its next sync notices the new data.
    if (incoming.messages) {
        state.messages.insert(incoming.threadId, *incoming.messages);
        state.hasMore.insert(incoming.threadId, incoming.hasMore.value_or(false));
        // Has to run before `*stored` is overwritten, while the old thread id can still be read.
        // If the bot moves from thread A to B, both lose their live text.
        state.clearStream(stored->threadId);
        if (incoming.threadId != stored->threadId)
            state.clearStream(incoming.threadId);
        *stored = incoming;
        return;
    }
    // Without messages the frame updates only the bot's details: the transcript stays, and a
    // missing active leaf means unchanged rather than cleared.
    Bot replacement = incoming;
    replacement.messages = stored->messages;
    if (!replacement.activeLeafId)
        replacement.activeLeafId = stored->activeLeafId;
    *stored = replacement;
}

void applyBotDeleted(CompanionState &state, const QString &botId)
{
    const auto stored =
        std::find_if(state.bots.begin(), state.bots.end(), [&](const Bot &b) { return b.id == botId; });
    if (stored == state.bots.end())
        return;
    // Copied because erasing the bot at the end destroys the original string.
    const QString threadId = stored->threadId;
    state.messages.remove(threadId);
    // The index shares the transcript's data, so leaving it behind would keep the deleted messages
    // in memory.
    state.messageIndex.remove(threadId);
    state.hasMore.remove(threadId);
    state.clearStream(threadId);
    state.clearScreen(botId);
    state.cardsV0.remove(threadId);
    state.bots.erase(stored);
}

void applyRoom(CompanionState &state, const Room &incoming)
{
    const auto stored = std::find_if(state.rooms.begin(), state.rooms.end(),
                                     [&](const Room &r) { return r.id == incoming.id; });
    if (stored == state.rooms.end()) {
        state.rooms.append(incoming);
        if (!state.messages.contains(incoming.threadId))
            state.messages.insert(incoming.threadId, incoming.messages.value_or(QList<Message>()));
        return;
    }
    // A room's transcript only changes through message frames and history pages.
    Room replacement = incoming;
    // Carries over the room's earlier list, so one sent in the frame of a known room is ignored.
    replacement.messages = stored->messages;
    *stored = replacement;
}

void applyRoomDeleted(CompanionState &state, const QString &groupId)
{
    const auto stored =
        std::find_if(state.rooms.begin(), state.rooms.end(), [&](const Room &r) { return r.id == groupId; });
    if (stored == state.rooms.end())
        return;
    const QString threadId = stored->threadId;
    state.messages.remove(threadId);
    state.messageIndex.remove(threadId);
    state.hasMore.remove(threadId);
    state.clearStream(threadId);
    state.cardsV0.remove(threadId);
    state.rooms.erase(stored);
}

void applyNotify(CompanionState &state, const NotificationFrame &notification)
{
    state.notifications.append(notification);
    // With 101 entries the excess is 1 and the oldest is dropped; at 100 or fewer nothing is
    // removed.
    const qsizetype excess = state.notifications.size() - CompanionState::notificationLimit;
    if (excess > 0)
        state.notifications.remove(0, excess);
}

void applyRuntime(CompanionState &state, const RuntimeEvent &event)
{
    if (event.type == u"content.delta") {
        // Checked before the hashes are indexed, so an empty delta leaves no blank live entry for
        // the thread.
        if (!event.delta || event.delta->isEmpty() || !event.streamKind)
            return;
        if (*event.streamKind == u"assistant_text")
            state.streaming[event.threadId].append(*event.delta);
        else if (*event.streamKind == u"reasoning_text")
            state.reasoning[event.threadId].append(*event.delta);
        return;
    }
    // However the turn ends, its partial text is dropped; what lasts arrives as message frames.
    if (event.type == u"turn.completed" || event.type == u"turn.failed" || event.type == u"turn.aborted")
        state.clearStream(event.threadId);
}

void applyCard(CompanionState &state, const Frame::CardV0 &frame)
{
    // A card naming another thread than its frame is ignored, so this path files cards only under
    // their own thread.
    if (frame.card.threadId() != frame.threadId)
        return;
    CompanionState::upsert(frame.card, state.cardsV0[frame.threadId]);
}

void applyCardRemoved(CompanionState &state, const Frame::CardV0Removed &frame)
{
    const auto stored = state.cardsV0.find(frame.threadId);
    if (stored == state.cardsV0.end())
        return;
    // An answered request stays: it is the record of what the person decided.
    stored->removeIf([&](const CardV0 &card) { return card.cardId() == frame.cardId && !card.isAnswered(); });
}

} // namespace

// Non-template lambdas win over the generic one for their exact type. A new payload type therefore
// still compiles, but is silently ignored until it gets its own lambda.
void CompanionState::apply(const Frame &frame)
{
    std::visit(Overloaded{
                   [&](const Frame::Message &f) { applyMessage(*this, f); },
                   [&](const Frame::MessagePatch &f) { applyMessagePatch(*this, f); },
                   [&](const Frame::Thread &f) { applyThread(*this, f); },
                   [&](const Frame::Bot &f) { applyBot(*this, f.bot); },
                   [&](const Frame::BotDeleted &f) { applyBotDeleted(*this, f.botId); },
                   [&](const Frame::Room &f) { applyRoom(*this, f.room); },
                   [&](const Frame::RoomDeleted &f) { applyRoomDeleted(*this, f.groupId); },
                   [&](const Frame::Notify &f) { applyNotify(*this, f.notification); },
                   [&](const Frame::Screen &f) {
                       // Overwrites the previous image, so each bot holds one at most.
                       screens.insert(f.botId, ScreenFrame{f.png, f.mime});
                   },
                   [&](const Frame::Runtime &f) { applyRuntime(*this, f.event); },
                   [&](const Frame::CardV0 &f) { applyCard(*this, f); },
                   [&](const Frame::CardV0Removed &f) { applyCardRemoved(*this, f); },
                   // hello, computer, account change, config and unknown kinds change nothing here.
                   [](const auto &) {},
               },
               frame.payload);
}

} // namespace ZuzodozizOrir

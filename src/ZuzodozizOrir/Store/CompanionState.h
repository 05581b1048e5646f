#pragma once

#include "ZuzodozizOrir/Cards/CardV0.h"
#include "ZuzodozizOrir/Cards/CardsV0Page.h"
#include "ZuzodozizOrir/Frames/Frame.h"
#include "ZuzodozizOrir/Frames/NotificationFrame.h"
#include "ZuzodozizOrir/Frames/StreamFrame.h"
#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Fleet.h"
#include "ZuzodozizOrir/Models/Message.h"
#include "ZuzodozizOrir/Models/Room.h"
#include "ZuzodozizOrir/Models/ScreenFrame.h"
#include "ZuzodozizOrir/Models/ThreadPage.h"
#include "ZuzodozizOrir/SeedCard/SeedMergeOutcome.h"
#include "ZuzodozizOrir/Store/MessageIndex.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace ZuzodozizOrir {

struct SeedCardResult;
struct TaskCardLine;

// The companion's picture of one paired computer: roster, stored transcripts, live reply text, screen
// images, notifications, versioned cards and the stream's resume cursor. A plain value: copies are
// independent, every change is one mutating call on one copy, and every query is computed afresh.
//
// Filled from the computer's replies (hydrate, history pages, card pages) and from stream frames
// (apply). Applying a frame never moves the cursor; its owner does, with resetCursor() and advance().
struct CompanionState {
    struct PendingApproval {
        QString threadId;
        Message message;
        bool operator==(const PendingApproval &) const = default;
    };

    QList<Bot> bots;                         // in the order received
    QList<Room> rooms;                       // in the order received
    QHash<QString, QList<Message>> messages; // thread id -> stored transcript, in stored order
    QHash<QString, bool> hasMore;            // thread id -> older messages exist on the computer
    std::optional<QString> cursor;           // "epoch:seq"
    QList<NotificationFrame> notifications;  // oldest first; the reducer keeps the last 100
    QHash<QString, QString> streaming;       // thread id -> reply text still being written
    QHash<QString, QString> reasoning;       // thread id -> reasoning text still being written
    QHash<QString, ScreenFrame> screens;     // teammate id -> latest screen image
    QHash<QString, QList<CardV0>> cardsV0;   // thread id -> versioned cards, one per card id
    // Thread id -> where its stored messages stand by id. Derived from `messages` for the frame reducer
    // and rebuilt by it whenever a transcript was changed elsewhere; it is no part of the state's value.
    QHash<QString, MessageIndex> messageIndex;

    static constexpr qsizetype notificationLimit = 100;

    // ---- Queries (the first match in list order) ----
    const Bot *bot(const QString &id) const;
    const Bot *botForThread(const QString &threadId) const;
    const Room *roomForThread(const QString &threadId) const;
    QList<Message> transcript(const QString &threadId) const;
    // The messages on the thread's active branch, oldest first; all stored messages when the thread has
    // no teammate with a usable active leaf.
    QList<Message> visibleTranscript(const QString &threadId) const;
    // Every waiting approval request on a visible branch, newest first.
    QList<PendingApproval> pendingApprovals() const;
    // The user text messages that answer the same parent as `message` (its versions), oldest first.
    QList<Message> versions(const Message &message, const QString &threadId) const;
    int unreadCount() const;
    QList<CardV0> cardsV0ForThread(const QString &threadId) const;
    QList<CardV0> cardsV0AwaitingPerson() const;

    // ---- Loading ----
    void hydrate(const Fleet &fleet);
    void hydrateCardsV0(const CardsV0Page &page);
    void prepend(const ThreadPage &page, const QString &threadId);
    void merge(const ThreadPage &page, const QString &threadId);

    // ---- Cursor and small changes ----
    void resetCursor(const QString &newCursor) { cursor = newCursor; }
    void advance(std::optional<qint64> seq);
    void clearStream(const QString &threadId);
    void clearScreen(const QString &botId) { screens.remove(botId); }

    // ---- Frames (FrameReducer.cpp) ----
    void apply(const StreamFrame &frame) { apply(frame.frame); }
    void apply(const Frame &frame);

    // ---- The welcome question card (SeedCardState.cpp) ----
    QList<Message> seedActivePath(const QString &threadId) const;
    std::optional<Message> seedCard(const QString &botId, const QString &threadId,
                                    const QString &cardId) const;
    // Absent when an answer or start may be written now, else the sentence that explains why not.
    std::optional<QString> seedWriteBlocker(const QString &botId, const QString &threadId,
                                            const QString &cardId) const;
    // Folds a server reply in; a rejected reply leaves the state exactly as it was.
    SeedMergeOutcome mergeSeedAnswer(const QString &botId, const QString &threadId, const QString &cardId,
                                     const SeedCardResult &result);
    bool unresolvedSeedAnswerUser(const QString &threadId, const QString &messageId) const;

    // ---- Card presentation (CardV0Presentation.cpp) ----
    // The status line of the thread's current task: its most recently updated running or finished task.
    std::optional<TaskCardLine> taskLine(const QString &threadId) const;
    // "Answered on …" for a transcript message whose versioned card was answered.
    std::optional<QString> answeredOn(const QString &threadId, const Message &message) const;

    // Keeps one card per card id: an answered request is never replaced by an unanswered copy of the
    // same request, and an older copy never replaces a newer one.
    static void upsert(const CardV0 &card, QList<CardV0> &list);
};

} // namespace ZuzodozizOrir

#include "TarselMacCore/LiveSession/SendStore.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace TarselMacCore;

namespace {

PendingSend teammate(const char *id, const char *thread, SendStatus state, std::optional<QString> messageId,
                     bool kept = false)
{
    PendingSend send;
    send.id = QString::fromUtf8(id);
    send.threadId = QString::fromUtf8(thread);
    send.text = u"text"_qs;
    send.state = std::move(state);
    send.messageId = std::move(messageId);
    send.keptUntilDismissed = kept;
    return send;
}

PendingRoomSend room(const char *id, const char *thread, SendStatus status, std::optional<QString> messageId)
{
    return {QString::fromUtf8(id), QString::fromUtf8(thread), u"text"_qs, std::move(status),
            std::move(messageId)};
}

QStringList idsOf(const auto &list)
{
    QStringList ids;
    for (const auto &entry : list)
        ids.append(entry.id);
    return ids;
}

} // namespace

// A reload retires the sends whose message the transcripts now hold, and the failed teammate sends that
// need no dismissal; a send still on its way, a kept failure and a room send not known as accepted stay.
TEST(SendStore, aReloadRetiresWhatItsTranscriptsSettle)
{
    SendStore store;
    store.add(teammate("held", "t1", SendStatus::accepted(), u"m1"_qs));
    store.add(teammate("notYet", "t1", SendStatus::accepted(), u"m9"_qs));
    store.add(teammate("onItsWay", "t1", SendStatus::sending(), std::nullopt));
    store.add(teammate("failed", "t1", SendStatus::rejected(u"Busy right now."_qs), std::nullopt));
    store.add(teammate("kept", "t1", SendStatus::rejected(u"Busy right now."_qs), std::nullopt, true));
    store.add(teammate("said", "t1", SendStatus::receipt(u"queued"_qs), std::nullopt));
    store.add(room("roomHeld", "tg", SendStatus::accepted(), u"m2"_qs));
    store.add(room("roomUnknown", "tg", SendStatus::unknown(), u"m2"_qs));
    store.add(room("roomSending", "tg", SendStatus::sending(), std::nullopt));

    const QSet<QString> held{u"m1"_qs, u"m2"_qs};
    const SendStore::Touched touched = store.reloaded([&](const QString &id) { return held.contains(id); });
    EXPECT_TRUE(touched.teammate);
    EXPECT_TRUE(touched.room);
    EXPECT_EQ(idsOf(store.teammateSends()), (QStringList{u"notYet"_qs, u"onItsWay"_qs, u"kept"_qs}));
    EXPECT_EQ(idsOf(store.roomSends()), (QStringList{u"roomUnknown"_qs, u"roomSending"_qs}));

    // A second reload settles nothing more and says so for both lists.
    const SendStore::Touched again = store.reloaded([&](const QString &id) { return held.contains(id); });
    EXPECT_FALSE(again);
}

// An arriving message retires the teammate send that waited for it and the room send of that same thread
// only; each change names the list it touched.
TEST(SendStore, changesNameTheListTheyTouched)
{
    SendStore store;
    store.add(teammate("a", "t1", SendStatus::accepted(), u"m1"_qs));
    store.add(room("r-other", "t-other", SendStatus::accepted(), u"m1"_qs));
    store.add(room("r", "tg", SendStatus::accepted(), u"m1"_qs));

    SendStore::Touched touched = store.messageArrived(u"tg"_qs, u"m1"_qs);
    EXPECT_TRUE(touched.teammate);
    EXPECT_TRUE(touched.room);
    EXPECT_TRUE(store.teammateSends().isEmpty());
    EXPECT_EQ(idsOf(store.roomSends()), QStringList{u"r-other"_qs});

    touched = store.messageArrived(u"tg"_qs, u"m1"_qs);
    EXPECT_FALSE(touched);

    // Replacing an entry that is gone never brings it back.
    EXPECT_FALSE(store.replace(teammate("a", "t1", SendStatus::accepted(), u"m1"_qs)));
    EXPECT_TRUE(store.teammateSends().isEmpty());
    EXPECT_TRUE(store.replace(room("r-other", "t-other", SendStatus::unknown(), std::nullopt)));
    EXPECT_EQ(store.roomSends()[0].status, SendStatus::unknown());

    // A teammate send on its way cannot be dismissed; once it has an outcome it can.
    store.add(teammate("b", "t1", SendStatus::sending(), std::nullopt));
    EXPECT_FALSE(store.dismissTeammateSend(u"b"_qs));
    EXPECT_TRUE(store.replace(teammate("b", "t1", SendStatus::rejected(u"No."_qs), std::nullopt)));
    EXPECT_TRUE(store.dismissTeammateSend(u"b"_qs));

    touched = store.clear();
    EXPECT_FALSE(touched.teammate);
    EXPECT_TRUE(touched.room);
    EXPECT_FALSE(store.clear());
}

/*
 * Checks which bot replies are chosen for reading aloud, by feeding one planner a series of fleet
 * snapshots and transcripts. A pick depends on the change between two updates, so the tests send a
 * busy snapshot first and an idle one afterwards to the same planner. Two things carry over
 * between calls: the last busy value per bot and the set of message ids already picked. Some tests
 * read or fill that state directly, where the picks alone would not show it.
 */
#include "TarselMacCore/Voice/AutoSpeakPlanner.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using ZuzodozizOrir::Bot;
using ZuzodozizOrir::Message;

namespace {

// The thread id is derived from the bot id: bot "a" finds its transcript under "t-a", so the
// transcript keys in the tests must follow that form.
Bot bot(const QString &id, std::optional<bool> busy, std::optional<bool> speak = true)
{
    Bot b;
    b.id = id;
    b.threadId = u"t-"_qs + id;
    b.busy = busy;
    b.speakReplies = speak;
    return b;
}

Message message(const QString &id, Message::Role role, Message::Kind kind, std::optional<QString> text)
{
    Message m;
    m.id = id;
    m.role = role;
    m.kind = kind;
    m.text = std::move(text);
    return m;
}

Message reply(const QString &id, const QString &text)
{
    return message(id, Message::Role::bot, Message::Kind::text, text);
}

// Flattens the picks in their given order, so one comparison covers the bot, the chosen message
// and the sequence.
QStringList ids(const QList<AutoSpeakPlanner::Pick> &picks)
{
    QStringList out;
    for (const auto &p : picks)
        out << p.botId + u":"_qs + p.message.id;
    return out;
}

} // namespace

TEST(AutoSpeakPlannerTest, PicksAReplyOnceWhenATeammateGoesFromBusyToIdle)
{
    AutoSpeakPlanner planner;
    // For bot a the expected pick is a2: behind it come a3 with only whitespace, a4 of kind
    // activity and a5 without text, while a1 is older.
    QHash<QString, QList<Message>> transcripts{
        {u"t-a"_qs,
         {reply(u"a1"_qs, u"Earlier answer"_qs),
          message(u"u1"_qs, Message::Role::user, Message::Kind::text, u"q"_qs),
          reply(u"a2"_qs, u"The answer"_qs), reply(u"a3"_qs, u" \n "_qs),
          message(u"a4"_qs, Message::Role::bot, Message::Kind::activity, std::nullopt),
          message(u"a5"_qs, Message::Role::bot, Message::Kind::text, std::nullopt)}},
        {u"t-b"_qs, {reply(u"b1"_qs, u"B says"_qs)}},
    };
    // First update: nobody was seen before, so nobody is picked even when idle with a reply.
    EXPECT_TRUE(planner.update({bot(u"a"_qs, true), bot(u"b"_qs, false)}, transcripts).isEmpty());
    // a: busy -> idle (absent busy counts as idle); b: idle -> idle.
    EXPECT_EQ(ids(planner.update({bot(u"a"_qs, std::nullopt), bot(u"b"_qs, false)}, transcripts)),
              QStringList{u"a:a2"_qs});
    // The same data again: a was idle at the previous update.
    EXPECT_TRUE(planner.update({bot(u"a"_qs, false), bot(u"b"_qs, false)}, transcripts).isEmpty());
    // Busy and idle again with no newer reply: the same id is not read twice.
    planner.update({bot(u"a"_qs, true)}, transcripts);
    // The empty result also shows that the planner does not fall back to the older a1 once a2 has
    // been picked.
    EXPECT_TRUE(planner.update({bot(u"a"_qs, false)}, transcripts).isEmpty());
}

TEST(AutoSpeakPlannerTest, OnlyTeammatesWithReadAloudOnAreCandidatesButAllAreTracked)
{
    AutoSpeakPlanner planner;
    QHash<QString, QList<Message>> transcripts{{u"t-a"_qs, {reply(u"a1"_qs, u"x"_qs)}},
                                               {u"t-b"_qs, {reply(u"b1"_qs, u"y"_qs)}},
                                               {u"t-c"_qs, {reply(u"c1"_qs, u"z"_qs)}}};
    // The three bots have speakReplies absent, false and true. All start busy, so the next update
    // is a busy-to-idle change for each and only the setting can tell them apart.
    planner.update({bot(u"a"_qs, true, std::nullopt), bot(u"b"_qs, true, false), bot(u"c"_qs, true)},
                   transcripts);
    EXPECT_EQ(planner.wasBusy.value(u"a"_qs), true);
    EXPECT_EQ(planner.wasBusy.value(u"b"_qs), true);
    EXPECT_EQ(ids(planner.update(
                  {bot(u"c"_qs, false), bot(u"b"_qs, false, false), bot(u"a"_qs, false, std::nullopt)},
                  transcripts)),
              QStringList{u"c:c1"_qs});
    EXPECT_EQ(planner.wasBusy.value(u"a"_qs), false);
    // A teammate missing from the fleet keeps its entry; a missing transcript picks nothing.
    planner.update({bot(u"d"_qs, true)}, transcripts);
    // Checked with contains, because a value of false could also come from an absent key.
    EXPECT_TRUE(planner.wasBusy.contains(u"a"_qs));
    EXPECT_TRUE(planner.update({bot(u"d"_qs, false)}, transcripts).isEmpty());
}

TEST(AutoSpeakPlannerTest, PicksFollowTheFleetOrderAndReadOnlyCandidatesTranscripts)
{
    AutoSpeakPlanner planner;
    planner.update({bot(u"x"_qs, true), bot(u"y"_qs, true), bot(u"z"_qs, false)},
                   QHash<QString, QList<Message>>{});
    QStringList read;
    // The fleet order differs from the first update (x, y, z), so the picks must follow the
    // current list.
    auto picks = planner.updateWith({bot(u"y"_qs, false), bot(u"z"_qs, false), bot(u"x"_qs, false)},
                                    [&](const QString &thread) {
                                        read << thread;
                                        return QList<Message>{reply(thread + u"-r"_qs, u"hi"_qs)};
                                    });
    EXPECT_EQ(ids(picks), (QStringList{u"y:t-y-r"_qs, u"x:t-x-r"_qs}));
    EXPECT_EQ(read, (QStringList{u"t-y"_qs, u"t-x"_qs}))
        << "an idle-to-idle teammate's transcript is not read";
}

TEST(AutoSpeakPlannerTest, PickedIdsAreCutFromFiveHundredToTwoHundred)
{
    AutoSpeakPlanner planner;
    // Fills the set directly with distinct ids, so its size really is 500 without 500 picks.
    for (int i = 0; i < 500; ++i)
        planner.spokenMessageIds.insert(u"old-"_qs + QString::number(i));
    planner.update({bot(u"a"_qs, true)}, {});
    EXPECT_EQ(planner.spokenMessageIds.size(), 500) << "500 is still within the bound";
    const auto picks = planner.update({bot(u"a"_qs, false)}, {{u"t-a"_qs, {reply(u"new"_qs, u"fresh"_qs)}}});
    EXPECT_EQ(ids(picks), QStringList{u"a:new"_qs});
    // Picking "new" makes 501 ids, one over the bound, and the set is cut to 200. Which ids
    // survive is not checked here.
    EXPECT_EQ(planner.spokenMessageIds.size(), 200);
}

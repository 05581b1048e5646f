// Quick chat's destinations for a fleet, and the body of a board task built from typed text.
#include "TarselMacCore/Voice/QuickChatTarget.h"

#include "ZuzodozizOrir/Models/Fleet.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace TarselMacCore;

namespace {

// Thread and name are derived from the id, so "b7" gives "thread-b7" and "Name b7" and the
// expectations can be spelled out. The hidden flag has three states; unset and false both count as
// visible.
ZuzodozizOrir::Bot bot(const QString &id, std::optional<bool> hidden)
{
    ZuzodozizOrir::Bot b;
    b.id = id;
    b.threadId = u"thread-"_qs + id;
    b.name = u"Name "_qs + id;
    b.hidden = hidden;
    return b;
}

} // namespace

TEST(QuickChatTarget, tarselBotThenTheVisibleTeammatesInFleetOrder)
{
    // An empty fleet still offers Tarsel Bot, so the list of choices has an entry to fall back on.
    EXPECT_EQ(QuickChatTarget::choices(ZuzodozizOrir::Fleet()),
              QList<QuickChatTarget>{QuickChatTarget::tarselBot()});

    ZuzodozizOrir::Fleet fleet;
    // The ids are out of alphabetical order, so b7 before a1 in the result proves that fleet order
    // is kept rather than sorted.
    fleet.bots = {bot(u"b7"_qs, std::nullopt), bot(u"gone"_qs, true), bot(u"a1"_qs, false)};
    // The room must not become a choice: the expected size of 3 is Tarsel Bot plus the two visible
    // teammates.
    fleet.groups.append(ZuzodozizOrir::Room());
    const QList<QuickChatTarget> choices = QuickChatTarget::choices(fleet);
    ASSERT_EQ(choices.size(), 3);
    EXPECT_EQ(choices[0].id(), u"tarsel-bot"_qs);
    EXPECT_EQ(choices[0].name(), u"Tarsel Bot"_qs);
    EXPECT_EQ(choices[1], QuickChatTarget::forAgent(u"b7"_qs, u"thread-b7"_qs, u"Name b7"_qs));
    EXPECT_EQ(choices[1].id(), u"agent-b7"_qs);
    EXPECT_EQ(choices[1].name(), u"Name b7"_qs);
    EXPECT_EQ(choices[2].id(), u"agent-a1"_qs);

    // The same teammate id with another thread shares the id but is another value.
    const QuickChatTarget moved = QuickChatTarget::forAgent(u"b7"_qs, u"other"_qs, u"Name b7"_qs);
    EXPECT_EQ(moved.id(), choices[1].id());
    EXPECT_NE(moved, choices[1]);
    // Unequal values may share a hash in general. This checks that the thread id takes part in the
    // hash, since it is the one field that differs.
    EXPECT_NE(qHash(moved), qHash(choices[1]));
}

TEST(QuickChatRequest, theBodyOfABoardTask)
{
    // 250 characters is past the title's limit of 200, so the row using it expects a cut title and
    // an uncut ask.
    const QString longLine = QString(250, u'x');
    // An emoji of several scalars (a family joined by zero-width joiners) is one character to a person.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_qs;
    // Each family is 8 UTF-16 units: three surrogate pairs and two joiners. The limit counts
    // visible characters, so 210 families are cut to 200, which is 1600 units; cutting at 200
    // units would leave just 25 families.
    QString emoji;
    for (int i = 0; i < 210; ++i)
        emoji += family;
    QString emojiTitle;
    for (int i = 0; i < 200; ++i)
        emojiTitle += family;
    // An empty title means that no body is expected at all, as for blank text or an empty bot id.
    // The text is trimmed before the title is taken, so leading blank lines don't give an empty
    // title. The title ends at the first line break, be it \n, \r\n or U+2028, and the ask keeps
    // its inner breaks as typed.
    const struct {
        QString text;
        QString botId;
        std::optional<QString> title;
        QString ask;
    } cases[] = {
        {u"  Fix the login page  "_qs, u"b1"_qs, u"Fix the login page"_qs, u"Fix the login page"_qs},
        {u" \n\t \n"_qs, u"b1"_qs, std::nullopt, QString()},
        {u"Fix it"_qs, QString(), std::nullopt, QString()},
        {u"\n\n  first words\nsecond line\n"_qs, u"b1"_qs, u"first words"_qs, u"first words\nsecond line"_qs},
        {longLine + u"\nmore"_qs, u"b1"_qs, QString(200, u'x'), longLine + u"\nmore"_qs},
        {emoji, u"b1"_qs, emojiTitle, emoji},
        {u"one\r\ntwo\r\n"_qs, u"b1"_qs, u"one"_qs, u"one\r\ntwo"_qs},
        {u"one\u2028two"_qs, u"b1"_qs, u"one"_qs, u"one\u2028two"_qs},
    };
    for (const auto &c : cases) {
        // The label is cut to 40 units because some rows are hundreds of units long.
        SCOPED_TRACE(c.text.left(40).toStdString());
        const std::optional<nlohmann::json> body = QuickChatRequest::boardTaskBody(c.text, c.botId);
        if (!c.title) {
            EXPECT_EQ(body, std::nullopt);
            continue;
        }
        ASSERT_TRUE(body);
        EXPECT_EQ(*body, (nlohmann::json{{"botId", c.botId.toStdString()},
                                         {"title", c.title->toStdString()},
                                         {"ask", c.ask.toStdString()},
                                         {"run", true}}));
    }
    // The id is not trimmed.
    EXPECT_EQ(QuickChatRequest::boardTaskBody(u"x"_qs, u" b "_qs)->at("botId"), " b ");
}

// The words of the roster offer and of the teammates changed on two devices, and what the sidebar's rows
// of other devices' teammates and of conflicts carry.
#include "TarselMacCore/Sidebar/SidebarCards.h"

#include "TarselMacCore/LiveSession/FleetListModel.h"
#include "TarselMacCore/Sidebar/FleetSidebarRows.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

using namespace TarselMacCore;

// Checks the exact wording, so a change of copy, even of the curly apostrophe, has to be made here
// as well.
TEST(SidebarCards, TheRosterOfferCountsTheBotsAndNamesTheServer)
{
    // Zero takes the plural with its number and three does too, while one drops the number
    // altogether, so the sentence reads "the same bot" and not "the same 1 bot".
    const struct {
        qsizetype count;
        const char *bots;
    } cases[] = {{0, "0 bots"}, {1, "bot"}, {3, "3 bots"}};
    for (const auto &c : cases) {
        EXPECT_EQ(
            SidebarCards::rosterExplanation(c.count, u"127.0.0.1:8799"_qs),
            u"Tarsel keeps each bot’s name, avatar and model on 127.0.0.1:8799 so you see the same "_qs +
                QString::fromUtf8(c.bots) +
                u" wherever you sign in. Chats, memory, instructions and API keys are not uploaded."_qs);
    }
    EXPECT_EQ(SidebarCards::rosterQuestion(), u"Show your bots on your other devices?"_qs);
}

TEST(SidebarCards, AConflictNamesTheFirstTeammateWithItsIdOrABot)
{
    // Both teammates carry the id "x" and differ in thread and name, so the lookup must settle on
    // the first one in list order.
    const QList<ZuzodozizOrir::Bot> bots{StoreFixtures::bot("x", "t1", {{"name", "First"}}),
                                         StoreFixtures::bot("x", "t2", {{"name", "Second"}})};
    EXPECT_EQ(SidebarCards::conflictName(u"x"_qs, bots), u"First"_qs);
    // An id that no teammate has falls back to "A bot", which must still read well inside the
    // sentence and the labels below.
    EXPECT_EQ(SidebarCards::conflictName(u"gone"_qs, bots), u"A bot"_qs);
    EXPECT_EQ(
        SidebarCards::conflictSentence(u"A bot"_qs),
        u"A bot was changed on two devices. Both versions are kept in your Drive. Which one should it use?"_qs);
    EXPECT_EQ(SidebarCards::driveVersionLabel(u"A bot"_qs), u"Use the Drive version of A bot"_qs);
    EXPECT_EQ(SidebarCards::thisVersionLabel(u"First"_qs), u"Use this device's version of First"_qs);
}

TEST(SidebarCards, AnOtherDeviceRowCarriesItsMascotModelAndWhereItLives)
{
    // A missing avatar is passed as nullopt and not as an empty string, so the colour lookup sees
    // a bot without a chosen colour.
    auto record = [](const char *id, const char *name, std::optional<QString> avatar, const char *provider,
                     const char *model) {
        ZuzodozizOrir::AccountBot bot;
        bot.botId = QString::fromUtf8(id);
        bot.name = QString::fromUtf8(name);
        bot.avatar = avatar;
        bot.model = {QString::fromUtf8(provider), QString::fromUtf8(model)};
        return bot;
    };
    // The tester is attached while the model is still empty, so it also watches the signals sent
    // when setEntries fills it.
    OtherDeviceRows rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Only Atlas has a usable model. Bea's "unknown" and "default" and Cy's empty strings must
    // both count as no model, not be printed as "unknown · default" or a lone separator.
    rows.setEntries({record("a", "Atlas", u"green"_qs, "openai", "gpt-5"),
                     record("b", "Bea", std::nullopt, "unknown", "default"),
                     record("c", "Cy", std::nullopt, "", "")});
    // Reads a role as text. An invalid QVariant also turns into an empty string, so the empty
    // expectations accept a role without a value.
    const auto at = [&](int row, int role) { return rows.index(row, 0).data(role).toString(); };
    EXPECT_EQ(at(0, FleetSidebarRole::Subtitle), u"openai · gpt-5"_qs);
    EXPECT_EQ(at(1, FleetSidebarRole::Subtitle), QString()) << "no model known: no second line";
    EXPECT_EQ(at(2, FleetSidebarRole::Subtitle), QString());
    EXPECT_EQ(at(0, FleetListModel::ColorRole), u"green"_qs);
    EXPECT_EQ(at(1, FleetListModel::ColorRole), QString()) << "the mascot's own colour";
    EXPECT_EQ(at(0, Qt::AccessibleTextRole), u"Atlas, on another of your devices"_qs);
    EXPECT_EQ(at(0, Qt::ToolTipRole), u"Atlas is on another of your devices. Open it there to chat."_qs);
    EXPECT_EQ(rows.index(0, 0).data(FleetSidebarRole::Kind).toInt(), int(FleetRowKind::otherDevice));
}

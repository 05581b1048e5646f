// The fleet sidebar's rows as one stacked item model over the live session: sections, the search that
// finds hidden teammates, the hidden section, pinning and hiding with undo, and a streamed reply that
// refreshes one row's subtitle without moving any row.
#include "TarselMacCore/Sidebar/FleetSidebarRows.h"

#include "TarselMacCore/LiveSession/FleetListModel.h"
#include "TarselMacCore/Sidebar/SidebarHarness.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace SidebarHarness;

namespace {

// Each row as "kind:text", top to bottom.
QStringList rowsOf(const QAbstractItemModel &model)
{
    static const QStringList kinds{"header", "first",   "bot",    "hiddenHeader", "hidden",  "room",
                                   "other",  "newRoom", "roster", "conflict",     "newAgent"};
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex at = model.index(row, 0);
        rows.append(kinds.at(at.data(FleetSidebarRole::Kind).toInt()) + u':' +
                    at.data(Qt::DisplayRole).toString());
    }
    return rows;
}

ZuzodozizOrir::Bot botOf(const Harness &h, const char *id)
{
    for (const auto &bot : h.live->fleet().bots) {
        if (bot.id == id)
            return bot;
    }
    ADD_FAILURE() << "no teammate " << id;
    return {};
}

struct RowsFixture {
    Harness h;
    FleetSidebarRows rows{h.sidebar.get()};
    QAbstractItemModelTester tester{&rows, QAbstractItemModelTester::FailureReportingMode::Fatal};

    void search(const QString &text)
    {
        h.sidebar->setQuery(text);
        rows.setQuery(text);
    }
    void settle() { QCoreApplication::processEvents(); }
};

} // namespace

TEST(FleetSidebarRows, SectionsSearchAndTheHiddenSection)
{
    RowsFixture f;
    EXPECT_EQ(rowsOf(f.rows),
              (QStringList{"header:Fleet", "bot:Bot 2", "bot:Bot 10", "hiddenHeader:Hidden (1)",
                           "header:Rooms", "room:Room", "newRoom:New room", "newAgent:New agent"}));
    f.rows.setShowsHidden(true);
    EXPECT_EQ(rowsOf(f.rows),
              (QStringList{"header:Fleet", "bot:Bot 2", "bot:Bot 10", "hiddenHeader:Hidden (1)", "hidden:Cid",
                           "header:Rooms", "room:Room", "newRoom:New room", "newAgent:New agent"}));
    const QModelIndex header = f.rows.index(3, 0);
    EXPECT_TRUE(header.data(FleetSidebarRole::Expanded).toBool());
    EXPECT_EQ(header.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("expanded"));

    // Lower case finds a title inside a longer word; the hidden teammate is listed like the others and the
    // Hidden section goes; rooms are not searched away.
    f.search(QStringLiteral("scou"));
    EXPECT_EQ(rowsOf(f.rows),
              (QStringList{"header:Fleet", "bot:Cid", "header:Rooms", "room:Room", "newRoom:New room"}));
    EXPECT_FALSE(f.rows.index(1, 0).data(FleetListModel::HiddenRole).toBool())
        << "its menu offers to hide it";
    f.search(QStringLiteral("BOT"));
    EXPECT_EQ(rowsOf(f.rows), (QStringList{"header:Fleet", "bot:Bot 2", "bot:Bot 10", "header:Rooms",
                                           "room:Room", "newRoom:New room"}));
    f.search(QString());
    EXPECT_EQ(rowsOf(f.rows),
              (QStringList{"header:Fleet", "bot:Bot 2", "bot:Bot 10", "hiddenHeader:Hidden (1)", "hidden:Cid",
                           "header:Rooms", "room:Room", "newRoom:New room", "newAgent:New agent"}));
    EXPECT_EQ(f.rows.rowOfThread(QStringLiteral("t-b3")), 4);
    EXPECT_EQ(f.rows.rowOf(FleetRowKind::teammate, QStringLiteral("b10")), 2);
}

TEST(FleetSidebarRows, PinHideAndUndoMoveOnlyTheirRows)
{
    RowsFixture f;
    // Pinning Bot 10 lifts it above Bot 2 and shows its mark.
    ZuzodozizOrir::Bot pinned = botOf(f.h, "b10");
    pinned.pinned = true;
    f.h.transport->nextBot = pinned;
    TestSupport::runTask(f.h.sidebar->place(botOf(f.h, "b10"), true, std::nullopt));
    f.settle();
    EXPECT_EQ(rowsOf(f.rows),
              (QStringList{"header:Fleet", "bot:Bot 10", "bot:Bot 2", "hiddenHeader:Hidden (1)",
                           "header:Rooms", "room:Room", "newRoom:New room", "newAgent:New agent"}));
    EXPECT_TRUE(f.rows.index(1, 0).data(FleetListModel::PinnedRole).toBool());
    EXPECT_EQ(f.rows.index(1, 0).data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("Pinned"));

    // Hiding Bot 2 moves it to the Hidden section and counts it.
    ZuzodozizOrir::Bot hidden = botOf(f.h, "b2");
    hidden.hidden = true;
    f.h.transport->nextBot = hidden;
    TestSupport::runTask(f.h.sidebar->place(botOf(f.h, "b2"), std::nullopt, true));
    f.settle();
    f.rows.setShowsHidden(true);
    EXPECT_EQ(rowsOf(f.rows), (QStringList{"header:Fleet", "bot:Bot 10", "hiddenHeader:Hidden (2)",
                                           "hidden:Bot 2", "hidden:Cid", "header:Rooms", "room:Room",
                                           "newRoom:New room", "newAgent:New agent"}));

    // Undo puts it back where it was.
    ASSERT_TRUE(f.h.sidebar->undo());
    f.h.transport->nextBot = botOf(f.h, "b2");
    f.h.transport->nextBot.hidden = false;
    f.h.sidebar->revert();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return f.rows.rowOf(FleetRowKind::teammate, "b2") == 2; }));
    EXPECT_EQ(rowsOf(f.rows),
              (QStringList{"header:Fleet", "bot:Bot 10", "bot:Bot 2", "hiddenHeader:Hidden (1)", "hidden:Cid",
                           "header:Rooms", "room:Room", "newRoom:New room", "newAgent:New agent"}));

    // With every teammate hidden the Fleet section offers only the first agent, and no "New agent" below.
    for (const char *id : {"b10", "b2"}) {
        ZuzodozizOrir::Bot next = botOf(f.h, id);
        next.hidden = true;
        f.h.transport->nextBot = next;
        TestSupport::runTask(f.h.sidebar->place(botOf(f.h, id), std::nullopt, true));
    }
    f.settle();
    EXPECT_EQ(rowsOf(f.rows).mid(0, 3),
              (QStringList{"header:Fleet", "first:Create your first agent", "hiddenHeader:Hidden (3)"}));
    EXPECT_FALSE(rowsOf(f.rows).contains(QStringLiteral("newAgent:New agent")));
}

TEST(FleetSidebarRows, AStreamedReplyRefreshesOneSubtitleAndAnApprovalLiftsItsRow)
{
    RowsFixture f;
    f.settle();
    QSignalSpy changed(&f.rows, &QAbstractItemModel::dataChanged);
    QSignalSpy moved(&f.rows, &QAbstractItemModel::layoutChanged);
    const auto &stream = f.h.transport->streams.back();
    stream->frame(
        {{"kind", "message.patch"},
         {"threadId", "t-b10"},
         {"message", StoreFixtures::messageJson("m1", "bot", "text", 5, {{"text", "Half a reply"}})}});
    f.settle();
    ASSERT_EQ(changed.count(), 1);
    const QModelIndex row = changed.first().at(0).toModelIndex();
    EXPECT_EQ(row.row(), 2);
    EXPECT_EQ(changed.first().at(1).toModelIndex().row(), 2);
    EXPECT_EQ(changed.first().at(2).value<QList<int>>(), (QList<int>{FleetSidebarRole::Subtitle}));
    EXPECT_TRUE(row.data(FleetSidebarRole::Subtitle).toString().contains(QStringLiteral("Half a reply")));
    EXPECT_EQ(moved.count(), 0) << "a new subtitle moves no row";

    // The reply grows past its first line: the row shows the same, and is not drawn again; a change of the
    // first line is told.
    const struct {
        const char *text;
        int notices;
    } growth[] = {
        {"Half a reply", 0},
        {"Half a reply\n\nand a second paragraph", 0},
        {"Half a reply\n\nand a second paragraph that goes on", 0},
        {"Half a reply, now longer\n\nand a second paragraph that goes on", 1},
    };
    for (const auto &step : growth) {
        changed.clear();
        stream->frame(
            {{"kind", "message.patch"},
             {"threadId", "t-b10"},
             {"message", StoreFixtures::messageJson("m1", "bot", "text", 5, {{"text", step.text}})}});
        f.settle();
        EXPECT_EQ(changed.count(), step.notices) << step.text;
    }
    EXPECT_TRUE(f.rows.index(2, 0)
                    .data(FleetSidebarRole::Subtitle)
                    .toString()
                    .startsWith(QStringLiteral("Half a reply, now longer")));

    // A card that waits for the user lifts Bot 10 above Bot 2 and says so.
    stream->frame(
        {{"kind", "message"},
         {"threadId", "t-b10"},
         {"message",
          StoreFixtures::messageJson(
              "c1", "bot", "options", 6,
              {{"card",
                {{"title", "Run it?"}, {"subtitle", ""}, {"options", {"Allow"}}, {"requestId", "r1"}}}})}});
    f.settle();
    EXPECT_EQ(f.rows.rowOf(FleetRowKind::teammate, QStringLiteral("b10")), 1);
    EXPECT_TRUE(f.rows.index(1, 0).data(FleetSidebarRole::Waiting).toBool());
    EXPECT_EQ(f.rows.index(1, 0).data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("Approval needed"));
}

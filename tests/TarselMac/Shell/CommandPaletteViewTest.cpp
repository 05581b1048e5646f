// The command palette offscreen: rows and their caps, the lines shown without rows, the keyboard, the
// message search with its delay, failures and out-of-date replies, and the highlight of a match.
#include "TarselMac/Shell/CommandPaletteView.h"

#include "support/TaskRunner.h"

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace TarselMacCore;
using TarselMac::CommandPaletteView;

namespace {

MessageSearchHit hitFor(const QString &query, int n)
{
    MessageSearchHit hit;
    hit.threadId = QStringLiteral("t1");
    hit.messageId = query + QString::number(n);
    hit.snippet = QStringLiteral("about ") + query;
    hit.matchStart = 6;
    hit.matchLength = query.size();
    hit.name = QStringLiteral("Ops");
    return hit;
}

// Answers each query after its own delay; queries listed in `failing` fail.
class FakeSearch final : public MessageSearchTransport {
public:
    QHash<QString, int> delays;
    QSet<QString> failing;
    mutable QStringList asked;

    QCoro::Task<QList<MessageSearchHit>> searchMessages(QString query) const override
    {
        asked.append(query);
        return answer(query, delays.value(query.trimmed(), 0), failing.contains(query.trimmed()));
    }

private:
    static QCoro::Task<QList<MessageSearchHit>> answer(QString query, int delay, bool fails)
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(delay);
        co_await timer;
        if (fails)
            throw std::runtime_error("down");
        co_return QList<MessageSearchHit>{hitFor(query.trimmed(), 1), hitFor(query.trimmed(), 2)};
    }
};

PaletteItem bot(int n, const QString &name)
{
    return {QStringLiteral("bot:b%1").arg(n), name, QStringLiteral("Helper"),
            PaletteItem::Bot{QStringLiteral("t%1").arg(n), false}};
}

Deliverable file(int n)
{
    return {Deliverable::Kind::report,
            QStringLiteral("/tmp/plan%1.md").arg(n),
            QStringLiteral("plan%1.md").arg(n),
            "b1",
            "Ana",
            "t1",
            QStringLiteral("m%1").arg(n),
            double(100 - n)};
}

struct Palette {
    QStringList calls;
    std::shared_ptr<FakeSearch> search = std::make_shared<FakeSearch>();
    std::unique_ptr<CommandPaletteView> view;

    explicit Palette(QList<PaletteItem> items, QList<Deliverable> files = {}, bool withSearch = true)
    {
        CommandPaletteView::Callbacks callbacks;
        callbacks.onItem = [this](const PaletteItem &item) { calls.append("item:" + item.id); };
        callbacks.onHit = [this](const MessageSearchHit &hit) { calls.append("hit:" + hit.id()); };
        callbacks.onDeliverable = [this](const Deliverable &d) { calls.append("file:" + d.id()); };
        callbacks.onClose = [this] { calls.append("close"); };
        view = std::make_unique<CommandPaletteView>(std::move(items), withSearch ? search : nullptr,
                                                    std::move(files), std::move(callbacks));
        view->show();
    }
    QString typed;
    qsizetype askedBefore = 0;
    void type(const QString &text)
    {
        typed = text;
        askedBefore = search ? search->asked.size() : 0;
        view->searchField()->setText(text);
    }
    // Until the search of the last query was sent (on a busy machine the delay may end late).
    bool sent() const { return search->asked.size() > askedBefore && search->asked.last() == typed; }
    void key(Qt::Key key) { QTest::keyClick(view->searchField(), key); }
    // Until no search waits or runs: the last query's search was sent (on a busy machine the delay may
    // end late) and has answered.
    void settle()
    {
        if (search && MessageSearch::isSearchable(typed) && view->searchField()->text() == typed) {
            EXPECT_TRUE(TestSupport::waitUntil([this] { return sent(); }));
        } else {
            // No search may go out: a bounded wait past the delay lets one sent by mistake reach the server.
            QTest::qWait(CommandPaletteView::searchDelayMs + 30);
        }
        EXPECT_TRUE(TestSupport::waitUntil([this] { return !view->isSearching(); }));
    }
    QStringList kinds() const
    {
        QStringList result;
        for (const CommandPaletteView::Row &row : view->rows())
            result.append(row.index() == 0 ? "item" : row.index() == 1 ? "hit" : "file");
        return result;
    }
};

QList<PaletteItem> manyBots(int count)
{
    QList<PaletteItem> items;
    for (int i = 0; i < count; ++i)
        items.append(bot(i, QStringLiteral("Bot %1").arg(i, 2, 10, QLatin1Char('0'))));
    return items;
}

TEST(CommandPaletteView, RowsCapsAndHeaders)
{
    QList<Deliverable> files;
    for (int i = 0; i < 8; ++i)
        files.append(file(i));
    Palette p(manyBots(15), files);
    EXPECT_EQ(p.view->rows().size(), CommandPaletteView::itemCap); // an empty query: the first 12 as given
    EXPECT_EQ(p.view->selection(), 0);
    EXPECT_EQ(p.view->searchField()->accessibleName(), QStringLiteral("Command palette search"));

    p.type(QStringLiteral("plan"));
    EXPECT_EQ(p.kinds(), QStringList(6, "file")); // 6 of the 8, newest first
    EXPECT_EQ(std::get<Deliverable>(p.view->rows()[0]).title, QStringLiteral("plan0.md"));
    p.settle();
    EXPECT_EQ(p.kinds(), (QStringList(6, "file") + QStringList{"hit", "hit"}));
    EXPECT_EQ(CommandPaletteView::headerAbove(p.view->rows(), 0), QStringLiteral("Files"));
    EXPECT_EQ(CommandPaletteView::headerAbove(p.view->rows(), 1), QString());
    EXPECT_EQ(CommandPaletteView::headerAbove(p.view->rows(), 6), QStringLiteral("Messages"));
    EXPECT_EQ(CommandPaletteView::headerAbove(p.view->rows(), 7), QString());
    p.type(QStringLiteral("bot 1"));
    EXPECT_EQ(CommandPaletteView::headerAbove(p.view->rows(), 0), QString()); // items have no header
}

TEST(CommandPaletteView, LinesWithoutRows)
{
    Palette p({bot(1, "Ana")});
    p.type(QStringLiteral("z"));
    EXPECT_TRUE(p.view->rows().isEmpty());
    EXPECT_EQ(p.view->emptyLine(), QStringLiteral("Type to search."));
    p.settle();
    EXPECT_TRUE(p.search->asked.isEmpty()); // one character never reaches the server

    p.search->delays.insert(QStringLiteral("zq"), 200);
    p.type(QStringLiteral("  zq "));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return p.sent(); }));
    ASSERT_TRUE(p.view->isSearching());
    EXPECT_EQ(p.view->emptyLine(), QStringLiteral("Type to search.")); // still searching
    p.settle();
    EXPECT_EQ(p.search->asked, QStringList{"  zq "});
    // Hits arrived; a query that the server and the items both miss quotes the query with its blanks.
    p.search->failing.insert(QStringLiteral("qx"));
    p.type(QStringLiteral(" qx  "));
    p.settle();
    EXPECT_TRUE(p.view->rows().isEmpty());
    EXPECT_EQ(p.view->emptyLine(), QStringLiteral("Nothing matches “ qx  ”."));
}

TEST(CommandPaletteView, KeyboardWrapsChoosesAndCloses)
{
    Palette p({bot(1, "Ana"), bot(2, "Bo"), bot(3, "Cy")}, {}, false);
    p.key(Qt::Key_Up);
    EXPECT_EQ(p.view->selection(), 2); // from the first to the last
    p.key(Qt::Key_Down);
    EXPECT_EQ(p.view->selection(), 0); // from the last to the first
    p.key(Qt::Key_Down);
    p.type(QStringLiteral("b"));
    EXPECT_EQ(p.view->selection(), 0); // a new query starts at the top
    p.type(QStringLiteral("nothing at all"));
    p.key(Qt::Key_Down);
    p.key(Qt::Key_Return); // no rows: nothing runs, nothing closes
    EXPECT_TRUE(p.calls.isEmpty());
    EXPECT_FALSE(p.view->isSearching()); // without a search service, never
    p.type(QString());
    p.key(Qt::Key_Down);
    p.key(Qt::Key_Return);
    EXPECT_EQ(p.calls, (QStringList{"item:bot:b2", "close"}));

    Palette clicked({bot(1, "Ana"), bot(2, "Bo")}, {}, false);
    const QRect second = clicked.view->list()->visualRect(clicked.view->list()->model()->index(1, 0));
    QTest::mouseClick(clicked.view->list()->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(clicked.calls, (QStringList{"item:bot:b2", "close"})); // the clicked row, not the selected one

    Palette escaped({bot(1, "Ana")}, {}, false);
    escaped.key(Qt::Key_Escape);
    EXPECT_EQ(escaped.calls, QStringList{"close"});
}

TEST(CommandPaletteView, ErrorStaysUntilASearchSucceedsAndOnlyTheLastQueryShows)
{
    Palette p({bot(1, "Ana")});
    p.search->failing.insert(QStringLiteral("down"));
    p.type(QStringLiteral("down"));
    p.settle();
    EXPECT_EQ(p.view->searchError(), QStringLiteral("Message search is unavailable right now."));
    EXPECT_TRUE(p.view->findChild<QLabel *>(QStringLiteral("commandPalette.error"))->isVisible());
    p.type(QStringLiteral("d"));
    p.settle();
    EXPECT_TRUE(p.view->searchError()); // a short query leaves it
    // A slow reply for an older query never shows: only the last query's hits do.
    p.search->delays.insert(QStringLiteral("sl"), 400);
    p.type(QStringLiteral("sl"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return p.sent(); })); // "sl" is on its way
    p.type(QStringLiteral("slow"));
    bool sawOld = false;
    // The old reply must never show: the list is looked at now and then while it could still land.
    for (int i = 0; i < 12; ++i) {
        QTest::qWait(60);
        for (const CommandPaletteView::Row &row : p.view->rows())
            sawOld |= std::holds_alternative<MessageSearchHit>(row) &&
                      std::get<MessageSearchHit>(row).messageId.startsWith(QStringLiteral("sl")) &&
                      !std::get<MessageSearchHit>(row).messageId.startsWith(QStringLiteral("slow"));
    }
    p.settle();
    EXPECT_FALSE(sawOld);
    EXPECT_EQ(p.kinds(), (QStringList{"hit", "hit"}));
    EXPECT_EQ(std::get<MessageSearchHit>(p.view->rows()[0]).messageId, QStringLiteral("slow1"));
    EXPECT_FALSE(p.view->searchError()); // a success removes the line

    // A hit chosen with Return: onHit, then onClose.
    p.key(Qt::Key_Return);
    EXPECT_EQ(p.calls, (QStringList{"hit:t1:slow1", "close"}));
}

TEST(CommandPaletteView, HighlightsOnlyAMatchInsideTheSnippet)
{
    MessageSearchHit hit = hitFor(QStringLiteral("c++"), 1);
    const auto formats = CommandPaletteView::highlighted(hit, Qt::blue);
    ASSERT_EQ(formats.size(), 1);
    EXPECT_EQ(formats[0].start, 6);
    EXPECT_EQ(formats[0].length, 3);
    EXPECT_EQ(formats[0].format.fontWeight(), QFont::Bold);
    EXPECT_NEAR(formats[0].format.background().color().alphaF(), 0.25, 0.01);
    hit.matchStart = 8;
    hit.matchLength = 5; // past the end
    EXPECT_TRUE(CommandPaletteView::highlighted(hit, Qt::blue).isEmpty());
    hit.matchLength = 0;
    EXPECT_TRUE(CommandPaletteView::highlighted(hit, Qt::blue).isEmpty());
}

} // namespace

// The rows change one by one: a file the library gains, the hits of a search and a move of the highlight
// leave every other row where it was (a rebuild would reset the list and lose each kept row), and the list
// always shows the palette's rows.
TEST(CommandPaletteView, RowsChangeOneByOneAndKeepTheirPlace)
{
    Palette p(manyBots(3), {file(1), file(3)});
    p.type(QStringLiteral("plan"));
    p.settle();
    QAbstractItemModel *model = p.view->list()->model();
    const auto shownIds = [&] {
        QStringList ids;
        for (int r = 0; r < model->rowCount(); ++r)
            ids.append(model->index(r, 0).data(Qt::DisplayRole).toString());
        return ids;
    };
    const auto rowsIds = [&] {
        QStringList ids;
        for (const CommandPaletteView::Row &row : p.view->rows())
            ids.append(CommandPaletteView::accessibleText(row));
        return ids;
    };
    ASSERT_EQ(p.kinds(), (QStringList{"file", "file", "hit", "hit"}));
    int resets = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    const QPersistentModelIndex plan3 = model->index(1, 0);
    const QPersistentModelIndex firstHit = model->index(2, 0);
    const QString plan3Text = plan3.data().toString();
    const QString hitText = firstHit.data().toString();

    struct Step {
        const char *what;
        std::function<void()> run;
        QStringList kinds;
    };
    const Step steps[] = {
        {"a newer file",
         [&] {
             p.view->setDeliverables({file(0), file(1), file(3)});
         },
         {"file", "file", "file", "hit", "hit"}},
        {"the highlight moves", [&] { p.key(Qt::Key_Down); }, {"file", "file", "file", "hit", "hit"}},
        {"a file goes",
         [&] {
             p.view->setDeliverables({file(0), file(3)});
         },
         {"file", "file", "hit", "hit"}},
        {"the same library again",
         [&] {
             p.view->setDeliverables({file(0), file(3)});
         },
         {"file", "file", "hit", "hit"}},
    };
    for (const Step &step : steps) {
        step.run();
        EXPECT_EQ(p.kinds(), step.kinds) << step.what;
        EXPECT_EQ(shownIds(), rowsIds()) << step.what;
        EXPECT_EQ(resets, 0) << step.what;
        ASSERT_TRUE(plan3.isValid()) << step.what;
        EXPECT_EQ(plan3.data().toString(), plan3Text) << step.what;
        ASSERT_TRUE(firstHit.isValid()) << step.what;
        EXPECT_EQ(firstHit.data().toString(), hitText) << step.what;
    }
    EXPECT_EQ(p.view->selection(), 1);

    // A narrower query removes the rows that no longer match and keeps the rest.
    p.type(QStringLiteral("plan3"));
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(plan3.isValid());
    EXPECT_EQ(shownIds(), rowsIds());
}

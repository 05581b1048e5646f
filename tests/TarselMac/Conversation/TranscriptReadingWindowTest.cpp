// A transcript in a real window used as a person reads one: scrolling up with the wheel, selecting words of
// a reply with the mouse, copying a message from its menu, and following a link; and what a screen reader
// finds of a message. The transcript lives in a session that never connects, filled directly.
#include "WindowShots.h"

#include "TarselMac/Conversation/LiveTranscriptView.h"
#include "TarselMac/Messages/MessageRow.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/LiveSession/TranscriptListModel.h"
#include "TarselMacCore/LiveSession/TranscriptStore.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/TaskRunner.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;

namespace {

// Where the system would open a link: the test takes the https handler's place.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

QList<ZuzodozizOrir::Message> thread()
{
    QList<ZuzodozizOrir::Message> messages;
    for (int i = 0; i < 40; ++i) {
        const std::string id = "m" + std::to_string(i);
        const bool user = i % 2 == 0;
        std::string text = user ? "Question " + std::to_string(i) + ": what changed?"
                                : "Reply " + std::to_string(i) + ": the build passes again after the fix.";
        if (i == 21)
            text = "The notes are in [the docs](https://example.test/docs) for later.";
        messages.append(
            StoreFixtures::message(id.c_str(), user ? "user" : "bot", "text", i, {{"text", text}}));
    }
    return messages;
}

struct Reading {
    LiveSessionModel live{LiveSessionModel::Collaborators{}};
    QMainWindow window;
    LiveTranscriptView *view = nullptr;

    Reading()
    {
        live.transcriptStore(QStringLiteral("t1"))->reset(thread());
        view = new LiveTranscriptView(live.transcriptStore(QStringLiteral("t1")), false);
        window.setCentralWidget(view);
        window.resize(800, 560);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QTest::qWaitForWindowActive(&window);
        settle();
    }
    static void settle() { EXPECT_TRUE(TestSupport::waitUntilStill()); }
    TranscriptListView *list() const { return view->list(); }
    QModelIndex rowOf(const QString &id) const
    {
        const auto row = live.transcript(QStringLiteral("t1")).size();
        for (int r = 0; r < row; ++r) {
            const QModelIndex index = list()->model()->index(r, 0);
            if (index.data(TranscriptListModel::IdRole).toString() == id)
                return index;
        }
        return {};
    }
    // Moves the pointer onto the row, which opens it as a live row.
    MessageRow *open(const QString &id)
    {
        const QModelIndex index = rowOf(id);
        list()->scrollTo(index, QAbstractItemView::PositionAtCenter);
        settle();
        const QPoint centre = list()->visualRect(index).center();
        QTest::mouseMove(list()->viewport(), centre + QPoint(1, 0));
        QTest::mouseMove(list()->viewport(), centre);
        TestSupport::waitUntil([&] {
            auto *row = qobject_cast<MessageRow *>(list()->openedRow());
            return row && row->message().id == id;
        });
        auto *row = qobject_cast<MessageRow *>(list()->openedRow());
        return row && row->message().id == id ? row : nullptr;
    }
};

// The last pointer position a widget was told of.
struct PointerMoves : QObject {
    QPoint last{-1, -1};
    explicit PointerMoves(QWidget *watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove)
            last = static_cast<QMouseEvent *>(event)->position().toPoint();
        return false;
    }
};

// The body label of an opened teammate row.
QLabel *bodyOf(MessageRow *row)
{
    return row->findChild<QLabel *>(QStringLiteral("markdownParagraph"));
}

} // namespace

TEST(TranscriptReadingWindow, scrollSelectCopyAndFollowALink)
{
    Reading r;
    QScrollBar *bar = r.list()->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum()) << "opens at the newest message";

    // The wheel scrolls up; the reader has left the end, and a new message does not pull the view down.
    const QPoint middle = r.list()->viewport()->rect().center();
    for (int notch = 0; notch < 4; ++notch) {
        QWheelEvent wheel(middle, r.list()->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(r.list()->viewport(), &wheel);
    }
    r.settle();
    EXPECT_LT(bar->value(), bar->maximum());
    EXPECT_FALSE(r.view->isNearBottom());
    const int scrolledTo = bar->value();
    r.live.transcriptStore(QStringLiteral("t1"))
        ->replaceOrAppend(StoreFixtures::message("new", "bot", "text", 99, {{"text", "A late reply."}}));
    r.settle();
    EXPECT_EQ(bar->value(), scrolledTo);
    WindowShots::shoot(&r.window, QStringLiteral("transcript-1-scrolled-up"));

    // Dragging across a reply selects its words.
    MessageRow *row = r.open(QStringLiteral("m19"));
    ASSERT_TRUE(row);
    QLabel *body = bodyOf(row);
    ASSERT_TRUE(body);
    const QPoint start(2, body->height() / 2);
    const QPoint end(body->width() - 2, body->height() / 2);
    QTest::mousePress(body, Qt::LeftButton, {}, start);
    for (int x = start.x(); x <= end.x(); x += 20)
        QTest::mouseMove(body, QPoint(x, start.y()));
    QTest::mouseMove(body, end);
    QTest::mouseRelease(body, Qt::LeftButton, {}, end);
    EXPECT_TRUE(body->hasSelectedText());
    EXPECT_TRUE(body->selectedText().contains(QStringLiteral("build passes")))
        << body->selectedText().toStdString();
    WindowShots::shoot(&r.window, QStringLiteral("transcript-2-selected"));

    // The message's menu copies its raw text.
    QApplication::clipboard()->clear();
    const QPoint onBody(body->width() / 2, body->height() / 2);
    // The menu runs its own loop: its item is chosen from within it, as the pointer would.
    QStringList items;
    QTimer::singleShot(0, [&items] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions())
            items.append(action->text());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().first()).center());
    });
    QContextMenuEvent menuClick(QContextMenuEvent::Mouse, onBody, body->mapToGlobal(onBody));
    QApplication::sendEvent(body, &menuClick);
    EXPECT_EQ(items, QStringList{QStringLiteral("Copy")});
    ASSERT_TRUE(TestSupport::waitUntil([] { return !QApplication::clipboard()->text().isEmpty(); }));
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("Reply 19: the build passes again after the fix."));

    // The pointer finds the link in a reply, and a click opens it where the system opens links.
    LinkCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    row = r.open(QStringLiteral("m21"));
    ASSERT_TRUE(row);
    body = bodyOf(row);
    ASSERT_TRUE(body);
    QString hovered;
    QObject::connect(body, &QLabel::linkHovered, body, [&](const QString &link) { hovered = link; });
    // A move with no button held warps the display's pointer, whose motion reaches the label later, after
    // the next moves on a busy machine: each move is waited for, so the link found is the one under it.
    PointerMoves moves(body);
    QPoint onLink;
    for (int x = 1; x < body->width() && hovered.isEmpty(); x += 4) {
        onLink = QPoint(x, body->height() / 2);
        QTest::mouseMove(body, onLink);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return moves.last == onLink; }, std::chrono::seconds(2)))
            << "the pointer's move to " << x << " never reached the reply";
    }
    ASSERT_EQ(hovered, QStringLiteral("https://example.test/docs"));
    QTest::mouseClick(body, Qt::LeftButton, {}, onLink);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !catcher.opened.isEmpty(); }));
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.test/docs"))});
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    WindowShots::shoot(&r.window, QStringLiteral("transcript-3-link"));

    // A screen reader finds a message by its writer and words, as a list item.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(r.list());
    ASSERT_TRUE(list);
    bool found = false;
    for (int i = 0; i < list->childCount() && !found; ++i) {
        QAccessibleInterface *child = list->child(i);
        found =
            child && child->role() == QAccessible::ListItem &&
            child->text(QAccessible::Name).endsWith(QStringLiteral(": The notes are in the docs for later."));
    }
    EXPECT_TRUE(found);
}

#include "TranscriptReadingWindowTest.moc"

// Transcript rows painted from the model's own messages: a proxy between list and store shows the right
// messages, a reply streaming in lays out again only the Markdown block that changed, and the scroll bar is
// drawn again only when its handle moves.
#include "../ImageDifference.h"
#include "../PaintCount.h"
#include "TarselMac/Messages/MarkdownMessageView.h"
#include "TarselMac/Messages/MessageLabels.h"
#include "TarselMac/Messages/MessageListView.h"
#include "TarselMac/Messages/MessageRow.h"
#include "TarselMacCore/LiveSession/TranscriptListModel.h"
#include "TarselMacCore/LiveSession/TranscriptStore.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QStyleFactory>
#include <QTest>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using StoreFixtures::message;

namespace {

// Only the teammate's messages.
class RepliesOnly : public QSortFilterProxyModel {
protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        return sourceModel()->index(row, 0, parent).data(TranscriptListModel::RoleRole).toString() == u"bot";
    }
};

ZuzodozizOrir::Message reply(const QString &text)
{
    return message("r1", "bot", "text", 3, {{"text", text.toStdString()}});
}

const QString paragraphs = QStringLiteral("First paragraph of the answer.\n\nSecond, with **bold** words.\n\n"
                                          "- a list item\n- another\n\nThe last paragraph, growing");

struct Shown {
    TranscriptStore store{QStringLiteral("t1")};
    TranscriptListModel model;
    RepliesOnly proxy;
    MessageListView view{{}};

    Shown()
    {
        store.reset({message("u1", "user", "text", 1,
                             {{"text", "A question from the user that is long enough to wrap onto more "
                                       "lines than the short reply, over and over and over again."}}),
                     reply(QStringLiteral("Short."))});
        model.setStore(&store);
        proxy.setSourceModel(&model);
        view.setModel(&proxy);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(520, 600);
        view.show();
        QApplication::processEvents();
    }
    int heightOfOnlyRow()
    {
        view.doItemsLayout();
        return view.visualRect(proxy.index(0, 0)).height();
    }
};

} // namespace

TEST(TranscriptRows, aProxyBetweenListAndStoreShowsItsOwnRowsMessages)
{
    Shown s;
    ASSERT_EQ(s.proxy.rowCount(), 1);
    // The proxy's only row is the reply: measured as the reply, not as the store's first row (the user's
    // longer message).
    MessageRow alone(reply(QStringLiteral("Short.")));
    alone.setAttribute(Qt::WA_DontShowOnScreen);
    alone.show();
    const int width = s.view.viewport()->width() - 2 * MessageRowDelegate::horizontalInset;
    EXPECT_EQ(s.heightOfOnlyRow(), alone.heightForWidth(width) + MessageRowDelegate::rowGap);
    EXPECT_EQ(TranscriptListModel::messageAt(s.proxy.index(0, 0))->id, QStringLiteral("r1"));
    EXPECT_EQ(TranscriptListModel::messageAt(s.proxy.index(0, 0)), &s.store.messages().at(1))
        << "the held message itself, not a copy";
}

TEST(TranscriptRows, aStreamedPatchLaysOutOnlyTheBlockThatChanged)
{
    Shown s;
    s.store.replaceOrAppend(reply(paragraphs));
    QApplication::processEvents();
    const int before = s.heightOfOnlyRow();
    QString text = paragraphs;
    for (int patch = 0; patch < 3; ++patch) {
        text += QStringLiteral(" and growing some more words onto the end of the last paragraph");
        const int built = MarkdownMessageView::blocksLaidOut();
        s.store.replaceOrAppend(reply(text));
        QApplication::processEvents();
        s.view.viewport()->repaint();
        EXPECT_EQ(MarkdownMessageView::blocksLaidOut() - built, 1) << "patch " << patch;
    }
    EXPECT_GT(s.heightOfOnlyRow(), before) << "the longer last paragraph wraps onto more lines";

    // A patch that changes an earlier block lays out that block (and the last, which grew) only.
    const int built = MarkdownMessageView::blocksLaidOut();
    s.store.replaceOrAppend(
        reply(QString(text).replace(QStringLiteral("**bold**"), QStringLiteral("*slanted*"))));
    QApplication::processEvents();
    EXPECT_EQ(MarkdownMessageView::blocksLaidOut() - built, 1);
}

TEST(TranscriptRows, aPatchCostsWhatChangedNotTheLengthOfTheReply)
{
    // A reply of a few sections and one of thirty, each growing at its last paragraph: a patch lays out
    // the text of that paragraph alone, and the growing row is painted without a new picture of it.
    const auto section = [](int n) {
        return QStringLiteral("## Part %1\n\nA paragraph of the part, long enough to wrap onto a second line "
                              "in a window of this width, with **bold** words.\n\n- one item\n- another "
                              "item\n\n```sh\nmake part-%1\n```\n\n")
            .arg(n);
    };
    int layoutsPerPatch[2] = {0, 0};
    const int sectionCounts[2] = {2, 30};
    for (int reply = 0; reply < 2; ++reply) {
        Shown s;
        QString text;
        for (int n = 0; n < sectionCounts[reply]; ++n)
            text += section(n);
        // The growing paragraph is already longer than a line of the widest screen (a label asks for no
        // more than that), as a paragraph is for most of the time it takes to stream in.
        text += QStringLiteral("The last paragraph, growing");
        while (text.size() - text.lastIndexOf(u'\n') < 800)
            text += QStringLiteral(" with more words");
        s.store.replaceOrAppend(::reply(text));
        QApplication::processEvents();
        s.view.viewport()->repaint();
        // However slow the machine, the reply stays live while it streams here.
        s.view.rowDelegate()->setSettleMilliseconds(600'000);
        // The first patch makes the reply a live row, laid out once; those after it are the ones a stream
        // is made of.
        for (int warmUp = 0; warmUp < 2; ++warmUp) {
            text += QStringLiteral(" word");
            s.store.replaceOrAppend(::reply(text));
            QApplication::processEvents();
            s.view.viewport()->repaint();
        }
        const int pictures = s.view.rowDelegate()->picturesDrawn();
        const int layouts = MessageLabels::textLayouts();
        for (int patch = 0; patch < 5; ++patch) {
            text += QStringLiteral(" and some more words");
            s.store.replaceOrAppend(::reply(text));
            QApplication::processEvents();
            s.view.viewport()->repaint();
        }
        layoutsPerPatch[reply] = (MessageLabels::textLayouts() - layouts) / 5;
        EXPECT_EQ(s.view.rowDelegate()->picturesDrawn(), pictures) << sectionCounts[reply] << " sections";
        EXPECT_TRUE(s.view.rowDelegate()->isLive(QStringLiteral("r1")));
    }
    EXPECT_GT(layoutsPerPatch[0], 0) << "the growing paragraph is laid out";
    EXPECT_LE(layoutsPerPatch[1], layoutsPerPatch[0]) << "thirty sections cost no more than two";
    // Measured for its lines unwrapped, its widest word and the width it is shown at, and drawn from that
    // last layout: not once more for every width a layout around it asks a hint of.
    EXPECT_LE(layoutsPerPatch[1], 3);
}

TEST(TranscriptRows, aLongReplyThatStartsChangingAgainLaysOutOnlyWhatChanged)
{
    // A long reply already shown (measured and drawn as it came into view) that starts changing, and one
    // that pauses long enough to settle and then streams on, as a reply does around a tool call: neither
    // lays out its whole text again, only the block that grew.
    Shown s;
    // A reply of its own, new to the list (the fixture's "Short." reply is another message).
    const auto longReply = [](const QString &text) {
        return message("r2", "bot", "text", 4, {{"text", text.toStdString()}});
    };
    QString text;
    for (int n = 0; n < 30; ++n)
        text += QStringLiteral("## Part %1\n\nA paragraph of the part, with **bold** words.\n\n- one item\n"
                               "- another item\n\n```sh\nmake part-%1\n```\n\n")
                    .arg(n);
    text += QStringLiteral("The last paragraph, growing");
    s.store.replaceOrAppend(longReply(text));
    QApplication::processEvents();
    s.view.viewport()->repaint();
    ASSERT_FALSE(s.view.rowDelegate()->isLive(QStringLiteral("r2")));

    const auto patchLaysOut = [&] {
        text += QStringLiteral(" and some more words");
        const int built = MarkdownMessageView::blocksLaidOut();
        s.store.replaceOrAppend(longReply(text));
        QApplication::processEvents();
        s.view.viewport()->repaint();
        return MarkdownMessageView::blocksLaidOut() - built;
    };
    EXPECT_EQ(patchLaysOut(), 1) << "the first change of a shown reply";
    ASSERT_TRUE(s.view.rowDelegate()->isLive(QStringLiteral("r2")));

    s.view.rowDelegate()->setSettleMilliseconds(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.view.rowDelegate()->isLive(QStringLiteral("r2")); }));
    s.view.viewport()->repaint();
    s.view.rowDelegate()->setSettleMilliseconds(600'000);
    EXPECT_EQ(patchLaysOut(), 1) << "the stream resuming after the reply settled";
    EXPECT_EQ(patchLaysOut(), 1);
}

// A list that grows at its end (a reply streaming in) changes the range of its scroll bar with every
// patch: the bar is drawn again only when its handle moves.
TEST(TranscriptRows, theScrollBarIsDrawnAgainOnlyWhenItsHandleMoves)
{
    QStringListModel rows(QStringList{QStringLiteral("a")});
    MessageListView view({});
    view.setModel(&rows);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view.resize(400, 600);
    view.show();
    QApplication::processEvents();
    QScrollBar *bar = view.verticalScrollBar();
    bar->setRange(0, 200000);
    bar->setValue(100000);
    QApplication::processEvents();
    ASSERT_TRUE(bar->isVisible());
    PaintCount paints(bar);
    for (int grown = 1; grown <= 5; ++grown) {
        bar->setRange(0, 200000 + grown);
        bar->setValue(100000 + grown);
        QApplication::processEvents();
    }
    EXPECT_EQ(paints.count, 0) << "the handle stayed where it was drawn";
    bar->setValue(0);
    QApplication::processEvents();
    EXPECT_GE(paints.count, 1) << "the handle moved to the top";
    const int afterMove = paints.count;
    bar->setRange(0, 1000);
    QApplication::processEvents();
    EXPECT_GT(paints.count, afterMove) << "a shorter list has a longer handle";
}

// A handle that moves a few pixels is drawn again over its old and new places only, not down the bar's
// whole height; what the window then holds is the bar as it is drawn whole.
TEST(TranscriptRows, aHandleThatMovesIsDrawnAgainWhereItWasAndIs)
{
    QStringListModel rows(QStringList{QStringLiteral("a")});
    MessageListView view({});
    view.setModel(&rows);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view.resize(400, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QScrollBar *bar = view.verticalScrollBar();
    bar->setRange(0, 20000);
    bar->setValue(10000);
    QApplication::processEvents();
    struct Painted : QObject {
        QRegion region;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                region += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } painted;
    bar->installEventFilter(&painted);
    const auto onScreen = [&] {
        const QPoint at = bar->mapToGlobal(QPoint(0, 0));
        return bar->screen()->grabWindow(0, at.x(), at.y(), bar->width(), bar->height()).toImage();
    };
    // The style draws every pixel of the bar: nothing behind it is drawn again when its handle moves.
    PaintCount behind(bar->parentWidget());
    Painted list;
    view.installEventFilter(&list);
    const QRect barInView(bar->mapTo(&view, QPoint(0, 0)), bar->size());
    for (int step = 1; step <= 3; ++step) {
        painted.region = {};
        bar->setValue(10000 + step * 300);
        QApplication::processEvents();
        EXPECT_EQ(behind.count, 0) << "step " << step;
        EXPECT_FALSE(list.region.intersects(barInView)) << "step " << step;
        ASSERT_FALSE(painted.region.isEmpty()) << "step " << step << ": the handle moved";
        EXPECT_LT(painted.region.boundingRect().height(), bar->height() / 4)
            << "step " << step << ": drew " << painted.region.boundingRect().height() << " of "
            << bar->height() << " rows of pixels";
        const QImage moved = onScreen();
        bar->repaint();
        EXPECT_EQ(largestChannelDifference(moved, onScreen()), 0) << "step " << step;
    }
    // Reaching an end may draw the bar's arrows differently: the whole bar is drawn again.
    painted.region = {};
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_EQ(painted.region.boundingRect(), bar->rect());

    // A style that draws the bar see-through has what is behind it drawn first.
    EXPECT_TRUE(bar->testAttribute(Qt::WA_OpaquePaintEvent));
    struct SeeThrough : QProxyStyle {
        using QProxyStyle::QProxyStyle;
        void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                const QWidget *widget) const override
        {
            painter->save();
            painter->setOpacity(0.5);
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            painter->restore();
        }
    };
    SeeThrough seeThrough(QStyleFactory::create(QStringLiteral("fusion")));
    bar->setStyle(&seeThrough);
    bar->repaint();
    EXPECT_FALSE(bar->testAttribute(Qt::WA_OpaquePaintEvent));
    bar->setStyle(nullptr);
}

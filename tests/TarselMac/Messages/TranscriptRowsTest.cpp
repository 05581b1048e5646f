// Transcript rows painted from the model's own messages: a proxy between list and store shows the right
// messages, and a reply streaming in lays out again only the Markdown block that changed.
#include "TarselMac/Messages/MarkdownMessageView.h"
#include "TarselMac/Messages/MessageListView.h"
#include "TarselMac/Messages/MessageRow.h"
#include "TarselMacCore/LiveSession/TranscriptListModel.h"
#include "TarselMacCore/LiveSession/TranscriptStore.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <QApplication>
#include <QSortFilterProxyModel>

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
        const int built = MarkdownMessageView::blocksBuilt();
        s.store.replaceOrAppend(reply(text));
        QApplication::processEvents();
        s.view.viewport()->repaint();
        EXPECT_EQ(MarkdownMessageView::blocksBuilt() - built, 1) << "patch " << patch;
    }
    EXPECT_GT(s.heightOfOnlyRow(), before) << "the longer last paragraph wraps onto more lines";

    // A patch that changes an earlier block lays out that block (and the last, which grew) only.
    const int built = MarkdownMessageView::blocksBuilt();
    s.store.replaceOrAppend(
        reply(QString(text).replace(QStringLiteral("**bold**"), QStringLiteral("*slanted*"))));
    QApplication::processEvents();
    EXPECT_EQ(MarkdownMessageView::blocksBuilt() - built, 1);
}

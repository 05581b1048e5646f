#include "TarselMacCore/Demo/DemoTranscriptListModel.h"
#include "TarselMacCore/Demo/PrototypeModel.h"

#include "FakeTicker.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace TarselMacCore;

TEST(DemoTranscriptListModel, FollowsTheOpenConversation)
{
    FakeTickers tickers;
    auto model = PrototypeModel::fixture();
    tickers.install(*model);
    model->setSelection(ConversationSelection::bot("bot-quill"));
    DemoTranscriptListModel rows(model.get());
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    EXPECT_EQ(rows.rowCount(), 0);

    model->setDraft("meeting notes");
    model->sendDraft();
    model->beginStreamingDemo();
    tickers.fire(1);
    EXPECT_EQ(inserted.count(), 2); // the user's message, then the reply
    EXPECT_EQ(rows.rowCount(), 2);
    tickers.fire(1);
    ASSERT_EQ(changed.count(), 1); // the reply grows in place
    EXPECT_EQ(changed.first().first().value<QModelIndex>().row(), 1);
    EXPECT_EQ(rows.message(1)->text, "Write down");
    EXPECT_EQ(rows.data(rows.index(1), DemoTranscriptListModel::IdRole), "fixture-stream");

    // Another thread's changes do not touch these rows; another selection resets them.
    model->stopStreamingDemo();
    model->setSelection(ConversationSelection::room("room-1"));
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.message(0)->id, "r-1");
    EXPECT_FALSE(rows.message(2));

    // A second reply rewrites the earlier one above a newer user message: the rows before it change.
    model->setSelection(ConversationSelection::bot("bot-quill"));
    model->setDraft("again");
    model->sendDraft();
    model->beginStreamingDemo();
    const int resets = int(reset.count());
    tickers.fire(1);
    EXPECT_EQ(reset.count(), resets);
    EXPECT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.message(1)->text, "Let's");
}

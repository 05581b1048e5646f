/*
 * Drives the demo's conversation page through its real widgets and checks both what the widgets
 * show and what the model behind them recorded. Each test builds a fresh page on a fixture model
 * with fake tickers, so a sample reply advances when the test fires a tick and not with the clock.
 * Input goes in by key, click or draft, the view passes it to the model, and the expectations read
 * the result back at once. Widgets are looked up by object name, which makes those names part of
 * what the tests rely on.
 */
#include "TarselMac/Demo/ConversationView.h"
#include "TarselMac/Messages/MessageListView.h"
#include "TarselMacCore/Demo/PrototypeModel.h"

#include "../../TarselMacCore/Demo/FakeTicker.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace TarselMac;
using TarselMacCore::ConversationSelection;
using TarselMacCore::PrototypeModel;

namespace {

// Members are destroyed in reverse order: the view goes first, while the model it holds by raw
// pointer is still alive, and the tickers outlast the model they were installed in. Keep this
// order when adding a member.
struct Page {
    FakeTickers tickers;
    std::unique_ptr<PrototypeModel> model = PrototypeModel::fixture();
    std::unique_ptr<ConversationView> view;

    explicit Page(const QString &botId = QStringLiteral("bot-scout"), bool reduceMotion = false)
    {
        // The fakes go in before anything can start a reply, and the bot is chosen before the view
        // exists, so the view is built on the conversation under test.
        tickers.install(*model);
        model->setSelection(ConversationSelection::bot(botId));
        view = std::make_unique<ConversationView>(model.get(), reduceMotion);
        // Qt then treats the widget as shown without putting a window on the screen, so
        // isVisible() and layout sizes still mean something here.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(700, 600);
        view->show();
        QApplication::processEvents();
    }
    // Finds hidden widgets too, which is why a test can ask a found widget for isVisible() and
    // expect false. The result is null when the name is absent or the widget is not a T.
    template <typename T = QWidget> T *find(const QString &name) const { return view->findChild<T *>(name); }
    // The button's object name depends on whether a reply is running, so look it up again after
    // each send or stop. Null if neither name is found.
    QToolButton *button() const
    {
        auto *send = find<QToolButton>("composer-send");
        return send ? send : find<QToolButton>("composer-stop");
    }
};

} // namespace

TEST(ConversationView, EmptyConversationShowsTheNoteUntilADraftIsSent)
{
    Page page("bot-quill");
    ASSERT_TRUE(page.find("transcript-empty"));
    EXPECT_TRUE(page.find("transcript-empty")->isVisible());
    EXPECT_EQ(page.find<QLabel>("emptyTitle")->text(), "Nothing here yet");
    EXPECT_EQ(page.find<QLabel>("emptyNote")->text(),
              "This fixture conversation is empty — select another bot or compose a local draft.");
    EXPECT_FALSE(page.find("approvalCard")->isVisible());

    page.model->setDraft("Hello");
    page.button()->click();
    EXPECT_FALSE(page.find("transcript-empty")->isVisible());
    EXPECT_TRUE(page.view->transcript()->isVisible());
    // The one row is the sent "Hello": the reply being written is not yet counted in the list.
    EXPECT_EQ(page.view->transcript()->model()->rowCount(), 1);
    EXPECT_TRUE(page.model->streaming());
}

TEST(ConversationView, ComposerSendsNonBlankDraftsAndStopsTheReply)
{
    Page page("bot-quill");
    auto *field = page.find<QPlainTextEdit>("composer-field");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderText(), "Ask anything, or let's take the next step…");
    EXPECT_EQ(page.button()->objectName(), "composer-send");
    EXPECT_EQ(page.button()->accessibleName(), "Send draft locally");
    EXPECT_FALSE(page.button()->isEnabled());

    // A blank draft is not sent, by the button or by Return.
    field->setPlainText("  \n  ");
    EXPECT_EQ(page.model->draft(), "  \n  ");
    EXPECT_FALSE(page.button()->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(page.model->sends().isEmpty());

    field->setPlainText("Plan my day");
    EXPECT_TRUE(page.button()->isEnabled());
    // On macOS Qt reports the Command key as ControlModifier, so this is Command-Return there.
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(page.model->sends().size(), 1);
    EXPECT_TRUE(field->toPlainText().isEmpty());
    EXPECT_TRUE(page.model->streaming());
    EXPECT_EQ(page.button()->objectName(), "composer-stop");
    EXPECT_EQ(page.button()->accessibleName(), "Stop sample reply");
    EXPECT_TRUE(page.button()->isEnabled());
    EXPECT_TRUE(page.find("streaming-tail")->isVisible());

    // While the reply is written, submitting does nothing; Escape stops it.
    field->setPlainText("second");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(page.model->sends().size(), 1);
    // Each tick adds one word, so three ticks leave "Choose one important", and stopping keeps
    // that partial text as the last message.
    page.tickers.fire(3);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(page.model->streaming());
    EXPECT_FALSE(page.find("streaming-tail")->isVisible());
    EXPECT_EQ(page.model->selectedMessages().last().text, "Choose one important");
    EXPECT_EQ(page.button()->objectName(), "composer-send");

    // Shift-Return starts a new line; the field grows to four lines, no further.
    field->clear();
    // Measured on the emptied field, as the baseline for the growth below.
    const int oneLine = field->height();
    for (int i = 0; i < 5; ++i) {
        QTest::keyClicks(field, "line");
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    }
    EXPECT_EQ(page.model->sends().size(), 1);
    EXPECT_EQ(field->toPlainText().count('\n'), 5);
    // Five rounds leave five line breaks, so six lines with the last one empty. The field is
    // already past its limit here, and typing on the sixth line must not change the height.
    const int fourLines = field->height();
    EXPECT_GT(fourLines, oneLine);
    QTest::keyClicks(field, "more");
    EXPECT_EQ(field->height(), fourLines);
}

TEST(ConversationView, ApprovalCardOffersItsOptions)
{
    Page page;
    auto *card = page.find("approvalCard");
    ASSERT_TRUE(card && card->isVisible());
    EXPECT_EQ(card->accessibleName(), "Approval needed: Commit change");
    EXPECT_EQ(page.find<QLabel>("approvalSubtitle")->text(), "git commit -m \"Tidy the sidebar layout\"");
    EXPECT_EQ(page.find<QLabel>("approvalHeld")->text(), "Auto mode stopped to ask before writing.");
    EXPECT_EQ(page.find<QLabel>("approvalWhy")->text(), "Why: Prepare the weekly changelog entry.");
    EXPECT_EQ(page.find<QLabel>("approvalDecisions")->text(), "Read 4 files · Wrote draft to scratch");
    QStringList order;
    // findChildren follows the object tree, so this pins the order of the buttons as children of
    // the card, not their places on screen.
    for (auto *button : card->findChildren<QPushButton *>())
        order << button->objectName();
    EXPECT_EQ(order, QStringList({"approval-Allow once", "approval-Always allow", "approval-Deny",
                                  "approval-Dismiss"}));
    EXPECT_TRUE(page.find("approval-Allow once")->property("prominent").toBool());
    EXPECT_FALSE(page.find("approval-Deny")->property("prominent").toBool());

    page.find<QPushButton>("approval-Always allow")->click();
    EXPECT_FALSE(page.model->pendingCardMessage());
    // Answering does not remove the message: its card stays in the conversation with the chosen
    // option recorded, and only stops being pending.
    EXPECT_EQ(page.model->selectedMessages().last().card->answered, "Always allow");
    // Uses the pointer taken before the click, so the card widget has to be hidden, not deleted,
    // when it is answered.
    EXPECT_FALSE(card->isVisible());
    EXPECT_FALSE(page.model->streaming());
}

TEST(ConversationView, DismissEndsTheWaitWithoutAnAnswer)
{
    Page page;
    page.find<QPushButton>("approval-Dismiss")->click();
    const auto card = page.model->selectedMessages().last().card;
    EXPECT_EQ(card->dismissed, true);
    // Dismissal is recorded apart from an answer, so a dismissed card has no chosen option.
    EXPECT_FALSE(card->answered);
    EXPECT_FALSE(page.find("approvalCard")->isVisible());
}

TEST(ConversationView, StreamingDotsPulseUnlessMotionIsReduced)
{
    for (const bool reduce : {false, true}) {
        // Reduced motion is given at construction, so each setting needs its own page.
        Page page("bot-quill", reduce);
        page.model->beginStreamingDemo();
        QApplication::processEvents();
        auto *row = page.find<StreamingRow>("streaming-tail");
        ASSERT_TRUE(row && row->isVisible());
        EXPECT_EQ(row->animating(), !reduce);
        // Read right after the row appears: both settings must start from the same pattern, full,
        // 0.3, full. With motion allowed, a longer wait before this line could let the pulse move
        // the values.
        const auto still = row->dotOpacities();
        EXPECT_EQ(still[0], 1.0);
        EXPECT_DOUBLE_EQ(still[1], 0.3);
        EXPECT_EQ(still[2], 1.0);
        EXPECT_EQ(page.find<QLabel>("streamingLabel")->text(), "arriving…");
    }
}

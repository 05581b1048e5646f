#include "ConversationViewFakes.h"

#include "../PaintCount.h"
#include "TarselMac/Conversation/LiveComposer.h"
#include "TarselMac/Conversation/StopReplyViews.h"
#include "TarselMacCore/Shell/LiveWindowState.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace ConversationViewFakes;
using namespace TarselMac;
using namespace TarselMacCore;
using StoreFixtures::bot;

// Pilot's composer over the fleet and stops the test fills, in a window with no session behind it (what
// the window sends or attaches through the session is the conversation pane's test).
struct Composer {
    Teammates teammates;
    LiveWindowState window{nullptr};
    std::shared_ptr<ScriptedFilePicker> picker = std::make_shared<ScriptedFilePicker>();
    std::unique_ptr<LiveComposer> composer;

    explicit Composer(const ZuzodozizOrir::Bot &teammate = bot("b1", "t1", {{"name", "Pilot"}}))
        : teammates({teammate})
        , composer(std::make_unique<LiveComposer>(teammates.links(), &window, teammate, picker))
    {
        composer->resize(700, 200);
        composer->show();
        settle();
    }
    static QString thread() { return u"t1"_qs; }
    SymbolButton *send() const { return composer->findChild<SymbolButton *>(u"composer-send"_qs); }
    // A change of the teammate's record, as the conversation hands it on.
    void update(const ZuzodozizOrir::Bot &teammate)
    {
        teammates.fleet.upsertBot(teammate);
        composer->refresh();
    }
};

TEST(LiveComposer, sendEnabledExactlyWhenTheWindowCanSend)
{
    Composer c;
    EXPECT_EQ(c.composer->field()->placeholderText(), u"Message Pilot…"_qs);
    EXPECT_EQ(c.composer->field()->accessibleName(), u"Message Pilot…"_qs);
    EXPECT_EQ(c.send()->accessibleName(), u"Send message"_qs);
    for (const QString &draft : {QString(), u"  \n "_qs, u"Hi"_qs, u"\n\tHi\n"_qs}) {
        c.composer->field()->setPlainText(draft);
        settle();
        EXPECT_EQ(c.send()->isEnabled(), c.window.canSendDraft(c.thread())) << draft.toStdString();
    }
    EXPECT_TRUE(c.send()->isEnabled());

    // Attachments alone can be sent.
    c.composer->field()->setPlainText(u" \n "_qs);
    settle();
    EXPECT_FALSE(c.send()->isEnabled());
    c.window.attachPaste(c.thread(), u"pasted words"_qs);
    settle();
    EXPECT_TRUE(c.send()->isEnabled());
}

// Renamed while its conversation is open (as a teammate named in the creation form is, right after it is
// made): the empty field asks for a message to the new name, and is drawn again to show it.
TEST(LiveComposer, aRenamedTeammateIsNamedInTheEmptyFieldAtOnce)
{
    Composer c;
    QWidget *viewport = c.composer->field()->viewport();
    PaintCount paints(viewport);
    c.update(bot("b1", "t1", {{"name", "Scout"}}));
    settle();
    EXPECT_EQ(c.composer->field()->placeholderText(), u"Message Scout…"_qs);
    EXPECT_EQ(c.composer->field()->accessibleName(), u"Message Scout…"_qs);
    EXPECT_GT(paints.count, 0) << "the field still shows the old name";
}

TEST(LiveComposer, shiftReturnBreaksTheLineAndTheFieldGrowsToFiveLines)
{
    Composer c;
    ComposerField *field = c.composer->field();
    field->setFocus();
    QTest::keyClicks(field, u"first"_qs);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, u"second"_qs);
    EXPECT_EQ(c.window.draft(c.thread()), u"first\nsecond"_qs);
    EXPECT_EQ(field->visibleLines(), 2);

    // A draft changed elsewhere shows in the field.
    c.window.setDraft(c.thread(), u"prepared"_qs);
    EXPECT_EQ(field->toPlainText(), u"prepared"_qs);

    field->setPlainText(u"1\n2\n3\n4\n5\n6\n7"_qs);
    EXPECT_EQ(field->visibleLines(), ComposerField::maximumLines);
    const int fiveLines = field->height();
    field->setPlainText(u"1\n2\n3\n4\n5\n6\n7\n8\n9"_qs);
    EXPECT_EQ(field->height(), fiveLines);
    field->setPlainText(u"one"_qs);
    EXPECT_LT(field->height(), fiveLines);
}

TEST(LiveComposer, chipsFollowTheWindowsAttachments)
{
    Composer c;
    // A drop without a local file is refused, and asks the window for nothing.
    EXPECT_FALSE(c.composer->dropUrls({QUrl(u"https://example.com/page"_qs)}));
    EXPECT_TRUE(c.window.attachments(c.thread()).isEmpty());
    EXPECT_FALSE(c.window.attachmentNotice(c.thread()));
    // A cancelled picker changes nothing.
    c.composer->findChild<SymbolButton *>(u"composer-attach"_qs)->click();
    EXPECT_EQ(c.picker->requests, 1);
    EXPECT_TRUE(c.window.attachments(c.thread()).isEmpty());

    c.window.attachPaste(c.thread(), u"first words"_qs);
    c.window.attachPaste(u"t2"_qs, u"another conversation's"_qs);
    c.window.attachPaste(c.thread(), u"second words"_qs);
    settle();
    const auto chips = c.composer->findChildren<SymbolButton *>(u"remove"_qs);
    ASSERT_EQ(chips.size(), 2) << "only this thread's attachments";
    for (const auto *chip : chips)
        EXPECT_TRUE(chip->accessibleName().startsWith(u"Remove Pasted · "_qs))
            << chip->accessibleName().toStdString();
    chips.first()->click();
    settle();
    ASSERT_EQ(c.window.attachments(c.thread()).size(), 1);
    EXPECT_EQ(std::get<ComposerAttachment::Paste>(c.window.attachments(c.thread())[0].content).text,
              u"second words"_qs);
    EXPECT_EQ(c.composer->findChildren<SymbolButton *>(u"remove"_qs).size(), 1);
}

TEST(LiveComposer, stopButtonWhileBusyOrStopping)
{
    auto pilot = bot("b1", "t1", {{"name", "Pilot"}});
    Composer c(pilot);
    StopReplyButton *stop = c.composer->stopButton();
    EXPECT_FALSE(stop->isVisibleTo(c.composer.get()));

    pilot.busy = true;
    c.update(pilot);
    ASSERT_TRUE(stop->isVisibleTo(c.composer.get()));
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_EQ(stop->accessibleName(), u"Stop Pilot"_qs);
    EXPECT_TRUE(c.send()->isVisibleTo(c.composer.get())) << "the send button stays beside it";

    stop->press();
    EXPECT_EQ(c.teammates.stops.stopped, QStringList{u"b1"_qs});

    // While the stop is in flight the button stays, even for a teammate no longer busy, and sends nothing.
    c.teammates.stops.store.begin(u"b1"_qs, StopReplyOperation::stop);
    pilot.busy = false;
    c.update(pilot);
    ASSERT_TRUE(stop->isVisibleTo(c.composer.get()));
    EXPECT_FALSE(stop->isEnabled()) << "one request per teammate";
    stop->press();
    EXPECT_EQ(c.teammates.stops.stopped.size(), 1);

    // Stopped: the button goes with the turn.
    c.teammates.stops.store.settle(u"b1"_qs, true, std::nullopt);
    c.composer->refresh();
    EXPECT_FALSE(stop->isVisibleTo(c.composer.get()));
}

} // namespace

// The rooms' and the teammate's views offscreen over a live session on a fake server: a room row's failed
// deletion and its alert, the conflict card's busy row, the settings sheet's delete texts and the header
// without an account.
#include "TarselMac/Conversation/ConversationHeader.h"
#include "TarselMac/Rooms/RoomsSidebarSection.h"
#include "TarselMac/Sidebar/BotFileConflictSidebarCard.h"
#include "TarselMac/TeammateSettings/BotSettingsView.h"
#include "TarselMacCore/Sidebar/SidebarHarness.h"
#include "TarselMacCore/Transport/TarselTransportError.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace SidebarHarness;
using namespace TarselMac;

namespace {

// One pass can post events that only a later pass delivers, so a single call would miss a chain of
// them. Four passes are a fixed allowance and not a wait for a condition; work that takes longer
// needs waitUntil.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

// Finds a button by its role, so the wording of the buttons can change without touching the tests.
// Null when the box has no such button; the tests click the result at once, so the role must
// exist.
QAbstractButton *buttonWithRole(QMessageBox *box, QMessageBox::ButtonRole role)
{
    for (QAbstractButton *button : box->buttons()) {
        if (box->buttonRole(button) == role)
            return button;
    }
    return nullptr;
}

// Waits until the test opens the gate.
QCoro::Task<> waitFor(LiveSessionFakes::Gate gate)
{
    // The gate is a by-value parameter, so the suspended coroutine holds its own copy. Opening the
    // gate arrives as the cancellation of its token, and that ends the await.
    ZuzodozizOrir::WakeUp wake;
    wake.onCancel(gate.token);
    co_await std::move(wake);
}

} // namespace

TEST(RoomViews, AFailedRowDeletionShowsItsAlertAgainAfterOK)
{
    Harness h;
    QWidget host;
    host.show();
    RoomsSidebarSection section(RoomsSidebarLinks::of(h.live.get()), &host);
    RoomSidebarRow *row = section.row(u"r1"_qs);
    ASSERT_TRUE(row);

    // Cancelling the confirmation sends nothing.
    row->confirmDelete();
    ASSERT_TRUE(row->confirmation());
    EXPECT_EQ(row->confirmation()->text(), u"Delete Room?"_qs);
    EXPECT_EQ(
        row->confirmation()->informativeText(),
        u"This deletes the room and its conversation for your account. Its agents stay in your fleet."_qs);
    // The reject role is Cancel here. Events are run before the check, so that a request started
    // from the event loop would be counted too.
    buttonWithRole(row->confirmation(), QMessageBox::RejectRole)->click();
    settle();
    EXPECT_TRUE(h.transport->calls.isEmpty());

    // Twice, because an error left over from the first OK could keep the second alert from
    // appearing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Queued before the click, so that the deletion it starts meets this failure. Each attempt
        // needs one of its own.
        h.transport->failures.push_back(
            std::make_exception_ptr(TarselTransportError::server(403, u"You cannot delete this room."_qs)));
        row->confirmDelete();
        ASSERT_TRUE(row->confirmation());
        buttonWithRole(row->confirmation(), QMessageBox::DestructiveRole)->click();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return row->deleteAlert() != nullptr; })) << attempt;
        EXPECT_EQ(row->deleteAlert()->text(), u"Could not delete the room"_qs);
        EXPECT_EQ(row->deleteAlert()->informativeText(), u"You cannot delete this room."_qs);
        EXPECT_EQ(h.live->fleet().groups.size(), 1) << "the room stays";
        // The alert's OK button carries the reject role, so asking for AcceptRole would not find
        // it.
        buttonWithRole(row->deleteAlert(), QMessageBox::RejectRole)->click();
        settle();
        EXPECT_FALSE(row->deleteError()) << "OK clears the error";
        EXPECT_FALSE(row->deleteAlert());
    }
    // Two calls in all: the cancelled confirmation added none and each attempt sent one, with no
    // retry after the 403.
    EXPECT_EQ(h.transport->calls, (QStringList{u"deleteRoom r1"_qs, u"deleteRoom r1"_qs}));
}

TEST(RoomViews, TheConflictCardDisablesOnlyThePickedRow)
{
    // Gate and picks are declared before the card because its callback refers to both, and locals
    // are destroyed in reverse order.
    const LiveSessionFakes::Gate gate;
    QList<std::pair<QString, ZuzodozizOrir::BotFileKeep>> picks;
    // The pick is recorded at once, but the returned task stays suspended at the gate. That holds
    // the choice unanswered for as long as the test needs to look at the buttons.
    BotFileConflictSidebarCard card([&](QString id, ZuzodozizOrir::BotFileKeep keep) -> QCoro::Task<> {
        picks.append({id, keep});
        return waitFor(gate);
    });
    // Both rows use the same card and callback, so a busy state kept for the whole card would
    // disable Scout's buttons too.
    BotFileConflictRow pilot(&card, u"b1"_qs, u"Pilot"_qs);
    BotFileConflictRow scout(&card, u"b2"_qs, u"Scout"_qs);
    EXPECT_EQ(
        pilot.findChild<QLabel *>(u"sentence"_qs)->text(),
        u"Pilot was changed on two devices. Both versions are kept in your Drive. Which one should it use?"_qs);
    pilot.hereButton()->click();
    // No events are run in between: the row must be disabled by the time click() returns, or a
    // second click could send another choice.
    EXPECT_FALSE(pilot.hereButton()->isEnabled());
    EXPECT_FALSE(pilot.driveButton()->isEnabled());
    EXPECT_TRUE(scout.hereButton()->isEnabled());
    EXPECT_TRUE(scout.driveButton()->isEnabled());
    gate.open();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return pilot.hereButton()->isEnabled(); }))
        << "the buttons come back when the choice is answered";
    ASSERT_EQ(picks.size(), 1);
    EXPECT_EQ(picks.first().first, u"b1"_qs);
    EXPECT_EQ(picks.first().second, ZuzodozizOrir::BotFileKeep::here);
}

TEST(RoomViews, TheSettingsSheetKeepsTheOpenedNameForItsTitleAndDeleteTexts)
{
    Harness h;
    // A copy, so the name the sheet opened with stays known while the field is edited.
    const ZuzodozizOrir::Bot bot = h.live->fleet().bots.at(0);
    QWidget host;
    host.show();
    auto *sheet = new BotSettingsView(h.live.get(), bot, QList<TarselMacCore::BotModelChoice>{}, &host);
    QPointer<BotSettingsView> alive = sheet;
    int closes = 0;
    QObject::connect(sheet, &BotSettingsView::closeRequested, [&] { ++closes; });
    sheet->show();
    settle();
    auto *name = sheet->findChild<QLineEdit *>(u"settings-name"_qs);
    name->selectAll();
    QTest::keyClicks(name, u"Renamed"_qs);
    // The field now reads "Renamed", yet the title and the delete button still say "Bot 10", the
    // name the server knows.
    EXPECT_EQ(sheet->windowTitle(), u"Bot 10 settings"_qs);
    EXPECT_EQ(sheet->deleteButton()->text(), u"Delete Bot 10…"_qs);
    name->selectAll();
    // A single space counts as no name. Save is off from here on, but deleting must still work.
    QTest::keyClicks(name, u" "_qs);
    EXPECT_EQ(sheet->findChild<QLabel *>(u"settings-problem"_qs)->text(), u"Give this teammate a name."_qs);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());

    sheet->deleteButton()->click();
    QMessageBox *confirm = sheet->deleteConfirmation();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), u"Delete Bot 10?"_qs);
    EXPECT_EQ(confirm->informativeText(),
              u"This can’t be undone. The conversation and memory go with it."_qs);
    EXPECT_EQ(buttonWithRole(confirm, QMessageBox::DestructiveRole)->text(), u"Delete Bot 10"_qs);
    h.transport->failures.push_back(
        std::make_exception_ptr(TarselTransportError::server(500, u"Try later."_qs)));
    buttonWithRole(confirm, QMessageBox::DestructiveRole)->click();
    // The model counts a deletion as saving too, so this ends once the failed request has been
    // dealt with.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sheet->model()->isSaving(); }));
    auto *error = sheet->findChild<QLabel *>(u"settings-error"_qs);
    // Asks whether the label is shown within the sheet, whatever the state of the windows above
    // it.
    EXPECT_TRUE(error->isVisibleTo(sheet));
    EXPECT_EQ(error->text(), u"Try later."_qs);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(name->text(), u" "_qs) << "the edits stay";
}

TEST(RoomViews, WithoutAnAccountTheHeaderShowsNoTools)
{
    // Only the consent storage is filled in, which leaves the session without an account.
    LiveSessionModel::Collaborators collaborators;
    collaborators.rosterConsentStorage = std::make_shared<InMemoryRosterConsentStorage>();
    LiveSessionModel signedOut(std::move(collaborators));
    TarselMacCore::ConversationChoice choice;
    choice.kind = TarselMacCore::ConversationChoice::Kind::teammate;
    choice.bot = ZuzodozizOrir::Bot::fromJson(botJson("b", "Pilot"));
    // Both tools are asked for, so an empty row of buttons comes from the missing account and not
    // from an empty request.
    ConversationHeader header(choice, ConversationHeaderLinks::of(&signedOut),
                              {TarselMacCore::TeammateTool::call, TarselMacCore::TeammateTool::settings});
    header.show();
    EXPECT_TRUE(header.toolButtons().isEmpty());
    EXPECT_EQ(header.findChild<QLabel *>(u"name"_qs)->text(), u"Pilot"_qs);
    EXPECT_EQ(header.findChild<QLabel *>(u"status"_qs)->text(), u"Ready · m"_qs);
}

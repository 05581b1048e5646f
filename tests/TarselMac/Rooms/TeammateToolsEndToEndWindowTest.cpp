// A teammate's settings, rooms, the account's index and a teammate file changed on two devices, in the
// whole application on its own local server with a scripted model provider that offers two models: what a
// person does in the window, checked against what the server then holds.
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Conversation/ConversationHeader.h"
#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/Rooms/RoomDraftForm.h"
#include "TarselMac/Rooms/RoomHeaderActions.h"
#include "TarselMac/Rooms/RoomSheet.h"
#include "TarselMac/Rooms/RoomSheetFooter.h"
#include "TarselMac/Rooms/RoomsSidebarSection.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMac/Sidebar/BotFileConflictSidebarCard.h"
#include "TarselMac/Sidebar/FleetSidebar.h"
#include "TarselMac/Sidebar/RosterUploadSidebarCard.h"
#include "TarselMac/TeammateSettings/BotSettingsView.h"
#include "TarselMacCore/EndToEnd/ScriptedProvider.h"
#include "TarselMacCore/LiveSession/FleetListModel.h"
#include "TarselMacCore/Session/TarselTransport.h"
#include "TarselMacCore/Shell/LiveWindows.h"
#include "TarselMacCore/Sidebar/FleetSidebarRows.h"
#include "support/TestHttpServer.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>

#include <nlohmann/json.hpp>

using namespace WholeApplication;
using nlohmann::json;
using TarselMacCore::FleetRowKind;
using TarselMacCore::LiveSessionModel;

namespace {

// The test's own requests to the server, signed in as the window is.
json call(const TarselMacCore::ZerezuvAccount &account, const QByteArray &method, const QString &path,
          std::optional<json> body = std::nullopt)
{
    // The transport is a local that the task works through, so the task has to finish before this
    // returns; it gets twenty seconds. Without a body the request carries none, which differs from
    // passing json::object(), an empty JSON object.
    const TarselMacCore::TarselTransport api(account);
    auto task = api.core().sendJson(api.core().request(method, path, {}, body));
    return TestSupport::runTask(std::move(task), std::chrono::seconds(20));
}

// Waits up to ten seconds for a visible top-level widget of type T and returns null if none comes.
// It can't tell two of the same type apart, so an earlier sheet must be gone before the next one
// is asked for.
template <typename T> T *shownDialog()
{
    T *found = nullptr;
    // The result of the wait is dropped because `found` says the same: it stays null on a timeout.
    TestSupport::waitUntil(
        [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<T *>(top); dialog && dialog->isVisible())
                    found = dialog;
            }
            return found != nullptr;
        },
        std::chrono::seconds(10));
    if (found)
        EXPECT_TRUE(QTest::qWaitForWindowExposed(found));
    return found;
}

// Null when the box has no button of that role. The role stays the same when the button's text
// carries a teammate's name.
QAbstractButton *roleButton(QMessageBox *box, QMessageBox::ButtonRole role)
{
    for (QAbstractButton *button : box->buttons()) {
        if (box->buttonRole(button) == role)
            return button;
    }
    return nullptr;
}

// Picks the entry shown as `label` in a picker, as a person does with the keyboard.
bool pick(QComboBox *box, const QString &label)
{
    // An entry that isn't offered gives false, before a key is pressed, so the caller can fail
    // with its own message.
    const int index = box->findText(label);
    if (index < 0)
        return false;
    box->setFocus();
    // One key at a time towards the entry: from 0 to 2 is Down twice, and from -1, nothing chosen,
    // Down as well. Keys also emit the combo box's activated signal, which setCurrentIndex does
    // not. The loop has no limit, so the entry must be one the keyboard can reach.
    while (box->currentIndex() != index) {
        QTest::keyClick(box, box->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
        QApplication::processEvents();
    }
    return true;
}

// The old text is removed with a key of its own, so typing starts from an empty field and an empty
// `text` leaves it cleared.
void retype(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

} // namespace

TEST(TeammateToolsEndToEndWindow, settingsRoomsTheIndexAndAFileChangedOnTwoDevices)
{
    if (!runsHere(u"TeammateToolsEndToEndWindow.settingsRoomsTheIndexAndAFileChangedOnTwoDevices"_qs, 230000))
        return;

    // Declared before the application, so it is destroyed after it and the server never outlives
    // its provider. It must be listening before its origin goes into the environment.
    TestSupport::TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.setHandler(EndToEnd::FirstConversationProvider());
    QHash<QString, QString> environment;
    for (const auto &[name, value] : EndToEnd::LocalServerProcess::scriptedProvider(provider.origin()))
        environment.insert(name, value);
    // Set before Running is made, since that is where the environment is handed over. The settings
    // below need exactly two models: one to choose and one left for the fallback.
    environment.insert(u"ZUV_OPENAI_MODELS"_qs, u"m-one,m-two"_qs);
    Running running(environment);
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(u"rooms@example.test"_qs));
    QMainWindow *window = running.window;
    LiveSessionModel *live = running.app->live();
    // Key presses go where the focus is, and a field gets the focus only in an active window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // A copy, taken after signing up because there is no account to read before. The test's own
    // requests use it to the end.
    const TarselMacCore::ZerezuvAccount account = *live->account();

    // Two agents: the first from the workspace's welcome, the second as the server makes one.
    ASSERT_TRUE(running.openWorkspace());
    QPushButton *createFirst = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return (createFirst = window->findChild<QPushButton *>(u"first-agent-create"_qs)); },
        std::chrono::seconds(20)));
    QTest::mouseClick(createFirst, Qt::LeftButton);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return live->fleet().bots.size() == 1; }, std::chrono::seconds(20)));
    // Sent past the window, with an empty object so that the server chooses the details. The wait
    // then shows that the application learns of a teammate it did not make itself.
    call(account, "POST", u"/api/bots"_qs, json::object());
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return live->fleet().bots.size() == 2; }, std::chrono::seconds(20)));
    // Kept as ids because both teammates are renamed below and leave the list at the end.
    const QString first = live->fleet().bots.at(0).id;
    const QString second = live->fleet().bots.at(1).id;
    auto *shell = window->findChild<TarselMac::LiveShellView *>();
    ASSERT_TRUE(shell);
    // Looked up on each call and not stored, as the view may be replaced when the selection
    // changes. Null while there is none.
    auto conversation = [&] {
        return window->findChild<TarselMac::LiveConversationView *>(u"live-conversation"_qs);
    };
    // Each step may be missing while the window changes over, so the result is null until the
    // button exists. That makes it usable inside a wait.
    auto tool = [&](const char *name) -> QPushButton * {
        auto *view = conversation();
        auto *header = view ? view->findChild<TarselMac::ConversationHeader *>() : nullptr;
        return header ? header->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
    };
    // Selects the teammate's thread, waits for its header and presses the settings button there.
    // The id is checked along with the button, because the header of the teammate shown before has
    // such a button too and would open the wrong settings.
    auto openSettings = [&](const QString &botId) -> TarselMac::BotSettingsView * {
        for (const auto &bot : live->fleet().bots) {
            if (bot.id == botId)
                running.app->liveWindows()->front()->setSelectedThreadId(bot.threadId);
        }
        // The header shows that teammate once the selection has reached the conversation.
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            return conversation() && conversation()->choice().bot.id == botId &&
                   tool("native-bot-settings") != nullptr;
        }));
        QTest::mouseClick(tool("native-bot-settings"), Qt::LeftButton);
        return shownDialog<TarselMac::BotSettingsView>();
    };

    // Settings: a name, a role, a colour, model m-two and the first free fallback (m-one).
    TarselMac::BotSettingsView *settings = openSettings(first);
    ASSERT_TRUE(settings);
    // The engine picker is not there at once, and choosing a model before it shows would find
    // nothing to pick.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return settings->engineBox()->isVisibleTo(settings); },
                                       std::chrono::seconds(10)));
    retype(settings->findChild<QLineEdit *>(u"settings-name"_qs), u"A"_qs);
    retype(settings->findChild<QLineEdit *>(u"settings-role"_qs), u"Lead"_qs);
    QTest::mouseClick(settings->findChild<QAbstractButton *>(u"color-green"_qs), Qt::LeftButton);
    ASSERT_TRUE(pick(settings->modelBox(), u"m-two"_qs)) << "the engine offers both models";
    // The fallback is filled in without a choice: m-two is taken as the main model, so of m-one
    // and m-two only m-one is free.
    QTest::mouseClick(settings->addFallbackButton(), Qt::LeftButton);
    ASSERT_EQ(settings->fallbackBoxes().size(), 1);
    // Only the end is compared, since the entry may carry more text before the model's name.
    EXPECT_TRUE(settings->fallbackBoxes().first()->currentText().endsWith(u"m-one"_qs))
        << settings->fallbackBoxes().first()->currentText().toStdString();
    shoot(settings, u"e2e-settings"_qs);
    QTest::mouseClick(settings->saveButton(), Qt::LeftButton);
    // The sheet closes once the save has gone through, so the server is read only after that; an
    // earlier read could still return the old values.
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return !conversation()->settingsSheet(); }, std::chrono::seconds(10)));
    json bots = call(account, "GET", u"/api/bots"_qs).at("bots");
    // Searches the `bots` read above, not the server, so a later change needs a new read. An
    // unknown id gives a null value, on which at() throws; hence the is_object check before the
    // fields are read.
    const auto stored = [&](const QString &id) {
        for (const json &bot : bots) {
            if (bot.at("id") == id.toStdString())
                return bot;
        }
        return json();
    };
    ASSERT_TRUE(stored(first).is_object());
    EXPECT_EQ(stored(first).at("name"), "A");
    // What the sheet calls the role is stored under "title".
    EXPECT_EQ(stored(first).at("title"), "Lead");
    EXPECT_EQ(stored(first).at("color"), "green");
    EXPECT_EQ(stored(first).at("modelSelection").at("model"), "m-two");
    // With a default, a missing list counts as size 0 and fails here, where at() would throw.
    ASSERT_EQ(stored(first).value("modelFallbacks", json::array()).size(), 1u);
    EXPECT_EQ(stored(first).at("modelFallbacks").at(0).at("model"), "m-one");

    settings = openSettings(second);
    ASSERT_TRUE(settings);
    retype(settings->findChild<QLineEdit *>(u"settings-name"_qs), u"B"_qs);
    // Return in the name field saves as the Save button does, so this covers the second way to
    // save.
    QTest::keyClick(settings->findChild<QLineEdit *>(u"settings-name"_qs), Qt::Key_Return);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return !conversation()->settingsSheet(); }, std::chrono::seconds(10)));

    // "New room" with both and a goal: the room is selected and its header names them and the goal.
    auto *sidebar = window->findChild<TarselMac::FleetSidebar *>();
    ASSERT_TRUE(sidebar);
    QPushButton *newRoom = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        // The button is assigned inside the condition, so once the wait succeeds the pointer is
        // the one that was found enabled.
        return (newRoom = sidebar->list()->findChild<QPushButton *>(u"native-new-room"_qs)) &&
               newRoom->isEnabled();
    }));
    QTest::mouseClick(newRoom, Qt::LeftButton);
    auto *create = shownDialog<TarselMac::NewRoomSheet>();
    ASSERT_TRUE(create);
    QTest::keyClicks(create->form()->nameField(), u"Crew"_qs);
    create->form()->goalEditor()->setFocus();
    QTest::keyClicks(create->form()->goalEditor(), u"Ship the launch"_qs);
    QTest::mouseClick(create->form()->memberBox(first), Qt::LeftButton);
    QTest::mouseClick(create->form()->memberBox(second), Qt::LeftButton);
    QTest::mouseClick(create->footer()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return live->fleet().groups.size() == 1; }, std::chrono::seconds(10)));
    // A copy, because the room's id is still needed after the fleet has changed.
    const ZuzodozizOrir::Room room = live->fleet().groups.first();
    EXPECT_EQ(running.app->liveWindows()->frontSelection(), room.threadId);
    // Declared outside the wait so that a timeout prints the last text seen.
    QString line;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        auto *header =
            conversation() ? conversation()->findChild<TarselMac::ConversationHeader *>() : nullptr;
        auto *status = header ? header->findChild<QLabel *>(u"status"_qs) : nullptr;
        line = status ? status->text() : QString();
        // The members' names joined by a comma, then the goal. "A" and "B" are the names saved
        // above, so this also shows that the renames reached the header.
        return line == u"A, B · Ship the launch"_qs;
    })) << line.toStdString();
    shoot(window, u"e2e-room"_qs);

    // Renamed from the header, then deleted from the row's menu.
    QTest::mouseClick(conversation()->findChild<TarselMac::ConversationHeader *>()->roomActions(),
                      Qt::LeftButton);
    auto *roomSettings = shownDialog<TarselMac::RoomSettingsSheet>();
    ASSERT_TRUE(roomSettings);
    retype(roomSettings->form()->nameField(), u"Crew two"_qs);
    QTest::keyClick(roomSettings->form()->nameField(), Qt::Key_Return);
    // The list is checked for being empty first, since first() on an empty list is not allowed.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            return !live->fleet().groups.isEmpty() && live->fleet().groups.first().name == u"Crew two"_qs;
        },
        std::chrono::seconds(10)));
    // Found by id, as the name has just changed. A negative row means that the room is not listed.
    const int roomRow = sidebar->rows()->rowOf(FleetRowKind::room, room.id);
    ASSERT_GE(roomRow, 0);
    const QModelIndex roomIndex = sidebar->rows()->index(roomRow, 0);
    // Scrolled into view first: the rectangle of a row outside the visible part lies outside the
    // viewport, and the event would miss it.
    sidebar->list()->scrollTo(roomIndex);
    const QPoint at = sidebar->list()->visualRect(roomIndex).center();
    // The event carries the point twice, in the viewport's coordinates to find the row and in
    // global ones to place the menu. It goes to the viewport, because visualRect answers in the
    // viewport's coordinates.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, sidebar->list()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(sidebar->list()->viewport(), &menuEvent);
    QMenu *menu = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }));
    QAction *remove = menu->findChild<QAction *>(u"roomMenu.delete"_qs);
    ASSERT_TRUE(remove);
    // A click in the middle of the entry goes through the menu as a person's does; trigger() would
    // pass it by.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(remove).center());
    auto *confirm = shownDialog<QMessageBox>();
    ASSERT_TRUE(confirm);
    QTest::mouseClick(roleButton(confirm, QMessageBox::DestructiveRole), Qt::LeftButton);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return live->fleet().groups.isEmpty(); }, std::chrono::seconds(10)));
    // The window's list is empty already; asking the server shows that the room was deleted there
    // and not just hidden here.
    EXPECT_TRUE(call(account, "GET", u"/api/bots"_qs).at("groups").empty()) << "the server has no room";

    // "Show them": the account's index lists both teammates.
    TarselMac::RosterUploadSidebarCard *card = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return (card = sidebar->list()->findChild<TarselMac::RosterUploadSidebarCard *>()); },
        std::chrono::seconds(10)));
    QTest::mouseClick(card->findChild<QPushButton *>(u"roster-show"_qs), Qt::LeftButton);
    // Each round of the wait sends a new request, because the upload goes on after the click and
    // the index fills in its own time.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return call(account, "GET", u"/api/account/bots"_qs).at("bots").size() == 2; },
        std::chrono::seconds(15)));

    // A teammate of another device, written to the index, shows under "On your other devices".
    call(account, "PUT", u"/api/account/bots/far-away"_qs,
         json{{"schemaVersion", "0.1"},
              {"type", "bot-index-record"},
              {"botId", "far-away"},
              {"name", "Atlas"},
              {"avatar", "purple"},
              {"model", {{"provider", "openai"}, {"id", "gpt-5"}}},
              {"updatedAt", "2026-12-14T00:00:00.000Z"},
              {"deleted", false}});
    // The record went straight to the server, so the row appears only after the application has
    // read the index again.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return sidebar->rows()->rowOf(FleetRowKind::otherDevice, u"far-away"_qs) >= 0; },
        std::chrono::seconds(15)));

    // B's file edited while its name changes in Settings: a conflict, settled with "This version".
    const json session = call(account, "GET", u"/api/auth/get-session"_qs);
    // The file lies under the user's id and then the teammate's:
    // server/bot-files/<user>/<teammate>.json in the data directory of this run.
    const QString file = running.data.filePath(
        u"server/bot-files/"_qs + QString::fromStdString(session.at("user").at("id").get<std::string>()) +
        u"/"_qs + second + u".json"_qs);
    // The server writes a teammate's file when it next compares them, which this read asks for.
    call(account, "GET", u"/api/account/bot-files"_qs);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFile::exists(file); }, std::chrono::seconds(10)))
        << file.toStdString();
    QFile onDisk(file);
    ASSERT_TRUE(onDisk.open(QIODevice::ReadOnly));
    // The whole file is read and only the name replaced, so the name is the one difference from
    // what the server wrote.
    json form = json::parse(onDisk.readAll().toStdString());
    onDisk.close();
    form["name"] = "B on the other device";
    // Truncated, or a shorter text would leave the end of the old one behind it. Closing
    // afterwards flushes the text, which must be on disk before the save below is compared with
    // it.
    ASSERT_TRUE(onDisk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    onDisk.write(QByteArray::fromStdString(form.dump()));
    onDisk.close();
    settings = openSettings(second);
    ASSERT_TRUE(settings);
    retype(settings->findChild<QLineEdit *>(u"settings-name"_qs), u"B here"_qs);
    // The file now says "B on the other device" and the save says "B here". Both differ from the
    // "B" they started from, which is what makes this a conflict and not a plain update.
    QTest::mouseClick(settings->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return !conversation()->settingsSheet(); }, std::chrono::seconds(10)));
    // Compared as a whole list: the second teammate is in conflict and the first is not.
    EXPECT_EQ(call(account, "GET", u"/api/account/bot-files"_qs).at("conflicts"),
              json::array({second.toStdString()}));
    TarselMac::BotFileConflictRow *conflict = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            return (conflict = sidebar->list()->findChild<TarselMac::BotFileConflictRow *>(
                        u"bot-file-conflict-"_qs + second));
        },
        std::chrono::seconds(15)));
    shoot(window, u"e2e-cards"_qs);
    // The picture lets events through, and the sidebar may make its rows again for one of them: the row is
    // found anew, with its button, right before the click.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            conflict = sidebar->list()->findChild<TarselMac::BotFileConflictRow *>(u"bot-file-conflict-"_qs +
                                                                                   second);
            return conflict && conflict->hereButton();
        },
        std::chrono::seconds(15)));
    QTest::mouseClick(conflict->hereButton(), Qt::LeftButton);
    // The window's list empties first; the read after it shows that the server has settled the
    // conflict too.
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return live->botFileConflicts().isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(call(account, "GET", u"/api/account/bot-files"_qs).at("conflicts"), json::array());

    // A teammate deleted through the server while its sheet is open: Save shows the server's sentence and
    // keeps the edits.
    settings = openSettings(first);
    ASSERT_TRUE(settings);
    // Deleted only after the sheet is open, since the settings of a teammate that is gone could
    // not be opened from its header.
    call(account, "DELETE", u"/api/bots/"_qs + first);
    retype(settings->findChild<QLineEdit *>(u"settings-role"_qs), u"Gone soon"_qs);
    QTest::mouseClick(settings->saveButton(), Qt::LeftButton);
    auto *error = settings->findChild<QLabel *>(u"settings-error"_qs);
    // Both are asked for, because a label can be visible before it has its text.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return error->isVisibleTo(settings) && !error->text().isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(settings->findChild<QLineEdit *>(u"settings-role"_qs)->text(), u"Gone soon"_qs);
    settings->close();
    // With its teammate deleted, the conversation itself may be gone, so that counts as closed
    // too. The next shownDialog must not find this sheet still visible.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !conversation() || !conversation()->settingsSheet(); }));

    // "Delete B here…" removes the other teammate.
    settings = openSettings(second);
    ASSERT_TRUE(settings);
    QTest::mouseClick(settings->deleteButton(), Qt::LeftButton);
    // The confirmation belongs to the sheet and is asked for there; it has to exist before its
    // button can be looked up.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return settings->deleteConfirmation() != nullptr; }));
    QTest::mouseClick(roleButton(settings->deleteConfirmation(), QMessageBox::DestructiveRole),
                      Qt::LeftButton);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return live->fleet().bots.isEmpty(); }, std::chrono::seconds(10)));
    // One teammate was deleted past the window and one through it, so the server must hold none.
    EXPECT_TRUE(call(account, "GET", u"/api/bots"_qs).at("bots").empty());
}

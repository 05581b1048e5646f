// Finding work again in the whole application on its own local server, with a scripted model provider: a
// teammate's reply naming a pull request, a report under /tmp and a link fills the Deliverables page under
// those kinds, "Show in chat" reveals the reply, and a second start on the same home folder still lists
// them; Ctrl+K finds a word of a teammate's room reply with the match marked and its source line, and "c++"
// finds the message holding it; the Needs-you list lists a waiting approval and drops it once answered;
// the fleet probe reads the fleet with the session cookie and is refused without it.
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Conversation/LiveTranscriptView.h"
#include "TarselMac/FindYourWork/DeliverableRow.h"
#include "TarselMac/FindYourWork/DeliverablesLibraryView.h"
#include "TarselMac/FindYourWork/NeedsYouList.h"
#include "TarselMac/Shell/CommandPaletteView.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMacCore/Deliverables/DeliverableLibraryStore.h"
#include "TarselMacCore/EndToEnd/ScriptedProvider.h"
#include "TarselMacCore/Probe/ZerezuvProbe.h"
#include "TarselMacCore/Session/TarselTransport.h"
#include "TarselMacCore/Shell/FleetOverview.h"
#include "TarselMacCore/Shell/LiveWindows.h"
#include "TarselMacCore/Transport/TransportFailure.h"
#include "TarselMacCore/WebBot/TarselBotWebPolicy.h"
#include "support/TestHttpServer.h"

#include <QAccessible>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QUrlQuery>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace WholeApplication;
using nlohmann::json;
using TarselMac::CommandPaletteView;
using TarselMac::DeliverableRow;
using TarselMac::DeliverablesLibraryView;
using TarselMacCore::Deliverable;
using TarselMacCore::LiveSessionModel;
using TarselMacCore::MessageSearchHit;
using TarselMacCore::NeedsYouItem;
using TestSupport::runTask;
using TestSupport::waitUntil;

namespace {

// These three are used twice, in the provider's reply and as the locations expected on the page,
// so changing one here moves both sides. Each has to keep the form of its kind: pull request,
// report file or plain link.
const QString pullRequest = QStringLiteral("https://github.com/acme/app/pull/42");
const QString report = QStringLiteral("/tmp/tarsel-e2e/launch-report.md");
const QString guide = QStringLiteral("https://example.com/guide");
// Holds the words of both palette searches, "zeppelin" and "c++". The test types "Zeppelin" with a
// capital and expects the match spelled as it is here.
const QString roomReply = QStringLiteral("The zeppelin route needs c++ tooling first.");

// A provider whose answer depends on what the user asked: a list of deliverables, a room reply, or a
// command to run (which waits for the user's approval) followed by a closing sentence.
struct FindYourWorkProvider {
    // Picks the answer from the last message of the request alone, and the first matching branch
    // wins. The search is case-sensitive, so the test's sentences must keep their trigger words:
    // "Which deliverables are ready?" gets the list, "orbit check for the launch" the room reply,
    // "Please approve the check" the command, and other text gets "Noted."
    TestSupport::ScriptedReply operator()(const TestSupport::RecordedRequest &request) const
    {
        const std::optional<EndToEnd::ChatMessage> last = EndToEnd::lastMessage(request.body);
        if (!last)
            return TestSupport::ScriptedReply::json(400, R"({"error":{"message":"bad request"}})");
        const std::string &content = last->content;
        // Comes before the word checks: once the command has run, the last message is its result,
        // and the turn must close with a sentence whatever words that result holds.
        if (last->role == "tool")
            return text("The check ran.");
        if (content.find("deliverables") != std::string::npos) {
            // The three addresses stand between spaces with no punctuation touching them, so the
            // locations can be compared exactly with the constants above.
            return text(QStringLiteral("Opened %1 and wrote %2 then see %3 for more")
                            .arg(pullRequest, report, guide)
                            .toStdString());
        }
        if (content.find("orbit") != std::string::npos)
            return text(roomReply.toStdString());
        if (content.find("approve") != std::string::npos) {
            // The arguments are a JSON text inside the JSON, hence the inner dump(): the field
            // holds the string {"command":"echo checked"}, not an object. The whole call is sent
            // in one event, so there are no pieces to join.
            const json call = {
                {"index", 0},
                {"id", "call_check"},
                {"type", "function"},
                {"function",
                 {{"name", "run_command"}, {"arguments", json{{"command", "echo checked"}}.dump()}}}};
            return TestSupport::ScriptedReply::stream(
                {{EndToEnd::chatEvent({{"content", "Running the check."}}), 0},
                 {EndToEnd::chatEvent({{"tool_calls", json::array({call})}}), 0},
                 {"data: [DONE]\n\n", 0}});
        }
        return text("Noted.");
    }

    static TestSupport::ScriptedReply text(const std::string &said)
    {
        return TestSupport::ScriptedReply::stream(
            {{EndToEnd::chatEvent({{"content", said}}), 0}, {"data: [DONE]\n\n", 0}});
    }
};

// Sends one request as the account and blocks until its answer, for at most 20 seconds. A failure
// is recorded with method, path, status and message, then thrown on, so that the test stops there
// and does not go on with an answer it never got.
json call(const TarselMacCore::ZerezuvAccount &account, const QByteArray &method, const QString &path,
          std::optional<json> body = std::nullopt, const TarselMacCore::TransportCore::Query &query = {})
{
    const TarselMacCore::TarselTransport api(account);
    // The transport is a local that must outlive the task; it does, because runTask finishes
    // before this function returns.
    auto task = api.core().sendJson(api.core().request(method, path, query, body));
    try {
        return runTask(std::move(task), std::chrono::seconds(20));
    } catch (...) {
        // Asked inside the handler, while the exception is still the current one. An empty result
        // means that something other than a transport failure was thrown, and the text below says
        // so.
        const auto failure = TarselMacCore::TransportFailure::current();
        ADD_FAILURE() << method.toStdString() << ' ' << path.toStdString() << " failed: "
                      << (failure ? QString::number(failure->status).toStdString() + ' ' +
                                        failure->message.value_or(QString()).toStdString()
                                  : std::string("not a transport failure"));
        throw;
    }
}

// Returns once the server has taken the message, not when the teammate has answered, so callers
// wait for the effect themselves. Each call makes a new clientIntentId, so that no two messages of
// this test share one.
void tellTeammate(const TarselMacCore::ZerezuvAccount &account, const QString &botId, const QString &text)
{
    call(account, "POST", QStringLiteral("/api/bots/%1/messages").arg(botId),
         json{{"text", text.toStdString()},
              {"clientIntentId", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()}});
}

// Looks at the transcript the live session holds now and asks the server nothing, so callers poll
// it with waitUntil. Messages without text are passed over.
bool transcriptHolds(LiveSessionModel *live, const QString &threadId, const QString &text)
{
    const auto &messages = live->transcript(threadId);
    return std::any_of(messages.cbegin(), messages.cend(),
                       [&](const auto &message) { return message.text && message.text->contains(text); });
}

// Opens the Deliverables page from the sidebar's destination strip and waits for `count` rows.
DeliverablesLibraryView *openDeliverables(QMainWindow *window, int count)
{
    QAbstractButton *destination = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        return (destination = newest<QAbstractButton>(window, QStringLiteral("native-deliverables-sidebar")));
    }));
    // This function returns a pointer and so cannot use ASSERT. It gives null when the button or
    // the rows do not come, and callers assert on that.
    if (!destination)
        return nullptr;
    EXPECT_EQ(destination->accessibleName(), QStringLiteral("Deliverables"));
    QTest::mouseClick(destination, Qt::LeftButton);
    DeliverablesLibraryView *page = nullptr;
    const bool listed = waitUntil(
        [&] {
            // Looked up again at each poll, since the page may not exist until the click has been
            // handled. The count must match exactly: a fourth row would fail a wait for 3.
            page = window->findChild<DeliverablesLibraryView *>();
            return page && page->isVisible() && page->shown().size() == count;
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(listed) << "the page lists " << (page ? page->shown().size() : -1) << " items";
    return listed ? page : nullptr;
}

// The row's buttons are found as rectangles rather than as widgets, so the click goes to the
// list's viewport at the centre of the wanted rectangle. Row r of shown() is taken to be row r of
// the list's model.
void clickRowButton(DeliverablesLibraryView *page, const QString &location, DeliverableRow::Button button)
{
    for (int r = 0; r < page->shown().size(); ++r) {
        const Deliverable &item = page->shown()[r];
        if (item.location != location)
            continue;
        const QModelIndex index = page->list()->model()->index(r, 0);
        // Scrolling comes before visualRect, whose coordinates are those of the viewport: a row
        // out of sight would give a point the click cannot reach.
        page->list()->scrollTo(index);
        for (const auto &[which, area] : DeliverableRow::buttonRects(page->list()->visualRect(index),
                                                                     item.isFile(), item.url().has_value())) {
            if (which == button) {
                QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, area.center());
                return;
            }
        }
    }
    ADD_FAILURE() << "no such button on the row of " << location.toStdString();
}

// The id of the message marked in a visible transcript, or an empty string when none is marked.
// Hidden transcripts are skipped, since one may still hold the mark of an earlier reveal.
QString revealed(QMainWindow *window)
{
    for (auto *transcript : window->findChildren<TarselMac::LiveTranscriptView *>()) {
        if (transcript->isVisible() && transcript->focusedMessageId())
            return *transcript->focusedMessageId();
    }
    return {};
}

// Ctrl+K as a person presses it: the key goes to whatever holds the keyboard in the window.
CommandPaletteView *openPalette(QMainWindow *window, TarselMac::LiveShellView *shell)
{
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget *focus = QApplication::focusWidget();
    // With no focused widget, or with the focus in another window, the key goes to the window
    // itself.
    QTest::keyClick(focus && focus->window() == window ? focus : window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return shell->commandPalette() && shell->commandPalette()->isVisible(); }));
    CommandPaletteView *palette = shell->commandPalette();
    // The palette is still null if it never opened; the caller then gets null and asserts on it.
    if (palette)
        EXPECT_TRUE(waitUntil([&] { return palette->searchField()->hasFocus(); }));
    return palette;
}

// Copies the message hits out of the mixed rows and keeps their order. The copies stay valid when
// the palette changes its rows or is deleted.
QList<MessageSearchHit> hitsIn(const CommandPaletteView *palette)
{
    QList<MessageSearchHit> hits;
    for (const CommandPaletteView::Row &row : palette->rows()) {
        if (const auto *hit = std::get_if<MessageSearchHit>(&row))
            hits.append(*hit);
    }
    return hits;
}

} // namespace

// One run on one account, whose steps build on each other: the teammates come first, the room
// needs both of them, the two searches need the room's reply, and the restart comes last because
// it replaces the window.
TEST(FindYourWorkEndToEndWindow, deliverablesSearchNeedsYouAndTheProbeOnTheLocalServer)
{
    // The text repeats this test's full name, so a rename has to change both.
    if (!runsHere(u"FindYourWorkEndToEndWindow.deliverablesSearchNeedsYouAndTheProbeOnTheLocalServer"_qs,
                  260000))
        return;

    TestSupport::TestHttpServer provider;
    // The provider must be listening before its origin is read for the server's environment. It is
    // also declared before the application, so it is destroyed after it.
    ASSERT_TRUE(provider.listen());
    provider.setHandler(FindYourWorkProvider());
    QHash<QString, QString> environment;
    for (const auto &[name, value] : EndToEnd::LocalServerProcess::scriptedProvider(provider.origin()))
        environment.insert(name, value);
    Running running(environment);
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(u"finder@example.test"_qs));
    QMainWindow *window = running.window;
    LiveSessionModel *live = running.app->live();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // A copy, which the direct server calls and the library's file key use later without asking
    // the session again.
    const TarselMacCore::ZerezuvAccount account = *live->account();

    // Two teammates: the first from the workspace's welcome, the second as the server makes one.
    ASSERT_TRUE(running.openWorkspace());
    QPushButton *createFirst = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (createFirst = newest<QPushButton>(window, u"first-agent-create"_qs)); },
                  std::chrono::seconds(20)));
    QTest::mouseClick(createFirst, Qt::LeftButton);
    // Waiting for one teammate before making the second keeps the two creations apart, so the
    // second wait cannot be met by a single late one.
    ASSERT_TRUE(waitUntil([&] { return live->fleet().bots.size() == 1; }, std::chrono::seconds(20)));
    call(account, "POST", u"/api/bots"_qs, json::object());
    ASSERT_TRUE(waitUntil([&] { return live->fleet().bots.size() == 2; }, std::chrono::seconds(20)));
    const ZuzodozizOrir::Bot first = live->fleet().bots.at(0);
    const ZuzodozizOrir::Bot second = live->fleet().bots.at(1);

    // A reply naming a pull request, a report and a link fills the page under those kinds.
    running.app->liveWindows()->front()->setSelectedThreadId(first.threadId);
    // The question itself holds none of the three addresses, so finding the pull request in the
    // transcript can only mean that the reply has come.
    tellTeammate(account, first.id, u"Which deliverables are ready?"_qs);
    ASSERT_TRUE(waitUntil([&] { return transcriptHolds(live, first.threadId, pullRequest); },
                          std::chrono::seconds(30)));
    QString replyId;
    for (const auto &message : live->transcript(first.threadId)) {
        if (message.text && message.text->contains(pullRequest))
            replyId = message.id;
    }
    DeliverablesLibraryView *page = openDeliverables(window, 3);
    ASSERT_TRUE(page);
    // Keyed by location, so the comparison below does not depend on the page's order. As the page
    // has exactly three rows, a location listed twice would leave the hash one short and fail.
    QHash<QString, Deliverable::Kind> kinds;
    for (const Deliverable &item : page->shown()) {
        kinds.insert(item.location, item.kind);
        EXPECT_EQ(item.botId, first.id);
        EXPECT_EQ(item.messageId, replyId);
    }
    EXPECT_EQ(kinds, (QHash<QString, Deliverable::Kind>{{pullRequest, Deliverable::Kind::pullRequest},
                                                        {report, Deliverable::Kind::report},
                                                        {guide, Deliverable::Kind::link}}));
    shoot(window, u"e2e-deliverables"_qs);

    // "Show in chat" leaves the page for the conversation and marks the reply.
    QPointer<DeliverablesLibraryView> leftPage(page);
    clickRowButton(page, report, DeliverableRow::Button::jump);
    ASSERT_TRUE(waitUntil([&] { return revealed(window) == replyId; }, std::chrono::seconds(10)))
        << "revealed: " << revealed(window).toStdString();
    // Leaving the page may hide it or delete it. The QPointer turns null on deletion, so both
    // outcomes pass.
    EXPECT_TRUE(!leftPage || !leftPage->isVisible());

    // A room reply is found by a word of it from Ctrl+K, with its match and source line.
    const json room =
        call(account, "POST", u"/api/groups"_qs,
             json{{"name", "Launch"}, {"memberIds", {first.id.toStdString(), second.id.toStdString()}}})
            .at("group");
    const QString roomThread = QString::fromStdString(room.at("threadId").get<std::string>());
    const QString roomId = QString::fromStdString(room.at("id").get<std::string>());
    // The word "orbit" makes the provider answer with the room reply. Either teammate may be the
    // one who says it, which is why the sender check below accepts both names.
    call(account, "POST", u"/api/groups/"_qs + roomId + u"/messages"_qs,
         json{{"text", "orbit check for the launch"}, {"expectedThreadId", roomThread.toStdString()}});
    // The server's own search is polled first because the word is typed into the palette just
    // once, and the reply should be findable by then. An answer without "hits" counts as not found
    // yet.
    ASSERT_TRUE(waitUntil(
        [&] {
            const json found =
                call(account, "GET", u"/api/search"_qs, std::nullopt, {{u"q"_qs, u"zeppelin"_qs}});
            return !found.value("hits", json::array()).empty();
        },
        std::chrono::seconds(30)))
        << "the server never found the room reply";

    auto *shell = window->findChild<TarselMac::LiveShellView *>();
    ASSERT_TRUE(shell);
    CommandPaletteView *palette = openPalette(window, shell);
    ASSERT_TRUE(palette);
    QTest::keyClicks(palette->searchField(), u"Zeppelin"_qs);
    ASSERT_TRUE(waitUntil([&] { return !hitsIn(palette).isEmpty(); }, std::chrono::seconds(10)))
        << "error: " << palette->searchError().value_or(QString()).toStdString();
    // Kept by value, because its message id is compared after the palette has been deleted.
    const MessageSearchHit hit = hitsIn(palette).first();
    EXPECT_EQ(hit.threadId, roomThread);
    EXPECT_EQ(hit.groupId, roomId);
    ASSERT_TRUE(hit.from.has_value()) << "a teammate's room reply names its sender";
    EXPECT_TRUE(*hit.from == first.name || *hit.from == second.name) << hit.from->toStdString();
    EXPECT_EQ(hit.source(), u"Launch · "_qs + *hit.from);
    const auto match = hit.matchRange();
    ASSERT_TRUE(match);
    // The range counts from the start of the snippet. It must cut out the lower-case word of the
    // reply although "Zeppelin" was typed, so this also shows that the search ignores case.
    EXPECT_EQ(hit.snippet.mid(match->start, match->length), u"zeppelin"_qs);
    shoot(palette, u"e2e-palette"_qs);
    // Rows other than message hits may stand before the first hit, so its index is searched for.
    // The wait above made sure that there is one.
    const int hitRow = int(std::find_if(palette->rows().cbegin(), palette->rows().cend(),
                                        [](const CommandPaletteView::Row &row) {
                                            return std::holds_alternative<MessageSearchHit>(row);
                                        }) -
                           palette->rows().cbegin());
    // One press of Down for each row in between: from selection 0 to a hit on row 2 takes two. If
    // the hit lay above the selection, no key would be sent and the check below would fail.
    for (int step = palette->selection(); step < hitRow; ++step)
        QTest::keyClick(palette->searchField(), Qt::Key_Down);
    ASSERT_EQ(palette->selection(), hitRow);
    QPointer<CommandPaletteView> closing(palette);
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    // The shell lets go of the palette before the widget is deleted, so the two are waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return !shell->commandPalette(); }));
    // The main loop deletes the closed palette; this test's waits run inside it, so they ask for that.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closing.isNull();
    })) << "the closed palette was never deleted";
    ASSERT_TRUE(waitUntil([&] { return revealed(window) == hit.messageId; }, std::chrono::seconds(10)));
    EXPECT_EQ(running.app->liveWindows()->frontSelection(), roomThread);

    // "c++" is a query of its own: it finds the message that holds it.
    palette = openPalette(window, shell);
    ASSERT_TRUE(palette);
    QTest::keyClicks(palette->searchField(), u"c++"_qs);
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<MessageSearchHit> hits = hitsIn(palette);
            // The marked text must be "c++" in full: a search that dropped the plus signs and
            // marked a lone "c" would not pass. One such hit among the results is enough.
            return std::any_of(hits.cbegin(), hits.cend(), [](const MessageSearchHit &h) {
                const auto range = h.matchRange();
                return range && h.snippet.mid(range->start, range->length) == u"c++";
            });
        },
        std::chrono::seconds(10)))
        << "error: " << palette->searchError().value_or(QString()).toStdString();
    // Escape closes the palette without choosing a row, so the room stays the selected
    // conversation for the step below.
    QTest::keyClick(palette->searchField(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !shell->commandPalette(); }));

    // The Needs-you list over the live session: the waiting approval, gone once it is allowed. Its own
    // window belongs to the main one, whose conversation its rows reveal.
    {
        // Declared before the window, so it outlives the list that points to it. The window is a
        // local with a parent, which works because it is destroyed at the end of this block,
        // before that parent.
        TarselMacCore::LiveFleetOverview overview(live);
        QMainWindow needsWindow(window);
        auto *needsYou = new TarselMac::NeedsYouList(&overview);
        needsWindow.setCentralWidget(needsYou);
        needsWindow.resize(420, 320);
        needsWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&needsWindow));
        auto waitsForApproval = [&] {
            return std::any_of(
                needsYou->items().cbegin(), needsYou->items().cend(), [&](const NeedsYouItem &item) {
                    return item.reason == NeedsYouItem::Reason::approval && item.botId == first.id;
                });
        };
        // Checked before the request is sent; otherwise an approval already in the list would
        // satisfy the wait below at once and prove nothing.
        EXPECT_FALSE(waitsForApproval());
        tellTeammate(account, first.id, u"Please approve the check"_qs);
        ASSERT_TRUE(waitUntil(waitsForApproval, std::chrono::seconds(30)));
        // Its row, and what a screen reader hears of it, once the list has drawn it.
        QWidget *row = nullptr;
        // The item can be in the list before its row is drawn, so this waits for a visible widget.
        // Its accessible name has to begin with the teammate and the reason: for one called Ada,
        // "Ada, Approval: ".
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget *candidate : needsYou->findChildren<QWidget *>(u"needs-you-row"_qs)) {
                QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(candidate);
                if (candidate->isVisible() && accessible &&
                    accessible->text(QAccessible::Name).startsWith(first.name + u", Approval: "))
                    row = candidate;
            }
            return row != nullptr;
        })) << "no approval row named for "
            << first.name.toStdString();
        shoot(&needsWindow, u"e2e-needs-you"_qs);
        // Its row reveals the card in the main window, where the person allows the command.
        QTest::mouseClick(row, Qt::LeftButton);
        // The palette step left the room's thread selected, so this change of selection comes from
        // the click on the row.
        ASSERT_TRUE(
            waitUntil([&] { return running.app->liveWindows()->frontSelection() == first.threadId; }));
        window->activateWindow();
        QWidget *card = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (card = newest(window, u"approval-card"_qs)); },
                              std::chrono::seconds(20)));
        QPushButton *allow = nullptr;
        // The options share a name prefix and are told apart by their text. There is no break, so
        // if several begin with "Allow", the last one is pressed.
        for (QPushButton *button : card->findChildren<QPushButton *>()) {
            if (button->objectName().startsWith(u"approval-option-"_qs) &&
                button->text().startsWith(u"Allow"))
                allow = button;
        }
        ASSERT_TRUE(allow);
        QTest::mouseClick(allow, Qt::LeftButton);
        // Allowing lets the command run; its result goes back to the provider as a "tool" message,
        // which is answered with "The check ran."
        ASSERT_TRUE(waitUntil([&] { return !waitsForApproval(); }, std::chrono::seconds(30)));
    }

    // The probe reads the fleet with the session's cookie, and is refused without it.
    {
        const QUrl origin(account.origin);
        QNetworkAccessManager signedIn;
        const auto cookie = TarselMacCore::TarselBotWebPolicy::sessionCookie(account, origin);
        ASSERT_TRUE(cookie);
        // The cookie belongs to this manager's own jar. The second manager below has a jar of its
        // own, so it sends no session.
        signedIn.cookieJar()->setCookiesFromUrl({*cookie}, origin);
        const TarselMacCore::ZerezuvSnapshot snapshot =
            runTask(TarselMacCore::ZerezuvProbe{origin, &signedIn}.fleetSnapshot(), std::chrono::seconds(20));
        EXPECT_EQ(snapshot.fleet.bots.size(), 2);
        ASSERT_EQ(snapshot.fleet.groups.size(), 1);
        EXPECT_EQ(snapshot.fleet.groups.first().id, roomId);
        QNetworkAccessManager anonymous;
        try {
            runTask(TarselMacCore::ZerezuvProbe{origin, &anonymous}.fleetSnapshot(),
                    std::chrono::seconds(20));
            // Reached only if the probe returns normally. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << "the probe read the fleet without a session";
        } catch (const TarselMacCore::ZerezuvProbeError &error) {
            EXPECT_EQ(error.kind(), TarselMacCore::ZerezuvProbeError::Kind::connectionFailed);
        }
    }

    // The library's file holds them; a second start on the same home folder lists the same deliverables.
    const TarselMacCore::DeliverableLibraryStore store = TarselMacCore::DeliverableLibraryStore::forAccount(
        account.origin + u'|' + account.userID.value_or(u"local"_qs));
    ASSERT_TRUE(waitUntil([&] { return store.load().library.items.size() == 3; }))
        << store.filePath.toStdString();
    // The window is fetched anew after this. The session, shell and palette pointers above belong
    // to the first start and are not used again.
    running.restart();
    ASSERT_TRUE(running.window);
    window = running.window;
    ASSERT_TRUE(waitUntil([&] { return running.gate()->slot() == TarselMac::GateView::Slot::shell; },
                          std::chrono::seconds(30)))
        << "the saved session did not bring the second start to the signed-in window";
    page = openDeliverables(window, 3);
    ASSERT_TRUE(page);
    QStringList locations;
    for (const Deliverable &item : page->shown())
        locations.append(item.location);
    // Both lists are sorted, so the check is about which deliverables came back and not about
    // their order.
    locations.sort();
    QStringList expected{guide, pullRequest, report};
    expected.sort();
    EXPECT_EQ(locations, expected);
    shoot(window, u"e2e-deliverables-again"_qs);
}

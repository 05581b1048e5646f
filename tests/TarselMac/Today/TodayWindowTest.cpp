// The Today page in a real window of the signed-in shell, used as a person would: the sidebar's Today
// button, typing a request, choosing the teammate with the keyboard, "Prepare draft" opening the
// conversation with the draft in its composer, and the calendar's Refresh. Screenshots light and dark.
#include "TarselMac/Conversation/ConversationFixture.h"
#include "TarselMac/Conversation/WindowShots.h"
#include "TarselMacCore/Today/FakeAgenda.h"

#include "Platform/Preferences.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMac/Shell/NativeWorkspaceCommands.h"
#include "TarselMac/Today/LiveTodayView.h"
#include "TarselMacCore/Today/AgendaRules.h"
#include "TarselMacCore/Today/TodayCalendarModel.h"

#include <QAccessible>
#include <QComboBox>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

using namespace ConversationFixture;
using namespace TarselMac;
using namespace TarselMacCore;
using AgendaTest::FakeAgenda;
using StoreFixtures::approval;
using StoreFixtures::bot;
using ZuzodozizOrir::Fleet;

void shootBoth(QWidget *window, const QString &name)
{
    WindowShots::shootLightAndDark(window, name, [] { Session::settle(); });
}

} // namespace

TEST(TodayWindow, APersonPreparesADraftFromTodayAndReadsTheCalendar)
{
    Session session;
    // The times make the newest entry and the newest words disagree. Wren's approval at 500 is the
    // latest entry, but it holds no text, so Wren counts from createdAt 50, behind Ada's text at
    // 400 and Milo's at 300. The picker therefore starts at Ada, and one step down reaches Milo;
    // changing these numbers changes the names expected further down.
    nlohmann::json waiting = {{"name", "Wren"}, {"createdAt", 50}};
    waiting["messages"] = nlohmann::json::array({approval("a1", 500, "r1").toJson()});
    nlohmann::json ada = {{"name", "Ada"}, {"color", "green"}, {"createdAt", 40}};
    ada["messages"] = {
        {{"id", "m1"}, {"role", "bot"}, {"kind", "text"}, {"at", 400}, {"text", "The slides are done."}}};
    // Milo is busy on purpose: he is the teammate picked later, and Prepare draft must still be
    // enabled for him.
    nlohmann::json milo = {{"name", "Milo"}, {"color", "orange"}, {"busy", true}, {"createdAt", 30}};
    milo["messages"] = {{{"id", "m2"},
                         {"role", "bot"},
                         {"kind", "text"},
                         {"at", 300},
                         {"text", "Compiling the quarterly report."}}};
    session.connect(
        Fleet{{bot("wren", "t-wren", waiting), bot("ada", "t-ada", ada), bot("milo", "t-milo", milo)}, {}});

    // The test keeps its own reference to the agenda it hands to the shell, so it can change the
    // agenda's state while the page is open.
    auto agenda = std::make_shared<FakeAgenda>();
    agenda->state->calendars = {
        {QStringLiteral("local"), QStringLiteral("Team calendar"), QStringLiteral("UTC"), true}};
    const QString zone = QString::fromUtf8(QTimeZone::systemTimeZone().id());
    // The moment is built in the system's own zone, so it is 09:15 local time wherever the test
    // runs and the greeting is the morning one.
    const QDateTime now = QDateTime(QDate(2025, 3, 4), QTime(9, 15), QTimeZone::systemTimeZone());
    // Three shapes of event: e1 runs from 09:15 to 09:45 and is given as UTC instants, e2 has
    // plain dates instead of instants, and e3, from 12:15 to 13:15, has no title.
    agenda->state->day =
        AgendaDay{QStringLiteral("local"),
                  AgendaRules::dateString(now, QTimeZone::systemTimeZone()),
                  zone,
                  true,
                  {{QStringLiteral("e1"), QStringLiteral("Standup"), now.toUTC().toString(Qt::ISODate),
                    now.addSecs(1800).toUTC().toString(Qt::ISODate), false, true},
                   {QStringLiteral("e2"), QStringLiteral("Company offsite"), QStringLiteral("2025-03-04"),
                    QStringLiteral("2025-03-05"), true, false},
                   {QStringLiteral("e3"), QString(), now.addSecs(3 * 3600).toUTC().toString(Qt::ISODate),
                    now.addSecs(4 * 3600).toUTC().toString(Qt::ISODate), false, true}}};
    // Holds back the calendar's answer so that the checking state lasts long enough to be looked
    // at. It has to be set before the page opens, or the answer could arrive before the test sees
    // Refresh disabled.
    agenda->state->held = true;

    // The shell gets raw pointers to the hub and to the session's live model. Both are declared
    // before the window, which owns the shell, so they are destroyed after it.
    WorkspaceCommandsHub hub;
    QMainWindow window;
    LiveShellEnvironment environment;
    environment.live = session.live.get();
    environment.defaults = std::make_shared<Platform::Preferences>();
    environment.commands = &hub;
    environment.agenda = [agenda] { return agenda; };
    // A clock that stands still at the chosen moment, so the greeting and the day do not depend on
    // when the test runs.
    environment.todayClock = [now] { return now.toUTC(); };
    auto *shell = new LiveShellView(std::move(environment), false);
    // Starts with no conversation selected, so the selection of t-milo checked at the end must
    // come from Prepare draft.
    shell->windowState()->setSelectedThreadId(std::nullopt);
    window.setCentralWidget(shell);
    window.resize(1100, 860);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // The result is not asserted here; if the keyboard focus does not arrive, the later wait for
    // the request field's focus fails instead.
    QTest::qWaitForWindowActive(&window);
    Session::settle();

    // The sidebar's Today destination opens the page.
    auto *todayButton = window.findChild<QAbstractButton *>(QStringLiteral("native-today-sidebar"));
    ASSERT_TRUE(todayButton);
    QTest::mouseClick(todayButton, Qt::LeftButton);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return qobject_cast<LiveTodayView *>(shell->detailContent()); }));
    auto *today = qobject_cast<LiveTodayView *>(shell->detailContent());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return today->isVisible(); }));
    EXPECT_EQ(labelText(today, QStringLiteral("today-greeting")), QStringLiteral("Good morning."));

    // While the calendar is being checked, Refresh is off.
    auto *refresh = today->findChild<QPushButton *>(QStringLiteral("today-calendar-refresh"));
    EXPECT_FALSE(refresh->isEnabled());
    // Lets the held answer through; Refresh turning on again is the sign that the page has
    // received it.
    agenda->state->held = false;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return refresh->isEnabled(); }));
    EXPECT_EQ(labelText(today, QStringLiteral("today-calendar-caption")),
              QStringLiteral("Team calendar · read-only"));
    QStringList names;
    for (QLabel *name : today->findChildren<QLabel *>(QStringLiteral("today-event-name")))
        names.append(name->text());
    // The third event came without a title, so the page shows "Busy" in its place.
    EXPECT_EQ(names, (QStringList{"Standup", "Company offsite", "Busy"}));

    // Every control a person uses has a name a screen reader reads out.
    for (const char *name :
         {"today-request", "today-draft-for", "today-prepare-draft", "today-calendar-refresh"}) {
        QWidget *control = today->findChild<QWidget *>(QLatin1String(name));
        ASSERT_TRUE(control) << name;
        // Asks the accessibility interface rather than the widget's accessibleName property,
        // because Qt can also take a name from a button's text or from a label's buddy.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_TRUE(accessible) << name;
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << name;
    }
    for (QWidget *row : today->findChildren<QWidget *>(QStringLiteral("today-pick-up-row")))
        EXPECT_FALSE(row->accessibleName().isEmpty());

    auto *request = today->findChild<QPlainTextEdit *>(QStringLiteral("today-request"));
    auto *picker = today->findChild<QComboBox *>(QStringLiteral("today-draft-for"));
    auto *prepare = today->findChild<QPushButton *>(QStringLiteral("today-prepare-draft"));
    // A QPlainTextEdit is a scroll area that takes its mouse input through the viewport, so the
    // click goes there and not to the widget itself.
    QTest::mouseClick(request->viewport(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return request->hasFocus(); }));
    QTest::keyClicks(request, QStringLiteral("Draft the agenda for Friday"));
    // Return has to add a line break, not submit the request; the composer's text is later
    // expected to hold a newline at this point.
    QTest::keyClick(request, Qt::Key_Return);
    QTest::keyClicks(request, QStringLiteral("with the slides"));
    shootBoth(&window, QStringLiteral("today"));

    // Tab to the picker and choose the next teammate with the arrow key. Ada spoke last; Wren's approval card
    // is no text, so Wren orders by when it was made.
    EXPECT_EQ(picker->currentText(), QStringLiteral("Ada"));
    // Tab must move the focus on instead of typing a tab character. If the field kept it, the wait
    // for the picker would fail.
    QTest::keyClick(request, Qt::Key_Tab);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return picker->hasFocus(); }));
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Milo"));
    ASSERT_TRUE(prepare->isEnabled());
    QTest::mouseClick(prepare, Qt::LeftButton);
    Session::settle();

    // The conversation opens with the draft in its composer; nothing was sent.
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return !qobject_cast<LiveTodayView *>(shell->detailContent()); }));
    EXPECT_EQ(shell->windowState()->selectedThreadId(), QStringLiteral("t-milo"));
    // Searched from the window because the Today page is no longer the shell's content. The
    // earlier pointers into that page should not be used from here on, since its widgets may be
    // gone.
    auto *composer = window.findChild<QPlainTextEdit *>(QStringLiteral("composer-field"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return composer && composer->isVisible(); }));
    EXPECT_EQ(composer->toPlainText(), QStringLiteral("Draft the agenda for Friday\nwith the slides"));
    // A draft is kept per window and per thread: the shell's own window state holds it under
    // t-milo, while the session's other window state stays empty for the same thread.
    EXPECT_EQ(shell->windowState()->draft(QStringLiteral("t-milo")),
              QStringLiteral("Draft the agenda for Friday\nwith the slides"))
        << "the window's draft";
    EXPECT_TRUE(session.window->draft(QStringLiteral("t-milo")).isEmpty())
        << "another window's stays its own";
    EXPECT_TRUE(session.transport->sendCalls.isEmpty());
    shootBoth(&window, QStringLiteral("today-draft-prepared"));
}

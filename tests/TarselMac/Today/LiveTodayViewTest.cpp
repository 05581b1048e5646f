// The Today page offscreen over a team overview filled by the test and a fake calendar: the draft box and its
// picker, the teammates to pick up again, and the calendar's phases as the page shows them. What the window
// does with a prepared draft is the window state's own test.
#include "TarselMac/Today/LiveTodayView.h"

#include "TarselMac/Conversation/ConversationViewFakes.h"
#include "TarselMacCore/Shell/FakeFleetOverview.h"
#include "TarselMacCore/Today/FakeAgenda.h"
#include "support/TaskRunner.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "TarselMacCore/Today/TodayCalendarModel.h"
#include "TarselMacCore/Transport/TarselTransportError.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace ConversationViewFakes;
using namespace TarselMac;
using namespace TarselMacCore;
using AgendaTest::FakeAgenda;
using StoreFixtures::approval;
using StoreFixtures::bot;
using ZuzodozizOrir::Fleet;

const QTimeZone newYork("America/New_York");
const QDateTime evening = QDateTime(QDate(2025, 3, 4), QTime(19, 0), newYork).toUTC();

nlohmann::json withText(const char *text, double at)
{
    return {{"messages", {{{"id", "m"}, {"role", "bot"}, {"kind", "text"}, {"at", at}, {"text", text}}}}};
}

Fleet team()
{
    nlohmann::json waiting = {{"name", "Wren"}, {"createdAt", 50}};
    waiting["messages"] = nlohmann::json::array({approval("a1", 500, "r1").toJson()});
    nlohmann::json working = withText("Compiling the report", 300);
    working.update({{"name", "Milo"}, {"busy", true}});
    nlohmann::json ready = withText("Done with the slides", 400);
    ready.update({{"name", "Ada"}});
    return Fleet{{bot("wren", "t-wren", waiting),
                  bot("ned", "t-ned", {{"name", "Ned"}, {"unread", true}, {"createdAt", 700}}),
                  bot("milo", "t-milo", working), bot("ada", "t-ada", ready)},
                 {}};
}

struct Page {
    FakeFleetOverview overview;
    // The window's own state, which a row asks to show its teammate's conversation.
    QPointer<LiveWindowState> window = new LiveWindowState(nullptr);
    // The drafts the page asked for: (text, teammate id).
    QList<std::pair<QString, QString>> prepared;
    std::shared_ptr<FakeAgenda> agenda = std::make_shared<FakeAgenda>();
    std::unique_ptr<LiveTodayView> view;

    explicit Page(Fleet fleet = team())
    {
        overview.team = std::move(fleet);
        // Wren's approval card has no answer yet.
        for (const ZuzodozizOrir::Bot &bot : overview.team.bots) {
            if (bot.id == QLatin1String("wren"))
                overview.cards.append({bot, bot.messages->first()});
        }
        agenda->state->calendars = {
            {QStringLiteral("local"), QStringLiteral("Team"), QStringLiteral("UTC"), true}};
    }
    ~Page()
    {
        view.reset();
        delete window;
    }
    void open()
    {
        view = std::make_unique<LiveTodayView>(
            &overview, new TodayCalendarModel(agenda, newYork, [] { return evening; }), evening, nullptr,
            QLocale(QLocale::English, QLocale::UnitedStates), newYork,
            [this](const QString &text, const QString &botId) {
                prepared.append({text, botId});
            });
        // The page finds its window's state among its ancestors.
        window->setParent(view.get());
        view->resize(800, 1000);
        view->show();
        settle();
    }
    // A teammate's new state, as the roster announces it.
    void update(const ZuzodozizOrir::Bot &bot)
    {
        for (ZuzodozizOrir::Bot &held : overview.team.bots) {
            if (held.id == bot.id)
                held = bot;
        }
        overview.announce();
    }
    template <typename T = QWidget> T *child(const char *name) const
    {
        return view->findChild<T *>(QLatin1String(name));
    }
    // The rows' teammates from top to bottom, as they are laid out (kept rows are not in creation order).
    QStringList pickUpRows() const
    {
        settle();
        QList<QWidget *> rows;
        for (QWidget *row : view->findChildren<QWidget *>(QStringLiteral("today-pick-up-row"))) {
            if (row->isVisibleTo(view.get()))
                rows.append(row);
        }
        std::stable_sort(rows.begin(), rows.end(), [this](QWidget *a, QWidget *b) {
            return a->mapTo(view.get(), QPoint()).y() < b->mapTo(view.get(), QPoint()).y();
        });
        QStringList ids;
        for (QWidget *row : rows)
            ids.append(row->property("botId").toString());
        return ids;
    }
    bool shows(const char *name) const { return child(name) && child(name)->isVisibleTo(view.get()); }
};

} // namespace

TEST(LiveTodayView, WithoutTeammatesTheDraftBoxCannotBeUsed)
{
    Page page(Fleet{});
    page.open();
    auto *picker = page.child<QComboBox>("today-draft-for");
    EXPECT_EQ(picker->count(), 1);
    EXPECT_EQ(picker->currentText(), QStringLiteral("No assistant yet"));
    EXPECT_FALSE(picker->isEnabled());
    page.child<QPlainTextEdit>("today-request")->setPlainText(QStringLiteral("Plan my week"));
    EXPECT_FALSE(page.child<QPushButton>("today-prepare-draft")->isEnabled());
    EXPECT_TRUE(page.shows("today-pick-up-empty"));
    // Empty, it says where its rows come from.
    EXPECT_EQ(labelText(page.view.get(), QStringLiteral("today-pick-up-empty")),
              QStringLiteral("Nothing here yet. Teammates you talk to in Workspace appear here."));
    EXPECT_EQ(labelText(page.view.get(), QStringLiteral("today-greeting")), QStringLiteral("Good evening."));
    EXPECT_EQ(labelText(page.view.get(), QStringLiteral("today-date-line")),
              QStringLiteral("Tuesday, March 4"));
}

TEST(LiveTodayView, PreparesADraftForTheChosenTeammateWithoutSendingIt)
{
    Page page;
    page.open();
    auto *picker = page.child<QComboBox>("today-draft-for");
    auto *request = page.child<QPlainTextEdit>("today-request");
    auto *prepare = page.child<QPushButton>("today-prepare-draft");
    // The most recently active teammate is the target until another is chosen.
    EXPECT_EQ(picker->currentText(), QStringLiteral("Ned"));
    EXPECT_TRUE(picker->isEnabled());
    QTest::keyClicks(request, QStringLiteral("  "));
    QTest::keyClick(request, Qt::Key_Return);
    EXPECT_FALSE(prepare->isEnabled()) << "a request of blanks and line breaks";

    picker->setFocus();
    const int milo = picker->findData(QStringLiteral("milo"));
    ASSERT_GE(milo, 0);
    picker->setCurrentIndex(milo);
    Q_EMIT picker->activated(milo);
    request->setPlainText(QStringLiteral("  Summarise the report\nfor the board  "));
    ASSERT_TRUE(prepare->isEnabled());
    QTest::mouseClick(prepare, Qt::LeftButton);
    settle();
    // The request goes to the window as typed, for Milo; the window trims it into the draft and shows Milo.
    ASSERT_EQ(page.prepared.size(), 1);
    EXPECT_EQ(page.prepared[0].first, QStringLiteral("  Summarise the report\nfor the board  "));
    EXPECT_EQ(page.prepared[0].second, QStringLiteral("milo"));
    EXPECT_TRUE(request->toPlainText().isEmpty());
    EXPECT_FALSE(prepare->isEnabled());
    EXPECT_EQ(picker->currentText(), QStringLiteral("Milo")) << "the choice stays while the page lives";
}

TEST(LiveTodayView, PickUpListsWorkingAndReadyTeammatesNewestFirstAndOpensTheirConversation)
{
    Page page;
    page.open();
    // Wren waits on an approval and Ned has a new reply: both are under "Needs you", not here.
    EXPECT_EQ(page.pickUpRows(), (QStringList{"ada", "milo"}));
    EXPECT_FALSE(page.shows("today-pick-up-empty"));
    QWidget *milo = nullptr;
    for (QWidget *row : page.view->findChildren<QWidget *>(QStringLiteral("today-pick-up-row"))) {
        if (row->property("botId") == QStringLiteral("milo"))
            milo = row;
    }
    ASSERT_TRUE(milo);
    EXPECT_EQ(milo->accessibleName(), QStringLiteral("Milo, Working…: Compiling the report"));
    QTest::mouseClick(milo, Qt::LeftButton);
    ASSERT_TRUE(page.window->revealRequest());
    EXPECT_EQ(page.window->revealRequest()->threadId, QStringLiteral("t-milo"));
    EXPECT_EQ(page.window->revealRequest()->messageId, std::nullopt);

    // A teammate that starts working on something new joins the list; one that stops stays, as ready.
    ZuzodozizOrir::Bot ned = page.overview.fleet().bots[1];
    ned.unread = false;
    page.update(ned);
    EXPECT_EQ(page.pickUpRows(), (QStringList{"ned", "ada", "milo"}));
}

// A change to one teammate touches its row only: the other rows are the same widgets (marked here), a
// teammate that changes status keeps its row with the new text, and one that joins gets a row of its own.
TEST(LiveTodayView, PickUpRowsStayInPlaceWhenTheFleetChanges)
{
    Page page;
    page.open();
    const auto rowOf = [&](const char *botId) -> QWidget * {
        for (QWidget *row : page.view->findChildren<QWidget *>(QStringLiteral("today-pick-up-row"))) {
            if (row->property("botId") == QLatin1String(botId) && row->isVisibleTo(page.view.get()))
                return row;
        }
        return nullptr;
    };
    ASSERT_TRUE(rowOf("ada") && rowOf("milo"));
    rowOf("ada")->setProperty("mark", QStringLiteral("ada"));
    rowOf("milo")->setProperty("mark", QStringLiteral("milo"));
    rowOf("milo")->setFocus();

    ZuzodozizOrir::Bot ned = page.overview.fleet().bots[1];
    ned.unread = false;
    page.update(ned);
    ZuzodozizOrir::Bot milo = page.overview.fleet().bots[2];
    milo.busy = false;
    page.update(milo);
    EXPECT_EQ(page.pickUpRows(), (QStringList{"ned", "ada", "milo"}));
    ASSERT_TRUE(rowOf("ned") && rowOf("ada") && rowOf("milo"));
    EXPECT_FALSE(rowOf("ned")->property("mark").isValid());
    EXPECT_EQ(rowOf("ada")->property("mark").toString(), QStringLiteral("ada"));
    EXPECT_EQ(rowOf("milo")->property("mark").toString(), QStringLiteral("milo"));
    EXPECT_EQ(rowOf("milo")->accessibleName(), QStringLiteral("Milo, Ready: Compiling the report"));
    EXPECT_TRUE(rowOf("milo")->hasFocus() || page.view->focusWidget() == rowOf("milo"));

    // The row a click opens is the teammate's as it is now.
    QTest::mouseClick(rowOf("ned"), Qt::LeftButton);
    ASSERT_TRUE(page.window->revealRequest());
    EXPECT_EQ(page.window->revealRequest()->threadId, QStringLiteral("t-ned"));
}

TEST(LiveTodayView, ShowsTheCalendarsPhasesAndRefreshIsOffWhileChecking)
{
    Page page;
    page.agenda->state->held = true;
    page.agenda->state->day =
        AgendaDay{QStringLiteral("local"),
                  QStringLiteral("2025-03-04"),
                  QStringLiteral("America/New_York"),
                  true,
                  {{QStringLiteral("e1"), QString(), QStringLiteral("2025-03-04T14:00:00Z"),
                    QStringLiteral("2025-03-04T14:30:00Z"), false, true},
                   {QStringLiteral("e2"), QStringLiteral("Offsite"), QStringLiteral("2025-03-04"),
                    QStringLiteral("2025-03-05"), true, false},
                   {QStringLiteral("e3"), QStringLiteral("Lunch"), QStringLiteral("noon"),
                    QStringLiteral("later"), false, true}}};
    page.open();
    auto *refresh = page.child<QPushButton>("today-calendar-refresh");
    EXPECT_TRUE(page.shows("today-calendar-checking"));
    EXPECT_FALSE(refresh->isEnabled());
    page.agenda->state->held = false;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return refresh->isEnabled(); }));
    EXPECT_FALSE(page.shows("today-calendar-checking"));
    EXPECT_EQ(labelText(page.view.get(), QStringLiteral("today-calendar-caption")),
              QStringLiteral("Team · read-only"));
    EXPECT_FALSE(page.shows("today-calendar-empty"));
    QStringList lines;
    for (QWidget *row : page.child("today-events")->findChildren<QWidget *>(QStringLiteral("today-event"))) {
        lines.append(row->findChild<QLabel *>(QStringLiteral("today-event-time"))->text() + u'|' +
                     row->findChild<QLabel *>(QStringLiteral("today-event-name"))->text());
    }
    EXPECT_EQ(lines, (QStringList{QString::fromUtf8("9:00\u202FAM – 9:30\u202FAM|Busy"), "All day|Offsite",
                                  "noon|Lunch"}));
    EXPECT_EQ(page.agenda->state->asked.size(), 3);

    // Refresh loads again, through the checking phase; a day without events says so.
    page.agenda->state->held = true;
    page.agenda->state->day.reset();
    QTest::mouseClick(refresh, Qt::LeftButton);
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_TRUE(page.shows("today-calendar-checking"));
    page.agenda->state->held = false;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return refresh->isEnabled(); }));
    EXPECT_EQ(page.agenda->state->asked.size(), 6);
    EXPECT_TRUE(page.shows("today-calendar-empty"));
    EXPECT_TRUE(page.child("today-events")->findChildren<QWidget *>(QStringLiteral("today-event")).isEmpty());

    // An unavailable calendar in the secondary ink, a failed load in orange, with the server's sentence.
    page.agenda->state->status = {false, false, std::nullopt};
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return refresh->isEnabled(); }));
    auto *message = page.child<QLabel>("today-calendar-message");
    EXPECT_EQ(message->text(), QStringLiteral("Calendar is unavailable on this server."));
    EXPECT_EQ(message->palette().color(QPalette::WindowText),
              TarselAppearance::secondaryInk().resolve(message));
    EXPECT_FALSE(page.shows("today-calendar-caption"));
    page.agenda->state->status = {true, true, std::nullopt};
    page.agenda->state->failures[QStringLiteral("calendars")].push_back(std::make_exception_ptr(
        TarselTransportError::server(502, QStringLiteral("The calendar file could not be read."))));
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return refresh->isEnabled(); }));
    EXPECT_EQ(message->text(), QStringLiteral("The calendar file could not be read."));
    EXPECT_EQ(message->palette().color(QPalette::WindowText), QColor(ViewInk::systemOrange));
}

TEST(LiveTodayView, AgendaRowsAreKeptPerEventAndUpdatedInPlace)
{
    Page page;
    const auto event = [](const char *id, const char *summary, const char *start) {
        return TarselMacCore::AgendaEvent{QLatin1String(id),
                                          QLatin1String(summary),
                                          QLatin1String(start),
                                          QStringLiteral("2025-03-04T23:00:00Z"),
                                          false,
                                          true};
    };
    page.agenda->state->day = AgendaDay{
        QStringLiteral("local"),
        QStringLiteral("2025-03-04"),
        QStringLiteral("America/New_York"),
        true,
        {event("e1", "Standup", "2025-03-04T14:00:00Z"), event("e2", "Review", "2025-03-04T15:00:00Z")}};
    page.open();
    auto *refresh = page.child<QPushButton>("today-calendar-refresh");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return refresh->isEnabled(); }));
    // The rows as laid out, top to bottom: id, time, name and the mark the test left on it.
    const auto rows = [&] {
        QList<QWidget *> shown;
        for (QWidget *row :
             page.child("today-events")->findChildren<QWidget *>(QStringLiteral("today-event")))
            shown.append(row);
        std::stable_sort(shown.begin(), shown.end(),
                         [](QWidget *a, QWidget *b) { return a->geometry().top() < b->geometry().top(); });
        QStringList lines;
        for (QWidget *row : shown) {
            lines.append(row->property("eventId").toString() + u'|' +
                         row->findChild<QLabel *>(QStringLiteral("today-event-time"))->text() + u'|' +
                         row->findChild<QLabel *>(QStringLiteral("today-event-name"))->text() + u'|' +
                         row->property("mark").toString());
        }
        return lines;
    };
    for (QWidget *row : page.child("today-events")->findChildren<QWidget *>(QStringLiteral("today-event")))
        row->setProperty("mark", row->property("eventId"));
    const QString nine = QString::fromUtf8("9:00\u202FAM – 6:00\u202FPM");
    const QString ten = QString::fromUtf8("10:00\u202FAM – 6:00\u202FPM");
    EXPECT_EQ(rows(), (QStringList{"e1|" + nine + "|Standup|e1", "e2|" + ten + "|Review|e2"}));

    // A reload that drops one event, renames and moves another and adds a third: the kept event's row is
    // the same widget with its new texts, in its new place; two events sharing an id both show.
    page.agenda->state->day->events = {event("e3", "Lunch", "2025-03-04T16:00:00Z"),
                                       event("e2", "Design review", "2025-03-04T14:00:00Z"),
                                       event("e3", "", "2025-03-04T17:00:00Z")};
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return refresh->isEnabled(); }));
    settle();
    const QString eleven = QString::fromUtf8("11:00\u202FAM – 6:00\u202FPM");
    const QString noon = QString::fromUtf8("12:00\u202FPM – 6:00\u202FPM");
    EXPECT_EQ(rows(), (QStringList{"e3|" + eleven + "|Lunch|", "e2|" + nine + "|Design review|e2",
                                   "e3|" + noon + "|Busy|"}));
}

TEST(LiveTodayView, LoadsTheCalendarOnceWhenFirstShown)
{
    Page page;
    page.open();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !page.view->agenda()->isChecking(); }));
    page.view->hide();
    page.view->show();
    settle();
    EXPECT_EQ(page.agenda->state->asked.size(), 3);
}

// "Needs you" keeps a row per teammate and reason: a newer card redraws Wren's row in place with its new
// words, and once nothing waits the row goes and the list says so.
TEST(LiveTodayView, NeedsYouRowsAreKeptPerTeammateAndReason)
{
    Page page;
    page.open();
    const auto rows = [&] { return page.view->findChildren<QWidget *>(QStringLiteral("needs-you-row")); };
    ASSERT_EQ(rows().size(), 1);
    QPointer<QWidget> wren = rows().first();
    EXPECT_EQ(wren->accessibleName(), QStringLiteral("Wren, Approval: Run it?"));

    ZuzodozizOrir::Bot newer = page.overview.team.bots[0];
    ASSERT_EQ(newer.id, QStringLiteral("wren"));
    const ZuzodozizOrir::Message card = approval("a2", 600, "r2",
                                                 {{"card",
                                                   {{"title", "Deploy it?"},
                                                    {"subtitle", ""},
                                                    {"options", {"Allow", "Deny"}},
                                                    {"requestId", "r2"},
                                                    {"tool", "shell"}}}});
    newer.messages = QList<ZuzodozizOrir::Message>{card};
    page.overview.cards = {{newer, card}};
    page.update(newer);
    settle();
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows().first(), wren.data()) << "the same row, redrawn";
    EXPECT_EQ(wren->accessibleName(), QStringLiteral("Wren, Approval: Deploy it?"));

    newer.messages = QList<ZuzodozizOrir::Message>{};
    page.overview.cards.clear();
    page.update(newer);
    settle();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(page.shows("needs-you-empty"));
}

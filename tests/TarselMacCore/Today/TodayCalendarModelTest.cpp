// The Today calendar's model over a fake contract: the phases of one load in order, which day and zone it
// asks for, the failure sentences, and when it loads at all.
#include "TarselMacCore/Today/TodayCalendarModel.h"

#include "TarselMacCore/Today/FakeAgenda.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Async/TransferError.h"
#include "support/TaskRunner.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;
using AgendaTest::FakeAgenda;
using Phase = TodayCalendarModel::Phase;

namespace {

// It is neither of the fixture calendars' own zones (Europe/Berlin, Asia/Tokyo), so an expected
// "America/New_York" can only come from the model's zone.
const QTimeZone newYork("America/New_York");
// 23:30 on 4 March in New York, already 5 March in UTC.
const QDateTime lateEvening = QDateTime(QDate(2025, 3, 4), QTime(23, 30), newYork).toUTC();

// Events made here differ in nothing but their id, so an order such as e2 before e1 can be told by
// the ids alone.
AgendaEvent event(const char *id)
{
    return {QString::fromUtf8(id),
            QStringLiteral("Standup"),
            QStringLiteral("2025-03-04T14:00:00Z"),
            QStringLiteral("2025-03-04T14:30:00Z"),
            false,
            true};
}

// A model over its own fake, with a clock that stands still. The test changes the fake's state
// after construction, and the model sees it because the fake reads that state at each request.
struct Fixture {
    std::shared_ptr<FakeAgenda> fake = std::make_shared<FakeAgenda>();
    // Declared after the fake because members are initialised in order and the model takes the
    // pointer.
    TodayCalendarModel model{fake, newYork, [] { return lateEvening; }};
    Fixture()
    {
        // "home" stands second but is the one with its last flag set, and the tests expect the day
        // to be asked of it: a model that simply took the first calendar would ask for "work".
        fake->state->calendars = {
            {QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("Europe/Berlin"), false},
            {QStringLiteral("home"), QStringLiteral("Home"), QStringLiteral("Asia/Tokyo"), true}};
    }
};

} // namespace

TEST(TodayCalendarModelTest, AsksTodayInTheModelsZoneOfThePickedCalendarAndShowsItsEvents)
{
    Fixture f;
    // The phase is Checking even before a load, so hasLoaded() is what tells a fresh model from a
    // loading one.
    EXPECT_EQ(f.model.phase(), Phase(TodayCalendarModel::Checking{}));
    EXPECT_FALSE(f.model.hasLoaded());
    // The answer has to match the calendar, date and zone asked for, otherwise the load ends in
    // Failed. The events come as e2, e1 to show that the model keeps the order it was given.
    f.fake->state->day = AgendaDay{QStringLiteral("home"),
                                   QStringLiteral("2025-03-04"),
                                   QStringLiteral("America/New_York"),
                                   true,
                                   {event("e2"), event("e1")}};
    runTask(f.model.load());
    EXPECT_TRUE(f.model.hasLoaded());
    // The date is 4 March although the clock's instant is 04:30 on 5 March in UTC, and the zone is
    // the model's, not the calendar's Asia/Tokyo.
    EXPECT_EQ(f.fake->state->asked,
              (QStringList{"status", "calendars", "day home 2025-03-04 America/New_York"}));
    // The agenda is titled with the calendar's name, "Home", not with its id.
    EXPECT_EQ(f.model.phase(),
              Phase(TodayCalendarModel::Agenda{
                  QStringLiteral("Home"), {event("e2"), event("e1")}, QStringLiteral("America/New_York")}));
}

// The number of requests shows where a load stopped: 1 is after the status, 2 after the calendars,
// 3 after the day. A phase that is right but reached with further requests still fails.
TEST(TodayCalendarModelTest, EndsInTheRightPhaseForEveryOutcome)
{
    using Unavailable = TodayCalendarModel::Unavailable;
    using Failed = TodayCalendarModel::Failed;
    // What the model will ask for, answered in full. Each variation below spoils one field of it,
    // so a failure belongs to that field.
    const AgendaDay asked{
        QStringLiteral("home"), QStringLiteral("2025-03-04"), QStringLiteral("America/New_York"), true, {}};
    // Works on a copy, so one case's change does not leak into the next.
    const auto withDay = [&](auto change) {
        AgendaDay day = asked;
        change(day);
        return std::optional<AgendaDay>(day);
    };
    const QString incomplete = QStringLiteral("Could not load a complete day. Please retry.");
    const QString generic = QStringLiteral("Could not load Calendar. Please retry.");
    // An empty day lets the fake echo the day it was asked for; a null "failing" queues no error.
    const struct Case {
        const char *name;
        AgendaCalendarStatus status;
        bool noCalendars;
        std::optional<AgendaDay> day;
        const char *failing;
        std::exception_ptr error;
        Phase phase;
        int requests;
    } cases[] = {
        {"sign-in",
         {true, true, true},
         false,
         {},
         nullptr,
         {},
         Unavailable{QStringLiteral("Sign in to connect your personal Calendar.")},
         1},
        {"not connected",
         {true, false, std::nullopt},
         false,
         {},
         nullptr,
         {},
         Unavailable{QStringLiteral("Calendar not connected")},
         1},
        {"not configured",
         {false, false, std::nullopt},
         false,
         {},
         nullptr,
         {},
         Unavailable{QStringLiteral("Calendar is unavailable on this server.")},
         1},
        {"no calendars",
         {true, true, std::nullopt},
         true,
         {},
         nullptr,
         {},
         Unavailable{QStringLiteral("No calendars to show.")},
         2},
        {"incomplete",
         {true, true, std::nullopt},
         false,
         withDay([](AgendaDay &d) { d.complete = false; }),
         nullptr,
         {},
         Failed{incomplete},
         3},
        {"other zone",
         {true, true, std::nullopt},
         false,
         withDay([](AgendaDay &d) { d.timeZone = QStringLiteral("UTC"); }),
         nullptr,
         {},
         Failed{incomplete},
         3},
        {"other date",
         {true, true, std::nullopt},
         false,
         withDay([](AgendaDay &d) { d.date = QStringLiteral("2025-03-05"); }),
         nullptr,
         {},
         Failed{incomplete},
         3},
        {"other calendar",
         {true, true, std::nullopt},
         false,
         withDay([](AgendaDay &d) { d.calendarId = QStringLiteral("work"); }),
         nullptr,
         {},
         Failed{incomplete},
         3},
        {"server sentence",
         {true, true, std::nullopt},
         false,
         {},
         "day",
         std::make_exception_ptr(
             TarselTransportError::server(404, QStringLiteral("That calendar is not on this server."))),
         Failed{QStringLiteral("That calendar is not on this server.")},
         3},
        {"server without a sentence",
         {true, true, std::nullopt},
         false,
         {},
         "calendars",
         std::make_exception_ptr(TarselTransportError::server(500, std::nullopt)),
         Failed{generic},
         2},
        {"server with an empty sentence",
         {true, true, std::nullopt},
         false,
         {},
         "status",
         std::make_exception_ptr(TarselTransportError::server(500, QString())),
         Failed{generic},
         1},
        {"unreadable",
         {true, true, std::nullopt},
         false,
         {},
         "status",
         std::make_exception_ptr(TarselTransportError::unreadable()),
         Failed{generic},
         1},
        {"lost connection",
         {true, true, std::nullopt},
         false,
         {},
         "day",
         std::make_exception_ptr(
             ZuzodozizOrir::TransferError(QNetworkReply::RemoteHostClosedError, QStringLiteral("closed"))),
         Failed{generic},
         3},
    };
    for (const Case &each : cases) {
        // New for each case, so the log and the failure queues start empty and the model has not
        // loaded yet.
        Fixture f;
        f.fake->state->status = each.status;
        if (each.noCalendars)
            f.fake->state->calendars.clear();
        f.fake->state->day = each.day;
        // The queue goes by the operation's bare word: "day", not the longer "day home ..." that
        // is logged.
        if (each.failing)
            f.fake->state->failures[QString::fromUtf8(each.failing)].push_back(each.error);
        runTask(f.model.load());
        EXPECT_EQ(f.model.phase(), each.phase) << each.name;
        // The fake logs a request before it throws, so the failing one counts too: an error in
        // "day" gives 3.
        EXPECT_EQ(f.fake->state->asked.size(), each.requests) << each.name;
    }
}

TEST(TodayCalendarModelTest, LoadIfNeededLoadsOnceAndLoadPassesThroughCheckingEveryTime)
{
    Fixture f;
    // The spy is attached before the first load. The model starts in Checking, so that load
    // announces only its end.
    QSignalSpy changed(&f.model, &TodayCalendarModel::phaseChanged);
    runTask(f.model.loadIfNeeded());
    runTask(f.model.loadIfNeeded());
    // Three requests in all: the second call found the model loaded and asked nothing.
    EXPECT_EQ(f.fake->state->asked.size(), 3);
    ASSERT_TRUE(std::holds_alternative<TodayCalendarModel::Agenda>(f.model.phase()));

    // A reload shows the checking phase while its requests are under way, and ends on the agenda again.
    f.fake->state->held = true;
    // The task starts running at once and stops at the fake's held status answer, so the checking
    // phase can be read here without running the event loop. This needs "held" to be set before
    // the call.
    auto reloading = f.model.load();
    EXPECT_TRUE(f.model.isChecking());
    // Let go before the task is awaited; otherwise the fake would go on sleeping in 5 ms steps and
    // the load would not end.
    f.fake->state->held = false;
    runTask(std::move(reloading));
    EXPECT_TRUE(std::holds_alternative<TodayCalendarModel::Agenda>(f.model.phase()));
    EXPECT_EQ(f.fake->state->asked.size(), 6);
    // The first load adds one signal and the reload two; the second loadIfNeeded() adds none.
    EXPECT_EQ(changed.count(), 3); // agenda, checking, agenda
    runTask(f.model.loadIfNeeded());
    EXPECT_EQ(f.fake->state->asked.size(), 6);
}

// The load is suspended in its first request when the model is destroyed. It must still finish
// when the answer comes, without using the model.
TEST(TodayCalendarModelTest, AnAnswerAfterTheModelIsGoneTouchesNothing)
{
    // Built without the fixture, because the model has to be destroyed on its own while the fake
    // lives on.
    auto fake = std::make_shared<FakeAgenda>();
    fake->state->held = true;
    auto model = std::make_unique<TodayCalendarModel>(fake, newYork, [] { return lateEvening; });
    auto loading = model->load();
    model.reset();
    fake->state->held = false;
    runTask(std::move(loading));
    // Without the model the load goes no further: "calendars" is not asked after the status
    // answer.
    EXPECT_EQ(fake->state->asked, QStringList{"status"});
}

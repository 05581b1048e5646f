// The Schedules store over a fake contract: order, the runs index, phases, notices, busy ids, reloads only
// after success, and replies that arrive after the store is gone.
#include "TarselMacCore/Routines/RoutinesModel.h"
#include "TarselMacCore/Routines/FakeRoutines.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Async/TransferError.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <algorithm>

using namespace TarselMacCore;
using namespace TestSupport;
using namespace RoutinesTest;

namespace {

const QString unreachable =
    QStringLiteral("Tarsel couldn’t reach your routines. Check the connection and try again.");
const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

class RoutinesModelTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeRoutines> fake = std::make_shared<FakeRoutines>();
    RoutinesModel model{fake, [] { return now; }};

    void fail(const QString &operation, std::exception_ptr error)
    {
        fake->state->failures[operation].push_back(error);
    }
    static std::exception_ptr serverError(std::optional<QString> message)
    {
        return std::make_exception_ptr(TarselTransportError::server(500, std::move(message)));
    }
    QList<QString> ids() const
    {
        QList<QString> result;
        for (const RoutineItem &item : model.routines())
            result.append(item.id);
        return result;
    }
    RoutineDraft validDraft() const
    {
        RoutineDraft draft(now);
        draft.name = QStringLiteral("Daily report");
        draft.prompt = QStringLiteral("Report");
        draft.botId = QStringLiteral("b1");
        return draft;
    }
};

TEST_F(RoutinesModelTest, LoadSortsAndIndexesRuns)
{
    EXPECT_EQ(model.phase().kind, RoutinesModel::Phase::Kind::loading);
    EXPECT_TRUE(fake->state->calls.isEmpty());
    fake->state->listing.routines = {routine("a", "A", 300), routine("b", "B"), routine("c", "C", 100),
                                     routine("d", "D")};
    fake->state->listing.runs = {run("1", "a", 10), run("2", "a", 50), run("3", "a", 10),
                                 run("4", "a", 40), run("5", "a", 30), run("6", "c", 99)};
    runTask(model.load());
    EXPECT_EQ(model.phase().kind, RoutinesModel::Phase::Kind::ready);
    EXPECT_EQ(ids(), (QList<QString>{"c", "a", "b", "d"}));
    QList<QString> runIds;
    for (const RoutineRunItem &r : model.runs())
        runIds.append(r.id);
    EXPECT_EQ(runIds, (QList<QString>{"6", "2", "4", "5", "1", "3"}));
    const auto latest = model.runs(QStringLiteral("a"), RoutinesModel::runsPerRow);
    ASSERT_EQ(latest.size(), 3);
    EXPECT_EQ(latest[0].id, QStringLiteral("2"));
    EXPECT_EQ(latest[2].id, QStringLiteral("5"));
    EXPECT_TRUE(model.runs(QStringLiteral("a"), 0).isEmpty());
    EXPECT_TRUE(model.runs(QStringLiteral("zz"), 3).isEmpty());
    EXPECT_EQ(model.runs(QStringLiteral("c"), 3).size(), 1);
}

TEST_F(RoutinesModelTest, PhasesAndFailureTexts)
{
    // A first failure with a server message; without one, or a lost connection, the fixed sentence.
    fail("routines", serverError(QStringLiteral("Database is down")));
    runTask(model.load());
    EXPECT_EQ(model.phase(), RoutinesModel::Phase::failed(QStringLiteral("Database is down")));
    EXPECT_TRUE(model.routines().isEmpty());
    fail("routines", serverError(std::nullopt));
    runTask(model.load());
    EXPECT_EQ(model.phase(), RoutinesModel::Phase::failed(unreachable));
    fail("routines", std::make_exception_ptr(ZuzodozizOrir::TransferError(
                         QNetworkReply::RemoteHostClosedError, QStringLiteral("closed"))));
    runTask(model.load());
    EXPECT_EQ(model.phase(), RoutinesModel::Phase::failed(unreachable));

    // An empty listing passes through loading each time; a shown list stays while reloading.
    QSignalSpy phases(&model, &RoutinesModel::phaseChanged);
    runTask(model.load());
    EXPECT_EQ(phases.count(), 2); // loading, ready
    fake->state->listing.routines = {routine("a", "A")};
    runTask(model.load());
    phases.clear();
    fail("routines", serverError(std::nullopt));
    runTask(model.load());
    EXPECT_EQ(phases.count(), 1);
    EXPECT_EQ(model.phase(), RoutinesModel::Phase::failed(unreachable));
    EXPECT_EQ(ids(), QList<QString>{"a"});
    runTask(model.load());
    EXPECT_EQ(model.phase().kind, RoutinesModel::Phase::Kind::ready);
    EXPECT_FALSE(model.notice());
}

TEST_F(RoutinesModelTest, SaveChecksSendsAndReloads)
{
    RoutineDraft blank(now);
    EXPECT_FALSE(runTask(model.save(blank)));
    EXPECT_EQ(model.notice(), QStringLiteral("Give the routine a name."));
    EXPECT_TRUE(fake->state->calls.isEmpty());

    // The notice is set before the reload.
    QList<QString> noticeAtReload;
    fake->state->listing.routines = {routine("new", "Daily report")};
    QObject::connect(&model, &RoutinesModel::listsChanged, &model,
                     [&] { noticeAtReload.append(model.notice().value_or(QString())); });
    EXPECT_TRUE(runTask(model.save(validDraft())));
    EXPECT_EQ(model.notice(), QStringLiteral("Created Daily report."));
    EXPECT_EQ(noticeAtReload, QList<QString>{"Created Daily report."});
    ASSERT_EQ(fake->state->calls.size(), 2);
    EXPECT_EQ(fake->state->calls[0].operation, QStringLiteral("create"));
    EXPECT_EQ(fake->state->calls[0].body, validDraft().createBody());
    EXPECT_EQ(fake->state->calls[1].operation, QStringLiteral("routines"));

    // Editing with no changes: true, no request, notice kept.
    const RoutinesModel::Editing editing{QStringLiteral("new"), validDraft()};
    EXPECT_TRUE(runTask(model.save(validDraft(), editing)));
    EXPECT_EQ(fake->state->calls.size(), 2);
    EXPECT_EQ(model.notice(), QStringLiteral("Created Daily report."));

    RoutineDraft renamed = validDraft();
    renamed.name = QStringLiteral("Weekly report");
    EXPECT_TRUE(runTask(model.save(renamed, editing)));
    EXPECT_EQ(fake->state->calls[2].operation, QStringLiteral("update"));
    EXPECT_EQ(fake->state->calls[2].id, QStringLiteral("new"));
    EXPECT_EQ(fake->state->calls[2].body, (nlohmann::json{{"name", "Weekly report"}}));
    EXPECT_EQ(model.notice(), QStringLiteral("Saved Weekly report."));

    // A refused save: the server's message, no reload. A failed reload after success still returns true.
    fail("update", std::make_exception_ptr(TarselTransportError::server(422, QStringLiteral("Name taken"))));
    renamed.name = QStringLiteral("Other");
    const qsizetype before = fake->state->calls.size();
    EXPECT_FALSE(runTask(model.save(renamed, editing)));
    EXPECT_EQ(model.notice(), QStringLiteral("Name taken"));
    EXPECT_EQ(fake->state->calls.size(), before + 1);
    fail("routines", serverError(std::nullopt));
    EXPECT_TRUE(runTask(model.save(validDraft())));
    EXPECT_EQ(model.phase(), RoutinesModel::Phase::failed(unreachable));
}

TEST_F(RoutinesModelTest, RowActionsKeepTheirIdsBusyUntilTheReloadEnds)
{
    const RoutineItem digest = routine("r1", "Digest");
    fake->state->listing.routines = {digest};
    fake->state->delay = std::chrono::milliseconds(30);

    auto first = model.setEnabled(digest, false);
    EXPECT_TRUE(model.busyIds().contains("r1"));
    auto second = model.setEnabled(digest, false); // dropped at once
    runTask(std::move(second));
    EXPECT_EQ(fake->count("update"), 1);
    // A run's id is its own: cancelling it does not block "Run now" on its routine.
    auto cancelling = model.cancel(run("x1", "r1", 5, "running"));
    EXPECT_TRUE(model.busyIds().contains("x1"));
    auto starting = model.runNow(digest); // r1 is busy: dropped
    runTask(std::move(starting));
    EXPECT_EQ(fake->count("run"), 0);
    runTask(std::move(first));
    runTask(std::move(cancelling));
    EXPECT_TRUE(model.busyIds().isEmpty());
    EXPECT_EQ(fake->state->calls[0].body, (nlohmann::json{{"enabled", false}}));
    EXPECT_EQ(fake->count("routines"), 2);
    EXPECT_EQ(model.notice(), QStringLiteral("Cancelled Name of r1."));

    fake->state->delay = std::chrono::milliseconds(0);
    struct Case {
        std::function<QCoro::Task<>()> act;
        QString notice;
    };
    const QList<Case> cases = {
        {[&] { return model.setEnabled(digest, false); }, "Digest is paused."},
        {[&] { return model.setEnabled(digest, true); }, "Digest is on."},
        {[&] { return model.runNow(digest); }, "Digest is running now."},
        {[&] { return model.remove(digest); }, "Deleted Digest."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.notice.toStdString());
        const int reloads = fake->count("routines");
        runTask(c.act());
        EXPECT_EQ(model.notice(), c.notice);
        EXPECT_EQ(fake->count("routines"), reloads + 1);
    }
    // A refused deletion: the error text, the id freed, no reload, the routine still listed.
    fail("delete", serverError(QStringLiteral("Routine is running")));
    const int reloads = fake->count("routines");
    runTask(model.remove(digest));
    EXPECT_EQ(model.notice(), QStringLiteral("Routine is running"));
    EXPECT_EQ(fake->count("routines"), reloads);
    EXPECT_TRUE(model.busyIds().isEmpty());
    EXPECT_EQ(ids(), QList<QString>{"r1"});

    model.dismissNotice();
    EXPECT_FALSE(model.notice());
    model.dismissNotice();
    EXPECT_FALSE(model.notice());
}

// "… is running now." stays while the run it started is listed as under way (or not listed yet), and
// goes once the listing shows that run ended; an earlier run that ended long ago does not count.
TEST_F(RoutinesModelTest, TheRunningNoticeGoesWhenItsRunEnds)
{
    const RoutineItem digest = routine("r1", "Digest");
    fake->state->listing.routines = {digest};
    fake->state->listing.runs = {run("old", "r1", 5, "completed")};
    runTask(model.load());
    runTask(model.runNow(digest)); // the reload does not list the new run yet
    EXPECT_EQ(model.notice(), QStringLiteral("Digest is running now."));
    fake->state->listing.runs = {run("old", "r1", 5, "completed"), run("new", "r1", 9, "running")};
    runTask(model.load());
    EXPECT_EQ(model.notice(), QStringLiteral("Digest is running now."));
    fake->state->listing.runs = {run("old", "r1", 5, "completed"), run("new", "r1", 9, "completed")};
    runTask(model.load());
    EXPECT_FALSE(model.notice());

    // Another notice set meanwhile is not taken away by the end of the run.
    fake->state->listing.runs = {run("old", "r1", 5, "completed")};
    runTask(model.load());
    runTask(model.runNow(digest));
    runTask(model.setEnabled(digest, false));
    EXPECT_EQ(model.notice(), QStringLiteral("Digest is paused."));
    fake->state->listing.runs = {run("old", "r1", 5, "completed"), run("next", "r1", 9, "failed")};
    runTask(model.load());
    EXPECT_EQ(model.notice(), QStringLiteral("Digest is paused."));
}

TEST_F(RoutinesModelTest, RepliesAfterTheStoreIsGoneTouchNothing)
{
    auto store = std::make_unique<RoutinesModel>(fake);
    fake->state->listing.routines = {routine("r1", "Digest")};
    fake->state->delay = std::chrono::milliseconds(30);
    auto loading = store->load();
    auto acting = store->runNow(routine("r1", "Digest"));
    auto saving = store->save(validDraft());
    store.reset(); // the tab is switched while all three wait
    runTask(std::move(loading));
    runTask(std::move(acting));
    EXPECT_TRUE(runTask(std::move(saving)));
    // The work the server accepted is not repeated or followed by a reload nobody shows.
    EXPECT_EQ(fake->count("routines"), 1);
    EXPECT_EQ(fake->count("run"), 1);
    EXPECT_EQ(fake->count("create"), 1);
}

} // namespace

// A run started by hand ends on the server with no word to the client: while a listed run is active the
// listing is asked again by itself, until none is, so the row comes to say how the run ended.
TEST_F(RoutinesModelTest, AnActiveRunIsFollowedUntilItEnds)
{
    model.setFollowInterval(std::chrono::milliseconds(0));
    const auto loads = [&] {
        return std::count_if(fake->state->calls.cbegin(), fake->state->calls.cend(),
                             [](const Call &call) { return call.operation == u"routines"; });
    };
    fake->state->listing.routines = {routine("a", "Morning brief", 100)};
    fake->state->listing.runs = {run("1", "a", 10, QStringLiteral("running"))};
    runTask(model.load());
    EXPECT_TRUE(model.followsActiveRuns());
    ASSERT_TRUE(waitUntil([&] { return loads() >= 2; }));
    EXPECT_EQ(model.runs("a", 1).value(0).status, u"running") << "still running on the server";

    // A failed listing keeps following the run it shows as active.
    fail("routines", serverError(QStringLiteral("Busy")));
    ASSERT_TRUE(waitUntil([&] { return fake->state->failures[QStringLiteral("routines")].empty(); }));
    const qsizetype afterFailure = loads();
    ASSERT_TRUE(waitUntil([&] { return loads() > afterFailure; }));

    RoutineRunItem failed = run("1", "a", 10, QStringLiteral("failed"));
    failed.error = QStringLiteral("The model provider refused the request.");
    fake->state->listing.runs = {failed};
    ASSERT_TRUE(waitUntil([&] { return model.runs("a", 1).value(0).status == u"failed"; }));
    EXPECT_EQ(model.phase().kind, RoutinesModel::Phase::Kind::ready);
    EXPECT_EQ(model.runs("a", 1).value(0).detail(), u"The model provider refused the request.");
    EXPECT_FALSE(model.followsActiveRuns()) << "nothing left to follow";
    const qsizetype settled = loads();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(loads(), settled) << "no listing is asked for once no run is active";

    // A listing without active runs is not followed at all.
    RoutinesModel other{fake, [] { return now; }};
    runTask(other.load());
    EXPECT_FALSE(other.followsActiveRuns());
}

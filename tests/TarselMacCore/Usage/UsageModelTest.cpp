// The Usage section's store over a fake contract: states, the failure texts, and late replies.
#include "TarselMacCore/Usage/UsageModel.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Usage/FakeUsage.h"
#include "support/TaskRunner.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;
using UsageTest::FakeUsage;

namespace {

// The turn count serves as a mark that tells one report from another, so a test can see which
// answer the store holds. The total repeats the single row to keep the report consistent.
UsageReport reportWith(qint64 turns)
{
    UsageReport report;
    report.rows = {{QStringLiteral("b"),
                    QStringLiteral("Ada"),
                    std::nullopt,
                    {1, 2, std::nullopt, turns},
                    std::nullopt}};
    report.total = report.rows[0].usage;
    return report;
}

// Queues the error under "usage", the name `FakeUsage` answers by; under another name the load
// would return the set report instead.
void failNext(FakeUsage &fake, std::exception_ptr error)
{
    fake.calls->failures[QStringLiteral("usage")].push_back(error);
}

} // namespace

TEST(UsageModelTest, LoadsReportsAndWordsFailures)
{
    auto fake = std::make_shared<FakeUsage>();
    UsageModel model(fake);
    // The store starts out as loading, before anything has been asked for.
    EXPECT_EQ(model.state(), UsageModel::State(UsageModel::Loading{}));
    *fake->report = reportWith(3);
    runTask(model.load());
    EXPECT_EQ(model.state(), UsageModel::State(UsageModel::Ready{reportWith(3)}));

    const QString unreachable =
        QStringLiteral("Tarsel couldn’t reach the server. Check the connection and try again.");
    // Only a sentence from the server is shown as it is. An error status without one, an
    // unreadable reply and an exception from outside the transport all get the same general text.
    const std::pair<std::exception_ptr, QString> failures[] = {
        {std::make_exception_ptr(TarselTransportError::server(500, QStringLiteral("The database is busy."))),
         QStringLiteral("The database is busy.")},
        {std::make_exception_ptr(TarselTransportError::server(500, std::nullopt)), unreachable},
        {std::make_exception_ptr(TarselTransportError::unreadable()), unreachable},
        {std::make_exception_ptr(std::runtime_error("socket")), unreachable},
    };
    for (const auto &[error, text] : failures) {
        failNext(*fake, error);
        runTask(model.load());
        EXPECT_EQ(model.state(), UsageModel::State(UsageModel::Failed{text}));
    }
    *fake->report = reportWith(4);
    // A failure does not stick: the next good answer replaces it.
    runTask(model.load());
    EXPECT_EQ(model.state(), UsageModel::State(UsageModel::Ready{reportWith(4)}));
}

TEST(UsageModelTest, AReloadKeepsTheReportUntilItsAnswerAndALateAnswerTouchesNothing)
{
    auto fake = std::make_shared<FakeUsage>();
    auto model = std::make_unique<UsageModel>(fake);
    *fake->report = reportWith(1);
    runTask(model->load());
    // The delay holds the answer back, which makes the state between the request and the reply
    // observable.
    fake->calls->delay = std::chrono::milliseconds(50);
    *fake->report = reportWith(2);
    // Attached after the first load, so it counts only what the reload changes.
    QSignalSpy changed(model.get(), &UsageModel::stateChanged);
    auto reloading = model->load();
    EXPECT_EQ(model->state(), UsageModel::State(UsageModel::Ready{reportWith(1)}));
    runTask(std::move(reloading));
    EXPECT_EQ(model->state(), UsageModel::State(UsageModel::Ready{reportWith(2)}));
    // The store goes straight from the old report to the new one. A step back to loading in
    // between would add a second signal.
    EXPECT_EQ(changed.count(), 1);

    auto late = model->load();
    // The store is destroyed while its answer is still pending, so the rest of the task must not
    // rely on it being alive. The fake stays alive through the test's own pointer.
    model.reset();
    runTask(std::move(late)); // finishes without touching the dropped store
    // The first load, the reload and the late one: the dropped store had really asked, so its
    // answer did arrive after it was gone.
    EXPECT_EQ(fake->calls->calls.size(), 3);
}

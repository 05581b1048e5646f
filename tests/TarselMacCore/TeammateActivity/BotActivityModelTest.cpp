/*
 * Drives the activity model through loads and older pages with a fake transport in place of the
 * network. Each test queues replies, calls load or loadMore, and checks the model's lists, phase
 * and cursor, sometimes through the audit list model built on top. Replies can be held behind
 * gates, which lets a test look at the model while a read is still under way. Replies must be
 * queued before the call that uses them, because a read takes its reply as soon as it is called.
 */
#include "TarselMacCore/TeammateActivity/BotActivityModel.h"
#include "TarselMacCore/TeammateActivity/BotActivityAuditList.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "support/TaskRunner.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

#include <deque>
#include <variant>

using namespace TarselMacCore;
using TestSupport::runTask;
using TestSupport::waitUntil;
using ZuzodozizOrir::CancellationToken;

namespace {

// A cancellation token used as a latch: cancelling it means open. The copy placed in a queue must
// share its state with the one the test keeps, or opening the latter would release nothing.
struct Gate {
    CancellationToken token;
    void open() const { token.cancel(); }
};

// With no gate the reply comes at once. An exception_ptr in the variant makes the read fail with
// that exception.
template <typename T> struct Scripted {
    std::optional<Gate> gate;
    std::variant<T, std::exception_ptr> reply;
};

// Each read answers from its queue, held until its gate opens (or its token is cancelled).
class FakeActivity : public BotActivityTransport {
public:
    // The queues and counters are mutable because the transport's read methods are const.
    mutable std::deque<Scripted<QList<WhyRun>>> runs;
    mutable std::deque<Scripted<AuditPage>> pages;
    // Holds the cursor of each audit read in call order, nullopt for a first page, so its size is
    // also the number of audit requests.
    mutable QList<std::optional<QString>> auditCursors;
    mutable int auditCancellations = 0;

    // Not a coroutine itself: the reply leaves the queue during the call, so replies match the
    // order of calls and not the order in which gates open.
    QCoro::Task<QList<WhyRun>> whyRuns(QString, int limit, CancellationToken) const override
    {
        EXPECT_EQ(limit, 50);
        Scripted<QList<WhyRun>> next = take(runs, QList<WhyRun>{});
        // The caller's token is dropped and a fresh one passed, which nobody can cancel. The null
        // counter is therefore not reached.
        return answerIn<QList<WhyRun>>(next.gate, next.reply, {}, nullptr);
    }
    QCoro::Task<AuditPage> auditPage(QString, int limit, std::optional<QString> before,
                                     CancellationToken token) const override
    {
        EXPECT_EQ(limit, 50);
        auditCursors.append(before);
        Scripted<AuditPage> next = take(pages, AuditPage{});
        return answerIn<AuditPage>(next.gate, next.reply, token, &auditCancellations);
    }

private:
    // A read with nothing queued succeeds at once with the fallback, an empty result. That is why
    // a test can script only the runs or only the pages.
    template <typename T> static Scripted<T> take(std::deque<Scripted<T>> &queue, T fallback)
    {
        if (queue.empty())
            return {std::nullopt, std::move(fallback)};
        Scripted<T> next = std::move(queue.front());
        queue.pop_front();
        return next;
    }
    // The parameters are taken by value because the coroutine can stay suspended after the
    // caller's local reply is gone.
    template <typename T>
    static QCoro::Task<T> answerIn(std::optional<Gate> gate, std::variant<T, std::exception_ptr> reply,
                                   CancellationToken token, int *cancellations)
    {
        if (gate) {
            // Either token resumes the wait, so a read whose gate stays shut can still be ended by
            // its caller.
            ZuzodozizOrir::WakeUp wake;
            wake.onCancel(gate->token);
            wake.onCancel(token);
            co_await std::move(wake);
        }
        // Checked before the reply, so a cancelled read throws even when a result was scripted.
        if (token.isCancelled()) {
            ++*cancellations;
            throw ZuzodozizOrir::OperationCancelled();
        }
        if (auto *error = std::get_if<std::exception_ptr>(&reply))
            std::rethrow_exception(*error);
        co_return std::get<T>(reply);
    }
};

WhyRun run(const char *id)
{
    return {QString::fromLatin1(id), u"thread"_qs, 1.0, u"intent"_qs, {}, u"done"_qs, {}, {}};
}

AuditEntry entry(const char *id, const char *decision = "approved")
{
    return {QString::fromLatin1(id), 1.0, u"Bash"_qs, QString::fromLatin1(decision), {}, u"ls"_qs};
}

QStringList ids(const QList<AuditEntry> &entries)
{
    QStringList result;
    for (const AuditEntry &e : entries)
        result << e.id;
    return result;
}

// The members are declared in order of dependence: the model takes the transport, the rows point
// to the model and the tester to the rows. Destruction runs the other way, so no pointer outlives
// its target. In Fatal mode the tester aborts the run if the rows signal a change that does not
// fit their contents.
struct ActivityModelTest : ::testing::Test {
    std::shared_ptr<FakeActivity> transport = std::make_shared<FakeActivity>();
    BotActivityModel model{u"bot-1"_qs, transport};
    BotActivityAuditList rows{&model};
    QAbstractItemModelTester tester{&rows, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// Without a message the error carries only its status, which leaves the wording to the model.
std::exception_ptr serverError(int status, std::optional<QString> message = std::nullopt)
{
    return std::make_exception_ptr(TarselTransportError::server(status, std::move(message)));
}

} // namespace

TEST_F(ActivityModelTest, LoadFillsBothListsAndTallies)
{
    transport->runs.push_back({std::nullopt, QList<WhyRun>{run("r1")}});
    transport->pages.push_back({std::nullopt, AuditPage{{entry("a"), entry("b", "denied"), entry("c", "auto"),
                                                         entry("d", "expired")},
                                                        u"cur"_qs}});
    // The model reports loading before load has been called at all.
    EXPECT_EQ(model.phase().kind, BotActivityModel::Phase::Kind::loading);
    runTask(model.load());
    EXPECT_EQ(model.phase().kind, BotActivityModel::Phase::Kind::ready);
    EXPECT_EQ(model.runs().size(), 1);
    EXPECT_EQ(rows.rowCount(), 4);
    EXPECT_EQ(model.nextBefore(), u"cur");
    // The approved, denied and auto entries count one each. The expired entry has a row but enters
    // no tally, so four rows give three counts of 1.
    EXPECT_EQ(model.approvalCounts(), (BotActivityModel::ApprovalCounts{1, 1, 1}));
    EXPECT_EQ(rows.index(1).data(BotActivityAuditList::CaptionRole).toString(),
              u"You denied \u00B7 Bash \u00B7 ");
}

TEST_F(ActivityModelTest, AFailedRunReadCancelsTheAuditReadAndKeepsTheLists)
{
    runTask(model.load());
    transport->runs.push_back({std::nullopt, QList<WhyRun>{run("kept")}});
    transport->pages.push_back({std::nullopt, AuditPage{{entry("kept")}, std::nullopt}});
    runTask(model.load());

    // Only the gate of the runs is ever opened. The load can finish only if the failed run read
    // makes the model cancel the audit read, which would otherwise wait forever.
    const Gate runsHeld, auditHeld;
    transport->runs.push_back({runsHeld, serverError(500, u"The server is busy."_qs)});
    transport->pages.push_back({auditHeld, AuditPage{{entry("dropped")}, std::nullopt}});
    // Started but not awaited, so both reads are waiting at their gates when the first one opens.
    auto loading = model.load();
    runsHeld.open();
    runTask(std::move(loading));
    EXPECT_EQ(transport->auditCancellations, 1);
    EXPECT_EQ(model.phase(),
              (BotActivityModel::Phase{BotActivityModel::Phase::Kind::failed, u"The server is busy."_qs}));
    // Both lists still come from the previous load, although a new page had been scripted.
    EXPECT_EQ(ids(model.audit()), QStringList{u"kept"_qs});
    EXPECT_EQ(model.runs().front().runId, u"kept");

    transport->runs.push_back({std::nullopt, serverError(500)});
    runTask(model.load());
    EXPECT_EQ(model.phase().message, BotActivityModel::failureSentence());
    // Here the run read succeeds from its empty queue and the audit read fails, so either failure
    // fails the load.
    transport->pages.push_back({std::nullopt, std::make_exception_ptr(TarselTransportError::unreadable())});
    runTask(model.load());
    EXPECT_EQ(
        model.phase().message,
        u"Tarsel couldn\u2019t load this teammate\u2019s activity. Check the connection and try again.");
}

TEST_F(ActivityModelTest, OlderPagesDropKnownIdsAndEndOnARepeatedCursorOrAFailure)
{
    transport->pages.push_back({std::nullopt, AuditPage{{entry("a"), entry("b")}, u"c1"_qs}});
    runTask(model.load());
    // "b" and "a" are already listed and dropped, while "c" and "d" are appended in page order,
    // giving a, b, c, d.
    transport->pages.push_back(
        {std::nullopt, AuditPage{{entry("b"), entry("c"), entry("a"), entry("d")}, u"c2"_qs}});
    runTask(model.loadMore());
    EXPECT_EQ(ids(model.audit()), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs}));
    EXPECT_EQ(rows.rowCount(), 4);
    EXPECT_EQ(model.nextBefore(), u"c2");
    // All known: nothing added, but the cursor moves.
    transport->pages.push_back({std::nullopt, AuditPage{{entry("d")}, u"c3"_qs}});
    runTask(model.loadMore());
    EXPECT_EQ(model.audit().size(), 4);
    EXPECT_EQ(model.nextBefore(), u"c3");
    // The same cursor back ends paging.
    transport->pages.push_back({std::nullopt, AuditPage{{entry("e")}, u"c3"_qs}});
    // The read asked with "c3" and got "c3" back. Its new entry "e" is still added, making five,
    // and then the cursor is cleared so paging cannot loop.
    runTask(model.loadMore());
    EXPECT_EQ(model.nextBefore(), std::nullopt);
    EXPECT_EQ(model.audit().size(), 5);
    // With no cursor left this sends nothing: the recorded cursors stay at four, one from the load
    // and three from older pages.
    runTask(model.loadMore());
    EXPECT_EQ(transport->auditCursors,
              (QList<std::optional<QString>>{std::nullopt, u"c1"_qs, u"c2"_qs, u"c3"_qs}));

    // A failed page ends paging quietly; a load brings the first page and its cursor back.
    transport->pages.push_back({std::nullopt, AuditPage{{entry("a")}, u"c1"_qs}});
    // A load replaces the list instead of merging into it, so the five entries shrink to "a".
    runTask(model.load());
    transport->pages.push_back({std::nullopt, serverError(500)});
    runTask(model.loadMore());
    EXPECT_EQ(model.nextBefore(), std::nullopt);
    // Unlike a failed load, a failed older page leaves the phase at ready and the entries in
    // place.
    EXPECT_EQ(model.phase().kind, BotActivityModel::Phase::Kind::ready);
    EXPECT_EQ(ids(model.audit()), QStringList{u"a"_qs});
}

TEST_F(ActivityModelTest, TwoQuickCallsSendOneRequest)
{
    transport->pages.push_back({std::nullopt, AuditPage{{entry("a")}, u"c1"_qs}});
    runTask(model.load());
    const Gate held;
    transport->pages.push_back({held, AuditPage{{entry("b")}, std::nullopt}});
    auto first = model.loadMore();
    EXPECT_TRUE(model.loadingMore());
    // The first call is still held at its gate, so this one must return without a request of its
    // own.
    auto second = model.loadMore();
    held.open();
    runTask(std::move(first));
    runTask(std::move(second));
    // One read from the load and one from the first loadMore.
    EXPECT_EQ(transport->auditCursors.size(), 2);
    EXPECT_FALSE(model.loadingMore());
    EXPECT_EQ(ids(model.audit()), (QStringList{u"a"_qs, u"b"_qs}));
}

/*
 * Checks how account change pings, stream openings and settled conflicts lead to new reads of a
 * bot and of the conflict status. The fake transport records each call and leaves it open until a
 * test answers it, so a test decides which reads overlap and in what order they end. Calls show up
 * in the fake as soon as a read starts, and answers reach the callbacks before answer() returns,
 * so most checks need no event loop. The rereader keeps one gate per bot and one for the status: a
 * request during a running read becomes a single further read.
 */
#include "ZuzodozizOrir/Accounts/BotFileRereader.h"
#include "ZuzodozizOrir/Accounts/BotFileTransport.h"

#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Async/WakeUp.h"

#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace ZuzodozizOrir;

namespace {

// One call the fake received; it stays unanswered until the test answers it.
struct Call {
    QString operation; // "bot", "status" or "resolve"
    QString id;
    std::optional<BotFileKeep> keep;
    // Serves as a one-shot signal: cancelling it means the answer is ready, not that the call was
    // given up.
    CancellationToken answered;
    std::optional<Bot> bot;
    std::optional<BotFilesStatus> status;
};

// Takes the shared pointer by value so that the coroutine's own frame keeps the call alive while
// it is suspended. The result is read after waking, so it is whatever answer() stored.
template <typename T> QCoro::Task<std::optional<T>> answerOf(std::shared_ptr<Call> call)
{
    // A call that was answered before anyone awaited it must not wait for a signal that has
    // already been given.
    if (!call->answered.isCancelled()) {
        WakeUp wake;
        wake.onCancel(call->answered);
        co_await std::move(wake);
    }
    // One coroutine serves both reply types; T picks the field, and the other one stays empty.
    if constexpr (std::is_same_v<T, Bot>)
        co_return call->bot;
    else
        co_return call->status;
}

class FakeBotFiles final : public BotFileTransport {
public:
    QCoro::Task<std::optional<Bot>> botFileBot(QString id) const override
    {
        // record() is an argument, so it runs before the coroutine is entered and the call is
        // counted even if nobody awaits the task.
        return answerOf<Bot>(record("bot", id));
    }
    QCoro::Task<std::optional<BotFilesStatus>> botFilesStatus() const override
    {
        return answerOf<BotFilesStatus>(record("status", {}));
    }
    QCoro::Task<std::optional<BotFilesStatus>> resolveBotFile(QString id, BotFileKeep keep) const override
    {
        auto call = record("resolve", id);
        // Set before answerOf starts, so the choice is already visible to a test that looks up the
        // pending call.
        call->keep = keep;
        return answerOf<BotFilesStatus>(call);
    }

    // An empty id matches every call of the operation, so count("bot") adds up the reads of all
    // bots.
    qsizetype count(const QString &operation, const QString &id = {}) const
    {
        return std::count_if(calls.begin(), calls.end(), [&](const auto &call) {
            return call->operation == operation && (id.isEmpty() || call->id == id);
        });
    }
    // The oldest unanswered call of the operation (and id).
    std::shared_ptr<Call> pending(const QString &operation, const QString &id = {}) const
    {
        for (const auto &call : calls) {
            if (call->operation == operation && (id.isEmpty() || call->id == id) &&
                !call->answered.isCancelled())
                return call;
        }
        // Marks the test as failed but still returns a detached call, so the answer() that follows
        // has something to write to instead of a null pointer.
        ADD_FAILURE() << "no pending " << operation.toStdString() << " " << id.toStdString();
        return std::make_shared<Call>();
    }
    qsizetype pendingCount() const
    {
        return std::count_if(calls.begin(), calls.end(),
                             [](const auto &c) { return !c->answered.isCancelled(); });
    }

    // Mutable because the transport's methods are const but have to note their calls. Entries stay
    // after being answered, so positions and counts cover the whole test.
    mutable QList<std::shared_ptr<Call>> calls;

private:
    std::shared_ptr<Call> record(const QString &operation, const QString &id) const
    {
        auto call = std::make_shared<Call>();
        call->operation = operation;
        call->id = id;
        calls.append(call);
        return call;
    }
};

Bot teammate(const QString &id)
{
    Bot bot;
    bot.id = id;
    bot.name = "Name of " + id;
    return bot;
}

// The bot has to be stored before the signal, since cancelling resumes the waiting coroutine,
// which reads the field at once. A failed read is passed as std::optional<Bot>(), because a bare
// std::nullopt would fit both overloads.
void answer(const std::shared_ptr<Call> &call, std::optional<Bot> bot)
{
    call->bot = std::move(bot);
    call->answered.cancel();
}

void answer(const std::shared_ptr<Call> &call, std::optional<BotFilesStatus> status)
{
    call->status = std::move(status);
    call->answered.cancel();
}

AccountChangePing botPing(const std::optional<QString> &id, const QString &scope = "bot")
{
    return AccountChangePing{scope, id, "other-device", "2026-01-02T03:04:05Z"};
}

class BotFileRereaderTest : public ::testing::Test {
protected:
    // Member initializers run before this body, so the fake already exists when the rereader is
    // built around it.
    BotFileRereaderTest() { makeRereader(); }

    void makeRereader()
    {
        // The lambda holds its own shared pointer, so the fake outlives a rereader or a read that
        // still uses it.
        rereader = std::make_unique<BotFileRereader>(
            BotFileRereader::Dependencies::over([fake = fake] { return fake; }));
        rereader->onBot = [this](const Bot &bot) { botsSeen.append(bot.id); };
        rereader->onConflicts = [this](const QList<QString> &list) { conflictLists.append(list); };
    }

    std::shared_ptr<FakeBotFiles> fake = std::make_shared<FakeBotFiles>();
    std::unique_ptr<BotFileRereader> rereader;
    QList<QString> botsSeen;
    QList<QList<QString>> conflictLists;
};

} // namespace

TEST_F(BotFileRereaderTest, OnlyBotPingsWithAnIdStartReads)
{
    // The scope must be exactly "bot", including case, and the id must be present and not empty.
    // The return value tells whether the ping was taken.
    for (const AccountChangePing &ping :
         {botPing(std::nullopt), botPing(QString("")), botPing("a", "bot-index"), botPing("a", "Bot"),
          botPing("a", "bots")}) {
        EXPECT_FALSE(rereader->received(ping)) << ping.scope.toStdString();
    }
    EXPECT_TRUE(fake->calls.isEmpty());

    EXPECT_TRUE(rereader->received(botPing("a")));
    // One accepted ping starts two reads, the bot itself and the status, because a changed file
    // may also have changed the conflicts.
    EXPECT_EQ(fake->count("bot", "a"), 1);
    EXPECT_EQ(fake->count("status"), 1);
}

TEST_F(BotFileRereaderTest, ABurstOfPingsBecomesOneReadAndOneMore)
{
    rereader->received(botPing("a"));
    // Three more pings while the first read runs leave one wish, not three, so "a" is read twice
    // in total.
    for (int i = 0; i < 3; ++i)
        rereader->received(botPing("a"));
    rereader->received(botPing("b")); // another teammate is read beside it
    EXPECT_EQ(fake->count("bot", "a"), 1);
    EXPECT_EQ(fake->count("bot", "b"), 1);
    EXPECT_EQ(fake->count("status"), 1);

    // Ending the first read hands over its bot and starts the wished one straight away. The result
    // of the first is still reported, although a newer read follows.
    answer(fake->pending("bot", "a"), teammate("a"));
    EXPECT_EQ(botsSeen, QList<QString>{"a"});
    EXPECT_EQ(fake->count("bot", "a"), 2);
    answer(fake->pending("status"), BotFilesStatus{true, {"a"}});
    EXPECT_EQ(conflictLists, QList<QList<QString>>{{"a"}});
    EXPECT_EQ(fake->count("status"), 2);

    answer(fake->pending("bot", "a"), teammate("a"));
    answer(fake->pending("status"), BotFilesStatus{true, {"a"}});
    answer(fake->pending("bot", "b"), teammate("b"));
    // The second round had no ping during it, so nothing further starts. Five pings led to two
    // reads of "a", one of "b" and two of the status.
    EXPECT_EQ(fake->count("bot", "a"), 2);
    EXPECT_EQ(fake->count("bot", "b"), 1);
    EXPECT_EQ(fake->count("status"), 2);
    EXPECT_EQ(fake->pendingCount(), 0);
    EXPECT_EQ(botsSeen, (QList<QString>{"a", "a", "b"}));
    // The same list again is no change.
    EXPECT_EQ(conflictLists, QList<QList<QString>>{{"a"}});
    EXPECT_EQ(rereader->conflicts(), QList<QString>{"a"});
}

TEST_F(BotFileRereaderTest, AFailedReadEndsAndFreesItsGate)
{
    rereader->received(botPing("a"));
    answer(fake->pending("bot", "a"), std::optional<Bot>()); // e.g. a reply for another teammate
    answer(fake->pending("status"), std::optional<BotFilesStatus>());
    EXPECT_TRUE(botsSeen.isEmpty());
    EXPECT_TRUE(conflictLists.isEmpty());
    EXPECT_EQ(fake->pendingCount(), 0);

    // A new ping calls out immediately. Had the failure left the gate closed, this would merely be
    // noted as a wish and the counts would stay at 1.
    rereader->received(botPing("a"));
    EXPECT_EQ(fake->count("bot", "a"), 2);
    EXPECT_EQ(fake->count("status"), 2);
}

TEST_F(BotFileRereaderTest, StreamOpeningsRereadTheStatusOnlyWhenFresh)
{
    // With true, the opening asks for no read. With false it goes through the same status gate as
    // refreshStatus(), so the three requests below become one read and one more.
    rereader->streamOpened(true);
    EXPECT_TRUE(fake->calls.isEmpty());
    rereader->streamOpened(false);
    rereader->streamOpened(false);
    rereader->refreshStatus();
    EXPECT_EQ(fake->count("status"), 1);
    answer(fake->pending("status"), BotFilesStatus{false, {}});
    EXPECT_EQ(fake->count("status"), 2);
    answer(fake->pending("status"), BotFilesStatus{false, {}});
    EXPECT_EQ(fake->count("status"), 2);
    EXPECT_EQ(fake->count("bot"), 0);
    // The reported list is empty and so was the one held from the start, hence no notification.
    EXPECT_TRUE(conflictLists.isEmpty());
}

TEST_F(BotFileRereaderTest, SettlingReplacesTheListAndRereadsOnlyForTheDrive)
{
    const BotFilesStatus afterwards{true, {"b"}};

    // The resolve call is already pending before the task is run, so the answer can be given first
    // and runTask then just finishes it.
    auto here = rereader->resolve("a", BotFileKeep::here);
    answer(fake->pending("resolve", "a"), afterwards);
    TestSupport::runTask(std::move(here));
    EXPECT_EQ(fake->calls.last()->keep, BotFileKeep::here);
    EXPECT_EQ(conflictLists, QList<QList<QString>>{{"b"}});
    EXPECT_EQ(fake->count("bot"), 0);
    // The reply to resolve brings the new status with it, so no separate status read is needed.
    // Keeping the version here leaves the local bot as it is, so that isn't read either.
    EXPECT_EQ(fake->count("status"), 0);

    // A read of the teammate is running: keeping the Drive's version makes it the one further read.
    rereader->received(botPing("a"));
    auto drive = rereader->resolve("a", BotFileKeep::drive);
    answer(fake->pending("resolve", "a"), BotFilesStatus{true, {}});
    TestSupport::runTask(std::move(drive));
    EXPECT_EQ(conflictLists, (QList<QList<QString>>{{"b"}, {}}));
    // Still 1, because the read begun by the ping is not finished and might bring the version from
    // before the settling. The wish turns into a second read once it ends.
    EXPECT_EQ(fake->count("bot", "a"), 1);
    answer(fake->pending("bot", "a"), teammate("a"));
    EXPECT_EQ(fake->count("bot", "a"), 2);
    answer(fake->pending("bot", "a"), teammate("a"));
    EXPECT_EQ(fake->count("bot", "a"), 2);

    // Nothing idle: keeping the Drive's version reads the teammate at once.
    auto driveAgain = rereader->resolve("c", BotFileKeep::drive);
    answer(fake->pending("resolve", "c"), BotFilesStatus{true, {}});
    TestSupport::runTask(std::move(driveAgain));
    EXPECT_EQ(fake->count("bot", "c"), 1);
    EXPECT_EQ(fake->count("status"), 1); // only the ping's
}

TEST_F(BotFileRereaderTest, AFailedSettlingChangesNothing)
{
    rereader->refreshStatus();
    answer(fake->pending("status"), BotFilesStatus{true, {"a"}});
    auto task = rereader->resolve("a", BotFileKeep::drive);
    answer(fake->pending("resolve", "a"), std::optional<BotFilesStatus>());
    TestSupport::runTask(std::move(task));
    // The list from the earlier status read stays, and the bot is not read even though the Drive's
    // version was chosen: both steps depend on a reply having arrived.
    EXPECT_EQ(rereader->conflicts(), QList<QString>{"a"});
    EXPECT_EQ(conflictLists.size(), 1);
    EXPECT_EQ(fake->count("bot"), 0);
}

TEST_F(BotFileRereaderTest, ResetDropsWhatEarlierReadsBringBack)
{
    rereader->reset(); // an empty list stays empty without a call
    EXPECT_TRUE(conflictLists.isEmpty());

    rereader->received(botPing("a"));
    answer(fake->pending("status"), BotFilesStatus{true, {"a"}});
    ASSERT_EQ(conflictLists.size(), 1);
    rereader->received(botPing("a")); // a further read of "a" and the status are wished
    auto settling = rereader->resolve("a", BotFileKeep::drive);
    // Four calls so far: the read of "a", the answered status, a second status read, and the
    // resolve. The second ping's wish for "a" has made no call yet.
    const qsizetype callsBefore = fake->calls.size();

    rereader->reset();
    EXPECT_EQ(conflictLists.last(), QList<QString>{});
    EXPECT_EQ(conflictLists.size(), 2);

    // The gates start afresh: a new read of "a" runs beside the old one.
    rereader->received(botPing("a"));
    // Two more calls, bot and status, although the old ones are unanswered. If reset kept the
    // gates closed, both would wait for reads whose results no longer matter.
    EXPECT_EQ(fake->calls.size(), callsBefore + 2);

    // Everything of the old epoch arrives and is dropped: no teammate, no list, no further read.
    answer(fake->calls[0], teammate("a")); // the first read of "a"
    answer(fake->pending("resolve", "a"), BotFilesStatus{true, {"x"}});
    TestSupport::runTask(std::move(settling));
    // Just the second status read is still open here, so a status answer fits. mid() gives a copy,
    // which keeps the loop steady if an answer were to add a call.
    for (const auto &call : fake->calls.mid(0, callsBefore)) {
        if (!call->answered.isCancelled())
            answer(call, BotFilesStatus{true, {"old"}});
    }
    EXPECT_TRUE(botsSeen.isEmpty());
    EXPECT_EQ(conflictLists.size(), 2);
    EXPECT_TRUE(rereader->conflicts().isEmpty());
    EXPECT_EQ(fake->calls.size(), callsBefore + 2);

    // The new epoch's reads still pass their gates.
    rereader->received(botPing("a"));
    // The old reads ending must not have opened the new gates, so this ping becomes a wish.
    // Answering the new read then starts the third read of "a".
    EXPECT_EQ(fake->calls.size(), callsBefore + 2);
    answer(fake->pending("bot", "a"), teammate("a"));
    EXPECT_EQ(botsSeen, QList<QString>{"a"});
    EXPECT_EQ(fake->count("bot", "a"), 3);
}

TEST_F(BotFileRereaderTest, ADroppedRereaderEndsItsReads)
{
    rereader->received(botPing("a"));
    // This is the smart pointer's reset, which destroys the rereader, not its own reset(). The
    // suspended reads wake up afterwards and must neither call back nor start anything.
    rereader.reset();
    answer(fake->pending("bot", "a"), teammate("a"));
    answer(fake->pending("status"), BotFilesStatus{true, {"a"}});
    EXPECT_TRUE(botsSeen.isEmpty());
    EXPECT_TRUE(conflictLists.isEmpty());
    EXPECT_EQ(fake->calls.size(), 2);
}

TEST(BotFileRereaderDependencies, WithoutATransportEveryReadIsNothing)
{
    std::shared_ptr<FakeBotFiles> current;
    // Captured by reference, so the later assignment is seen. The pointer is declared before the
    // rereader and therefore outlives it.
    BotFileRereader rereader(BotFileRereader::Dependencies::over([&current] { return current; }));
    int bots = 0;
    rereader.onBot = [&](const Bot &) { ++bots; };
    rereader.received(botPing("a"));
    rereader.received(botPing("a")); // the gates were freed: no read is left hanging
    TestSupport::runTask(rereader.resolve("a", BotFileKeep::drive));
    EXPECT_EQ(bots, 0);

    // The transport is asked for at each start, so one that arrives later is used.
    current = std::make_shared<FakeBotFiles>();
    rereader.received(botPing("a"));
    EXPECT_EQ(current->count("bot", "a"), 1);
    EXPECT_EQ(current->count("status"), 1);
    answer(current->pending("bot", "a"), teammate("a"));
    EXPECT_EQ(bots, 1);
}

TEST(BotFileRereaderDependencies, AnOperationThatThrowsCountsAsNothing)
{
    int botReads = 0;
    BotFileRereader::Dependencies dependencies{
        [&botReads](QString) -> QCoro::Task<std::optional<Bot>> {
            // Without a co_await or co_return this lambda is an ordinary function, so it throws at
            // the call itself rather than inside a task.
            ++botReads;
            throw std::runtime_error("broken");
        },
        []() -> QCoro::Task<std::optional<BotFilesStatus>> {
            co_return BotFilesStatus{true, {"a"}};
        },
        [](QString, BotFileKeep) -> QCoro::Task<std::optional<BotFilesStatus>> { co_return std::nullopt; },
    };
    BotFileRereader rereader(dependencies);
    rereader.received(botPing("a"));
    rereader.received(botPing("a"));
    // The second ping reads again, so the exception was absorbed and the gate freed.
    EXPECT_EQ(botReads, 2);
    // A missing operation is nothing too.
    BotFileRereader bare(BotFileRereader::Dependencies{});
    // True although there is nothing to call: the result speaks about the ping, not about a read.
    EXPECT_TRUE(bare.received(botPing("a")));
    TestSupport::runTask(bare.resolve("a", BotFileKeep::drive));
    EXPECT_TRUE(bare.conflicts().isEmpty());
    // The status read of the same ping went through despite the broken bot read.
    EXPECT_EQ(rereader.conflicts(), QList<QString>{"a"});
}

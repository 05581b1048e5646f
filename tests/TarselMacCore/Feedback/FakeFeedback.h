/*
 * Lets code written against FeedbackTransport run in tests without a server. FakeFeedback keeps
 * its script and its log in one FeedbackState held by shared pointer, so a test can change replies
 * or read results after handing the fake over, even though the overridden methods are const.
 * Submissions, the public list and votes are answered through RoutinesTest::answer, while the
 * caller's own items go through mineAfter, which has its own delay. Both paths write to the same
 * call log and draw on the same failure queues.
 */
#pragma once

// An in-memory stand-in for the feedback contract: records each call, answers with the lists and vote the
// test set (or a queued failure per operation), and with a delay keeps its caller waiting.

#include "TarselMacCore/Feedback/FeedbackTransport.h"
#include "TarselMacCore/Routines/FakeRoutines.h"

namespace FeedbackTest {

using namespace TarselMacCore;

inline FeedbackRequest request(QString id, qint64 votes, qint64 createdMs, bool voted = false)
{
    FeedbackRequest r;
    r.id = std::move(id);
    r.title = QStringLiteral("Title of ") + r.id;
    r.votes = votes;
    r.votedByMe = voted;
    r.createdAt = QDateTime::fromMSecsSinceEpoch(createdMs, QTimeZone::utc());
    return r;
}

struct FeedbackState {
    std::shared_ptr<RoutinesTest::FakeState> calls = std::make_shared<RoutinesTest::FakeState>();
    // Votes and dates run opposite ways (3 votes at 1000 ms, 1 vote at 2000 ms), so the two sort
    // orders give opposite lists.
    QList<FeedbackRequest> requests{request(QStringLiteral("old"), 3, 1000),
                                    request(QStringLiteral("new"), 1, 2000)};
    QList<FeedbackMineItem> mine{{QStringLiteral("m1"), FeedbackKind::bug, QStringLiteral("Crash"),
                                  FeedbackStatus::open, std::nullopt}};
    FeedbackVote vote{7, true};
    QList<std::pair<FeedbackKind, QString>> submitted;
    std::optional<QString> lastAppVersion;
    std::chrono::milliseconds mineDelay{0};
    int mineFinished = 0;
};

// The state is taken by value so the shared pointer in the coroutine keeps it alive across the
// delay, even if the fake is gone.
inline QCoro::Task<QList<FeedbackMineItem>> mineAfter(std::shared_ptr<FeedbackState> state)
{
    state->calls->calls.append({QStringLiteral("mine"), {}, {}});
    if (state->mineDelay.count() > 0)
        co_await QCoro::sleepFor(state->mineDelay);
    // Counted before a queued failure is thrown, so failed calls count as finished too.
    ++state->mineFinished;
    auto &queued = state->calls->failures[QStringLiteral("mine")];
    if (!queued.empty()) {
        const auto failure = queued.front();
        queued.pop_front();
        std::rethrow_exception(failure);
    }
    // A copy: QCoro's co_return takes an lvalue by move, which would empty the fake's own list.
    QList<FeedbackMineItem> mine = state->mine;
    co_return mine;
}

class FakeFeedback final : public FeedbackTransport {
public:
    std::shared_ptr<FeedbackState> state = std::make_shared<FeedbackState>();

    QCoro::Task<QString> submitFeedback(FeedbackKind kind, QString title, QString,
                                        std::optional<QString> appVersion) const override
    {
        // Recorded before the answer is chosen, so a submission that then fails is in the list as
        // well.
        state->submitted.append({kind, title});
        state->lastAppVersion = appVersion;
        return RoutinesTest::answer(state->calls, QStringLiteral("submit"), {}, {}, QStringLiteral("new-id"));
    }
    QCoro::Task<QList<FeedbackRequest>> feedbackRequests(FeedbackSort sort) const override
    {
        return RoutinesTest::answer(state->calls, QStringLiteral("requests"), toString(sort), {},
                                    state->requests);
    }
    QCoro::Task<FeedbackVote> voteFeedback(QString id) const override
    {
        return RoutinesTest::answer(state->calls, QStringLiteral("vote"), id, {}, state->vote);
    }
    QCoro::Task<QList<FeedbackMineItem>> myFeedback() const override { return mineAfter(state); }
};

} // namespace FeedbackTest

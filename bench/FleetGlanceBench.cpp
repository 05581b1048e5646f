// The fleet glance over a large account: 200 teammates and 50 rooms holding 10,000 messages, a tenth of
// the teammates busy, a tenth unread, a few waiting approvals. One round is what the phone does after a
// state change: the update lines, the mood and the widget snapshot.
#include "BenchCheck.h"

#include "StoreFixtures.h"

#include "ZuzodozizOrir/Fleet/FleetMood.h"
#include "ZuzodozizOrir/Fleet/FleetSnapshot.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <benchmark/benchmark.h>

using namespace ZuzodozizOrir;
using namespace StoreFixtures;

namespace {

// The last digit of a teammate's number decides its state, so the states do not overlap: 0 is
// busy, 1 is unread, and 3 waits for an approval in every other ten (3, 23, 43 and so on).
// Teammates 49, 99, 149 and 199 are hidden.
CompanionState largeFleet()
{
    CompanionState state;
    constexpr int bots = 200, rooms = 50, messagesPerThread = 40; // 250 threads x 40 = 10,000 messages
    for (int b = 0; b < bots; ++b) {
        const std::string id = "bot" + std::to_string(b), thread = "tb" + std::to_string(b);
        nlohmann::json extra = {{"busy", b % 10 == 0}, {"unread", b % 10 == 1}, {"hidden", b % 50 == 49}};
        // Must match the id that fill() gives the thread's last message, such as tb7-m39.
        extra["activeLeafId"] = thread + "-m" + std::to_string(messagesPerThread - 1);
        state.bots.append(bot(id.c_str(), thread.c_str(), extra));
    }
    for (int r = 0; r < rooms; ++r) {
        const std::string id = "room" + std::to_string(r), thread = "tr" + std::to_string(r);
        nlohmann::json extra = {{"memberIds", {"bot" + std::to_string(r), "bot" + std::to_string(r + 1)}},
                                {"unread", r % 5 == 0}};
        // Rooms 0, 7, 14 and so on up to 49 are busy, each with its own first member as the busy
        // one.
        if (r % 7 == 0)
            extra["busyBotId"] = "bot" + std::to_string(r);
        state.rooms.append(room(id.c_str(), thread.c_str(), extra));
    }
    // `index` numbers the threads across teammates and rooms; it sets the message times and picks
    // the threads that end in an approval.
    const auto fill = [&](const std::string &thread, int index) {
        QList<Message> list;
        for (int m = 0; m < messagesPerThread; ++m) {
            const std::string id = thread + "-m" + std::to_string(m);
            nlohmann::json extra = {{"text", "A line of conversation number " + std::to_string(m)}};
            // Each message points at the one before it, so following the parents back from the
            // last one passes through all 40; only the first has none.
            if (m > 0)
                extra["parentId"] = thread + "-m" + std::to_string(m - 1);
            // Holds for 13 of the 250 threads: ten teammates and rooms 3, 23 and 43, whose indexes
            // are 203, 223 and 243.
            if (m == messagesPerThread - 1 && index % 20 == 3)
                list.append(approval(id.c_str(), 1000.0 * index + m, ("req-" + id).c_str(), extra));
            else
                list.append(message(id.c_str(), m % 2 ? "bot" : "user", "text", 1000.0 * index + m, extra));
        }
        state.messages.insert(QString::fromStdString(thread), list);
    };
    for (int b = 0; b < bots; ++b)
        fill("tb" + std::to_string(b), b);
    // Room indexes carry on after the teammates', so room 3 has index 203 and its messages start
    // at time 203000.
    for (int r = 0; r < rooms; ++r)
        fill("tr" + std::to_string(r), bots + r);
    // The step of ten picks exactly the teammates marked busy above, so each of them has a partial
    // reply of 300 characters.
    for (int b = 0; b < bots; b += 10)
        state.streaming.insert(QStringLiteral("tb%1").arg(b), QString(300, u'w'));
    return state;
}

void BM_FleetGlance(benchmark::State &run)
{
    const CompanionState state = largeFleet();
    BenchCheck::require(state.bots.size() == 200 && state.rooms.size() == 50 && state.messages.size() == 250,
                        "the account is not 200 teammates and 50 rooms");
    // Both must be non-empty, or the loop would time a glance with no lines or no approvals in it.
    BenchCheck::require(!fleetUpdates(state).isEmpty() && !state.pendingApprovals().isEmpty(),
                        "the glance finds nothing to say");
    for (auto _ : run) {
        const QList<FleetUpdate> updates = fleetUpdates(state);
        int approvals = 0, working = 0, unread = 0;
        for (const FleetUpdate &update : updates) {
            // Each comparison adds 0 or 1; updates of other kinds are left out of the three counts
            // the mood is made from.
            approvals += update.kind == FleetUpdate::Kind::needsYou;
            working += update.kind == FleetUpdate::Kind::working;
            unread += update.kind == FleetUpdate::Kind::toReview;
        }
        const FleetSnapshot snapshot =
            fleetSnapshot(state, FleetMood::from(false, approvals, working, unread));
        benchmark::DoNotOptimize(updates);
        benchmark::DoNotOptimize(snapshot);
    }
    // Worked out again after the timing, because the loop's own list is gone by then; the state is
    // const and has not changed.
    const QList<FleetUpdate> updates = fleetUpdates(state);
    run.counters["lines"] = double(updates.size());
    run.counters["waiting"] = double(state.pendingApprovals().size());
}
BENCHMARK(BM_FleetGlance)->Unit(benchmark::kMillisecond);

} // namespace

// Segment-mode Drive synchronisations through the real local server (Node on loopback, its data folder under
// the system's temporary folder) and the application's own HTTP client, at 10 and at 10,000 events of
// history, on two accounts of one server, in turn so that both meet the same load of the machine:
//   - a run with nothing new;
//   - a send as Ask Tarsel makes it without the provider: the user's message sealed, stored and queued, a
//     synchronisation that uploads it, the branch's recent history read for the reply's context, the reply
//     stored and queued, a synchronisation that uploads it.
// The server keeps at most 10,000 segments per account, so the long history starts 42 events short of it and
// reaches it with the last of the 21 sends. Needs node and the built server (npm run build).
#include "AssistantSegmentChain.h"
#include "BenchCheck.h"

#include "support/TaskRunner.h"

#include "TarselMacCore/Drive/AssistantDriveClient.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "TarselMacCore/Transport/AccountIdentityClient.h"
#include "ZuzodozizOrir/Assistant/AssistantArchiveRunner.h"
#include "ZuzodozizOrir/Assistant/AssistantConversationArchive.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncCoordinator.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentCodec.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace TarselMacCore;
using namespace ZuzodozizOrir;
using namespace std::chrono_literals;

namespace {

constexpr int sends = 21;
constexpr int serverLimit = 10'000;

// The built server under Node, on a port it picks itself, without any model provider.
struct Server {
    QTemporaryDir root;
    QProcess process;
    QString origin;

    Server()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        const QString entry = QStringLiteral(TARSEL_SOURCE_DIR "/dist-server/index.js");
        BenchCheck::require(!node.isEmpty() && QFile::exists(entry),
                            "node or dist-server is missing (run npm run build)");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZUV_PORT"), QStringLiteral("0"));
        env.insert(QStringLiteral("ZUV_DATA_DIR"), root.filePath(QStringLiteral("data")));
        for (const char *provider : {"OPENAI_API_KEY", "ANTHROPIC_API_KEY", "ZUV_LOCAL_MODEL_URL"})
            env.insert(QString::fromLatin1(provider), QString());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QStringLiteral(TARSEL_SOURCE_DIR));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(node, {entry});
        static const QRegularExpression listening(
            QStringLiteral("\\[server\\] listening on http://[^\\s]*:(\\d+)\\s"));
        QByteArray output;
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(200);
            output += process.readAll();
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
            if (match.hasMatch()) {
                origin = QStringLiteral("http://127.0.0.1:") + match.captured(1);
                return;
            }
        }
        BenchCheck::fail("the server did not come up: " + output.toStdString());
    }
    ~Server()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(2000);
    }
};

// Uploads the segments as a device's first synchronisation would, several at a time.
QCoro::Task<int> uploadAll(std::shared_ptr<AssistantDriveClient> drive,
                           QList<AssistantEncryptedSegmentOutboxEntry> entries)
{
    int stored = 0;
    constexpr qsizetype inFlight = 16;
    for (qsizetype at = 0; at < entries.size(); at += inFlight) {
        std::vector<QCoro::Task<NativeAssistantSegmentReceipt>> uploads;
        for (qsizetype i = at; i < std::min(at + inFlight, entries.size()); ++i)
            uploads.push_back(drive->uploadAssistantSegment(entries[i]));
        for (auto &upload : uploads) {
            const NativeAssistantSegmentReceipt receipt = co_await std::move(upload);
            if (receipt.status == AssistantDriveStoreStatus::stored && !receipt.duplicate)
                ++stored;
        }
    }
    co_return stored;
}

// One account with its own device: a thread of `size` events, each answering the one before, held by the
// device and by the server as after the device uploaded them all.
struct Account {
    Account(const Server &server, int size)
        : size(size)
    {
        const QString email = QStringLiteral("drive-%1@example.test").arg(size);
        const ZerezuvAccount account =
            TestSupport::runTask(SignInClient::signIn(server.origin, email, QStringLiteral("correct horse battery"),
                                                      SignInClient::SignInMode::signUp),
                                 30s);
        const TransportCore core(account);
        scope = TestSupport::runTask(AccountIdentityClient(core).authenticatedAccountIdentity(), 30s)
                    .accountScopeIdentifier();
        drive = std::make_shared<AssistantDriveClient>(core);
        // The store's and queue's limits raised, for the history of 10,000.
        store = std::make_shared<AssistantEncryptedEventStore>(QUrl::fromLocalFile(root.filePath("archive")),
                                                               100'000, 5'242'880, qsizetype(1) << 40);
        outbox = std::make_shared<AssistantEncryptedOutbox>(QUrl::fromLocalFile(root.filePath("outbox")),
                                                            100'000, 5'242'880, qsizetype(1) << 40);
        runner = std::make_shared<AssistantArchiveRunner>(
            std::make_shared<AssistantConversationArchive>(store, outbox, bundle, scope));
        coordinator = std::make_unique<AssistantDriveSyncCoordinator>(store, outbox, runner, drive, scope, bundle);

        const QList<AssistantEncryptedSegmentOutboxEntry> uploads = AssistantSegmentChain::sealed(
            scope, bundle, thread, size, QString::fromLatin1(assistantSecureRandomBytes(300).toBase64()), &head);
        AssistantSegmentChain::store(*store, uploads);
        const int stored = TestSupport::runTask(uploadAll(drive, uploads), 30min);
        BenchCheck::require(stored == size, "the server did not store the whole history");
        const AssistantDriveSyncResult first = sync();
        BenchCheck::require(first == AssistantDriveSyncResult{0, 0, 0, 0, size, size},
                            "the device and the server do not hold the same history");
        const NativeAssistantSegmentListing listing = TestSupport::runTask(drive->listAssistantSegments(), 1min);
        BenchCheck::require(listing.segments.size() == size && !listing.changesSince,
                            "the server's listing is not the whole history");
    }

    AssistantDriveSyncResult sync() { return TestSupport::runTask(coordinator->synchronize(), 10min); }

    // A run with nothing new, in milliseconds.
    double syncWithNothingNew()
    {
        const auto start = std::chrono::steady_clock::now();
        const AssistantDriveSyncResult result = sync();
        const auto end = std::chrono::steady_clock::now();
        if (result != AssistantDriveSyncResult{0, 0, 0, 0, size, size})
            BenchCheck::fail("a run with nothing new changed something");
        return std::chrono::duration<double, std::milli>(end - start).count();
    }

    // One send with its two synchronisations, in milliseconds.
    double send()
    {
        const auto start = std::chrono::steady_clock::now();
        const AssistantConversationArchiveRecord mine = TestSupport::runTask(
            runner->append(AssistantConversationRole::user, QStringLiteral("a short message"), thread, {head},
                           ++at),
            1min);
        const AssistantDriveSyncResult first = sync();
        const QList<AssistantConversationArchiveRecord> context =
            TestSupport::runTask(runner->recentCausalAncestry(thread, mine.eventID, 16), 1min);
        const AssistantConversationArchiveRecord reply = TestSupport::runTask(
            runner->append(AssistantConversationRole::assistant, QStringLiteral("a short reply"), thread,
                           {mine.eventID}, ++at),
            1min);
        const AssistantDriveSyncResult second = sync();
        const auto end = std::chrono::steady_clock::now();
        BenchCheck::require(first == AssistantDriveSyncResult{0, 0, 1, 0, size + 1, size + 1} &&
                                second == AssistantDriveSyncResult{0, 0, 1, 0, size + 2, size + 2},
                            "a send did not upload its two messages and nothing else");
        BenchCheck::require(context.size() == qMin(size + 1, 16) && context.last().eventID == mine.eventID,
                            "the reply's context is not the branch's recent history");
        head = reply.eventID;
        size += 2;
        return std::chrono::duration<double, std::milli>(end - start).count();
    }

    QTemporaryDir root;
    int size;
    qint64 at = 1'000'000;
    QString scope;
    AssistantKeyBundle bundle = AssistantKeyBundle::generate();
    AssistantOpaqueID thread = AssistantOpaqueID::generate();
    AssistantOpaqueID head = thread;
    std::shared_ptr<AssistantDriveClient> drive;
    std::shared_ptr<AssistantEncryptedEventStore> store;
    std::shared_ptr<AssistantEncryptedOutbox> outbox;
    std::shared_ptr<AssistantArchiveRunner> runner;
    std::unique_ptr<AssistantDriveSyncCoordinator> coordinator;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Alternates the two accounts, each first in every other round; the medians and their ratio.
template <typename Measure> void inTurn(benchmark::State &state, Account &small, Account &large, Measure measure,
                                        const char *what)
{
    QList<double> smallTimes, largeTimes;
    bool smallFirst = true;
    const int smallAtStart = small.size, largeAtStart = large.size;
    for (auto _ : state) {
        if (smallFirst) {
            smallTimes.append(measure(small));
            largeTimes.append(measure(large));
        } else {
            largeTimes.append(measure(large));
            smallTimes.append(measure(small));
        }
        smallFirst = !smallFirst;
    }
    state.counters["ms_small"] = median(smallTimes);
    state.counters["ms_large"] = median(largeTimes);
    state.counters["ratio"] = median(largeTimes) / median(smallTimes);
    std::printf("%s through the local server, median of %lld: %.3f ms at %d events, %.3f ms at %d (%.2fx)\n", what,
                static_cast<long long>(smallTimes.size()), median(smallTimes), smallAtStart, median(largeTimes),
                largeAtStart, median(largeTimes) / median(smallTimes));
    std::fflush(stdout);
}

struct Accounts {
    Server server;
    Account small{server, 10};
    Account large{server, serverLimit - 2 * sends};
};

Accounts &accounts()
{
    static Accounts shared;
    return shared;
}

void nothingNewAt10And10000(benchmark::State &state)
{
    Accounts &shared = accounts();
    inTurn(state, shared.small, shared.large, [](Account &account) { return account.syncWithNothingNew(); },
           "a run with nothing new");
}

void sendAt10And10000(benchmark::State &state)
{
    Accounts &shared = accounts();
    inTurn(state, shared.small, shared.large, [](Account &account) { return account.send(); },
           "a send with its two synchronisations");
}

} // namespace

BENCHMARK(nothingNewAt10And10000)->Iterations(21)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(sendAt10And10000)->Iterations(sends)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

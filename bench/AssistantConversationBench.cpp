// Ask Tarsel's unlocking of a history of 2,000 records in one branch (identity and Drive status faked, no
// network, Drive not connected so nothing is synchronised): the identity and keychain reads, opening the
// stores, decrypting every record and the branch's causal history. And the bounded context of one reply
// over that branch. The folders live under the system's temporary folder.
#include "BenchCheck.h"

#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include "TarselMacCore/Assistant/AssistantRecoveryKeychain.h"
#include "TarselMacCore/Assistant/NativeAssistantConversationModel.h"
#include "TarselMacCore/Assistant/NativeAssistantConversationRules.h"
#include "TarselMacCore/Transport/AccountIdentityClient.h"
#include "ZuzodozizOrir/Assistant/AssistantArchiveRunner.h"
#include "ZuzodozizOrir/Assistant/AssistantConversationArchive.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentCodec.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace TarselMacCore;
using namespace ZuzodozizOrir;

namespace {

constexpr int recordCount = 2000;

class Identity final : public AssistantIdentityTransport {
public:
    explicit Identity(AuthenticatedTarselAccount account)
        : m_account(std::move(account))
    {
    }
    QCoro::Task<AuthenticatedTarselAccount> authenticatedAccountIdentity() const override
    {
        co_return m_account;
    }

private:
    AuthenticatedTarselAccount m_account;
};

class DriveStatus final : public AssistantDriveStatusTransport {
public:
    QCoro::Task<NativeVisibleDriveStatus> nativeVisibleDriveStatus() const override
    {
        // With both flags false the model settles in the driveDisconnected state, which
        // unlockAndLoad checks for.
        co_return NativeVisibleDriveStatus{false, false, QStringLiteral("drive.file")};
    }
};

class Inference final : public AssistantInferenceTransport {
public:
    QCoro::Task<QList<NativeAssistantProvider>> nativeAssistantProviders() const override
    {
        co_return QList<NativeAssistantProvider>{{"p1", "openai", "OpenAI", "m1", {{"m1", "M1"}}}};
    }
    QCoro::Task<QString> inferAssistantReply(AuthenticatedTarselAccount, QString, QString,
                                             QList<AssistantConversationArchiveRecord>) const override
    {
        throw std::logic_error("nothing is asked here");
        // Never reached, but the keyword makes this function a coroutine. Without it the throw
        // would leave the call itself instead of travelling through the returned task.
        co_return {};
    }
};

// A confirmed account, a recovery key and bundle in the keychain, and one branch of `recordCount` records
// (user and assistant by turns, a few hundred bytes each) stored as sealed segments.
struct History {
    TestSupport::TestHttpServer server;
    QTemporaryDir data;
    ZerezuvAccount account;
    std::optional<AuthenticatedTarselAccount> identity;
    std::shared_ptr<TestSupport::MemoryKeychain> keychain = std::make_shared<TestSupport::MemoryKeychain>();
    // Generated before the constructor's body runs. The same bundle seals the records and goes
    // into the keychain; with another one there, the model could not open them.
    AssistantKeyBundle bundle = AssistantKeyBundle::generate();

    History()
    {
        // Listening comes first because the account below takes its origin from the running
        // server.
        if (!server.listen())
            throw std::runtime_error("the test server could not listen");
        // Every request gets the same signed-in answer, whatever its path or token, so the token's
        // text does not matter.
        server.setHandler([](const TestSupport::RecordedRequest &) {
            return TestSupport::ScriptedReply::json(200, R"({"session":{"userId":"u1"},"user":{"id":"u1"}})");
        });
        account = {server.origin(), "better-auth.session_token", "token", std::nullopt};
        identity = TestSupport::runTask(
            AccountIdentityClient(TransportCore(account)).authenticatedAccountIdentity());
        // The scope ties everything together: keychain entries, the thread's identity and each
        // segment's context all use it, and archiveReads derives it again from the same identity.
        const QString scope = identity->accountScopeIdentifier();
        TestSupport::runTask(
            AssistantRecoveryKeychain::storeIfAbsent(bundle.recoverySecret(), scope, keychain));
        TestSupport::runTask(AssistantRecoveryKeychain::storeBundleIfAbsent(bundle, scope, keychain));

        const QString folder = data.path();
        const auto paths =
            AssistantAccountStoragePaths::defaultFor(*identity, [folder] { return QStringList{folder}; });
        AssistantEncryptedEventStore store(paths.archiveDirectoryURL);
        // Derived from the recovery secret and the scope rather than generated, so archiveReads
        // can compute the same thread without being handed it.
        const AssistantOpaqueID thread =
            AssistantOpaqueID::defaultConversation(bundle.recoverySecret(), scope);
        // 300 random bytes give 400 base64 characters, and every record carries this same text.
        const QString text = QString::fromLatin1(assistantSecureRandomBytes(300).toBase64());
        std::optional<AssistantOpaqueID> parent;
        QByteArray parentBlob;
        // Builds one unbranched chain. Record 0 is the user's, with no parent, time 1000, number 1
        // and an empty hash; record 1 is the assistant's, answers record 0, and has time 1001 and
        // number 2. The last, 1999, is the assistant's.
        for (int i = 0; i < recordCount; ++i) {
            const AssistantOpaqueID id = AssistantOpaqueID::generate();
            const auto role =
                i % 2 == 0 ? AssistantConversationRole::user : AssistantConversationRole::assistant;
            const QList<AssistantOpaqueID> parents = parent ? QList{*parent} : QList<AssistantOpaqueID>{};
            const auto event = AssistantConversationEvent::make(role, parents, 1'000 + i, text, id);
            // The hash covers the previous record's sealed bytes, not its text. The context must
            // therefore be made before parentBlob is overwritten with this record's bytes.
            const auto context = AssistantTranscriptSegmentContext::make(
                scope, thread.rawValue(), id.rawValue(), quint64(i + 1),
                parent ? QCryptographicHash::hash(parentBlob, QCryptographicHash::Sha256) : QByteArray());
            parentBlob = AssistantTranscriptSegmentCodec::seal(event.encodedPayload(), bundle.dataKey(),
                                                               bundle.keyID(), context);
            store.appendSegment(parentBlob, context, bundle.keyID());
            parent = id;
        }
    }

    // Builds a fresh model over the shared folder and keychain. The callbacks capture copies of
    // the folder and account, so they stay valid after this method returns. Callers still have to
    // unlock the model and run prepare().
    std::unique_ptr<NativeAssistantConversationModel> model() const
    {
        NativeAssistantConversationModel::Collaborators c;
        c.identity = std::make_shared<Identity>(*identity);
        c.driveStatus = std::make_shared<DriveStatus>();
        c.inference = std::make_shared<Inference>();
        c.makeDriveClient = [] { return std::shared_ptr<const AssistantDriveSyncTransport>(); };
        c.keychain = keychain;
        const QString folder = data.path();
        c.dataFolders = [folder] { return QStringList{folder}; };
        const ZerezuvAccount live = account;
        c.liveAccount = [live] { return std::optional(live); };
        return std::make_unique<NativeAssistantConversationModel>(account, std::move(c));
    }
};

const History &history()
{
    // Built on the first call. The benchmarks call this before their timing loops, so sealing and
    // storing the records is not measured.
    static const History shared;
    return shared;
}

void unlockAndLoad(benchmark::State &state)
{
    const History &shared = history();
    for (auto _ : state) {
        auto model = shared.model();
        model->setLocked(false);
        TestSupport::runTask(model->prepare(), std::chrono::minutes(2));
        // A partial or failed load would give a flatteringly short time, so both the final state
        // and the full count are checked.
        if (model->state() != NativeAssistantConversationModel::State::driveDisconnected ||
            model->visibleRecords().size() != recordCount)
            BenchCheck::fail("the history did not unlock whole");
        // The model is destroyed while the clock is stopped; left to the end of the loop's body,
        // its teardown would count as unlocking.
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
}

// The two archive reads of an unlocking on their own: every record of the thread, then the branch's history.
void archiveReads(benchmark::State &state)
{
    const History &shared = history();
    const QString folder = shared.data.path();
    const QString scope = shared.identity->accountScopeIdentifier();
    const auto paths =
        AssistantAccountStoragePaths::defaultFor(*shared.identity, [folder] { return QStringList{folder}; });
    auto store = std::make_shared<AssistantEncryptedEventStore>(paths.archiveDirectoryURL);
    auto outbox =
        std::make_shared<AssistantEncryptedOutbox>(paths.outboxDirectoryURL, 128, 5'242'880, 16'777'216);
    AssistantConversationArchive archive(store, outbox, shared.bundle, scope);
    const AssistantOpaqueID thread =
        AssistantOpaqueID::defaultConversation(shared.bundle.recoverySecret(), scope);
    // Each record answers the one before, so the chain has a single head, its last record. Finding
    // it loads the whole thread once before timing starts.
    const AssistantOpaqueID head =
        NativeAssistantConversationRules::branchHeads(archive.loadEvents(thread)).first().eventID;
    for (auto _ : state) {
        // The benchmark's argument picks the read. DoNotOptimize keeps the compiler from dropping
        // a result nobody uses.
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(archive.loadEvents(thread));
        else
            benchmark::DoNotOptimize(archive.causalAncestryContext(thread, head));
    }
}

void boundedContextOfTheBranch(benchmark::State &state)
{
    // The model is unlocked once, outside the loop, so only the selection of the context is timed.
    auto model = history().model();
    model->setLocked(false);
    TestSupport::runTask(model->prepare(), std::chrono::minutes(2));
    // The branch ends with an assistant record; the context is asked for its last user message.
    QList<AssistantConversationArchiveRecord> branch = model->visibleRecords();
    // Even records are the user's, so dropping 1999 leaves 1998, a user's message, at the end.
    branch.removeLast();
    for (auto _ : state) {
        const auto context = NativeAssistantConversationRules::boundedInferenceContext(branch);
        if (context.size() != 16)
            BenchCheck::fail("the context is not the newest sixteen");
        benchmark::DoNotOptimize(context);
    }
}

} // namespace

BENCHMARK(unlockAndLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
// 0: every record of the thread; 1: the branch's causal history.
BENCHMARK(archiveReads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
// No fixed iteration count here: the library repeats this much shorter step until its timing is
// steady enough.
BENCHMARK(boundedContextOfTheBranch)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // The application object must exist before any benchmark runs, since the history and the
    // models use Qt's event-driven networking and tasks.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

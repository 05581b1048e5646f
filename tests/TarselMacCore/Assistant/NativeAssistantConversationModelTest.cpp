// The conversation model over fakes of the server (identity, Drive status, providers and inference, an
// in-memory Drive), with the real archive, stores and Drive synchroniser in a temporary folder and the
// in-memory keychain. Failures are injected by hooks that run while a request is "in flight".
#include "TarselMacCore/Assistant/NativeAssistantConversationModel.h"

#include "TarselMacCore/Assistant/ConversationModelFakes.h"

#include "TarselMacCore/Assistant/AssistantRecoveryKeyConflict.h"
#include "TarselMacCore/Assistant/AssistantRecoveryKeychain.h"
#include "TarselMacCore/Nearby/TarselOSLinkService.h"
#include "TarselMacCore/Transport/AccountIdentityClient.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"
#include "ZuzodozizOrir/Assistant/AssistantConversationArchive.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncChecks.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncCoordinator.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncError.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Assistant/MemoryAssistantDrive.h"
#include "support/MemoryKeychain.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace TarselMacCore;
using namespace ZuzodozizOrir;
using namespace TestSupport;
using namespace TransportTest;
using namespace ConversationModelFakes;
using Model = NativeAssistantConversationModel;
using State = NativeAssistantConversationModel::State;
using Record = AssistantConversationArchiveRecord;
namespace Checks = ZuzodozizOrir::AssistantDriveSyncChecks;

namespace {

using AssistantDriveTest::grant;
using AssistantDriveTest::view;
using MemoryDrive = AssistantDriveTest::MemoryAssistantDrive;
// The model has to show this text letter for letter when unlocking fails before a history is open.
// It applies while the Drive status does not report the "local" scope; with that scope the same
// failure names this computer's Tarsel server, as a later test checks.
const QString genericFailure =
    QStringLiteral("Could not unlock or sync the encrypted Tarsel assistant. Check your "
                   "sign-in, recovery key, and Drive connection, then try again.");
// Expected after a send whose message reached Drive but whose provider request failed. A failed
// retry has a different sentence, so the two must not be merged.
const QString noReplyNotice =
    QStringLiteral("Tarsel did not return a reply. Your message is synced. Retrying "
                   "sends it to the provider again and may incur another charge.");

// The server's Drive objects in memory. Every call is logged by name; `beforeCall` runs first and may
// throw (a failure at that step) or change the world (a sign-out while the request is in flight).
// Throws `error` at the `nth` call of `name` from now on (1 for the next one).
std::function<void(const QString &)> failAt(const QString &name, int nth, std::exception_ptr error)
{
    // The counter sits behind a shared pointer because std::function copies its target: copies of
    // the hook count together. Calls of other names are not counted, and the equality test makes
    // the hook throw once. For example, failAt("uploadSegment", 2, offline()) lets the first
    // upload through, fails the second and lets a third pass.
    auto seen = std::make_shared<int>(0);
    return [=](const QString &call) {
        if (call == name && ++*seen == nth)
            std::rethrow_exception(error);
    };
}

// A plain runtime_error, not one of the transport's or the synchroniser's own types, so the tests
// that use it show how the model treats an error it has no special sentence for.
std::exception_ptr offline()
{
    return std::make_exception_ptr(std::runtime_error("offline"));
}

// Tests steer a model through these shared fakes: they change a fake's fields or hooks, run the
// model and read its state, notice and records. Several models may share one Drive and keychain,
// which is how two computers of one account are played. Models are locals of the tests, so they
// are gone before the link service, to which they hold a bare pointer.
class NativeAssistantConversationModelTest : public ::testing::Test {
public:
    NativeAssistantConversationModelTest()
    {
        // Throws because the fatal gtest assertions return from the function they stand in and
        // cannot be used in a constructor.
        if (!server.listen())
            throw std::runtime_error("the test server could not listen");
        // The same session for "u1" answers whatever is requested, which is enough for the
        // identity client below.
        server.setHandler([](const RecordedRequest &) {
            return ScriptedReply::json(200, R"({"session":{"userId":"u1"},"user":{"id":"u1"}})");
        });
        account = accountFor(server);
        live = account;
        // The identity comes from the real client instead of being put together by hand, so the
        // scope derived from it is a real one. That scope labels the keychain entries and is given
        // to the in-memory Drive, so both have to be filled after this step.
        identity->identity =
            runTask(AccountIdentityClient(TransportCore(account)).authenticatedAccountIdentity());
        scope = identity->identity->accountScopeIdentifier();
        drive->scope = scope;
        drive->accountRefusal = [] { return std::make_exception_ptr(TarselTransportError::noSession()); };
        TarselOSLinkService::Dependencies dependencies;
        dependencies.fixtureOnly = true;
        link = std::make_unique<TarselOSLinkService>(TarselOSLinkService::withSystemDefaults(dependencies));
    }

    // The folder name stands for a computer: two models made with the same name open the same
    // stored history, while different names give separate histories that can meet only through the
    // shared Drive.
    std::unique_ptr<Model> makeModel(const QString &folder = QStringLiteral("this-computer"))
    {
        Model::Collaborators c;
        c.identity = identity;
        c.driveStatus = status;
        c.inference = inference;
        // Reads the fixture's `drive` when it is called, not when the model is made, and counts
        // the calls so that tests can tell how many clients were asked for. Each client is the
        // same in-memory Drive, so objects uploaded through one are there for the next.
        c.makeDriveClient = [this] {
            ++driveClientsMade;
            return std::shared_ptr<const AssistantDriveSyncTransport>(drive);
        };
        c.keychain = keychain;
        // An override wins over the folder name; one case uses it to hand the model a path that is
        // not absolute.
        const QString data = folderOverride.value_or(home.filePath(folder));
        c.dataFolders = [data] { return QStringList{data}; };
        // Looked up again at each call, so a hook that changes `live` during a request is noticed
        // by the model's next check of the session.
        c.liveAccount = [this] { return live; };
        // Moves on by one at each reading, so no two readings are equal and the tests do not
        // depend on the real time.
        c.clock = [this] { return ++now; };
        c.link = link.get();
        // The tester attached below follows later row changes of the transcript and aborts the
        // program at the first inconsistent one. Tests that never mention the transcript therefore
        // still check its model signals.
        auto model = std::make_unique<Model>(account, std::move(c));
        // Lives as long as the rows it checks.
        new QAbstractItemModelTester(
            model->transcript(), QAbstractItemModelTester::FailureReportingMode::Fatal, model->transcript());
        return model;
    }

    // The expectation needs the keychain to report that the key was stored, so the tests that loop
    // over cases put in an empty keychain before they call this again.
    void storeRecoveryKey(const AssistantRecoveryKey &key)
    {
        EXPECT_TRUE(runTask(AssistantRecoveryKeychain::storeIfAbsent(key, scope, keychain)));
    }
    // The recovery key stored is the bundle's own secret. A bundle beside a different recovery key
    // is a failure of its own, covered in the table of unlocking failures.
    void storeBundle(const AssistantKeyBundle &bundle)
    {
        storeRecoveryKey(bundle.recoverySecret());
        EXPECT_TRUE(runTask(AssistantRecoveryKeychain::storeBundleIfAbsent(bundle, scope, keychain)));
    }

    // The lock has to be lifted first: prepare() on a locked model sends no request and stays in
    // the loading state.
    static void unlock(Model &model)
    {
        model.setLocked(false);
        runTask(model.prepare());
    }
    // A model that has unlocked and synchronised a new history.
    std::unique_ptr<Model> readyModel(const QString &folder = QStringLiteral("this-computer"))
    {
        auto model = makeModel(folder);
        unlock(*model);
        EXPECT_EQ(model->state(), State::ready) << model->notice().value_or("").toStdString();
        return model;
    }
    // Waits for sends, retries and syncs begun with a begin… call. Preparation is a task of its
    // own, which the tests run to its end with runTask instead. When nothing was started, as after
    // a blank draft, this returns at once.
    static bool finish(Model &model)
    {
        return waitUntil([&] { return !model.isOperationRunning(); });
    }
    // Returns nothing because a fatal assertion needs a void function. If the wait fails, only
    // this helper is left early; the calling test goes on to its next line.
    static void send(Model &model, const QString &text)
    {
        model.setDraft(text);
        model.beginSendDraft();
        ASSERT_TRUE(finish(model));
    }
    static QStringList texts(const QList<Record> &records)
    {
        QStringList list;
        for (const Record &record : records)
            list << record.message.text();
        return list;
    }

    TestHttpServer server;
    QTemporaryDir home;
    // `account` is the one a model is made for; `live` is who is signed in at the moment. An empty
    // `live` means signed out. Tests let the two differ to show that a model drops its work when
    // its session is no longer the live one.
    ZerezuvAccount account;
    std::optional<ZerezuvAccount> live;
    QString scope;
    std::shared_ptr<FakeIdentity> identity = std::make_shared<FakeIdentity>();
    std::shared_ptr<FakeDriveStatus> status = std::make_shared<FakeDriveStatus>();
    std::shared_ptr<FakeInference> inference = std::make_shared<FakeInference>();
    std::shared_ptr<MemoryDrive> drive = std::make_shared<MemoryDrive>();
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::unique_ptr<TarselOSLinkService> link;
    std::optional<QString> folderOverride;
    // The bundle and folder of the model under test. appendBeside reads both and jam reads the
    // folder, without checking that they are set, so a test must fill them before it calls either.
    std::optional<AssistantKeyBundle> currentBundle;
    std::optional<QString> currentFolder;

    // A reply to `parent` written into this computer's history by another writer (the model's record
    // list does not know it yet).
    void appendBeside(const Record &parent)
    {
        // Opens the model's own folders through separate store objects with the same bundle and
        // scope, so the model can read the new event later. The reply names `parent` as its only
        // parent; if that message already has an answer, the thread now splits and has a second
        // head.
        const QString data = home.filePath(*currentFolder);
        const auto paths = AssistantAccountStoragePaths::defaultFor(*identity->identity,
                                                                    [data] { return QStringList{data}; });
        auto store = std::make_shared<AssistantEncryptedEventStore>(paths.archiveDirectoryURL);
        auto outbox =
            std::make_shared<AssistantEncryptedOutbox>(paths.outboxDirectoryURL, 128, 5'242'880, 16'777'216);
        AssistantConversationArchive archive(store, outbox, *currentBundle, scope);
        archive.append(AssistantConversationRole::assistant, QStringLiteral("answered elsewhere"),
                       parent.threadID, {parent.eventID}, 5);
    }
    // Jams one of this computer's stores of `currentFolder` from now on: its lock file becomes a folder,
    // which no one (root included) opens for writing, so its next write fails as a broken disk would.
    enum class Store { archive, outbox };
    // There is no way back from this within a case, so each case that jams a store works in a
    // folder of its own. It has to run once the store has created its lock file, which is why the
    // tests call it after a first message.
    void jam(Store which)
    {
        const QString data = home.filePath(*currentFolder);
        const auto paths = AssistantAccountStoragePaths::defaultFor(*identity->identity,
                                                                    [data] { return QStringList{data}; });
        const QString folder =
            (which == Store::archive ? paths.archiveDirectoryURL : paths.outboxDirectoryURL).toLocalFile();
        // The paths are gathered before anything is changed, so the folder is not altered while
        // the iterator walks through it. The same lock name is looked for in either store, and the
        // Hidden filter is needed because the name starts with a dot.
        QStringList locks;
        QDirIterator found(folder, {QStringLiteral(".outbox.lock")}, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (found.hasNext())
            locks << found.next();
        // Without a lock file to replace, the store would go on working and the case would test
        // nothing, so this stops here instead.
        ASSERT_FALSE(locks.isEmpty());
        for (const QString &lock : std::as_const(locks)) {
            // The file has to go first: mkdir fails while something of that name exists.
            ASSERT_TRUE(QFile::remove(lock));
            ASSERT_TRUE(QDir().mkdir(lock));
        }
    }
    int driveClientsMade = 0;
    qint64 now = 1'700'000'000'000;
};

// ---- Unlocking
// ---------------------------------------------------------------------------------------------

TEST_F(NativeAssistantConversationModelTest, EachWayOfUnlockingEndsInItsStateAndNotice)
{
    // The first three flags describe the world before unlocking: what the keychain holds and
    // whether Drive is connected. `bundle` implies the recovery key, as storeBundle stores both.
    // `arrange` may be empty and runs last, on the fresh keychain and Drive of its case.
    struct Case {
        const char *name;
        bool recoveryKey;
        bool bundle;
        bool driveConnected;
        QList<NativeAssistantProvider> providers;
        std::function<void(NativeAssistantConversationModelTest &)> arrange;
        State state;
        std::optional<QString> notice;
    };
    const QList<NativeAssistantProvider> offered{provider("p1", {"m1"})};
    const QString conflict = AssistantRecoveryKeyConflict::message();
    const QList<Case> cases{
        {"no recovery key",
         false,
         false,
         true,
         offered,
         {},
         State::recoveryKeyMissing,
         "Create or restore your recovery key in Settings before using encrypted assistant history."},
        {"no bundle, Drive not connected",
         true,
         false,
         false,
         offered,
         {},
         State::transcriptKeyUnavailable,
         "Connect Google Drive in Settings to restore this account's encrypted assistant key on this "
         "computer."},
        {"bundle, Drive not connected",
         true,
         true,
         false,
         offered,
         {},
         State::driveDisconnected,
         "Connect Google Drive in Settings to sync this conversation before sending."},
        {"sync fails", true, true, true, offered,
         [](auto &t) { t.drive->beforeCall = failAt("listSegments", 1, offline()); }, State::syncFailed,
         "Drive sync could not finish. Your encrypted local history is available; sync before sending."},
        {"sync fails on another device's key", true, true, true, offered,
         [](auto &t) {
             // Drive refuses a wrap before this computer's own reaches it, and lists only another key's.
             t.drive->foreignKeyID = AssistantBase64URL::encode(QByteArray(16, '\x77'));
             // The state is the same as for a plain failed sync, but the notice must be the key
             // conflict. The error kind together with the foreign wrap on Drive is what sets this
             // row apart from the one above it.
             t.drive->beforeCall = failAt("listWraps", 1,
                                          std::make_exception_ptr(AssistantDriveSyncError(
                                              AssistantDriveSyncError::Kind::invalidKeyWrap)));
         },
         State::syncFailed, conflict},
        {"no provider with a model",
         true,
         true,
         true,
         {provider("p0", {})},
         {},
         State::noProvider,
         "Add an available OpenAI, Anthropic, or OpenAI-compatible API provider to this Tarsel account."},
        {"ready", true, true, true, offered, {}, State::ready, std::nullopt},
        {"no bundle, Drive connected: created and synced",
         true,
         false,
         true,
         offered,
         {},
         State::ready,
         std::nullopt},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // A new keychain, Drive and folder for each case, so a key, wrap or segment left by one
        // row cannot decide the outcome of the next. The call counters are set to zero for the
        // same reason.
        keychain = std::make_shared<MemoryKeychain>();
        drive = std::make_shared<MemoryDrive>();
        drive->scope = scope;
        drive->accountRefusal = [] { return std::make_exception_ptr(TarselTransportError::noSession()); };
        status->connected = row.driveConnected;
        status->calls = 0;
        inference->providers = row.providers;
        inference->providerCalls = 0;
        // Generated even when no bundle is to be stored: the row with only a recovery key takes
        // the secret of this bundle and leaves the bundle itself out of the keychain.
        const AssistantKeyBundle bundle = AssistantKeyBundle::generate();
        if (row.bundle)
            storeBundle(bundle);
        else if (row.recoveryKey)
            storeRecoveryKey(bundle.recoverySecret());
        if (row.arrange)
            row.arrange(*this);

        auto model = makeModel(QString::fromLatin1(row.name));
        unlock(*model);
        EXPECT_EQ(model->state(), row.state);
        EXPECT_EQ(model->notice(), row.notice);
        EXPECT_TRUE(model->identity().has_value());
        EXPECT_TRUE(model->records().isEmpty());
        if (!row.recoveryKey) {
            // Nothing more is asked of the server without a key.
            EXPECT_EQ(status->calls, 0);
            EXPECT_EQ(inference->providerCalls, 0);
        }
        // True when a bundle exists or can be created, which takes a recovery key and a connected
        // Drive. Providers are offered only then: "no bundle, Drive not connected" gives false, so
        // its list must be empty although the server offers p1. A provider without models is left
        // out too, which empties the list in the p0 row.
        const bool segmentMode = row.bundle || (row.recoveryKey && row.driveConnected);
        EXPECT_EQ(model->providers().isEmpty(), !segmentMode || row.providers.first().models.isEmpty());
        // Having no provider does not undo a sync: that row went through Drive just as the ready
        // rows did.
        EXPECT_EQ(model->didSyncDrive(), row.state == State::ready || row.state == State::noProvider);
        // Drive must stay untouched unless it is connected and there is a recovery key to work
        // with; a failed sync still leaves its calls in the log.
        EXPECT_EQ(drive->calls.isEmpty(), !row.driveConnected || !row.recoveryKey);
        // Holds for the last row alone, where unlocking had to create the bundle itself.
        if (row.recoveryKey && !row.bundle && row.driveConnected) {
            // The created bundle is kept on this computer and its wrap reached Drive.
            const auto stored = runTask(AssistantRecoveryKeychain::loadBundle(scope, keychain));
            ASSERT_TRUE(stored.has_value());
            // Exactly one wrap, carrying the key id of the bundle kept here. A different id would
            // mean that Drive and this computer hold different keys.
            ASSERT_EQ(drive->wraps.size(), 1);
            EXPECT_EQ(drive->wraps.first().keyId,
                      AssistantBase64URL::encode(stored->keyID().rawRepresentation()));
        }
    }
}

TEST_F(NativeAssistantConversationModelTest, EveryFailureOfUnlockingIsOneSentenceAndLeavesNothingUnlocked)
{
    struct Case {
        const char *name;
        std::function<void(NativeAssistantConversationModelTest &)> arrange;
    };
    // Each row breaks another step of unlocking: identity, account check, Drive status, providers,
    // keychain or folder. The user has to see the same sentence whichever it was.
    const QList<Case> cases{
        {"identity request fails", [](auto &t) { t.identity->identity.reset(); }},
        {"another user than the saved one", [](auto &t) { t.account.userID = QStringLiteral("u2"); }},
        {"Drive status fails", [](auto &t) { t.status->fails = true; }},
        {"providers fail", [](auto &t) { t.inference->providersFail = true; }},
        {"keychain unreadable",
         [](auto &t) {
             t.keychain->failWith(MemoryKeychain::Operation::read, Platform::KeychainStatus::authFailed);
         }},
        {"a bundle of another recovery key",
         [](auto &t) {
             // This bundle belongs to a freshly generated secret, while the keychain already holds
             // another recovery key, so the two do not match.
             const AssistantKeyBundle other = AssistantKeyBundle::generate();
             EXPECT_TRUE(runTask(AssistantRecoveryKeychain::storeBundleIfAbsent(other, t.scope, t.keychain)));
         }},
        {"no usable data folder", [](auto &t) { t.folderOverride = QStringLiteral("relative/folder"); }},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        keychain = std::make_shared<MemoryKeychain>();
        // Kept as a copy because the first case empties the fake's identity; the end of the loop
        // puts it back for the following rows.
        const AuthenticatedTarselAccount verified = *identity->identity;
        status->fails = false;
        inference->providersFail = false;
        account = accountFor(server);
        live = account;
        folderOverride.reset();
        // Stored before `arrange`, so the unreadable keychain fails when the model reads it and
        // not while the test prepares it.
        storeRecoveryKey(AssistantRecoveryKey::generate());
        row.arrange(*this);
        // Set again because a case may have changed `account`. If `live` still held the old one,
        // the model would lock itself as no longer belonging to the live session, and the expected
        // notice would never be shown.
        live = account;

        auto model = makeModel(QString::fromLatin1(row.name));
        unlock(*model);
        EXPECT_EQ(model->state(), State::syncFailed);
        EXPECT_EQ(model->notice(), genericFailure);
        // Unlike a failed sync in the previous test, which keeps the identity and the local
        // history usable, these failures take back what was already learned from the server.
        EXPECT_FALSE(model->identity().has_value());
        EXPECT_TRUE(model->providers().isEmpty());
        EXPECT_FALSE(model->selectedProviderID().has_value());
        identity->identity = verified;
    }
}

TEST_F(NativeAssistantConversationModelTest, ASessionThatMovesOnWhileUnlockingPublishesNothing)
{
    struct Case {
        const char *name;
        // Installs, in the request named, a change of the live session.
        std::function<void(NativeAssistantConversationModelTest &, std::function<void()>)> during;
    };
    // The three points at which unlocking waits for an answer. Each is tried with both changes
    // below, six runs in all, since the session must be checked again after each wait.
    const QList<Case> cases{
        {"identity request", [](auto &t, auto change) { t.identity->during = change; }},
        {"Drive status request", [](auto &t, auto change) { t.status->during = change; }},
        {"synchronisation",
         [](auto &t, auto change) {
             t.drive->beforeCall = [change](const QString &call) {
                 if (call == "listSegments")
                     change();
             };
         }},
    };
    // A new cookie for the same user counts as another session, just like a sign-out.
    const QList<std::pair<const char *, std::function<void(NativeAssistantConversationModelTest &)>>> changes{
        {"sign-out", [](auto &t) { t.live.reset(); }},
        {"new cookie", [](auto &t) { t.live->cookieValue = QStringLiteral("another"); }},
    };
    // One stored bundle serves all six runs, so that unlocking gets as far as listing the segments
    // in the synchronisation row.
    storeBundle(AssistantKeyBundle::generate());
    for (const Case &row : cases) {
        for (const auto &entry : changes) {
            // Copied into plain variables because C++17 lambdas cannot capture structured
            // bindings, and the hook below has to hold `change`.
            const char *changeName = entry.first;
            const auto change = entry.second;
            SCOPED_TRACE(std::string(row.name) + ", " + changeName);
            // The previous run left `live` changed and its hook installed. Both must be put back
            // before the next model is made, or the change would strike at the wrong request.
            live = account;
            identity->during = {};
            status->during = {};
            drive->beforeCall = {};
            auto model = makeModel(QString::fromLatin1(row.name) + changeName);
            model->setDraft(QStringLiteral("typed"));
            row.during(*this, [this, change] { change(*this); });
            unlock(*model);
            // The model locks itself without a notice: leaving the account is not an error to
            // report, and even the typed draft has to go because it belonged to the old session.
            EXPECT_TRUE(model->isLocked());
            EXPECT_EQ(model->state(), State::loading);
            EXPECT_EQ(model->notice(), std::nullopt);
            EXPECT_EQ(model->draft(), QString());
            EXPECT_FALSE(model->identity().has_value());
            EXPECT_TRUE(model->providers().isEmpty());
            EXPECT_TRUE(model->records().isEmpty());
        }
    }
    identity->during = {};
    status->during = {};
    drive->beforeCall = {};

    // A model never unlocked asks nothing at all.
    live = account;
    // The fake was already called by the runs above, so the check is that this number does not
    // grow.
    const int identityCalls = identity->calls;
    auto model = makeModel(QStringLiteral("never unlocked"));
    model->setDraft(QStringLiteral("typed"));
    runTask(model->prepare());
    EXPECT_EQ(identity->calls, identityCalls);
    EXPECT_EQ(model->draft(), QString());
    EXPECT_EQ(model->state(), State::loading);
}

TEST_F(NativeAssistantConversationModelTest, ReadOnlyModeShowsTheOlderEventsOnThisComputerAndOffersNothing)
{
    // A recovery key without a bundle, while Drive is not connected to restore one, leaves the
    // model able to read what is here but not to write.
    const AssistantRecoveryKey key = AssistantRecoveryKey::generate();
    storeRecoveryKey(key);
    status->connected = false;
    {
        // An older per-event history already on this computer.
        const QString data = home.filePath(QStringLiteral("this-computer"));
        const auto paths = AssistantAccountStoragePaths::defaultFor(*identity->identity,
                                                                    [data] { return QStringList{data}; });
        auto store = std::make_shared<AssistantEncryptedEventStore>(paths.archiveDirectoryURL);
        auto outbox =
            std::make_shared<AssistantEncryptedOutbox>(paths.outboxDirectoryURL, 128, 5'242'880, 16'777'216);
        // Opened with the recovery key instead of a bundle, which is what makes this the older
        // form. The event goes into the default conversation derived from key and scope. The block
        // ends before the model is made, so these stores are closed by then.
        AssistantConversationArchive archive(store, outbox, key, scope, 1);
        archive.append(AssistantConversationRole::user, QStringLiteral("an older question"),
                       AssistantOpaqueID::defaultConversation(key, scope), {}, 1);
    }
    auto model = makeModel();
    unlock(*model);
    EXPECT_EQ(model->state(), State::transcriptKeyUnavailable);
    EXPECT_EQ(texts(model->visibleRecords()), QStringList{"an older question"});
    EXPECT_EQ(model->transcript()->rowCount(), 1);
    EXPECT_TRUE(model->providers().isEmpty());
    EXPECT_FALSE(model->canSend());
    EXPECT_TRUE(model->showsVoiceInbox());
    EXPECT_FALSE(model->canAdoptVoiceDraft());
    // A client is made even in this mode; the empty call log shows that it is not used.
    EXPECT_EQ(driveClientsMade, 1);
    EXPECT_TRUE(drive->calls.isEmpty());

    // Nothing to synchronise with.
    model->beginSync();
    // beginSync has nothing to start here, so the wait ends at once and the state stays as it was.
    ASSERT_TRUE(finish(*model));
    EXPECT_FALSE(model->isSyncing());
    EXPECT_EQ(model->state(), State::transcriptKeyUnavailable);
    EXPECT_TRUE(drive->calls.isEmpty());
}

TEST_F(NativeAssistantConversationModelTest, ASecondPreparationKeepsTheChoicesThatAreStillValid)
{
    storeBundle(AssistantKeyBundle::generate());
    // The third argument is the provider's preferred model. For p2 it is the second in the list,
    // so a test can tell "preferred" from "first".
    inference->providers = {provider("p1", {"m1"}), provider("p2", {"n1", "n2"}, "n2")};
    auto model = readyModel();
    EXPECT_EQ(model->selectedProviderID(), "p1");
    send(*model, QStringLiteral("first"));
    model->setSelectedProviderID(QStringLiteral("p2"));
    EXPECT_EQ(model->selectedModelID(), "n2");
    // Chosen by hand against the preference: if the second preparation reset the model, n2 would
    // come back and the check would notice.
    model->setSelectedModelID(QStringLiteral("n1"));
    const auto branch = model->selectedBranchID();

    runTask(model->prepare());
    EXPECT_EQ(model->state(), State::ready);
    EXPECT_EQ(model->selectedProviderID(), "p2");
    EXPECT_EQ(model->selectedModelID(), "n1");
    EXPECT_EQ(model->selectedBranchID(), branch);
    // One client from the unlocking in readyModel and one from the prepare() just run.
    EXPECT_EQ(driveClientsMade, 2) << "every preparation has a Drive client of its own";

    // A provider that left the list gives way to the first one and its preferred model.
    inference->providers = {provider("p3", {"x1", "x2"}, "missing")};
    runTask(model->prepare());
    // p2 is gone, so the choice falls back to p3. Its preferred model "missing" is not in its
    // list, so the first model, x1, is taken.
    EXPECT_EQ(model->selectedProviderID(), "p3");
    EXPECT_EQ(model->selectedModelID(), "x1");
}

// ---- Sending, replies and retrying ---------------------------------------------------------------------

TEST_F(NativeAssistantConversationModelTest, AMessageIsStoredAndSyncedBeforeItIsAnsweredFromItsBranch)
{
    storeBundle(AssistantKeyBundle::generate());
    auto model = readyModel();
    EXPECT_FALSE(model->canRetryReply());

    // A blank draft does nothing.
    send(*model, QStringLiteral(" \n\t"));
    EXPECT_TRUE(model->records().isEmpty());
    EXPECT_TRUE(inference->contexts.isEmpty());

    // The provider is asked only once the message's segment is on Drive.
    qsizetype segmentsWhenAsked = -1;
    // The starting value of -1 tells "never asked" apart from "asked with nothing on Drive". The
    // hook refers to this local variable and is therefore cleared right after the send.
    inference->during = [&] { segmentsWhenAsked = drive->segments.size(); };
    send(*model, QStringLiteral("  What is the weather?  "));
    inference->during = {};
    EXPECT_EQ(segmentsWhenAsked, 1);
    EXPECT_EQ(model->state(), State::ready);
    EXPECT_EQ(model->notice(), "Synced with Google Drive.");
    EXPECT_EQ(model->draft(), QString());
    EXPECT_FALSE(model->isSending());
    ASSERT_EQ(inference->contexts.size(), 1);
    // The spaces around the draft are gone: the text is trimmed before it is stored and sent.
    EXPECT_EQ(texts(inference->contexts.first()), QStringList{"What is the weather?"});
    EXPECT_EQ(inference->instances.first(), "p1/m2");
    EXPECT_EQ(texts(model->visibleRecords()), (QStringList{"What is the weather?", "Hello from Tarsel"}));
    EXPECT_EQ(model->visibleRecords().last().message.parentEventIDs(),
              QList{model->visibleRecords().first().eventID});
    EXPECT_EQ(model->selectedBranchID(), model->visibleRecords().last().eventID.rawValue());
    // One segment for the question and one for the reply: a send synchronises twice, before and
    // after the provider is asked.
    EXPECT_EQ(drive->segments.size(), 2);
    for (const auto &segment : std::as_const(drive->segments))
        EXPECT_FALSE(segment.blob.contains("weather")) << "only ciphertext leaves this computer";

    // A long thread is answered from at most sixteen of its newest messages.
    for (int i = 0; i < 9; ++i)
        send(*model, QStringLiteral("question %1").arg(i));
    // One question about the weather and nine more make ten requests. At the last, the branch
    // holds 19 messages: ten questions and nine replies. Keeping the newest 16 drops the weather
    // question, its reply and "question 0", so "question 1" is still sent. The transcript is not
    // shortened and ends with 20 rows.
    ASSERT_EQ(inference->contexts.size(), 10);
    const QList<Record> last = inference->contexts.last();
    ASSERT_EQ(last.size(), 16);
    EXPECT_EQ(last.last().message.text(), "question 8");
    EXPECT_TRUE(texts(last).contains("question 1"));
    EXPECT_FALSE(texts(last).contains("question 0"));
    EXPECT_EQ(model->transcript()->rowCount(), 20);
}

TEST_F(NativeAssistantConversationModelTest, AServerThatKeepsTheHistoryItselfIsNamedInsteadOfGoogleDrive)
{
    // A local server keeps the objects in its own folder and reports no Google Drive it could configure.
    status->scope = QStringLiteral("local");
    storeBundle(AssistantKeyBundle::generate());
    auto model = readyModel();
    EXPECT_TRUE(model->historyKeptByThisServer());
    send(*model, QStringLiteral("Where is this kept?"));
    EXPECT_EQ(model->state(), State::ready);
    // The sentence after a send and the one after a sync asked for by the person differ, so both
    // are checked for this kind of server.
    EXPECT_EQ(model->notice(), "Kept by this computer's Tarsel server.");
    model->beginSync();
    ASSERT_TRUE(finish(*model));
    EXPECT_EQ(model->notice(), "Encrypted assistant history is kept by this computer's Tarsel server.");
}

TEST_F(NativeAssistantConversationModelTest, OnAServerThatKeepsTheHistoryEveryFailedSyncNamesThatServer)
{
    // Nothing is uploaded to a Drive there: a failure tells what this computer and its server hold.
    struct Case {
        const char *name;
        // Runs on a ready model with one answered message; none unlocks a new model with `fail` in place.
        std::function<void(NativeAssistantConversationModelTest &, Model &)> act;
        // Runs after the first message was answered, so calls are counted from there: upload 1 is
        // the next message, upload 2 its reply. Empty where `act` has to place the failure itself.
        std::function<void(NativeAssistantConversationModelTest &)> fail;
        QString notice;
    };
    const auto failing = [](const char *call, int nth) {
        return
            [call, nth](auto &t) { t.drive->beforeCall = failAt(QString::fromLatin1(call), nth, offline()); };
    };
    const auto sendNext = [](auto &, Model &model) {
        model.setDraft(QStringLiteral("Next"));
        model.beginSendDraft();
    };
    const QList<Case> cases{
        {"unlocking: the providers",
         {},
         [](auto &t) { t.inference->providersFail = true; },
         "Could not unlock or sync the encrypted Tarsel assistant. Check your sign-in, recovery key, and "
         "this "
         "computer's Tarsel server, then try again."},
        {"unlocking: the first sync",
         {},
         failing("listSegments", 1),
         "Sync with this computer's Tarsel server could not finish. Your encrypted local history is "
         "available; "
         "sync before sending."},
        {"sending: the first sync", sendNext, failing("uploadSegment", 1),
         "Your message is saved encrypted on this computer, but this computer's Tarsel server did not take "
         "it. "
         "Sync before asking Tarsel to answer."},
        {"sending: the second sync", sendNext, failing("uploadSegment", 2),
         "Tarsel replied. The encrypted reply is saved on this computer; sync with this computer's Tarsel "
         "server is pending."},
        {"a retry: its sync",
         [](auto &t, Model &model) {
             // The provider fails first, so the message is uploaded and stays unanswered. The
             // Drive failure is installed after that send; installed earlier, it would hit the
             // upload of the message. The retry uploads only the reply, hence the count of 1.
             t.inference->failures = 1;
             send(model, QStringLiteral("Again?"));
             t.drive->beforeCall = failAt("uploadSegment", 1, offline());
             ASSERT_TRUE(model.canRetryReply());
             model.beginRetryLastReply();
         },
         {},
         "Tarsel replied. The encrypted response is saved on this computer; sync with this computer's Tarsel "
         "server is pending."},
        {"the person's sync", [](auto &, Model &model) { model.beginSync(); }, failing("listSegments", 1),
         "Sync with this computer's Tarsel server failed. Your encrypted events remain on this computer; try "
         "again before sending."},
    };
    status->scope = QStringLiteral("local");
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        keychain = std::make_shared<MemoryKeychain>();
        drive = std::make_shared<MemoryDrive>();
        drive->scope = scope;
        drive->accountRefusal = [] { return std::make_exception_ptr(TarselTransportError::noSession()); };
        inference->providersFail = false;
        storeBundle(AssistantKeyBundle::generate());
        std::unique_ptr<Model> model;
        // Rows with an action need a model that unlocked cleanly and has one exchange behind it.
        // In the others the failure is in place before the model is made, because unlocking itself
        // is meant to fail.
        if (row.act) {
            model = readyModel(QString::fromLatin1(row.name));
            send(*model, QStringLiteral("Hi"));
            if (row.fail)
                row.fail(*this);
            row.act(*this, *model);
            ASSERT_TRUE(finish(*model));
        } else {
            row.fail(*this);
            model = makeModel(QString::fromLatin1(row.name));
            unlock(*model);
        }
        drive->beforeCall = {};
        // The model knows where the history is kept even when unlocking failed later, at the
        // providers; otherwise the notice would speak of Google Drive.
        EXPECT_TRUE(model->historyKeptByThisServer());
        EXPECT_EQ(model->state(), State::syncFailed);
        EXPECT_EQ(model->notice(), row.notice);
    }
}

TEST_F(NativeAssistantConversationModelTest, EachFailedStepOfASendTellsWhatIsStoredAndWhatWasSent)
{
    struct Case {
        const char *name;
        std::function<void(NativeAssistantConversationModelTest &, Model &)> arrange;
        State state;
        QString notice;
        bool draftKept;
        int recordsAfter; // of the branch after the first message "Hi" and its reply
        bool didSyncDrive;
    };
    // The first exchange leaves two records. A stored "Next" makes three and its stored reply
    // four. In the first row nothing of "Next" is stored: the third record is the answer written
    // beside the model, and the draft stays in the composer. `didSyncDrive` tells whether the
    // latest sync succeeded, so it remains true where only the provider or the storing of the
    // reply failed.
    const QList<Case> cases{
        {"no head can be chosen",
         [](auto &t, Model &model) {
             // Another device answered the first message too; the chosen id is no longer a head.
             t.appendBeside(model.visibleRecords().first());
             // With two heads and a selected id that matches neither, the model cannot tell which
             // message to continue, so it must not guess a parent.
             model.setSelectedBranchID(QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA"));
         },
         State::syncFailed,
         "Your message remains encrypted on this computer. Sync before sending it to the provider.", true, 3,
         false},
        {"the first synchronisation",
         [](auto &t, Model &) { t.drive->beforeCall = failAt("uploadSegment", 1, offline()); },
         State::syncFailed,
         "Your message is saved encrypted on this computer, but Drive sync failed. Sync before asking Tarsel "
         "to "
         "answer.",
         false, 3, false},
        {"the provider", [](auto &t, Model &) { t.inference->failures = 1; }, State::ready, noReplyNotice,
         false, 3, true},
        {"storing the reply", [](auto &t, Model &) { t.inference->during = [&t] { t.jam(Store::archive); }; },
         State::ready,
         "Tarsel answered, but this computer could not save the encrypted reply. You can ask again; the "
         "provider may charge for another request.",
         false, 3, true},
        {"the second synchronisation",
         [](auto &t, Model &) { t.drive->beforeCall = failAt("uploadSegment", 2, offline()); },
         State::syncFailed,
         "Tarsel replied. The encrypted reply is saved on this computer; Drive sync is pending.", false, 4,
         false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        keychain = std::make_shared<MemoryKeychain>();
        drive = std::make_shared<MemoryDrive>();
        drive->scope = scope;
        drive->accountRefusal = [] { return std::make_exception_ptr(TarselTransportError::noSession()); };
        // Set before the model is made, as the hooks of some rows open or jam this very folder
        // with this bundle.
        currentBundle = AssistantKeyBundle::generate();
        storeBundle(*currentBundle);
        currentFolder = QString::fromLatin1(row.name);
        auto model = readyModel(*currentFolder);
        send(*model, QStringLiteral("Hi"));
        row.arrange(*this, *model);
        model->setDraft(QStringLiteral("Next"));
        // True in each row, since the model has not yet seen what was arranged. The failure must
        // come out during the send itself.
        ASSERT_TRUE(model->canSend());
        model->beginSendDraft();
        ASSERT_TRUE(finish(*model));
        drive->beforeCall = {};
        inference->during = {};
        EXPECT_EQ(model->state(), row.state);
        EXPECT_EQ(model->notice(), row.notice);
        EXPECT_EQ(model->draft(), row.draftKept ? "Next" : "");
        EXPECT_EQ(model->records().size(), row.recordsAfter);
        EXPECT_EQ(model->didSyncDrive(), row.didSyncDrive);
        EXPECT_FALSE(model->isSending());
        // Sending is closed after each of these failures. In the first row the draft is still
        // there, so it is the failed state that closes it, not an empty composer.
        EXPECT_FALSE(model->canSend());
    }
}

TEST_F(NativeAssistantConversationModelTest, AMissingReplyIsAskedForAgainAndAnswersTheSameMessage)
{
    storeBundle(AssistantKeyBundle::generate());
    auto model = readyModel();
    inference->failures = 1;
    send(*model, QStringLiteral("Hi"));
    EXPECT_EQ(model->notice(), noReplyNotice);
    const Record question = model->visibleRecords().last();
    EXPECT_EQ(question.message.role(), AssistantConversationRole::user);
    EXPECT_TRUE(model->canRetryReply());
    model->setDraft(QStringLiteral("something else"));
    EXPECT_FALSE(model->canSend()) << "the missing reply comes first";

    struct Step {
        std::function<void()> arrange;
        State state;
        QString notice;
    };
    // The steps run in this order on one model. The first retry fails at the provider and leaves
    // the message unanswered, which the second needs. That one gets a reply and stores it, but the
    // upload fails.
    const QList<Step> steps{
        {[&] { inference->failures = 1; }, State::ready,
         "Tarsel did not return a reply to this computer. The provider may have completed the request; "
         "retrying "
         "can incur another charge."},
        {[&] { drive->beforeCall = failAt("uploadSegment", 1, offline()); }, State::syncFailed,
         "Tarsel replied. The encrypted response is saved on this computer; Drive sync is pending."},
    };
    for (const Step &step : steps) {
        step.arrange();
        model->beginRetryLastReply();
        ASSERT_TRUE(finish(*model));
        drive->beforeCall = {};
        EXPECT_EQ(model->state(), step.state);
        EXPECT_EQ(model->notice(), step.notice);
        EXPECT_FALSE(model->isSending());
    }
    // The reply that failed to sync is stored: the branch now ends with it, and a sync brings it to Drive.
    EXPECT_FALSE(model->canRetryReply());
    // The stored reply is sent by an ordinary sync, without asking the provider again and so
    // without another charge.
    model->beginSync();
    ASSERT_TRUE(finish(*model));
    EXPECT_EQ(model->state(), State::ready);
    // The question, uploaded by the first send, and the reply that had been waiting on this
    // computer.
    EXPECT_EQ(drive->segments.size(), 2);

    // A clean retry on a new unanswered message answers exactly it.
    inference->failures = 1;
    model->setDraft(QStringLiteral("Again"));
    model->beginSendDraft();
    ASSERT_TRUE(finish(*model));
    const Record again = model->visibleRecords().last();
    model->beginRetryLastReply();
    ASSERT_TRUE(finish(*model));
    EXPECT_EQ(model->notice(), "Tarsel replied and synced the encrypted conversation to Google Drive.");
    // The reply hangs on the message that was missing one; the retry does not store the question a
    // second time.
    EXPECT_EQ(model->visibleRecords().last().message.parentEventIDs(), QList{again.eventID});
    EXPECT_EQ(texts(inference->contexts.last()).last(), "Again");
    EXPECT_EQ(model->state(), State::ready);
    EXPECT_TRUE(model->didSyncDrive());
}

TEST_F(NativeAssistantConversationModelTest, ARetriedReplyThatCannotBeStoredOrQueuedSaysWhatHappened)
{
    struct Case {
        const char *name;
        Store jammed;
        State state;
        QString notice;
        bool didSyncDrive;
        QStringList recordsAfter;
    };
    // A reply is written to the history first and then queued for Drive. With the queue jammed,
    // the reply exists and only the sync is pending. With the history jammed, nothing new is
    // stored, so the model stays ready and the sync of the question still counts.
    const QList<Case> cases{
        // The reply is in the history but not queued for Drive.
        {"archived but not queued",
         Store::outbox,
         State::syncFailed,
         "Tarsel replied. The encrypted response is saved on this computer; Drive sync is pending.",
         false,
         {"Hello from Tarsel", "Hi"}},
        {"not archived",
         Store::archive,
         State::ready,
         "Tarsel replied, but this computer could not confirm the encrypted response locally. Check history "
         "before retrying; another provider charge may apply.",
         true,
         {"Hi"}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        keychain = std::make_shared<MemoryKeychain>();
        drive = std::make_shared<MemoryDrive>();
        drive->scope = scope;
        drive->accountRefusal = [] { return std::make_exception_ptr(TarselTransportError::noSession()); };
        storeBundle(AssistantKeyBundle::generate());
        currentFolder = QString::fromLatin1(row.name);
        auto model = readyModel(*currentFolder);
        inference->failures = 1;
        send(*model, QStringLiteral("Hi"));
        ASSERT_TRUE(model->canRetryReply());
        // Installed after the first send, so the question is stored normally and the jam strikes
        // while the retry waits for the provider, just before the reply is written.
        inference->during = [this, &row] { jam(row.jammed); };
        model->beginRetryLastReply();
        ASSERT_TRUE(finish(*model));
        inference->during = {};
        EXPECT_EQ(model->state(), row.state);
        EXPECT_EQ(model->notice(), row.notice);
        EXPECT_EQ(model->didSyncDrive(), row.didSyncDrive);
        QStringList stored = texts(model->records());
        stored.sort();
        EXPECT_EQ(stored, row.recordsAfter) << "in the order of their ids: sorted here";
        EXPECT_FALSE(model->isSending());
    }
}

TEST_F(NativeAssistantConversationModelTest, OneOperationRunsAtATimeAndClosingEndsItSilently)
{
    storeBundle(AssistantKeyBundle::generate());
    auto model = readyModel();
    model->setDraft(QStringLiteral("Hi"));
    model->beginSendDraft();
    // Already true when beginSendDraft returns, which is what lets the calls that follow be turned
    // away without waiting.
    ASSERT_TRUE(model->isSending());
    model->beginSendDraft();
    model->beginSync();
    EXPECT_FALSE(model->isSyncing());
    // Unlocking again waits while a send runs: not even the state changes.
    const int identityCalls = identity->calls;
    runTask(model->prepare());
    EXPECT_EQ(identity->calls, identityCalls);
    EXPECT_EQ(model->state(), State::ready);
    ASSERT_TRUE(finish(*model));
    // The second beginSendDraft was dropped, not put in a queue: there was one request, and one
    // question with its reply.
    EXPECT_EQ(inference->contexts.size(), 1);
    EXPECT_EQ(model->records().size(), 2);

    // The view closes while the provider answers.
    inference->during = [&] { model->lock(); };
    model->setDraft(QStringLiteral("Bye"));
    model->beginSendDraft();
    ASSERT_TRUE(finish(*model));
    // finish() watches only isOperationRunning, so the end of the sending flag is awaited
    // separately.
    EXPECT_TRUE(waitUntil([&] { return !model->isSending(); }));
    EXPECT_TRUE(model->isLocked());
    EXPECT_EQ(model->state(), State::loading);
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_TRUE(model->records().isEmpty());
    EXPECT_EQ(model->transcript()->rowCount(), 0);
}

// ---- Sync, branches and voice drafts
// -----------------------------------------------------------------------

TEST_F(NativeAssistantConversationModelTest, BranchesGrownOnTwoComputersWaitForTheUsersChoice)
{
    storeBundle(AssistantKeyBundle::generate());
    // Both models use the same keychain and Drive but different folders, so they act as two
    // computers of one account.
    auto here = readyModel(QStringLiteral("here"));
    send(*here, QStringLiteral("Shared question"));
    auto there = readyModel(QStringLiteral("there"));
    ASSERT_EQ(there->records().size(), 2);
    // Both continue from the same head: `here` chooses its parent before its sync brings the other branch.
    inference->reply = QStringLiteral("answer there");
    send(*there, QStringLiteral("Asked there"));
    inference->reply = QStringLiteral("answer here");
    send(*here, QStringLiteral("Asked here"));
    // Two shared records, two added by the other computer and two of its own. The sync after the
    // send brought the other branch in.
    ASSERT_EQ(here->records().size(), 6);
    EXPECT_EQ(here->branchHeads().size(), 2);
    EXPECT_EQ(here->visibleRecords().last().message.text(), "answer here") << "its own reply stays selected";
    // A new unlocking forgets the choice.
    here->lock();
    unlock(*here);
    EXPECT_EQ(here->branchHeads().size(), 2);
    // Two heads without a choice are not an error: the state is ready and there is no notice, but
    // nothing is shown and sending is closed until a branch is picked.
    EXPECT_EQ(here->state(), State::ready);
    EXPECT_EQ(here->notice(), std::nullopt);
    EXPECT_FALSE(here->selectedBranchID().has_value());
    EXPECT_TRUE(here->visibleRecords().isEmpty());
    EXPECT_FALSE(here->canSend());

    here->beginSync();
    ASSERT_TRUE(finish(*here));
    EXPECT_EQ(here->notice(), "Drive is synced. Choose which device branch to continue.");

    const Record chosen = here->branchHeads().first();
    // Either head would do here. The choice is set first and refreshSelectedBranch is then run to
    // its end, because it brings the visible records and the notice in line with the choice.
    here->setSelectedBranchID(chosen.eventID.rawValue());
    runTask(here->refreshSelectedBranch());
    EXPECT_EQ(here->notice(), "This branch is selected. Other device branches remain preserved.");
    EXPECT_EQ(here->visibleRecords().last().eventID, chosen.eventID);
    // The shared question and reply, then the two messages of the chosen branch; the other two
    // records are not shown.
    EXPECT_EQ(here->visibleRecords().size(), 4);
    here->setDraft(QStringLiteral("Continue"));
    EXPECT_TRUE(here->canSend());
    send(*here, QStringLiteral("Continue"));
    // Index 4 is the new question, right after the four messages shown before. It continues the
    // chosen head, so that head is replaced and the number of heads stays at two.
    EXPECT_EQ(here->visibleRecords().at(4).message.parentEventIDs(), QList{chosen.eventID});
    EXPECT_EQ(here->branchHeads().size(), 2) << "the other branch stays";

    here->setSelectedBranchID(std::nullopt);
    runTask(here->refreshSelectedBranch());
    EXPECT_TRUE(here->visibleRecords().isEmpty());
    EXPECT_EQ(here->notice(),
              "Choose one branch to view and continue. All branches remain encrypted and preserved.");
}

TEST_F(NativeAssistantConversationModelTest, EveryVoiceDraftTakenIntoTheComposerIsAnsweredExactlyOnce)
{
    storeBundle(AssistantKeyBundle::generate());
    auto model = readyModel();
    // Each list gathers the replies that reach one device, so its length shows whether a device
    // was answered never, once or twice.
    QStringList kitchen;
    QStringList phone;
    QStringList closed;
    ASSERT_TRUE(link->enqueueLocalDraft(QStringLiteral("Will it rain?"), QStringLiteral("Kitchen board"),
                                        [&](const QString &reply) { kitchen << reply; }));
    ASSERT_TRUE(link->enqueueLocalDraft(QStringLiteral("Second"), QStringLiteral("Phone"),
                                        [&](const QString &reply) { phone << reply; }));
    model->setDraft(QStringLiteral("typed"));
    EXPECT_EQ(model->adoptButtonTitle(), "Replace draft");
    // A copy, since adopting takes the draft out of the inbox while its id is still needed for the
    // checks below.
    const TarselOSIncomingDraft first = link->incomingDrafts().first();
    model->adoptTarselOSDraft(first);
    EXPECT_EQ(model->draft(), "Will it rain?");
    EXPECT_EQ(model->pendingTarselOSRequestID(), first.id);
    EXPECT_EQ(model->notice(),
              "Voice text came from Kitchen board. Review it, then press Send to ask Tarsel.");
    ASSERT_EQ(link->incomingDrafts().size(), 1);
    EXPECT_FALSE(model->canAdoptVoiceDraft());

    // A second one waits in the inbox until the first is answered.
    model->adoptTarselOSDraft(link->incomingDrafts().first());
    EXPECT_EQ(model->notice(), "Finish the current TARSEL OS voice draft before adding another one.");
    EXPECT_EQ(model->draft(), "Will it rain?");
    EXPECT_EQ(link->incomingDrafts().size(), 1);

    // A send without a reply keeps the request; the retry's reply goes back, cut at a whole character to
    // what the link carries (4,094 two-byte characters and the ellipsis: 8,191 bytes).
    inference->failures = 1;
    model->beginSendDraft();
    ASSERT_TRUE(finish(*model));
    EXPECT_TRUE(kitchen.isEmpty());
    EXPECT_EQ(model->pendingTarselOSRequestID(), first.id);
    // 4,100 characters of two bytes each are 8,200 bytes, more than the link carries. The ellipsis
    // takes three bytes, so 4,094 characters fit beside it, and one more would give 8,193.
    inference->reply = QString(4'100, QChar(0x00E9));
    model->beginRetryLastReply();
    ASSERT_TRUE(finish(*model));
    EXPECT_EQ(kitchen, QStringList{QString(4'094, QChar(0x00E9)) + QStringLiteral("…")});
    EXPECT_EQ(model->visibleRecords().last().message.text(), inference->reply) << "stored whole";
    EXPECT_FALSE(model->pendingTarselOSRequestID().has_value());

    inference->reply = QStringLiteral("Short answer");
    model->adoptTarselOSDraft(link->incomingDrafts().first());
    model->beginSendDraft();
    ASSERT_TRUE(finish(*model));
    EXPECT_EQ(phone, QStringList{"Short answer"});
    EXPECT_EQ(kitchen.size(), 1);

    // Closing before the send answers the device with the fixed sentence, once.
    ASSERT_TRUE(link->enqueueLocalDraft(QStringLiteral("Third"), QStringLiteral("Phone"),
                                        [&](const QString &reply) { closed << reply; }));
    model->adoptTarselOSDraft(link->incomingDrafts().first());
    // The second lock() must find no request left to answer; otherwise the device would get the
    // closing sentence twice.
    model->lock();
    model->lock();
    EXPECT_EQ(closed, QStringList{"The Mac assistant closed before this voice draft was sent."});
    EXPECT_EQ(model->draft(), QString());
    EXPECT_EQ(phone.size(), 1);
}

TEST_F(NativeAssistantConversationModelTest, ASyncTellsOfOlderEventsAnAccountWithoutProvidersAndFailures)
{
    storeBundle(AssistantKeyBundle::generate());
    // An empty list, whereas the unlocking table uses a provider without models; both have to end
    // in the same state.
    inference->providers = {};
    auto model = makeModel();
    unlock(*model);
    ASSERT_EQ(model->state(), State::noProvider);
    model->beginSync();
    ASSERT_TRUE(finish(*model));
    // A successful sync must not turn this into ready, since there is still no provider to ask.
    EXPECT_EQ(model->state(), State::noProvider);
    EXPECT_EQ(model->notice(), "Encrypted assistant history is synced with Google Drive.");
    EXPECT_FALSE(model->isSyncing());

    drive->beforeCall = failAt("listSegments", 1, offline());
    model->beginSync();
    ASSERT_TRUE(finish(*model));
    EXPECT_EQ(model->state(), State::syncFailed);
    EXPECT_EQ(model->notice(),
              "Drive sync failed. Your encrypted events remain on this computer; try again before sending.");
    // Goes back to false although the earlier syncs succeeded: it speaks of the latest one.
    EXPECT_FALSE(model->didSyncDrive());
    EXPECT_FALSE(model->isSyncing());

    // Signed out while the synchronisation runs: the model locks and the result is dropped.
    drive->beforeCall = [&](const QString &call) {
        if (call == "listSegments")
            live.reset();
    };
    model->beginSync();
    ASSERT_TRUE(finish(*model));
    EXPECT_TRUE(waitUntil([&] { return !model->isSyncing(); }));
    EXPECT_TRUE(model->isLocked());
    EXPECT_EQ(model->state(), State::loading);
    EXPECT_EQ(model->notice(), std::nullopt);
    // No session at all matches no model. The binding itself is unchanged by the lock: the model
    // still belongs to the account it was made for, and the cookie is part of that match.
    EXPECT_FALSE(model->isBound(live));
    EXPECT_TRUE(model->isBound(account));
    ZerezuvAccount otherCookie = account;
    otherCookie.cookieValue = QStringLiteral("other");
    EXPECT_FALSE(model->isBound(otherCookie));
}

} // namespace

TEST_F(NativeAssistantConversationModelTest, WhatASendLeavesShownIsWhatAFreshReadingOfTheFolderShows)
{
    currentBundle = AssistantKeyBundle::generate();
    currentFolder = QStringLiteral("kept");
    storeBundle(*currentBundle);
    auto model = readyModel(*currentFolder);
    // Reads the ids through the list model's role, as a view would, so the comparison covers the
    // rows shown and not just the records behind them.
    const auto rowsOf = [](const Model &shown) {
        QStringList rows;
        for (int row = 0; row < shown.transcript()->rowCount(); ++row)
            rows << shown.transcript()
                        ->data(shown.transcript()->index(row), NativeAssistantTranscriptModel::EventIDRole)
                        .toString();
        return rows;
    };
    const auto idsOf = [](const QList<Record> &records) {
        QStringList ids;
        for (const Record &record : records)
            ids << record.eventID.rawValue();
        return ids;
    };
    // A model unlocked afresh over the same folder reads everything; shown the same branch, it must show
    // what the model that kept its records shows.
    const auto expectAsReadAfresh = [&] {
        // Made over the same folder while the first model is still alive. With two heads a fresh
        // model has no selection, so it is given the same branch before the visible records are
        // compared.
        auto fresh = makeModel(*currentFolder);
        unlock(*fresh);
        EXPECT_EQ(fresh->records(), model->records());
        EXPECT_EQ(idsOf(fresh->branchHeads()), idsOf(model->branchHeads()));
        fresh->setSelectedBranchID(model->selectedBranchID());
        runTask(fresh->refreshSelectedBranch());
        EXPECT_EQ(fresh->visibleRecords(), model->visibleRecords());
        // Ties the rows of the long-lived model to its own visible records, which would catch a
        // row update that was left out or put in the wrong place.
        EXPECT_EQ(rowsOf(*model), idsOf(model->visibleRecords()));
    };

    for (int i = 0; i < 3; ++i)
        send(*model, QStringLiteral("question %1").arg(i));
    ASSERT_EQ(model->records().size(), 6);
    ASSERT_EQ(model->visibleRecords().size(), 6);
    expectAsReadAfresh();

    // Another writer answers an older message: a second head, which the next send's reading takes in,
    // while the selected branch grows on.
    appendBeside(model->visibleRecords().at(2));
    send(*model, QStringLiteral("question 3"));
    // Six records from before, the one written beside the model, and the new question with its
    // reply. The selected branch shows eight of these nine, without the other writer's answer.
    ASSERT_EQ(model->records().size(), 9);
    EXPECT_EQ(model->branchHeads().size(), 2);
    EXPECT_EQ(model->visibleRecords().size(), 8);
    // Index 6 is "question 3", so the send continued the selected branch although a second head
    // had appeared meanwhile.
    EXPECT_EQ(model->visibleRecords().last().message.parentEventIDs(),
              QList{model->visibleRecords().at(6).eventID});
    expectAsReadAfresh();

    // The user turns to the other branch and continues it.
    const Record other =
        *std::find_if(model->branchHeads().cbegin(), model->branchHeads().cend(),
                      [](const Record &head) { return head.message.text() == "answered elsewhere"; });
    model->setSelectedBranchID(other.eventID.rawValue());
    runTask(model->refreshSelectedBranch());
    // "question 0" and its reply, "question 1", and then the other writer's answer in place of the
    // model's own.
    ASSERT_EQ(model->visibleRecords().size(), 4);
    send(*model, QStringLiteral("question 5"));
    // Nine records and the new pair. The branch shown grows from four to six, and its new question
    // at index 4 continues the other writer's answer.
    ASSERT_EQ(model->records().size(), 11);
    EXPECT_EQ(model->visibleRecords().size(), 6);
    EXPECT_EQ(model->visibleRecords().at(4).message.parentEventIDs(), QList{other.eventID});
    expectAsReadAfresh();
}

// Drive synchronisations in this process against the real local server, each computer with its own client as
// two applications have: after a run that finished, the next asks the server only for what changed, and what
// the other computer stored meanwhile still arrives, is checked and is held by both.
#include "LocalServerProcess.h"
#include "TarselMacCore/Drive/AssistantDriveClient.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "TarselMacCore/Transport/AccountIdentityClient.h"
#include "ZuzodozizOrir/Assistant/AssistantArchiveRunner.h"
#include "ZuzodozizOrir/Assistant/AssistantConversationArchive.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncCoordinator.h"
#include "support/TaskRunner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace ZuzodozizOrir;
using namespace TestSupport;
using EndToEnd::LocalServerProcess;

namespace {

// The client's answers to segment listings, in order: "whole" or "changes".
struct ListingLog {
    // Grows by one entry per listing that succeeds; `sync()` empties it first, so an expectation
    // on it speaks of the latest run alone.
    QStringList answers;
    // Counts requests for segments as they are made, whether or not the download then succeeds.
    // Envelope and key wrap downloads are left out.
    int downloads = 0;
};

// Labels a listing by what came back, not by which method was called: a change request answered
// with a full listing, without `changesSince`, is logged as "whole". Both parameters are taken by
// value so that the coroutine keeps the log and the pending listing alive while it is suspended.
QCoro::Task<NativeAssistantSegmentListing> loggedListing(std::shared_ptr<ListingLog> log,
                                                         QCoro::Task<NativeAssistantSegmentListing> listing)
{
    // If the listing throws, the exception leaves through here and nothing is logged.
    NativeAssistantSegmentListing answer = co_await std::move(listing);
    log->answers.append(answer.changesSince ? QStringLiteral("changes") : QStringLiteral("whole"));
    co_return answer;
}

// The application's client, with its segment listings and downloads noted.
class NotingDrive final : public AssistantDriveSyncTransport {
public:
    // The log is shared with the computer that owns this transport, which reads it after a run.
    NotingDrive(std::shared_ptr<AssistantDriveClient> inner, std::shared_ptr<ListingLog> log)
        : m_inner(std::move(inner))
        , m_log(std::move(log))
    {
    }
    QCoro::Task<> verifyAssistantAccount(QString scope) const override
    {
        return m_inner->verifyAssistantAccount(std::move(scope));
    }
    QCoro::Task<NativeAssistantDriveListing> listAssistantDriveObjects() const override
    {
        return m_inner->listAssistantDriveObjects();
    }
    QCoro::Task<QByteArray> downloadAssistantEnvelope(QString eventID) const override
    {
        return m_inner->downloadAssistantEnvelope(std::move(eventID));
    }
    QCoro::Task<NativeAssistantDriveReceipt>
    uploadAssistantEnvelope(AssistantEncryptedOutboxEntry entry) const override
    {
        return m_inner->uploadAssistantEnvelope(std::move(entry));
    }
    QCoro::Task<NativeAssistantKeyWrapListing> listAssistantKeyWraps() const override
    {
        return m_inner->listAssistantKeyWraps();
    }
    QCoro::Task<QByteArray> downloadAssistantKeyWrap(QString keyID, QString digest) const override
    {
        return m_inner->downloadAssistantKeyWrap(std::move(keyID), std::move(digest));
    }
    QCoro::Task<NativeAssistantKeyWrapReceipt> uploadAssistantKeyWrap(QByteArray blob) const override
    {
        return m_inner->uploadAssistantKeyWrap(std::move(blob));
    }
    QCoro::Task<NativeAssistantKeyWrapDeleteReceipt>
    deleteAssistantKeyWrap(QString keyID, QString digest, QString replacement) const override
    {
        return m_inner->deleteAssistantKeyWrap(std::move(keyID), std::move(digest), std::move(replacement));
    }
    QCoro::Task<NativeAssistantSegmentListing> listAssistantSegments() const override
    {
        return loggedListing(m_log, m_inner->listAssistantSegments());
    }
    QCoro::Task<NativeAssistantSegmentListing> listAssistantSegmentChanges(QString since) const override
    {
        // Goes through the same log as the whole listing, so a run that asked for changes and then
        // fell back to a whole listing would show two entries in order.
        return loggedListing(m_log, m_inner->listAssistantSegmentChanges(std::move(since)));
    }
    QCoro::Task<QByteArray> downloadAssistantSegment(NativeAssistantSegmentObject segment) const override
    {
        // Allowed in a const method because only the pointer is const here, not the log it points
        // to.
        ++m_log->downloads;
        return m_inner->downloadAssistantSegment(std::move(segment));
    }
    QCoro::Task<NativeAssistantSegmentReceipt>
    uploadAssistantSegment(AssistantEncryptedSegmentOutboxEntry entry) const override
    {
        return m_inner->uploadAssistantSegment(std::move(entry));
    }

private:
    std::shared_ptr<AssistantDriveClient> m_inner;
    std::shared_ptr<ListingLog> m_log;
};

// One computer of the account: its folders, stores, archive and synchroniser over a client of its own.
struct ChangesComputer {
    // Relies on `root` and `log` having been built by their member initialisers before this body
    // runs.
    ChangesComputer(const ZerezuvAccount &account, const QString &scope, const AssistantKeyBundle &bundle)
    {
        const TransportCore core(account);
        store = std::make_shared<AssistantEncryptedEventStore>(QUrl::fromLocalFile(root.filePath("archive")));
        outbox = std::make_shared<AssistantEncryptedOutbox>(QUrl::fromLocalFile(root.filePath("outbox")), 128,
                                                            5'242'880, 16'777'216);
        // The archive gets the same store and outbox objects as the coordinator below, so a
        // message appended through the runner is there for the next synchronisation to send, and a
        // fetched one can be read back by `texts()`.
        runner = std::make_shared<AssistantArchiveRunner>(
            std::make_shared<AssistantConversationArchive>(store, outbox, bundle, scope));
        coordinator = std::make_unique<AssistantDriveSyncCoordinator>(
            store, outbox, runner,
            std::make_shared<NotingDrive>(std::make_shared<AssistantDriveClient>(core), log), scope, bundle);
    }

    AssistantDriveSyncResult sync()
    {
        // The log is reset in place: the transport holds the same object, and a new one assigned
        // to `log` would no longer receive its notes.
        log->answers.clear();
        log->downloads = 0;
        return runTask(coordinator->synchronize(), std::chrono::seconds(60));
    }
    // The parents must be events this computer already holds if the thread is to be whole here, so
    // a reply to the other computer's message comes after a `sync()`.
    AssistantConversationArchiveRecord append(const AssistantOpaqueID &thread,
                                              QList<AssistantOpaqueID> parents, const QString &text)
    {
        return runTask(
            runner->append(AssistantConversationRole::user, text, thread, std::move(parents), 1'000));
    }
    // Sorted by text, so that two computers can be compared whatever order their events load in.
    // Duplicates are kept: a message held twice makes the list longer and fails the comparison.
    QStringList texts(const AssistantOpaqueID &thread)
    {
        QStringList all;
        for (const AssistantConversationArchiveRecord &record : runTask(runner->loadEvents(thread)))
            all.append(record.message.text());
        all.sort();
        return all;
    }

    // Declared first and therefore destroyed last: the folder is deleted only after this computer
    // has let go of the stores that live in it.
    QTemporaryDir root;
    std::shared_ptr<ListingLog> log = std::make_shared<ListingLog>();
    std::shared_ptr<AssistantEncryptedEventStore> store;
    std::shared_ptr<AssistantEncryptedOutbox> outbox;
    std::shared_ptr<AssistantArchiveRunner> runner;
    std::unique_ptr<AssistantDriveSyncCoordinator> coordinator;
};

} // namespace

TEST(AssistantDriveChangesEndToEnd, LaterRunsAskTheServerForChangesAndStillTakeInTheOtherComputers)
{
    TARSEL_REQUIRE_LOCAL_SERVER();
    LocalServerProcess server;
    const QString failure = server.startFresh();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const ZerezuvAccount account = runTask(
        SignInClient::signIn(server.origin(), QStringLiteral("changes@example.test"),
                             QStringLiteral("correct horse battery"), SignInClient::SignInMode::signUp),
        std::chrono::seconds(30));
    const QString scope =
        runTask(AccountIdentityClient(TransportCore(account)).authenticatedAccountIdentity())
            .accountScopeIdentifier();
    // Both computers get this one bundle and the same scope, which lets each open what the other
    // encrypted without a recovery step.
    const AssistantKeyBundle bundle = AssistantKeyBundle::generate();
    // Each has a temporary folder of its own, so a message can pass between them only by way of
    // the server.
    ChangesComputer a(account, scope, bundle), b(account, scope, bundle);
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();

    const auto root = a.append(thread, {}, "one");
    a.append(thread, {root.eventID}, "two");
    // In these results the first number is what came in, the third what went out, and the last two
    // the totals after the run: here two messages sent, two held and two listed.
    EXPECT_EQ(a.sync(), (AssistantDriveSyncResult{0, 0, 2, 0, 2, 2}));
    // A computer's first run has no earlier one to continue from, hence the whole listing. The
    // exact match also shows that a run lists once.
    EXPECT_EQ(a.log->answers, QStringList{"whole"});
    // This run also gives b its starting point; without it, b's next listing could not be one of
    // changes.
    EXPECT_EQ(b.sync(), (AssistantDriveSyncResult{2, 0, 0, 0, 2, 2}));

    // Nothing new: the server answers the change listing, and nothing is fetched.
    EXPECT_EQ(a.sync(), (AssistantDriveSyncResult{0, 0, 0, 0, 2, 2}));
    EXPECT_EQ(a.log->answers, QStringList{"changes"});
    // The two segments that a uploaded itself are not fetched back.
    EXPECT_EQ(a.log->downloads, 0);

    // Each computer's new message reaches the other through a change listing, fetched and opened there.
    const auto fromB = b.append(thread, {root.eventID}, "from b");
    EXPECT_EQ(b.sync(), (AssistantDriveSyncResult{0, 0, 1, 0, 3, 3}));
    EXPECT_EQ(b.log->answers, QStringList{"changes"});
    EXPECT_EQ(a.sync(), (AssistantDriveSyncResult{1, 0, 0, 0, 3, 3}));
    EXPECT_EQ(a.log->answers, QStringList{"changes"});
    // One download for a total of three: the two segments already held are left alone.
    EXPECT_EQ(a.log->downloads, 1);
    // The parent came to a with the synchronisation just above.
    a.append(thread, {fromB.eventID}, "from a");
    // Has to come before b's run, which otherwise would find nothing new and report 0 and 3
    // instead of 1 and 4.
    a.sync();
    EXPECT_EQ(b.sync(), (AssistantDriveSyncResult{1, 0, 0, 0, 4, 4}));
    EXPECT_EQ(b.log->answers, QStringList{"changes"});
    // Written in sorted order to match `texts()`, not in the order the messages were sent.
    const QStringList expected{"from a", "from b", "one", "two"};
    EXPECT_EQ(a.texts(thread), expected);
    EXPECT_EQ(b.texts(thread), expected);
}

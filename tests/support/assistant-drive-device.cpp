// assistant-drive-device: one computer of an account's encrypted assistant history, for end-to-end tests
// against a real server. Tests only: it prints recovery codes and never asks before it acts.
//
// Each run is one command of one device. The device is its HOME: run the program under
// tests/support/with-secret-service.sh with TARSEL_SECRET_SERVICE_HOME set to the device's own folder, so
// that its keyring (the key bundle, as the app keeps it) and its data folder (the account's archive and
// outbox under ~/.local/share/Tarsel/Assistant/v1/<scope>) outlive the run, and a killed run leaves what a
// killed app would. The signed-in session comes on standard input, never on the command line (which any
// user of the computer can read): the first line is the session as the app saves it ({"origin",
// "cookieName", "cookieValue", "userID"}); `restore` reads the recovery code from the second line.
//
//   assistant-drive-device [FAULTS] create-key         a new key bundle in the keychain; prints {"code"}
//   assistant-drive-device [FAULTS] restore            the bundle of the code on line 2, from the Drive's
//                                                     key wrap (a new data key when Drive holds none)
//   assistant-drive-device [FAULTS] append [--legacy] TEXT
//                                                     one user message after every current head of the
//                                                     account's conversation; prints {"eventId", "parents"}
//   assistant-drive-device [FAULTS] sync [--legacy]    one synchronisation; prints its counts, "local" and
//                                                     "remote" (the segments here and on the server, each
//                                                     "thread/segment/revision sha256", sorted), "events",
//                                                     "heads", "keyWraps" and "graphValid"
//   (what a command prints when it ran to its end also names "elapsedMs", its time from the program's start)
//
// `--legacy` works with the recovery key alone, in per-event envelopes, as computers did before key
// bundles. Faults, each on the Drive calls by their transport names (listAssistantKeyWraps,
// uploadAssistantKeyWrap, downloadAssistantKeyWrap, listAssistantSegments, downloadAssistantSegment,
// uploadAssistantSegment, listAssistantDriveObjects, downloadAssistantEnvelope, uploadAssistantEnvelope):
//   --kill-after CALL[:N]          raise(SIGKILL) once the Nth call (1st by default) of CALL has answered,
//                                  before the synchronisation sees the answer
//   --kill-after-ms MS             raise(SIGKILL) MS milliseconds after the start, wherever the run is
//   --hold-before CALL[:N] --held FILE --release FILE
//   --hold-after CALL[:N] --held FILE --release FILE
//                                  just before the Nth call of CALL is sent, or once it has answered,
//                                  create the first file and wait (at most a minute) until the second one
//                                  exists; the whole process waits, so nothing else of this device moves
//
// Exit status: 0 with one JSON object on standard output; 1 with {"error": ...} (a synchronisation's
// failure also names "diagnose", true when it is the recovery-key conflict, and that "message"); 2 for a
// usage error. Nothing secret but the recovery code of create-key is printed.
#include "support/TaskRunner.h"

#include "Platform/Keychain.h"
#include "TarselMacCore/Assistant/AssistantAccountStoragePaths.h"
#include "TarselMacCore/Assistant/AssistantRecoveryKeyConflict.h"
#include "TarselMacCore/Assistant/AssistantRecoveryKeychain.h"
#include "TarselMacCore/Drive/AssistantDriveClient.h"
#include "TarselMacCore/Drive/AssistantKeyBundleRestore.h"
#include "TarselMacCore/Transport/AccountIdentityClient.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"
#include "ZuzodozizOrir/Assistant/AssistantArchiveRunner.h"
#include "ZuzodozizOrir/Assistant/AssistantConversationArchive.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveChecks.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncChecks.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncCoordinator.h"
#include "ZuzodozizOrir/Assistant/AssistantRecoveryCode.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QThread>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <tuple>

using namespace ZuzodozizOrir;
using namespace TarselMacCore;
namespace Checks = ZuzodozizOrir::AssistantDriveChecks;

namespace {

constexpr auto commandLimit = std::chrono::minutes(3);

// The same limits as the app's stores.
constexpr qsizetype eventStoreCount = 4'096;
constexpr qsizetype eventStoreEventBytes = 5'242'880;
constexpr qsizetype eventStoreTotalBytes = 536'870'912;
constexpr qsizetype outboxCount = 128;
constexpr qsizetype outboxEntryBytes = 5'242'880;
constexpr qsizetype outboxTotalBytes = 16'777'216;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A call name and the count of the call it means, from "CALL" or "CALL:N".
std::pair<QString, int> callAndCount(const QString &text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return {text, 1};
    bool ok = false;
    const int count = text.mid(colon + 1).toInt(&ok);
    if (!ok || count < 1)
        throw UsageError("a call count is a whole number from 1");
    return {text.left(colon), count};
}

void touch(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot create a signal file");
}

// The faults a run was asked for, counted per call name.
class Faults {
public:
    QString killAfter;
    int killAfterCount = 0;
    QString holdBefore;
    int holdBeforeCount = 0;
    QString holdAfter;
    int holdAfterCount = 0;
    QString heldFile;
    QString releaseFile;

    void before(const QString &call)
    {
        const int count = ++m_sent[call];
        if (call == holdBefore && count == holdBeforeCount)
            hold();
    }

    void after(const QString &call)
    {
        const int count = ++m_answered[call];
        if (call == killAfter && count == killAfterCount)
            ::raise(SIGKILL);
        if (call == holdAfter && count == holdAfterCount)
            hold();
    }

private:
    void hold() const
    {
        touch(heldFile);
        for (int i = 0; i < 600 && !QFile::exists(releaseFile); ++i)
            QThread::msleep(100);
    }

    QHash<QString, int> m_sent;
    QHash<QString, int> m_answered;
};

// The app's Drive client with the faults around each call.
class FaultingDrive final : public AssistantDriveSyncTransport {
public:
    FaultingDrive(std::shared_ptr<const AssistantDriveSyncTransport> inner, std::shared_ptr<Faults> faults)
        : m_inner(std::move(inner))
        , m_faults(std::move(faults))
    {
    }

    QCoro::Task<> verifyAssistantAccount(QString scope) const override
    {
        return m_inner->verifyAssistantAccount(std::move(scope));
    }
    QCoro::Task<NativeAssistantDriveListing> listAssistantDriveObjects() const override
    {
        m_faults->before(QStringLiteral("listAssistantDriveObjects"));
        return afterIn(m_faults, QStringLiteral("listAssistantDriveObjects"),
                       m_inner->listAssistantDriveObjects());
    }
    QCoro::Task<QByteArray> downloadAssistantEnvelope(QString eventID) const override
    {
        m_faults->before(QStringLiteral("downloadAssistantEnvelope"));
        return afterIn(m_faults, QStringLiteral("downloadAssistantEnvelope"),
                       m_inner->downloadAssistantEnvelope(std::move(eventID)));
    }
    QCoro::Task<NativeAssistantDriveReceipt>
    uploadAssistantEnvelope(AssistantEncryptedOutboxEntry entry) const override
    {
        m_faults->before(QStringLiteral("uploadAssistantEnvelope"));
        return afterIn(m_faults, QStringLiteral("uploadAssistantEnvelope"),
                       m_inner->uploadAssistantEnvelope(std::move(entry)));
    }
    QCoro::Task<NativeAssistantKeyWrapListing> listAssistantKeyWraps() const override
    {
        m_faults->before(QStringLiteral("listAssistantKeyWraps"));
        return afterIn(m_faults, QStringLiteral("listAssistantKeyWraps"), m_inner->listAssistantKeyWraps());
    }
    QCoro::Task<QByteArray> downloadAssistantKeyWrap(QString keyID, QString digest) const override
    {
        m_faults->before(QStringLiteral("downloadAssistantKeyWrap"));
        return afterIn(m_faults, QStringLiteral("downloadAssistantKeyWrap"),
                       m_inner->downloadAssistantKeyWrap(std::move(keyID), std::move(digest)));
    }
    QCoro::Task<NativeAssistantKeyWrapReceipt> uploadAssistantKeyWrap(QByteArray blob) const override
    {
        m_faults->before(QStringLiteral("uploadAssistantKeyWrap"));
        return afterIn(m_faults, QStringLiteral("uploadAssistantKeyWrap"),
                       m_inner->uploadAssistantKeyWrap(std::move(blob)));
    }
    QCoro::Task<NativeAssistantKeyWrapDeleteReceipt>
    deleteAssistantKeyWrap(QString keyID, QString digest, QString replacementSHA256) const override
    {
        m_faults->before(QStringLiteral("deleteAssistantKeyWrap"));
        return afterIn(m_faults, QStringLiteral("deleteAssistantKeyWrap"),
                       m_inner->deleteAssistantKeyWrap(std::move(keyID), std::move(digest),
                                                       std::move(replacementSHA256)));
    }
    QCoro::Task<NativeAssistantSegmentListing> listAssistantSegments() const override
    {
        m_faults->before(QStringLiteral("listAssistantSegments"));
        return afterIn(m_faults, QStringLiteral("listAssistantSegments"), m_inner->listAssistantSegments());
    }
    // A listing all the same: the faults of listAssistantSegments apply.
    QCoro::Task<NativeAssistantSegmentListing> listAssistantSegmentChanges(QString since) const override
    {
        m_faults->before(QStringLiteral("listAssistantSegments"));
        return afterIn(m_faults, QStringLiteral("listAssistantSegments"),
                       m_inner->listAssistantSegmentChanges(std::move(since)));
    }
    QCoro::Task<QByteArray> downloadAssistantSegment(NativeAssistantSegmentObject segment) const override
    {
        m_faults->before(QStringLiteral("downloadAssistantSegment"));
        return afterIn(m_faults, QStringLiteral("downloadAssistantSegment"),
                       m_inner->downloadAssistantSegment(std::move(segment)));
    }
    QCoro::Task<NativeAssistantSegmentReceipt>
    uploadAssistantSegment(AssistantEncryptedSegmentOutboxEntry entry) const override
    {
        m_faults->before(QStringLiteral("uploadAssistantSegment"));
        return afterIn(m_faults, QStringLiteral("uploadAssistantSegment"),
                       m_inner->uploadAssistantSegment(std::move(entry)));
    }

private:
    // The inner call is already under way when this starts: its request left before `before` returned.
    template <typename T>
    static QCoro::Task<T> afterIn(std::shared_ptr<Faults> faults, QString call, QCoro::Task<T> task)
    {
        T value = co_await std::move(task);
        faults->after(call);
        co_return value;
    }

    std::shared_ptr<const AssistantDriveSyncTransport> m_inner;
    std::shared_ptr<Faults> m_faults;
};

std::string text(const QString &value)
{
    return value.toStdString();
}

// One device's view of the signed-in account.
struct Device {
    ZerezuvAccount session;
    std::optional<AuthenticatedTarselAccount> identity;
    QString scope;
    std::shared_ptr<Platform::Keychain> keychain = Platform::systemKeychain();
    std::shared_ptr<const AssistantDriveSyncTransport> plainDrive;
    std::shared_ptr<const AssistantDriveSyncTransport> drive;
};

struct Stores {
    std::shared_ptr<AssistantEncryptedEventStore> eventStore;
    std::shared_ptr<AssistantEncryptedOutbox> outbox;
};

Stores openStores(const Device &device)
{
    const AssistantAccountStoragePaths paths = AssistantAccountStoragePaths::defaultFor(*device.identity);
    return {std::make_shared<AssistantEncryptedEventStore>(paths.archiveDirectoryURL, eventStoreCount,
                                                           eventStoreEventBytes, eventStoreTotalBytes),
            std::make_shared<AssistantEncryptedOutbox>(paths.outboxDirectoryURL, outboxCount,
                                                       outboxEntryBytes, outboxTotalBytes)};
}

AssistantRecoveryKey recoveryKey(const Device &device)
{
    const std::optional<AssistantRecoveryKey> key =
        TestSupport::runTask(AssistantRecoveryKeychain::load(device.scope, device.keychain), commandLimit);
    if (!key)
        throw std::runtime_error("no recovery key on this device");
    return *key;
}

AssistantKeyBundle keyBundle(const Device &device)
{
    const std::optional<AssistantKeyBundle> bundle = TestSupport::runTask(
        AssistantRecoveryKeychain::loadBundle(device.scope, device.keychain), commandLimit);
    if (!bundle)
        throw std::runtime_error("no key bundle on this device");
    return *bundle;
}

std::shared_ptr<AssistantConversationArchive> archiveFor(const Device &device, const Stores &stores,
                                                         bool legacy)
{
    if (legacy)
        return std::make_shared<AssistantConversationArchive>(stores.eventStore, stores.outbox,
                                                              recoveryKey(device), device.scope, 1);
    return std::make_shared<AssistantConversationArchive>(stores.eventStore, stores.outbox, keyBundle(device),
                                                          device.scope);
}

// The events no other event names as a parent, in event id order.
QStringList headsOf(const QList<AssistantConversationArchiveRecord> &records)
{
    QSet<QString> parents;
    for (const AssistantConversationArchiveRecord &record : records) {
        for (const AssistantOpaqueID &parent : record.message.parentEventIDs())
            parents.insert(parent.rawValue());
    }
    QStringList heads;
    for (const AssistantConversationArchiveRecord &record : records) {
        if (!parents.contains(record.eventID.rawValue()))
            heads.append(record.eventID.rawValue());
    }
    heads.sort();
    return heads;
}

nlohmann::json createKey(const Device &device)
{
    const AssistantKeyBundle bundle = AssistantKeyBundle::generate();
    TestSupport::runTask(
        AssistantRecoveryKeychain::storeIfAbsent(bundle.recoverySecret(), device.scope, device.keychain),
        commandLimit);
    TestSupport::runTask(
        AssistantRecoveryKeychain::storeBundleIfAbsent(bundle, device.scope, device.keychain), commandLimit);
    return {{"code", text(AssistantRecoveryCode::encode(bundle.recoverySecret()))},
            {"keyId", text(Checks::base64Url(bundle.keyID().rawRepresentation()))}};
}

nlohmann::json restore(const Device &device, const QString &code)
{
    const AssistantRecoveryKey key = AssistantRecoveryCode::decode(code);
    const AssistantKeyBundle bundle = TestSupport::runTask(
        restoreOrCreateAssistantKeyBundle(device.drive, key, device.scope), commandLimit);
    TestSupport::runTask(AssistantRecoveryKeychain::storeIfAbsent(key, device.scope, device.keychain),
                         commandLimit);
    TestSupport::runTask(
        AssistantRecoveryKeychain::storeBundleIfAbsent(bundle, device.scope, device.keychain), commandLimit);
    return {{"keyId", text(Checks::base64Url(bundle.keyID().rawRepresentation()))}};
}

nlohmann::json append(const Device &device, bool legacy, const QString &message)
{
    const Stores stores = openStores(device);
    const AssistantOpaqueID thread =
        AssistantOpaqueID::defaultConversation(recoveryKey(device), device.scope);
    const auto runner = std::make_shared<AssistantArchiveRunner>(archiveFor(device, stores, legacy));
    const QList<AssistantConversationArchiveRecord> records =
        TestSupport::runTask(runner->loadEvents(thread), commandLimit);
    QList<AssistantOpaqueID> parents;
    nlohmann::json parentTexts = nlohmann::json::array();
    for (const QString &head : headsOf(records)) {
        parents.append(*AssistantOpaqueID::untrusted(head));
        parentTexts.push_back(text(head));
    }
    const AssistantConversationArchiveRecord record =
        TestSupport::runTask(runner->append(AssistantConversationRole::user, message, thread, parents,
                                            QDateTime::currentMSecsSinceEpoch()),
                             commandLimit);
    return {{"eventId", text(record.eventID.rawValue())}, {"parents", parentTexts}};
}

// "thread/segment/revision sha256" of every segment, sorted.
template <typename Segments, typename Line> nlohmann::json sortedLines(const Segments &segments, Line line)
{
    QStringList lines;
    for (const auto &segment : segments)
        lines.append(line(segment));
    lines.sort();
    nlohmann::json array = nlohmann::json::array();
    for (const QString &entry : lines)
        array.push_back(text(entry));
    return array;
}

nlohmann::json synchronize(const Device &device, bool legacy)
{
    const Stores stores = openStores(device);
    std::optional<AssistantKeyBundle> bundle;
    std::shared_ptr<AssistantArchiveRunner> runner;
    std::unique_ptr<AssistantDriveSyncCoordinator> coordinator;
    if (legacy) {
        runner = std::make_shared<AssistantArchiveRunner>(archiveFor(device, stores, true));
        coordinator = std::make_unique<AssistantDriveSyncCoordinator>(
            stores.eventStore, stores.outbox, runner, device.drive, device.scope, recoveryKey(device));
    } else {
        bundle = keyBundle(device);
        runner = std::make_shared<AssistantArchiveRunner>(archiveFor(device, stores, false));
        coordinator = std::make_unique<AssistantDriveSyncCoordinator>(
            stores.eventStore, stores.outbox, runner, device.drive, device.scope, *bundle);
    }

    AssistantDriveSyncResult result;
    try {
        result = TestSupport::runTask(coordinator->synchronize(), commandLimit);
    } catch (const AssistantDriveSyncError &error) {
        const bool conflict =
            bundle && TestSupport::runTask(AssistantRecoveryKeyConflict::diagnose(
                                               std::current_exception(), device.plainDrive, bundle->keyID()),
                                           commandLimit);
        nlohmann::json failure = {{"error", error.what()}, {"diagnose", conflict}};
        if (conflict)
            failure["message"] = text(AssistantRecoveryKeyConflict::message());
        return failure;
    }

    nlohmann::json out = {
        {"downloaded", result.downloadedEventCount}, {"queued", result.queuedEventCount},
        {"uploaded", result.uploadedEventCount},     {"legacyUnsynced", result.legacyUnsyncedEventCount},
        {"localCount", result.localEventCount},      {"remoteCount", result.remoteEventCount}};
    const QList<AssistantEncryptedStoredSegment> local = stores.eventStore->allSegments();
    out["local"] = sortedLines(local, [](const AssistantEncryptedStoredSegment &segment) -> QString {
        const auto &context = segment.context();
        return context.threadID() + u'/' + context.segmentID() + u'/' + QString::number(context.revision()) +
               u' ' + Checks::sha256Hex(segment.envelopeBytes());
    });
    const NativeAssistantSegmentListing listing =
        TestSupport::runTask(device.plainDrive->listAssistantSegments(), commandLimit);
    out["remote"] = sortedLines(listing.segments, [](const NativeAssistantSegmentObject &object) -> QString {
        return object.threadId + u'/' + object.segmentId + u'/' + object.revision + u' ' + object.sha256;
    });
    const NativeAssistantKeyWrapListing wraps =
        TestSupport::runTask(device.plainDrive->listAssistantKeyWraps(), commandLimit);
    out["keyWraps"] = wraps.keyWraps.size();

    const AssistantOpaqueID thread =
        AssistantOpaqueID::defaultConversation(recoveryKey(device), device.scope);
    const QList<AssistantConversationArchiveRecord> records =
        TestSupport::runTask(runner->loadEvents(thread), commandLimit);
    QStringList events;
    for (const AssistantConversationArchiveRecord &record : records)
        events.append(record.eventID.rawValue());
    events.sort();
    out["events"] = sortedLines(events, [](const QString &id) { return id; });
    out["heads"] = sortedLines(headsOf(records), [](const QString &id) { return id; });
    bool graphValid = true;
    if (bundle) {
        try {
            AssistantDriveSyncChecks::validateSegmentGraph(local, *bundle, device.scope);
        } catch (const std::exception &) {
            graphValid = false;
        }
    }
    out["graphValid"] = graphValid;
    return out;
}

struct Command {
    QString name;
    bool legacy = false;
    QString message;
};

Command parse(const QStringList &arguments, Faults &faults, int &killAfterMilliseconds)
{
    Command command;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        const auto value = [&]() -> QString {
            if (i + 1 >= arguments.size())
                throw UsageError("an option lacks its value");
            return arguments[++i];
        };
        if (argument == QLatin1String("--kill-after")) {
            std::tie(faults.killAfter, faults.killAfterCount) = callAndCount(value());
        } else if (argument == QLatin1String("--kill-after-ms")) {
            bool ok = false;
            killAfterMilliseconds = value().toInt(&ok);
            if (!ok || killAfterMilliseconds < 0)
                throw UsageError("--kill-after-ms takes milliseconds");
        } else if (argument == QLatin1String("--hold-before")) {
            std::tie(faults.holdBefore, faults.holdBeforeCount) = callAndCount(value());
        } else if (argument == QLatin1String("--hold-after")) {
            std::tie(faults.holdAfter, faults.holdAfterCount) = callAndCount(value());
        } else if (argument == QLatin1String("--held")) {
            faults.heldFile = value();
        } else if (argument == QLatin1String("--release")) {
            faults.releaseFile = value();
        } else if (argument == QLatin1String("--legacy")) {
            command.legacy = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            throw UsageError("unknown option");
        } else if (command.name.isEmpty()) {
            command.name = argument;
        } else if (command.name == QLatin1String("append") && command.message.isEmpty()) {
            command.message = argument;
        } else {
            throw UsageError("too many arguments");
        }
    }
    static const QStringList names = {QStringLiteral("create-key"), QStringLiteral("restore"),
                                      QStringLiteral("append"), QStringLiteral("sync")};
    if (!names.contains(command.name))
        throw UsageError("the command is one of create-key, restore, append, sync");
    if (command.name == QLatin1String("append") && command.message.isEmpty())
        throw UsageError("append takes the message text");
    if ((!faults.holdBefore.isEmpty() || !faults.holdAfter.isEmpty()) &&
        (faults.heldFile.isEmpty() || faults.releaseFile.isEmpty()))
        throw UsageError("a hold needs --held and --release");
    return command;
}

int print(const nlohmann::json &json, int status)
{
    std::cout << json.dump() << std::endl;
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QCoreApplication app(argc, argv);
    const auto faults = std::make_shared<Faults>();
    int killAfterMilliseconds = -1;
    Command command;
    try {
        command = parse(app.arguments(), *faults, killAfterMilliseconds);
    } catch (const UsageError &error) {
        std::cerr << "assistant-drive-device: " << error.what() << "\n";
        return 2;
    }
    if (killAfterMilliseconds >= 0) {
        // A thread of its own, so the kill lands wherever the run is, file writes on the archive's thread
        // included, not only between turns of the event loop.
        std::thread([killAfterMilliseconds] {
            std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMilliseconds));
            ::raise(SIGKILL);
        }).detach();
    }

    try {
        std::string sessionLine;
        if (!std::getline(std::cin, sessionLine))
            throw UsageError("the session is the first line of standard input");
        Device device;
        device.session = ZerezuvAccount::fromJson(nlohmann::json::parse(sessionLine));
        const TransportCore core(device.session);
        device.identity =
            TestSupport::runTask(AccountIdentityClient(core).authenticatedAccountIdentity(), commandLimit);
        device.scope = device.identity->accountScopeIdentifier();
        // Each run makes its client afresh, as each preparation of the app does.
        device.plainDrive = std::make_shared<AssistantDriveClient>(core);
        device.drive = std::make_shared<FaultingDrive>(std::make_shared<AssistantDriveClient>(core), faults);

        nlohmann::json out;
        if (command.name == QLatin1String("create-key")) {
            out = createKey(device);
        } else if (command.name == QLatin1String("restore")) {
            std::string code;
            if (!std::getline(std::cin, code))
                throw UsageError("restore reads the recovery code from the second line of standard input");
            out = restore(device, QString::fromStdString(code));
        } else if (command.name == QLatin1String("append")) {
            out = append(device, command.legacy, command.message);
        } else {
            out = synchronize(device, command.legacy);
        }
        // How long the program ran, for a test that kills a later run at a moment within that time.
        out["elapsedMs"] = sinceStart.elapsed();
        return print(out, out.contains("error") ? 1 : 0);
    } catch (const UsageError &error) {
        std::cerr << "assistant-drive-device: " << error.what() << "\n";
        return 2;
    } catch (const std::exception &error) {
        // Error names only: the project's errors carry no body, token or key.
        return print({{"error", "failed"}, {"what", error.what()}}, 1);
    }
}

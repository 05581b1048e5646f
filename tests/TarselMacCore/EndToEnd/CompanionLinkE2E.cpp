// The phone's side of the companion link against the real programs: the local server with a new account
// and a teammate, and the companion started as the app starts it (control token, device port 8810). The
// desktop's own pairing link is parsed and paired over pinned HTTPS; the client reads the fleet and a
// history page, follows the stream through a message sent meanwhile and through a restart of the
// companion, reads storage status, stages a watch child and a migration, is refused a full-access route
// as an "approvals" device, and revokes itself. Then the terminal tool pairs from a QR code image, lists
// the fleet, follows a message and unpairs, with its secrets in a Secret Service of its own.
#include "CompanionHarness.h"
#include "LocalServerProcess.h"
#include "ScriptedProvider.h"

#include "Platform/QrCode.h"
#include "TarselMacCore/Companion/CompanionStatus.h"
#include "ZuzodozizOrir/CompanionClient/CompanionLinkSession.h"
#include "ZuzodozizOrir/CompanionClient/CompanionPairing.h"
#include "ZuzodozizOrir/CompanionClient/CompanionReads.h"
#include "ZuzodozizOrir/CompanionClient/CompanionRediscovery.h"
#include "ZuzodozizOrir/CompanionClient/CompanionStatusReads.h"
#include "ZuzodozizOrir/CompanionClient/DeviceCredentials.h"
#include "ZuzodozizOrir/CompanionClient/SelfRevoke.h"
#include "ZuzodozizOrir/CompanionLink/CompanionTokens.h"
#include "ZuzodozizOrir/Voice/Walkie.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include "support/RequiredTools.h"
#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using namespace std::chrono_literals;
using EndToEnd::LocalServerProcess;
using TestSupport::runTask;
using TestSupport::waitUntil;

namespace {

using namespace CompanionHarness;

bool holdsText(const CompanionState &state, const QString &threadId, const QString &text)
{
    for (const Message &message : state.transcript(threadId))
        if (message.text == text)
            return true;
    return false;
}

class CompanionLinkE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_LOCAL_SERVER();
        if (!QFileInfo::exists(EndToEnd::repoRoot() + "/dist-companion/index.js")) {
            if (TestSupport::toolsMustBePresent())
                FAIL() << "dist-companion is missing (run npm run build)";
            GTEST_SKIP() << "dist-companion is missing (run npm run build)";
        }
        ASSERT_EQ(server.startFresh(serverEnvironment()), QString());
        desktop = Desktop::signUp(server.origin());
        ASSERT_FALSE(desktop.cookie.isEmpty());
        const Http created = desktop.request("POST", "/api/bots", nlohmann::json::object());
        ASSERT_EQ(created.status, 200) << created.body.toStdString();
        botId = QString::fromStdString(created.json().at("bot").at("id"));
        threadId = QString::fromStdString(created.json().at("bot").at("threadId"));
        ASSERT_TRUE(folder.isValid());
        ASSERT_EQ(companion.start(folder.filePath("companion"), server.port()), QString());
    }

    virtual QList<QPair<QString, QString>> serverEnvironment() { return EndToEnd::withoutModelProviders(); }

    void sendFromDesktop(const QString &text)
    {
        const Http sent = desktop.request(
            "POST", "/api/bots/" + botId + "/messages",
            nlohmann::json{
                {"text", text.toStdString()},
                {"clientIntentId", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()}});
        ASSERT_LT(sent.status, 300) << sent.body.toStdString();
    }

    // Pairs a new device from the desktop's link over real pinned HTTPS.
    CompanionClient pairDevice(const QString &access, const QString &name)
    {
        const QString link = companion.openInvitation(desktop, access);
        EXPECT_FALSE(link.isEmpty());
        std::optional<PairingInvite> invite = PairingInvite::parse(link);
        EXPECT_TRUE(invite) << link.toStdString();
        if (!invite)
            return CompanionClient(Connection(), std::nullopt, DeviceKind::ios);
        EXPECT_EQ(invite->connection.name, "E2E computer");
        // The address in the link is this computer's network address; the same computer answers on
        // loopback, found the way a phone finds a computer that moved.
        Connection loopback = invite->connection;
        loopback.host = QStringLiteral("127.0.0.1");
        loopback.port = devicePort;
        const std::optional<Connection> found = runTask(
            CompanionRediscovery::relocateIn(invite->connection, {loopback}, [](Connection candidate) {
                return CompanionClient::probeIdentity(std::move(candidate), DeviceKind::ios);
            }));
        EXPECT_TRUE(found);
        invite->connection = found.value_or(loopback);
        const PairResponse paired = runTask(CompanionPairing::pairIn(*invite, proofs(name)));
        EXPECT_TRUE(paired.token.startsWith("zuv_"));
        return CompanionClient(invite->connection, paired.token, DeviceKind::ios);
    }

    // The terminal tool run to its end: its exit code and everything it printed.
    static std::pair<int, QString> runTool(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(TARSEL_PHONE_COMPANION), arguments);
        EXPECT_TRUE(process.waitForStarted(5000));
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAll())};
    }

    LocalServerProcess server;
    CompanionProcess companion;
    QTemporaryDir folder;
    Desktop desktop;
    QString botId;
    QString threadId;
};

} // namespace

TEST_F(CompanionLinkE2E, PhoneSideAgainstTheRealCompanion)
{
    CompanionClient phone = pairDevice("full", "E2E phone");

    // Another pin: refused in the handshake, before any request.
    Connection otherPin = phone.connection();
    otherPin.tlsFingerprint = QString(64, u'0');
    const CompanionClient impostor(otherPin, phone.token(), DeviceKind::ios);
    try {
        runTask(CompanionReads::fleetIn(impostor, 0));
        ADD_FAILURE() << "a wrongly pinned client was answered";
    } catch (const APIError &error) {
        EXPECT_EQ(error.kind(), APIError::Kind::transport);
    }

    // Reads.
    const Fleet fleet = runTask(CompanionReads::fleetIn(phone, 0));
    ASSERT_EQ(fleet.bots.size(), 1);
    EXPECT_EQ(fleet.bots[0].id, botId);
    sendFromDesktop("Before the phone followed");
    const ThreadPage page = runTask(CompanionReads::messagesBeforeIn(phone, threadId, std::nullopt, 50));
    EXPECT_FALSE(page.messages.isEmpty());

    // The event stream, and a message sent meanwhile.
    CompanionLinkSession session(phone);
    QList<CompanionLinkNotice> notices;
    QList<Frame::Hello> hellos;
    QObject::connect(&session, &CompanionLinkSession::changed,
                     [&](const CompanionLinkNotice &n) { notices << n; });
    QObject::connect(&session, &CompanionLinkSession::frameApplied, [&](const StreamFrame &frame) {
        if (const auto *hello = frame.frame.as<Frame::Hello>())
            hellos << *hello;
    });
    session.start();
    ASSERT_TRUE(waitUntil([&] { return session.phase() == CompanionLinkSession::Phase::live; }, 15s));
    sendFromDesktop("Sent while the phone follows");
    ASSERT_TRUE(
        waitUntil([&] { return holdsText(session.state(), threadId, "Sent while the phone follows"); }, 15s));
    EXPECT_TRUE(notices.contains(CompanionLinkNotice{CompanionLinkNotice::Entity::thread, threadId,
                                                     CompanionLinkNotice::Change::messages}));

    // The companion restarts: the stream resumes from its cursor.
    const std::optional<QString> cursor = session.state().cursor;
    ASSERT_TRUE(cursor);
    companion.stop();
    ASSERT_TRUE(waitUntil([&] { return session.phase() != CompanionLinkSession::Phase::live; }, 15s));
    ASSERT_EQ(companion.start(folder.filePath("companion"), server.port()), QString());
    ASSERT_TRUE(waitUntil(
        [&] { return hellos.size() >= 2 && session.phase() == CompanionLinkSession::Phase::live; }, 40s));
    EXPECT_TRUE(hellos.last().resumed);
    sendFromDesktop("Sent after the restart");
    ASSERT_TRUE(
        waitUntil([&] { return holdsText(session.state(), threadId, "Sent after the restart"); }, 15s));

    // Storage status: the companion's own receipt at least.
    const LocalFirstStatus storage = runTask(CompanionStatusReads::localFirstStatusIn(phone));
    EXPECT_TRUE(storage.receipt);

    // A watch child credential, acknowledged by the watch with it.
    const WatchChildHandoffJournal child = WatchChildHandoffJournal::make(1);
    const WatchChildPairingReceipt staged =
        runTask(DeviceCredentials::watchChildPairingIn(phone, 1, child.token));
    EXPECT_FALSE(staged.serverName.isEmpty());
    const CompanionClient watch(phone.connection(), child.token, DeviceKind::watch);
    const WatchChildHandoffAcknowledgement childAck =
        runTask(DeviceCredentials::acknowledgeWatchChildHandoffIn(watch, 1));
    EXPECT_TRUE(childAck.acknowledged);
    EXPECT_EQ(childAck.generation, 1u);

    // A migration to fresh credentials, acknowledged in both roles.
    const DeviceMigrationJournal journal = DeviceMigrationJournal::make(2, true);
    const DeviceMigrationReceipt migration =
        runTask(DeviceCredentials::stageDeviceMigrationIn(phone, journal));
    EXPECT_FALSE(migration.isComplete());
    const CompanionClient newPhone(phone.connection(), journal.phoneToken, DeviceKind::ios);
    const CompanionClient newWatch(phone.connection(), journal.watchToken, DeviceKind::watch);
    runTask(DeviceCredentials::acknowledgeDeviceMigrationIn(newPhone, journal.migrationId,
                                                            DeviceMigrationAckRole::phone));
    const DeviceMigrationReceipt done = runTask(DeviceCredentials::acknowledgeDeviceMigrationIn(
        newWatch, journal.migrationId, DeviceMigrationAckRole::watch));
    EXPECT_TRUE(done.isComplete());
    EXPECT_TRUE(done.phoneAcknowledged && done.watchAcknowledged);

    // A device limited to chats and approvals is refused creating a teammate, with the companion's sentence.
    const CompanionClient limited = pairDevice("approvals", "E2E approvals phone");
    try {
        runTask(CompanionClient::sendIn(
            limited, limited.makeRequest("POST", "/api/bots", {}, nlohmann::json::object())));
        ADD_FAILURE() << "an approvals device created a teammate";
    } catch (const APIError &error) {
        EXPECT_EQ(error.code(), 403);
        ASSERT_TRUE(error.message());
        EXPECT_FALSE(error.message()->isEmpty());
    }

    // Self-revoke, then nothing is left to revoke; the stream ends as not paired.
    EXPECT_EQ(runTask(SelfRevoke::revokeSelfIn(newPhone, 10)), SelfRevoke::Outcome::revoked);
    EXPECT_EQ(runTask(SelfRevoke::revokeSelfIn(newPhone, 10)), SelfRevoke::Outcome::alreadyUnpaired);
    session.stop();
}

TEST_F(CompanionLinkE2E, TerminalToolPairsFromTheQrCodeFollowsAndUnpairs)
{
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus: run under with-secret-service.sh";
    const QString link = onLoopback(companion.openInvitation(desktop, "full"));
    ASSERT_TRUE(PairingInvite::parse(link));
    const QString qrFile = folder.filePath("pairing-qr.png");
    ASSERT_TRUE(Platform::qrCodeImage(link.toUtf8()).save(qrFile));

    const auto tool = [](const QStringList &arguments, QProcess &process) {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(TARSEL_PHONE_COMPANION), arguments);
        return process.waitForStarted(5000);
    };
    const auto runTool = [&](const QStringList &arguments) {
        QProcess process;
        EXPECT_TRUE(tool(arguments, process));
        EXPECT_TRUE(process.waitForFinished(60000));
        const QString output = QString::fromUtf8(process.readAll());
        return std::pair{process.exitCode(), output};
    };

    const auto [paired, pairOutput] = runTool({"pair", "--qr", qrFile, "--name", "Tool phone"});
    ASSERT_EQ(paired, 0) << pairOutput.toStdString();
    EXPECT_TRUE(pairOutput.contains("Paired with")) << pairOutput.toStdString();
    EXPECT_EQ(companion.state().json().at("devices").size(), 1u);

    const auto [listed, fleetOutput] = runTool({"fleet"});
    EXPECT_EQ(listed, 0);
    EXPECT_TRUE(fleetOutput.contains(botId)) << fleetOutput.toStdString();

    QProcess follower;
    ASSERT_TRUE(tool({"follow", "--messages", "1", "--for", "40"}, follower));
    QByteArray followed;
    ASSERT_TRUE(waitUntil(
        [&] {
            followed += follower.readAll();
            return followed.contains("Following");
        },
        20s));
    sendFromDesktop("Seen by the tool");
    ASSERT_TRUE(follower.waitForFinished(40000));
    followed += follower.readAll();
    EXPECT_EQ(follower.exitCode(), 0);
    EXPECT_TRUE(followed.contains(QByteArray("new in " + threadId.toUtf8() + ": user: Seen by the tool")))
        << followed.toStdString();
    EXPECT_FALSE(followed.contains("zuv_")); // no token reaches the output

    // A share waits in the inbox, fills the draft, and only `send` sends it; then a direct send.
    const auto [staged, stageOutput] = runTool({"share", "--text", "Shared from a note"});
    EXPECT_EQ(staged, 0) << stageOutput.toStdString();
    EXPECT_TRUE(stageOutput.startsWith("Ready in Tarsel\n")) << stageOutput.toStdString();
    const auto [routed, routeOutput] = runTool({"share", "--route", botId});
    EXPECT_EQ(routed, 0) << routeOutput.toStdString();
    EXPECT_TRUE(routeOutput.contains(": Shared from a note\n")) << routeOutput.toStdString();
    const auto [again, againOutput] = runTool({"share", "--route", botId});
    EXPECT_NE(again, 0) << againOutput.toStdString(); // taken once, the file is gone
    const auto [sentDraft, sentDraftOutput] = runTool({"send", botId});
    EXPECT_EQ(sentDraft, 0) << sentDraftOutput.toStdString();
    EXPECT_TRUE(sentDraftOutput.contains("Sent to ")) << sentDraftOutput.toStdString();
    const auto [nothing, nothingOutput] = runTool({"send", botId});
    EXPECT_NE(nothing, 0) << nothingOutput.toStdString(); // the confirmed send cleared the draft
    const auto [sentText, sentTextOutput] = runTool({"send", botId, "hello"});
    EXPECT_EQ(sentText, 0) << sentTextOutput.toStdString();
    const auto [read, history] = runTool({"history", threadId});
    EXPECT_EQ(read, 0);
    EXPECT_TRUE(history.contains("user: Shared from a note")) << history.toStdString();
    EXPECT_TRUE(history.contains("user: hello")) << history.toStdString();

    // The glance, published by one run and read by another as a widget would.
    const auto [glanced, glanceOutput] = runTool({"glance"});
    EXPECT_EQ(glanced, 0) << glanceOutput.toStdString();
    const QString mood = glanceOutput.section(QStringLiteral(" \u2014 "), 0, 0);
    EXPECT_FALSE(mood.isEmpty());
    const auto [readBack, readOutput] = runTool({"glance", "--read"});
    EXPECT_EQ(readBack, 0) << readOutput.toStdString();
    EXPECT_TRUE(readOutput.startsWith(mood + " (")) << readOutput.toStdString();

    const auto [unpaired, unpairOutput] = runTool({"unpair"});
    EXPECT_EQ(unpaired, 0) << unpairOutput.toStdString();
    EXPECT_TRUE(unpairOutput.contains("Unpaired from")) << unpairOutput.toStdString();
    EXPECT_EQ(companion.state().json().at("devices").size(), 0u); // gone from the Companion tab's list
    const auto [after, afterOutput] = runTool({"fleet"});
    EXPECT_NE(after, 0);
    EXPECT_TRUE(afterOutput.contains("not paired")) << afterOutput.toStdString();
}

namespace {

// The same programs with the teammate answering through a scripted provider that asks to run a command
// on every message from a person, so each one raises an approval card.
class CompanionActionsE2E : public CompanionLinkE2E {
protected:
    QList<QPair<QString, QString>> serverEnvironment() override
    {
        EXPECT_TRUE(provider.listen());
        provider.setHandler(EndToEnd::FirstConversationProvider());
        return LocalServerProcess::scriptedProvider(provider.origin());
    }

    TestSupport::TestHttpServer provider;
};

int closings(const CompanionState &state, const QString &threadId)
{
    int count = 0;
    for (const Message &message : state.transcript(threadId))
        count += message.text == EndToEnd::FirstConversationProvider::closing();
    return count;
}

} // namespace

TEST_F(CompanionActionsE2E, AnswersAndSendsAreReportedOnlyOnceTheComputerConfirmsThem)
{
    CompanionLinkSession session(pairDevice("full", "E2E phone"));
    session.enableActions(30s, 4, ComposerCoordinator::systemTimer());
    ApprovalActionCoordinator &approvals = *session.approvals();
    ComposerCoordinator &composer = *session.composer();
    approvals.setForeground(true);
    composer.setForeground(true);
    QList<ApprovalOutcome> confirmations;
    QObject::connect(&approvals, &ApprovalActionCoordinator::confirmed,
                     [&](const ApprovalReference &, ApprovalOutcome outcome) { confirmations << outcome; });
    session.start();
    ASSERT_TRUE(waitUntil([&] { return session.state().bot(botId) != nullptr; }, 20s));
    const ComposerContext context{session.sessionId(), {ComposerTarget::Kind::bot, botId, threadId}};

    // A confirmed send: the draft is cleared and the message is in the conversation.
    ComposerViewLease lease = composer.enter(context);
    composer.edit(QStringLiteral("Hello from the phone"), context, lease);
    ASSERT_TRUE(composer.submit(context, lease));
    ASSERT_TRUE(waitUntil([&] { return !composer.draft(context).inFlight; }, 40s));
    EXPECT_EQ(composer.draft(context), (ComposerDraft{{}, 2, false, std::nullopt}));
    EXPECT_TRUE(waitUntil([&] { return holdsText(session.state(), threadId, "Hello from the phone"); }, 20s));

    // The teammate asks to run a command; the card is answered from the phone.
    const auto answer = [&](ApprovalAction::Kind kind) -> std::optional<ApprovalActionState> {
        std::optional<CompanionState::PendingApproval> pending;
        if (!waitUntil(
                [&] {
                    const auto all = session.state().pendingApprovals();
                    if (!all.isEmpty())
                        pending = all.first();
                    return pending.has_value();
                },
                40s)) {
            ADD_FAILURE() << "no approval card reached the phone";
            return std::nullopt;
        }
        const ApprovalViewLease screen = approvals.enter(context);
        const auto reference = approvals.reference(context, pending->message);
        if (!reference) {
            ADD_FAILURE() << "the card is not answerable";
            return std::nullopt;
        }
        // "Always allow" is offered beside the card's own choices when the request names a step to allow.
        std::optional<ApprovalAction> action;
        if (kind == ApprovalAction::Kind::alwaysAllow && approvals.canAlwaysAllow(*reference))
            action = ApprovalAction::alwaysAllow();
        for (const QString &label : reference->options) {
            const auto mapped = ApprovalContract::action(label, *reference);
            if (mapped && mapped->kind == kind)
                action = mapped;
        }
        if (!action) {
            ADD_FAILURE() << "no choice of " << reference->options.join(u'|').toStdString();
            return std::nullopt;
        }
        EXPECT_TRUE(approvals.submit(*reference, *action, screen));
        EXPECT_TRUE(waitUntil(
            [&] {
                const auto state = approvals.actionState(*reference);
                return state && !state->inFlight;
            },
            40s));
        // The computer's own transcript says the card was answered.
        EXPECT_TRUE(waitUntil(
            [&] {
                const auto card =
                    ApprovalContract::message(context, reference->cardId, session.state(), false);
                return card && card->card && card->card->answered;
            },
            20s));
        return approvals.actions().value(reference->key());
    };

    const auto allowed = answer(ApprovalAction::Kind::allow);
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->phase, ApprovalActionPhase::settled);
    EXPECT_EQ(allowed->message, QStringLiteral("Allowed once."));
    EXPECT_EQ(confirmations, QList<ApprovalOutcome>{ApprovalOutcome::allowedOnce});
    ASSERT_TRUE(waitUntil([&] { return closings(session.state(), threadId) == 1; }, 40s));
    ASSERT_TRUE(waitUntil([&] { return session.state().bot(botId)->busy != true; }, 20s));

    // Text typed while a send is on its way stays in the draft.
    lease = composer.enter(context);
    composer.edit(QStringLiteral("Once more, please"), context, lease);
    ASSERT_TRUE(composer.submit(context, lease));
    composer.edit(QStringLiteral("Typed meanwhile"), context, lease);
    ASSERT_TRUE(waitUntil([&] { return !composer.draft(context).inFlight; }, 40s));
    EXPECT_EQ(composer.draft(context).text, QStringLiteral("Typed meanwhile"));
    EXPECT_FALSE(composer.draft(context).message);
    EXPECT_TRUE(waitUntil([&] { return holdsText(session.state(), threadId, "Once more, please"); }, 20s));

    // "Always allow": the grant, then the answer; the teammate keeps the rule.
    const auto always = answer(ApprovalAction::Kind::alwaysAllow);
    ASSERT_TRUE(always);
    EXPECT_EQ(always->message, QStringLiteral("The preference was saved. Allowed once."));
    EXPECT_TRUE(always->grantSaved);
    const QString key = always->reference.allowKey.value_or(QString());
    EXPECT_FALSE(key.isEmpty());
    EXPECT_TRUE(waitUntil(
        [&] { return session.state().bot(botId)->alwaysAllow.value_or(QList<QString>()).contains(key); },
        20s));
    EXPECT_EQ(confirmations.size(), 2);
    session.stop();
}

namespace {

// A teammate whose every answer is one Markdown reply, streamed in two pieces.
class WalkieE2E : public CompanionLinkE2E {
protected:
    static QString reply()
    {
        return QStringLiteral("## Build\n\nThe **build** is green.\n\n```\nmake check\n```\n");
    }

    QList<QPair<QString, QString>> serverEnvironment() override
    {
        EXPECT_TRUE(provider.listen());
        provider.setHandler([](const TestSupport::RecordedRequest &) {
            const QString text = reply();
            return TestSupport::ScriptedReply::stream(
                {{EndToEnd::chatEvent({{"content", text.left(12).toStdString()}}), 0},
                 {EndToEnd::chatEvent({{"content", text.mid(12).toStdString()}}), 300},
                 {"data: [DONE]\n\n", 0}});
        });
        return LocalServerProcess::scriptedProvider(provider.origin());
    }

    TestSupport::TestHttpServer provider;
};

} // namespace

TEST_F(WalkieE2E, ReplyToSpokenWordsIsQuotedAndReadAloud)
{
    CompanionLinkSession session(pairDevice("full", "Walkie phone"));
    session.enableActions(30s, 4, ComposerCoordinator::systemTimer());
    ComposerCoordinator &composer = *session.composer();
    composer.setForeground(true);
    session.start();
    ASSERT_TRUE(waitUntil([&] { return session.state().bot(botId) != nullptr; }, 20s));
    const Bot before = *session.state().bot(botId);
    EXPECT_EQ(Walkie::status(before, session.state()), Walkie::Status::ready);
    // While the words are being recognised they are the quote, live.
    EXPECT_EQ(Walkie::quote(before, session.state(), QStringLiteral(" is the build green ")),
              (Walkie::Quote{QStringLiteral("is the build green"), true}));
    const QList<Message> earlier = session.state().visibleTranscript(threadId);
    const std::optional<QString> spokenLast =
        earlier.isEmpty() ? std::nullopt : std::optional<QString>(earlier.last().id);

    // The recognised words go to the teammate as a message.
    const ComposerContext context{session.sessionId(), {ComposerTarget::Kind::bot, botId, threadId}};
    const ComposerViewLease lease = composer.enter(context);
    composer.edit(QStringLiteral("Is the build green?"), context, lease);
    ASSERT_TRUE(composer.submit(context, lease));
    ASSERT_TRUE(waitUntil([&] { return !composer.draft(context).inFlight; }, 40s));
    EXPECT_EQ(composer.draft(context).message, std::nullopt);

    // Once the teammate is done, its reply is the one to read, as plain words.
    std::optional<Message> next;
    ASSERT_TRUE(waitUntil(
        [&] {
            const Bot *bot = session.state().bot(botId);
            next = Walkie::nextSpeakable(session.state().visibleTranscript(threadId), spokenLast);
            return bot && bot->busy != true && next && next->text && next->text->contains(u"make check");
        },
        60s));
    const Bot &after = *session.state().bot(botId);
    EXPECT_EQ(Walkie::statusLine(Walkie::status(after, session.state())), QStringLiteral("Ready"));
    EXPECT_EQ(Walkie::quote(after, session.state(), std::nullopt), (Walkie::Quote{reply().trimmed(), false}));
    EXPECT_EQ(Walkie::spokenText(*next->text), QStringLiteral("Build The build is green."));
    // Spoken once: nothing new after it.
    EXPECT_EQ(Walkie::nextSpeakable(session.state().visibleTranscript(threadId), next->id), std::nullopt);
}

// The terminal tool, as a person tries it beside the desktop: the desktop's message raises a card, the
// tool lists it among the waiting approvals and answers it, and the desktop's transcript shows it answered.
TEST_F(CompanionActionsE2E, TheToolListsAndAnswersACardTheDesktopRaised)
{
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "no session bus: run under with-secret-service.sh";
        GTEST_SKIP() << "no session bus: run under with-secret-service.sh";
    }
    const QString link = onLoopback(companion.openInvitation(desktop, "full"));
    const QString qrFile = folder.filePath("pairing-qr.png");
    ASSERT_TRUE(Platform::qrCodeImage(link.toUtf8()).save(qrFile));
    const auto [paired, pairOutput] = runTool({"pair", "--qr", qrFile, "--name", "Tool phone"});
    ASSERT_EQ(paired, 0) << pairOutput.toStdString();

    sendFromDesktop("What does this machine say?");
    // The card reaches the tool within a few seconds of the desktop's message.
    QString listing;
    ASSERT_TRUE(waitUntil(
        [&] {
            listing = runTool({"approvals"}).second;
            return listing.contains("choices:");
        },
        20s))
        << listing.toStdString();
    const QStringList lines = listing.split(u'\n');
    const QString cardId = lines.value(0).section(QStringLiteral("  "), 0, 0);
    ASSERT_FALSE(cardId.isEmpty()) << listing.toStdString();
    EXPECT_TRUE(lines.value(0).contains("wants to run a command (echo tarsel-e2e-ok)"))
        << listing.toStdString();
    EXPECT_EQ(lines.value(1), QStringLiteral("    choices: Allow | Deny | Always allow"));

    const auto [answered, answerOutput] = runTool({"approve", cardId, "Allow once"});
    EXPECT_EQ(answered, 0) << answerOutput.toStdString();
    EXPECT_EQ(answerOutput.trimmed(), QStringLiteral("Allowed once.")) << answerOutput.toStdString();
    // The desktop sees the card answered, and the command's turn goes on to its closing sentence.
    const auto desktopCard = [&] {
        const Http read = desktop.request("GET", "/api/threads/" + threadId + "/messages");
        for (const nlohmann::json &message : read.json().value("messages", nlohmann::json::array())) {
            if (message.value("id", "") == cardId.toStdString())
                return message.value("card", nlohmann::json::object());
        }
        return nlohmann::json::object();
    };
    EXPECT_EQ(desktopCard().value("answered", ""), "Allow") << desktopCard().dump();
    const auto [none, noneOutput] = runTool({"approvals"});
    EXPECT_EQ(none, 0);
    EXPECT_EQ(noneOutput.trimmed(), QStringLiteral("No approval is waiting.")) << noneOutput.toStdString();
}

// A send to a task conversation that the desktop deletes while the send is on its way: nothing lands in
// another conversation, and the draft keeps its text with the sentence that asks to check.
TEST_F(CompanionActionsE2E, ASendToAConversationDeletedMeanwhileKeepsTheDraft)
{
    const Http started = desktop.request("POST", "/api/bots/" + botId + "/tasks",
                                         nlohmann::json{{"title", "Short-lived task"}});
    ASSERT_EQ(started.status, 200) << started.body.toStdString();
    const QString taskThread = QString::fromStdString(started.json().at("bot").at("threadId"));
    ASSERT_NE(taskThread, threadId);

    CompanionLinkSession session(pairDevice("full", "E2E phone"));
    session.enableActions(30s, 4, ComposerCoordinator::systemTimer());
    ComposerCoordinator &composer = *session.composer();
    composer.setForeground(true);
    session.start();
    ASSERT_TRUE(waitUntil(
        [&] { return session.state().bot(botId) && session.state().bot(botId)->threadId == taskThread; },
        20s));
    const ComposerContext context{session.sessionId(), {ComposerTarget::Kind::bot, botId, taskThread}};
    const ComposerViewLease lease = composer.enter(context);
    composer.edit(QStringLiteral("Notes for the task"), context, lease);

    // The desktop deletes the task without this process turning its event loop, so the phone still shows
    // the task when it sends.
    QProcess remove;
    remove.start(QStringLiteral("curl"),
                 {"-s", "-o", "/dev/null", "-w", "%{http_code}", "-X", "DELETE", "-H",
                  "Origin: " + desktop.origin, "-H",
                  QString::fromLatin1("Cookie: better-auth.session_token=" + desktop.cookie),
                  desktop.origin + "/api/bots/" + botId + "/tasks/" + taskThread});
    ASSERT_TRUE(remove.waitForFinished(20000));
    ASSERT_EQ(remove.readAll(), "200");
    ASSERT_TRUE(composer.submit(context, lease));
    ASSERT_TRUE(waitUntil([&] { return !composer.draft(context).inFlight; }, 40s));
    const ComposerDraft draft = composer.draft(context);
    EXPECT_EQ(draft.text, QStringLiteral("Notes for the task"));
    EXPECT_EQ(draft.message, ComposerCoordinator::recoveryMessage)
        << draft.message.value_or("none").toStdString();
    // Nothing reached the conversation the teammate went back to.
    const Http main = desktop.request("GET", "/api/threads/" + threadId + "/messages");
    EXPECT_FALSE(main.body.contains("Notes for the task")) << main.body.toStdString();
    session.stop();
}

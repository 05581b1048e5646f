// The phone's welcome card, call and calendar against the real programs: the local server with a scripted
// provider and a calendar file, and the companion as the app starts it. The phone pairs, makes a teammate,
// answers, checks and starts its welcome question; places a call, talks twice and reads each turn to its
// reply; connects the calendar through the approval card the desktop answers, prepares a plan for the
// calendar's day and ends the call.
#include "CompanionHarness.h"
#include "LocalServerProcess.h"
#include "ScriptedProvider.h"

#include "TarselMacCore/Companion/CompanionStatus.h"
#include "ZuzodozizOrir/Calls/CallCalendarCoordinator.h"
#include "ZuzodozizOrir/Calls/ForegroundCallCoordinator.h"
#include "ZuzodozizOrir/CompanionClient/CompanionCalls.h"
#include "ZuzodozizOrir/CompanionClient/CompanionPairing.h"
#include "ZuzodozizOrir/CompanionClient/CompanionReads.h"
#include "ZuzodozizOrir/CompanionClient/CompanionRediscovery.h"
#include "ZuzodozizOrir/CompanionClient/CompanionSeedCards.h"
#include "ZuzodozizOrir/CompanionLink/CompanionTokens.h"
#include "ZuzodozizOrir/SeedActions/SeedActionCoordinator.h"
#include "ZuzodozizOrir/Store/CompanionState.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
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

// Stands in for the model's answer on both paths below, streamed and whole. The call stage
// compares each turn's reply with this text exactly, so a change here carries through to that
// check.
const char scriptedReply[] = "Scripted reply.";

// Every turn of every teammate answers with the same short text (streamed, or whole when not asked to
// stream).
TestSupport::ScriptedReply answerEveryTurn(const TestSupport::RecordedRequest &request)
{
    // Parsing runs with exceptions off, so a body that is not JSON becomes a discarded value. That
    // value fails is_object() and the request falls through to the streamed answer.
    const nlohmann::json body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
    // A missing "stream" field reads as false, so a request that does not mention streaming gets
    // one whole JSON completion.
    if (body.is_object() && body.value("stream", false) == false) {
        const nlohmann::json whole = {
            {"choices",
             nlohmann::json::array(
                 {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", scriptedReply}}}}})}};
        return TestSupport::ScriptedReply::json(200, QByteArray::fromStdString(whole.dump()));
    }
    // The whole text goes out as a single chunk, followed by the [DONE] marker that ends a chat
    // completion stream.
    return TestSupport::ScriptedReply::stream(
        {{EndToEnd::chatEvent({{"content", scriptedReply}}), 0}, {"data: [DONE]\n\n", 0}});
}

// Builds a new state from two reads on each call instead of updating an old one, so a polling
// caller judges what the computer reports now. The fleet goes in first, then one page of at most
// 100 messages of the thread, asked for without a starting message.
CompanionState load(const CompanionClient &phone, const QString &threadId)
{
    CompanionState state;
    state.hydrate(runTask(CompanionReads::fleetIn(phone, 0)));
    state.merge(runTask(CompanionReads::messagesBeforeIn(phone, threadId, std::nullopt, 100)), threadId);
    return state;
}

// Answers the id of the first visible message whose card the state also recognises as a seed card,
// so cards of other kinds are passed over. Until such a card arrives the result is empty, which
// lets the caller poll on it.
std::optional<QString> welcomeCard(const CompanionState &state, const Bot &bot)
{
    for (const Message &message : state.visibleTranscript(bot.threadId))
        if (message.card && state.seedCard(bot.id, bot.threadId, message.id))
            return message.id;
    return std::nullopt;
}

class CompanionCallsE2E : public ::testing::Test {
protected:
    // The order follows what each program needs from the one before: the server is given the
    // provider's origin, the desktop signs up on the running server, and the companion is given
    // the server's port. A failed ASSERT here also keeps the test body from running.
    void SetUp() override
    {
        TARSEL_REQUIRE_LOCAL_SERVER();
        // The companion is run from its built JavaScript. Without that build the test is skipped
        // on an ordinary machine, but fails where the tools are required, so it can't drop out
        // unnoticed there.
        if (!QFileInfo::exists(EndToEnd::repoRoot() + "/dist-companion/index.js")) {
            if (TestSupport::toolsMustBePresent())
                FAIL() << "dist-companion is missing (run npm run build)";
            GTEST_SKIP() << "dist-companion is missing (run npm run build)";
        }
        ASSERT_TRUE(provider.listen());
        provider.setHandler(answerEveryTurn);
        ASSERT_TRUE(folder.isValid());
        auto environment = LocalServerProcess::scriptedProvider(provider.origin());
        // The server reads its calendar from this file. The plan at the end of the test looks for
        // events from it by name, so file and expectations have to change together.
        environment.append(
            {QStringLiteral("ZUV_CALENDAR_ICS"), QStringLiteral(TARSEL_TEST_DATA_DIR "/Calls/workday.ics")});
        // An empty string from start means success. Otherwise the assertion prints the returned
        // reason.
        ASSERT_EQ(server.start(folder.filePath("data"), environment), QString());
        desktop = Desktop::signUp(server.origin());
        ASSERT_FALSE(desktop.cookie.isEmpty());
        ASSERT_EQ(companion.start(folder.filePath("companion"), server.port()), QString());
    }

    // Uses EXPECT and an early return because ASSERT can't be used in a function that returns a
    // value. A link that doesn't parse gives a client without a token, which the test's first
    // assertion on phone.token() stops at.
    CompanionClient pairDevice()
    {
        const QString link = companion.openInvitation(desktop, "full");
        std::optional<PairingInvite> invite = PairingInvite::parse(link);
        EXPECT_TRUE(invite) << link.toStdString();
        if (!invite)
            return CompanionClient(Connection(), std::nullopt, DeviceKind::ios);
        // Only host and port are replaced. The rest of the connection, including the certificate
        // fingerprint, stays as the link gave it, so pairing over loopback still checks the
        // companion's pin.
        Connection loopback = invite->connection;
        loopback.host = QStringLiteral("127.0.0.1");
        loopback.port = devicePort;
        invite->connection = loopback;
        const PairResponse paired = runTask(CompanionPairing::pairIn(*invite, proofs("E2E phone")));
        return CompanionClient(invite->connection, paired.token, DeviceKind::ios);
    }

    // The desktop's copy of the conversation.
    nlohmann::json desktopMessages(const QString &threadId) const
    {
        // Goes to the server with the desktop's cookie and not through the companion, so it shows
        // what the computer stored, independent of what the phone believes. An unusable body is
        // reported and becomes an empty array, so callers can loop over the result without a
        // check.
        const Http reply = desktop.request("GET", "/api/threads/" + threadId + "/messages");
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        const nlohmann::json body = reply.json();
        return body.is_object() && body.contains("messages") ? body["messages"] : nlohmann::json::array();
    }

    // Members are destroyed in reverse order: the companion is stopped before the server object
    // goes, the folder holding both data directories is removed after that, and the provider the
    // server talks to goes last. Keep this order when adding a member.
    TestSupport::TestHttpServer provider;
    QTemporaryDir folder;
    LocalServerProcess server;
    CompanionProcess companion;
    Desktop desktop;
};

} // namespace

// The stages are one test because each builds on the last: the card belongs to the new teammate,
// the call needs that teammate idle, and the calendar needs the scope of the connected call.
// ASSERT guards values that later stages read, while EXPECT lets the run go on.
TEST_F(CompanionCallsE2E, WelcomeQuestionCallAndCalendarFromThePhone)
{
    const CompanionClient phone = pairDevice();
    ASSERT_TRUE(phone.token());

    // A teammate made from the phone asks its welcome question.
    const Bot bot = runTask(CompanionSeedCards::createBotIn(phone)).bot;
    // Serves as the phone's store for the seed stage. The coordinator below reads and replaces it
    // through captured references, so it has to be declared before the coordinator and outlive it.
    CompanionState state;
    std::optional<QString> cardId;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The teammate posts its question some time after it is created, so both reads are
            // repeated. The last round leaves state and cardId filled for the steps that follow.
            state = load(phone, bot.threadId);
            cardId = welcomeCard(state, bot);
            return cardId.has_value();
        },
        15s));

    // Answer, check and start it; each settles only on the computer's confirmed receipt.
    int unauthorized = 0;
    // The first callback hands out the current state and the second stores the one the coordinator
    // produces, so after an action the local state can be inspected directly. The counter must
    // still be 0 when the seed stage ends.
    SeedActionCoordinator seeds([&]() -> const CompanionState & { return state; },
                                [&](const CompanionState &next) { state = next; }, {},
                                [&] { ++unauthorized; }, 20s);
    seeds.bind(QUuid::createUuid(), std::make_shared<CompanionSeedCardTransport>(phone));
    seeds.setForeground(true);
    seeds.viewConversation(bot.id, bot.threadId);
    // Takes a fresh reference for every action because the card in state changes as answers are
    // recorded. With no reference the EXPECT has already failed the test, and the empty state
    // merely lets the lambda return.
    const auto act = [&](SeedAction action) {
        const std::optional<SeedReference> reference = seeds.reference(bot.id, bot.threadId, *cardId);
        EXPECT_TRUE(reference);
        if (!reference)
            return SeedActionState{};
        runTask(seeds.act(*reference, action));
        return seeds.actions().value(reference->key());
    };
    SeedActionState answered = act(SeedAction::answer("Life admin"));
    EXPECT_EQ(answered.phase, SeedActionPhase::settled) << answered.message.value_or("").toStdString();
    // Starts as false so that a missing message or card fails the check just as a wrong answer
    // does.
    bool receiptOnComputer = false;
    for (const nlohmann::json &message : desktopMessages(bot.threadId)) {
        if (message.value("id", "") == cardId->toStdString() && message.contains("card")) {
            const nlohmann::json &card = message["card"];
            // The chosen text and the receipt's "recorded" status must both be in the server's
            // copy; the text alone would not show that the answer was registered as a seed answer.
            receiptOnComputer = card.value("answered", "") == "Life admin" && card.contains("seedAnswer") &&
                                card["seedAnswer"].value("status", "") == "recorded";
        }
    }
    EXPECT_TRUE(receiptOnComputer);
    EXPECT_EQ(act(SeedAction::check()).phase, SeedActionPhase::settled);
    const SeedActionState started = act(SeedAction::start());
    EXPECT_EQ(started.phase, SeedActionPhase::settled) << started.message.value_or("").toStdString();
    const std::optional<Message> card = state.seedCard(bot.id, bot.threadId, *cardId);
    ASSERT_TRUE(card && card->card->seedAnswer);
    // The answer left the status at "recorded", as checked above, so another value here shows that
    // starting moved the card on.
    EXPECT_NE(card->card->seedAnswer->status, SeedAnswerStatus::recorded);
    EXPECT_EQ(unauthorized, 0);

    // The started task is a turn of the teammate; the call waits until it is over.
    ASSERT_TRUE(waitUntil(
        [&] {
            // A fleet that doesn't list the teammate counts as not ready, so the wait goes on
            // until it is listed and no longer busy.
            for (const Bot &b : runTask(CompanionReads::fleetIn(phone, 0)).bots)
                if (b.id == bot.id)
                    return b.busy != true;
            return false;
        },
        30s));

    // A call: placed, accepted, two messages each read back to the teammate's reply.
    auto transport = std::make_shared<CompanionCallsTransport>(phone);
    ForegroundCallCoordinator calls([] {});
    calls.bind(QUuid::createUuid(), transport);
    runTask(calls.begin(bot.id, bot.threadId));
    ASSERT_EQ(calls.phase(), ForegroundCallCoordinator::Phase::ringing)
        << calls.notice().value_or("").toStdString();
    runTask(calls.accept());
    ASSERT_EQ(calls.phase(), ForegroundCallCoordinator::Phase::connected);
    for (const char *text : {"What is on today?", "And tomorrow?"}) {
        SCOPED_TRACE(text);
        // The task begins running when send is called and is awaited further down. In between, the
        // request id can be read while the message is still pending.
        auto sending = calls.send(QString::fromUtf8(text));
        const std::optional<QString> requestId = calls.pendingRequestId();
        ASSERT_TRUE(requestId);
        runTask(std::move(sending));
        EXPECT_FALSE(calls.notice()) << calls.notice().value_or("").toStdString();
        ASSERT_TRUE(waitUntil(
            [&] {
                // The turn is matched by request id as well as by being finished. In the second
                // round the call may still hold the first question's completed turn, which would
                // otherwise end the wait at once with the old reply.
                const auto &turn = calls.call()->turn;
                if (turn && turn->requestId == *requestId && turn->isFinished())
                    return true;
                runTask(calls.poll());
                return false;
            },
            30s));
        EXPECT_EQ(calls.call()->turn->state, ForegroundCallTurn::State::completed);
        EXPECT_EQ(calls.call()->turn->reply, QString::fromUtf8(scriptedReply));
    }

    // The calendar: a code, the approval card answered on the desktop, the capability saved once.
    const std::optional<CallCalendarScope> scope = calls.calendarScope();
    ASSERT_TRUE(scope);
    QList<CallCalendarIssued> saved;
    CallCalendarCoordinator calendar([] {});
    // The callback stands in for the phone's storage. It collects what it is given, so the list's
    // size shows how many times the coordinator saved.
    calendar.bind(*scope, transport, std::nullopt, [&](CallCalendarIssued issued) -> QCoro::Task<> {
        saved.append(issued);
        co_return;
    });
    runTask(calendar.start());
    ASSERT_TRUE(calendar.code()) << calendar.notice().value_or("").toStdString();
    const QString enrollmentId = calendar.enrollment()->id;
    std::string approvalRequest;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const nlohmann::json &message : desktopMessages(bot.threadId)) {
                const nlohmann::json card = message.value("card", nlohmann::json::object());
                // The card must still be unanswered and its subtitle must carry the code the phone
                // shows. That picks out this enrollment's card from others in the conversation,
                // such as the welcome question.
                if (card.contains("requestId") && !card.contains("answered") &&
                    card.value("subtitle", "").find(calendar.code()->toStdString()) != std::string::npos)
                    approvalRequest = card["requestId"].get<std::string>();
            }
            return !approvalRequest.empty();
        },
        15s));
    // A check made before the desktop has answered must leave the enrollment open and save
    // nothing.
    runTask(calendar.check());
    EXPECT_TRUE(calendar.enrollment() && calendar.enrollment()->isOpen()) << "not yet approved";
    EXPECT_TRUE(saved.isEmpty());
    const Http allowed = desktop.request(
        "POST", "/api/bots/" + bot.id + "/respond",
        nlohmann::json{{"requestId", approvalRequest}, {"behavior", "answer"}, {"message", "Allow"}});
    ASSERT_EQ(allowed.status, 200) << allowed.body.toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            runTask(calendar.check());
            // Also stops when the enrollment closes without a capability, so a refusal fails at
            // the next assertion at once instead of using up the 20 seconds.
            return calendar.issued() || !calendar.enrollment() || !calendar.enrollment()->isOpen();
        },
        20s));
    ASSERT_TRUE(calendar.issued()) << calendar.notice().value_or("").toStdString();
    EXPECT_EQ(calendar.enrollment()->state, CallCalendarEnrollment::State::consumed);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0], *calendar.issued());
    // The capability went out once: the next status read is consumed without it.
    const CallCalendarEnrollmentReceipt again = runTask(CompanionCalls::checkCalendarEnrollmentIn(
        phone, bot.id, scope->callId, scope->capability, enrollmentId));
    EXPECT_EQ(again.enrollment.state, CallCalendarEnrollment::State::consumed);
    EXPECT_FALSE(again.issued);

    // A plan for the calendar file's day names its commitments.
    const std::optional<CallCalendarPlanDraft> plan = runTask(
        calendar.prepare({"2026-12-16", "UTC", "09:00", "17:00", {{QStringLiteral("Write report"), 60}}}));
    ASSERT_TRUE(plan) << calendar.notice().value_or("").toStdString();
    EXPECT_TRUE(plan->draft.contains("Design review")) << plan->draft.toStdString();
    EXPECT_TRUE(plan->draft.contains("Dentist")) << plan->draft.toStdString();
    EXPECT_TRUE(plan->draft.contains("Write report")) << plan->draft.toStdString();

    // The end, and a message after it gets the computer's sentence.
    runTask(calls.end());
    EXPECT_EQ(calls.phase(), ForegroundCallCoordinator::Phase::ended);
    EXPECT_EQ(calls.call()->state, ForegroundCallRecord::State::ended);
    try {
        // Sent past the coordinator with the saved call id and capability, so the refusal comes
        // from the computer and not from the phone's own ended phase.
        runTask(CompanionCalls::sendCallMessageIn(phone, bot.id, scope->callId,
                                                  ForegroundCallCoordinator::newRequestId(), "Still there?",
                                                  scope->capability));
        ADD_FAILURE() << "a message after the end was taken";
    } catch (const APIError &error) {
        // A status error means that an answer came back; a broken connection would be reported as
        // a transport error and must not pass for a refusal.
        EXPECT_EQ(error.kind(), APIError::Kind::status);
        EXPECT_EQ(error.userText(), "This call has ended.");
    }
}

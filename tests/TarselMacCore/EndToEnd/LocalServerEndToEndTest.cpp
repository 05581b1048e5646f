// The real local server, started with Node on a free port and a temporary data folder, followed through
// TarselTransport while a teammate message is sent and its approval card answered. The teammate answers
// through a scripted model provider on loopback.
#include "LocalServerProcess.h"
#include "ScriptedProvider.h"
#include "TarselMacCore/Session/TarselTransport.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Frames/StreamFrame.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/RequiredTools.h"
#include <memory>

using namespace TarselMacCore;
using namespace TestSupport;
using EndToEnd::chatEvent;
using EndToEnd::LocalServerProcess;
using ZuzodozizOrir::Frame;
using ZuzodozizOrir::StreamFrame;

namespace {

// What the client saw on the stream, in arrival order.
struct Followed {
    // Each pair is the cursor and the resumed flag that the stream's hello callback received.
    QList<QPair<QString, bool>> hellos;
    QList<StreamFrame> frames;

    // Returns the first payload of kind T, in arrival order, that the predicate accepts, or null.
    // The result points into an element of `frames`, so use it or copy from it before the event
    // loop runs again and the list grows.
    template <typename T, typename P> const T *find(P predicate) const
    {
        for (const StreamFrame &f : frames) {
            if (const T *payload = f.frame.as<T>(); payload && predicate(*payload))
                return payload;
        }
        return nullptr;
    }
};

class LocalServerEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!LocalServerProcess::available()) {
            // FAIL() returns from SetUp, so the skip below is reached only where the tools may be
            // absent.
            if (TestSupport::toolsMustBePresent())
                FAIL() << LocalServerProcess::unavailableReason();
            GTEST_SKIP() << LocalServerProcess::unavailableReason();
        }
        // The provider has to listen before the server starts, because its origin goes into the
        // server's environment below.
        ASSERT_TRUE(provider.listen());
        ASSERT_TRUE(dataRoot.isValid());
        // These variables replace inherited ones, so the two empty values keep a key or model
        // address of this machine away from the server.
        const QString failure =
            server.start(dataRoot.path() + QStringLiteral("/data"),
                         {{QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-end-to-end")},
                          {QStringLiteral("OPENAI_BASE_URL"), provider.origin() + QStringLiteral("/v1")},
                          {QStringLiteral("ANTHROPIC_API_KEY"), QString()},
                          {QStringLiteral("ZUV_LOCAL_MODEL_URL"), QString()}});
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        origin = server.origin();
    }

    // Members are destroyed in reverse order: the server process is stopped first, then its data
    // folder is removed, and the provider it calls goes last.
    TestHttpServer provider;
    QTemporaryDir dataRoot;
    LocalServerProcess server;
    QString origin;
};

// Each wait searches all frames gathered so far instead of the next one, so a frame that arrives
// before its wait begins is still found.
TEST_F(LocalServerEndToEndTest, FollowsTheStreamThroughATeammateMessageAndAnApprovedCommand)
{
    // The model first asks to run a command, then answers once it has the output.
    const nlohmann::json call = {
        {"index", 0},
        {"id", "call_e2e"},
        {"type", "function"},
        {"function", {{"name", "run_command"}, {"arguments", R"({"command":"echo e2e-ok"})"}}}};
    // This reply ends in a tool call, so the turn needs a second model request, which the next
    // reply in the queue serves.
    provider.enqueue(ScriptedReply::stream({
        {chatEvent({{"content", "Checking."}})},
        {chatEvent({{"tool_calls", nlohmann::json::array({call})}})},
        {"data: [DONE]\n\n"},
    }));
    // The text is split over two chunks, "It says " and "e2e-ok.", so `isFinal` below matches only
    // once they have been joined.
    provider.enqueue(ScriptedReply::stream({
        {chatEvent({{"content", "It says "}})},
        {chatEvent({{"content", "e2e-ok."}}), 20},
        {"data: [DONE]\n\n"},
    }));

    // The data folder is new and holds no account yet, hence signUp.
    const ZerezuvAccount account = runTask(SignInClient::signIn(origin, QStringLiteral("e2e@example.test"),
                                                                QStringLiteral("correct horse battery"),
                                                                SignInClient::SignInMode::signUp));
    const TarselTransport transport(account);

    // Both callbacks hold a copy of this pointer, so the record outlives an early return from a
    // failed ASSERT for as long as the stream task keeps them.
    auto followed = std::make_shared<Followed>();
    ZuzodozizOrir::CancellationToken stop;
    // The task is kept and not waited for here: it goes on while `waitUntil` and `runTask` turn
    // the event loop, and is finished at the end through `stop`.
    QCoro::Task<> following = transport.events().events(
        std::nullopt, [followed](const StreamFrame &frame) { followed->frames.append(frame); },
        [followed](const QString &cursor, bool resumed) {
            followed->hellos.append({cursor, resumed});
        },
        stop);
    // Nothing is changed on the server before the hello, so the frames that the steps below cause
    // meet an open stream.
    ASSERT_TRUE(waitUntil([&] { return !followed->hellos.isEmpty(); }));
    // No cursor was given, so there is nothing to resume. Of the new cursor only the colon is
    // checked, not its parts.
    EXPECT_FALSE(followed->hellos[0].second);
    EXPECT_TRUE(followed->hellos[0].first.contains(QLatin1Char(':')));

    // `at` throws when a field is absent, so a reply without "bot", "id" or "threadId" ends the
    // test here and not in a later wait.
    const nlohmann::json created = runTask(transport.core().send<nlohmann::json>(
        transport.core().request("POST", QStringLiteral("/api/bots"), {}, nlohmann::json::object()),
        [](const nlohmann::json &json) { return json.at("bot"); }));
    const QString botId = QString::fromStdString(created.at("id").get<std::string>());
    const QString threadId = QString::fromStdString(created.at("threadId").get<std::string>());
    ASSERT_TRUE(waitUntil([&] {
        return followed->find<Frame::Bot>([&](const Frame::Bot &b) { return b.bot.id == botId; }) != nullptr;
    }));

    // The client picks this id, which lets the receipt be matched to this very send.
    const QString intent = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const SendReceipt receipt =
        runTask(transport.messages().send(QStringLiteral("What does echo say?"), botId, intent));
    EXPECT_EQ(receipt.intentId, intent);
    EXPECT_EQ(receipt.threadId, threadId);
    EXPECT_EQ(receipt.state, QStringLiteral("accepted"));

    // The user's own message comes back with the receipt's id.
    ASSERT_TRUE(waitUntil([&] {
        return followed->find<Frame::Message>([&](const Frame::Message &m) {
            return m.message.id == receipt.messageId && m.message.role == ZuzodozizOrir::Message::Role::user;
        });
    }));

    // The approval card arrives, decoded with its request and tool.
    const Frame::Message *card = nullptr;
    // The predicate stores its find in `card`, so the checks after the wait use the card that
    // ended it.
    ASSERT_TRUE(waitUntil([&] {
        card = followed->find<Frame::Message>(
            [](const Frame::Message &m) { return m.message.card && m.message.card->isPending(); });
        return card != nullptr;
    }));
    EXPECT_EQ(card->threadId, threadId);
    ASSERT_TRUE(card->message.card->isPermission());
    EXPECT_EQ(card->message.card->subtitle, QStringLiteral("echo e2e-ok"));
    // Both ids are copied because `card` points into `frames`, which can grow during the next
    // wait.
    const QString requestId = *card->message.card->requestId;
    const QString cardId = card->message.id;

    // One answer has three spellings: "allow" is sent, "allowed-once" comes back as the outcome,
    // and the patched card shows "Allow".
    const ApprovalOutcome outcome =
        runTask(transport.messages().respond(botId, requestId, QStringLiteral("allow")));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.outcome, QStringLiteral("allowed-once"));

    // The server's output is read only if this wait fails, so it then includes what was written
    // during the wait.
    ASSERT_TRUE(waitUntil([&] {
        return followed->find<Frame::Runtime>(
            [](const Frame::Runtime &r) { return r.event.type == QStringLiteral("turn.completed"); });
    })) << server.output().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        return followed->find<Frame::Bot>(
            [&](const Frame::Bot &b) { return b.bot.id == botId && b.bot.busy == false; });
    }));

    // The card was answered, the command ran, and the final reply was patched to its whole text.
    EXPECT_TRUE(followed->find<Frame::MessagePatch>([&](const Frame::MessagePatch &p) {
        return p.message.id == cardId && p.message.card &&
               p.message.card->answered == QStringLiteral("Allow");
    }));
    // The tool's name carries the command from the scripted call's arguments, which ties this
    // message to that call.
    EXPECT_TRUE(followed->find<Frame::Message>([](const Frame::Message &m) {
        return m.message.tool && m.message.tool->name == QStringLiteral("Ran echo e2e-ok") &&
               m.message.tool->ok == true;
    }));
    const auto isFinal = [](const ZuzodozizOrir::Message &m) {
        return m.text == QStringLiteral("It says e2e-ok.");
    };
    // The whole text may arrive as a patch or as a complete message; either one counts.
    EXPECT_TRUE(followed->find<Frame::MessagePatch>([&](const Frame::MessagePatch &p) {
        return isFinal(p.message);
    }) || followed->find<Frame::Message>([&](const Frame::Message &m) { return isFinal(m.message); }));
    EXPECT_TRUE(
        followed->find<Frame::CardV0>([&](const Frame::CardV0 &c) { return c.threadId == threadId; }));

    // Every frame decoded as its own kind, numbered one after another.
    for (const StreamFrame &frame : followed->frames) {
        // `unknown->kind` is evaluated only when the expectation fails, which is just when the
        // pointer is not null.
        const Frame::Unknown *unknown = frame.frame.as<Frame::Unknown>();
        EXPECT_EQ(unknown, nullptr) << unknown->kind.toStdString();
    }
    // Neighbours are compared, so the first number may be anything: 7, 8, 9 passes, while 7, 9 (a
    // lost frame) or 7, 7 (a repeated one) fails.
    for (qsizetype i = 1; i < followed->frames.size(); ++i) {
        ASSERT_TRUE(followed->frames[i].seq.has_value());
        EXPECT_EQ(*followed->frames[i].seq, *followed->frames[i - 1].seq + 1);
    }

    // The thread read agrees with what the stream built.
    const QList<ZuzodozizOrir::Message> thread = runTask(transport.messages().threadMessages(threadId));
    // This must be an ASSERT, since `last()` may not be called on an empty list.
    ASSERT_FALSE(thread.isEmpty());
    EXPECT_TRUE(isFinal(thread.last()));

    // Cancel comes first, because waiting for the task alone would mean waiting on a stream that
    // is still open. Waiting afterwards lets it finish before `transport` and the server are
    // destroyed.
    stop.cancel();
    runTask(std::move(following));
    // The provider key from SetUp must not appear in anything the server wrote since it started.
    EXPECT_FALSE(server.output().contains("sk-end-to-end"));
}

} // namespace

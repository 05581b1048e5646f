// The desktop's "Connect Google Drive" rule with the storage gate, and the model behind the step.
#include "TarselMacCore/Drive/DriveConnectStepModel.h"

#include "support/TaskRunner.h"

#include <QCoro/QCoroTimer>
#include <QHash>

#include <gtest/gtest.h>

#include <chrono>

using namespace TarselMacCore;
using namespace std::chrono_literals;
using TestSupport::runTask;
using Method = DriveSignInMethod;
using Requirement = MacDriveConnectStep::Requirement;
using Reason = DriveStepDecision::Reason;

namespace {

// The fields are available, connected and scope, in that order.
const NativeVisibleDriveStatus notConnected{true, false, "drive"};
const NativeVisibleDriveStatus connected{true, true, "drive"};
const NativeVisibleDriveStatus unavailable{false, false, "local"};

// The three texts are written out in full and not taken from the code under test, so a change of
// wording has to be made here as well.
const QString noneBody =
    "Tarsel keeps your chats, memory and keys in your own Google Drive. Connect it now, or "
    "later in Settings.";
// Expected when the account signed in with Apple, whether or not the server's gate asks for a
// Drive.
const QString appleBody =
    "You signed in with Apple, which has no Drive of its own. Connect a Google Drive to use "
    "your bots. Tarsel keeps your chats, memory and keys there.";
// Expected when the gate is required and unmet and the sign-in method is not Apple.
const QString serverBody =
    "This Tarsel server keeps your chats, memory and keys in your own Google Drive. Until it "
    "is connected, new bots and messages may be refused. Connect it now, or later in "
    "Settings.";

// Answers after its own delay; a read that fails throws.
class ScriptedStepTransport final : public DriveConnectStepTransport {
public:
    Method method = Method::google;
    // Empty stands for a status read that fails, not for a Drive that is not connected.
    std::optional<NativeVisibleDriveStatus> visible = notConnected;
    // Empty stands for a server that reports no gate, which the rule treats differently from a
    // gate that is met.
    std::optional<StorageGate> gate;
    // Applied to each of the three reads, so a refresh through a slow transport finishes after one
    // through a fast transport even when it started first.
    std::chrono::milliseconds delay = 0ms;

    QCoro::Task<DriveSignInMethod> linkedSignInMethod() const override
    {
        auto awaited1 = QCoro::sleepFor(delay);
        co_await std::move(awaited1);
        // Read after the wait, so a value changed while the read is pending is the one returned.
        co_return method;
    }
    QCoro::Task<NativeVisibleDriveStatus> nativeVisibleDriveStatus() const override
    {
        auto awaited2 = QCoro::sleepFor(delay);
        co_await std::move(awaited2);
        // A plain runtime_error and not a transport error. The model test expects refresh to take
        // it as an unknown status and not to pass it on.
        if (!visible)
            throw std::runtime_error("offline");
        co_return *visible;
    }
    QCoro::Task<std::optional<StorageGate>> storageGate() const override
    {
        auto awaited3 = QCoro::sleepFor(delay);
        co_await std::move(awaited3);
        co_return gate;
    }
};

class MemoryDefaults final : public ZuzodozizOrir::DriveStepSkipDefaults {
public:
    std::optional<bool> boolValue(const QString &key) const override
    {
        // An unset key gives nullopt and not false, so the store can tell an account that never
        // chose from one with a stored false.
        return values.contains(key) ? std::optional(values.value(key)) : std::nullopt;
    }
    void setBool(const QString &key, bool value) override { values.insert(key, value); }
    void remove(const QString &key) override { values.remove(key); }
    // Public so that a test can check the exact key under which a skip was written.
    QHash<QString, bool> values;
};

} // namespace

TEST(MacDriveConnectStep, NineRowsOfGateVisibleStateMethodAndSkip)
{
    const auto show = DriveStepDecision::show;
    const auto hidden = DriveStepDecision::hidden;
    // The first field says whether the server requires a Drive, the second whether that is
    // satisfied.
    const StorageGate met{true, true}, unmet{true, false}, notRequired{false, false};
    struct Row {
        std::optional<StorageGate> gate;
        std::optional<NativeVisibleDriveStatus> visible;
        Method method;
        bool skipped;
        // A decision together with the reason for asking. Each hidden row below carries
        // Requirement::none, so a reason goes only with a step that is shown.
        MacDriveConnectStep::Outcome expected;
    };
    // Together the rows give an order of precedence. A met gate or a connected Drive hides the
    // step, then an unknown or unavailable status does. Apple sign-in comes next and shows it even
    // when skipped. After that a skip hides it, and what is left is shown. For example, an unmet
    // gate with Google sign-in gives show(true) with the server reason, but hidden once it is
    // skipped.
    const QList<Row> rows{
        {met, std::nullopt, Method::apple, false, {hidden(Reason::connected), Requirement::none}},
        {std::nullopt, connected, Method::google, false, {hidden(Reason::connected), Requirement::none}},
        {notRequired, unavailable, Method::google, false, {hidden(Reason::unavailable), Requirement::none}},
        {std::nullopt, std::nullopt, Method::google, false, {hidden(Reason::unknown), Requirement::none}},
        {notRequired, notConnected, Method::apple, true, {show(false), Requirement::apple}},
        {std::nullopt, notConnected, Method::email, true, {hidden(Reason::skipped), Requirement::none}},
        {notRequired, notConnected, Method::unknown, false, {show(true), Requirement::none}},
        {unmet, unavailable, Method::google, false, {hidden(Reason::unavailable), Requirement::none}},
        {unmet, notConnected, Method::apple, false, {show(false), Requirement::apple}},
        {unmet, notConnected, Method::google, true, {hidden(Reason::skipped), Requirement::none}},
        {unmet, notConnected, Method::google, false, {show(true), Requirement::server}},
    };
    // Counted by index so that a failure names its row, starting from 0.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        EXPECT_EQ(MacDriveConnectStep::decide(row.method, row.visible, row.gate, row.skipped), row.expected)
            << "row " << i;
    }
    // The text depends on the requirement alone, not on the method or on whether the step may be
    // skipped.
    EXPECT_EQ(MacDriveConnectStep::copy(Requirement::none).body, noneBody);
    EXPECT_EQ(MacDriveConnectStep::copy(Requirement::apple).body, appleBody);
    EXPECT_EQ(MacDriveConnectStep::copy(Requirement::server).body, serverBody);
    EXPECT_EQ(MacDriveConnectStep::copy(Requirement::server).title, "Connect Google Drive");
    EXPECT_EQ(MacDriveConnectStep::copy(Requirement::server).stays,
              "Until Drive is connected, your chats stay on the Tarsel server.");
}

TEST(DriveConnectStepModel, RefreshSkipAndTheConnectionAttempt)
{
    auto defaults = std::make_shared<MemoryDefaults>();
    // The skip store writes into the shared defaults, so the test can look at what the model
    // saved.
    DriveConnectStepModel model{DriveStepSkipStore(defaults)};
    auto transport = std::make_shared<ScriptedStepTransport>();
    transport->gate = StorageGate{true, false};

    // Without an account the outcome stays at its default, although the transport would report an
    // unmet gate and a Drive that is not connected.
    runTask(model.refresh(std::nullopt, transport));
    EXPECT_EQ(model.outcome(), MacDriveConnectStep::Outcome{});
    EXPECT_FALSE(model.beginConnect()); // no account

    runTask(model.refresh(QString("u1"), transport));
    EXPECT_EQ(model.outcome(),
              (MacDriveConnectStep::Outcome{DriveStepDecision::show(true), Requirement::server}));
    EXPECT_EQ(model.copy().body, serverBody);

    EXPECT_TRUE(model.beginConnect());
    // An attempt is already running, so a second one is refused and not queued.
    EXPECT_FALSE(model.beginConnect());
    // Ends the attempt and keeps the text for display. The next beginConnect clears that text, so
    // an old result is not shown beside a new attempt.
    model.finishConnect(QString("Google Drive connection was canceled."));
    EXPECT_FALSE(model.connecting());
    EXPECT_EQ(model.message(), "Google Drive connection was canceled.");
    EXPECT_TRUE(model.beginConnect());
    EXPECT_EQ(model.message(), std::nullopt);

    // The same account keeps its attempt; another one clears it.
    runTask(model.refresh(QString("u1"), transport));
    EXPECT_TRUE(model.connecting());
    // The attempt is over before the account changes, so what the refresh for u2 has to clear here
    // is the message left by u1.
    model.finishConnect(QString("Google Drive connected."));
    runTask(model.refresh(QString("u2"), transport));
    EXPECT_FALSE(model.connecting());
    EXPECT_EQ(model.message(), std::nullopt);

    // Takes effect at once, with no new refresh. The gate is still unmet, and a skip hides the
    // step all the same.
    model.skip();
    EXPECT_EQ(model.outcome(),
              (MacDriveConnectStep::Outcome{DriveStepDecision::hidden(Reason::skipped), Requirement::none}));
    // The account is part of the key, so a skip by u2 does not hide the step for another account.
    EXPECT_TRUE(defaults->values.value("tarsel.driveStepSkipped.u2"));

    // An Apple step cannot be put off.
    transport->method = Method::apple;
    runTask(model.refresh(QString("u3"), transport));
    // The step is shown with show(false), so skip changes nothing and must not store anything
    // either. A stored value could hide the step later, if the account's sign-in method changed.
    model.skip();
    EXPECT_EQ(model.outcome(),
              (MacDriveConnectStep::Outcome{DriveStepDecision::show(false), Requirement::apple}));
    EXPECT_FALSE(defaults->values.contains("tarsel.driveStepSkipped.u3"));

    // A failed status read leaves the step hidden unless the gate says the Drive is there.
    transport->visible.reset();
    // The status read fails from here on, but a satisfied gate is enough to tell that a Drive is
    // connected.
    transport->gate = StorageGate{true, true};
    runTask(model.refresh(QString("u3"), transport));
    EXPECT_EQ(model.decision(), DriveStepDecision::hidden(Reason::connected));
    // Now neither source says anything. The step is hidden as unknown even for an Apple account,
    // since asking for a Drive that may be connected already would be wrong.
    transport->gate.reset();
    runTask(model.refresh(QString("u3"), transport));
    EXPECT_EQ(model.decision(), DriveStepDecision::hidden(Reason::unknown));
}

TEST(DriveConnectStepModel, OnlyTheNewestRefreshIsApplied)
{
    auto defaults = std::make_shared<MemoryDefaults>();
    DriveConnectStepModel model{DriveStepSkipStore(defaults)};
    // The earlier refresh answers last, with a state the later one does not have.
    auto slow = std::make_shared<ScriptedStepTransport>();
    // Its answer would show the Apple step, so if it were applied late the decision would visibly
    // change.
    slow->method = Method::apple;
    slow->delay = 80ms;
    auto fast = std::make_shared<ScriptedStepTransport>();
    fast->visible = connected;

    // A QCoro task starts running when it is called, so this refresh is already waiting on the
    // slow transport when the next one begins.
    QCoro::Task<> earlier = model.refresh(QString("u1"), slow);
    runTask(model.refresh(QString("u1"), fast));
    EXPECT_EQ(model.decision(), DriveStepDecision::hidden(Reason::connected));
    // Run to its end on purpose. Only after the late answer has arrived does the unchanged
    // decision prove that it was dropped.
    runTask(std::move(earlier));
    EXPECT_EQ(model.decision(), DriveStepDecision::hidden(Reason::connected));

    // Another account's late answer is dropped too.
    QCoro::Task<> otherAccount = model.refresh(QString("u2"), slow);
    // The newest call wins whichever account it is for, so the pending refresh for u2 may change
    // neither the decision nor the account key.
    runTask(model.refresh(QString("u1"), fast));
    runTask(std::move(otherAccount));
    EXPECT_EQ(model.accountKey(), "u1");
    EXPECT_EQ(model.decision(), DriveStepDecision::hidden(Reason::connected));
}

/*
 * Lets tests drive the Account tab without a network. One class implements the five server
 * contracts, and its methods pass their operation name, argument and prepared answer to a shared
 * coroutine, which logs the call, waits, fails or answers. The script and the log live in a state
 * object held by shared pointer, so a test can read and change it while calls are still waiting.
 * Several servers with different origins can write to the same state: the log tells them apart,
 * but delays and failures are queued by operation alone and are shared between origins.
 */
#pragma once

// An in-memory stand-in for the Account tab's server contracts. Every call is recorded as
// "operation@origin"; each operation answers with the value the test set when it was called, after the
// next queued delay, or with the next queued failure.

#include "TarselMacCore/AccountSettings/AccountSettingsPane.h"
#include "TarselMacCore/Feedback/FakeFeedback.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Usage/FakeUsage.h"

#include <QCoro/QCoroTimer>
#include <QHash>
#include <QStringList>

#include <chrono>
#include <deque>
#include <exception>
#include <memory>

namespace AccountSettingsTest {

using namespace TarselMacCore;
using std::chrono::milliseconds;

// The script and the log of the fake. The maps use the bare operation name as key, while the call
// list holds the full "operation@origin" text.
struct ServerState {
    QStringList calls;
    // Delays and failures are taken first in, first out, one per call. A call that finds its queue
    // empty goes straight on.
    QHash<QString, std::deque<milliseconds>> delays;
    QHash<QString, std::deque<std::exception_ptr>> failures;
    // Calls without an argument add an empty string, so entry n belongs to the nth call of that
    // operation.
    QHash<QString, QList<QString>> arguments;

    QList<AccountSession> sessions;
    QList<ZindaDevice> zinda;
    WorkspaceGoogleStatus google;
    WorkspaceSnapshotStatus snapshot;
    // By default the server can connect a Drive but none is connected, so a test of the connected
    // state has to set it.
    NativeVisibleDriveStatus drive{true, false, QStringLiteral("drive.file")};
    // The state inside the address is the same text as the second field. Change both together, or
    // the callback a test builds will not match.
    NativeVisibleDriveConsent consent{
        QStringLiteral(
            "https://accounts.google.com/o/oauth2/v2/auth?state=SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"),
        QStringLiteral("SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS")};
    NativeVisibleDriveHandoff handoff{true, true, QStringLiteral("connected")};
    QList<AccountDevice> devices;
    AccountDeviceRemoval removal = AccountDeviceRemoval::removed();
    TelegramStatus telegram;
    AccountDeletionResult deletion = AccountDeletionResult::deleted();

    void delay(const QString &operation, milliseconds wait) { delays[operation].push_back(wait); }
    void fail(const QString &operation, std::exception_ptr error) { failures[operation].push_back(error); }
    // Takes the full text with the origin, unlike delay and fail. Counting "devices" alone gives
    // 0, because whole entries are compared.
    qsizetype count(const QString &call) const { return calls.count(call); }
};

// The parameters are taken by value because the coroutine can outlive the caller's variables while
// it sleeps. The answer is therefore fixed when the call is made: changing the state during the
// delay affects later calls only.
template <typename T>
QCoro::Task<T> reply(std::shared_ptr<ServerState> state, QString call, QString argument, T value)
{
    const QString operation = call.section(u'@', 0, 0);
    state->calls.append(call);
    state->arguments[operation].append(argument);
    // This reference into the hash must not be used after the wait below, since other calls can
    // insert entries meanwhile and move it.
    auto &waits = state->delays[operation];
    if (!waits.empty()) {
        const milliseconds wait = waits.front();
        // Removed before sleeping, so a second call made during the wait gets the next delay and
        // not the same one.
        waits.pop_front();
        co_await QCoro::sleepFor(wait);
    }
    // Looked up after the wait, so a failure queued while the call is sleeping still reaches it.
    auto &queued = state->failures[operation];
    if (!queued.empty()) {
        const std::exception_ptr failure = queued.front();
        // Removed before throwing, so that the next call of this operation can succeed. The
        // exception reaches the caller when it awaits the task.
        queued.pop_front();
        std::rethrow_exception(failure);
    }
    co_return value;
}

inline QCoro::Task<> replyNothing(std::shared_ptr<ServerState> state, QString call, QString argument = {})
{
    // An operation without a result goes through the same path with a dummy value, so it is
    // logged, delayed and failed alike.
    auto answering = reply<bool>(std::move(state), std::move(call), std::move(argument), true);
    co_await std::move(answering);
}

// The contract methods are const, yet they can record: only the pointer is const inside them, not
// the state it points to.
class FakeAccountServer final : public AccountSessionsTransport,
                                public WorkspaceStatusTransport,
                                public NativeVisibleDriveTransport,
                                public AccountDevicesTransport,
                                public AccountExtrasTransport {
public:
    FakeAccountServer(std::shared_ptr<ServerState> state, QString origin)
        : m_state(std::move(state))
        , m_origin(std::move(origin))
    {
    }

    QCoro::Task<QList<AccountSession>> accountSessions() const override
    {
        return reply(m_state, at(u"list-sessions"), {}, m_state->sessions);
    }
    QCoro::Task<> revokeAccountSession(QString id) const override
    {
        return replyNothing(m_state, at(u"revoke-session"), id);
    }
    QCoro::Task<> revokeOtherAccountSessions() const override
    {
        return replyNothing(m_state, at(u"revoke-other-sessions"));
    }
    QCoro::Task<QList<ZindaDevice>> zindaDevices() const override
    {
        return reply(m_state, at(u"zinda"), {}, m_state->zinda);
    }
    QCoro::Task<> revokeZindaDevice(QUuid id) const override
    {
        // The id is recorded without braces, so a test has to compare it in that form.
        return replyNothing(m_state, at(u"revoke-zinda"), id.toString(QUuid::WithoutBraces));
    }
    QCoro::Task<WorkspaceGoogleStatus> workspaceGoogleStatus() const override
    {
        return reply(m_state, at(u"google-status"), {}, m_state->google);
    }
    QCoro::Task<WorkspaceSnapshotStatus> workspaceSnapshotStatus() const override
    {
        return reply(m_state, at(u"snapshot-status"), {}, m_state->snapshot);
    }
    QCoro::Task<NativeVisibleDriveStatus> nativeVisibleDriveStatus() const override
    {
        return reply(m_state, at(u"drive-status"), {}, m_state->drive);
    }
    QCoro::Task<NativeVisibleDriveConsent> beginNativeVisibleDriveConsent() const override
    {
        return reply(m_state, at(u"drive-begin"), {}, m_state->consent);
    }
    QCoro::Task<NativeVisibleDriveHandoff>
    completeNativeVisibleDriveConsentFromCallback(QString callback) const override
    {
        return reply(m_state, at(u"drive-complete"), callback, m_state->handoff);
    }
    QCoro::Task<> cancelNativeVisibleDriveConsent(QString state) const override
    {
        return replyNothing(m_state, at(u"drive-cancel"), state);
    }
    QCoro::Task<> disconnectNativeVisibleDrive() const override
    {
        return replyNothing(m_state, at(u"drive-disconnect"));
    }
    QCoro::Task<QList<AccountDevice>> accountDevices() const override
    {
        return reply(m_state, at(u"devices"), {}, m_state->devices);
    }
    QCoro::Task<AccountDeviceRemoval> removeAccountDevice(QString id) const override
    {
        return reply(m_state, at(u"remove-device"), id, m_state->removal);
    }
    QCoro::Task<TelegramStatus> telegramStatus() const override
    {
        // The four Telegram calls answer with the same field. A test that expects a different
        // status after connecting has to change it between the calls.
        return reply(m_state, at(u"telegram"), {}, m_state->telegram);
    }
    QCoro::Task<TelegramStatus> connectTelegram(QString token) const override
    {
        return reply(m_state, at(u"telegram-connect"), token, m_state->telegram);
    }
    QCoro::Task<TelegramStatus> telegramLinkCode() const override
    {
        return reply(m_state, at(u"telegram-link-code"), {}, m_state->telegram);
    }
    QCoro::Task<TelegramStatus> disconnectTelegram() const override
    {
        return reply(m_state, at(u"telegram-disconnect"), {}, m_state->telegram);
    }
    QCoro::Task<AccountDeletionResult> deleteAccount(QString confirmEmail) const override
    {
        return reply(m_state, at(u"delete-account"), confirmEmail, m_state->deletion);
    }

private:
    QString at(QStringView operation) const { return operation.toString() + u'@' + m_origin; }

    std::shared_ptr<ServerState> m_state;
    QString m_origin;
};

// The Account tab's clients for an account of `origin`: one fake server over `state` for its contracts, and
// fakes of its own for usage and feedback.
inline AccountSettingsPane::Clients fakeClients(std::shared_ptr<ServerState> state, const QString &origin)
{
    // One object serves five client slots, so their calls appear in one log in the order they were
    // made.
    auto fake = std::make_shared<FakeAccountServer>(std::move(state), origin);
    AccountSettingsPane::Clients clients;
    clients.sessions = fake;
    clients.workspace = fake;
    clients.drive = fake;
    clients.devices = fake;
    clients.extras = fake;
    // Usage and feedback get new fakes on each call that do not know the state, so their calls are
    // not in its log.
    clients.usage = std::make_shared<UsageTest::FakeUsage>();
    clients.feedback = std::make_shared<FeedbackTest::FakeFeedback>();
    return clients;
}

} // namespace AccountSettingsTest

#pragma once

#include "ZuzodozizOrir/AccountStream/AccountChangeStream.h"
#include "ZuzodozizOrir/Accounts/AccountChangePing.h"
#include "ZuzodozizOrir/Accounts/AccountRosterRead.h"
#include "ZuzodozizOrir/Accounts/AccountRosterReadGate.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Frames/StreamFrame.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace ZuzodozizOrir {

// Keeps a device's copy of the account's bot index current while the user is signed in and the
// application is in the foreground: follows the account's change stream, re-reads the index when it
// becomes active, when a connection opens without resuming and when a ping says the index changed,
// reconnects with back-off after a drop, and stops on a refusal of the session or of the stream until
// the conditions change. Every late answer is fenced by a connection generation and a read epoch.
//
// Lives on the main thread and does no input or output of its own: the embedding application hands it
// the four operations. Its tasks hold it weakly; destroying it ends them at their next step.
class AccountRosterMonitor : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        // Opens the change stream, resuming after the cursor; none when no stream can be opened (taken as
        // a refusal of the session). The stream ends without error, or throws how it failed. The token is
        // cancelled when the monitor no longer wants the stream.
        std::function<QCoro::Task<std::optional<QCoro::AsyncGenerator<StreamFrame>>>(
            std::optional<QString> lastEventID, CancellationToken token)>
            connect;
        // Reads the account's bot index.
        std::function<QCoro::Task<AccountRosterReadResult>()> read;
        // Waits; throws when the token is cancelled.
        std::function<QCoro::Task<>(double seconds, CancellationToken token)> sleep;
        // A random number, used clamped to 0...1.
        std::function<double()> jitter;
    };

    explicit AccountRosterMonitor(Dependencies dependencies, QObject *parent = nullptr);

    const QList<AccountBot> &bots() const { return m_bots; }
    const AccountChangeLifecycle &lifecycle() const { return m_lifecycle; }

    // Each changed list.
    std::function<void(const QList<AccountBot> &)> onChange;
    // Each change ping of the open connection, of every scope.
    std::function<void(const AccountChangePing &)> onPing;
    // A connection's hello arrived (resumed or not).
    std::function<void(bool resumed)> onOpen;

    // Reports the application's state: whenever sign-in, foreground state or the session change.
    void update(bool signedIn, bool foreground, quint64 sessionRevision);
    // Forgets the list (late reads are dropped); the connection stays as it is.
    void clear();

private:
    void run(const AccountChangeLifecycle::Effects &effects);
    void receive(int generation, const StreamFrame &frame);
    void startRead();
    void setBots(QList<AccountBot> bots);

    static QCoro::Task<> streamIn(QPointer<AccountRosterMonitor> self, Dependencies dependencies,
                                  int generation, std::optional<QString> lastEventID,
                                  CancellationToken token);
    static QCoro::Task<> retryIn(QPointer<AccountRosterMonitor> self, Dependencies dependencies,
                                 int generation, int attempt, CancellationToken token);
    static QCoro::Task<> readIn(QPointer<AccountRosterMonitor> self, Dependencies dependencies, qint64 epoch);

    Dependencies m_dependencies;
    QList<AccountBot> m_bots;
    AccountChangeLifecycle m_lifecycle;
    AccountRosterReadGate m_gate;
    CancellationSource m_streamTask; // the running stream task or retry task
    qint64 m_readEpoch = 0;
};

} // namespace ZuzodozizOrir

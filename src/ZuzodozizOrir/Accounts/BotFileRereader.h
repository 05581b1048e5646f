#pragma once

#include "ZuzodozizOrir/Accounts/AccountChangePing.h"
#include "ZuzodozizOrir/Accounts/AccountRosterReadGate.h"
#include "ZuzodozizOrir/Accounts/BotFileKeep.h"
#include "ZuzodozizOrir/Accounts/BotFileRereadGate.h"
#include "ZuzodozizOrir/Accounts/BotFilesStatus.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ZuzodozizOrir {

class BotFileTransport;

// Follows teammate files changed on another device. A "bot" change ping re-reads that teammate and the
// conflict list; a fresh (not resumed) stream re-reads the conflict list; the user's choice settles a
// conflict. Results go to `onBot` and `onConflicts`.
//
// Reads of one teammate, and reads of the status, pass their gate: one at a time, and any number of
// requests during a read become exactly one more read. `reset()` (on disconnect) opens a new epoch: reads
// already in flight are not cancelled, but what they bring back is dropped and touches neither gate.
//
// Lives on the main thread; every read is a task there that holds the re-reader weakly, so destroying it
// ends all work at the next await. It does no input or output itself: its owner hands it the operations.
class BotFileRereader : public QObject {
    Q_OBJECT
public:
    // The three operations; none reports an error: a failure is nothing.
    struct Dependencies {
        std::function<QCoro::Task<std::optional<Bot>>(QString id)> fetchBot;
        std::function<QCoro::Task<std::optional<BotFilesStatus>>()> fetchStatus;
        std::function<QCoro::Task<std::optional<BotFilesStatus>>(QString id, BotFileKeep keep)> resolve;

        // The operations of whichever transport `current` names when an operation starts; while it
        // names none (signed out, or a server client without bot files), every operation gives nothing.
        static Dependencies over(std::function<std::shared_ptr<const BotFileTransport>()> current);
    };

    explicit BotFileRereader(Dependencies dependencies, QObject *parent = nullptr);

    // Each teammate read back from the Drive.
    std::function<void(const Bot &)> onBot;
    // Each conflict list that differs from the one before (an empty one after `reset()` too).
    std::function<void(const QList<QString> &)> onConflicts;

    // The conflict list last handed out: ids of teammates changed on two devices.
    const QList<QString> &conflicts() const { return m_conflicts; }

    // Acts on "bot" pings that name a teammate: re-reads it (through its gate) and the status. False for
    // every other ping, which starts nothing.
    bool received(const AccountChangePing &ping);
    // Re-reads the conflict list through the status gate.
    void refreshStatus();
    // A stream that was not resumed may have missed pings: re-read the conflict list.
    void streamOpened(bool resumed);
    // Forget everything: a new epoch, both gates idle, the conflict list empty.
    void reset();
    // Settles a conflict. The status that comes back replaces the conflict list; keeping the Drive's
    // version also re-reads the teammate. A failure changes nothing and re-reads nothing.
    QCoro::Task<> resolve(QString id, BotFileKeep keep);

private:
    void startBotRead(const QString &id);
    void startStatusRead();
    void setConflicts(const QList<QString> &conflicts);

    static QCoro::Task<> readBot(QPointer<BotFileRereader> self, QString id, qint64 epoch,
                                 Dependencies dependencies);
    static QCoro::Task<> readStatus(QPointer<BotFileRereader> self, qint64 epoch, Dependencies dependencies);

    Dependencies m_dependencies;
    QList<QString> m_conflicts;
    BotFileRereadGate m_gate;
    AccountRosterReadGate m_statusGate;
    qint64 m_epoch = 0;
};

} // namespace ZuzodozizOrir

#pragma once

#include "ZuzodozizOrir/Accounts/BotFileRereader.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace TarselMacCore {

// The teammates whose files were changed on two devices, and the re-reads of teammates changed on
// another one. Each teammate that comes into or goes out of conflict is announced alone, and each teammate
// read back is handed on, so the session puts it into the fleet.
class BotFileConflictStore : public QObject {
    Q_OBJECT
public:
    explicit BotFileConflictStore(ZuzodozizOrir::BotFileRereader::Dependencies dependencies,
                                  QObject *parent = nullptr);
    ~BotFileConflictStore() override;

    // Ids of the teammates in conflict, in the server's order.
    const QList<QString> &conflicts() const { return m_conflicts; }
    bool hasConflict(const QString &botId) const { return m_conflicts.contains(botId); }

    // A change ping of the account: a "bot" ping re-reads that teammate and the conflicts.
    void received(const ZuzodozizOrir::AccountChangePing &ping);
    // A stream that was not resumed may have missed pings: the conflicts are read again.
    void streamOpened(bool resumed);
    // Signing out: what is on its way is dropped and the conflicts are forgotten (announced).
    void reset();
    // Settles a conflict with the user's choice.
    QCoro::Task<> resolve(QString id, ZuzodozizOrir::BotFileKeep keep);

Q_SIGNALS:
    // The teammate came into conflict or left it.
    void conflictChanged(const QString &botId);
    // The order of the conflicts changed (or one came or went).
    void conflictsChanged();
    // A teammate read back after another device changed its file.
    void botReread(const ZuzodozizOrir::Bot &bot);

private:
    void setConflicts(const QList<QString> &conflicts);

    std::unique_ptr<ZuzodozizOrir::BotFileRereader> m_rereader;
    QList<QString> m_conflicts;
};

} // namespace TarselMacCore

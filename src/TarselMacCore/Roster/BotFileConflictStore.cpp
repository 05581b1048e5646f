/*
 * Turns what a BotFileRereader finds into Qt signals. Pings, stream openings and the user's
 * choices go straight to the rereader, and its answers come back through two callbacks set in the
 * constructor: one passes a bot on, the other brings the full list of conflicts. Both that
 * callback and reset change the list through setConflicts, so a change is always announced.
 */
#include "TarselMacCore/Roster/BotFileConflictStore.h"

#include <QPointer>
#include <QSet>

namespace TarselMacCore {

BotFileConflictStore::BotFileConflictStore(ZuzodozizOrir::BotFileRereader::Dependencies dependencies,
                                           QObject *parent)
    : QObject(parent)
    , m_rereader(std::make_unique<ZuzodozizOrir::BotFileRereader>(std::move(dependencies)))
{
    // The callbacks hold a QPointer instead of this, so one that runs after the store is destroyed
    // does nothing.
    QPointer<BotFileConflictStore> self(this);
    m_rereader->onBot = [self](const ZuzodozizOrir::Bot &bot) {
        if (self)
            Q_EMIT self->botReread(bot);
    };
    m_rereader->onConflicts = [self](const QList<QString> &conflicts) {
        if (self)
            self->setConflicts(conflicts);
    };
}

BotFileConflictStore::~BotFileConflictStore() = default;

void BotFileConflictStore::received(const ZuzodozizOrir::AccountChangePing &ping)
{
    m_rereader->received(ping);
}

void BotFileConflictStore::streamOpened(bool resumed)
{
    m_rereader->streamOpened(resumed);
}

void BotFileConflictStore::reset()
{
    m_rereader->reset();
    setConflicts({});
}

QCoro::Task<> BotFileConflictStore::resolve(QString id, ZuzodozizOrir::BotFileKeep keep)
{
    return m_rereader->resolve(std::move(id), keep);
}

void BotFileConflictStore::setConflicts(const QList<QString> &conflicts)
{
    if (conflicts == m_conflicts)
        return;
    // The new list is in place before the first signal, so a slot that calls hasConflict sees the
    // new state. Going from [a, b] to [b, c] announces a, then c.
    const QList<QString> before = std::exchange(m_conflicts, conflicts);
    const QSet<QString> had(before.cbegin(), before.cend());
    const QSet<QString> has(conflicts.cbegin(), conflicts.cend());
    // What left the conflicts first, then what came, each in the server's order.
    for (const QString &id : before) {
        if (!has.contains(id))
            Q_EMIT conflictChanged(id);
    }
    for (const QString &id : conflicts) {
        if (!had.contains(id))
            Q_EMIT conflictChanged(id);
    }
    Q_EMIT conflictsChanged();
}

} // namespace TarselMacCore

#include "moc_BotFileConflictStore.cpp"

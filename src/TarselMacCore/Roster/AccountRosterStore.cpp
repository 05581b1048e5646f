/*
 * Keeps a copy of the account's bot index and brings the index in line with this computer's
 * teammates. A refresh reads the index, and the finished read calls sync; sync plans the
 * differences and, if any are left to send, starts a write whose end triggers another refresh. The
 * loop ends when sync finds nothing new to send. The m_reading and m_writing flags allow one read
 * and one write at a time, and cancellation tokens keep a coroutine that outlives its account from
 * touching the store.
 */
#include "TarselMacCore/Roster/AccountRosterStore.h"

#include "TarselMacCore/Roster/AccountRosterConsentStore.h"
#include "TarselMacCore/Roster/AccountRosterTransport.h"
#include "ZuzodozizOrir/Accounts/AccountRosterFold.h"
#include "ZuzodozizOrir/Accounts/AccountRosterRules.h"

namespace TarselMacCore {

using ZuzodozizOrir::AccountBot;
using ZuzodozizOrir::CancellationToken;

AccountRosterStore::AccountRosterStore(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

// Closing first drops the previous account's index, flags and attempts. No read starts here; that
// takes a call to refresh.
void AccountRosterStore::open(std::optional<QString> userId, std::shared_ptr<AccountRosterTransport> reads,
                              std::shared_ptr<AccountRosterWriteTransport> writes)
{
    close();
    m_userId = std::move(userId);
    m_reads = std::move(reads);
    m_writes = std::move(writes);
    if (m_userId && m_dependencies.consentStorage)
        setConsent(AccountRosterConsentStore::read(*m_dependencies.consentStorage, *m_userId));
}

void AccountRosterStore::close()
{
    // A cancelled coroutine returns without resetting m_reading or m_writing, so both are cleared
    // here; otherwise the next account could never read or write. The setters come last because
    // they emit signals.
    m_readTask.cancel();
    m_writeTask.cancel();
    m_reads.reset();
    m_writes.reset();
    m_userId.reset();
    m_reading = false;
    m_readAgain = false;
    m_writing = false;
    m_deletedIds.clear();
    m_attemptedPuts.clear();
    m_attemptedDeletes.clear();
    setLoaded(false);
    setConsent(AccountRosterConsent::unset);
    setBots({});
}

void AccountRosterStore::refresh()
{
    if (!m_reads)
        return;
    if (m_reading) {
        m_readAgain = true; // requests during a read collapse into one more read
        return;
    }
    // Set before the coroutine starts, since a QCoro task runs at once up to its first suspension
    // and may even finish, clearing the flag, before the call returns.
    m_reading = true;
    auto task = readIn(QPointer(this), m_reads, m_readTask.restart());
    Q_UNUSED(task); // runs on by itself; a close cancels its token
}

QCoro::Task<> AccountRosterStore::readIn(QPointer<AccountRosterStore> self,
                                         std::shared_ptr<AccountRosterTransport> reads,
                                         CancellationToken token)
{
    auto reading = reads->accountBots();
    const ZuzodozizOrir::AccountRosterReadResult result = co_await std::move(reading);
    // The store may be gone or follow another account after the await, so nothing of self is
    // touched before this test.
    if (!self || token.isCancelled())
        co_return;
    // A list means loaded, and an unavailable answer other than `failed` means not loaded.
    // `failed` changes nothing, so a passing outage doesn't withdraw what is known.
    if (std::holds_alternative<QList<AccountBot>>(result))
        self->setLoaded(true);
    else if (std::get<ZuzodozizOrir::AccountRosterUnavailable>(result) !=
             ZuzodozizOrir::AccountRosterUnavailable::failed)
        self->setLoaded(false);
    self->setBots(ZuzodozizOrir::AccountRosterFold::apply(result, self->m_accountBots));
    // Cleared before refresh is called, which would otherwise only set m_readAgain and start
    // nothing. Sync waits for the last of the collapsed reads, so that it plans against the newest
    // index.
    self->m_reading = false;
    if (std::exchange(self->m_readAgain, false))
        self->refresh();
    else
        self->sync();
}

void AccountRosterStore::sync()
{
    // Without a loaded index the plan would compare against an empty or outdated list. A sync
    // skipped because of m_writing is made up for by the refresh that ends the write.
    if (!m_loaded || m_consent != AccountRosterConsent::yes || m_writing || !m_writes ||
        !m_dependencies.localBots)
        return;
    const QDateTime now = m_dependencies.clock ? m_dependencies.clock() : QDateTime::currentDateTimeUtc();
    const QString stamp = ZuzodozizOrir::AccountRosterRules::timestamp(now);
    const auto plan = ZuzodozizOrir::AccountRosterRules::planSync(m_dependencies.localBots(), m_accountBots,
                                                                  m_deletedIds, stamp);

    QSet<QString> planned;
    for (const auto &put : plan.puts)
        planned.insert(put.botId);
    // An attempt is remembered only while the plan still asks for that record. Once the index
    // holds it, the entry goes, and the same content can be sent again should the index lose it
    // later.
    m_attemptedPuts.removeIf([&](const auto &entry) { return !planned.contains(entry.key()); });
    // A record content, and a deletion, is sent at most once per sign-in.
    QList<AccountBot> puts;
    for (const auto &put : plan.puts) {
        const auto attempted = m_attemptedPuts.constFind(put.botId);
        // A record already tried goes out again only if its indexed fields differ: after a rename
        // it is sent, while an unchanged one that the server refused is not.
        if (attempted == m_attemptedPuts.constEnd() ||
            !ZuzodozizOrir::AccountRosterRules::sameIndexedFields(*attempted, put))
            puts.append(put);
    }
    QList<QString> deletes;
    for (const QString &id : plan.deletes) {
        if (!m_attemptedDeletes.contains(id))
            deletes.append(id);
    }
    // Noted before sending and whatever the outcome, as writeIn ignores the results. This keeps
    // the loop of write, refresh and sync from repeating a refused write for ever.
    for (const auto &put : puts)
        m_attemptedPuts.insert(put.botId, put);
    if (puts.isEmpty() && deletes.isEmpty())
        return;
    for (const QString &id : deletes)
        m_attemptedDeletes.insert(id);
    m_writing = true;
    auto task =
        writeIn(QPointer(this), m_writes, std::move(puts), std::move(deletes), stamp, m_writeTask.restart());
    Q_UNUSED(task);
}

QCoro::Task<> AccountRosterStore::writeIn(QPointer<AccountRosterStore> self,
                                          std::shared_ptr<AccountRosterWriteTransport> writes,
                                          QList<AccountBot> puts, QList<QString> deletes, QString stamp,
                                          CancellationToken token)
{
    // One request at a time, puts before deletes. The lists are parameters by value, so they live
    // in the coroutine frame across the awaits.
    for (const auto &put : puts) {
        auto writing = writes->putAccountBot(put);
        co_await std::move(writing);
    }
    for (const QString &id : deletes) {
        auto deleting = writes->deleteAccountBot(id, stamp);
        co_await std::move(deleting);
    }
    if (!self || token.isCancelled())
        co_return;
    // Released before refresh, so that the sync after the new read is not turned away. That read
    // shows what the index really took.
    self->m_writing = false;
    self->refresh();
}

void AccountRosterStore::noteDeleted(const QString &botId)
{
    // Sends nothing by itself. The id stays in the set until close and is given to every plan
    // until then.
    m_deletedIds.insert(botId);
}

void AccountRosterStore::answer(AccountRosterConsent consent)
{
    if (!m_userId)
        return;
    // Storing `unset` writes nothing, so that answer changes only the live value and an earlier
    // stored one returns at the next open.
    if (m_dependencies.consentStorage)
        AccountRosterConsentStore::write(*m_dependencies.consentStorage, *m_userId, consent);
    setConsent(consent);
    sync();
}

QList<AccountBot> AccountRosterStore::otherDeviceBots(const QList<QString> &localBotIds) const
{
    return ZuzodozizOrir::AccountRosterRules::otherDeviceBots(m_accountBots, localBotIds, std::nullopt);
}

qsizetype AccountRosterStore::uploadCount() const
{
    if (!m_dependencies.localBots)
        return 0;
    return ZuzodozizOrir::AccountRosterRules::unlistedCount(m_dependencies.localBots(), m_accountBots);
}

bool AccountRosterStore::offersUpload() const
{
    // uploadCount stands last because it asks for the local teammates, which is needless when a
    // cheaper condition already fails.
    return m_loaded && m_consent == AccountRosterConsent::unset && m_userId && m_writes && uploadCount() > 0;
}

// Lists new and changed records in the new order, then those that went. From A, B to a changed B
// and C, the signal carries B, C, A.
void AccountRosterStore::setBots(QList<AccountBot> bots)
{
    if (bots == m_accountBots)
        return;
    QHash<QString, AccountBot> before;
    for (const AccountBot &bot : std::as_const(m_accountBots))
        before.insert(bot.botId, bot);
    QSet<QString> kept;
    QStringList changed;
    for (const AccountBot &bot : std::as_const(bots)) {
        const auto was = before.constFind(bot.botId);
        if (was == before.constEnd() || !(*was == bot))
            changed.append(bot.botId);
        kept.insert(bot.botId);
    }
    for (const AccountBot &bot : std::as_const(m_accountBots)) {
        if (!kept.contains(bot.botId))
            changed.append(bot.botId);
    }
    // Replaced before the signal, so a slot that reads accountBots sees the new index. After a
    // mere reordering the list of ids is empty.
    m_accountBots = std::move(bots);
    // A change of order alone is still a change of the index.
    Q_EMIT botsChanged(changed);
}

void AccountRosterStore::setLoaded(bool loaded)
{
    // Emits on a real change only, and after the field is set, so a slot calling offersUpload gets
    // the new state.
    if (m_loaded == loaded)
        return;
    m_loaded = loaded;
    Q_EMIT offerChanged();
}

void AccountRosterStore::setConsent(AccountRosterConsent consent)
{
    if (m_consent == consent)
        return;
    m_consent = consent;
    Q_EMIT offerChanged();
}

} // namespace TarselMacCore

#include "moc_AccountRosterStore.cpp"

#pragma once

#include "TarselMacCore/Roster/AccountRosterConsent.h"
#include "ZuzodozizOrir/Accounts/AccountBot.h"
#include "ZuzodozizOrir/Accounts/IndexableBot.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace TarselMacCore {

class AccountRosterConsentStorage;
class AccountRosterTransport;
class AccountRosterWriteTransport;

// The account's bot index (the teammates of every device of the account) and its upkeep: the account
// holder's answer to the upload offer, and, once they agreed, writing this computer's teammates into the
// index. Reads during a read collapse into one more read; a record's content, and a deletion, is written at
// most once per sign-in. Each index record that comes, changes or goes is announced for its teammate.
//
// It follows one signed-in account from `open` to `close`; `close` cancels what is on its way and forgets
// the account's index, so nothing of one account shows under the next.
class AccountRosterStore : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        // Where the answer to the upload offer is kept, per account.
        std::shared_ptr<AccountRosterConsentStorage> consentStorage;
        // The clock of the index's time stamps.
        std::function<QDateTime()> clock;
        // This computer's teammates as the index would list them.
        std::function<QList<ZuzodozizOrir::IndexableBot>()> localBots;
    };

    explicit AccountRosterStore(Dependencies dependencies, QObject *parent = nullptr);

    const QList<ZuzodozizOrir::AccountBot> &accountBots() const { return m_accountBots; }
    AccountRosterConsent consent() const { return m_consent; }
    // Whether the index has been read for this account (a failed read keeps the last answer).
    bool isLoaded() const { return m_loaded; }

    // Follows the account: reads its answer to the offer. Either contract may be absent (a server without
    // the index, or one that only reads it).
    void open(std::optional<QString> userId, std::shared_ptr<AccountRosterTransport> reads,
              std::shared_ptr<AccountRosterWriteTransport> writes);
    // Stops following the account: cancels its reads and writes and forgets its index and answer.
    void close();

    // Reads the index again (or once more after the read on its way).
    void refresh();
    // Writes this computer's teammates that the index lacks or holds differently, when the holder agreed.
    void sync();
    // A teammate of this computer was deleted: its record goes from the index at the next sync.
    void noteDeleted(const QString &botId);
    // The holder's answer to the offer, kept for the account.
    void answer(AccountRosterConsent consent);

    // Index records of teammates that are not among `localBotIds`.
    QList<ZuzodozizOrir::AccountBot> otherDeviceBots(const QList<QString> &localBotIds) const;
    // This computer's teammates the index does not list yet.
    qsizetype uploadCount() const;
    // Whether to offer publishing this computer's teammates to the account's other devices.
    bool offersUpload() const;

Q_SIGNALS:
    // The index records of these teammates came, changed or went.
    void botsChanged(const QStringList &botIds);
    // The answer to the offer, or whether the index is loaded, changed.
    void offerChanged();

private:
    void setBots(QList<ZuzodozizOrir::AccountBot> bots);
    void setLoaded(bool loaded);
    void setConsent(AccountRosterConsent consent);
    static QCoro::Task<> readIn(QPointer<AccountRosterStore> self,
                                std::shared_ptr<AccountRosterTransport> reads,
                                ZuzodozizOrir::CancellationToken token);
    static QCoro::Task<> writeIn(QPointer<AccountRosterStore> self,
                                 std::shared_ptr<AccountRosterWriteTransport> writes,
                                 QList<ZuzodozizOrir::AccountBot> puts, QList<QString> deletes, QString stamp,
                                 ZuzodozizOrir::CancellationToken token);

    Dependencies m_dependencies;
    std::optional<QString> m_userId;
    std::shared_ptr<AccountRosterTransport> m_reads;
    std::shared_ptr<AccountRosterWriteTransport> m_writes;

    QList<ZuzodozizOrir::AccountBot> m_accountBots;
    AccountRosterConsent m_consent = AccountRosterConsent::unset;
    bool m_loaded = false;
    bool m_reading = false;
    bool m_readAgain = false;
    bool m_writing = false;
    QSet<QString> m_deletedIds;
    QHash<QString, ZuzodozizOrir::AccountBot> m_attemptedPuts;
    QSet<QString> m_attemptedDeletes;

    ZuzodozizOrir::CancellationSource m_readTask;
    ZuzodozizOrir::CancellationSource m_writeTask;
};

} // namespace TarselMacCore

#pragma once

#include "TarselMacCore/TeammateMemory/BotMemoryTransport.h"
#include "TarselMacCore/TeammateMemory/MemoryFacts.h"
#include "TarselMacCore/TeammateMemory/MemoryTopicWriting.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace TarselMacCore {

// The state behind the facts section of a teammate's memory sheet: the memory text and the forgotten
// archive as last loaded or written, one write at a time (`busy`), a notice, a refusal and a one-step undo.
// Every change rewrites the whole memory text (and, when the archive changes, the topic "forgotten.md").
//
// Writes are refused (false, nothing sent) until a load has succeeded: a write over an unloaded text would
// put one fact over the teammate's whole memory, or a one-entry archive over the kept one. When the memory
// text is replaced elsewhere (the memory section's save or restore), `reloadAfterMemoryChange` makes the
// model unloaded again and reloads it after any write in flight, so a later fact never puts the older text
// back over that change.
class MemoryFactsModel : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    MemoryFactsModel(QString botId, std::shared_ptr<const BotMemoryTransport> memory,
                     std::shared_ptr<const MemoryTopicWriting> topics,
                     Clock now = &QDateTime::currentDateTimeUtc, QObject *parent = nullptr);

    const QString &botId() const { return m_botId; }
    const QString &memory() const { return m_memory; }
    const QList<ForgottenFact> &archive() const { return m_archive; }
    bool loaded() const { return m_loaded; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &notice() const { return m_notice; }
    const std::optional<QString> &refusal() const { return m_refusal; }
    const std::optional<ForgottenFact> &undoable() const { return m_undoable; }
    const QString &query() const { return m_query; }
    void setQuery(const QString &query);

    // The facts for the current query (all, in document order, for a blank query).
    QList<MemoryFact> facts() const;
    QString profile() const;
    QDateTime today() const { return m_now(); }

    QCoro::Task<> load();
    void dismissNotice();
    QCoro::Task<bool> add(QString text);
    QCoro::Task<bool> setProfile(QString text);
    QCoro::Task<bool> edit(MemoryFact fact, QString text);
    QCoro::Task<> forget(MemoryFact fact);
    QCoro::Task<> restore(ForgottenFact item);
    QCoro::Task<> undo();
    void reloadAfterMemoryChange();

Q_SIGNALS:
    void changed();

private:
    struct Write {
        QString memory;
        std::optional<QList<ForgottenFact>> archive;
        QString notice;
        // Set after success: the entry offered for undo and the line an edit replaced.
        std::optional<ForgottenFact> undoable;
        std::optional<qint64> undoLine;
    };

    QCoro::Task<bool> write(Write write);
    QCoro::Task<bool> refuse(const QString &refusal);
    static QCoro::Task<bool> writeIn(QPointer<MemoryFactsModel> self,
                                     std::shared_ptr<const BotMemoryTransport> memory,
                                     std::shared_ptr<const MemoryTopicWriting> topics, QString botId,
                                     Write write, QList<ForgottenFact> pruned);
    static QCoro::Task<> loadIn(QPointer<MemoryFactsModel> self,
                                std::shared_ptr<const BotMemoryTransport> memory, QString botId);

    QString m_botId;
    std::shared_ptr<const BotMemoryTransport> m_memoryTransport;
    std::shared_ptr<const MemoryTopicWriting> m_topics;
    Clock m_now;
    QString m_memory;
    QList<ForgottenFact> m_archive;
    bool m_loaded = false;
    bool m_busy = false;
    bool m_reloadAfterWrite = false;
    std::optional<QString> m_notice;
    std::optional<QString> m_refusal;
    std::optional<ForgottenFact> m_undoable;
    std::optional<qint64> m_undoLine;
    QString m_query;
};

} // namespace TarselMacCore

#pragma once

#include "TarselMacCore/TeammateActivity/BotActivityTransport.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace TarselMacCore {

// The state behind a teammate's activity sheet: its run explanations and the audit of its permission
// requests, read newest first and extended backwards page by page. Loads are not fenced: the last to
// finish wins. Paging is: one older page at a time, entries already shown are dropped, and paging ends when
// the cursor comes back unchanged or a page fails.
class BotActivityModel : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { loading, ready, failed };
        Kind kind = Kind::loading;
        QString message; // failed
        bool operator==(const Phase &) const = default;
    };
    struct ApprovalCounts {
        int allowed = 0;
        int denied = 0;
        int rules = 0;
        bool operator==(const ApprovalCounts &) const = default;
    };

    static constexpr int pageSize = 50;
    static QString failureSentence();

    BotActivityModel(QString botId, std::shared_ptr<const BotActivityTransport> transport,
                     QObject *parent = nullptr);

    const QString &botId() const { return m_botId; }
    const Phase &phase() const { return m_phase; }
    const QList<WhyRun> &runs() const { return m_runs; }
    const QList<AuditEntry> &audit() const { return m_audit; }
    const std::optional<QString> &nextBefore() const { return m_nextBefore; }
    bool loadingMore() const { return m_loadingMore; }
    ApprovalCounts approvalCounts() const;

    QCoro::Task<> load();
    QCoro::Task<> loadMore();

Q_SIGNALS:
    void changed();
    // The audit list was replaced whole (a load), or older entries were added at its end.
    void auditReplaced();
    void auditAppended(int first, int count);

private:
    static QCoro::Task<> loadIn(QPointer<BotActivityModel> self,
                                std::shared_ptr<const BotActivityTransport> transport, QString botId);
    static QCoro::Task<> loadMoreIn(QPointer<BotActivityModel> self,
                                    std::shared_ptr<const BotActivityTransport> transport, QString botId,
                                    QString cursor);

    QString m_botId;
    std::shared_ptr<const BotActivityTransport> m_transport;
    Phase m_phase;
    QList<WhyRun> m_runs;
    QList<AuditEntry> m_audit;
    std::optional<QString> m_nextBefore;
    bool m_loadingMore = false;
};

} // namespace TarselMacCore

#pragma once

#include "TarselMacCore/Worktree/TaskWorktreeTransport.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace TarselMacCore {

// The state behind the review of one task's worktree: load it, keep it, or discard it with its branch.
// Results are not fenced: overlapping loads end with the later-arriving one, and the view keeps keep and
// discard from overlapping by disabling both while one is in flight. No operation throws; each reports
// through the phase, the review, `working` and the notice line.
class TaskWorktreeReviewModel : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { loading, ready, discarded, failed };
        Kind kind = Kind::loading;
        QString message; // failed: the sentence shown
        bool operator==(const Phase &) const = default;
    };

    static QString failureSentence();
    static QString keptNotice();

    // Sends nothing: the view starts the first load.
    TaskWorktreeReviewModel(QString botId, QString threadId,
                            std::shared_ptr<const TaskWorktreeTransport> transport,
                            QObject *parent = nullptr);

    const QString &botId() const { return m_botId; }
    const QString &threadId() const { return m_threadId; }
    const Phase &phase() const { return m_phase; }
    // The last review loaded; kept through a reload and after a failed one, gone after a discard.
    const std::optional<WorktreeReview> &review() const { return m_review; }
    bool working() const { return m_working; }
    // Once set, only replaced by a later notice.
    const std::optional<QString> &message() const { return m_message; }
    void setMessage(std::optional<QString> message);

    QCoro::Task<> load();
    // Keeps the worktree, then reloads so that its new state shows.
    QCoro::Task<> keep();
    // Deletes the worktree and its branch; the caller has had the user confirm.
    QCoro::Task<> discardConfirmed();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> loadIn(QPointer<TaskWorktreeReviewModel> self,
                                std::shared_ptr<const TaskWorktreeTransport> transport, QString botId,
                                QString threadId);
    static QCoro::Task<> keepIn(QPointer<TaskWorktreeReviewModel> self,
                                std::shared_ptr<const TaskWorktreeTransport> transport, QString botId,
                                QString threadId);
    static QCoro::Task<> discardIn(QPointer<TaskWorktreeReviewModel> self,
                                   std::shared_ptr<const TaskWorktreeTransport> transport, QString botId,
                                   QString threadId);

    QString m_botId;
    QString m_threadId;
    std::shared_ptr<const TaskWorktreeTransport> m_transport;
    Phase m_phase;
    std::optional<WorktreeReview> m_review;
    bool m_working = false;
    std::optional<QString> m_message;
};

} // namespace TarselMacCore

#pragma once

#include "TarselMacCore/Routines/RoutineDraft.h"
#include "TarselMacCore/Routines/RoutinesTransport.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace TarselMacCore {

// The Schedules tab's store: the account's routines and runs as last listed, the listing's phase, the ids
// with a row action in flight and a one-line notice. Made by its view and dropped with it: every operation
// holds the store by QPointer, so a reply that arrives after the view went (a tab switch, a sign-out)
// touches nothing. Loads are not fenced: the last to finish sets the lists.
class RoutinesModel : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { loading, ready, failed };
        Kind kind = Kind::loading;
        QString message; // failed only
        bool operator==(const Phase &) const = default;
        static Phase failed(QString message) { return {Kind::failed, std::move(message)}; }
    };
    // An existing routine being edited: its id and the draft as the editor opened it.
    struct Editing {
        QString id;
        RoutineDraft draft;
    };
    using Clock = std::function<QDateTime()>;

    static constexpr qsizetype runsPerRow = 3;

    explicit RoutinesModel(std::shared_ptr<const RoutinesTransport> transport, Clock clock = {},
                           QObject *parent = nullptr);

    const Phase &phase() const { return m_phase; }
    // Soonest next run first; routines without one after, in the server's order.
    const QList<RoutineItem> &routines() const { return m_routines; }
    // Latest scheduled first; equal times in the server's order.
    const QList<RoutineRunItem> &runs() const { return m_runs; }
    const QSet<QString> &busyIds() const { return m_busyIds; }
    const std::optional<QString> &notice() const { return m_notice; }
    // The routine's latest `limit` runs, from an index built at load.
    QList<RoutineRunItem> runs(const QString &routineId, qsizetype limit) const;
    const RoutineItem *routine(const QString &id) const;

    QCoro::Task<> load();
    // True when created or saved (or nothing needed saving); false for a problem or a failed request.
    QCoro::Task<bool> save(RoutineDraft draft, std::optional<Editing> editing = std::nullopt);
    QCoro::Task<> setEnabled(RoutineItem routine, bool enabled);
    QCoro::Task<> runNow(RoutineItem routine);
    QCoro::Task<> remove(RoutineItem routine);
    QCoro::Task<> cancel(RoutineRunItem run);
    void dismissNotice();

    // While a listed run is still queued, running or waiting, the listing is read again this long after
    // each load, so a run that ends on the server (done, failed with its sentence, or cancelled) says so
    // here without the person asking. Never while no run is active.
    static constexpr std::chrono::milliseconds activeRunFollowInterval{2000};
    void setFollowInterval(std::chrono::milliseconds interval);
    bool followsActiveRuns() const;

Q_SIGNALS:
    void phaseChanged();
    void listsChanged();
    void busyIdsChanged();
    void noticeChanged();

private:
    enum class Action { turnOn, pause, runNow, remove, cancel };

    static QCoro::Task<> loadIn(QPointer<RoutinesModel> self,
                                std::shared_ptr<const RoutinesTransport> transport);
    static QCoro::Task<bool> saveIn(QPointer<RoutinesModel> self,
                                    std::shared_ptr<const RoutinesTransport> transport, RoutineDraft draft,
                                    std::optional<Editing> editing, QDateTime now);
    static QCoro::Task<> actIn(QPointer<RoutinesModel> self,
                               std::shared_ptr<const RoutinesTransport> transport, Action action, QString id,
                               QString name);
    static QCoro::Task<> workOf(std::shared_ptr<const RoutinesTransport> transport, Action action,
                                QString id);

    void setPhase(Phase phase);
    void setNotice(std::optional<QString> notice);
    void setBusy(const QString &id, bool busy);
    void apply(RoutinesTransport::Listing listing);
    void followActiveRuns();

    std::shared_ptr<const RoutinesTransport> m_transport;
    Clock m_clock;
    Phase m_phase;
    QList<RoutineItem> m_routines;
    QList<RoutineRunItem> m_runs;
    QHash<QString, QList<qsizetype>> m_runsByRoutine; // indexes into m_runs, in its order
    QSet<QString> m_busyIds;
    std::optional<QString> m_notice;
    // "… is running now." holds only while the run it announced has not ended: the runs of the routine
    // listed before the press are known, so the new one can be told apart and its end seen.
    struct RunningNotice {
        QString routineId;
        QString text;
        QSet<QString> earlierRuns;
    };
    std::optional<RunningNotice> m_runningNotice;
    QTimer *m_follow;
};

} // namespace TarselMacCore

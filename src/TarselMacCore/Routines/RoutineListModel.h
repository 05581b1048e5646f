#pragma once

#include "TarselMacCore/Routines/KeyedListModel.h"
#include "TarselMacCore/Routines/RoutinesModel.h"

#include <QPointer>

#include <functional>

namespace TarselMacCore {

// What one routine's row shows: the routine, its latest runs, which of them (and whether the routine
// itself) wait for an answer, and its teammate's name.
struct RoutineListRow {
    RoutineItem routine;
    QList<RoutineRunItem> runs;
    QSet<QString> busy; // the routine's id and the ids of its listed runs that wait for an answer
    QString teammate;

    QString id() const { return routine.id; }
    bool operator==(const RoutineListRow &) const = default;
};

// The Schedules tab's rows over a `RoutinesModel`, kept by routine id: a reload, a busy mark or a renamed
// teammate changes only the rows it touches.
class RoutineListModel : public KeyedListModel<RoutineListRow> {
public:
    using TeammateName = std::function<QString(const QString &botId)>;

    RoutineListModel(RoutinesModel *store, TeammateName teammateName, QObject *parent = nullptr);

    // Reads the store and the teammates' names again (call when the fleet changes).
    void sync();

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QPointer<RoutinesModel> m_store;
    TeammateName m_teammateName;
};

} // namespace TarselMacCore

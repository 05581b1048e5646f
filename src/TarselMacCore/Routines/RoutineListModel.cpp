/*
 * Builds one row per routine from a RoutinesModel and leaves it to KeyedListModel to work out what
 * changed. Both store signals lead to sync, which reads the whole store again and hands the new
 * rows to replace. Rows hold copies, so data answers from them without asking the store.
 */
#include "TarselMacCore/Routines/RoutineListModel.h"

namespace TarselMacCore {

RoutineListModel::RoutineListModel(RoutinesModel *store, TeammateName teammateName, QObject *parent)
    : KeyedListModel<RoutineListRow>(parent)
    , m_store(store)
    , m_teammateName(std::move(teammateName))
{
    connect(store, &RoutinesModel::listsChanged, this, &RoutineListModel::sync);
    connect(store, &RoutinesModel::busyIdsChanged, this, &RoutineListModel::sync);
    sync();
}

void RoutineListModel::sync()
{
    QList<RoutineListRow> next;
    // The QPointer is null once the store is destroyed, and a sync then empties the list.
    if (m_store) {
        const QSet<QString> &busy = m_store->busyIds();
        for (const RoutineItem &routine : m_store->routines()) {
            RoutineListRow row{routine, m_store->runs(routine.id, RoutinesModel::runsPerRow), {}, {}};
            // The store keeps busy routines and busy runs in one set. Copying just this row's ids
            // keeps a busy mark elsewhere from making this row differ.
            if (busy.contains(routine.id))
                row.busy.insert(routine.id);
            for (const RoutineRunItem &run : std::as_const(row.runs))
                if (busy.contains(run.id))
                    row.busy.insert(run.id);
            row.teammate = m_teammateName ? m_teammateName(routine.botId) : QString();
            next.append(std::move(row));
        }
    }
    replace(next);
}

QVariant RoutineListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RoutineListRow &row = at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.routine.name;
    case Qt::AccessibleTextRole: {
        QStringList parts{row.routine.name, row.teammate, row.routine.whenLine()};
        if (!row.routine.enabled)
            parts.append(QStringLiteral("Paused"));
        return parts.join(QStringLiteral(", "));
    }
    case IdRole:
        return row.routine.id;
    default:
        return {};
    }
}

} // namespace TarselMacCore

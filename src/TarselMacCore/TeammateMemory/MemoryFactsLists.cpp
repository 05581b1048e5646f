/*
 * Presents either the facts or the forgotten archive of a MemoryFactsModel as a flat list, the
 * kind being chosen in the constructor. The list answers from its own copy of the entries, taken
 * at construction and renewed by follow() when the model signals a change. Rows therefore stay as
 * the views know them until a reset announces the new ones, even if the model has already moved
 * on.
 */
#include "TarselMacCore/TeammateMemory/MemoryFactsLists.h"

#include "TarselMacCore/TeammateMemory/MemoryFactsModel.h"

namespace TarselMacCore {

MemoryFactsList::MemoryFactsList(MemoryFactsModel *model, Kind kind, QObject *parent)
    : QAbstractListModel(parent)
    , m_model(model)
    , m_kind(kind)
{
    if (kind == Kind::facts)
        m_facts = model->facts();
    else
        m_forgotten = model->archive();
    connect(model, &MemoryFactsModel::changed, this, &MemoryFactsList::follow);
}

void MemoryFactsList::follow()
{
    if (!m_model)
        return;
    if (m_kind == Kind::facts) {
        QList<MemoryFact> facts = m_model->facts();
        // A reset makes views lose their selection, so an equal list is left alone.
        if (facts == m_facts)
            return;
        beginResetModel();
        m_facts = std::move(facts);
        endResetModel();
    } else {
        const QList<ForgottenFact> &archive = m_model->archive();
        if (archive == m_forgotten) {
            // The days left move with the clock.
            if (!m_forgotten.isEmpty())
                Q_EMIT dataChanged(index(0), index(int(m_forgotten.size()) - 1), {DaysLeftRole});
            return;
        }
        beginResetModel();
        m_forgotten = archive;
        endResetModel();
    }
}

int MemoryFactsList::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_kind == Kind::facts ? m_facts.size() : m_forgotten.size());
}

QVariant MemoryFactsList::data(const QModelIndex &index, int role) const
{
    // A stale or foreign index gives an empty value here instead of reaching at() with a row
    // outside the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (m_kind == Kind::facts) {
        const MemoryFact &fact = m_facts.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case TextRole:
            return fact.text;
        case LearnedRole:
            return fact.learned ? QVariant(*fact.learned) : QVariant();
        case IdRole:
            return fact.id();
        default:
            return {};
        }
    }
    const ForgottenFact &entry = m_forgotten.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case TextRole:
        return entry.text;
    case LearnedRole:
        return entry.learned ? QVariant(*entry.learned) : QVariant();
    case OnRole:
        return entry.on;
    case ReasonRole:
        return ForgottenFact::toString(entry.reason);
    case DaysLeftRole:
        // Worked out at each read from the model's current day, not stored, so follow() can
        // refresh it by announcing this role alone. Without a model there is no day to count from,
        // and the full term is given.
        return m_model ? MemoryFacts::daysLeft(entry, m_model->today()) : MemoryFacts::keepForgottenDays;
    case IdRole:
        return entry.id();
    default:
        return {};
    }
}

} // namespace TarselMacCore

#include "moc_MemoryFactsLists.cpp"

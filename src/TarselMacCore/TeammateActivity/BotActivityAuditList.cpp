/*
 * Presents the model's audit entries as list rows without copying them. Only the row count is kept
 * here, and it changes solely between the begin and end calls that announce the change to views.
 * The entries themselves are read from the model on each request, so the model updates its audit
 * first and signals afterwards.
 */
#include "TarselMacCore/TeammateActivity/BotActivityAuditList.h"

#include "TarselMacCore/TeammateActivity/BotActivityModel.h"

namespace TarselMacCore {

BotActivityAuditList::BotActivityAuditList(BotActivityModel *model, QObject *parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    m_rows = int(model->audit().size());
    connect(model, &BotActivityModel::auditReplaced, this, [this] {
        beginResetModel();
        m_rows = m_model ? int(m_model->audit().size()) : 0;
        endResetModel();
    });
    connect(model, &BotActivityModel::auditAppended, this, [this](int first, int count) {
        // The range is inclusive: 3 entries added after 50 are rows 50 to 52, and the count
        // becomes 53. The count must be above zero, which the model ensures before it emits.
        beginInsertRows({}, first, first + count - 1);
        m_rows = first + count;
        endInsertRows();
    });
}

int BotActivityAuditList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant BotActivityAuditList::data(const QModelIndex &index, int role) const
{
    // The index is checked against the announced count, then against the audit itself, which may
    // already be shorter while a replacement has not been signalled yet.
    if (!m_model || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        index.row() >= m_model->audit().size())
        return {};
    const AuditEntry &entry = m_model->audit().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case SummaryRole:
        return entry.summary.isEmpty() ? entry.action : entry.summary;
    case Qt::AccessibleTextRole:
        return QString((entry.summary.isEmpty() ? entry.action : entry.summary) + u", " +
                       entry.decisionLabel());
    case CaptionRole:
        return QString(entry.decisionLabel() + u" \u00B7 " + entry.action + u" \u00B7 ");
    case DecisionRole:
        return entry.decision;
    case AtRole:
        return entry.at;
    case IdRole:
        return entry.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> BotActivityAuditList::roleNames() const
{
    return {{SummaryRole, "summary"},
            {CaptionRole, "caption"},
            {DecisionRole, "decision"},
            {AtRole, "at"},
            {IdRole, "id"}};
}

} // namespace TarselMacCore

#include "moc_BotActivityAuditList.cpp"

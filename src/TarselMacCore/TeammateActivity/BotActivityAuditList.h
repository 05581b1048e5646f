#pragma once

#include <QAbstractListModel>
#include <QPointer>

namespace TarselMacCore {

class BotActivityModel;

// The audit of a BotActivityModel as rows for a painted list: the first page replaces every row, an older
// page inserts rows at the end.
class BotActivityAuditList : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        SummaryRole = Qt::UserRole + 1, // the summary, or the action when the summary is empty
        CaptionRole,                    // "<decisionLabel> · <action> · " (the time is added by the view)
        DecisionRole,
        AtRole, // milliseconds since 1970, as a double
        IdRole,
    };

    explicit BotActivityAuditList(BotActivityModel *model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QPointer<BotActivityModel> m_model;
    int m_rows = 0;
};

} // namespace TarselMacCore

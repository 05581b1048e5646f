#pragma once

#include "TarselMacCore/TeammateMemory/MemoryFacts.h"

#include <QAbstractListModel>
#include <QPointer>

namespace TarselMacCore {

class MemoryFactsModel;

// The facts (for the current search) or the forgotten archive of a MemoryFactsModel as rows for a painted
// list. Rows are replaced only when the list itself changed, not on every notice of the model.
class MemoryFactsList : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { facts, forgotten };
    enum Role {
        TextRole = Qt::UserRole + 1,
        LearnedRole, // the learned day as written, or an invalid value
        OnRole,      // forgotten: the day it was filed
        ReasonRole,  // forgotten: "forgotten" or "replaced"
        DaysLeftRole,
        IdRole,
    };

    MemoryFactsList(MemoryFactsModel *model, Kind kind, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const QList<MemoryFact> &facts() const { return m_facts; }
    const QList<ForgottenFact> &forgotten() const { return m_forgotten; }

private:
    void follow();

    QPointer<MemoryFactsModel> m_model;
    Kind m_kind;
    QList<MemoryFact> m_facts;
    QList<ForgottenFact> m_forgotten;
};

} // namespace TarselMacCore

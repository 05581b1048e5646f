#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

#include <optional>

namespace TarselMacCore {

class PrototypeModel;

// The open demo conversation as a list model: rows follow PrototypeModel's selected messages; appended
// messages are inserted, changed ones announced, anything else resets the rows.
class DemoTranscriptListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit DemoTranscriptListModel(PrototypeModel *model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    std::optional<ZuzodozizOrir::Message> message(int row) const;

private:
    void follow();

    QPointer<PrototypeModel> m_model;
    QList<ZuzodozizOrir::Message> m_messages;
};

} // namespace TarselMacCore

/*
 * Mirrors the model's selected messages in m_messages and tells views the smallest change it can.
 * Each of the three signals leads to follow, which compares the new list with the copy; the views
 * read only the copy, so they never see a change before it is announced.
 */
#include "TarselMacCore/Demo/DemoTranscriptListModel.h"

#include "TarselMacCore/Demo/PrototypeModel.h"
#include "TarselMacCore/Markdown/MarkdownPlainText.h"

namespace TarselMacCore {

using ZuzodozizOrir::Message;

DemoTranscriptListModel::DemoTranscriptListModel(PrototypeModel *model, QObject *parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    m_messages = model->selectedMessages();
    connect(model, &PrototypeModel::selectionChanged, this, &DemoTranscriptListModel::follow);
    connect(model, &PrototypeModel::fleetChanged, this, &DemoTranscriptListModel::follow);
    connect(model, &PrototypeModel::transcriptChanged, this, &DemoTranscriptListModel::follow);
}

void DemoTranscriptListModel::follow()
{
    const QList<Message> next = m_model ? m_model->selectedMessages() : QList<Message>();
    const qsizetype shared = std::min(next.size(), m_messages.size());
    // Rows can be kept only if the old ids are a prefix of the new ones. From [a, b], [a, b, c]
    // keeps both rows, while [a] or [x, b] resets the list.
    bool sameIds = next.size() >= m_messages.size();
    for (qsizetype i = 0; sameIds && i < shared; ++i)
        sameIds = next[i].id == m_messages[i].id;
    if (!sameIds) {
        beginResetModel();
        m_messages = next;
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < shared; ++i) {
        if (!(next[i] == m_messages[i])) {
            m_messages[i] = next[i];
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
    }
    if (next.size() > m_messages.size()) {
        // The copy grows between the begin and end calls, as Qt requires, so that rowCount agrees
        // with the announced rows: going from 2 to 5 messages announces rows 2 to 4.
        beginInsertRows({}, int(m_messages.size()), int(next.size() - 1));
        m_messages = next;
        endInsertRows();
    }
}

int DemoTranscriptListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant DemoTranscriptListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Message &message = m_messages.at(index.row());
    if (role == Qt::DisplayRole)
        return message.text.value_or(QString());
    // What a screen reader speaks: a teammate's Markdown as the words the row shows.
    if (role == Qt::AccessibleTextRole)
        return MarkdownPlainText::ofMessage(message);
    if (role == IdRole)
        return message.id;
    return {};
}

std::optional<Message> DemoTranscriptListModel::message(int row) const
{
    if (row < 0 || row >= m_messages.size())
        return std::nullopt;
    return m_messages.at(row);
}

} // namespace TarselMacCore

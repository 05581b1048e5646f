#pragma once

#include "TarselMacCore/Conversation/RoomSheetModel.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace TarselMac {

// The form of both room sheets: the name, the shared goal and one checkbox per teammate that may be a
// member, "Replies first" beside the first one picked. It writes every change into the sheet's model.
class RoomDraftForm : public QWidget {
    Q_OBJECT
public:
    explicit RoomDraftForm(TarselMacCore::RoomSheetModel *model, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *goalEditor() const { return m_goal; }
    // The member checkbox of a teammate, or null.
    QCheckBox *memberBox(const QString &botId) const;
    // The teammate whose row says "Replies first", if any.
    std::optional<QString> repliesFirst() const;

private:
    void refresh();

    QPointer<TarselMacCore::RoomSheetModel> m_model;
    QLineEdit *m_name;
    QPlainTextEdit *m_goal;
    QWidget *m_members;
    QVBoxLayout *m_memberRows;
    QLabel *m_lockedNote;
    QStringList m_shownIds;
    QHash<QString, QCheckBox *> m_boxes;
    QHash<QString, QLabel *> m_firstLabels;
};

} // namespace TarselMac

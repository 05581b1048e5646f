#pragma once

#include "TarselMac/Messages/MessageRowDelegate.h"

#include <QListView>
#include <QPersistentModelIndex>

namespace TarselMac {

// A transcript: a list whose rows are painted by MessageRowDelegate, with the row under the pointer
// opened as a live MessageRow.
class MessageListView : public QListView {
    Q_OBJECT
public:
    MessageListView(MessageRowDelegate::MessageAt messageAt, QWidget *parent = nullptr);

    MessageRowDelegate *rowDelegate() const { return m_delegate; }
    // The live row opened on `index`, closing the one opened before.
    void openRow(const QModelIndex &index);
    QWidget *openedRow() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    MessageRowDelegate *m_delegate;
    QPersistentModelIndex m_opened;
};

} // namespace TarselMac

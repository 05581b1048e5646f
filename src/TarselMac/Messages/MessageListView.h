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
    // The workbench's compact rows (MessageRowDelegate::setWorkbenchLayout); the opened row is closed so
    // that the next one opens in the new form.
    void setWorkbenchLayout(bool on, std::function<bool()> reduceMotion = {});

    void doItemsLayout() override;
    void reset() override;

Q_SIGNALS:
    // The reader's scroll moved the rows, before the rows it brings into view are measured (which may
    // lay the list out again and change the scroll range).
    void scrolled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    // Rows at an estimated height are measured before they show, not on their first paint: a page
    // scrolled into view is laid out once, at its rows' real heights, before it is painted.
    void measureShownRows();

    MessageRowDelegate *m_delegate;
    QPersistentModelIndex m_opened;
    bool m_measuring = false;
};

} // namespace TarselMac

#pragma once

#include "TarselMac/Messages/MessageRowDelegate.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QRect>

#include <vector>

class QPainter;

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

    // The colour the rows lie on. Given one, the list paints its own background: a scroll then moves the
    // pixels already drawn and draws only what comes into view, where a see-through list would have
    // everything behind it and every row drawn again.
    void setBackdrop(const AdaptiveColor *color);

    void doItemsLayout() override;
    // Lays the rows out now and scrolls to the end, with the scroll bar drawn again once afterwards, and
    // only if it then shows something else (a reply growing at the end changes its range every patch).
    void layOutAndScrollToBottom();
    void reset() override;
    void setModel(QAbstractItemModel *model) override;

Q_SIGNALS:
    // The reader's scroll moved the rows, before the rows it brings into view are measured (which may
    // lay the list out again and change the scroll range).
    void scrolled();

protected:
    // Draws what lies behind the rows of `region` (on the backdrop, before the rows).
    virtual void paintBehindRows(QPainter &, const QRegion &) {}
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
    // A layout draws again only what it changed: the rows from the first one whose place or height
    // changed, or from the point in a changed row where its drawing changed, down to the end of the view.
    // Rows above that are the same pixels in the same place.
    void layOutAndRepaintChanges();
    void forgetLayout() { m_wholeViewChanged = true; }
    void recordPlaces();

    MessageRowDelegate *m_delegate;
    QPersistentModelIndex m_opened;
    bool m_measuring = false;
    const AdaptiveColor *m_backdrop = nullptr;
    // Rows whose messages changed since the last layout; whether rows came, went or were measured anew
    // meanwhile (the whole view is drawn again then).
    QList<int> m_changedRows;
    bool m_wholeViewChanged = true;
    // Each row's place after the last layout, in the list's own coordinates.
    std::vector<QRect> m_placed;
    // The base class's layout ends by marking the whole view for drawing: held off while the list marks
    // only what changed.
    bool m_holdLayoutRepaint = false;
};

} // namespace TarselMac

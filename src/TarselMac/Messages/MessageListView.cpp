#include "TarselMac/Messages/MessageListView.h"

#include "TarselMac/Appearance/TarselAppearance.h"

#include <QPaintEvent>
#include <QResizeEvent>

namespace TarselMac {

MessageListView::MessageListView(MessageRowDelegate::MessageAt messageAt, QWidget *parent)
    : QListView(parent)
    , m_delegate(new MessageRowDelegate(std::move(messageAt), this))
{
    setObjectName(QStringLiteral("transcript"));
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    connect(this, &QAbstractItemView::entered, this, &MessageListView::openRow);
}

void MessageListView::openRow(const QModelIndex &index)
{
    if (m_opened == index)
        return;
    if (m_opened.isValid() && isPersistentEditorOpen(m_opened))
        closePersistentEditor(m_opened);
    m_opened = index;
    if (index.isValid())
        openPersistentEditor(index);
}

QWidget *MessageListView::openedRow() const
{
    return m_opened.isValid() ? indexWidget(m_opened) : nullptr;
}

void MessageListView::setWorkbenchLayout(bool on, std::function<bool()> reduceMotion)
{
    if (on != m_delegate->workbenchLayout())
        openRow(QModelIndex());
    m_delegate->setWorkbenchLayout(on, std::move(reduceMotion));
}

void MessageListView::doItemsLayout()
{
    if (m_measuring) {
        QListView::doItemsLayout();
        return;
    }
    // A scroll the layout causes (the end moving, say) measures nothing itself; the rows shown once the
    // layout is done are measured below.
    m_measuring = true;
    QListView::doItemsLayout();
    m_measuring = false;
    measureShownRows();
}

void MessageListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    Q_EMIT scrolled();
    measureShownRows();
}

void MessageListView::measureShownRows()
{
    if (m_measuring || !model() || !m_delegate->estimatesRowsUntilPainted())
        return;
    m_measuring = true;
    // Each pass measures the rows in view; a corrected height moves the rows below it, which may bring
    // others into view, so a few passes settle it (a measured row never changes again).
    for (int pass = 0; pass < 8; ++pass) {
        const QRect area = viewport()->rect();
        bool corrected = false;
        for (QModelIndex index = indexAt(QPoint(area.center().x(), area.top())); index.isValid();
             index = index.siblingAtRow(index.row() + 1)) {
            const QRect rect = visualRect(index);
            if (rect.top() > area.bottom())
                break;
            const int height = m_delegate->exactHeight(index);
            if (height >= 0 && height + MessageRowDelegate::rowGap != rect.height())
                corrected = true;
        }
        if (!corrected)
            break;
        QListView::doItemsLayout();
    }
    m_measuring = false;
}

void MessageListView::reset()
{
    m_delegate->forgetRowsFrom(0);
    QListView::reset();
}

void MessageListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                  const QList<int> &roles)
{
    m_delegate->rowsChanged(topLeft.row(), bottomRight.row());
    QListView::dataChanged(topLeft, bottomRight, roles);
}

void MessageListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    m_delegate->forgetRowsFrom(start);
    QListView::rowsInserted(parent, start, end);
}

void MessageListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    m_delegate->forgetRowsFrom(start);
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void MessageListView::paintEvent(QPaintEvent *event)
{
    m_delegate->setPaintRegion(event->region());
    QListView::paintEvent(event);
    m_delegate->setPaintRegion({});
}

void MessageListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Rows are measured for the new width.
    if (event->size().width() != event->oldSize().width())
        scheduleDelayedItemsLayout();
}

} // namespace TarselMac

#include "moc_MessageListView.cpp"

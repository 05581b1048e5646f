#include "TarselMac/Messages/MessageListView.h"

#include "TarselMac/Appearance/TarselAppearance.h"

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

void MessageListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Rows are measured for the new width.
    if (event->size().width() != event->oldSize().width())
        scheduleDelayedItemsLayout();
}

} // namespace TarselMac

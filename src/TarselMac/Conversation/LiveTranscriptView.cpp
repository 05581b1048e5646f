#include "TarselMac/Conversation/LiveTranscriptView.h"

#include "TarselMacCore/Shell/LiveWindowState.h"

#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMacCore/Conversation/TranscriptFollowing.h"
#include "TarselMacCore/LiveSession/TranscriptListModel.h"
#include "TarselMacCore/LiveSession/TranscriptStore.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;

// ---- TranscriptListView -------------------------------------------------------------------------------

void TranscriptListView::setHighlighted(std::optional<QString> messageId,
                                        std::function<int(const QString &)> rowOf)
{
    m_highlighted = std::move(messageId);
    m_rowOf = std::move(rowOf);
    viewport()->update();
}

void TranscriptListView::paintBehindRows(QPainter &painter, const QRegion &region)
{
    if (!m_highlighted || !m_rowOf)
        return;
    const int row = m_rowOf(*m_highlighted);
    if (row < 0)
        return;
    const QRect area = visualRect(model()->index(row, 0))
                           .adjusted(MessageRowDelegate::horizontalInset, MessageRowDelegate::rowGap / 2,
                                     -MessageRowDelegate::horizontalInset, -MessageRowDelegate::rowGap / 2);
    if (!region.intersects(area.adjusted(-6, -6, 6, 6)))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(area).adjusted(-6, -6, 6, 6), 10, 10);
    QColor tint = TarselAppearance::accent().resolve(this);
    tint.setAlphaF(0.16);
    painter.fillPath(shape, tint);
    painter.restore();
}

void TranscriptListView::resizeEvent(QResizeEvent *event)
{
    // Centre a column of at most `columnWidth` (plus the rows' insets); the scroll bar stays at the edge.
    // The viewport's own resizes arrive here too, so the list's width decides.
    const int scrollBar = verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0;
    const int spare = width() - scrollBar - (columnWidth + 2 * MessageRowDelegate::horizontalInset);
    const int side = std::max(0, spare / 2);
    if (viewportMargins() != QMargins(side, 0, side, 0))
        setViewportMargins(side, 0, side, 0);
    MessageListView::resizeEvent(event);
}

// ---- LiveTranscriptView -------------------------------------------------------------------------------

namespace {

QWidget *emptyState(bool isRoom, QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("transcript-empty"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16 + 60, 16, 16);
    layout->setSpacing(8);
    auto *flower = new FlowerView(std::nullopt, false, -4, page);
    flower->setFixedSize(56, 56);
    layout->addWidget(flower, 0, Qt::AlignHCenter);
    QLabel *title =
        ViewInk::styledLabel(isRoom ? QStringLiteral("Room conversation") : QStringLiteral("Say hello"),
                             TextStyle::headline, page, QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    QLabel *note = ViewInk::styledLabel(isRoom ? QStringLiteral("No messages in this room yet.")
                                               : QStringLiteral("This teammate has no conversation yet."),
                                        TextStyle::body, page, QStringLiteral("emptyNote"));
    note->setAlignment(Qt::AlignHCenter);
    note->setWordWrap(true);
    ViewInk::setInk(note, TarselAppearance::secondaryInk().resolve(page));
    layout->addWidget(note);
    // What to do about it: the composer is right below.
    QLabel *hint =
        ViewInk::styledLabel(isRoom ? QStringLiteral("Write below to start the room’s conversation.")
                                    : QStringLiteral("Write a message below to start."),
                             TextStyle::body, page, QStringLiteral("emptyHint"));
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    ViewInk::setInk(hint, TarselAppearance::secondaryInk().resolve(page));
    layout->addWidget(hint);
    layout->addStretch();
    return page;
}

} // namespace

LiveTranscriptView::LiveTranscriptView(TranscriptStore *store, bool isRoom, ConversationDelay delay,
                                       QWidget *parent)
    : QWidget(parent)
    , m_threadId(store ? store->threadId() : QString())
    , m_delay(std::move(delay))
    , m_rows(new TranscriptListModel(this))
{
    setObjectName(QStringLiteral("live-transcript"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(emptyState(isRoom, m_pages));
    m_rows->setStore(store);
    // The rows read their messages from the model itself (its message role), so no reader is handed in.
    m_list = new TranscriptListView({}, m_pages);
    m_list->rowDelegate()->setEstimatesRowsUntilPainted(true);
    m_list->setModel(m_rows);
    // The messages are a Tab stop, read row by row with the arrow keys, starting at the newest.
    m_list->setAccessibleName(QStringLiteral("Messages"));
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->installEventFilter(this);
    QPalette clear = m_list->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(clear);
    // The conversation lies on the window's canvas.
    m_list->setBackdrop(&TarselAppearance::canvas());
    m_pages->addWidget(m_list);
    layout->addWidget(m_pages);

    // Floats over the bottom of the list, and comes after the messages in the Tab order.
    m_newMessages = new QPushButton(QStringLiteral("New messages"), this);
    m_newMessages->setObjectName(QStringLiteral("transcript-new-messages"));
    m_newMessages->setAccessibleName(QStringLiteral("New messages — jump to the end"));
    m_newMessages->setToolTip(QStringLiteral("Jump to the newest message"));
    m_newMessages->setFont(textStyleFont(TextStyle::callout, font()));
    m_newMessages->setAutoDefault(false);
    m_newMessages->setCursor(Qt::PointingHandCursor);
    ViewInk::setPaletteSymbol(m_newMessages, QStringLiteral("arrow.down.circle"));
    m_newMessages->hide();
    connect(m_newMessages, &QPushButton::clicked, this, &LiveTranscriptView::jumpToEnd);

    QScrollBar *bar = m_list->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &LiveTranscriptView::measureNearBottom);
    // Also before the rows scrolled into view are measured: a taller row then is growth below a reader
    // who has already left the end.
    connect(m_list, &MessageListView::scrolled, this, &LiveTranscriptView::measureNearBottom);
    // Content that grows below a reader at the end is what following is for: a longer thread alone never
    // takes the reader away from the end; only the reader's own scrolling (or a reveal) does.
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (m_nearBottom)
            m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->maximum());
        else
            measureNearBottom();
    });
    connect(m_rows, &QAbstractItemModel::rowsInserted, this, &LiveTranscriptView::lastMessageMayHaveChanged);
    connect(m_rows, &QAbstractItemModel::modelReset, this, &LiveTranscriptView::lastMessageMayHaveChanged);
    connect(m_rows, &QAbstractItemModel::dataChanged, this, &LiveTranscriptView::lastMessageMayHaveChanged);
    // On appear: at the end of the thread, then the window's reveal published before.
    if (store && store->size() > 0) {
        m_lastId = store->messages().last().id;
        m_lastText = store->messages().last().text;
    }
    refreshPage();
    QTimer::singleShot(0, this, [this] {
        scrollToEnd();
        applyReveal(m_initialReveal);
    });
}

void LiveTranscriptView::followReveals(LiveWindowState *window)
{
    if (!window)
        return;
    m_initialReveal = window->revealRequest();
    connect(window, &LiveWindowState::revealRequested, this,
            [this](const RevealRequest &request) { applyReveal(request); });
}

bool LiveTranscriptView::showsEmptyState() const
{
    return m_pages->currentIndex() == 0;
}

void LiveTranscriptView::setTeammateName(const QString &name)
{
    m_rows->setTeammateName(name);
    m_list->setAccessibleName(name.isEmpty() ? QStringLiteral("Messages")
                                             : QStringLiteral("Messages with ") + name);
    m_list->rowDelegate()->setTeammateName(name);
}

void LiveTranscriptView::setSpeaker(ReplySpeaker *speaker)
{
    m_list->rowDelegate()->setSpeaker(speaker);
}

void LiveTranscriptView::setWorkbenchLayout(bool on)
{
    // Tool steps open on the motion setting of the workbench around the view, asked when one opens.
    m_list->setWorkbenchLayout(on, [self = QPointer<LiveTranscriptView>(this)] {
        for (const QWidget *w = self.data(); w; w = w->parentWidget()) {
            const QVariant value = w->property("reducesMotion");
            if (value.isValid())
                return value.toBool();
        }
        return false;
    });
}

bool LiveTranscriptView::workbenchLayout() const
{
    return m_list->rowDelegate()->workbenchLayout();
}

bool LiveTranscriptView::eventFilter(QObject *watched, QEvent *event)
{
    // Arriving by keyboard the reader starts at the newest message, where the view is, not the oldest.
    // Only the keyboard's place: the view stays where the reader is (a long last reply is not scrolled to
    // its top).
    if (watched == m_list && event->type() == QEvent::FocusIn && !m_list->currentIndex().isValid() &&
        m_rows->rowCount() > 0) {
        const bool scrolls = m_list->hasAutoScroll();
        m_list->setAutoScroll(false);
        m_list->setCurrentIndex(m_rows->index(m_rows->rowCount() - 1));
        m_list->setAutoScroll(scrolls);
    }
    return QWidget::eventFilter(watched, event);
}

void LiveTranscriptView::showEvent(QShowEvent *event)
{
    // The shell marks its content with the layout it shows.
    for (const QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        const QVariant value = w->property("workbenchLayout");
        if (value.isValid()) {
            setWorkbenchLayout(value.toBool());
            break;
        }
    }
    QWidget::showEvent(event);
}

void LiveTranscriptView::setEmptyText(const QString &title, const QString &note)
{
    QWidget *empty = m_pages->widget(0);
    if (auto *label = empty->findChild<QLabel *>(QStringLiteral("emptyTitle")))
        label->setText(title);
    if (auto *label = empty->findChild<QLabel *>(QStringLiteral("emptyNote")))
        label->setText(note);
}

void LiveTranscriptView::refreshPage()
{
    m_pages->setCurrentIndex(m_rows->rowCount() == 0 ? 0 : 1);
}

void LiveTranscriptView::measureNearBottom()
{
    const QScrollBar *bar = m_list->verticalScrollBar();
    const double visibleHeight = m_list->viewport()->height();
    const double contentHeight = bar->maximum() + visibleHeight;
    m_nearBottom = TranscriptFollowing::isNearEnd(contentHeight, bar->value() + visibleHeight);
    // Back at the end by any way, the new messages are in view.
    if (m_nearBottom && !m_newMessages->isHidden())
        m_newMessages->hide();
}

void LiveTranscriptView::lastMessageMayHaveChanged()
{
    refreshPage();
    TranscriptStore *store = m_rows->store();
    if (!store || store->size() == 0) {
        m_lastId.reset();
        m_lastText.reset();
        return;
    }
    const ZuzodozizOrir::Message &last = store->messages().last();
    const bool arrived = last.id != m_lastId;
    const bool grew = !arrived && last.text != m_lastText;
    m_lastId = last.id;
    m_lastText = last.text;
    if ((arrived || grew) && m_nearBottom)
        followEnd(arrived);
    else if (arrived)
        showNewMessages();
}

void LiveTranscriptView::showNewMessages()
{
    if (!m_newMessages->isHidden())
        return;
    placeNewMessages();
    m_newMessages->show();
    m_newMessages->raise();
}

void LiveTranscriptView::jumpToEnd()
{
    // Keyboard focus on the button stays with the messages it led to.
    const bool hadFocus = m_newMessages->hasFocus();
    m_nearBottom = true;
    m_newMessages->hide();
    scrollToEnd();
    if (hadFocus)
        m_list->setFocus(Qt::OtherFocusReason);
}

void LiveTranscriptView::placeNewMessages()
{
    m_newMessages->adjustSize();
    const QSize size = m_newMessages->sizeHint();
    m_newMessages->setGeometry((width() - size.width()) / 2, height() - size.height() - 12, size.width(),
                               size.height());
}

void LiveTranscriptView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeNewMessages();
}

void LiveTranscriptView::followEnd(bool)
{
    // After the list has laid out the new or taller row, which it does on its next turn.
    QTimer::singleShot(0, this, [this] { scrollToEnd(); });
}

void LiveTranscriptView::scrollToEnd()
{
    if (m_rows->rowCount() == 0)
        return;
    m_list->layOutAndScrollToBottom();
    measureNearBottom();
}

void LiveTranscriptView::applyReveal(const std::optional<RevealRequest> &request)
{
    // The store goes with the session; so does anything to reveal in it.
    if (!m_rows->store() || !request || request->id == m_lastReveal)
        return;
    const auto target = TranscriptFollowing::revealTarget(request, m_threadId, m_rows->store()->messages());
    if (!target)
        return;
    m_lastReveal = request->id;
    m_nearBottom = false;
    QPointer<TranscriptStore> store = m_rows->store();
    m_list->setHighlighted(*target, [store](const QString &id) -> int {
        if (!store)
            return -1;
        const auto row = store->rowOf(id);
        return row ? int(*row) : -1;
    });
    // Wait one turn so the list has its rows before it scrolls.
    QTimer::singleShot(0, this, [this, id = *target] {
        const auto row = m_rows->store() ? m_rows->store()->rowOf(id) : std::nullopt;
        if (!row)
            return;
        m_list->doItemsLayout();
        m_list->scrollTo(m_rows->index(int(*row)), QAbstractItemView::PositionAtCenter);
        m_nearBottom = false;
    });
    m_delay(std::chrono::milliseconds(TranscriptFollowing::highlightMilliseconds), this,
            [this, id = *target] {
                if (m_list->highlighted() == id)
                    m_list->setHighlighted(std::nullopt, {});
            });
}

} // namespace TarselMac

#include "moc_LiveTranscriptView.cpp"

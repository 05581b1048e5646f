#include "TarselMac/Messages/MessageRowDelegate.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Messages/MessageRow.h"

#include <QAbstractItemView>
#include <QLayout>
#include <QPainter>
#include <QTimer>

namespace TarselMac {

using ZuzodozizOrir::Message;

MessageRowDelegate::MessageRowDelegate(MessageAt messageAt, QAbstractItemView *view)
    : QStyledItemDelegate(view)
    , m_messageAt(std::move(messageAt))
    , m_view(view)
{
    // About 40 screens of rows at 1000 by 1000 pixels.
    m_pixmaps.setMaxCost(40 * 1000 * 1000);
}

MessageRowDelegate::~MessageRowDelegate() = default;

size_t MessageRowDelegate::contentKey(const Message &message)
{
    return qHashMulti(0, int(message.role), int(message.kind), message.text.value_or(QString()),
                      message.text.has_value(), message.tool ? message.tool->name : QString(),
                      message.tool.has_value(), message.tool ? message.tool->ok.value_or(false) : false);
}

int MessageRowDelegate::rowWidth() const
{
    const int viewport = m_view ? m_view->viewport()->width() : 400;
    return std::max(1, viewport - 2 * horizontalInset);
}

MessageRow &MessageRowDelegate::stamp(const Message &message) const
{
    if (!m_stamp) {
        m_stamp = std::make_unique<MessageRow>();
        m_stamp->setAttribute(Qt::WA_DontShowOnScreen);
        m_stamp->show();
    }
    // The measuring row has no window of its own: it takes the appearance of the view's window.
    const ColorScheme scheme = m_view ? TarselAppearance::colorScheme(m_view->window()) : ColorScheme::light;
    if (scheme != m_scheme) {
        TarselAppearance::setColorScheme(m_stamp.get(), scheme);
        m_scheme = scheme;
        m_stamped.reset();
        m_pixmaps.clear();
    }
    const std::pair<QString, size_t> key{message.id, contentKey(message)};
    if (m_stamped != key) {
        m_stamp->setMessage(message);
        m_stamped = key;
    }
    return *m_stamp;
}

QSize MessageRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto message = m_messageAt(index);
    if (!message)
        return {};
    const int width = rowWidth();
    const size_t content = contentKey(*message);
    const auto cached = m_sizes.constFind(message->id);
    if (cached != m_sizes.cend() && cached->content == content && cached->width == width)
        return {width + 2 * horizontalInset, cached->height + rowGap};
    if (m_estimating) {
        const int height = estimatedHeight(*message, width);
        m_sizes.insert(message->id, Size{content, width, height, false});
        return {width + 2 * horizontalInset, height + rowGap};
    }
    ++m_measured;
    const int height = stamp(*message).heightForWidth(width);
    m_sizes.insert(message->id, Size{content, width, height});
    return {width + 2 * horizontalInset, height + rowGap};
}

int MessageRowDelegate::estimatedHeight(const Message &message, int width) const
{
    // A one-line row of the same role, plus a line for every further line the text wraps into.
    auto &base = m_oneLine[int(message.role)];
    if (base.first != width) {
        Message oneLine = message;
        oneLine.id = QStringLiteral("\x01estimate");
        oneLine.text = QStringLiteral("x");
        oneLine.card.reset();
        base = {width, stamp(oneLine).heightForWidth(width)};
        m_stamped.reset();
    }
    const QFontMetrics metrics(m_view ? m_view->font() : QFont());
    const int charsPerLine =
        std::max(1, (width - 2 * MessageRow::oppositeEdgeGap) / std::max(1, metrics.averageCharWidth()));
    int lines = 0;
    for (const QStringView line : QStringView(message.text.value_or(QString())).split(u'\n'))
        lines += std::max<qsizetype>(1, (line.size() + charsPerLine - 1) / charsPerLine);
    return base.second + std::max(0, lines - 1) * metrics.lineSpacing();
}

void MessageRowDelegate::relayoutSoon() const
{
    if (m_relayoutPending || !m_view)
        return;
    m_relayoutPending = true;
    QTimer::singleShot(0, m_view, [this] {
        m_relayoutPending = false;
        if (m_view)
            m_view->doItemsLayout();
    });
}

void MessageRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const auto message = m_messageAt(index);
    if (!message)
        return;
    const QRect area = option.rect.adjusted(horizontalInset, rowGap / 2, -horizontalInset, -rowGap / 2);
    // The row opened under the pointer draws itself.
    if (area.isEmpty() || (m_view && m_view->indexWidget(index)))
        return;
    if (m_estimating) {
        // The first paint of a row measures it; a wrong estimate is corrected by laying the list out again.
        const int width = rowWidth();
        const size_t content = contentKey(*message);
        const auto cached = m_sizes.constFind(message->id);
        if (cached == m_sizes.cend() || !cached->exact || cached->content != content ||
            cached->width != width) {
            ++m_measured;
            const int height = stamp(*message).heightForWidth(width);
            m_sizes.insert(message->id, Size{content, width, height});
            if (height != area.height())
                relayoutSoon();
        }
    }
    const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QString key = message->id + u'/' + QString::number(contentKey(*message)) + u'/' +
                        QString::number(area.width()) + u'x' + QString::number(area.height()) + u'@' +
                        QString::number(ratio);
    if (const QPixmap *cached = m_pixmaps.object(key)) {
        painter->drawPixmap(area.topLeft(), *cached);
        return;
    }
    MessageRow &row = stamp(*message);
    row.resize(area.size());
    if (row.layout())
        row.layout()->activate();
    auto *pixmap = new QPixmap(area.size() * ratio);
    pixmap->setDevicePixelRatio(ratio);
    pixmap->fill(Qt::transparent);
    row.render(pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    painter->drawPixmap(area.topLeft(), *pixmap);
    m_pixmaps.insert(key, pixmap, int(std::min<qint64>(qint64(pixmap->width()) * pixmap->height(), INT_MAX)));
}

QWidget *MessageRowDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                          const QModelIndex &index) const
{
    auto *row = new MessageRow(parent);
    if (const auto message = m_messageAt(index))
        row->setMessage(*message);
    return row;
}

void MessageRowDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *row = qobject_cast<MessageRow *>(editor);
    const auto message = m_messageAt(index);
    if (!row || !message)
        return;
    if (contentKey(row->message()) != contentKey(*message) || row->message().id != message->id)
        row->setMessage(*message);
}

void MessageRowDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                              const QModelIndex &) const
{
    editor->setGeometry(option.rect.adjusted(horizontalInset, rowGap / 2, -horizontalInset, -rowGap / 2));
}

} // namespace TarselMac

#include "TarselMac/Messages/MessageRowDelegate.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Messages/MessageRow.h"
#include "TarselMac/Voice/ReplySpeaker.h"
#include "TarselMac/Workbench/WorkbenchToolRow.h"
#include "TarselMacCore/LiveSession/TranscriptListModel.h"
#include "TarselMacCore/LiveSession/TranscriptStore.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QTimer>

#include <array>
#include <utility>

namespace TarselMac {

using ZuzodozizOrir::Message;

namespace {

// Keeps a hidden window from painting itself: its paints wait for a request that never comes.
class NoSelfPaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *event) override
    {
        return event->type() == QEvent::UpdateRequest || event->type() == QEvent::UpdateLater;
    }
};

} // namespace

MessageRowDelegate::MessageRowDelegate(MessageAt messageAt, QAbstractItemView *view)
    : QStyledItemDelegate(view)
    , m_messageAt(std::move(messageAt))
    , m_view(view)
    , m_settle(new QTimer(this))
    , m_noSelfPaint(new NoSelfPaint(this))
{
    m_pixmaps.setMaxCost(pixmapBudgetBytes);
    m_settle->setSingleShot(true);
    m_settle->setInterval(settleMilliseconds);
    connect(m_settle, &QTimer::timeout, this, [this] {
        if (m_live.empty())
            return;
        // The row that changed last becomes the measuring row, laid out as it is: should it change again,
        // it is taken back without a new layout of the whole message.
        LiveRow &latest = m_live.front();
        if (latest.row && latest.shown) {
            m_stamp = std::move(latest.row);
            m_stamped = std::pair<QString, size_t>{latest.id, *latest.shown};
        }
        m_live.clear();
        if (m_view)
            m_view->viewport()->update();
    });
}

MessageRowDelegate::RowMessage MessageRowDelegate::messageOf(const QModelIndex &index) const
{
    RowMessage message;
    message.held = TarselMacCore::TranscriptListModel::messageAt(index);
    if (!message.held && m_messageAt)
        message.copy = m_messageAt(index);
    return message;
}

MessageRowDelegate::~MessageRowDelegate() = default;

void MessageRowDelegate::setTeammateName(const QString &name)
{
    if (name == m_teammateName)
        return;
    m_teammateName = name;
    if (m_stamp)
        m_stamp->setTeammateName(name);
    m_stamped.reset();
    dropLiveRows();
    m_sizes.clear();
    m_rows.clear();
    m_oneLine.clear();
    m_pixmaps.clear();
    if (m_view)
        m_view->viewport()->update();
    relayoutSoon();
}

namespace {

// The hash of a message's text, kept for the texts hashed last: a row is asked for its key several times a
// patch, and a long reply's text is long. A kept text holds its buffer, so a text with that buffer and size
// is that text (a buffer held twice is copied before it changes, and is not freed while kept).
size_t textHash(const QString &text)
{
    struct Kept {
        QString text;
        size_t hash = 0;
    };
    thread_local std::array<Kept, 4> kept;
    thread_local size_t next = 0;
    // Short texts hash at once; a text without a buffer of its own (raw or static data) is not kept.
    if (text.size() < 256 || !text.data_ptr().isMutable())
        return qHash(text);
    for (const Kept &entry : kept)
        if (entry.text.constData() == text.constData() && entry.text.size() == text.size())
            return entry.hash;
    Kept &entry = kept[next++ % kept.size()];
    entry = {text, qHash(text)};
    return entry.hash;
}

} // namespace

size_t MessageRowDelegate::contentKey(const Message &message)
{
    return qHashMulti(0, int(message.role), int(message.kind), textHash(message.text.value_or(QString())),
                      message.text.has_value(), message.tool ? message.tool->name : QString(),
                      message.tool.has_value(), message.tool ? message.tool->ok.value_or(false) : false,
                      message.card ? message.card->title : QString(),
                      message.card ? message.card->answered.value_or(QString()) : QString(),
                      message.card && message.card->answered.has_value(),
                      message.from ? message.from->name : QString());
}

size_t MessageRowDelegate::lookKey(const Message &message) const
{
    const bool open =
        m_workbench && message.kind == Message::Kind::activity && m_expandedTools.contains(message.id);
    return open ? qHashMulti(contentKey(message), true) : contentKey(message);
}

void MessageRowDelegate::setWorkbenchLayout(bool on, std::function<bool()> reduceMotion)
{
    m_reduceMotion = std::move(reduceMotion);
    if (on == m_workbench)
        return;
    m_workbench = on;
    m_expandedTools.clear();
    m_moving = QPersistentModelIndex();
    if (m_stamp)
        m_stamp->setWorkbenchLayout(on);
    m_stamped.reset();
    dropLiveRows();
    m_sizes.clear();
    m_rows.clear();
    m_oneLine.clear();
    m_pixmaps.clear();
    if (m_view)
        m_view->viewport()->update();
    relayoutSoon();
}

void MessageRowDelegate::toolStepMoved(const QPersistentModelIndex &index, MessageRow *row,
                                       std::optional<bool> expanded) const
{
    if (!index.isValid() || !row)
        return;
    if (expanded) {
        if (*expanded)
            m_expandedTools.insert(row->message().id);
        else
            m_expandedTools.remove(row->message().id);
    }
    const bool moving = row->toolRow() && row->toolRow()->isAnimating();
    m_moving = moving ? index : QPersistentModelIndex();
    if (size_t(index.row()) < m_rows.size())
        m_rows[size_t(index.row())] = RowSize{};
    // At rest the row's height is measured for its new state now, not estimated.
    if (!moving)
        exactHeight(index);
    Q_EMIT const_cast<MessageRowDelegate *>(this)->sizeHintChanged(index);
}

int MessageRowDelegate::rowWidth() const
{
    const int viewport = m_view ? m_view->viewport()->width() : 400;
    return std::max(1, viewport - 2 * horizontalInset);
}

void MessageRowDelegate::setSpeaker(ReplySpeaker *speaker)
{
    if (speaker == m_speaker)
        return;
    m_speaker = speaker;
    if (m_stamp)
        m_stamp->setSpeaker(speaker);
    m_stamped.reset();
    dropLiveRows();
    m_pixmaps.clear();
    if (m_view)
        m_view->viewport()->update();
}

ReplySpeaker *MessageRowDelegate::speaker() const
{
    return m_speaker;
}

std::unique_ptr<MessageRow> MessageRowDelegate::hiddenRow() const
{
    auto row = std::make_unique<MessageRow>();
    row->setWorkbenchLayout(m_workbench);
    row->setAttribute(Qt::WA_DontShowOnScreen);
    // It is shown (so that its layouts work as on screen) but never painted by itself: only the list draws
    // it, the part it needs, when it needs it. Left to itself, every change of its text or size would paint
    // the whole row into a window buffer of its own.
    row->installEventFilter(m_noSelfPaint);
    // A window's layout would give it a smallest size of its own: its height at its narrowest, taller than
    // the row at any width it is drawn at, so the row could not be sized to the place it is drawn in (and
    // finding that size lays every block out once more at the narrowest width). The list sizes the row.
    if (row->layout())
        row->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    TarselAppearance::setColorScheme(row.get(), m_scheme);
    row->show();
    return row;
}

void MessageRowDelegate::followColorScheme() const
{
    // The hidden rows have no window of their own: they take the appearance of the view's window.
    const ColorScheme scheme = m_view ? TarselAppearance::colorScheme(m_view->window()) : ColorScheme::light;
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    if (m_stamp)
        TarselAppearance::setColorScheme(m_stamp.get(), scheme);
    m_stamped.reset();
    m_pixmaps.clear();
    dropLiveRows();
}

void MessageRowDelegate::dropLiveRows() const
{
    for (LiveRow &live : m_live) {
        live.row.reset();
        live.shown.reset();
    }
}

MessageRow &MessageRowDelegate::stamp(const Message &message) const
{
    followColorScheme();
    if (!m_stamp)
        m_stamp = hiddenRow();
    const std::pair<QString, size_t> key{message.id, lookKey(message)};
    if (m_stamped != key) {
        m_stamp->setSpeaker(m_speaker);
        m_stamp->setTeammateName(m_teammateName);
        m_stamp->setToolExpanded(m_expandedTools.contains(message.id));
        m_stamp->setMessage(message);
        m_stamped = key;
    }
    return *m_stamp;
}

void MessageRowDelegate::setSettleMilliseconds(int milliseconds)
{
    m_settle->setInterval(milliseconds);
}

bool MessageRowDelegate::isLive(const QString &messageId) const
{
    return std::any_of(m_live.begin(), m_live.end(),
                       [&](const LiveRow &live) { return live.id == messageId; });
}

MessageRow &MessageRowDelegate::rowFor(const Message &message) const
{
    const auto live =
        std::find_if(m_live.begin(), m_live.end(), [&](const LiveRow &row) { return row.id == message.id; });
    if (live == m_live.end())
        return stamp(message);
    followColorScheme();
    if (!live->row) {
        // The measuring row most often still holds this message (it measured and drew it as it came into
        // view): the live row takes it over, so a long reply that starts changing again (a stream that
        // resumes after a pause, a conversation opened mid-reply) updates only its changed blocks instead
        // of laying out the whole reply anew.
        if (m_stamp && m_stamped && m_stamped->first == message.id) {
            live->row = std::move(m_stamp);
            live->shown = m_stamped->second;
            m_stamped.reset();
        } else {
            live->row = hiddenRow();
        }
        live->row->setSpeaker(m_speaker);
        live->row->setTeammateName(m_teammateName);
    }
    const size_t key = lookKey(message);
    if (live->shown != key) {
        // The row's blocks are where they were drawn only if it was laid out at this width.
        const bool placed = live->row->width() == rowWidth();
        live->row->setToolExpanded(m_expandedTools.contains(message.id));
        live->row->setMessage(message);
        live->shown = key;
        const std::optional<int> from = placed ? live->row->changedFrom() : std::optional<int>(0);
        if (from)
            live->changedFrom = std::min(*from, live->changedFrom.value_or(*from));
    }
    return *live->row;
}

int MessageRowDelegate::takeChangedFrom(const QModelIndex &index) const
{
    const RowMessage message = messageOf(index);
    if (!message.get())
        return 0;
    const QString &messageId = message.get()->id;
    const auto live =
        std::find_if(m_live.begin(), m_live.end(), [&](const LiveRow &row) { return row.id == messageId; });
    if (live == m_live.end() || !live->changedFrom)
        return 0;
    return std::exchange(live->changedFrom, std::nullopt).value_or(0);
}

MessageRowDelegate::Size MessageRowDelegate::sizeOf(const Message &message, int width) const
{
    const size_t content = lookKey(message);
    const auto cached = m_sizes.constFind(message.id);
    if (cached != m_sizes.cend() && cached->content == content && cached->width == width)
        return *cached;
    Size size{content, width, 0, true};
    // A live row measures at the cost of what changed in it: it is never estimated.
    if (m_estimating && !isLive(message.id)) {
        size.height = estimatedHeight(message, width);
        size.exact = false;
    } else {
        ++m_measured;
        size.height = rowFor(message).heightForWidth(width);
    }
    m_sizes.insert(message.id, size);
    return size;
}

void MessageRowDelegate::remember(int row, quint64 revision, const Size &size) const
{
    if (revision == 0 || row < 0)
        return;
    if (size_t(row) >= m_rows.size())
        m_rows.resize(size_t(row) + 1);
    m_rows[size_t(row)] = RowSize{revision, size};
}

void MessageRowDelegate::rowsChanged(int first, int last)
{
    for (int row = std::max(0, first); row <= last && size_t(row) < m_rows.size(); ++row)
        m_rows[size_t(row)] = RowSize{};
    if (!m_view || !m_view->model())
        return;
    m_settle->start();
    for (int row = std::max(0, first); row <= last && row < m_view->model()->rowCount(); ++row) {
        const RowMessage message = messageOf(m_view->model()->index(row, 0));
        if (!message.get())
            continue;
        const QString &id = message.get()->id;
        auto live = std::find_if(m_live.begin(), m_live.end(), [&](const LiveRow &l) { return l.id == id; });
        if (live == m_live.end()) {
            if (qsizetype(m_live.size()) == liveRowLimit)
                m_live.pop_back();
            m_live.insert(m_live.begin(), LiveRow{id, nullptr, std::nullopt});
        } else {
            std::rotate(m_live.begin(), live, live + 1);
        }
    }
}

void MessageRowDelegate::forgetRowsFrom(int first)
{
    if (first >= 0 && size_t(first) < m_rows.size())
        m_rows.resize(size_t(first));
}

QSize MessageRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const int width = rowWidth();
    // A tool step on its spring: the opened row's height as it moves.
    if (m_moving.isValid() && m_moving == index && m_view) {
        if (auto *opened = qobject_cast<MessageRow *>(m_view->indexWidget(index)))
            return {width + 2 * horizontalInset, opened->heightForWidth(width) + rowGap};
    }
    // A layout of a long list asks every row: the row's revision answers without reading its message.
    const quint64 revision = index.data(TarselMacCore::TranscriptListModel::RevisionRole).toULongLong();
    const int row = index.row();
    if (revision != 0 && row >= 0 && size_t(row) < m_rows.size()) {
        const RowSize &kept = m_rows[size_t(row)];
        if (kept.revision == revision && kept.size.width == width)
            return {width + 2 * horizontalInset, kept.size.height + rowGap};
    }
    const RowMessage message = messageOf(index);
    if (!message.get())
        return {};
    const Size size = sizeOf(*message.get(), width);
    remember(row, revision, size);
    return {width + 2 * horizontalInset, size.height + rowGap};
}

int MessageRowDelegate::exactHeight(const QModelIndex &index) const
{
    const RowMessage row = messageOf(index);
    const Message *message = row.get();
    if (!message)
        return -1;
    const int width = rowWidth();
    const size_t content = lookKey(*message);
    const auto cached = m_sizes.constFind(message->id);
    if (cached != m_sizes.cend() && cached->exact && cached->content == content && cached->width == width)
        return cached->height;
    ++m_measured;
    const Size size{content, width, rowFor(*message).heightForWidth(width), true};
    m_sizes.insert(message->id, size);
    remember(index.row(), index.data(TarselMacCore::TranscriptListModel::RevisionRole).toULongLong(), size);
    // A row is measured as it comes into view: a settled one is drawn now, while the measuring row holds
    // its message, rather than laid out a second time when it paints.
    if (m_view && size.height > 0 && !isLive(message->id))
        rendered(*message, QSize(width, size.height), m_view->viewport()->devicePixelRatioF());
    return size.height;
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
    const RowMessage row = messageOf(index);
    const Message *message = row.get();
    if (!message)
        return;
    const QRect area = option.rect.adjusted(horizontalInset, rowGap / 2, -horizontalInset, -rowGap / 2);
    // The row opened under the pointer draws itself.
    if (area.isEmpty() || (m_view && m_view->indexWidget(index)))
        return;
    // A row still at its estimate (the list measures the rows it shows before they paint, so this is a
    // row shown some other way) is measured now and corrected by laying the list out again.
    if (m_estimating && exactHeight(index) != area.height())
        relayoutSoon();
    // A live row is drawn straight from its own row, the part being painted only: no picture of it is made.
    // (A painter that transforms what it draws gets the picture: a row's painters take no such transform.)
    if (isLive(message->id) && painter->worldTransform().isIdentity()) {
        MessageRow &live = rowFor(*message);
        if (live.size() != area.size())
            live.resize(area.size());
        if (live.layout())
            live.layout()->activate();
        QRegion part = m_paintRegion.isEmpty() ? QRegion(area) : m_paintRegion.intersected(area);
        part.translate(-area.topLeft());
        // Drawn at the row's place in the painter's coordinates, only what the part meets.
        if (!part.isEmpty())
            live.drawPart(painter, area.topLeft(), part);
        return;
    }
    const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(area.topLeft(), rendered(*message, area.size(), ratio));
}

const QPixmap &MessageRowDelegate::rendered(const Message &message, QSize size, double ratio) const
{
    const QString key = message.id + u'/' + QString::number(lookKey(message)) + u'/' +
                        QString::number(size.width()) + u'x' + QString::number(size.height()) + u'@' +
                        QString::number(ratio);
    // Pictures drawn in the other appearance are not shown: the measuring row takes the new one first.
    if (m_view && TarselAppearance::colorScheme(m_view->window()) != m_scheme)
        m_pixmaps.clear();
    if (const QPixmap *cached = m_pixmaps.object(key))
        return *cached;
    MessageRow &row = stamp(message);
    row.resize(size);
    if (row.layout())
        row.layout()->activate();
    ++m_pictures;
    auto *pixmap = new QPixmap(size * ratio);
    pixmap->setDevicePixelRatio(ratio);
    pixmap->fill(Qt::transparent);
    row.render(pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    // The cache may drop older pictures to make room. A picture larger than the whole budget is not kept
    // (QCache would delete it at once): it is drawn from a one-entry spare instead.
    const qint64 bytes = qint64(pixmap->width()) * pixmap->height() * ((pixmap->depth() + 7) / 8);
    if (bytes > pixmapBudgetBytes) {
        m_oversized.reset(pixmap);
        return *pixmap;
    }
    m_pixmaps.insert(key, pixmap, int(bytes));
    return *pixmap;
}

QWidget *MessageRowDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                          const QModelIndex &index) const
{
    auto *row = new MessageRow(parent);
    row->setTeammateName(m_teammateName);
    row->setSpeaker(m_speaker);
    row->setWorkbenchLayout(m_workbench, m_reduceMotion);
    if (const Message *message = messageOf(index).get()) {
        row->setToolExpanded(m_expandedTools.contains(message->id));
        row->setMessage(*message);
    }
    const QPersistentModelIndex at(index);
    connect(row, &MessageRow::toolExpandedChanged, this,
            [this, at, row](bool expanded) { toolStepMoved(at, row, expanded); });
    connect(row, &MessageRow::toolRevealChanged, this,
            [this, at, row] { toolStepMoved(at, row, std::nullopt); });
    // Closed on its spring (the pointer moved on): the painted row takes its measured height.
    connect(row, &QObject::destroyed, this, [this, at] {
        if (m_moving.isValid() && m_moving == at) {
            m_moving = QPersistentModelIndex();
            relayoutSoon();
        }
    });
    return row;
}

void MessageRowDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *row = qobject_cast<MessageRow *>(editor);
    const RowMessage held = messageOf(index);
    const Message *message = held.get();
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

#include "moc_MessageRowDelegate.cpp"

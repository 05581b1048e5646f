#include "TarselMac/Messages/MarkdownMessageView.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Messages/CodeBlockView.h"
#include "TarselMac/Messages/MarkdownTableView.h"
#include "TarselMac/Messages/MessageLabels.h"
#include "TarselMacCore/Markdown/MessageMarkdown.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLayoutItem>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <optional>

namespace TarselMac {

using TarselMacCore::MarkdownBlock;

namespace {

QString inlineHtml(const QString &text)
{
    return TarselMacCore::MessageMarkdown::inlineText(text).toHtml();
}

// A block whose parts a layout of its own places (a list's rows, a quote's text). It prefers the size its
// layout prefers, as the message view does: a widget with a layout otherwise prefers its layout's height at
// the width it prefers, which lays every text in it out once more, at a width it is not shown at.
class LaidOutBlock : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override
    {
        return layout() ? layout()->sizeHint().grownBy(contentsMargins()) : QWidget::sizeHint();
    }
};

// A quote: its text set in from the leading edge, with a bar in the border colour along that edge.
class QuoteView : public LaidOutBlock {
public:
    explicit QuoteView(const QString &text, QWidget *parent)
        : LaidOutBlock(parent)
    {
        setObjectName(QStringLiteral("markdownQuote"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 0, 0, 0);
        QLabel *label = MessageLabels::rich(inlineHtml(text), TextStyle::body, this);
        ViewInk::setInk(label, TarselAppearance::secondaryInk().resolve(label));
        layout->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, 3, height()), TarselAppearance::border().resolve(this));
    }
};

} // namespace

// The blocks one under the other, 8 points apart, each as wide as the view and as tall as it asks for that
// width. Each block keeps its own height per width (the labels and code blocks do), and placing the stack
// moves only the blocks whose place changed: a reply streaming into its last block leaves the blocks above
// it where they are, and asks them nothing but their kept height.
class MarkdownMessageView::BlockStack : public QLayout {
public:
    explicit BlockStack(QWidget *parent)
        : QLayout(parent)
    {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(8);
    }
    ~BlockStack() override { qDeleteAll(m_items); }

    void put(qsizetype index, QWidget *widget)
    {
        addChildWidget(widget);
        // The item keeps its block's sizes until the block says they changed (a block's updateGeometry),
        // so a change to one block has the others answer from what they answered before.
        auto *item = new QWidgetItemV2(widget);
        if (index < m_items.size()) {
            delete m_items.at(index);
            m_items[index] = item;
        } else {
            m_items.append(item);
        }
        invalidate();
    }

    void addItem(QLayoutItem *item) override
    {
        m_items.append(item);
        invalidate();
    }
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override
    {
        if (index < 0 || index >= m_items.size())
            return nullptr;
        QLayoutItem *item = m_items.takeAt(index);
        invalidate();
        return item;
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        for (const auto &[known, height] : m_heights)
            if (known == width)
                return height;
        const QMargins margins = contentsMargins();
        const int inner = width - margins.left() - margins.right();
        int height = margins.top() + margins.bottom();
        bool first = true;
        for (QLayoutItem *item : m_items) {
            if (item->isEmpty())
                continue;
            height += heightOf(item, inner) + (first ? 0 : spacing());
            first = false;
        }
        if (m_heights.size() == 8)
            m_heights.removeFirst();
        m_heights.append({width, height});
        return height;
    }
    // As a column of boxes does: the widest of the blocks, and their heights one under the other. Neither
    // lays a block out at a width of its own; the height at the width the stack gets is heightForWidth.
    QSize sizeHint() const override
    {
        if (!m_hint)
            m_hint = stacked([](const QLayoutItem *item) { return item->sizeHint(); });
        return *m_hint;
    }
    QSize minimumSize() const override
    {
        if (!m_minimum)
            m_minimum = stacked([](const QLayoutItem *item) { return item->minimumSize(); });
        return *m_minimum;
    }
    Qt::Orientations expandingDirections() const override
    {
        Qt::Orientations directions;
        for (QLayoutItem *item : m_items)
            if (!item->isEmpty())
                directions |= item->expandingDirections();
        return directions;
    }
    void invalidate() override
    {
        m_heights.clear();
        m_hint.reset();
        m_minimum.reset();
        QLayout::invalidate();
    }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        const QRect area = rect.marginsRemoved(contentsMargins());
        int y = area.top();
        for (QLayoutItem *item : m_items) {
            if (item->isEmpty())
                continue;
            const QRect place(area.left(), y, area.width(), heightOf(item, area.width()));
            if (item->geometry() != place)
                item->setGeometry(place);
            y = place.bottom() + 1 + spacing();
        }
    }

private:
    template <typename Size> QSize stacked(Size sizeOf) const
    {
        QSize size(0, 0);
        bool first = true;
        for (QLayoutItem *item : m_items) {
            if (item->isEmpty())
                continue;
            const QSize itemSize = sizeOf(item);
            size.setWidth(std::max(size.width(), itemSize.width()));
            size.setHeight(size.height() + itemSize.height() + (first ? 0 : spacing()));
            first = false;
        }
        const QMargins margins = contentsMargins();
        return size.grownBy(margins);
    }

    static int heightOf(QLayoutItem *item, int width)
    {
        return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    }

    QList<QLayoutItem *> m_items;
    mutable QList<std::pair<int, int>> m_heights;
    mutable std::optional<QSize> m_hint;
    mutable std::optional<QSize> m_minimum;
};

MarkdownMessageView::MarkdownMessageView(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_layout(new BlockStack(this))
{
    setObjectName(QStringLiteral("markdownMessage"));
    setText(text);
}

namespace {
int laidOutBlocks = 0;
} // namespace

QSize MarkdownMessageView::sizeHint() const
{
    return m_layout->sizeHint().grownBy(contentsMargins());
}

int MarkdownMessageView::blocksLaidOut()
{
    return laidOutBlocks;
}

namespace {

// Showing a widget lays out every layout above it at once (Qt activates the layouts of a shown widget's
// parents), each with the whole message in it: the views a change adds are shown with the layouts above
// the message's own held, and the row is laid out once afterwards, with everything that changed in it.
// (The message's own layout stays on: a disabled layout would not notice a block's view being deleted.)
class HeldLayouts {
public:
    explicit HeldLayouts(QWidget *view)
    {
        for (QWidget *widget = view->parentWidget(); widget; widget = widget->parentWidget()) {
            if (QLayout *layout = widget->layout(); layout && layout->isEnabled()) {
                layout->setEnabled(false);
                m_held.append(layout);
            }
            if (widget->isWindow())
                break;
        }
    }
    ~HeldLayouts()
    {
        for (const QPointer<QLayout> &layout : std::as_const(m_held))
            if (layout)
                layout->setEnabled(true);
    }
    HeldLayouts(const HeldLayouts &) = delete;
    HeldLayouts &operator=(const HeldLayouts &) = delete;

private:
    QList<QPointer<QLayout>> m_held;
};

} // namespace

std::optional<int> MarkdownMessageView::setText(const QString &text)
{
    const QList<MarkdownBlock> blocks = m_reader.read(text);
    // The blocks the reader kept are those shown: they are not compared again.
    const qsizetype kept = std::min(m_reader.keptBlocks(), m_blocks.size());
    std::optional<HeldLayouts> held;
    if (isVisible())
        held.emplace(this);
    std::optional<int> changedFrom;
    // Where block `i` began: its own top, or for a block past the end the bottom of the last one.
    const auto topOf = [this](qsizetype i) {
        if (i < m_views.size())
            return m_views.at(i)->geometry().top();
        return m_views.isEmpty() ? 0 : m_views.last()->geometry().bottom() + 1;
    };
    // Blocks are identified by their position, as they are drawn; one that is the same keeps its view,
    // one of the same kind (the block a reply is streaming into) takes its new content in its own view.
    for (qsizetype i = kept; i < blocks.size(); ++i) {
        if (i < m_blocks.size() && m_blocks.at(i) == blocks.at(i))
            continue;
        const bool firstChange = !changedFrom;
        if (!changedFrom)
            changedFrom = topOf(i);
        ++laidOutBlocks;
        if (i < m_blocks.size() && updateBlockView(m_views.at(i), m_blocks.at(i), blocks.at(i))) {
            // Code that grew at its end is drawn again from its last line, not from its header; a table that
            // gained a row, from that row.
            if (const auto *code = qobject_cast<const CodeBlockView *>(m_views.at(i)); code && firstChange)
                if (const auto *before = std::get_if<MarkdownBlock::Code>(&m_blocks.at(i).value))
                    changedFrom = *changedFrom + code->changedFrom(before->code);
            if (const auto *table = qobject_cast<const MarkdownTableView *>(m_views.at(i));
                table && firstChange)
                if (const auto *before = std::get_if<MarkdownBlock::Table>(&m_blocks.at(i).value))
                    changedFrom = *changedFrom + table->changedFrom(*before);
            // A block whose text changed inside it (a list's item, a quote's label) tells its new size
            // now, not when its own layout next runs.
            m_views.at(i)->updateGeometry();
            continue;
        }
        QWidget *view = blockView(blocks.at(i));
        m_layout->put(i, view);
        if (i < m_views.size()) {
            delete m_views.at(i);
            m_views[i] = view;
        } else {
            m_views.append(view);
        }
        if (isVisible())
            view->show();
    }
    if (!changedFrom && m_views.size() > blocks.size())
        changedFrom = topOf(blocks.size());
    while (m_views.size() > blocks.size())
        delete m_views.takeLast();
    m_blocks = blocks;
    return changedFrom;
}

std::pair<QString, QString> MarkdownMessageView::bulletItem(const QString &item)
{
    for (const QString &box : {QStringLiteral("☐"), QStringLiteral("☑")})
        if (item.startsWith(box + QLatin1Char(' ')))
            return {box, item.mid(2)};
    return {QStringLiteral("•"), item};
}

QList<std::pair<QString, QString>> MarkdownMessageView::numberedItems(int start, const QStringList &items)
{
    QList<std::pair<QString, QString>> pairs;
    for (qsizetype i = 0; i < items.size(); ++i)
        pairs.append({QString::number(start + i) + QLatin1Char('.'), items.at(i)});
    return pairs;
}

namespace {

QList<std::pair<QString, QString>> listPairs(const MarkdownBlock &block)
{
    if (const auto *bullet = std::get_if<MarkdownBlock::Bullet>(&block.value)) {
        QList<std::pair<QString, QString>> pairs;
        for (const QString &item : bullet->items)
            pairs.append(MarkdownMessageView::bulletItem(item));
        return pairs;
    }
    if (const auto *numbered = std::get_if<MarkdownBlock::Numbered>(&block.value))
        return MarkdownMessageView::numberedItems(numbered->start, numbered->items);
    return {};
}

void addListRow(QGridLayout *grid, int row, const std::pair<QString, QString> &pair)
{
    QWidget *container = grid->parentWidget();
    QLabel *marker = MessageLabels::marker(pair.first, TextStyle::body, container);
    marker->setObjectName(QStringLiteral("markdownMarker"));
    ViewInk::setInk(marker, TarselAppearance::secondaryInk().resolve(marker));
    QLabel *text = MessageLabels::rich(inlineHtml(pair.second), TextStyle::body, container);
    text->setObjectName(QStringLiteral("markdownItem"));
    grid->addWidget(marker, row, 0, Qt::AlignTop | Qt::AlignRight);
    grid->addWidget(text, row, 1, Qt::AlignTop);
    if (container->isVisible()) {
        marker->show();
        text->show();
    }
}

QLabel *gridLabel(QGridLayout *grid, int row, int column)
{
    QLayoutItem *item = grid->itemAtPosition(row, column);
    return item ? qobject_cast<QLabel *>(item->widget()) : nullptr;
}

} // namespace

QWidget *MarkdownMessageView::blockView(const MarkdownBlock &block)
{
    return std::visit(
        [this](const auto &value) -> QWidget * {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, MarkdownBlock::Heading>) {
                const TextStyle style = value.level == 1   ? TextStyle::title2
                                        : value.level == 2 ? TextStyle::title3
                                                           : TextStyle::headline;
                QLabel *label = MessageLabels::rich(inlineHtml(value.text), style, this);
                if (value.level <= 2) {
                    QFont bold = label->font();
                    bold.setBold(true);
                    label->setFont(bold);
                }
                label->setObjectName(QStringLiteral("markdownHeading%1").arg(value.level));
                label->setAccessibleDescription(QStringLiteral("heading"));
                return label;
            } else if constexpr (std::is_same_v<Value, MarkdownBlock::Paragraph>) {
                QLabel *label = MessageLabels::rich(inlineHtml(value.text), TextStyle::body, this);
                label->setObjectName(QStringLiteral("markdownParagraph"));
                return label;
            } else if constexpr (std::is_same_v<Value, MarkdownBlock::Bullet> ||
                                 std::is_same_v<Value, MarkdownBlock::Numbered>) {
                return list(listPairs(MarkdownBlock{value}));
            } else if constexpr (std::is_same_v<Value, MarkdownBlock::Quote>) {
                return new QuoteView(value.text, this);
            } else if constexpr (std::is_same_v<Value, MarkdownBlock::Code>) {
                return new CodeBlockView(value.language, value.code, this);
            } else if constexpr (std::is_same_v<Value, MarkdownBlock::Table>) {
                return new MarkdownTableView(value, this);
            } else {
                auto *rule = new QFrame(this);
                rule->setObjectName(QStringLiteral("markdownRule"));
                rule->setFrameShape(QFrame::HLine);
                rule->setFrameShadow(QFrame::Plain);
                return rule;
            }
        },
        block.value);
}

bool MarkdownMessageView::updateBlockView(QWidget *view, const MarkdownBlock &shown,
                                          const MarkdownBlock &block)
{
    if (shown.value.index() != block.value.index())
        return false;
    return std::visit(
        [&](const auto &value) -> bool {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, MarkdownBlock::Heading>) {
                auto *label = qobject_cast<QLabel *>(view);
                if (!label || std::get<MarkdownBlock::Heading>(shown.value).level != value.level)
                    return false;
                label->setText(inlineHtml(value.text));
                return true;
            } else if constexpr (std::is_same_v<Value, MarkdownBlock::Paragraph>) {
                auto *label = qobject_cast<QLabel *>(view);
                if (!label)
                    return false;
                label->setText(inlineHtml(value.text));
                return true;
            } else if constexpr (std::is_same_v<Value, MarkdownBlock::Quote>) {
                auto *label = view->findChild<QLabel *>();
                if (!label)
                    return false;
                label->setText(inlineHtml(value.text));
                return true;
            } else if constexpr (std::is_same_v<Value, MarkdownBlock::Code>) {
                auto *code = qobject_cast<CodeBlockView *>(view);
                if (!code || std::get<MarkdownBlock::Code>(shown.value).language != value.language)
                    return false;
                code->setCode(value.code);
                return true;
            } else if constexpr (std::is_same_v<Value, MarkdownBlock::Bullet> ||
                                 std::is_same_v<Value, MarkdownBlock::Numbered>) {
                // A list that grows keeps its rows: changed items take their new text, new items are added.
                auto *grid = qobject_cast<QGridLayout *>(view->layout());
                const auto before = listPairs(shown);
                const auto after = listPairs(block);
                if (!grid || after.size() < before.size())
                    return false;
                for (qsizetype row = 0; row < after.size(); ++row) {
                    if (row >= before.size()) {
                        addListRow(grid, int(row), after[row]);
                        continue;
                    }
                    QLabel *marker = gridLabel(grid, int(row), 0);
                    QLabel *text = gridLabel(grid, int(row), 1);
                    if (!marker || !text)
                        return false;
                    if (before[row].first != after[row].first)
                        marker->setText(after[row].first);
                    if (before[row].second != after[row].second)
                        text->setText(inlineHtml(after[row].second));
                }
                return true;
            } else if constexpr (std::is_same_v<Value, MarkdownBlock::Table>) {
                auto *table = qobject_cast<MarkdownTableView *>(view);
                return table && table->setTable(value);
            } else {
                // A rule: nothing in it can change.
                return true;
            }
        },
        block.value);
}

QWidget *MarkdownMessageView::list(const QList<std::pair<QString, QString>> &pairs)
{
    auto *container = new LaidOutBlock(this);
    container->setObjectName(QStringLiteral("markdownList"));
    auto *grid = new QGridLayout(container);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    for (qsizetype row = 0; row < pairs.size(); ++row)
        addListRow(grid, int(row), pairs[row]);
    grid->setColumnStretch(1, 1);
    return container;
}

} // namespace TarselMac

#include "moc_MarkdownMessageView.cpp"

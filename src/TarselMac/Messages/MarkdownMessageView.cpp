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
#include <QPainter>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::MarkdownBlock;

namespace {

QString inlineHtml(const QString &text)
{
    return TarselMacCore::MessageMarkdown::inlineText(text).toHtml();
}

// A quote: its text set in from the leading edge, with a bar in the border colour along that edge.
class QuoteView : public QWidget {
public:
    explicit QuoteView(const QString &text, QWidget *parent)
        : QWidget(parent)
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

MarkdownMessageView::MarkdownMessageView(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("markdownMessage"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    setText(text);
}

namespace {
int laidOutBlocks = 0;
} // namespace

int MarkdownMessageView::blocksLaidOut()
{
    return laidOutBlocks;
}

void MarkdownMessageView::setText(const QString &text)
{
    const QList<MarkdownBlock> blocks = TarselMacCore::MessageMarkdown::blocks(text);
    // Blocks are identified by their position, as they are drawn; one that is the same keeps its view,
    // one of the same kind (the block a reply is streaming into) takes its new content in its own view.
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (i < m_blocks.size() && m_blocks.at(i) == blocks.at(i))
            continue;
        ++laidOutBlocks;
        if (i < m_blocks.size() && updateBlockView(m_views.at(i), m_blocks.at(i), blocks.at(i)))
            continue;
        QWidget *view = blockView(blocks.at(i));
        if (i < m_views.size()) {
            m_layout->replaceWidget(m_views.at(i), view);
            delete m_views.at(i);
            m_views[i] = view;
        } else {
            m_layout->addWidget(view);
            m_views.append(view);
        }
        if (isVisible())
            view->show();
    }
    while (m_views.size() > blocks.size())
        delete m_views.takeLast();
    m_blocks = blocks;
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
    QLabel *marker = MessageLabels::plain(pair.first, TextStyle::body, container);
    marker->setObjectName(QStringLiteral("markdownMarker"));
    marker->setWordWrap(false);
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
            } else if constexpr (std::is_same_v<Value, MarkdownBlock::Rule>) {
                return true;
            } else {
                // A table is built anew: its columns' widths follow every cell.
                return false;
            }
        },
        block.value);
}

QWidget *MarkdownMessageView::list(const QList<std::pair<QString, QString>> &pairs)
{
    auto *container = new QWidget(this);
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

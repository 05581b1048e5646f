#include "TarselMac/Messages/CodeBlockView.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Messages/DrawnParts.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace TarselMac {

namespace {

constexpr int inset = 10;

QFont monospaced(const QFont &font)
{
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(font.pointSizeF());
    return fixed;
}

class CopyButton : public QToolButton {
public:
    using QToolButton::QToolButton;

    // As the button paints itself.
    void drawButton(QPainter &painter) const
    {
        QStyleOptionToolButton option;
        initStyleOption(&option);
        style()->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, this);
    }
};

class CodeText : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

    // Whether drawText draws what the editor paints: neither a selection nor a cursor is shown.
    bool drawsPlainly() const
    {
        return !hasFocus() && !textCursor().hasSelection() && extraSelections().isEmpty() &&
               placeholderText().isEmpty();
    }
    // Draws the code of `area` (in the viewport's coordinates) as the editor paints its viewport, with
    // `painter` in the viewport's coordinates.
    void drawText(QPainter &painter, const QRect &area) const
    {
        QPointF offset(contentOffset());
        const QRect viewportRect = viewport()->rect();
        const qreal widest = document()->documentLayout()->documentSize().width();
        painter.setBrushOrigin(offset);
        // The editor keeps its right margin clear.
        QRect drawn = area;
        drawn.setRight(std::min(
            drawn.right(),
            int(offset.x() + std::max(qreal(viewportRect.width()), widest) - document()->documentMargin())));
        painter.setClipRect(drawn, Qt::IntersectClip);
        for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
            const QRectF bounds = blockBoundingRect(block).translated(offset);
            if (block.isVisible() && bounds.bottom() >= drawn.top() && bounds.top() <= drawn.bottom()) {
                if (const QBrush background = block.blockFormat().background(); background != Qt::NoBrush) {
                    painter.save();
                    painter.setBrushOrigin(bounds.topLeft());
                    painter.fillRect(
                        QRectF(bounds.topLeft(), QSizeF(std::max(bounds.width(), widest), bounds.height())),
                        background);
                    painter.restore();
                }
                block.layout()->draw(&painter, offset, {}, drawn);
            }
            offset.ry() += bounds.height();
            if (offset.y() > viewportRect.height())
                break;
        }
    }
};

} // namespace

CodeBlockView::CodeBlockView(QString language, QString code, QWidget *parent)
    : QWidget(parent)
    , m_language(std::move(language))
    , m_code(std::move(code))
{
    setObjectName(QStringLiteral("codeBlock"));
    // The parts sit in an inner widget that follows this one's size, so layouts ask this widget (and not
    // a layout of its own) for its height at a width.
    m_inner = new QWidget(this);
    auto *layout = new QVBoxLayout(m_inner);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(inset, 5, inset, 5);
    m_languageLabel = new QLabel(languageLabel(), m_inner);
    m_languageLabel->setObjectName(QStringLiteral("codeLanguage"));
    m_languageLabel->setTextFormat(Qt::PlainText);
    m_languageLabel->setFont(monospaced(textStyleFont(TextStyle::caption, font())));
    // Every colour of the block comes from the palette it is drawn in (the palette's placeholder text is
    // the secondary ink), never one written down while the block was built: a row may be built before it
    // knows its window's appearance, and the window may change appearance later.
    m_languageLabel->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(m_languageLabel);
    header->addStretch();
    m_copyButton = new CopyButton(m_inner);
    m_copyButton->setObjectName(QStringLiteral("codeCopyButton"));
    m_copyButton->setAccessibleName(QStringLiteral("Copy code"));
    m_copyButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_copyButton->setAutoRaise(true);
    m_copyButton->setFont(textStyleFont(TextStyle::caption, font()));
    m_copyButton->setCursor(Qt::PointingHandCursor);
    connect(m_copyButton, &QToolButton::clicked, this, &CodeBlockView::copy);
    header->addWidget(m_copyButton);
    layout->addLayout(header);

    // Room for the hairline under the header, which paintEvent draws in the border colour.
    layout->addSpacing(1);

    m_body = new CodeText(m_inner);
    m_body->setObjectName(QStringLiteral("codeText"));
    // A screen reader names the field by its language, as the header shows it.
    m_body->setAccessibleName(m_language.isEmpty() ? QStringLiteral("Code") : m_language + u" code");
    m_body->setPlainText(m_code);
    // Code that grows takes what it gained through a cursor: kept as undo steps, it would only pile up.
    m_body->setUndoRedoEnabled(false);
    m_body->setReadOnly(true);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_body->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setFont(monospaced(textStyleFont(TextStyle::callout, font())));
    m_body->document()->setDocumentMargin(inset);
    // The block's panel shows through; the code is drawn in the palette's text colour. (A style sheet here
    // would fix the palette the editor had when it was polished, and keep light-mode ink in the dark.)
    m_body->setAutoFillBackground(false);
    m_body->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_body);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCopied(false);
}

QString CodeBlockView::languageLabel() const
{
    return m_language.isEmpty() ? QStringLiteral("code") : m_language;
}

void CodeBlockView::copy()
{
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_code);
    setCopied(true);
    // Each copy schedules its own reset; a later copy does not move an earlier one.
    QTimer::singleShot(copiedMilliseconds, this, [this] { setCopied(false); });
}

void CodeBlockView::setCopied(bool copied)
{
    m_copied = copied;
    m_heights.clear();
    m_copyButton->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    const int side = QFontMetrics(m_copyButton->font()).height();
    m_copyButton->setIconSize(QSize(side, side));
    // The accent is the palette's link colour, so the symbol follows the appearance with the palette.
    ViewInk::setPaletteSymbol(
        m_copyButton, copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), QPalette::Link);
    updateGeometry();
}

void CodeBlockView::setCode(const QString &code)
{
    if (code == m_code)
        return;
    // Code that grows at its end (a reply streaming into it) takes only what it gained: the lines it had
    // keep their layout (and a selection in them stays), and only the lines from its last on are measured.
    const bool grows = !m_code.isEmpty() && code.startsWith(m_code);
    if (grows) {
        qsizetype from = m_code.size();
        // A line feed after a carriage return is one line break with it, which the code has already.
        if (m_code.endsWith(u'\r') && from < code.size() && code.at(from) == u'\n')
            ++from;
        QTextCursor end(m_body->document());
        end.movePosition(QTextCursor::End);
        end.insertText(code.sliced(from));
        // What was measured before the line measuring last started at stays measured.
        if (m_codeWidth)
            m_codeWidth->lines.reset();
    } else {
        m_codeWidth.reset();
    }
    m_code = code;
    m_heights.clear();
    if (!grows)
        m_body->setPlainText(m_code);
    m_body->setHorizontalScrollBarPolicy(codeWidth() > width() - 2 ? Qt::ScrollBarAsNeeded
                                                                   : Qt::ScrollBarAlwaysOff);
    updateGeometry();
}

int CodeBlockView::changedFrom(const QString &before) const
{
    // The header (the language and the copy button) does not change with the code. Below it, the whole
    // lines `before` shares with the code: up to its last line break, if the code starts so.
    const qsizetype shared = before.lastIndexOf(u'\n') + 1;
    const qsizetype lines = shared > 0 && m_code.startsWith(QStringView(before).first(shared))
                                ? before.first(shared).count(u'\n')
                                : 0;
    // Lines are a line spacing apart below the document's margin (as heightForWidth measures them); a
    // glyph reaching a little above its line is drawn again with the line below.
    const int top =
        m_body->geometry().top() + inset + int(lines) * QFontMetrics(m_body->font()).lineSpacing();
    return std::max(0, top - 2);
}

int CodeBlockView::codeWidth() const
{
    // Layouts ask for the height at a width often; measuring every line is done once per text and font,
    // and code that grew measures only the lines from the last it had on.
    const QFont font = m_body->font();
    if (!m_codeWidth || m_codeWidth->font != font) {
        m_codeWidth = CodeWidth{font, 0, std::nullopt};
        m_codeWidthFrom = 0;
    }
    if (!m_codeWidth->lines) {
        const QFontMetrics metrics(font);
        int widest = m_codeWidth->widestBefore;
        int widestBeforeLast = widest;
        const QStringView code = QStringView(m_code).sliced(std::min(m_codeWidthFrom, m_code.size()));
        qsizetype start = 0;
        while (true) {
            const qsizetype end = code.indexOf(u'\n', start);
            const int advance = metrics.horizontalAdvance(
                (end < 0 ? code.sliced(start) : code.sliced(start, end - start)).toString());
            if (end < 0) {
                widestBeforeLast = widest;
                widest = std::max(widest, advance);
                break;
            }
            widest = std::max(widest, advance);
            start = end + 1;
        }
        // The lines before the last are whole: code that grows again starts measuring at its last line.
        m_codeWidth->widestBefore = widestBeforeLast;
        m_codeWidth->lines = widest;
        m_codeWidthFrom = m_code.lastIndexOf(u'\n') + 1;
    }
    return *m_codeWidth->lines + 2 * inset + 4;
}

int CodeBlockView::headerHeight() const
{
    return std::max(m_languageLabel->sizeHint().height(), m_copyButton->sizeHint().height()) + 10;
}

int CodeBlockView::heightForWidth(int width) const
{
    // Layouts ask every block of a message for its sizes whenever one block changes (a reply streaming in):
    // the answers are kept until the code, the font, the style or the header changes.
    const QFont font = m_body->font();
    if (m_heightsFont != font) {
        m_heights.clear();
        m_heightsFont = font;
    }
    for (const auto &[known, height] : m_heights)
        if (known == width)
            return height;
    const QFontMetrics metrics(font);
    const int lines = int(m_code.count(QLatin1Char('\n'))) + 1;
    int body = lines * metrics.lineSpacing() + 2 * inset + 2;
    if (codeWidth() > width - 2)
        body += m_body->horizontalScrollBar()->sizeHint().height();
    const int height = 2 + headerHeight() + 1 + body;
    if (m_heights.size() == 8)
        m_heights.removeFirst();
    m_heights.append({width, height});
    return height;
}

void CodeBlockView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    m_heights.clear();
}

QSize CodeBlockView::sizeHint() const
{
    const int width = std::min(codeWidth() + 2, 480);
    return {width, heightForWidth(width)};
}

QSize CodeBlockView::minimumSizeHint() const
{
    return {80, heightForWidth(80)};
}

void CodeBlockView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The scroll bar shows only where the height made room for it: the editor's own measure of its text
    // can run a few pixels wider than ours, and a bar it adds by itself covers the block's last line.
    m_body->setHorizontalScrollBarPolicy(codeWidth() > width() - 2 ? Qt::ScrollBarAsNeeded
                                                                   : Qt::ScrollBarAlwaysOff);
    m_inner->setGeometry(rect());
}

void CodeBlockView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    drawPanel(painter, event->rect());
}

void CodeBlockView::drawPanel(QPainter &painter, const QRect &band) const
{
    constexpr int radius = 8;
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Only a band across the block is drawn again while code streams into it: away from the rounded
    // corners the panel's edges are straight, and the band's own straight edges give the same pixels as
    // the whole rounded outline (which would be filled and stroked down the block's whole height).
    if (band.top() > radius + 2 && band.bottom() < height() - radius - 3)
        shape.addRect(QRectF(0.5, band.top() - 2.5, width() - 1, band.height() + 5));
    else
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, TarselAppearance::panel().resolve(this));
    const QColor border = TarselAppearance::border().resolve(this);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
    const int line = m_body->geometry().top() - 1;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(1, line, width() - 2, 1), border);
}

void CodeBlockView::draw(QPainter &painter, const QRegion &part) const
{
    const QRegion shown = part.intersected(rect());
    if (shown.isEmpty())
        return;
    painter.save();
    painter.setClipRegion(shown, Qt::IntersectClip);
    DrawnParts::takeInkOf(painter, *this);
    drawPanel(painter, shown.boundingRect());
    painter.restore();

    // The parts in the inner widget, which draws nothing of its own.
    const auto partOf = [&](const QWidget *widget) {
        const QRect place(widget->mapTo(this, QPoint()), widget->size());
        return widget->isVisible() ? shown.intersected(place).translated(-place.topLeft()) : QRegion();
    };
    if (const QRegion label = partOf(m_languageLabel); !label.isEmpty()) {
        // As a label of plain text without a frame draws itself.
        painter.save();
        painter.translate(m_languageLabel->mapTo(this, QPoint()));
        painter.setClipRegion(label, Qt::IntersectClip);
        DrawnParts::takeInkOf(painter, *m_languageLabel);
        const QString &text = m_languageLabel->text();
        const Qt::LayoutDirection direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        const int flags =
            int(QStyle::visualAlignment(direction, m_languageLabel->alignment())) | Qt::TextExpandTabs |
            (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
        m_languageLabel->style()->drawItemText(&painter, m_languageLabel->contentsRect(), flags,
                                               m_languageLabel->palette(), m_languageLabel->isEnabled(), text,
                                               m_languageLabel->foregroundRole());
        painter.restore();
    }
    if (const QRegion button = partOf(m_copyButton); !button.isEmpty()) {
        painter.save();
        painter.translate(m_copyButton->mapTo(this, QPoint()));
        painter.setClipRegion(button, Qt::IntersectClip);
        DrawnParts::takeInkOf(painter, *m_copyButton);
        static_cast<const CopyButton *>(m_copyButton)->drawButton(painter);
        painter.restore();
    }
    const auto *body = static_cast<const CodeText *>(m_body);
    if (const QRegion code = partOf(m_body); !code.isEmpty()) {
        if (!body->drawsPlainly()) {
            DrawnParts::render(*m_body, painter, m_body->mapTo(this, QPoint()), code);
            return;
        }
        const QWidget *viewport = m_body->viewport();
        if (const QRegion text = partOf(viewport); !text.isEmpty()) {
            painter.save();
            painter.translate(viewport->mapTo(this, QPoint()));
            painter.setClipRegion(text, Qt::IntersectClip);
            DrawnParts::takeInkOf(painter, *viewport);
            body->drawText(painter, text.boundingRect());
            painter.restore();
        }
        // The scroll bar (in its own corner widget) is the editor's to draw.
        for (QObject *object : m_body->children()) {
            const auto *child = qobject_cast<const QWidget *>(object);
            if (!child || child == viewport || child->isWindow())
                continue;
            if (const QRegion bar = partOf(child); !bar.isEmpty())
                DrawnParts::render(*child, painter, child->mapTo(this, QPoint()), bar);
        }
    }
}

} // namespace TarselMac

#include "moc_CodeBlockView.cpp"

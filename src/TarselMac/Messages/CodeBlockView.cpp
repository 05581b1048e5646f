#include "TarselMac/Messages/CodeBlockView.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"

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
    m_copyButton = new QToolButton(m_inner);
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

    m_body = new QPlainTextEdit(m_inner);
    m_body->setObjectName(QStringLiteral("codeText"));
    // A screen reader names the field by its language, as the header shows it.
    m_body->setAccessibleName(m_language.isEmpty() ? QStringLiteral("Code") : m_language + u" code");
    m_body->setPlainText(m_code);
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
    m_code = code;
    m_codeWidth.reset();
    m_heights.clear();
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
    // Layouts ask for the height at a width often; measuring every line is done once per text and font.
    const QFont font = m_body->font();
    if (m_codeWidth && m_codeWidth->first == font)
        return m_codeWidth->second;
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString &line : m_code.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    m_codeWidth = {font, widest + 2 * inset + 4};
    return m_codeWidth->second;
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
    constexpr int radius = 8;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Only a band across the block is drawn again while code streams into it: away from the rounded
    // corners the panel's edges are straight, and the band's own straight edges give the same pixels as
    // the whole rounded outline (which would be filled and stroked down the block's whole height).
    const QRect band = event->rect();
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

} // namespace TarselMac

#include "moc_CodeBlockView.cpp"

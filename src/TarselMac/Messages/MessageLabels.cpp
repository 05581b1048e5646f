#include "TarselMac/Messages/MessageLabels.h"

#include "TarselMacCore/Markdown/MessageMarkdown.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QList>
#include <QPainter>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <QUrl>
#include <cmath>
#include <memory>
#include <optional>

namespace TarselMac::MessageLabels {

namespace {

int laidOutTexts = 0;

// Every layout of a label's text goes through here, so that tests can count what a change lays out.
void layOut(QTextDocument &document, qreal width)
{
    ++laidOutTexts;
    document.setTextWidth(width);
}

int widestScreen()
{
    int widest = 0;
    for (const QScreen *screen : QGuiApplication::screens())
        widest = std::max(widest, screen->availableGeometry().width());
    return widest > 0 ? widest : 4096;
}

// A wrapping label that asks for the width of its longest line, so a short message keeps a small bubble
// and a long one wraps at whatever width it is given.
//
// A label lays its whole text out for every answer about its size, twice (for the width asked, then back
// for its own), and a layout asks a label that changed a dozen times (its size, its smallest size, its
// height for two widths): a paragraph a reply is streaming into was laid out a dozen times and more a patch.
// The label answers from a document of its own that holds its text as the label lays it out (the same
// font, no margin, wrapped at words), once for each width, and keeps the answers until its text changes.
class NaturalWidthLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override
    {
        if (!ownsMeasure())
            return QLabel::sizeHint();
        Measured &measured = measure();
        if (!measured.hint) {
            if (!wordWrap()) {
                measured.hint = unwrappedSize(measured);
                return *measured.hint;
            }
            // No wider than the widest screen: a line longer than that wraps wherever it is shown. A reply
            // streaming into one long paragraph would otherwise ask for a new width with every patch, and the
            // layouts around it would measure every other block of the message again for that width.
            const int natural = naturalWidth(measured);
            const int width = std::min(natural + 2 * margin() + 1, widestScreen());
            const QMargins margins = contentsMargins();
            const int textWidth = width - 2 * margin() - margins.left() - margins.right();
            // Where its lines fit, it is as tall as unwrapped. Where they wrap, the hint is the height its
            // lines would need at that width, reckoned from their length: the label is laid out at the width
            // it is given, not at the width of its hint, and a layout of the whole text for a hint would be
            // one more layout of every change.
            const int lines =
                textWidth > natural ? 1 : (natural + std::max(textWidth, 1)) / std::max(textWidth, 1);
            measured.hint = QSize(width, std::max(*measured.unwrappedHeight * lines + 2 * margin() +
                                                      margins.top() + margins.bottom(),
                                                  minimumHeight()));
        }
        return *measured.hint;
    }

    // The smallest size a layout may give it: as wide as its widest word, as tall as its text unwrapped.
    // A label that does not wrap is as large as its text.
    QSize minimumSizeHint() const override
    {
        if (!ownsMeasure())
            return QLabel::minimumSizeHint();
        Measured &measured = measure();
        if (!wordWrap())
            return sizeHint();
        if (!measured.minimum) {
            QTextDocument &document = this->document(measured);
            layOut(document, 0);
            const int widestWord = int(std::ceil(document.size().width()));
            naturalWidth(measured);
            const int oneLine = *measured.unwrappedHeight;
            const QMargins margins = contentsMargins();
            measured.minimum = QSize(widestWord + 2 * margin() + margins.left() + margins.right(),
                                     oneLine + 2 * margin() + margins.top() + margins.bottom())
                                   .expandedTo(minimumSize());
        }
        return *measured.minimum;
    }

    int heightForWidth(int width) const override
    {
        Measured &measured = measure();
        for (const auto &[known, height] : measured.heights)
            if (known == width)
                return height;
        int height = 0;
        if (ownsMeasure() && !wordWrap()) {
            // Text that does not wrap is as tall at any width.
            height = sizeHint().height();
        } else if (ownsMeasure()) {
            // As the label measures itself: its text as wide as the width less its margins, the height
            // rounded up, with the margins added back.
            const QMargins margins = contentsMargins();
            const int asked = std::max(width, minimumWidth());
            const int textWidth = std::max(asked - 2 * margin() - margins.left() - margins.right(), 0);
            // Its other measures (which layouts ask for as well) are taken first, so that the text is left
            // laid out at a width it is shown at, and drawn without being laid out again.
            if (!measured.minimum)
                minimumSizeHint();
            QTextDocument &document = this->document(measured);
            layOut(document, textWidth);
            height = std::max(int(std::ceil(document.size().height())) + 2 * margin() + margins.top() +
                                  margins.bottom(),
                              minimumHeight());
        } else {
            height = QLabel::heightForWidth(width);
        }
        if (measured.heights.size() == keptWidths)
            measured.heights.removeFirst();
        measured.heights.append({width, height});
        return height;
    }

protected:
    // Drawn from the measuring document, laid out already for the label's width, as the label itself
    // draws its text (its document, the text's rectangle centred as the alignment says, the palette's
    // text in the label's foreground colour): the label's own drawing would read its text into a second
    // document and lay it out again on the first paint after every change. A selection, or a label that
    // does not measure itself, is the label's own to draw.
    void paintEvent(QPaintEvent *event) override
    {
        if (!drawsItself()) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        drawText(painter);
    }

public:
    // Any label of text in a known format, without frame or indent (a list's marker too, which does not
    // wrap), draws from its own document while nothing in it is selected.
    bool drawsItself() const
    {
        return !text().isEmpty() && frameWidth() == 0 && indent() <= 0 &&
               (textFormat() == Qt::RichText || textFormat() == Qt::PlainText) && !hasSelectedText() &&
               isEnabled();
    }
    // Draws the text with `painter`, whose coordinates are the label's own.
    void drawText(QPainter &painter) const
    {
        const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        QTextDocument &document = this->document(measure());
        // Text on one line, set from the left, is where it is at any width: a shared document stays as it is.
        if (document.textWidth() != area.width() && !sharesDocument())
            layOut(document, area.width());
        const qreal textHeight = document.documentLayout()->documentSize().height();
        qreal top = 0;
        if (alignment() & Qt::AlignVCenter)
            top = std::max((area.height() - textHeight) / 2, qreal(0));
        else if (alignment() & Qt::AlignBottom)
            top = std::max(area.height() - textHeight, qreal(0));
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = palette();
        if (foregroundRole() != QPalette::Text)
            context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));
        painter.save();
        painter.translate(QPointF(area.x(), area.y() + top));
        painter.setClipRect(QRectF(0, 0, area.width(), area.height()), Qt::IntersectClip);
        document.documentLayout()->draw(&painter, context);
        painter.restore();
    }

private:
    static constexpr qsizetype keptWidths = 16;
    // What the answers depend on: a change of any of these measures the text again.
    struct Measure {
        QString text;
        Qt::TextFormat format;
        QFont font;
        int margin;
        int indent;
        QMargins contentsMargins;
        bool wordWrap;
        Qt::Alignment alignment;
        QRgb link;
        bool operator==(const Measure &) const = default;
    };
    struct Measured {
        Measure key;
        // Shared by all labels of this text and font where sharesDocument() (laid out unwrapped).
        std::shared_ptr<QTextDocument> document;
        std::optional<int> idealWidth;
        std::optional<int> unwrappedWidth;
        std::optional<int> unwrappedHeight;
        std::optional<QSize> hint;
        std::optional<QSize> minimum;
        QList<std::pair<int, int>> heights;
    };

    // The label measures with a text document of its own when it has text, has neither frame nor indent and
    // says which format its text is in (the labels of messages); any other label keeps its own answers.
    bool ownsMeasure() const
    {
        return !text().isEmpty() && frameWidth() == 0 && indent() <= 0 &&
               (textFormat() == Qt::RichText || textFormat() == Qt::PlainText);
    }

    // The text's own size unwrapped, with the margins, as the label sizes text that does not wrap.
    QSize unwrappedSize(Measured &measured) const
    {
        naturalWidth(measured);
        const QMargins margins = contentsMargins();
        return QSize(*measured.unwrappedWidth + 2 * margin() + margins.left() + margins.right(),
                     *measured.unwrappedHeight + 2 * margin() + margins.top() + margins.bottom())
            .expandedTo(minimumSize());
    }

    Measured &measure() const
    {
        Measure key{text(),     textFormat(), font(),
                    margin(),   indent(),     contentsMargins(),
                    wordWrap(), alignment(),  palette().color(QPalette::Active, QPalette::Link).rgba()};
        if (!m_measured || !(m_measured->key == key))
            m_measured = Measured{std::move(key), nullptr, {}, {}, {}, {}, {}, {}};
        return *m_measured;
    }

    // Plain text that does not wrap and is set from the left is drawn the same at any width: labels of the
    // same such text and font (a list's markers) share one document, laid out once, unwrapped.
    bool sharesDocument() const
    {
        return !wordWrap() && textFormat() == Qt::PlainText &&
               (alignment() & Qt::AlignHorizontal_Mask) == Qt::AlignLeft && !text().isRightToLeft() &&
               !text().contains(u'\t');
    }

    // The text laid out as the label lays it out.
    QTextDocument &document(Measured &measured) const
    {
        if (measured.document)
            return *measured.document;
        const bool shares = sharesDocument();
        static thread_local QList<std::pair<QString, std::shared_ptr<QTextDocument>>> sharedDocuments;
        const QString sharedKey = shares ? font().key() + u'\n' + text() : QString();
        if (shares) {
            for (const auto &[key, document] : std::as_const(sharedDocuments)) {
                if (key == sharedKey) {
                    measured.document = document;
                    return *document;
                }
            }
        }
        measured.document = std::make_shared<QTextDocument>();
        QTextDocument &document = *measured.document;
        document.setUndoRedoEnabled(false);
        document.setDefaultFont(font());
        QTextOption option = document.defaultTextOption();
        option.setAlignment(alignment());
        option.setWrapMode(wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
        document.setDefaultTextOption(option);
        if (textFormat() == Qt::RichText) {
            document.setHtml(text());
            inkLinks(document);
        } else {
            document.setPlainText(text());
        }
        document.setDocumentMargin(0);
        if (shares) {
            layOut(document, -1);
            if (sharedDocuments.size() == 16)
                sharedDocuments.removeFirst();
            sharedDocuments.append({sharedKey, measured.document});
        }
        return document;
    }

    // Rich text gives a link a fixed blue that does not read on the dark page: the text's links take the
    // link colour of the label's palette, which follows the appearance.
    void inkLinks(QTextDocument &document) const
    {
        QList<std::pair<int, int>> links;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (const QTextFragment fragment = it.fragment();
                    fragment.isValid() && fragment.charFormat().isAnchor())
                    links.append({fragment.position(), fragment.position() + fragment.length()});
        if (links.isEmpty())
            return;
        QTextCharFormat ink;
        ink.setForeground(palette().color(QPalette::Active, QPalette::Link));
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        for (const auto &[from, to] : std::as_const(links)) {
            cursor.setPosition(from);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(ink);
        }
        cursor.endEditBlock();
    }

    // The width of the longest line, unwrapped; the unwrapped height comes with it.
    int naturalWidth(Measured &measured) const
    {
        if (!measured.idealWidth) {
            QTextDocument &document = this->document(measured);
            if (document.textWidth() != -1)
                layOut(document, -1);
            measured.idealWidth = int(std::ceil(document.idealWidth()));
            measured.unwrappedWidth = int(std::ceil(document.size().width()));
            measured.unwrappedHeight = int(std::ceil(document.size().height()));
        }
        return *measured.idealWidth;
    }

    mutable std::optional<Measured> m_measured;
};

QLabel *label(const QString &text, Qt::TextFormat format, TextStyle style, QWidget *parent,
              bool selectable = true)
{
    auto *label = new NaturalWidthLabel(parent);
    label->setTextFormat(format);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(textStyleFont(style, label->font()));
    // (Text that can be selected takes a text control of its own, with a document, to select in.)
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    else
        label->setTextInteractionFlags(Qt::NoTextInteraction);
    // The message's own menu ("Copy") serves the label too.
    label->setContextMenuPolicy(Qt::NoContextMenu);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

} // namespace

QLabel *plain(const QString &text, TextStyle style, QWidget *parent)
{
    return label(text, Qt::PlainText, style, parent);
}

QLabel *marker(const QString &text, TextStyle style, QWidget *parent)
{
    QLabel *result = label(text, Qt::PlainText, style, parent, false);
    result->setWordWrap(false);
    return result;
}

QLabel *rich(const QString &html, TextStyle style, QWidget *parent)
{
    QLabel *result = label(html, Qt::RichText, style, parent);
    result->setOpenExternalLinks(false);
    QObject::connect(result, &QLabel::linkActivated, result,
                     [](const QString &link) { openLink(QUrl(link)); });
    return result;
}

bool draw(const QLabel *label, QPainter &painter)
{
    const auto *own = dynamic_cast<const NaturalWidthLabel *>(label);
    if (!own || !own->drawsItself())
        return false;
    own->drawText(painter);
    return true;
}

int textLayouts()
{
    return laidOutTexts;
}

bool openLink(const QUrl &url)
{
    if (!TarselMacCore::MessageMarkdown::isSafeLink(url))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace TarselMac::MessageLabels

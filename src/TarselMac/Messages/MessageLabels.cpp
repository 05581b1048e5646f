#include "TarselMac/Messages/MessageLabels.h"

#include "TarselMacCore/Markdown/MessageMarkdown.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QList>
#include <QScreen>
#include <QTextDocument>

#include <QUrl>
#include <cmath>
#include <optional>

namespace TarselMac::MessageLabels {

namespace {

int laidOutTexts = 0;

int widestScreen()
{
    int widest = 0;
    for (const QScreen *screen : QGuiApplication::screens())
        widest = std::max(widest, screen->availableGeometry().width());
    return widest > 0 ? widest : 4096;
}

// A wrapping label that asks for the width of its longest line, so a short message keeps a small bubble
// and a long one wraps at whatever width it is given.
class NaturalWidthLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override
    {
        if (!wordWrap())
            return QLabel::sizeHint();
        // Layouts ask often; the answer changes only with the text, its format, the font or the margins.
        const Measure key{text(), textFormat(), font(), margin(), indent(), contentsMargins(), wordWrap()};
        if (m_measured && m_measured->first == key)
            return m_measured->second;
        QTextDocument document;
        document.setDefaultFont(font());
        document.setDocumentMargin(0);
        if (textFormat() == Qt::RichText)
            document.setHtml(text());
        else
            document.setPlainText(text());
        // No wider than the widest screen: a line longer than that wraps wherever it is shown. A reply
        // streaming into one long paragraph would otherwise ask for a new width with every patch, and the
        // layouts around it would measure every other block of the message again for that width.
        const int width = std::min(int(std::ceil(document.idealWidth())) + 2 * margin() + 1, widestScreen());
        const QSize size{width, heightForWidth(width)};
        m_measured = {key, size};
        return size;
    }

    // A label lays its whole text out for every answer, and a layout asks each of its labels again each
    // time it is activated: a reply of many blocks would lay every block out again whenever one of them
    // changed. The answers are kept for the few widths asked (the natural one and the row's).
    int heightForWidth(int width) const override
    {
        const Measure key{text(), textFormat(), font(), margin(), indent(), contentsMargins(), wordWrap()};
        if (!m_heights || m_heights->first != key)
            m_heights = {key, {}};
        auto &heights = m_heights->second;
        for (const auto &[known, height] : heights)
            if (known == width)
                return height;
        ++laidOutTexts;
        const int height = QLabel::heightForWidth(width);
        if (heights.size() == keptWidths)
            heights.removeFirst();
        heights.append({width, height});
        return height;
    }

private:
    static constexpr qsizetype keptWidths = 16;
    struct Measure {
        QString text;
        Qt::TextFormat format;
        QFont font;
        int margin;
        int indent;
        QMargins contentsMargins;
        bool wordWrap;
        bool operator==(const Measure &) const = default;
    };
    mutable std::optional<std::pair<Measure, QSize>> m_measured;
    mutable std::optional<std::pair<Measure, QList<std::pair<int, int>>>> m_heights;
};

QLabel *label(const QString &text, Qt::TextFormat format, TextStyle style, QWidget *parent)
{
    auto *label = new NaturalWidthLabel(parent);
    label->setTextFormat(format);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(textStyleFont(style, label->font()));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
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

QLabel *rich(const QString &html, TextStyle style, QWidget *parent)
{
    QLabel *result = label(html, Qt::RichText, style, parent);
    result->setOpenExternalLinks(false);
    QObject::connect(result, &QLabel::linkActivated, result,
                     [](const QString &link) { openLink(QUrl(link)); });
    return result;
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

#include "TarselMac/Messages/MessageLabels.h"

#include "TarselMacCore/Markdown/MessageMarkdown.h"

#include <QDesktopServices>
#include <QLabel>
#include <QTextDocument>

#include <QUrl>
#include <cmath>
#include <optional>

namespace TarselMac::MessageLabels {

namespace {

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
        const Measure key{text(), textFormat(), font(), margin(), indent(), contentsMargins()};
        if (m_measured && m_measured->first == key)
            return m_measured->second;
        QTextDocument document;
        document.setDefaultFont(font());
        document.setDocumentMargin(0);
        if (textFormat() == Qt::RichText)
            document.setHtml(text());
        else
            document.setPlainText(text());
        const int width = int(std::ceil(document.idealWidth())) + 2 * margin() + 1;
        const QSize size{width, heightForWidth(width)};
        m_measured = {key, size};
        return size;
    }

private:
    struct Measure {
        QString text;
        Qt::TextFormat format;
        QFont font;
        int margin;
        int indent;
        QMargins contentsMargins;
        bool operator==(const Measure &) const = default;
    };
    mutable std::optional<std::pair<Measure, QSize>> m_measured;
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

bool openLink(const QUrl &url)
{
    if (!TarselMacCore::MessageMarkdown::isSafeLink(url))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace TarselMac::MessageLabels

/*
 * Builds styled text run by run through append, then renders it as bare text or Qt rich text. The
 * run list stays free of empty runs and of equally styled neighbours because plain goes through
 * append too. toHtml gives each run its own complete set of tags, so no tag spans two runs.
 */
#include "TarselMacCore/Markdown/InlineText.h"

#include "TarselMacCore/Markdown/MessageMarkdown.h"

namespace TarselMacCore {

bool InlineRun::sameStyle(const InlineRun &other) const
{
    return strong == other.strong && emphasis == other.emphasis && strikethrough == other.strikethrough &&
           code == other.code && link == other.link;
}

InlineText InlineText::plain(const QString &text)
{
    InlineRun run;
    run.text = text;
    InlineText result;
    result.append(std::move(run));
    return result;
}

void InlineText::append(InlineRun run)
{
    if (run.text.isEmpty())
        return;
    if (!runs.isEmpty() && runs.last().sameStyle(run))
        runs.last().text += run.text;
    else
        runs.append(std::move(run));
}

QString InlineText::plainText() const
{
    QString text;
    for (const InlineRun &run : runs)
        text += run.text;
    return text;
}

namespace {

QString escaped(const QString &text)
{
    // Escaping comes before the line feed replacement; the other way round, the inserted break
    // tags would be escaped and shown as text.
    QString html = text.toHtmlEscaped();
    html.replace(u'\'', QStringLiteral("&#39;"));
    html.replace(u'\n', QStringLiteral("<br/>"));
    return html;
}

} // namespace

QString InlineText::toHtml() const
{
    QString html = QStringLiteral("<span style=\"white-space: pre-wrap;\">");
    for (const InlineRun &run : runs) {
        QString open;
        QString close;
        // Opening tags grow at the back and closing tags at the front, so a strong and emphasised
        // run opens b, i and closes i, b, properly nested.
        const auto wrap = [&](const QString &tag) {
            open += u'<' + tag + u'>';
            close.prepend(QStringLiteral("</") + tag + u'>');
        };
        if (run.link && MessageMarkdown::isSafeLink(*run.link)) {
            open += QStringLiteral("<a href=\"") + escaped(run.link->toString(QUrl::FullyEncoded)) +
                    QStringLiteral("\">");
            close.prepend(QStringLiteral("</a>"));
        }
        if (run.strong)
            wrap(QStringLiteral("b"));
        if (run.emphasis)
            wrap(QStringLiteral("i"));
        if (run.strikethrough)
            wrap(QStringLiteral("s"));
        if (run.code)
            wrap(QStringLiteral("code"));
        html += open + escaped(run.text) + close;
    }
    html += QStringLiteral("</span>");
    return html;
}

} // namespace TarselMacCore

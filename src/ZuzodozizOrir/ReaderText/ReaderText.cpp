/*
 * Derives reading aids from a Markdown text: plain text, a shortened preview, a title and a word
 * count. The plain text and the headings come from the parsed blocks, and the preview builds on
 * the plain text. The word count works on the raw text instead, markup included.
 */
#include "ZuzodozizOrir/ReaderText/ReaderText.h"

#include "ZuzodozizOrir/Markdown/Markdown.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QStringList>

namespace ZuzodozizOrir::ReaderText {

namespace {

namespace UnicodeText = ZuzodozizOrir::UnicodeText;

QString textOf(const MarkdownBlock &block)
{
    // A rule has no text. Each other kind of block must have a text member, or this does not
    // compile.
    return std::visit(
        [](const auto &b) -> QString {
            using B = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<B, MarkdownBlock::Rule>)
                return {};
            else
                return b.text;
        },
        block.value);
}

} // namespace

QString plainText(const QString &text)
{
    QStringList texts;
    for (const MarkdownBlock &block : Markdown::blocks(text)) {
        QString blockText = textOf(block);
        // Skipping empty texts avoids doubled spaces where a rule stood between two blocks.
        if (!blockText.isEmpty())
            texts.append(std::move(blockText));
    }
    return texts.join(u' ');
}

QString preview(const QString &text, int limit)
{
    const QString plain = plainText(text);
    // A negative limit acts as 0, which turns any non-empty plain text into the ellipsis alone.
    const qsizetype fit = qMax(limit, 0);
    if (UnicodeText::graphemeCount(plain) <= fit)
        return plain;
    QString cut = UnicodeText::graphemePrefix(plain, fit);
    // Cuts back to the last space, even if the final word fitted: "alpha beta gamma" with limit 10
    // gives "alpha" and the ellipsis. Without a space the cut stays, and the ellipsis comes on top
    // of the limit.
    if (const qsizetype space = cut.lastIndexOf(u' '); space >= 0)
        cut = UnicodeText::trimmed(QStringView(cut).first(space), UnicodeText::isHorizontalWhiteSpace);
    return cut + QChar(0x2026);
}

std::optional<QString> firstHeading(const QString &text)
{
    for (const MarkdownBlock &block : Markdown::blocks(text)) {
        // The first heading with visible text wins, whatever its level; blank ones are passed
        // over.
        if (const auto *heading = std::get_if<MarkdownBlock::Heading>(&block.value)) {
            const QString trimmed = UnicodeText::trimmed(heading->text);
            if (!trimmed.isEmpty())
                return trimmed;
        }
    }
    return std::nullopt;
}

QString title(const QString &text, const QString &fallback)
{
    return firstHeading(text).value_or(fallback);
}

int wordCount(const QString &text)
{
    int words = 0;
    bool inWord = false;
    // Whole code points are read, so a surrogate pair is judged as one character. A word is
    // counted where it begins: "# Two words" gives 3, since the mark counts too.
    for (const char32_t scalar : text.toUcs4()) {
        // Line breaks are White_Space characters too.
        const bool separator = UnicodeText::isWhiteSpace(scalar);
        if (!separator && !inWord)
            ++words;
        inWord = !separator;
    }
    return words;
}

bool isLongForm(const QString &text)
{
    // A text with exactly the threshold number of words is not long-form.
    return wordCount(text) > longFormWordThreshold;
}

} // namespace ZuzodozizOrir::ReaderText
